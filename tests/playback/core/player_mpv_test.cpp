// The player core on libmpv (null audio output, rate 3.0) against the stand-in service and real
// SQLite: a chapter without a stored address is fetched through "play_token" and heard; the
// next chapter's address is stored at 60 %; a pause stores the position; completion moves on;
// once a stream lies wholly in the cache a slider release lands on its target; a replay plays
// the cache file without asking the service; an expired address is asked for again and resumes
// where it was; a chapter heard to its end resumes from its start.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "player_core_fixture.h"
#include "plat/media_fakes.h"
#include "plat/mpv_engine.h"

namespace player_test {
namespace {

namespace fs = std::filesystem;

class CoreMpvTest : public PlayerCoreTest {
 protected:
  void SetUp() override {
    PlayerCoreTest::SetUp();
    plat::FakeMedia::install(ctx());
    plat::MpvOptions options;
    options.audioOutput = "null";
    ctx().setService<plat::MediaEngineFactory>(plat::MpvEngineFactory::create(ctx().dispatcher(), options));
    service().control().setChapterAudio("109", 20, 8000);
    storeAlbum("109", [](HXADBAlbumModel& r) { r.speed = 3.0; });
    makeCore();
  }
  void TearDown() override {
    host->onChange = nullptr;
    if (core && core->currentEngine()) core->currentEngine()->destroy();
    PlayerCoreTest::TearDown();
  }
  // Runs the loop until `done` holds, waiting in real time (bounded) for the engine's reports:
  // the wait is held open until a report of the core finds `done` true.
  bool waitHeard(const std::function<bool()>& done, double seconds = 20) {
    runUntilIdle();
    if (done()) return true;
    auto& d = platform().dispatcher();
    auto op = std::make_shared<plat::ExternalOp>(d.beginExternal());
    host->onChange = [op, done] {
      if (done()) op->finish();
    };
    d.setExternalWaitLimit(seconds);
    d.runUntilIdle();
    host->onChange = nullptr;
    op->finish();
    d.setExternalWaitLimit(30);
    runUntilIdle();
    return done();
  }
  std::int64_t heard() const { return static_cast<std::int64_t>(host->currentTime); }
};

TEST_F(CoreMpvTest, FetchesPlaysStoresMovesOnAndReplaysFromTheCache) {
  const auto first = chapter("109", 1);
  const std::string url1 = mediaUrl("109", 1);
  core->play(album("109"), first, false);
  ASSERT_TRUE(waitHeard([&] { return core->isPlaying() && heard() > 1000; })) << "nothing heard";
  EXPECT_EQ(requestCount("play_token"), 1);
  EXPECT_EQ(chapterRow("109", 1)->play_url, url1);
  EXPECT_EQ(core->currentEngine()->duration() / 1000, 20);

  // Past 60 % the next chapter's address is fetched and stored.
  ASSERT_TRUE(waitHeard([&] { return heard() >= 12500; }));
  ASSERT_TRUE(waitHeard([&] { return !chapterRow("109", 2)->play_url.value_or("").empty(); }));
  EXPECT_EQ(chapterRow("109", 2)->play_url, mediaUrl("109", 2));
  EXPECT_EQ(requestCount("play_token"), 2);

  // A pause stores the position.
  core->playerPause();
  const std::int64_t pausedAt = core->currentEngine()->position();
  runUntilIdle();
  EXPECT_FALSE(core->isPlaying());
  EXPECT_GE(pausedAt, 12500);
  // mpv pauses asynchronously: the position read right after the call and the one the pause
  // saved may lie a few milliseconds apart.
  EXPECT_NEAR(static_cast<double>(chapterRow("109", 1)->c_time), static_cast<double>(pausedAt), 250.0);
  EXPECT_EQ(chapterRow("109", 1)->t_time / 1000, 20);

  // Completion moves on to chapter 2, which plays its stored address.
  core->playAction();
  ASSERT_TRUE(waitHeard([&] { return core->playChapter()->index == 2 && core->isPlaying() && heard() > 500; }));
  EXPECT_EQ(core->currentEngine() ? core->playUrl() : "", mediaUrl("109", 2));
  EXPECT_EQ(requestCount("play_token"), 2);
  EXPECT_EQ(albumRow("109")->played_pool, (std::vector<std::int64_t>{1, 2}));

  // Once the stream lies wholly in the cache file, a slider release re-prepares from that file
  // and lands within 0.5 s of its target.
  ASSERT_TRUE(waitHeard([&] { return core->changePlayType(); }));
  const std::string cache2 = core->currentEngine()->cacheFilePath(mediaUrl("109", 2));
  ASSERT_TRUE(fs::exists(cache2));
  core->sliderTouchDown(0);
  host->currentTime = 0;
  const auto released = std::chrono::steady_clock::now();
  core->sliderTouchUp(15000);
  EXPECT_EQ(core->currentEngine()->cacheFilePath(mediaUrl("109", 2)), cache2);
  EXPECT_TRUE(core->isSeekPrepare());
  std::optional<std::int64_t> landed;
  ASSERT_TRUE(waitHeard([&] {
    if (!landed && core->isPlaying() && heard() > 1000) landed = heard();
    return landed.has_value();
  }));
  // At 3× the chapter moves on three times as fast as the clock between the landing and its
  // report; a loaded machine may take a while to deliver the report.
  const double realMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - released).count();
  EXPECT_GE(static_cast<double>(*landed), 15000.0 - 500.0);
  EXPECT_LE(static_cast<double>(*landed), 15000.0 + 500.0 + 3.0 * realMs) << realMs;

