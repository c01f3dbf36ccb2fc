// One contract, two engines: the fake on the virtual clock and libmpv on a loopback server.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine_harness.h"
#include "plat/fake_engine.h"
#include "plat_test/test_platform.h"

namespace fs = std::filesystem;
using plat::EngineStatus;
namespace ev = plat::engine_event;

namespace media_test {
namespace {

// Runs the fake engine on the test platform's virtual clock. The network source is registered with
// a default FakeSource, and the local source is a file written into the sandbox with 10000 passed
// to writeMediaFile. The contract expects a duration of 10000 ms, and this harness allows zero
// tolerance.
class FakeHarness final : public EngineHarness {
 public:
  // The steps run in order: the network source is registered and the local file is written before
  // the engine is created. The engine is configured with the disk cache on, because the
  // WhollyCached test relies on cacheFilePath and on the cache file existing.
  FakeHarness() {
    factory_ = plat::FakeEngineFactory::create(p_.dispatcher());
    factory_->addSource(networkSource(), plat::FakeSource{});
    local_ = (p_.sandboxRoot() / "ten.media").string();
    plat::FakeEngineFactory::writeMediaFile(local_, 10000);
    engine_ = factory_->create("DisableAnalytics");
    plat::EngineSettings s;
    s.cache.enable = true;
    s.cache.path = cacheDir();
    engine_->configure(s);
  }
  plat::MediaEngine& engine() override { return *engine_; }
  std::string networkSource() override { return "http://media.test/ten.wav"; }
  std::string localSource() override { return local_; }
  std::string cacheDir() override { return (p_.sandboxRoot() / "Documents" / "pche").string(); }
  // Steps the virtual clock 0.01 s at a time and checks pred before each step, so 5 seconds means
  // at most 500 steps. The final pred() also counts a condition that became true on the last step.
  bool runUntil(const std::function<bool()>& pred, double seconds) override {
    for (double t = 0; t < seconds && !pred(); t += 0.01) p_.advance(0.01);
    return pred();
  }
  void runFor(double seconds) override { p_.advance(seconds); }
  // The virtual clock is exact, so the reported duration must equal 10000 exactly.
  std::int64_t durationTolerance() const override { return 0; }

 private:
  plat_test::TestPlatform p_;
  std::shared_ptr<plat::FakeEngineFactory> factory_;
  plat::MediaEnginePtr engine_;
  std::string local_;
};

// Each test gets a fresh harness from its HarnessMaker, so no engine or recorder state carries
// over between tests.
class EngineContract : public ::testing::TestWithParam<HarnessMaker> {
 protected:
  void SetUp() override {
    h = GetParam().make();
    // A maker that returns null skips the test instead of failing it.
    if (!h) GTEST_SKIP() << "engine not available";
    rec = std::make_shared<Recorder>();
    // The listener is attached before any source is set, so no callback can arrive unrecorded.
    h->engine().setListener(rec);
  }
  plat::MediaEngine& engine() { return h->engine(); }
  // Prepares a source and waits for its answer.
  bool prepare(const std::string& source) {
    engine().setSource(source);
    engine().prepare();
    // Returns true on either Prepared or an error. A true result only shows that the engine
    // answered, which is why callers check errors separately.
    return h->runUntil([&] { return rec->count(ev::kPrepared) > 0 || !rec->errors.empty(); }, 5);
  }
  bool startAndWaitForOutput() {
    engine().start();
    return h->runUntil([&] { return rec->count(ev::kFirstOutput) > 0; }, 5);
  }

