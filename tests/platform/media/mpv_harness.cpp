// The libmpv engine under the contract suite: ao=null, a loopback server serving a generated
// 10 s WAV, and a real main loop (ThreadDispatcher) run by the test thread with bounded waits.
#include <chrono>
#include <filesystem>
#include <fstream>

#include <mpv/client.h>

#include "engine_harness.h"
#include "media_fixture.h"
#include "mpv_harness.h"
#include "plat/mpv_engine.h"
#include "plat/thread_dispatcher.h"
#include "plat_test/test_platform.h"

namespace fs = std::filesystem;

namespace media_test {

// The WAV is both served over HTTP and written to disk, so tests can play the same 10 s of audio
// from the network or as a local file.
MpvWorld::MpvWorld() : dir(plat_test::TestPlatform::makeTempDir("vexo-mpv")) {
  wav = makeWav(10.0);
  server.serve("/ten.wav", wav);
  localPath = (dir / "ten.wav").string();
  std::ofstream(localPath, std::ios::binary) << wav;
  dispatcher = std::make_unique<plat::ThreadDispatcher>(1);
}

MpvWorld::~MpvWorld() {
  // The dispatcher goes before the folder is removed. remove_all takes an error_code so that a
  // failed cleanup cannot throw from the destructor.
  dispatcher.reset();
  std::error_code ec;
  fs::remove_all(dir, ec);
}

// Each turn runs the main loop once for up to 10 ms. pred is checked once more at the deadline, so
// a condition met during the last turn still counts.
bool MpvWorld::runUntil(const std::function<bool()>& pred, double seconds) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!pred()) {
    if (std::chrono::steady_clock::now() >= deadline) return pred();
    dispatcher->runMainOnce(0.01);
  }
  return true;
}

void MpvWorld::runFor(double seconds) {
  // A predicate that never holds turns runUntil into a plain timed wait that keeps the main loop
  // running.
  runUntil([] { return false; }, seconds);
}

plat::EngineSettings MpvWorld::settings() const {
  plat::EngineSettings s;
  s.buffer.userAgent = "/1.0 (test; Linux; Scale/2.00)";
  s.cache.enable = true;
  s.cache.path = (dir / "pche").string();
  return s;
}

bool encodeHls(const std::string& input, const std::string& playlist) {
  return encodeWithMpv(input, playlist,
                       {{"video", "no"}, {"of", "hls"}, {"oac", "mp2"}, {"ofopts", "hls_time=5,hls_list_size=0"}});
}

bool encodeWithMpv(const std::string& input, const std::string& output,
                   const std::vector<std::pair<std::string, std::string>>& options) {
  // A bare handle used as an encoder: no config files, no terminal output, writing to output.
  mpv_handle* h = mpv_create();
  if (!h) return false;
  mpv_set_option_string(h, "config", "no");
  mpv_set_option_string(h, "terminal", "no");
  mpv_set_option_string(h, "o", output.c_str());
  for (const auto& [k, v] : options) mpv_set_option_string(h, k.c_str(), v.c_str());
  // Only initialize and loadfile decide ok here; the results of setting the options are not
  // checked.
  bool ok = mpv_initialize(h) >= 0;
  const char* cmd[] = {"loadfile", input.c_str(), nullptr};
  ok = ok && mpv_command(h, cmd) >= 0;
  while (ok) {
    // MPV_EVENT_NONE after the 20 s wait means nothing came in time and counts as failure. Only an
    // end of file whose reason is EOF counts as success.
    mpv_event* e = mpv_wait_event(h, 20);  // encoding 10 s takes about a second
    if (e->event_id == MPV_EVENT_NONE) {
      ok = false;
    } else if (e->event_id == MPV_EVENT_END_FILE) {
      ok = static_cast<mpv_event_end_file*>(e->data)->reason == MPV_END_FILE_REASON_EOF;
      break;
    }
  }
  mpv_terminate_destroy(h);
  // A clean end is not enough; the output file must also exist and be non-empty.
  return ok && fs::exists(output) && fs::file_size(output) > 0;
}

namespace {

class MpvHarness final : public EngineHarness {
 public:
  MpvHarness() {
    factory_ = plat::MpvEngineFactory::create(*w_.dispatcher, plat::MpvOptions{"null", {}});
    // Setting VEXO_MPV_DEBUG to any value turns on mpv's console logging for debugging a failing
    // run.
    factory_->setConsoleLogging(std::getenv("VEXO_MPV_DEBUG") != nullptr);
    engine_ = factory_->create("DisableAnalytics");
    engine_->configure(w_.settings());
  }
  // The engine is released first, ahead of the factory and the world whose dispatcher it was made
  // on.
  ~MpvHarness() override { engine_.reset(); }
  plat::MediaEngine& engine() override { return *engine_; }
  std::string networkSource() override { return w_.server.url("/ten.wav"); }
  std::string localSource() override { return "file://" + w_.localPath; }
  std::string cacheDir() override { return (w_.dir / "pche").string(); }
  bool runUntil(const std::function<bool()>& pred, double seconds) override { return w_.runUntil(pred, seconds); }
  void runFor(double seconds) override { w_.runFor(seconds); }
  std::int64_t durationTolerance() const override { return 20; }

 private:
  MpvWorld w_;
  std::shared_ptr<plat::MpvEngineFactory> factory_;
  plat::MediaEnginePtr engine_;
};

}  // namespace

std::unique_ptr<EngineHarness> makeMpvHarness() { return std::make_unique<MpvHarness>(); }

}  // namespace media_test
