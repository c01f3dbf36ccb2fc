// libpulse opened at its first use: the program does not link it. libpulse brings a dozen
// libraries of its own (libpulsecommon, libsndfile and its codecs, libdbus) that every launch
// would map and relocate before main, while the audio session only reads the sound server's
// output from a thread of its own. The functions the session calls are defined here under their
// own names and forward to libpulse's; without the library they answer failure (no main loop,
// no context), which the session treats as a machine without a sound server.
#include <pulse/pulseaudio.h>

#include "plat/lazy_library.h"

#ifndef VEXO_PULSE_SONAME
#define VEXO_PULSE_SONAME "libpulse.so.0"
#endif

namespace {

PLAT_LAZY_LIBRARY(libpulse, VEXO_PULSE_SONAME, "libpulse.so")

}  // namespace

extern "C" {

PLAT_LAZY_FUNCTION(libpulse, pa_threaded_mainloop*, pa_threaded_mainloop_new, (void), (), nullptr)
PLAT_LAZY_FUNCTION(libpulse, pa_mainloop_api*, pa_threaded_mainloop_get_api, (pa_threaded_mainloop * m), (m), nullptr)
PLAT_LAZY_FUNCTION(libpulse, int, pa_threaded_mainloop_start, (pa_threaded_mainloop * m), (m), -1)
PLAT_LAZY_PROCEDURE(libpulse, pa_threaded_mainloop_stop, (pa_threaded_mainloop * m), (m))
PLAT_LAZY_PROCEDURE(libpulse, pa_threaded_mainloop_free, (pa_threaded_mainloop * m), (m))

PLAT_LAZY_FUNCTION(libpulse, pa_proplist*, pa_proplist_new, (void), (), nullptr)
PLAT_LAZY_FUNCTION(libpulse, int, pa_proplist_sets, (pa_proplist * p, const char* key, const char* value),
                   (p, key, value), -1)
PLAT_LAZY_FUNCTION(libpulse, const char*, pa_proplist_gets, (const pa_proplist* p, const char* key), (p, key), nullptr)
PLAT_LAZY_PROCEDURE(libpulse, pa_proplist_free, (pa_proplist * p), (p))

PLAT_LAZY_FUNCTION(libpulse, pa_context*, pa_context_new_with_proplist,
                   (pa_mainloop_api * api, const char* name, const pa_proplist* props), (api, name, props), nullptr)
PLAT_LAZY_PROCEDURE(libpulse, pa_context_set_state_callback, (pa_context * c, pa_context_notify_cb_t cb, void* userdata),
                    (c, cb, userdata))
PLAT_LAZY_PROCEDURE(libpulse, pa_context_set_subscribe_callback,
                    (pa_context * c, pa_context_subscribe_cb_t cb, void* userdata), (c, cb, userdata))
PLAT_LAZY_FUNCTION(libpulse, int, pa_context_connect,
                   (pa_context * c, const char* server, pa_context_flags_t flags, const pa_spawn_api* api),
                   (c, server, flags, api), -1)
PLAT_LAZY_PROCEDURE(libpulse, pa_context_disconnect, (pa_context * c), (c))
PLAT_LAZY_PROCEDURE(libpulse, pa_context_unref, (pa_context * c), (c))
PLAT_LAZY_FUNCTION(libpulse, pa_context_state_t, pa_context_get_state, (const pa_context* c), (c), PA_CONTEXT_FAILED)
PLAT_LAZY_FUNCTION(libpulse, pa_operation*, pa_context_subscribe,
                   (pa_context * c, pa_subscription_mask_t m, pa_context_success_cb_t cb, void* userdata),
                   (c, m, cb, userdata), nullptr)
PLAT_LAZY_FUNCTION(libpulse, pa_operation*, pa_context_get_server_info,
                   (pa_context * c, pa_server_info_cb_t cb, void* userdata), (c, cb, userdata), nullptr)
PLAT_LAZY_FUNCTION(libpulse, pa_operation*, pa_context_get_sink_info_by_name,
                   (pa_context * c, const char* name, pa_sink_info_cb_t cb, void* userdata), (c, name, cb, userdata),
                   nullptr)
PLAT_LAZY_PROCEDURE(libpulse, pa_operation_unref, (pa_operation * o), (o))

}  // extern "C"
