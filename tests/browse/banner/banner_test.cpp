// The home banner above the podcast feed, in the running app against the stand-in service on the
// virtual clock: the carousel made by the first creatives and kept after that, its geometry, the
// auto-scroll switch around videos, taps, the background and the feed's visits, and the
// pull-down's fresh ad configuration. Videos play on scripted outputs.
#include <gtest/gtest.h>

#include <set>

#include "HXAAdsManager.h"
#include "HXAAdsModels.h"
#include "HXABannerViewCell.h"
#include "HXAHomeBanner.h"
#include "HXAHomeContentPodcastViewController.h"
#include "app_service_fixture.h"
#include "plat/fake_video.h"
#include "plat/json.h"
#include "plat/video_player.h"
#include "plat_test/scroll_robot.h"

namespace {

using namespace plat::ui;
using plat::Json;
using Outcome = plat::FakeVideoScript::Outcome;

class HomeBannerTest : public vexo_test::AppServiceTest {
 protected:
  void SetUp() override {
    AppServiceTest::SetUp();
    videos = std::make_shared<plat::FakeVideoOutputs>(platform().dispatcher());
    ctx().setService<plat::VideoOutputFactory>(videos);
    setConsent(true);
    storeBootstrapDocument();
    logInAs("demo", "demo1234");
  }
  static std::string img(const std::string& name) { return service().baseUrl() + "/img/" + name + ".png"; }
  static std::string hls(const std::string& name) { return service().baseUrl() + "/hls/" + name + "/index.m3u8"; }
  // A banner configuration: items of "banner_home" as {type, url}; HLS videos count as cached.
  static Json config(const std::vector<std::pair<std::string, std::string>>& items) {
    Json list = Json::array();
    std::int64_t id = 1;
    for (const auto& [type, url] : items)
      list.push_back({{"ad_id", id}, {"order", id}, {"creative_type", type}, {"creative_url", url}, {"muted", true}}), ++id;
    return {{"types", Json::array({{{"type", "banner_home"}, {"items", list}}})}};
  }
  // The configuration as the service sends it, and kept by the ads manager as the launch's warm-up
  // does, then announced.
  void deliver(const Json& value) {
    service().control().setAds(value);
    auto ads = HXAAdsManager::sharedManager();
    ads->saveAdsCache(HXAAdsInfoModel::fromJson(value));
    ads->preloadAds();
    ctx().notifications().post("ads_info_loaded");
    runUntilIdle();
  }
  std::shared_ptr<HXAHomeContentPodcastViewController> feed() {
    return std::dynamic_pointer_cast<HXAHomeContentPodcastViewController>(
        robot().findController("HXAHomeContentPodcastViewController"));
  }
  // The strip the ads feature put above the feed.
  std::shared_ptr<HXAHomeBanner> strip() { return std::dynamic_pointer_cast<HXAHomeBanner>(feed()->bannerStrip()); }
  std::shared_ptr<plat::kits::BannerCarousel> carousel() { return strip() ? strip()->bannerView() : nullptr; }
  std::shared_ptr<HXABannerViewCell> cell(std::int64_t i) {
    auto it = strip()->bannerCells().find(i);
    return it == strip()->bannerCells().end() ? nullptr : it->second;
  }
  void pullDown() {
    plat_test::pullToRefresh(robot(), feed()->tabVCs().at(0)->collectionView());
    waitFor([&] { return !feed()->isLoadingNovel(); });
    runUntilIdle();
  }

