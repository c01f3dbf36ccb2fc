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

// Every handle made and destroyed goes through these: the live count tells what the chapter
// engines and the video outputs hold (leak checks and diagnostics), and libav's messages are
// taken back after each (see routeLibavMessagesToLog below).
mpv_handle* mpv_create(void) {
  static auto* const fn = libmpv().symbol<decltype(mpv_create)>("mpv_create");
  mpv_handle* h = fn ? fn() : nullptr;
  if (h) liveHandles.fetch_add(1, std::memory_order_relaxed);
  plat::mpv::routeLibavMessagesToLog();
  return h;
}
int mpv_initialize(mpv_handle* ctx) {
  static auto* const fn = libmpv().symbol<decltype(mpv_initialize)>("mpv_initialize");
  if (!fn) return MPV_ERROR_UNINITIALIZED;
  const int result = fn(ctx);
  plat::mpv::routeLibavMessagesToLog();
  return result;
}
void mpv_terminate_destroy(mpv_handle* ctx) {
  static auto* const fn = libmpv().symbol<decltype(mpv_terminate_destroy)>("mpv_terminate_destroy");
  if (!fn || !ctx) return;
  fn(ctx);
  liveHandles.fetch_sub(1, std::memory_order_relaxed);
  plat::mpv::routeLibavMessagesToLog();
}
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

// ---- libav's messages ----

namespace {

// libavutil's log levels (libavutil/log.h): the quiet level, and errors (more severe levels are
// smaller numbers).
constexpr int kAvLogQuiet = -8;
constexpr int kAvLogError = 16;

// The head of libavutil's AVClass, which every logging context points to first.
struct AvClassHead {
  const char* className;
  const char* (*itemName)(void* context);
};

// Errors go to the app's log as "ffmpeg: <context>: <text>"; warnings, progress and debugging
// lines (each segment a stream opens, each playlist tag it skips) go nowhere.
void libavMessageToLog(void* context, int level, const char* fmt, va_list args) {
  if (level > kAvLogError || !fmt) return;
  char text[1024];
  va_list copy;
  va_copy(copy, args);
  std::vsnprintf(text, sizeof text, fmt, copy);
  va_end(copy);
  std::string line(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  if (line.empty()) return;
  const auto* head = context ? *static_cast<AvClassHead* const*>(context) : nullptr;
  const char* name = head ? (head->itemName ? head->itemName(context) : head->className) : nullptr;
  plat::log(std::string("ffmpeg: ") + (name ? std::string(name) + ": " : std::string()) + line);
}

}  // namespace

namespace plat::mpv {

void routeLibavMessagesToLog() {
  using Callback = void (*)(void*, int, const char*, va_list);
  // libavutil comes with libmpv (one copy per process): its functions are found through
  // libmpv's handle, which searches the libraries it loaded.
  static auto* const setCallback = libmpv().symbol<void(Callback)>("av_log_set_callback");
  static auto* const setLevel = libmpv().symbol<void(int)>("av_log_set_level");
  // libmpv hands libav's messages to the first instance that starts and, once that one is
  // destroyed, back to libavutil's default handler, which writes to stderr (some libmpv versions
  // write to stderr themselves while no instance takes them): the demuxers of the instances
  // still playing would print to the terminal. The handler below is set again after each
  // instance is made, initialised or destroyed; the quiet level keeps the default silent in the
  // moment before that.
  if (setLevel) setLevel(kAvLogQuiet);
  if (setCallback) setCallback(&libavMessageToLog);
}

}  // namespace plat::mpv
