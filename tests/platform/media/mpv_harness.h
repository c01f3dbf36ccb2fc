#pragma once
// A loopback server with a generated 10 s WAV, a temp folder and a real main loop for libmpv tests.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "media_fixture.h"
#include "plat/media_engine.h"
#include "plat/thread_dispatcher.h"

namespace media_test {

struct MpvWorld {
  MpvWorld();
  ~MpvWorld();
  // Runs the main loop (real time) until pred holds or seconds pass.
  bool runUntil(const std::function<bool()>& pred, double seconds);
  void runFor(double seconds);
  // Engine settings with the disk cache in dir/pche.
  plat::EngineSettings settings() const;

  std::filesystem::path dir;
  std::string wav;
  std::string localPath;
  LoopbackServer server;
  std::unique_ptr<plat::ThreadDispatcher> dispatcher;
};

// Encodes a media file into an HLS playlist with 5 s MPEG-TS segments (libmpv's encoder).
bool encodeHls(const std::string& input, const std::string& playlist);
// Encodes an input (a file, or a generated source such as "av://lavfi:…") into `output` with
// libmpv's encoder and these options ("of", "ovc", …); true once it has been written whole.
bool encodeWithMpv(const std::string& input, const std::string& output,
                   const std::vector<std::pair<std::string, std::string>>& options);

}  // namespace media_test
