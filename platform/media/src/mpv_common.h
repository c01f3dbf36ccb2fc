#pragma once
// What the libmpv engine and the libmpv video outputs share: the options every instance gets
// before initialisation, and the wakeup hand-off of mpv's threads to the main loop.
#include <mpv/client.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>

#include "plat/dispatch.h"
#include "plat/net/url_policy.h"

namespace plat::mpv {

// Lives until after mpv_terminate_destroy, since mpv may call the wakeup callback until then.
struct Wake {
  Dispatcher* dispatcher = nullptr;
  std::function<void()> drain;
  std::atomic<bool> pending{false};
};

// mpv's wakeup callback: posts the drain to the main queue, once until it has run.
inline void onWake(void* p) {
  auto* w = static_cast<Wake*>(p);
  if (w->pending.exchange(true)) return;
  w->dispatcher->main().async(w->drain);
}

// Sends libasound's messages (a machine without a sound card) to the app's log, once, instead of
// stderr; safe to call any number of times.
void routeSoundLibraryMessagesToLog();

// Sends libav's (ffmpeg's) messages to the app's log, errors only, instead of stderr. libmpv sets
// its own handler when an instance starts and may put back libav's default when one ends, so
// each handle's creation, initialisation and destruction calls this again.
void routeLibavMessagesToLog();

// The name (and icon name) the sound server shows for every stream of libmpv: the chapters' and
// the ad videos' alike.
inline constexpr const char* kAudioClientName = "vexo";

// The protocols libavformat may open: the platform's address rule (no plain http unless the
// build allows it for loopback), and the file protocol only for local sources.
inline std::string protocolList(bool network) {
  std::string list = plat::net::loopbackHttpAllowed() ? "http,https,tcp,tls,crypto,data" : "https,tcp,tls,crypto,data";
  return network ? list : "file," + list;
}

// No configuration files, scripts (not even mpv's built-in ones: the on-screen controller, the
// stream-site hook, the stats overlay, the console, automatic profiles), key bindings or
// terminal; the audio output (the environment
// variable VEXO_AUDIO_OUTPUT overrides it); and mpv's own protocols follow the platform's
// address rule: no plain http unless the build allows it for loopback (each address is checked
// before loading as well).
inline void setCommonOptions(mpv_handle* h, const std::string& audioOutput) {
  auto opt = [h](const char* name, const std::string& value) { mpv_set_option_string(h, name, value.c_str()); };
  routeSoundLibraryMessagesToLog();
  opt("config", "no");
  opt("ytdl", "no");
  opt("load-scripts", "no");
  opt("osc", "no");
  opt("load-stats-overlay", "no");
  opt("load-osd-console", "no");
  opt("load-auto-profiles", "no");
  // Built-in scripts of later libmpv versions (an unknown option is refused and changes nothing).
  for (const char* script : {"load-console", "load-select", "load-commands", "load-context-menu", "load-positioning"}) {
    opt(script, "no");
  }
  opt("input-builtin-bindings", "no");
  opt("input-default-bindings", "no");
  opt("input-terminal", "no");
  opt("audio-display", "no");
  opt("idle", "yes");
  opt("pause", "yes");
  opt("keep-open", "yes");
  // The sound server lists the app's streams under its name (application.name), with the app's
  // icon name (media.icon_name), not as "mpv"; each stream is named (media.name) by the title,
  // the app's name until the player names what it plays, never "<file> - mpv".
  opt("audio-client-name", kAudioClientName);
  opt("title", kAudioClientName);
  const char* envAo = std::getenv("VEXO_AUDIO_OUTPUT");
  opt("ao", envAo && *envAo ? envAo : audioOutput);
  const auto protocols = "protocol_whitelist=[" + protocolList(false) + "]";
  opt("demuxer-lavf-o", protocols);
  opt("stream-lavf-o", protocols);
}

// Options of libavformat's HLS demuxer that keep it from following a live playlist: it reloads a
// playlist at most once per segment it opens and never while it waits at the end of the list, so
// a list without its end marker ends when playback reaches its last segment instead of being
// polled until new ones appear. (Other demuxers ignore the option.)
inline constexpr const char* kNoLiveReload = "max_reload=1";

// Before each load: a network source may not reach the file protocol (a playlist from the
// network naming file:// segments would read local files); a local source may. `demuxerExtra`:
// further demuxer options ("key=value,...") for this load.
inline void setSourceProtocols(mpv_handle* h, bool network, const std::string& demuxerExtra = {}) {
  const auto protocols = "protocol_whitelist=[" + protocolList(network) + "]";
  const auto demuxer = demuxerExtra.empty() ? protocols : protocols + "," + demuxerExtra;
  mpv_set_property_string(h, "demuxer-lavf-o", demuxer.c_str());
  mpv_set_property_string(h, "stream-lavf-o", protocols.c_str());
}

// The protocols libavformat may open for an ad video, by its source: the player's stream relay
// on loopback gets plain http to it and nothing else (every file of its list is the relay's);
// another network address the platform's address rule; a local file none but inline data: mpv
// reads the file itself, and whatever that file names (a list of further files or addresses)
// stays closed.
inline std::string videoProtocolList(const std::string& source, bool relayed) {
  if (relayed) return "http,tcp";
  if (source.rfind("http://", 0) == 0 || source.rfind("https://", 0) == 0) return protocolList(true);
  return "data";
}

// `relayOrigin`: for a relayed source, the relay's "http://127.0.0.1:<port>", made the http
// proxy of every open (the list, each segment, anything a list could name), so that libavformat
// connects to the relay alone, which answers only its own addresses.
inline void setVideoSourceProtocols(mpv_handle* h, const std::string& source, const std::string& relayOrigin,
                                    const std::string& demuxerExtra) {
  std::string protocols = "protocol_whitelist=[" + videoProtocolList(source, !relayOrigin.empty()) + "]";
  if (!relayOrigin.empty()) protocols += ",http_proxy=[" + relayOrigin + "/]";
  const auto demuxer = demuxerExtra.empty() ? protocols : protocols + "," + demuxerExtra;
  mpv_set_property_string(h, "demuxer-lavf-o", demuxer.c_str());
  mpv_set_property_string(h, "stream-lavf-o", protocols.c_str());
}

inline bool isNetworkSource(const std::string& source) {
  return source.rfind("http://", 0) == 0 || source.rfind("https://", 0) == 0;
}

}  // namespace plat::mpv
