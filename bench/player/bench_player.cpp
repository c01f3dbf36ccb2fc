// Tap to first audio through the player: play(album, chapter, NO) for a chapter without a stored
// address (so the "play_token" request, the album and chapter rows, the chapter list and the
// favourite state are on the way) until the engine's first output, beside the bare libmpv
// engine's prepare to first output on the address the service gave, interleaved in the same
// run against the stand-in service on loopback. Prints both medians and their ratio (target
// ≤ 1.2).
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../support/bench_app.h"
#include "HXAAppManager.h"
#include "HXAPlayerCore.h"
#include "plat/audio_session.h"
#include "plat/context.h"
#include "plat/json.h"
#include "plat/mpv_engine.h"
#include "plat/net/http_client.h"
#include "plat/net/reachability.h"
#include "plat/now_playing.h"
#include "plat/thread_dispatcher.h"
#include "plat/ui/ui.h"
#include "plat_test/test_platform.h"
#include "service/stand_in_service.h"
#include "vexo/db/HXADatabaseManager.h"
#include "vexo/models/models.h"
#include "../support/summary.h"

namespace {

using Clock = std::chrono::steady_clock;
// The loop plays kRuns + 1 times and drops the first, so each side gets 15 samples.
constexpr int kRuns = 15;

// Passes every event on and notes the time of the first output.
struct TimingListener : plat::EngineListener {
  // The player's listener, held weakly; once it has expired, events still update the timing fields
  // but go no further.
  std::weak_ptr<plat::EngineListener> inner;
  // Empty until the first kFirstOutput; later ones leave it unchanged until main or setSource
  // resets it.
  std::optional<Clock::time_point> firstOutput;
  bool failed = false;
  void onEvent(int type) override {
    // The time is taken before forwarding, so the player's own handling of the event is not
    // counted.
    if (type == plat::engine_event::kFirstOutput && !firstOutput) firstOutput = Clock::now();
    if (auto l = inner.lock()) l->onEvent(type);
  }
  void onStatus(plat::EngineStatus s) override {
    if (auto l = inner.lock()) l->onStatus(s);
  }
  void onStringEvent(int type) override {
    if (auto l = inner.lock()) l->onStringEvent(type);
  }
  // Lets main's wait stop early on an engine error.
  void onError(std::int64_t code) override {
    failed = true;
    if (auto l = inner.lock()) l->onError(code);
  }
  void onPosition(std::int64_t ms) override {
    if (auto l = inner.lock()) l->onPosition(ms);
  }
  void onBufferedPosition(std::int64_t ms) override {
    if (auto l = inner.lock()) l->onBufferedPosition(ms);
  }
  void onLoadingProgress(int p) override {
    if (auto l = inner.lock()) l->onLoadingProgress(p);
  }
};

// The libmpv engine with the timing listener between it and the player.
class TimedEngine final : public plat::MediaEngine {
 public:
  // The inner engine's listener is the timing listener for good; the player's listener, given
  // later through setListener, is kept in timing_ instead, so every event passes through timing
  // first.
  TimedEngine(plat::MediaEnginePtr inner, std::shared_ptr<TimingListener> timing)
      : inner_(std::move(inner)), timing_(std::move(timing)) {
    inner_->setListener(timing_);
  }
  void configure(const plat::EngineSettings& s) override { inner_->configure(s); }
  void setListener(std::weak_ptr<plat::EngineListener> l) override { timing_->inner = std::move(l); }
  // A new source starts a fresh measurement; main also resets the fields before each play.
  void setSource(std::string s) override {
    timing_->firstOutput.reset();
    timing_->failed = false;
    inner_->setSource(std::move(s));
  }
  void prepare() override { inner_->prepare(); }
  void start() override { inner_->start(); }
  void pause() override { inner_->pause(); }
  void stop() override { inner_->stop(); }
  void destroy() override { inner_->destroy(); }
  void seek(std::int64_t ms, plat::SeekMode m) override { inner_->seek(ms, m); }
  void setRate(double r) override { inner_->setRate(r); }
  void setVolume(double v) override { inner_->setVolume(v); }
  std::int64_t duration() const override { return inner_->duration(); }
  std::int64_t position() const override { return inner_->position(); }
  std::string cacheFilePath(const std::string& url) const override { return inner_->cacheFilePath(url); }

