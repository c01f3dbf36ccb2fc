// The player screen's ad slot and what runs it: the screen coming into view, its play button's
// resume and its next, previous and ±15 s buttons, while the screen is in view; never the mini
// player, the remote commands, the restart after an engine error or a chapter that moves on by
// itself. Away from the player screen no ad player starts, and a pre-roll ends when the screen
// leaves the view, but for a tapped one under its landing page; an ad player lists its sound as
// the app's ad.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "BHPlayView.h"
#include "HXAAdsManager.h"
#include "HXAAudioAdView.h"
#include "HXABaseViewController.h"
#include "HXAPlayControlViewController.h"
#include "HXAPlayViewController.h"
#include "ad_screens_fixture.h"
#include "plat/json.h"
#include "plat/ui/ui.h"

namespace ad_screens_test {
namespace {

using namespace plat::ui;

class PlayerAdSlotTest : public AdScreensTest {
 protected:
  void SetUp() override {
    AdScreensTest::SetUp();
    storeHistory();
    installFakeMedia();
  }
  // A video pre-roll, skippable at once, cached so that every run of the slot shows it; with a
  // landing address and its target when given.
  void cacheVideoPreroll(const std::string& landing = {}, const std::string& target = {}) {
    plat::Json item = plat::Json::parse(R"({"ad_id": 7, "creative_type": "video", "skip_delay_ms": 0})");
    item["creative_url"] = video("slot_preroll");
    if (!landing.empty()) item["landing_url"] = landing;
    if (!target.empty()) item["landing_target"] = target;
    plat::Json config = plat::Json::parse(R"({"types": [{"type": "audio_preroll"}]})");
    config["types"][0]["items"] = plat::Json::array({item});
    auto ads = HXAAdsManager::sharedManager();
    ads->saveAdsCache(HXAAdsInfoModel::fromJson(config));
    ads->preloadAds();
    ASSERT_TRUE(waitFor([&] { return ads->selectAudioPrerollAd() != nullptr; }, 400)) << "the creative is cached";
  }
  // The mini player opens the full player, which resumes the history's chapter.
  void openPlayerFromTheMiniPlayer() {
    ASSERT_TRUE(robot().tap(mini()->tapButton()));
    robot().settle();
    ASSERT_EQ(robot().topController(), player());
    ASSERT_TRUE(advanceUntil([&] { return player()->getIsPlaying(); }, 5));
  }
  void tapAndSettle(const ButtonPtr& button) {
    ASSERT_TRUE(robot().tap(button));
    robot().settle();
  }
};

// Play, close the player, pause and resume from the mini player five times and let a chapter
// move on by itself: no ad player starts, none is left, and the slot stays empty.
TEST_F(PlayerAdSlotTest, AwayFromThePlayerScreenNoAdPlayerStarts) {
  start();
  cacheVideoPreroll();
  openPlayerFromTheMiniPlayer();
  auto screen = player();
  auto ad = std::dynamic_pointer_cast<HXAAudioAdView>(screen->playView()->customAdView());
  ASSERT_TRUE(ad) << "the screen in view shows its pre-roll";
  ASSERT_TRUE(videos->last());
  EXPECT_EQ(videos->last()->title(), L("ad.stream_name")) << "the sound server lists its sound as the app's ad";
  ASSERT_TRUE(advanceUntil([&] { return ad->canSkip(); }, 2));
  tapAndSettle(ad->skipButton());
  ASSERT_FALSE(screen->playView()->customAdView());
  ASSERT_EQ(videos->liveCount(), 0);
  tapAndSettle(screen->playView()->backBtn());
  ASSERT_NE(robot().topController(), screen);
  ASSERT_FALSE(mini()->isHidden());
  const std::size_t made = videos->outputs().size();
  ASSERT_GT(made, 0u);

  auto noAdPlayer = [&](const std::string& when) {
    EXPECT_EQ(videos->outputs().size(), made) << "an ad player started " << when;
    EXPECT_EQ(videos->liveCount(), 0) << when;
    EXPECT_FALSE(screen->playView()->customAdView()) << when;
  };
  for (int round = 1; round <= 5; ++round) {
    const std::string when = "at the mini player's resume " + std::to_string(round);
    tapAndSettle(mini()->playPauseButton());
    ASSERT_TRUE(advanceUntil([&] { return !screen->getIsPlaying(); }, 2)) << when;
    advance(1);
    tapAndSettle(mini()->playPauseButton());
    ASSERT_TRUE(advanceUntil([&] { return screen->getIsPlaying(); }, 2)) << when;
    advance(1);
    noAdPlayer(when);
  }

  // The chapter plays out and the next one starts by itself.
  fakeEngine()->emitEvent(plat::engine_event::kCompleted);
  ASSERT_TRUE(advanceUntil([&] { return screen->playIndex_s() == 2 && screen->getIsPlaying(); }, 10));
  advance(1);
  noAdPlayer("when the chapter moved on");
}

// A pre-roll still playing when the player screen leaves the view (closed, or, after it is
// opened again, the settings screen pushed over it) ends with it: no ad player is left to be
// heard.
TEST_F(PlayerAdSlotTest, APreRollEndsWhenThePlayerScreenLeavesTheView) {
  start();
  cacheVideoPreroll();
  struct Row {
    const char* name;
    std::function<ButtonPtr(const std::shared_ptr<BHPlayView>&)> away;
  } rows[] = {
      {"the player is closed", [](const std::shared_ptr<BHPlayView>& view) { return view->backBtn(); }},
      {"the settings screen is pushed over it", [](const std::shared_ptr<BHPlayView>& view) { return view->moreBtn(); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    openPlayerFromTheMiniPlayer();
    ASSERT_FALSE(HasFatalFailure());
    auto screen = player();
    ASSERT_TRUE(advanceUntil([&] { return screen->playView()->customAdView() != nullptr; }, 2));
    ASSERT_TRUE(advanceUntil([&] { return videos->liveCount() == 1; }, 2)) << "its pre-roll plays";
    tapAndSettle(row.away(screen->playView()));
    ASSERT_NE(robot().topController(), screen);
    advance(1);
    EXPECT_FALSE(screen->playView()->customAdView());
    EXPECT_EQ(videos->liveCount(), 0) << "no ad player is left";
    EXPECT_TRUE(screen->getIsPlaying()) << "the chapter plays on";
  }
}

// A tap on a playing pre-roll opens its landing page and the ad goes on: under the in-app page
// pushed over the player, or with the player still on screen when the system opens the address.
// It ends once the player is closed, with the page still up or after popping it (the player's
// return then ran the slot again), or once another screen covers the page.
TEST_F(PlayerAdSlotTest, ATappedPreRollGoesOnUnderItsLandingPage) {
  start();
  const std::string landing = "https://ads.example/landing";
  videos->script(video("slot_preroll"), {plat::FakeVideoScript::Outcome::Start, 0.1, 600});
  using Nav = std::shared_ptr<NavigationController>;
  using Screen = std::shared_ptr<HXAPlayViewController>;
  struct Row {
    const char* name;
    const char* target;
    std::function<void(const Nav&, const Screen&)> away;
  };
  auto settle = [&] {
    robot().settle();
    advance(1);
  };
  const Row rows[] = {
      {"the player closed under its in-app page", "internal",
       [&](const Nav& nav, const Screen&) {
         nav->popToRootViewControllerAnimated(true);
         settle();
       }},
      {"the in-app page popped, then the player closed", "internal",
       [&](const Nav& nav, const Screen& screen) {
         const auto tapped = screen->playView()->customAdView();
         const int runs = screen->playView()->adControlCount();
         nav->popViewControllerAnimated(true);
         settle();
         ASSERT_EQ(robot().topController(), screen);
         EXPECT_EQ(screen->playView()->adControlCount(), runs + 1) << "coming back runs the slot";
         EXPECT_NE(screen->playView()->customAdView(), tapped) << "a fresh selection";
         EXPECT_EQ(videos->liveCount(), 1) << "only the fresh pre-roll plays";
         tapAndSettle(screen->playView()->backBtn());
         advance(1);
       }},
      {"another screen pushed over the in-app page", "internal",
       [&](const Nav& nav, const Screen&) {
         nav->pushViewController(HXABaseViewController::create(), true);
         settle();
       }},
      {"the system opens the address, then the player closed", "external",
       [&](const Nav&, const Screen& screen) {
         tapAndSettle(screen->playView()->backBtn());
         advance(1);
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const bool inApp = std::string(row.target) == "internal";
    cacheVideoPreroll(landing, row.target);
    openPlayerFromTheMiniPlayer();
    ASSERT_FALSE(HasFatalFailure());
    auto screen = player();
    auto nav = screen->navigationController();
    ASSERT_TRUE(nav);
    ASSERT_TRUE(advanceUntil([&] { return screen->playView()->customAdView() != nullptr; }, 2));
    ASSERT_TRUE(advanceUntil([&] { return videos->liveCount() == 1; }, 2)) << "its pre-roll plays";
    auto ad = std::dynamic_pointer_cast<HXAAudioAdView>(screen->playView()->customAdView());
    ASSERT_TRUE(ad);
    auto output = videos->last();
    const auto opened = robot().openedURLs().size();

    ASSERT_TRUE(robot().tap(ad));
    settle();
    if (inApp) {
      ASSERT_NE(robot().topController(), screen);
      EXPECT_EQ(robot().topController()->className(), "HXAWebViewController");
      EXPECT_EQ(robot().openedURLs().size(), opened);
    } else {
      EXPECT_EQ(robot().topController(), screen) << "the player stays on screen";
      ASSERT_EQ(robot().openedURLs().size(), opened + 1);
      EXPECT_EQ(robot().openedURLs().back(), landing);
    }
    EXPECT_EQ(screen->playView()->customAdView(), ad) << "the ad stays";
    EXPECT_FALSE(ad->isClosed());
    EXPECT_EQ(videos->liveCount(), 1);
    EXPECT_TRUE(output->isRunning()) << "and keeps playing";

    row.away(nav, screen);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_NE(robot().topController(), screen);
    EXPECT_TRUE(ad->isClosed());
    EXPECT_FALSE(screen->playView()->customAdView());
    EXPECT_EQ(videos->liveCount(), 0) << "no ad player is left";
    EXPECT_TRUE(screen->getIsPlaying()) << "the chapter plays on";
    nav->popToRootViewControllerAnimated(false);
    settle();
  }
}

// Which actions run the slot (a new selection each time) and which do not, counted by the
// view's own count of slot runs.
TEST_F(PlayerAdSlotTest, OnlyThePlayerScreensTriggersRunTheSlotWhileItIsInView) {
  start();
  openPlayerFromTheMiniPlayer();
  auto screen = player();
  ASSERT_TRUE(advanceUntil([&] { return screen->allChapters() && screen->allChapters()->size() >= 3; }, 10));
  const auto& view = screen->playView();
  auto playing = [&](bool on) {
    if (screen->getIsPlaying() != on) tapAndSettle(view->playBtn());
    ASSERT_TRUE(advanceUntil([&] { return screen->getIsPlaying() == on; }, 5));
  };
  auto remote = [&](plat::RemoteCommand command) {
    media.remote->fire(command);
    runUntilIdle();
  };

  struct Row {
    const char* name;
    std::function<void()> before;  // brings the player to the row's state
    std::function<void()> act;
    bool runsSlot;
  };
  const Row rows[] = {
      {"the screen comes into view",
       [&] { tapAndSettle(view->backBtn()); },
       [&] { tapAndSettle(mini()->tapButton()); }, true},
      {"its play button pauses", [&] { playing(true); }, [&] { tapAndSettle(view->playBtn()); }, false},
      {"its play button resumes", [&] { playing(false); }, [&] { tapAndSettle(view->playBtn()); }, true},
      {"its next button", [&] { playing(true); }, [&] { tapAndSettle(view->nextBtn()); }, true},
      {"its previous button", [&] { playing(true); }, [&] { tapAndSettle(view->lastBtn()); }, true},
      {"its +15 s button", [&] { playing(true); }, [&] { tapAndSettle(view->addTimeBtn()); }, true},
      {"its -15 s button", [&] { playing(true); }, [&] { tapAndSettle(view->removeTimeBtn()); }, true},
      {"its play button restarts after an engine error",
       [&] {
         playing(true);
         fakeEngine()->emitError(plat::kErrorFormat);
         runUntilIdle();
       },
       [&] { tapAndSettle(view->playBtn()); }, false},
      {"a remote play", [&] { playing(false); }, [&] { remote(plat::RemoteCommand::Play); }, false},
      {"a remote toggle that resumes", [&] { playing(false); }, [&] { remote(plat::RemoteCommand::TogglePlayPause); }, false},
      {"a remote next", [&] { playing(true); }, [&] { remote(plat::RemoteCommand::NextTrack); }, false},
      {"the chapter moves on by itself",
       [&] { playing(true); },
       [&] {
         const std::int64_t from = screen->playIndex_s();
         fakeEngine()->emitEvent(plat::engine_event::kCompleted);
         ASSERT_TRUE(advanceUntil([&] { return screen->playIndex_s() == from + 1 && screen->getIsPlaying(); }, 10));
       },
       false},
      {"its +15 s with the settings screen over it",
       [&] {
         playing(true);
         tapAndSettle(view->moreBtn());
         ASSERT_TRUE(std::dynamic_pointer_cast<HXAPlayControlViewController>(robot().topController()));
       },
       [&] { screen->addTime(view->addTimeBtn()); }, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    row.before();
    ASSERT_FALSE(HasFatalFailure());
    advance(1);
    const int before = view->adControlCount();
    row.act();
    ASSERT_FALSE(HasFatalFailure());
    advance(1);
    EXPECT_EQ(view->adControlCount() - before, row.runsSlot ? 1 : 0);
  }
}

}  // namespace
}  // namespace ad_screens_test
