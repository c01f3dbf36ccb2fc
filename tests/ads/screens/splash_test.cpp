// The splash ad screen over the running app (stand-in service on loopback, virtual clock): the
// skip countdown, display times, the ends of videos, failures and stalls, the mute button,
// landing taps, the mini player around it and the one completion; and the splash reached from a
// second launch and from a return after 15 s in the background.
#include <gtest/gtest.h>

#include "HXAAdsManager.h"
#include "HXAAppManager.h"
#include "HXASplashAdViewController.h"
#include "ad_screens_fixture.h"
#include "plat/json.h"
#include "plat/kits/alert_sheet.h"
#include "plat/net/image_loader.h"
#include "plat/strings.h"
#include "plat/ui/ui.h"

namespace ad_screens_test {
namespace {

using namespace plat::ui;
using Outcome = plat::FakeVideoScript::Outcome;

class SplashAdTest : public AdScreensTest {
 protected:
  void SetUp() override {
    AdScreensTest::SetUp();
    storeHistory();
    installFakeMedia();
    setLanguage(2);
  }
  // Shows the splash over the launched app; the completion counts.
  std::shared_ptr<HXASplashAdViewController> show(const std::shared_ptr<HXAAdsItemModel>& ad) {
    completions = 0;
    auto vc = HXASplashAdViewController::showSplashAdWithItem(ad, [this] { ++completions; });
    runUntilIdle();
    return vc;
  }
  bool onScreen(const std::shared_ptr<HXASplashAdViewController>& vc) const {
    return robot().presented() == vc && vc->view()->window();
  }
  static std::string skipTitle() { return L("splash.skip"); }
  static std::string countdownTitle(std::int64_t n) { return plat::str::fmt(L("splash.skip_after"), n); }

  int completions = 0;
  plat::ui::WindowPtr keepWindow;
};

TEST_F(SplashAdTest, CountdownDisplayTimeVideoEndsFailuresAndStallsCloseItOnce) {
  start();
  struct Check {
    double at;          // seconds after the splash showed
    bool shown;
    std::string title;  // empty: not checked
    bool tapSkip = false;
  };
  struct Case {
    const char* name;
    ItemSpec spec;
    std::optional<plat::FakeVideoScript> script;
    std::vector<Check> checks;
  };
  plat::FakeVideoScript twoSeconds{Outcome::Start, 0.1, 2};
  plat::FakeVideoScript fails{Outcome::Fail, 0.5, 2};
  plat::FakeVideoScript stalls{Outcome::Stall, 0.1, 9, 1};
  const Case cases[] = {
      {"skip at once", {"image", img("s0"), 0, 0}, {}, {{0, true, skipTitle()}, {0, false, "", true}}},
      {"one second", {"image", img("s1"), 1, 0}, {},
       {{0, true, countdownTitle(1), true}, {0.9, true, countdownTitle(1)}, {1, true, skipTitle()}, {1, false, "", true}}},
      {"2500 ms counts 3, 2, 1", {"image", img("s2"), 2500, 0}, {},
       {{0, true, countdownTitle(3)}, {1, true, countdownTitle(2), true}, {2, true, countdownTitle(1)},
        {3, true, skipTitle()}, {3, false, "", true}}},
      {"image 5000 / 3000", {"image", img("s3"), 3000, 5000}, {},
       {{2.9, true, countdownTitle(1), true}, {3, true, skipTitle()}, {4.9, true, ""}, {5, false, ""}}},
      {"display time 0 stays", {"image", img("s4"), 0, 0}, {}, {{60, true, skipTitle()}}},
      {"a video ignores its display time", {"video", video("v1"), 0, 1000}, twoSeconds,
       {{1.5, true, ""}, {2.15, false, ""}}},
      {"an image that cannot load", {"image", img("missing"), 3000, 5000}, {}, {{0, false, ""}}},
      {"a failed video closes 3 s later", {"video", video("v2"), 0, 0}, fails,
       {{0.5, true, ""}, {3.4, true, ""}, {3.5, false, ""}}},
      {"a stalled video closes 5 s later", {"video", video("v3"), 0, 0}, stalls,
       {{1.15, true, ""}, {6.05, true, ""}, {6.15, false, ""}}},
  };
  service().control().setFile("/img/missing.png", vexo::service::FileVariant::NotFound);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.script) videos->script(c.spec.url, *c.script);
    auto vc = show(item(c.spec));
    double now = 0;
    for (const auto& k : c.checks) {
      advance(k.at - now);
      now = k.at;
      if (k.tapSkip) robot().tap(vc->skipButton());
      EXPECT_EQ(onScreen(vc), k.shown) << "at " << k.at;
      if (!k.title.empty()) EXPECT_EQ(vc->skipButton()->visibleText(), k.title) << "at " << k.at;
    }
    if (onScreen(vc)) {
      // Leave the app as it was for the next case.
      advance(10);
      robot().tap(vc->skipButton());
      robot().settle();
    }
    advance(10);
    EXPECT_EQ(completions, 1) << "the completion runs once";
    EXPECT_FALSE(robot().presented());
  }
}

