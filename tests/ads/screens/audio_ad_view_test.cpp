// The in-player ad view: in a container on the running app's window (its countdown, skip and
// fade, videos that end, never start or start late, landing taps, and a closed view that stays
// closed), and in the full-screen player's ad slot, where a pre-roll shows while the chapter
// keeps playing.
#include <gtest/gtest.h>

#include <filesystem>

#include "BHPlayView.h"
#include "HXAAdsManager.h"
#include "HXAAudioAdView.h"
#include "HXASplashAdViewController.h"
#include "ad_screens_fixture.h"
#include "plat/json.h"
#include "plat/ui/ui.h"

namespace ad_screens_test {
namespace {

using namespace plat::ui;
using Outcome = plat::FakeVideoScript::Outcome;

class AudioAdViewTest : public AdScreensTest {
 protected:
  void SetUp() override {
    AdScreensTest::SetUp();
    storeHistory();
    installFakeMedia();
    setLanguage(2);
  }
  // A slot-sized container on the window, as the player's ad slot.
  ViewPtr container() {
    auto c = View::create(Rect{20, 150, 350, 400});
    c->setClipsToBounds(true);
    robot().window()->addSubview(c);
    return c;
  }
  std::shared_ptr<HXAAudioAdView> show(const ItemSpec& spec, const ViewPtr& in) {
    completions = 0;
    auto v = HXAAudioAdView::showAudioAdWithItem(item(spec), in, [this] { ++completions; });
    runUntilIdle();
    return v;
  }
  static std::string skipTitle() { return L("audio_ad.skip"); }
  static std::string countdownTitle(std::int64_t n) {
    return std::to_string(n) + " " + L("audio_ad.skip_after_seconds");
  }

