#pragma once
// The real platform services of the vexo program, installed into a context before the app
// launches: the HTTP client, the opener of web and mail addresses (desktop programs), image
// loader and reachability, the media engine (libmpv when
// built with it) with its audio session (an interruption pauses the live engine), now playing
// and remote commands, the ad videos' outputs and, when asked and a session bus is there, the MPRIS service that shows
// them on the desktop.
#include <string>
#include <utility>
#include <vector>

#include "plat/context.h"

namespace vexo {

struct ServiceOptions {
  // mpv audio outputs of the chapter engine and the ad videos; empty: their default
  // (VEXO_AUDIO_OUTPUT or pulse, alsa, null).
  std::string audioOutput;
  // Extra mpv options set before initialisation.
  std::vector<std::pair<std::string, std::string>> mpvOptions;
  // Publish now playing and the remote commands on the session bus.
  bool mpris = true;
  // The audio session hears the desktop: the sound server's output changes and logind's sleep.
  bool desktopAudio = true;
};

void installPlatformServices(plat::Context& ctx, const ServiceOptions& options = {});

}  // namespace vexo