// A dialog the app raises while the splash shows (the version check's, say) goes over the
// splash. When the splash ends by itself the splash goes and the dialog stays, now over the
// screen that was under the splash, until its button is tapped; then that screen takes taps.
TEST_F(SplashAdTest, ADialogOverTheSplashStaysWhenTheSplashEndsByItself) {
  start();
  struct Case {
    const char* name;
    ItemSpec spec;
    std::optional<plat::FakeVideoScript> script;
    double endsAt;  // seconds after the splash showed
  };
  const Case cases[] = {
      {"an image at its display time", {"image", img("dialog1"), 3000, 5000}, {}, 5},
      {"a video at its end", {"video", video("dialog2"), 2000, 0}, plat::FakeVideoScript{Outcome::Start, 0.1, 2}, 2.15},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto under = robot().topController();
    if (c.script) videos->script(c.spec.url, *c.script);
    auto vc = show(item(c.spec));
    ASSERT_TRUE(onScreen(vc));
    int confirmed = 0;
    HXAAppManagerUI::Alert alert;
    alert.title = "T";
    alert.message = "M";
    alert.actions.push_back({"OK", false, [&] { ++confirmed; }});
    HXAAppManager::sharedInstance()->ui()->showAlert(alert);
    robot().settle();  // the dialog's entrance
    auto dialog = std::dynamic_pointer_cast<plat::kits::AlertSheet>(robot().findController("AlertSheet"));
    ASSERT_TRUE(dialog);
    ASSERT_EQ(dialog->presentingViewController(), vc) << "shown over the splash";

    advance(c.endsAt - plat::ui::kTransitionDuration);
    EXPECT_FALSE(vc->view()->window()) << "the splash is gone";
    EXPECT_FALSE(vc->presentingViewController());
    EXPECT_EQ(completions, 1);
    EXPECT_TRUE(dialog->view()->window()) << "the dialog stays";
    EXPECT_EQ(robot().presented(), dialog);
    EXPECT_EQ(confirmed, 0);

    ASSERT_TRUE(robot().tap(dialog->buttonForAction(0)));
    robot().settle();
    EXPECT_EQ(confirmed, 1);
    EXPECT_FALSE(robot().presented());
    EXPECT_EQ(robot().topController(), under) << "the screen under the splash is back";
  }
}

TEST_F(SplashAdTest, MuteButtonFlipsTheVideosSound) {
  start();
  const std::string url = video("mute");
  videos->script(url, {Outcome::Start, 0.1, 30});
  auto vc = show(item({"video", url, 0, 0, true}));
  auto out = videos->forSource(url);
  ASSERT_TRUE(out && vc->muteButton());
  EXPECT_TRUE(out->isMuted()) << "a muted item starts silent";
  EXPECT_EQ(vc->muteButton()->currentImage()->name(), "video_mute");
  ASSERT_TRUE(robot().tap(vc->muteButton()));
  EXPECT_FALSE(out->isMuted());
  EXPECT_EQ(vc->muteButton()->currentImage()->name(), "video_unmute");
  ASSERT_TRUE(robot().tap(vc->muteButton()));
  EXPECT_TRUE(out->isMuted());
  EXPECT_EQ(vc->muteButton()->currentImage()->name(), "video_mute");
  // An image has no mute button.
  robot().tap(vc->skipButton());
  robot().settle();
  auto still = show(item({"image", img("nomute"), 0, 0}));
  EXPECT_FALSE(still->muteButton());
}

