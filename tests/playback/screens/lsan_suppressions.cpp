// fontconfig and pango keep their configuration and fonts once the frames drawn here have
// measured and drawn text. They are not ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libpango-1.0.so\nleak:libpangoft2-1.0.so\nleak:libpangocairo-1.0.so\n"
         "leak:libglib-2.0.so\nleak:libgobject-2.0.so\n";
}
