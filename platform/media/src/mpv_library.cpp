// libmpv opened at its first use: the program does not link it. Loading libmpv and the two
// hundred libraries it needs (ffmpeg and its codecs, lua, libass...) at process start is a large
// part of a cold launch, and the first screen plays nothing. The functions of libmpv's client and
// render API that the engine and the video outputs call are defined here under their own names
// and forward to libmpv's. Without the library, mpv_create answers nullptr, which the engine and
// the outputs report as their usual start-up failure.
#include <mpv/client.h>
#include <mpv/render.h>

#include <dlfcn.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

#include "mpv_common.h"
#include "plat/lazy_library.h"
#include "plat/log.h"
#include "plat/mpv_engine.h"

#ifndef VEXO_MPV_SONAME
#define VEXO_MPV_SONAME "libmpv.so.2"
#endif

namespace {

PLAT_LAZY_LIBRARY(libmpv, VEXO_MPV_SONAME, "libmpv.so")

mpv_event noEvent{};  // MPV_EVENT_NONE
std::atomic<long> liveHandles{0};

}  // namespace

extern "C" {

// Every handle made and destroyed goes through these two: the live count tells what the
// chapter engines and the video outputs hold (leak checks and diagnostics).
mpv_handle* mpv_create(void) {
  static auto* const fn = libmpv().symbol<decltype(mpv_create)>("mpv_create");
  mpv_handle* h = fn ? fn() : nullptr;
  if (h) liveHandles.fetch_add(1, std::memory_order_relaxed);
  return h;
}
void mpv_terminate_destroy(mpv_handle* ctx) {
  static auto* const fn = libmpv().symbol<decltype(mpv_terminate_destroy)>("mpv_terminate_destroy");
  if (!fn || !ctx) return;
  fn(ctx);
  liveHandles.fetch_sub(1, std::memory_order_relaxed);
}
PLAT_LAZY_FUNCTION(libmpv, int, mpv_initialize, (mpv_handle * ctx), (ctx), MPV_ERROR_UNINITIALIZED)
PLAT_LAZY_FUNCTION(libmpv, const char*, mpv_error_string, (int error), (error), "libmpv could not be loaded")
PLAT_LAZY_PROCEDURE(libmpv, mpv_free_node_contents, (mpv_node * node), (node))
PLAT_LAZY_FUNCTION(libmpv, int, mpv_set_option_string, (mpv_handle * ctx, const char* name, const char* data),
                   (ctx, name, data), MPV_ERROR_UNINITIALIZED)
PLAT_LAZY_FUNCTION(libmpv, int, mpv_command, (mpv_handle * ctx, const char** args), (ctx, args),
                   MPV_ERROR_UNINITIALIZED)
PLAT_LAZY_FUNCTION(libmpv, int, mpv_command_ret, (mpv_handle * ctx, const char** args, mpv_node* result),
                   (ctx, args, result), MPV_ERROR_UNINITIALIZED)
PLAT_LAZY_FUNCTION(libmpv, int, mpv_command_async, (mpv_handle * ctx, uint64_t reply_userdata, const char** args),
                   (ctx, reply_userdata, args), MPV_ERROR_UNINITIALIZED)
PLAT_LAZY_FUNCTION(libmpv, int, mpv_set_property, (mpv_handle * ctx, const char* name, mpv_format format, void* data),
                   (ctx, name, format, data), MPV_ERROR_UNINITIALIZED)
PLAT_LAZY_FUNCTION(libmpv, int, mpv_set_property_string, (mpv_handle * ctx, const char* name, const char* data),
                   (ctx, name, data), MPV_ERROR_UNINITIALIZED)
PLAT_LAZY_FUNCTION(libmpv, int, mpv_get_property, (mpv_handle * ctx, const char* name, mpv_format format, void* data),
                   (ctx, name, format, data), MPV_ERROR_UNINITIALIZED)
PLAT_LAZY_FUNCTION(libmpv, int, mpv_observe_property,
                   (mpv_handle * mpv, uint64_t reply_userdata, const char* name, mpv_format format),
                   (mpv, reply_userdata, name, format), MPV_ERROR_UNINITIALIZED)
PLAT_LAZY_FUNCTION(libmpv, mpv_event*, mpv_wait_event, (mpv_handle * ctx, double timeout), (ctx, timeout), &noEvent)
PLAT_LAZY_PROCEDURE(libmpv, mpv_set_wakeup_callback, (mpv_handle * ctx, void (*cb)(void* d), void* d), (ctx, cb, d))

PLAT_LAZY_FUNCTION(libmpv, int, mpv_render_context_create,
                   (mpv_render_context * *res, mpv_handle* mpv, mpv_render_param* params), (res, mpv, params),
                   MPV_ERROR_UNINITIALIZED)
PLAT_LAZY_PROCEDURE(libmpv, mpv_render_context_set_update_callback,
                    (mpv_render_context * ctx, mpv_render_update_fn callback, void* callback_ctx),
                    (ctx, callback, callback_ctx))
PLAT_LAZY_FUNCTION(libmpv, uint64_t, mpv_render_context_update, (mpv_render_context * ctx), (ctx), 0)
PLAT_LAZY_FUNCTION(libmpv, int, mpv_render_context_render, (mpv_render_context * ctx, mpv_render_param* params),
                   (ctx, params), MPV_ERROR_UNINITIALIZED)
PLAT_LAZY_PROCEDURE(libmpv, mpv_render_context_free, (mpv_render_context * ctx), (ctx))

}  // extern "C"

namespace plat {
long liveMpvHandles() { return liveHandles.load(std::memory_order_relaxed); }
}  // namespace plat

// ---- the sound library's messages ----

namespace {

// libasound writes to stderr at every open of its default device when the machine has no sound
// card, which libmpv's ALSA output does at each prepare before it falls back to the next output.
// The first message goes to the app's log, the rest nowhere.
void alsaMessageToLog(const char* file, int line, const char* function, int err, const char* fmt, ...) {
  static std::atomic<bool> logged{false};
  if (logged.exchange(true)) return;
  char text[512];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt ? fmt : "", args);
  va_end(args);
  (void)file;
  (void)line;
  (void)err;
  plat::log(std::string("audio output: ") + (function ? function : "ALSA") + ": " + text +
            " (no sound device? further ALSA messages are not shown)");
}

}  // namespace

namespace plat::mpv {

void routeSoundLibraryMessagesToLog() {
  static const bool installed = [] {
    // The same library libmpv loads (one copy per process), so the handler is libmpv's too.
    void* asound = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!asound) return false;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    auto set = reinterpret_cast<int (*)(Handler)>(dlsym(asound, "snd_lib_error_set_handler"));
    return set && set(&alsaMessageToLog) == 0;
  }();
  (void)installed;
}

}  // namespace plat::mpv