  // A replay of chapter 1 plays its cache file without asking the service.
  const std::string cache1 = core->currentEngine()->cacheFilePath(url1);
  ASSERT_TRUE(fs::exists(cache1));
  const int tokens = requestCount("play_token");  // chapter 2 has fetched chapter 3 ahead meanwhile
  core->play(album("109"), first, false);
  EXPECT_EQ(core->currentEngine()->cacheFilePath(url1), cache1);
  host->currentTime = 0;
  ASSERT_TRUE(waitHeard([&] { return core->isPlaying() && heard() > 500; }));
  EXPECT_EQ(core->playType(), 0);
  EXPECT_EQ(requestCount("play_token"), tokens);
}

TEST_F(CoreMpvTest, AnAddressWithAnEscapePlaysAsReceived) {
  // The service names this album's chapters with "%27"; encoding it again would ask for a file
  // that does not exist.
  core->play(album("o'brien"), chapter("o'brien", 1), false);
  ASSERT_TRUE(waitHeard([&] { return core->isPlaying() && heard() > 300; })) << core->playUrl();
  EXPECT_NE(core->playUrl().find("/media/o%27brien/1.wav"), std::string::npos) << core->playUrl();
  EXPECT_EQ(chapterRow("o'brien", 1)->play_url, core->playUrl());
  EXPECT_FALSE(core->isNetWorkError());
}

TEST_F(CoreMpvTest, AnExpiredAddressIsAskedForAgainAndResumesAtItsPosition) {
  // An address kept from an earlier session has expired at the service.
  storeChapter("109", 3, [&](HXADBAlbumChaptersModel& r) {
    r.play_url = mediaUrl("109", 3);
    r.c_time = 12000;
  });
  service().control().expirePlayAddresses();
  core->play(album("109"), chapter("109", 3), true);
  ASSERT_TRUE(waitHeard([&] { return core->isNetWorkError(); }));
  EXPECT_EQ(requestCount("play_token"), 0);
  EXPECT_EQ(chapterRow("109", 3)->play_url, "");
  EXPECT_EQ(chapterRow("109", 3)->c_time, 12000);

  // The retry: one new address, heard from the kept position.
  core->playAction();
  ASSERT_TRUE(waitHeard([&] { return core->isPlaying() && heard() > 12000; })) << heard();
  // Chapter 3's new address, and chapter 4's fetched ahead (12 s is past 60 % of 20 s).
  EXPECT_EQ(requestCount("play_token"), 2);
  EXPECT_EQ(chapterRow("109", 3)->play_url, mediaUrl("109", 3));
  EXPECT_LT(heard(), 16000);
}

TEST_F(CoreMpvTest, AChapterHeardToItsEndResumesFromItsStart) {
  core->play(album("109"), chapter("109", 5), false);
  ASSERT_TRUE(waitHeard([&] { return core->isPlaying() && heard() > 300; }));
  bool loaded = false;
  core->loadAllChaptersIfNeed([&] { loaded = true; });
  ASSERT_TRUE(waitFor([&] { return loaded; }));
  host->toasts.clear();
  core->playerSeek(18500);
  ASSERT_TRUE(waitHeard([&] { return !host->toasts.empty(); }));
  EXPECT_EQ(host->toasts, std::vector<std::string>{"已经是最后一集了"});
  // The mini player's pause after the end keeps no position.
  core->playerPause();
  EXPECT_EQ(chapterRow("109", 5)->c_time, 0);

  // A relaunch: the history's resume plays the chapter from its start.
  core->currentEngine()->destroy();
  core.reset();
  makeCore();
  host->currentTime = 0;
  core->play(album("109"), chapter("109", 5), true);
  ASSERT_TRUE(waitHeard([&] { return core->isPlaying() && heard() > 300; }));
  EXPECT_LT(heard(), 5000);
  EXPECT_EQ(core->playChapter()->index, 5);
}

}  // namespace
}  // namespace player_test