  std::shared_ptr<plat::FakeVideoOutputs> videos;
};

TEST_F(HomeBannerTest, TheFirstCreativesMakeTheCarouselAndLaterEmptyOrFailedFetchesKeepIt) {
  service().control().setAds(Json::object());
  launch();
  auto f = feed();
  ASSERT_TRUE(f);
  EXPECT_FALSE(carousel()) << "no creatives, no carousel";
  EXPECT_EQ(f->bannerContainerView()->frame().height(), 0);
  EXPECT_EQ(f->tabTitleView()->frame().y(), 0) << "the sub-tab bar at the top";

  deliver(config({{"image", img("banner_a")}, {"image", img("banner_b")}}));
  ASSERT_TRUE(carousel());
  runUntilIdle();
  EXPECT_DOUBLE_EQ(f->bannerWidth(), 374);
  EXPECT_DOUBLE_EQ(f->bannerHeight(), 93.5);
  EXPECT_EQ(carousel()->frame(), (Rect{8, 8, 374, 93.5}));
  EXPECT_DOUBLE_EQ(f->tabTitleView()->frame().y(), 101.5) << "the bar moves down by the banner";
  EXPECT_FALSE(carousel()->pageControl()->isHidden()) << "dots for two pages";
  EXPECT_EQ(carousel()->imageURLStrings(), (std::vector<std::string>{img("banner_a"), img("banner_b")}));
  EXPECT_DOUBLE_EQ(carousel()->layer().cornerRadius(), 12);
  auto shadow = f->bannerContainerView()->viewWithTag(HXAHomeBanner::kBannerShadowTag);
  ASSERT_TRUE(shadow);
  EXPECT_EQ(shadow->frame(), carousel()->frame());

  // An empty selection and a failed fetch leave the carousel as it is.
  auto before = carousel();
  deliver(Json::object());
  EXPECT_EQ(carousel(), before);
  EXPECT_EQ(carousel()->count(), 2);
  service().control().setFault("ads_url", [] {
    vexo::service::Fault x;
    x.status = 500;
    return x;
  }());
  pullDown();
  EXPECT_EQ(carousel(), before);
  EXPECT_EQ(carousel()->count(), 2);
  EXPECT_DOUBLE_EQ(f->tabTitleView()->frame().y(), 101.5);
}

TEST_F(HomeBannerTest, PageDotsMoveToTheNewPageOnTheClock) {
  service().control().setAds(Json::object());
  launch();
  deliver(config({{"image", img("banner_a")}, {"image", img("banner_b")}, {"image", img("banner_c")}}));
  ASSERT_TRUE(carousel());
  runUntilIdle();
  carousel()->setAutoScroll(false);
  const auto& dots = carousel()->pageControl();
  ASSERT_EQ(dots->dots().size(), 3u);
  ASSERT_EQ(dots->currentPage(), 0);
  const Color current = Color::lightGray(), other = Color::white(0.8, 0.3);
  const double grown = plat::kits::PageControl::kCurrentDotScale;
  // What a dot shows now: its colour's opacity and its scale (both differ between the looks).
  auto look = [&](std::size_t i) {
    const auto& layer = dots->dots()[i]->layer();
    return std::make_pair(animColor(layer.presentationValue("backgroundColor")).a,
                          animTransform(layer.presentationValue("transform")).a);
  };
  EXPECT_EQ(look(0), std::make_pair(current.a, grown));
  EXPECT_EQ(look(1), std::make_pair(other.a, 1.0));

  // The pages scroll over; the dots follow once the carousel settles on the new page.
  carousel()->scrollToIndex(1);
  ASSERT_TRUE(advanceUntil([&] { return dots->currentPage() == 1; }, 2, 0.01));
  struct Step {
    double after;  // seconds since the page changed (at most 0.01 s late)
    bool done;     // the dots show their new looks; otherwise both are on their way
  };
  double elapsed = 0;
  for (const Step& step : {Step{0.08, false}, Step{0.15, false}, Step{0.31, true}}) {
    SCOPED_TRACE(step.after);
    advance(step.after - elapsed);
    elapsed = step.after;
    const auto [leavingAlpha, leavingScale] = look(0);
    const auto [comingAlpha, comingScale] = look(1);
    if (step.done) {
      EXPECT_NEAR(leavingAlpha, other.a, 1e-9);
      EXPECT_NEAR(leavingScale, 1, 1e-9);
      EXPECT_NEAR(comingAlpha, current.a, 1e-9);
      EXPECT_NEAR(comingScale, grown, 1e-9);
    } else {
      EXPECT_GT(leavingAlpha, other.a + 0.01);
      EXPECT_LT(leavingAlpha, current.a - 0.01);
      EXPECT_GT(leavingScale, 1.01);
      EXPECT_LT(leavingScale, grown - 0.01);
      EXPECT_GT(comingAlpha, other.a + 0.01);
      EXPECT_LT(comingAlpha, current.a - 0.01);
      EXPECT_GT(comingScale, 1.01);
      EXPECT_LT(comingScale, grown - 0.01);
    }
    EXPECT_EQ(look(2), std::make_pair(other.a, 1.0)) << "a dot not concerned stays as it is";
  }
  // The model values are the new looks throughout.
  EXPECT_TRUE(dots->dots()[1]->backgroundColor()->near(current));
  EXPECT_TRUE(dots->dots()[0]->backgroundColor()->near(other));
}

TEST_F(HomeBannerTest, APullDownWithinTheCachePeriodStillFetchesTheAdConfiguration) {
  service().control().setAds(config({{"image", img("banner_p")}}));
  launch();
  ASSERT_TRUE(waitFor([&] { return requestCount("ads_url") >= 1; }, 400));
  const int before = requestCount("ads_url");
  advance(10);  // well inside the 300 s cache period
  service().control().setAds(config({{"image", img("banner_p")}, {"image", img("banner_q")}}));
  pullDown();
  ASSERT_TRUE(waitFor([&] { return requestCount("ads_url") == before + 1; }, 400)) << "the pull-down asked the service";
  ASSERT_TRUE(waitFor([&] { return carousel() && carousel()->count() == 2; }, 400)) << "and the new selection shows";
}

TEST_F(HomeBannerTest, AVideoPageHoldsTheCarouselUntilItsEndAndStartsAgainFromZero) {
  const std::string v = hls("banner_v0");
  // The video plays from its address or, once preloaded, from its package: the same script.
  videos->setDefaultScript({Outcome::Start, 0.1, 3});
  service().control().setAds(Json::object());
  launch();
  advance(1);
  deliver(config({{"video", v}, {"image", img("banner_i1")}}));
  ASSERT_TRUE(carousel());
  advance(0.5);
  auto out = videos->last();
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->isRunning()) << "the first page's video plays 0.2 s after its cell";
  EXPECT_FALSE(carousel()->autoScroll()) << "and holds the carousel";
  EXPECT_TRUE(out->isMuted());