TEST_F(SplashAdTest, LandingTapsOpenInTheAppOrTheSystemAndTheMiniPlayerComesBack) {
  start();
  auto bar = mini();
  ASSERT_TRUE(bar->superview());
  ASSERT_FALSE(bar->isHidden());
  auto under = robot().topController();

  // Internal: the sound stops with the splash, the page "详情" opens on the screen underneath.
  const std::string url = video("landing");
  videos->script(url, {Outcome::Start, 0.1, 30});
  auto vc = show(item({"video", url, 0, 0, false, service().baseUrl() + "/pages/about", "internal"}));
  EXPECT_TRUE(bar->isHidden()) << "the mini player hides while the splash shows";
  advance(1);
  auto out = videos->forSource(url);
  ASSERT_TRUE(out && out->isRunning());
  ASSERT_TRUE(robot().tap(vc->playerViewController()->view()));
  robot().settle();
  EXPECT_FALSE(out->isRunning()) << "the video's sound stops";
  EXPECT_FALSE(robot().presented());
  auto web = robot().topController();
  ASSERT_TRUE(web);
  EXPECT_EQ(web->className(), "HXAWebViewController") << "the in-app page shows";
  EXPECT_EQ(web->title(), "详情");
  EXPECT_EQ(web->navigationController(), under->navigationController()) << "on the screen that was under the splash";
  EXPECT_EQ(completions, 1);
  web->navigationController()->popViewControllerAnimated(false);
  robot().settle();

  // Another target: handed to the system; the mini player is re-placed 0.1 s after the close.
  auto image = show(item({"image", img("landing"), 0, 0, false, "https://ads.example/offer", "external"}));
  EXPECT_TRUE(bar->isHidden());
  ASSERT_TRUE(robot().tap(image->imageView()));
  advance(0.05);
  EXPECT_TRUE(bar->isHidden());
  advance(0.1);
  EXPECT_FALSE(bar->isHidden()) << "re-placed after the splash";
  EXPECT_EQ(robot().openedURLs().back(), "https://ads.example/offer");
  EXPECT_EQ(completions, 1);

  // Without a landing address a tap does nothing.
  auto plain = show(item({"image", img("plain"), 0, 0}));
  ASSERT_TRUE(robot().tap(plain->imageView()));
  robot().settle();
  EXPECT_TRUE(onScreen(plain));
  EXPECT_EQ(completions, 0);
}

