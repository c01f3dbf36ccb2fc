// What the controller's tests rely on beyond the shared contract: the call log, manual
// scripting, time on the virtual clock, the one-engine rule and replay of the cache file.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine_harness.h"
#include "plat/fake_engine.h"
#include "plat_test/test_platform.h"

namespace ev = plat::engine_event;
using plat::EngineStatus;

namespace {

// The factory is bound to the platform's dispatcher, so callbacks run only when p advances or runs
// until idle. make downcasts to FakeEngine to reach the test-only calls and attaches the listener
// first, which makes "setListener" the first logged call.
struct FakeFixture : ::testing::Test {
  plat_test::TestPlatform p;
  std::shared_ptr<plat::FakeEngineFactory> factory = plat::FakeEngineFactory::create(p.dispatcher());
  std::shared_ptr<media_test::Recorder> rec = std::make_shared<media_test::Recorder>();
  std::shared_ptr<plat::FakeEngine> make() {
    auto e = std::static_pointer_cast<plat::FakeEngine>(factory->create("DisableAnalytics"));
    e->setListener(rec);
    return e;
  }
};

TEST_F(FakeFixture, RecordsCallsSettingsAndClampedValues) {
  factory->setConsoleLogging(false);
  auto e = make();
  plat::EngineSettings s;
  s.buffer.userAgent = "/1.2 (x)";
  s.cache.maxSizeMB = 500;
  e->configure(s);
  e->setRate(3.5);
  e->setVolume(2.0);
  e->seek(1000, plat::SeekMode::Exact);
  EXPECT_FALSE(factory->consoleLogging());
  EXPECT_EQ(e->traceId(), "DisableAnalytics");
  EXPECT_EQ(e->settings().buffer.userAgent, "/1.2 (x)");
  EXPECT_EQ(e->settings().cache.maxSizeMB, 500);
  // The rate of 3.5 reads back clamped to 3.0, yet the call log keeps the requested value as
  // "setRate(3.5)". Volume 2.0 is kept and logged as "setVolume(2)".
  EXPECT_EQ(e->rate(), 3.0);
  EXPECT_EQ(e->volume(), 2.0);
  EXPECT_EQ(e->calls(), (std::vector<std::string>{"setListener", "configure", "setRate(3.5)", "setVolume(2)",
                                                  "seek(1000,exact)"}));
}

TEST_F(FakeFixture, ManualModeDeliversOnlyWhatTheTestEmits) {
  // In manual mode, advancing 5 s delivers nothing. Each emit call queues one callback,
  // runUntilIdle delivers them, and emitPrepared also sets the duration to 90000.
  factory->setAutomatic(false);
  auto e = make();
  e->setSource("http://media.test/a.mp3");
  e->prepare();
  p.advance(5);
  EXPECT_TRUE(rec->events.empty());
  e->emitPrepared(90000);
  e->emitPosition(54000);
  e->emitStringEvent(plat::kStringEventWhollyCached);
  p.runUntilIdle();
  EXPECT_EQ(rec->events, std::vector<int>{ev::kPrepared});
  EXPECT_EQ(rec->positions, std::vector<std::int64_t>{54000});
  EXPECT_EQ(rec->strings, std::vector<int>{plat::kStringEventWhollyCached});
  EXPECT_EQ(e->duration(), 90000);

  e->emitError(0x20010002);
  // The error is queued but not yet delivered, so stop discards it and errors stays empty.
  e->stop();  // drops what is still queued
  p.runUntilIdle();
  EXPECT_TRUE(rec->errors.empty());
}

TEST_F(FakeFixture, PlaysOnTheVirtualClockAtItsRateAndCompletes) {
  factory->addSource("http://media.test/a.mp3", [] { plat::FakeSource s; s.durationMs = 4000; s.cacheLatency = -1; return s; }());
  auto e = make();
  e->setSource("http://media.test/a.mp3");
  e->prepare();
  p.advance(0.1);
  e->setRate(2.0);
  e->start();
  p.advance(1.0);
  // At rate 2, 1.0 s of virtual time plays 2000 ms. Position ticks come every 250 ms of clock
  // time, so that second gives 4 ticks.
  EXPECT_EQ(e->position(), 2000);
  EXPECT_EQ(rec->count(ev::kFirstOutput), 1);
  EXPECT_EQ(rec->positions.size(), 4u) << "a tick every 250 ms";
  // After 1.999 s at rate 2, 3998 ms of the 4000 have played. The next 0.001 s reaches the end and
  // completes exactly once, with the position held at 4000.
  p.advance(0.999);
  EXPECT_EQ(rec->count(ev::kCompleted), 0);
  p.advance(0.001);
  EXPECT_EQ(rec->count(ev::kCompleted), 1);
  EXPECT_EQ(e->position(), 4000);
}

TEST_F(FakeFixture, AFailureWhilePlayingReadsZeroAndStopsTheTicks) {
  factory->addSource("http://media.test/a.mp3", [] { plat::FakeSource s; s.durationMs = 8000; s.cacheLatency = -1; return s; }());
  auto e = make();
  e->setSource("http://media.test/a.mp3");
  e->prepare();
  p.advance(0.1);
  e->start();
  p.advance(1.0);
  ASSERT_EQ(e->position(), 1000);
  e->failNow(plat::kErrorNetwork);
  p.runUntilIdle();
  // Ticks are counted after runUntilIdle has delivered the error. Two more seconds must add none,
  // and the failed engine reads zero.
  const auto ticks = rec->positions.size();
  p.advance(2.0);
  EXPECT_EQ(rec->errors, std::vector<std::int64_t>{plat::kErrorNetwork});
  EXPECT_EQ(e->status(), EngineStatus::Error);
  EXPECT_EQ(e->position(), 0);
  EXPECT_EQ(e->duration(), 0);
  EXPECT_EQ(rec->positions.size(), ticks);
  EXPECT_EQ(rec->count(ev::kCompleted), 0);
}

TEST_F(FakeFixture, ANewEngineDestroysTheOldOne) {
  // Creating a second engine destroys the first; the factory reports the newest as current and
  // counts both creations.
  auto first = make();
  auto second = make();
  EXPECT_TRUE(first->isDestroyed());
  EXPECT_FALSE(second->isDestroyed());
  EXPECT_EQ(factory->current(), second);
  EXPECT_EQ(factory->createdCount(), 2);
}

TEST_F(FakeFixture, TheCacheFileReplaysWithTheStreamsDuration) {
  factory->addSource("http://media.test/a.mp3", [] { plat::FakeSource s; s.durationMs = 7000; return s; }());
  auto e = make();
  plat::EngineSettings s;
  s.cache.enable = true;
  s.cache.path = (p.sandboxRoot() / "Documents" / "pche").string();
  e->configure(s);
  e->setSource("http://media.test/a.mp3");
  e->prepare();
  p.advance(1);
  ASSERT_EQ(rec->strings.size(), 1u);
  e->stop();
  e->setSource("file://" + e->cacheFilePath("http://media.test/a.mp3"));
  e->prepare();
  p.advance(1);
  EXPECT_EQ(e->duration(), 7000);
  EXPECT_EQ(rec->count(ev::kPrepared), 2);
}

}  // namespace
