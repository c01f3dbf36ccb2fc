// libmpv's FFmpeg libraries keep a few small allocations to the end of the process (codec and
// format tables, built without frame pointers so the stacks end inside them). They are not ours.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libavutil.so\n"
         "leak:libavcodec.so\n"
         "leak:libavformat.so\n"
         "leak:libswresample.so\n"
         "leak:libmpv.so\n";
}
