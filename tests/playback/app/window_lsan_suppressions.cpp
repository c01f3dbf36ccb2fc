// libmpv's FFmpeg libraries, fontconfig and pango keep allocations to the end of the process
// (see lsan_suppressions.cpp); the desktop host's SDL and the libraries it opens for the window
// (X11, D-Bus) keep theirs for the life of the process too. They are not ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libavutil.so\n"
         "leak:libavcodec.so\n"
         "leak:libavformat.so\n"
         "leak:libswresample.so\n"
         "leak:libmpv.so\n"
         "leak:libfontconfig.so\nleak:libpango-1.0.so\nleak:libpangoft2-1.0.so\nleak:libpangocairo-1.0.so\n"
         "leak:libglib-2.0.so\nleak:libgobject-2.0.so\n"
         "leak:libSDL2\nleak:libX11.so\nleak:libxcb.so\nleak:libdbus-1.so\n";
}
