// Screenshots of the feed with its ad banner in the light and the dark theme: the strip's colour
// around the rounded carousel, the placeholder while the creative is on its way, then the
// creative itself. VEXO_SCREENSHOT_DIR keeps the PNGs.
#include <gtest/gtest.h>

#include "HXAAdsManager.h"
#include "HXAAdsModels.h"
#include "HXAHomeBanner.h"
#include "HXAHomeContentPodcastViewController.h"
#include "plat/json.h"
#include "screenshot_support.h"

namespace {

using namespace plat::ui;
using plat::Json;

// Fixture with nothing added: the test uses only what vexo_test::ScreenshotTest provides.
class BannerScreenshotTest : public vexo_test::ScreenshotTest {};

TEST_F(BannerScreenshotTest, TheFeedWithItsBannerInBothThemes) {
  for (const bool dark : {false, true}) {
    const std::string theme = dark ? "dark" : "light";
    SCOPED_TRACE(theme);
    // The dark pass tears the fixture down and sets it up again, so it starts from fresh state
    // rather than from what the light pass left behind.
    if (dark) {
      TearDown();
      SetUp();
    }
    setConsent(true);
    storeBootstrapDocument();
    logInAs("demo", "demo1234");
    setDarkTheme(dark);
    setLanguage(2);
    const std::string path = "/img/shot_banner_" + theme + ".png";
    const std::string url = service().baseUrl() + path;
    const Json config = {{"types", Json::array({{{"type", "banner_home"},
                                                  {"items", Json::array({{{"ad_id", 1},
                                                                          {"creative_type", "image"},
                                                                          {"creative_url", url}}})}}})}};
    // The service answers with an empty ads object, so the banner config comes only from the cache
    // saved below.
    service().control().setAds(Json::object());
    launch();
    auto feed = std::dynamic_pointer_cast<HXAHomeContentPodcastViewController>(
        robot().findController("HXAHomeContentPodcastViewController"));
    ASSERT_TRUE(feed);

    // The creative takes two seconds to arrive; the loop does not wait for it.
    service().control().setCreative(path, {0, 2000});
    // A wait limit of zero lets the loop go idle without the two-second creative, so the first
    // shot shows the placeholder.
    platform().dispatcher().setExternalWaitLimit(0);
    auto ads = HXAAdsManager::sharedManager();
    // The cache is saved before the notification is posted, so whatever reacts to
    // "ads_info_loaded" finds this config.
    ads->saveAdsCache(HXAAdsInfoModel::fromJson(config));
    ctx().notifications().post("ads_info_loaded");
    runUntilIdle();
    auto strip = std::dynamic_pointer_cast<HXAHomeBanner>(feed->bannerStrip());
    ASSERT_TRUE(strip);
    auto carousel = strip->bannerView();
    ASSERT_TRUE(carousel);
    EXPECT_TRUE(carousel->backgroundColor()->near(colorFromHexString(dark ? "#2C2C2E" : "#FFFFFF"), 0.01));
    shoot("banner-placeholder-" + theme + ".png");
    const Rect c = carousel->convertRectTo(carousel->bounds(), nullptr);
    // The carousel's height is a quarter of its width: 374 / 4 = 93.5.
    EXPECT_DOUBLE_EQ(c.width(), 374);
    EXPECT_DOUBLE_EQ(c.height(), 93.5);
    const char* stripColour = dark ? "#1C1C1E" : "#F7F9FB";
    expectColour({c.midX(), c.y() - 4}, stripColour, "the strip above the carousel");
    expectColour({c.x() - 4, c.midY()}, stripColour, "the strip beside the carousel");
    expectColour({c.midX(), c.midY()}, "#E7EEF8", "the placeholder before the image arrives");
    // One point in from the corner, with a looser tolerance of 0.05 since the rounded edge blends
    // into the strip there.
    expectColour({c.x() + 1, c.y() + 1}, stripColour, "a rounded corner shows the strip", 0.05);

    // The creative arrives and covers the placeholder.
    platform().dispatcher().setExternalWaitLimit(30);
    // Passes only once cell 0 exists and its image has decoded pixels; an image without pixels is
    // not enough.
    ASSERT_TRUE(waitFor([&] {
      auto cell = strip->bannerCells().count(0) ? strip->bannerCells().at(0) : nullptr;
      return cell && cell->imageView()->image() && cell->imageView()->image()->pixels();
    }, 400));
    runUntilIdle();
    shoot("banner-" + theme + ".png");
    const auto& px = *strip->bannerCells().at(0)->imageView()->image()->pixels();
    // The first pixel's RGB bytes are the expected colour at the carousel's centre.
    expectColour({c.midX(), c.midY()}, Color::rgb255(px[0], px[1], px[2]), "the creative");
    EXPECT_GE(feed->tabTitleView()->frame().y(), 101.5);

    // Three creatives: the page dots, on their way to the second page and settled there.
    Json three = config;
    auto& items = three["types"][0]["items"];
    for (int id : {2, 3}) items.push_back({{"ad_id", id}, {"creative_type", "image"}, {"creative_url", url}});
    ads->saveAdsCache(HXAAdsInfoModel::fromJson(three));
    ctx().notifications().post("ads_info_loaded");
    runUntilIdle();
    ASSERT_EQ(carousel->count(), 3);
    // With auto-scroll off, only scrollToIndex below moves the carousel, so the two shots are
    // repeatable.
    carousel->setAutoScroll(false);
    const auto& dots = carousel->pageControl();
    ASSERT_FALSE(dots->isHidden());
    carousel->scrollToIndex(1);
    // Steps of 0.01 for up to 2, until the page control reports page 1.
    ASSERT_TRUE(advanceUntil([&] { return dots->currentPage() == 1; }, 2, 0.01));
    // The first shot comes 0.12 after the page changes, while the dots are still moving; the
    // second comes 0.3 later, once they have settled.
    advance(0.12);
    shoot("banner-dots-moving-" + theme + ".png");
    advance(0.3);
    shoot("banner-dots-" + theme + ".png");
    const Rect current = dots->dots()[1]->convertRectTo(dots->dots()[1]->bounds(), nullptr);
    expectColour({current.midX(), current.midY()}, Color::lightGray(), "the current page's dot");
  }
}

}  // namespace