  // Its end moves the carousel to the image; auto-scroll is on again.
  advance(3.5);
  EXPECT_TRUE(out->hasEnded());
  EXPECT_EQ(strip()->currentBannerIndex(), 1);
  EXPECT_TRUE(carousel()->autoScroll());

  // Auto-scroll comes back to the video page: it plays from 0 and holds the carousel.
  ASSERT_TRUE(advanceUntil([&] { return strip()->currentBannerIndex() == 0; }, 9));
  advance(0.5);
  auto again = cell(0);
  ASSERT_TRUE(again && again->videoPlayer());
  EXPECT_EQ(again->videoPlayer()->rate(), 1);
  EXPECT_LT(again->videoPlayer()->currentTime(), 1);
  EXPECT_FALSE(carousel()->autoScroll()) << "a video page stops auto-scroll";
  advance(2);
  EXPECT_EQ(strip()->currentBannerIndex(), 0);
  ASSERT_TRUE(advanceUntil([&] { return strip()->currentBannerIndex() == 1; }, 2)) << "its end moves on";
  advance(0.6);
  EXPECT_TRUE(carousel()->autoScroll()) << "auto-scroll back 0.5 s after the end";
}

// A video that has not started, or shows no picture, 8 s after it was set playing counts as ended;
// a failure or a stall ends it 8 s after the report.
TEST_F(HomeBannerTest, NeverStartingFailingAndStallingVideosEndLater) {
  struct Case {
    const char* name;
    plat::FakeVideoScript script;
    double failAt;  // seconds after delivery the test reports a failure; 0: none
    double endsAt;  // seconds after delivery the carousel moves on
  };
  plat::FakeVideoScript noPicture{Outcome::Start, 0.1, 30};
  noPicture.picture = false;
  const Case cases[] = {
      {"never starts", {Outcome::NeverStart, 0.1, 30}, 0, 8},
      {"plays without a picture", noPicture, 0, 8},
      {"stalls after 1 s of play", {Outcome::Stall, 0.1, 30, 1}, 0, 0.3 + 1 + 8},
      {"fails while playing", {Outcome::Start, 0.1, 30}, 2, 2 + 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A name the service serves: the player fetches the playlist before it plays it.
    const std::string v = hls(std::string("banner_") + std::to_string(static_cast<int>(c.script.stallAfter)) + c.name[0]);
    videos->setDefaultScript(c.script);
    service().control().setAds(Json::object());
    launch();
    advance(1);
    deliver(config({{"video", v}, {"image", img("banner_after")}}));
    double now = 0;
    if (c.failAt > 0) {
      advance(c.failAt);
      now = c.failAt;
      videos->last()->emitFail();
      runUntilIdle();
    }
    advance(c.endsAt - 0.1 - now);
    EXPECT_EQ(strip()->currentBannerIndex(), 0);
    ASSERT_TRUE(advanceUntil([&] { return strip()->currentBannerIndex() == 1; }, 0.6)) << "moves on";
    TearDown();
    SetUp();
  }
}

// The carousel cycling over two video pages and an image for minutes: each video page's cell owns
// its player and its three observations, so neither grows with the cycles; the feed coming back
// into view leaves a video page on show alone; the app's end closes every player.
TEST_F(HomeBannerTest, CyclingOverVideoPagesKeepsPlayersAndObservationsBounded) {
  videos->setDefaultScript({Outcome::Start, 0.1, 3});
  service().control().setAds(Json::object());
  launch();
  advance(1);
  const int liveAtStart = videos->liveCount();
  deliver(config({{"video", hls("cycle_v0")}, {"image", img("cycle_i1")}, {"video", hls("cycle_v2")}}));
  ASSERT_TRUE(carousel());
  auto& nc = ctx().notifications();
  std::size_t firstCycleMax = 0, laterMax = 0;
  int liveMax = 0;
  std::set<std::int64_t> pagesSeen;
  for (int second = 0; second < 180; ++second) {
    advance(1);
    pagesSeen.insert(strip()->currentBannerIndex());
    const std::size_t observers = nc.observerCount(plat::kPlayerItemDidPlayToEndTimeNotification);
    std::size_t& seen = second < 30 ? firstCycleMax : laterMax;
    seen = std::max(seen, observers);
    liveMax = std::max(liveMax, videos->liveCount() - liveAtStart);
  }
  EXPECT_EQ(pagesSeen.size(), 3u) << "the carousel cycles over every page";
  EXPECT_GT(videos->outputs().size(), 6u) << "video pages played again and again";
  EXPECT_LE(laterMax, firstCycleMax) << "observations pile up";
  EXPECT_LE(firstCycleMax, 2u * 2) << "three observations per video cell, one cell per page and a spare";
  EXPECT_LE(liveMax, 4) << "players pile up";

  // The feed comes back while a video page shows: the page holds the carousel until its end.
  videos->setDefaultScript({Outcome::Start, 0.1, 30});
  deliver(config({{"video", hls("cycle_long")}, {"image", img("cycle_i3")}}));
  ASSERT_TRUE(advanceUntil([&] { return strip()->currentBannerIndex() == 0 && !carousel()->autoScroll(); }, 20));
  advance(1);
  ASSERT_TRUE(robot().tapTab(1));
  ASSERT_TRUE(robot().tapTab(0));
  advance(0.6);
  EXPECT_FALSE(carousel()->autoScroll()) << "the appearance's switch-on would cut the video";
  advance(9);
  EXPECT_EQ(strip()->currentBannerIndex(), 0);

  TearDown();
  EXPECT_EQ(videos->liveCount(), 0) << "the app's end closes every player";
  SetUp();
}

TEST_F(HomeBannerTest, OneItemTapsAndTheBackgroundSwitchAutoScroll) {
  // A single video: no dots, it plays once and stays on its last frame.
  const std::string v = hls("banner_single");
  videos->setDefaultScript({Outcome::Start, 0.1, 2});
  service().control().setAds(Json::object());
  launch();
  advance(1);
  deliver(config({{"video", v}}));
  ASSERT_TRUE(carousel());
  EXPECT_TRUE(carousel()->pageControl()->isHidden() || !carousel()->showPageControl()) << "no dots for one page";
  advance(5);
  auto out = videos->last();
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->hasEnded());
  EXPECT_EQ(strip()->currentBannerIndex(), 0);
  EXPECT_TRUE(cell(0)->playerLayer()->contentsImage()) << "the last frame stays";

  // Two images: a tap stops auto-scroll for 8 s and opens the landing page.
  deliver(config({{"image", img("banner_t0")}, {"image", img("banner_t1")}}));
  advance(1);
  EXPECT_FALSE(carousel()->autoScroll()) << "new pages alone do not switch it back on";
  ASSERT_TRUE(robot().tapTab(1));
  ASSERT_TRUE(robot().tapTab(0));
  advance(0.6);
  ASSERT_TRUE(carousel()->autoScroll()) << "the feed showing again does";
  ASSERT_TRUE(robot().tap(carousel()));
  EXPECT_FALSE(carousel()->autoScroll());
  advance(7.9);
  EXPECT_FALSE(carousel()->autoScroll());
  advance(0.2);
  EXPECT_TRUE(carousel()->autoScroll());

  // The background switches it off until the feed shows again.
  robot().enterBackground();
  EXPECT_FALSE(carousel()->autoScroll());
  robot().becomeActive();
  advance(20);
  EXPECT_FALSE(carousel()->autoScroll()) << "still off after the return";
  ASSERT_TRUE(robot().tapTab(1));
  ASSERT_TRUE(robot().tapTab(0));
  advance(0.6);
  EXPECT_TRUE(carousel()->autoScroll()) << "on again once the feed shows";
}

