#pragma once
// Video outputs on libmpv: each video player gets its own mpv instance (never the chapter
// engine's), made and initialised on a worker, decodes its source and renders every new frame
// with libmpv's software render API into memory on the main loop, where the player layer picks
// it up. Events of mpv's threads are
// drained on the main loop as posted work, like the chapter engine's. Only while a video loads
// (until its file is open or has failed) does the output hold a Dispatcher::beginExternal()
// token, so the simulated dispatcher's runUntilIdle() never waits on a video that plays, stalls
// or never ends; tests that need a video's end wait for it in real time.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plat/dispatch.h"
#include "plat/video_output.h"

namespace plat {

struct MpvVideoOptions {
  // mpv audio outputs, tried in order ("null" in tests); VEXO_AUDIO_OUTPUT overrides it.
  std::string audioOutput = "pulse,alsa,null";
  // Frames wider than this are scaled down (aspect kept) before they reach the layer tree.
  int maxFrameWidth = 640;
  // Extra mpv options set before initialisation.
  std::vector<std::pair<std::string, std::string>> extraOptions;
};

class MpvVideoOutputs final : public VideoOutputFactory {
 public:
  static std::shared_ptr<MpvVideoOutputs> create(Dispatcher& dispatcher, MpvVideoOptions options = {}) {
    return std::make_shared<MpvVideoOutputs>(dispatcher, std::move(options));
  }
  MpvVideoOutputs(Dispatcher& dispatcher, MpvVideoOptions options) : d_(dispatcher), options_(std::move(options)) {}
  VideoOutputPtr makeOutput(std::weak_ptr<VideoOutputListener> listener) override;
  int createdCount() const { return created_; }

 private:
  Dispatcher& d_;
  MpvVideoOptions options_;
  int created_ = 0;
};

}  // namespace plat