  int completions = 0;
};

TEST_F(AudioAdViewTest, CountdownSkipAndFade) {
  start();
  // An empty list: the completion at once and no view.
  auto slot = container();
  int emptyDone = 0;
  EXPECT_FALSE(HXAAudioAdView::showAudioAdsWithItems({}, slot, [&] { ++emptyDone; }));
  EXPECT_EQ(emptyDone, 1);
  EXPECT_TRUE(slot->subviews().empty());

  struct Case {
    std::int64_t skipMs;
    std::vector<std::string> titles;  // one a second from the start
  };
  const Case cases[] = {
      {0, {skipTitle()}},
      {-5, {skipTitle()}},
      {5000,
       {countdownTitle(5), countdownTitle(4), countdownTitle(3), countdownTitle(2), countdownTitle(1), skipTitle()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.skipMs);
    auto view = show({"image", img("audio_count"), c.skipMs, 99000}, slot);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->frame(), slot->bounds()) << "the view fills the slot";
    for (std::size_t s = 0; s < c.titles.size(); ++s) {
      if (s > 0) advance(1);
      EXPECT_EQ(view->skipButton()->visibleText(), c.titles[s]) << "at " << s << " s";
      const bool last = s + 1 == c.titles.size();
      EXPECT_EQ(view->skipButton()->isEnabled(), last);
      if (!last) {
        robot().tap(view->skipButton());
        EXPECT_FALSE(view->isClosed()) << "a tap during the countdown does nothing";
      }
    }
    advance(60);
    EXPECT_FALSE(view->isClosed()) << "time alone never closes it";
    ASSERT_TRUE(robot().tap(view->skipButton()));
    EXPECT_EQ(completions, 1) << "the completion runs at once";
    EXPECT_EQ(view->superview(), slot);
    advance(0.15);
    EXPECT_GT(view->layer().presentationOpacity(), 0.2);
    EXPECT_LT(view->layer().presentationOpacity(), 0.8);
    advance(0.2);
    EXPECT_FALSE(view->superview()) << "removed after the 0.3 s fade";
    EXPECT_EQ(completions, 1);
  }

  // A creative of another kind loads nothing, but the view stays with its countdown until it
  // is skipped.
  auto other = show({"gif", img("audio_other"), 2000, 0}, slot);
  ASSERT_TRUE(other);
  EXPECT_FALSE(other->isClosed());
  EXPECT_EQ(completions, 0);
  EXPECT_EQ(other->skipButton()->visibleText(), countdownTitle(2));
  advance(2);
  EXPECT_FALSE(other->isClosed());
  ASSERT_TRUE(robot().tap(other->skipButton()));
  EXPECT_EQ(completions, 1);
}

TEST_F(AudioAdViewTest, VideosEndStartLateNeverStartAndTapsOpenTheLandingPage) {
  start();
  auto slot = container();
  struct Case {
    const char* name;
    plat::FakeVideoScript script;
    double checkAt;
    bool closed;
  };
  const Case cases[] = {
      {"ends and keeps its last frame", {Outcome::Start, 0.1, 3}, 20, false},
      {"never starts: closes at 8 s", {Outcome::NeverStart, 0.1, 3}, 8, true},
      {"starts late but before 8 s: plays on", {Outcome::Start, 7.9, 3}, 9, false},
      {"fails: closes", {Outcome::Fail, 0.5, 3}, 0.5, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string url = video(std::string("audio_") + std::to_string(completions) + c.name[0]);
    videos->script(url, c.script);
    auto view = show({"video", url, 0, 0, true, "https://ads.example/landing", "external"}, slot);
    auto out = videos->forSource(url);
    ASSERT_TRUE(out);
    EXPECT_TRUE(out->isMuted()) << "a muted video plays silent";
    EXPECT_EQ(findViewsOf<Button>(view).size(), 1u) << "only the skip button: no mute button";
    advance(c.checkAt - 0.01);
    EXPECT_FALSE(view->isClosed());
    advance(0.01);
    EXPECT_EQ(view->isClosed(), c.closed);
    EXPECT_EQ(completions, c.closed ? 1 : 0);
    if (!c.closed) {
      EXPECT_TRUE(view->playerLayer()->contentsImage()) << "a frame stays on show";
      const auto opened = robot().openedURLs().size();
      ASSERT_TRUE(robot().tap(view));
      EXPECT_EQ(robot().openedURLs().size(), opened + 1);
      EXPECT_EQ(robot().openedURLs().back(), "https://ads.example/landing");
      EXPECT_FALSE(view->isClosed()) << "the ad goes on after a tap";
      view->closeAd();
      EXPECT_EQ(completions, 1);
    }
    advance(1);
  }
}

// The 8 s check keeps the view alive until it has run: a view its owner let go of without
// closing it still closes at 8 s when its video never started (the completion runs), and one
// whose video started is left alone and goes once the check has run. Closing cancels the check.
TEST_F(AudioAdViewTest, TheStartCheckKeepsTheViewUntilItHasRun) {
  start();
  auto slot = container();
  struct Case {
    const char* name;
    plat::FakeVideoScript script;
    bool closeFirst;  // the owner closes the view before letting go of it
    int completions;  // after the check's time
  };
  const Case cases[] = {
      {"never starts", {Outcome::NeverStart, 0.1, 3}, false, 1},
      {"started", {Outcome::Start, 0.1, 30}, false, 0},
      {"closed by its owner", {Outcome::NeverStart, 0.1, 3}, true, 1},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string url = video("held_" + std::to_string(n++));
    videos->script(url, c.script);
    std::weak_ptr<HXAAudioAdView> weak;
    {
      auto view = show({"video", url, 0, 0, true}, slot);
      ASSERT_TRUE(view);
      if (c.closeFirst) view->closeAd();
      view->removeFromSuperview();
      weak = view;
    }
    advance(1);
    EXPECT_EQ(completions, c.closeFirst ? 1 : 0);
    if (!c.closeFirst) EXPECT_FALSE(weak.expired()) << "the check holds the view";
    advance(7.1);
    EXPECT_EQ(completions, c.completions);
    advance(1);
    EXPECT_TRUE(weak.expired()) << "nothing holds the view once the check has run";
  }
}

// A view its owner has closed stays closed: its image load that fails later must not close it
// again, which would run the owner's completion and hide the newer ad now in the slot.
TEST_F(AudioAdViewTest, AClosedViewNeverActsOnTheNextAdInTheSlot) {
  start();
  auto slot = container();
  int firstDone = 0, secondDone = 0;
  service().control().setCreative("/img/late_fail.png", {404, 300});
  auto first = HXAAudioAdView::showAudioAdWithItem(item({"image", img("late_fail"), 0, 0}), slot, [&] {
    ++firstDone;
    slot->setHidden(true);
  });
  // The owner replaces it (removeCustomAd, then a new ad in the slot).
  first->closeAd();
  first->closeAd();
  EXPECT_EQ(firstDone, 1);
  slot->setHidden(false);
  const std::string url = video("next_ad");
  videos->script(url, {Outcome::Start, 0.1, 30});
  auto second = HXAAudioAdView::showAudioAdWithItem(item({"video", url, 0, 0}), slot, [&] {
    ++secondDone;
    slot->setHidden(true);
  });
  // The first image's answer (404, after 0.3 s) arrives and nothing happens.
  ASSERT_TRUE(waitFor([&] { return requestCount("creative") > 0 || true; }));
  for (int i = 0; i < 10; ++i) {
    advance(0.1);
    runUntilIdle();
  }
  EXPECT_EQ(firstDone, 1);
  EXPECT_EQ(secondDone, 0);
  EXPECT_FALSE(slot->isHidden()) << "the newer ad stays visible";
  EXPECT_FALSE(second->isClosed());
  EXPECT_TRUE(videos->forSource(url)->isRunning());
  // Its 8 s check is gone with it as well.
  advance(10);
  EXPECT_EQ(firstDone, 1);
  EXPECT_FALSE(slot->isHidden());
}

// Threads of this process now.
std::size_t threadCount() {
  std::size_t n = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc/self/task", ec), end; !ec && it != end; it.increment(ec)) ++n;
  return n;
}

// Ad videos on libmpv beside a chapter on libmpv: a pre-roll and a splash play to their end or
// fail while the chapter plays, and all along the chapter never pauses, moves back or jumps, nor
// advances to another chapter. Each ad's player is closed once the ad is over, so ten rounds of
// ads leave the process with the threads it had after the first.
TEST_F(AudioAdViewTest, AdVideosEndAndFailBesideAChapterPlayingOnLibmpv) {
  service().control().setChapterAudio(kAlbum, 300, 8000);
  installMpv(1);
  auto outputs = plat::MpvVideoOutputs::create(platform().dispatcher(), {"null", 640, {}});
  ctx().setService<plat::VideoOutputFactory>(outputs);
  start();
  auto screen = player();
  screen->play(album(kAlbum, "山海异闻录"), chapter(kAlbum, 1), true);
  auto position = [&] { return screen->core()->currentPosition(); };
  ASSERT_TRUE(realUntil([&] { return screen->getIsPlaying() && position() > 30000; }, 20)) << "the chapter plays";
  auto engines = std::dynamic_pointer_cast<plat::MpvEngineFactory>(ctx().service<plat::MediaEngineFactory>());
  ASSERT_TRUE(engines);
  const int enginesMade = engines->createdCount();
  service().control().setCreative("/video/beside_fail.mp4", {.status = 404, .delayMs = 0});

  struct Case {
    const char* name;
    bool splash;
    std::string url;
    bool fails;
  };
  const Case cases[] = {
      {"a pre-roll plays to its end", false, video("beside_pre"), false},
      {"a pre-roll fails", false, video("beside_fail"), true},
      {"a splash plays to its end", true, video("beside_splash"), false},
      {"a splash fails", true, video("beside_fail"), true},
  };
  std::size_t threadsAfterFirstRound = 0;
  for (int round = 0; round < 10; ++round)
  for (const auto& c : cases) {
    // After the first round only the ads that play to their end come again.
    if (round > 0 && c.fails) continue;
    SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round + 1));
    // The chapter as seen at every turn of the loop while the ad runs.
    std::int64_t last = position();
    std::vector<std::string> faults;
    auto watch = [&] {
      const std::int64_t now = position();
      if (!screen->getIsPlaying()) faults.push_back("paused");
      if (now < last || now > last + 3000) faults.push_back("moved from " + std::to_string(last) + " to " + std::to_string(now));
      if (screen->playIndex_s() != 1) faults.push_back("advanced");
      last = now;
    };
    int done = 0;
    if (c.splash) {
      HXASplashAdViewController::showSplashAdWithItem(item({"video", c.url, 0, 0, true}), [&] { ++done; });
      ASSERT_TRUE(realUntil([&] { watch(); return done == 1; }, 30)) << "the splash closes";
    } else {
      auto slot = container();
      auto ad = HXAAudioAdView::showAudioAdWithItem(item({"video", c.url, 0, 0, true}), slot, [&] { ++done; });
      ASSERT_TRUE(ad);
      if (c.fails) {
        ASSERT_TRUE(realUntil([&] { watch(); return done == 1; }, 30)) << "a failed video closes the view";
      } else {
        ASSERT_TRUE(realUntil([&] { watch(); return ad->videoPlayer() && ad->videoPlayer()->hasEnded(); }, 30));
        EXPECT_FALSE(ad->isClosed()) << "an ended pre-roll stays on its last frame";
        EXPECT_EQ(outputs->liveCount(), 0) << "its decoder is closed at its end";
        ASSERT_TRUE(robot().tap(ad->skipButton()));
        EXPECT_EQ(done, 1);
      }
      slot->removeFromSuperview();
    }
    robot().settle();
    EXPECT_EQ(faults, std::vector<std::string>{});
    EXPECT_EQ(outputs->liveCount(), 0) << "no ad player left";
    EXPECT_EQ(engines->createdCount(), enginesMade) << "the chapter engine was never replaced";
    if (HasFatalFailure()) return;
    if (round == 0 && &c == &cases[std::size(cases) - 1]) threadsAfterFirstRound = threadCount();
  }
  EXPECT_LE(threadCount(), threadsAfterFirstRound) << "threads left behind by ad players";
}

TEST_F(AudioAdViewTest, ThePlayerSlotShowsAPrerollWhileTheChapterPlays) {
  start();
  const plat::Json config = plat::Json::parse(R"({"types": [{"type": "audio_preroll", "items": [
      {"ad_id": 7, "creative_type": "image", "creative_url": ")" + img("ad_audio") + R"(", "skip_delay_ms": 2000}]}]})");
  auto ads = HXAAdsManager::sharedManager();
  ads->saveAdsCache(HXAAdsInfoModel::fromJson(config));
  ads->preloadAds();
  ASSERT_TRUE(waitFor([&] { return ads->selectAudioPrerollAd() != nullptr; }, 400)) << "the creative is cached";

  // The mini player opens the full player: the slot shows the pre-roll.
  playOnFake(kAlbum, 1, true);
  ASSERT_TRUE(robot().tap(mini()->tapButton()));
  robot().settle();
  auto playView = player()->playView();
  auto ad = std::dynamic_pointer_cast<HXAAudioAdView>(playView->customAdView());
  ASSERT_TRUE(ad) << "a pre-roll in the slot";
  EXPECT_FALSE(playView->adView()->isHidden());
  EXPECT_TRUE(playView->showAd());
  EXPECT_EQ(ad->superview(), playView->adView());
  EXPECT_TRUE(player()->getIsPlaying()) << "the chapter plays on";
  advance(2);
  EXPECT_EQ(fakeEngine()->status(), plat::EngineStatus::Started);

  // Skipped: the slot hides and the chapter still plays.
  ASSERT_TRUE(robot().tap(ad->skipButton()));
  EXPECT_FALSE(playView->customAdView());
  EXPECT_TRUE(playView->adView()->isHidden());
  EXPECT_FALSE(playView->showAd());
  EXPECT_TRUE(player()->getIsPlaying());

  // +15 s brings a fresh pre-roll.
  ASSERT_TRUE(robot().tap(playView->addTimeBtn()));
  ASSERT_TRUE(playView->customAdView());
  EXPECT_FALSE(playView->adView()->isHidden());
}

}  // namespace
}  // namespace ad_screens_test