  std::unique_ptr<EngineHarness> h;
  std::shared_ptr<Recorder> rec;
};

// The extra 0.3 s after the first answer gives a duplicate Prepared time to arrive, so a count of
// 1 means exactly once.
TEST_P(EngineContract, PrepareAnswersOnceWithTheDuration) {
  ASSERT_TRUE(prepare(h->networkSource()));
  h->runFor(0.3);
  EXPECT_EQ(rec->count(ev::kPrepared), 1);
  EXPECT_TRUE(rec->errors.empty());
  EXPECT_EQ(rec->countStatus(EngineStatus::Prepared), 1);
  EXPECT_NEAR(static_cast<double>(engine().duration()), 10000.0, static_cast<double>(h->durationTolerance()));
  EXPECT_EQ(rec->count(ev::kFirstOutput), 0) << "no output before start";
}

// Calls engine methods from inside callbacks. maxDepth stays 1 only if neither start nor setRate
// delivers a callback synchronously while another callback is still running.
TEST_P(EngineContract, StartFromThePreparedCallbackGivesOneFirstOutputWithoutReentry) {
  rec->onEventHook = [&](int type) {
    if (type == ev::kPrepared) engine().start();
  };
  rec->onStatusHook = [&](EngineStatus s) {
    if (s == EngineStatus::Started) engine().setRate(1.0);  // an engine call inside a callback
  };
  engine().setSource(h->networkSource());
  engine().prepare();
  ASSERT_TRUE(h->runUntil([&] { return rec->count(ev::kFirstOutput) > 0; }, 5));
  h->runFor(0.6);
  EXPECT_EQ(rec->count(ev::kFirstOutput), 1);
  EXPECT_EQ(rec->countStatus(EngineStatus::Started), 1);
  EXPECT_EQ(rec->maxDepth, 1) << "a callback was delivered inside another one";
  EXPECT_GT(engine().position(), 0);
  EXPECT_FALSE(rec->positions.empty());

  engine().pause();
  ASSERT_TRUE(h->runUntil([&] { return rec->countStatus(EngineStatus::Paused) > 0; }, 2));
  auto held = engine().position();
  h->runFor(0.4);
  // Allows 60 ms of drift between the position read right after Paused and the one read 0.4 s
  // later.
  EXPECT_NEAR(static_cast<double>(engine().position()), static_cast<double>(held), 60.0);
}

TEST_P(EngineContract, StopReadsZeroAtOnceAndDropsTheOldSourcesEvents) {
  ASSERT_TRUE(prepare(h->networkSource()));
  ASSERT_TRUE(startAndWaitForOutput());
  h->runFor(0.3);
  // Position and duration are read right after stop, before the loop runs. The zeros must
  // therefore hold at once, not after a later callback.
  engine().stop();
  EXPECT_EQ(engine().position(), 0);
  EXPECT_EQ(engine().duration(), 0);
  // Clearing here means anything recorded during the next 0.5 s comes from events still queued for
  // the old source. Only Stopped statuses may appear.
  rec->clear();
  h->runFor(0.5);
  EXPECT_TRUE(rec->events.empty());
  EXPECT_TRUE(rec->positions.empty());
  EXPECT_TRUE(rec->errors.empty());
  for (auto s : rec->statuses) EXPECT_EQ(s, EngineStatus::Stopped);
  EXPECT_EQ(engine().position(), 0);
}

TEST_P(EngineContract, StopBeforePreparedMeansNoAnswer) {
  engine().setSource(h->networkSource());
  engine().prepare();
  // Stop comes before the loop has run at all, so a Prepared answer that is already queued must be
  // dropped.
  engine().stop();
  h->runFor(0.8);
  EXPECT_EQ(rec->count(ev::kPrepared), 0);
  EXPECT_TRUE(rec->errors.empty());
}

TEST_P(EngineContract, DestroyInsideACallbackIsSafeAndEndsDelivery) {
  std::size_t atDestroy = 0;
  rec->onEventHook = [&](int type) {
    if (type == ev::kPrepared) {
      engine().destroy();
      // Recorder counts a call before running its hook, so atDestroy includes this Prepared
      // callback and is at least 1. That is why the wait below tests atDestroy > 0.
      atDestroy = rec->total();
    }
  };
  engine().setSource(h->networkSource());
  engine().prepare();
  ASSERT_TRUE(h->runUntil([&] { return atDestroy > 0; }, 5));
  h->runFor(0.5);
  EXPECT_EQ(rec->total(), atDestroy);
  EXPECT_EQ(engine().position(), 0);
  EXPECT_EQ(engine().duration(), 0);
  engine().start();  // calls on a destroyed engine do nothing
  h->runFor(0.2);
  EXPECT_EQ(rec->total(), atDestroy);
}

// An empty source must produce exactly one error, kErrorEmptySource, and no Prepared event.
TEST_P(EngineContract, EmptySourceReportsTheIgnorableCodeOnce) {
  engine().setSource("");
  engine().prepare();
  ASSERT_TRUE(h->runUntil([&] { return !rec->errors.empty(); }, 3));
  h->runFor(0.3);
  EXPECT_EQ(rec->errors, std::vector<std::int64_t>{plat::kErrorEmptySource});
  EXPECT_EQ(rec->count(ev::kPrepared), 0);
}

TEST_P(EngineContract, AfterAnErrorPositionAndDurationReadZero) {
  // A source that played a while, then one that fails: the failed engine keeps no position, so
  // its listener saves the last position it was told (both engines agree on this).
  ASSERT_TRUE(prepare(h->networkSource()));
  ASSERT_TRUE(startAndWaitForOutput());
  h->runFor(0.6);
  ASSERT_GT(engine().position(), 0);
  rec->clear();
  // The ".missing" suffix names a file next to the local source that was never written, so prepare
  // fails.
  engine().setSource(h->localSource() + ".missing");
  engine().prepare();
  ASSERT_TRUE(h->runUntil([&] { return !rec->errors.empty(); }, 5));
  EXPECT_EQ(engine().position(), 0);
  EXPECT_EQ(engine().duration(), 0);
  engine().start();  // nothing to resume
  h->runFor(0.4);
  // Start after the error must not add a second error or a Started status.
  EXPECT_EQ(rec->errors.size(), 1u);
  EXPECT_EQ(rec->countStatus(EngineStatus::Error), 1);
  EXPECT_EQ(rec->countStatus(EngineStatus::Started), 0);
  EXPECT_TRUE(rec->positions.empty());
  EXPECT_EQ(engine().position(), 0);
  EXPECT_EQ(engine().duration(), 0);
}

TEST_P(EngineContract, SeeksAreClampedAndTheEndCompletes) {
  ASSERT_TRUE(prepare(h->localSource()));
  // A negative target clamps to the start; up to 100 ms is allowed.
  engine().seek(-3000, plat::SeekMode::Exact);
  h->runFor(0.3);
  EXPECT_LE(engine().position(), 100);

  // 20000 ms is beyond the 10000 ms source, so the seek clamps to the end and completion must
  // follow exactly once.
  engine().seek(20000, plat::SeekMode::Exact);
  ASSERT_TRUE(h->runUntil([&] { return rec->count(ev::kCompleted) > 0; }, 5));
  h->runFor(0.3);
  EXPECT_EQ(rec->count(ev::kCompleted), 1);
  EXPECT_EQ(rec->countStatus(EngineStatus::Completed), 1);
  EXPECT_EQ(engine().position(), engine().duration());

  engine().start();  // plays again from the start
  ASSERT_TRUE(h->runUntil([&] { return rec->countStatus(EngineStatus::Started) > 0; }, 3));
  h->runFor(0.2);
  // A position under 1500 ms shows that playback restarted from the beginning instead of staying
  // at the end.
  EXPECT_LT(engine().position(), 1500);
  EXPECT_EQ(rec->count(ev::kCompleted), 1);
}

TEST_P(EngineContract, WhollyCachedOnlyForNetworkSourcesOnceTheFileExists) {
  // An empty URL has no cache path, and the same URL maps to the same path on every call.
  EXPECT_EQ(engine().cacheFilePath(""), "");
  const auto url = h->networkSource();
  const auto path = engine().cacheFilePath(url);
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(engine().cacheFilePath(url), path);
  bool existedAtEvent = false;
  rec->onStringHook = [&](int type) {
    // Checks that the file already exists when the event is delivered, not only later.
    if (type == plat::kStringEventWhollyCached) existedAtEvent = fs::exists(path);
  };
  ASSERT_TRUE(prepare(url));
  ASSERT_TRUE(h->runUntil([&] { return !rec->strings.empty(); }, 5));
  h->runFor(0.3);
  EXPECT_EQ(rec->strings, std::vector<int>{plat::kStringEventWhollyCached});
  EXPECT_TRUE(existedAtEvent);

  engine().stop();
  rec->clear();
  // A local file must never report WhollyCached, even after a full second.
  ASSERT_TRUE(prepare(h->localSource()));
  h->runFor(1.0);
  EXPECT_TRUE(rec->strings.empty());
}

std::vector<HarnessMaker> harnesses() {
  // The fake harness is always included; libmpv joins only when VEXO_HAVE_MPV is defined.
  std::vector<HarnessMaker> v{{"Fake", [] { return std::unique_ptr<EngineHarness>(new FakeHarness()); }}};
#ifdef VEXO_HAVE_MPV
  v.push_back({"Mpv", [] { return makeMpvHarness(); }});
#endif
  return v;
}

// Test names take the maker's name, so each case runs as …/Fake and, when built, …/Mpv.
INSTANTIATE_TEST_SUITE_P(Engines, EngineContract, ::testing::ValuesIn(harnesses()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace media_test
