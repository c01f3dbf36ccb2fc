#pragma once
// The media engine on libmpv. Events of mpv's threads are drained on the main loop, so every
// listener callback runs there. While an operation waits for mpv (a prepare, a seek, the first
// output, a cache dump) the engine holds a Dispatcher::beginExternal() token, so the simulated
// dispatcher's runUntilIdle() waits (bounded) for its answer.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "plat/dispatch.h"
#include "plat/media_engine.h"

namespace plat {

struct MpvOptions {
  // mpv audio outputs, tried in order: "null" in tests and CI. The environment variable
  // VEXO_AUDIO_OUTPUT overrides the default.
  std::string audioOutput = "pulse,alsa,null";
  // Extra mpv options set before initialisation (test aids such as ao-pcm-file).
  std::vector<std::pair<std::string, std::string>> extraOptions;
};

class MpvEngineFactory final : public MediaEngineFactory, public std::enable_shared_from_this<MpvEngineFactory> {
 public:
  static std::shared_ptr<MpvEngineFactory> create(Dispatcher& dispatcher, MpvOptions options = {});
  MpvEngineFactory(Dispatcher& dispatcher, MpvOptions options);

  void setConsoleLogging(bool on) override { consoleLogging_ = on; }
  MediaEnginePtr create(const std::string& traceId) override;
  MediaEnginePtr liveEngine() const override;

  // Number of engines made (the one-at-a-time rule is checked through it in tests).
  int createdCount() const { return created_; }

 private:
  Dispatcher& d_;
  MpvOptions options_;
  bool consoleLogging_ = true;
  int created_ = 0;
  std::weak_ptr<MediaEngine> current_;
};

// libmpv instances alive in the process: chapter engines and video outputs (leak checks).
long liveMpvHandles();

// A single engine without a factory (benchmarks, tools).
MediaEnginePtr makeMpvEngine(Dispatcher& dispatcher, MpvOptions options = {}, bool consoleLogging = false);

}  // namespace plat