 private:
  plat::MediaEnginePtr inner_;
  std::shared_ptr<TimingListener> timing_;
};

// Installed as the context's MediaEngineFactory, so every engine the player creates is wrapped.
// All wrapped engines share one TimingListener.
class TimedFactory final : public plat::MediaEngineFactory {
 public:
  TimedFactory(std::shared_ptr<plat::MpvEngineFactory> inner, std::shared_ptr<TimingListener> timing)
      : inner_(std::move(inner)), timing_(std::move(timing)) {}
  void setConsoleLogging(bool on) override { inner_->setConsoleLogging(on); }
  plat::MediaEnginePtr create(const std::string& traceId) override {
    return std::make_shared<TimedEngine>(inner_->create(traceId), timing_);
  }
  plat::MediaEnginePtr liveEngine() const override { return inner_->liveEngine(); }

 private:
  std::shared_ptr<plat::MpvEngineFactory> inner_;
  std::shared_ptr<TimingListener> timing_;
};

// Starts the engine once it is prepared and marks done at the first output, the same steps the
// player's engine goes through.
struct BareListener : plat::EngineListener {
  plat::MediaEngine* engine = nullptr;
  bool done = false, failed = false;
  void onEvent(int type) override {
    if (type == plat::engine_event::kPrepared) engine->start();
    if (type == plat::engine_event::kFirstOutput) done = true;
  }
  void onError(std::int64_t) override { failed = true; }
};

// Logs the demo user in through the service's API and stores the token as a login does.
void logIn(const vexo::service::StandInService& service) {
  // A failed or non-200 login returns quietly and stores no token.
  httplib::Client client("127.0.0.1", service.port());
  auto res = client.Post("/api/login", plat::Json{{"account", "demo"}, {"password", "demo1234"}}.dump(), "application/json");
  if (!res || res->status != 200) return;
  auto login = plat::Json::parse(res->body, nullptr, false);
  HXAAppManager::sharedInstance()->saveAuthToken(login.value("auth_token", ""));
}

}  // namespace