TEST_F(HomeBannerTest, ATapOpensTheLandingPageInTheAppOrTheSystem) {
  const std::string page = service().baseUrl() + "/pages/about";
  Json value = config({{"image", img("land_0")}, {"image", img("land_1")}, {"image", img("land_2")}});
  auto& items = value["types"][0]["items"];
  items[0]["landing_url"] = page;
  items[0]["landing_target"] = "internal";
  items[1]["landing_url"] = "https://ads.example/offer";
  items[1]["landing_target"] = "external";
  service().control().setAds(Json::object());
  launch();
  advance(1);
  deliver(value);
  ASSERT_TRUE(carousel());
  auto ads = HXAAdsManager::sharedManager();
  const auto shows = ads->splashShowCount(), launchShows = ads->currentLaunchSplashCount();
  const auto home = robot().topController();

  struct Case {
    std::int64_t index;
    const char* screen;  // the class on top afterwards
    std::string system;  // the address handed to the system, "" for none
  } cases[] = {
      {0, "HXAWebViewController", ""},
      {1, nullptr, "https://ads.example/offer"},
      {2, nullptr, ""},  // no landing address: nothing opens
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    carousel()->scrollToIndex(c.index);
    advance(0.5);
    ASSERT_EQ(carousel()->currentIndex(), c.index);
    const auto opened = robot().openedURLs().size();
    const int pages = requestCount("pages");
    ASSERT_TRUE(robot().tap(carousel()));
    robot().settle();
    EXPECT_FALSE(carousel()->autoScroll());
    if (c.screen) {
      auto web = robot().topController();
      ASSERT_TRUE(web);
      EXPECT_EQ(web->className(), c.screen);
      EXPECT_EQ(web->title(), "详情");
      EXPECT_TRUE(waitFor([&] { return requestCount("pages") == pages + 1; }));
      EXPECT_EQ(robot().openedURLs().size(), opened);
      web->navigationController()->popViewControllerAnimated(false);
      robot().settle();
    } else {
      EXPECT_EQ(robot().topController(), home);
      EXPECT_EQ(robot().openedURLs().size(), opened + (c.system.empty() ? 0 : 1));
      if (!c.system.empty()) {
        EXPECT_EQ(robot().openedURLs().back(), c.system);
      }
    }
    advance(8.5);  // auto-scroll comes back after a tap
  }
  // Banner shows and taps are reported under "banner", which moves none of the splash counters.
  EXPECT_EQ(ads->splashShowCount(), shows);
  EXPECT_EQ(ads->currentLaunchSplashCount(), launchShows);
}

}  // namespace