// A return from the background while a logged-in listener has a sheet or an alert open: the
// splash shows over it (from the presented screen). Every pick is counted once, at the pick: a
// splash that nothing can present (no key window to present from) too, and its caller still
// hears the end.
TEST_F(SplashAdTest, OverAnOpenSheetOrAlertItShowsAndEveryPickCountsOnce) {
  start();
  auto ads = HXAAdsManager::sharedManager();
  // An HLS creative counts as cached: the splash slot is showable at once.
  const std::string hlsUrl = service().baseUrl() + "/hls/splash_over/index.m3u8";
  ads->saveAdsCache(HXAAdsInfoModel::fromJson(plat::Json::parse(
      R"({"types": [{"type": "splash", "items": [{"ad_id": 7, "creative_type": "video", "creative_url": ")" + hlsUrl +
      R"(", "skip_delay_ms": 0}]}]})")));
  auto window = plat::ui::Application::shared().keyWindow();
  ASSERT_TRUE(window);
  struct Case {
    const char* name;
    std::function<ViewControllerPtr()> open;  // what is open under the splash (may be none)
    bool shows;
  };
  const Case cases[] = {
      {"an action sheet over the tab bar",
       [&] {
         auto sheet = plat::kits::AlertSheet::actionSheet();
         sheet->addAction("A", plat::kits::AlertSheetActionStyle::Default, nullptr);
         window->rootViewController()->presentViewController(sheet, false);
         return sheet;
       },
       true},
      {"an alert over a tab's screen",
       [&] {
         auto alert = AlertController::create(std::string("T"), std::string("M"));
         alert->addAction({"OK", AlertActionStyle::Default, nullptr, true});
         robot().topController()->presentViewController(alert, false);
         return alert;
       },
       true},
      {"no key window",
       [&] {
         auto other = plat::ui::Window::create(window->bounds());
         other->makeKeyAndVisible();
         keepWindow = other;
         return ViewControllerPtr();
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto under = c.open();
    robot().settle();
    const auto before = ads->splashShowCount();
    int ended = 0;
    ads->recordEnterBackground();
    advance(16);
    ads->showSplashAdIfNeeded(true, [&] { ++ended; });
    runUntilIdle();
    auto splash = std::dynamic_pointer_cast<HXASplashAdViewController>(under ? under->presentedViewController() : nullptr);
    EXPECT_EQ(splash != nullptr, c.shows) << "presented over what is open";
    EXPECT_EQ(ads->splashShowCount(), before + 1);
    EXPECT_EQ(ctx().preferences().integerForKey(HXAAdsManager::kSplashShowCountKey), before + 1);
    if (splash) {
      EXPECT_TRUE(splash->view()->window());
      EXPECT_EQ(ended, 0);
      ASSERT_TRUE(robot().tap(splash->skipButton()));
      robot().settle();
      under->dismissViewControllerAnimated(false);
      robot().settle();
    }
    EXPECT_EQ(ended, 1) << "the caller hears the end once";
    if (keepWindow) {
      window->makeKeyAndVisible();
      keepWindow = nullptr;
    }
    EXPECT_EQ(videos->liveCount(), 0) << "no video player left";
  }
}

// An image creative is kept on disk by the preload, not decoded; its pick starts the decode that
// the screen's own load then shares, so the picture is there as the splash shows.
TEST_F(SplashAdTest, APreloadedImageIsDecodedOnceFromItsPick) {
  start();
  auto ads = HXAAdsManager::sharedManager();
  auto& loader = plat::net::imageLoader(ctx());
  const std::string url = img("picked");
  ads->saveAdsCache(HXAAdsInfoModel::fromJson(plat::Json::parse(
      R"({"types": [{"type": "splash", "items": [{"ad_id": 9, "creative_type": "image", "creative_url": ")" + url +
      R"(", "skip_delay_ms": 0, "display_duration_ms": 5000}]}]})")));
  const auto before = loader.adDecodeQueue().started();
  ads->preloadAds();
  runUntilIdle();
  ASSERT_TRUE(loader.diskImageDataExistsWithKey(url));
  EXPECT_EQ(loader.adDecodeQueue().started(), before) << "nothing is decoded at the preload";
  ads->recordEnterBackground();
  advance(16);
  ads->showSplashAdIfNeeded(true, nullptr);
  runUntilIdle();
  auto splash = std::dynamic_pointer_cast<HXASplashAdViewController>(robot().presented());
  ASSERT_TRUE(splash);
  ASSERT_TRUE(splash->imageView());
  EXPECT_TRUE(splash->imageView()->image()) << "the picture is shown";
  EXPECT_EQ(loader.adDecodeQueue().started(), before + 1) << "one decode, from the pick";
  ASSERT_TRUE(robot().tap(splash->skipButton()));
  robot().settle();
  EXPECT_FALSE(robot().presented());
}

TEST_F(SplashAdTest, TheGeneratedMp4PlaysToItsEndOnLibmpv) {
  installMpvVideos();
  start();
  auto vc = show(item({"video", video("real"), 0, 0, true}));
  ASSERT_TRUE(realUntil([&] { return completions == 1; }, 30)) << "the splash closes at the video's end";
  EXPECT_FALSE(robot().presented());
}

}  // namespace
}  // namespace ad_screens_test
