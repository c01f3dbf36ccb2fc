// The player core published as the MPRIS player on a private dbus-daemon and driven by
// playerctl, as a desktop does: album as title, chapter as artist; play-pause pauses and saves;
// next plays the next chapter; a position is sought exactly, a relative seek from the engine's
// exact position; the album's speed is the rate; pause while paused stays paused; once its
// remote-control events end it takes no commands.
#include <gtest/gtest.h>

#include "player_core_fixture.h"
#include "plat/media_fakes.h"
#include "plat/mpris.h"
#include "private_bus.h"

namespace player_test {
namespace {

class CoreMprisTest : public PlayerCoreTest {
 protected:
  void SetUp() override {
    if (!media_test::onPath("dbus-daemon") || !media_test::onPath("playerctl")) {
      GTEST_SKIP() << "dbus-daemon or playerctl missing";
    }
    PlayerCoreTest::SetUp();
    bus = std::make_unique<media_test::PrivateBus>();
    ASSERT_FALSE(bus->address().empty()) << "the private bus did not start";
    media = plat::FakeMedia::install(ctx());
    plat::MprisService::Options options;
    options.busAddress = bus->address();
    options.artworkDir = (platform().sandboxRoot() / "artwork").string();
    mpris = plat::MprisService::start(ctx().dispatcher(), media.nowPlaying, media.remote, options);
    ASSERT_TRUE(mpris);
    service().control().setChapterAudio("102", 90, 8000);
    for (std::int64_t i = 1; i <= 8; ++i) {
      plat::FakeSource source;
      source.durationMs = 90000;
      media.engines->addSource(mediaUrl("102", i), source);
    }
    makeCore();
  }
  void TearDown() override {
    mpris.reset();
    PlayerCoreTest::TearDown();
    bus.reset();
  }
  // A desktop command; its effect once the main loop has taken it.
  std::string playerctl(const std::string& args) {
    auto out = bus->playerctl(args);
    runUntilIdle();
    return out;
  }
  bool playing() {
    auto e = media.engines->current();
    return e && e->status() == plat::EngineStatus::Started && core->isPlaying();
  }

  std::unique_ptr<media_test::PrivateBus> bus;
  plat::FakeMedia media;
  std::unique_ptr<plat::MprisService> mpris;
};

TEST_F(CoreMprisTest, PlayerctlSteersTheChapter) {
  core->play(album("102", "九十秒长章"), chapter("102", 1), false);
  ASSERT_TRUE(advanceUntil([&] { return playing(); }, 5));
  bool loaded = false;
  core->loadAllChaptersIfNeed([&] { loaded = true; });
  ASSERT_TRUE(waitFor([&] { return loaded; }));

  EXPECT_EQ(playerctl("metadata --format '{{title}}|{{artist}}'"), "九十秒长章|第1集");
  EXPECT_EQ(playerctl("status"), "Playing");

  // play-pause pauses and stores the position.
  media.engines->current()->setPosition(30000);
  playerctl("play-pause");
  EXPECT_FALSE(core->isPlaying());
  EXPECT_EQ(chapterRow("102", 1)->c_time, 30000);
  EXPECT_EQ(playerctl("status"), "Paused");

  // pause while paused stays paused.
  playerctl("pause");
  advance(0.5);
  EXPECT_FALSE(core->isPlaying());
  playerctl("play");
  EXPECT_TRUE(core->isPlaying());

  // position 83.7 seeks to 83000 in the exact mode.
  media.engines->current()->clearCalls();
  playerctl("position 83.7");
  const auto& calls = media.engines->current()->calls();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "seek(83000,exact)"), calls.end());

  // A relative seek starts from the engine's exact position, not the whole second published.
  media.engines->current()->clearCalls();
  media.engines->current()->setPosition(30250);
  playerctl("position 10+");
  EXPECT_NE(std::find(calls.begin(), calls.end(), "seek(40250,exact)"), calls.end());

  // The album's speed is the player's rate.
  EXPECT_EQ(bus->playerProperty("Rate"), "double 1");
  storeAlbum("102", [](HXADBAlbumModel& r) { r.speed = 1.5; });
  core->loadDBAlbum();
  runUntilIdle();
  EXPECT_EQ(bus->playerProperty("Rate"), "double 1.5");

  // next plays the next chapter.
  playerctl("next");
  ASSERT_TRUE(advanceUntil([&] { return playing(); }, 5));
  EXPECT_EQ(core->playChapter()->index, 2);
  EXPECT_EQ(playerctl("metadata --format '{{artist}}'"), "第2集");
}

// Once the player ends its remote-control events the desktop's player says it takes no commands
// and every steering call is refused without effect; taking them again brings control back.
TEST_F(CoreMprisTest, AfterItsRemoteEventsEndThePlayerTakesNoCommands) {
  if (!media_test::onPath("dbus-send")) GTEST_SKIP() << "dbus-send missing";
  core->play(album("102", "九十秒长章"), chapter("102", 1), false);
  ASSERT_TRUE(advanceUntil([&] { return playing(); }, 5));
  bool loaded = false;
  core->loadAllChaptersIfNeed([&] { loaded = true; });
  ASSERT_TRUE(waitFor([&] { return loaded; }));
  const char* properties[] = {"CanPlay", "CanPause", "CanGoNext", "CanGoPrevious", "CanSeek", "CanControl"};
  for (const char* name : properties) EXPECT_EQ(bus->playerProperty(name), "boolean true") << name;

  core->removeRemoteEvents();
  runUntilIdle();
  for (const char* name : properties) EXPECT_EQ(bus->playerProperty(name), "boolean false") << name;
  media.engines->current()->clearCalls();
  struct Call {
    const char* method;     // straight on the bus
    const char* playerctl;  // as a desktop sends it
  };
  for (const Call c : {Call{"Pause", "pause"}, Call{"PlayPause", "play-pause"}, Call{"Play", "play"},
                       Call{"Next", "next"}, Call{"Previous", "previous"}}) {
    SCOPED_TRACE(c.method);
    EXPECT_NE(bus->callPlayer(c.method).find("org.freedesktop.DBus.Error.NotSupported"), std::string::npos);
    playerctl(c.playerctl);
    advance(0.5);
    EXPECT_TRUE(playing());
    EXPECT_EQ(core->playChapter()->index, 1);
  }
  playerctl("position 30");
  playerctl("position 10+");
  advance(0.5);
  EXPECT_TRUE(media.engines->current()->calls().empty()) << media.engines->current()->calls().front();

  media.remote->beginReceivingRemoteControlEvents();
  runUntilIdle();
  for (const char* name : properties) EXPECT_EQ(bus->playerProperty(name), "boolean true") << name;
  playerctl("pause");
  EXPECT_FALSE(core->isPlaying());
}

}  // namespace
}  // namespace player_test
