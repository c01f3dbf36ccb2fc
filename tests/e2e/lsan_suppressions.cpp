// libmpv's FFmpeg libraries keep a few small allocations to the end of the process (codec and
// format tables, built without frame pointers so the stacks end inside them), and fontconfig
// keeps its configuration once the screenshots have measured text. They are not ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libavutil.so\n"
         "leak:libavcodec.so\n"
         "leak:libavformat.so\n"
         "leak:libswresample.so\n"
         "leak:libmpv.so\n"
         "leak:libfontconfig.so\nleak:libpango-1.0.so\nleak:libpangoft2-1.0.so\nleak:libpangocairo-1.0.so\n"
         "leak:libglib-2.0.so\nleak:libgobject-2.0.so\n";
}