int main() {
  // Started first: its settings feed the context and its port serves the login.
  vexo::service::StandInService service;
  service.start();
  const auto root = plat_test::TestPlatform::makeTempDir("vexo-bench-player");
  // Kept outside the block so it outlives the context, which is destroyed at the closing brace; it
  // is reset only after that.
  auto dispatcher = std::make_shared<plat::ThreadDispatcher>(2);
  std::vector<double> playerMs, bareMs;
  {
    plat::Context::Options o;
    o.dispatcher = dispatcher;
    o.sandbox = plat::Sandbox::underRoot(root);
    o.settings = plat::Settings::fromJson(service.appSettings());
    plat::Context ctx(std::move(o));
    ctx.install();
    // Called for their effect on ctx; the returned references are not kept.
    plat::ui::Runtime::of(ctx);
    plat::net::httpClient(ctx);
    plat::net::reachability(ctx).setStatus(plat::net::ReachabilityStatus::ViaWiFi);
    auto timing = std::make_shared<TimingListener>();
    plat::MpvOptions mpv;
    mpv.audioOutput = "null";
    ctx.setService<plat::MediaEngineFactory>(
        std::make_shared<TimedFactory>(plat::MpvEngineFactory::create(*dispatcher, mpv), timing));
    ctx.setService<plat::AudioSession>(std::make_shared<plat::AudioSession>(ctx.notifications()));
    ctx.setService<plat::NowPlayingInfoCenter>(std::make_shared<plat::NowPlayingInfoCenter>());
    ctx.setService<plat::RemoteCommandCenter>(std::make_shared<plat::RemoteCommandCenter>());
    // The database is set up before initializeApp, the service's document is applied next, and the
    // login comes last.
    auto db = HXADatabaseManager::sharedManager();
    db->initializeDatabase();
    db->saveDatabaseVersion(HXADatabaseManager::kCurrentVersion);
    auto manager = HXAAppManager::sharedInstance();
    manager->initializeApp();
    manager->processHeadJsonData(service.control().document());
    logIn(service);

    auto core = HXAPlayerCore::create({});
    auto album = std::make_shared<HXAAlbumModel>();
    album->album_id = "108";  // 40 chapters: a new one, without a stored address, each run
    album->title = "海上钟声";
    // Pumps the main queue until done() holds or the deadline passes, with seconds as the unit: 10
    // by default. It returns done() once more, so a predicate that turns true on the last turn
    // still counts.
    auto runUntil = [&](const std::function<bool()>& done, double seconds = 10) {
      const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
      while (!done() && Clock::now() < deadline) dispatcher->runMainOnce(0.001);
      return done();
    };
    for (int i = 1; i <= kRuns + 1; ++i) {
      auto chapter = std::make_shared<HXAAlbumChapterItemModel>();
      // Ids differ per run: run 1 gives 108 501 and run 16 gives 108 516, so no chapter is played
      // twice.
      chapter->chapter_id = 108 * 1000 + i + 500;
      chapter->index = i;
      chapter->title = "第" + std::to_string(i) + "集";

      // Cleared before play, because TimedEngine clears them only when a source is set.
      timing->firstOutput.reset();
      timing->failed = false;
      // Before play, so the token request, the rows, the chapter list and the favourite state fall
      // inside the figure.
      const auto t0 = Clock::now();
      core->play(album, chapter, false);
      // The wait ends on first output, an engine error or the player's network error; the second
      // check turns an error or a timeout into a failed run.
      if (!runUntil([&] { return timing->firstOutput.has_value() || timing->failed || core->isNetWorkError(); }) ||
          !timing->firstOutput) {
        std::fprintf(stderr, "the player gave no first output (run %d)\n", i);
        return 1;
      }
      // Uses the stored time of the first output, not the end of the wait loop.
      const double player = std::chrono::duration<double, std::milli>(*timing->firstOutput - t0).count();
      // The address the service gave, read before stopping, so the bare engine plays the same one.
      const std::string url = core->playUrl();
      core->playerStop();
      // The predicate is never true, so this always waits the full 0.3 s.
      runUntil([] { return false; }, 0.3);  // the answers still under way (list, favourite) land

      // A fresh, unwrapped engine per run, so the shared timing listener does not see it.
      auto engine = plat::makeMpvEngine(*dispatcher, mpv);
      auto bare = std::make_shared<BareListener>();
      bare->engine = engine.get();
      engine->setListener(bare);
      // After setListener, so creating the engine is outside this figure.
      const auto t1 = Clock::now();
      engine->setSource(url);
      engine->prepare();
      if (!runUntil([&] { return bare->done || bare->failed; }) || !bare->done) {
        std::fprintf(stderr, "the bare engine gave no first output (run %d)\n", i);
        return 1;
      }
      const double bareRun = std::chrono::duration<double, std::milli>(Clock::now() - t1).count();
      engine->destroy();
      // Both sides still run on the first pass; only their figures are dropped.
      if (i == 1) continue;  // the first run warms the caches of both
      playerMs.push_back(player);
      bareMs.push_back(bareRun);
    }
    // The player's last engine is destroyed before the core and the context's services go away.
    if (auto e = core->currentEngine()) e->destroy();
    core.reset();
    ctx.uninstall();
  }
  // Reset only after the context has been destroyed at the closing brace above.
  dispatcher.reset();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  const double p = bench::median(playerMs), b = bench::median(bareMs);
  // Prints a ratio of 0 when the bare median is 0.
  std::printf("play(album, chapter, NO) without a stored address to first audio, median of %d: player %.1f ms, "
              "bare engine prepare to first output %.1f ms, ratio %.2f (target <= 1.2)\n",
              kRuns, p, b, b > 0 ? p / b : 0.0);
  bench::summaryRatio("play to first audio: player / bare engine", p, b, "ms", 1.2);
  return 0;
}
