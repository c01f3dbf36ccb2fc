// Screenshots of the ad screens in the light and the dark theme, in English: the splash with an
// image creative (the creative's colour full screen, the skip button's dark grey the same in both
// themes) and the player's ad slot with an image pre-roll (the creative inside the slot, 20 pt
// from the sides, the skip button black at 60 % over it). VEXO_SCREENSHOT_DIR keeps the PNGs.
#include <gtest/gtest.h>

#include "BHPlayView.h"
#include "HXAAdsManager.h"
#include "HXAAudioAdView.h"
#include "HXASplashAdViewController.h"
#include "ad_screens_fixture.h"
#include "plat/json.h"
#include "plat/strings.h"
#include "screenshot_support.h"

namespace ad_screens_test {
namespace {

using namespace plat::ui;

class AdScreenshotTest : public vexo_test::ScreenshotTestOf<AdScreensTest> {
 protected:
  // The colour of an image that carries its pixels (its first pixel).
  static Color creativeColour(const ImagePtr& image) {
    if (!image || !image->pixels() || image->pixels()->size() < 4) return Color::clear();
    const auto& px = *image->pixels();
    return Color::rgb255(px[0], px[1], px[2]);
  }
};

TEST_F(AdScreenshotTest, SplashAndPlayerSlotInBothThemes) {
  for (const bool dark : {false, true}) {
    const std::string theme = dark ? "dark" : "light";
    SCOPED_TRACE(theme);
    if (dark) {
      TearDown();
      SetUp();
    }
    storeHistory();
    installFakeMedia();
    setLanguage(2);
    setDarkTheme(dark);
    start();

    // The splash: its image fills the screen, the countdown button sits top right.
    auto splash = HXASplashAdViewController::showSplashAdWithItem(item({"image", img("shot_splash"), 3000, 0}), nullptr);
    ASSERT_TRUE(waitFor([&] { return splash->imageView()->image() != nullptr; }, 400));
    runUntilIdle();
    EXPECT_EQ(splash->skipButton()->visibleText(), "3s");
    shoot("ad-splash-" + theme + ".png");
    const Color creative = creativeColour(splash->imageView()->image());
    ASSERT_GT(creative.a, 0);
    expectColour({195, 600}, creative, "the creative");
    const Rect skip = splash->skipButton()->frame();
    EXPECT_EQ(skip, (Rect{390 - 100 - 15, 47 + 10, 100, 40}));
    expectColour({skip.x() + 8, skip.midY()}, "#555555", "the skip button");
    robot().tap(splash->skipButton());
    advance(3.1);
    robot().tap(splash->skipButton());
    robot().settle();
    ASSERT_FALSE(robot().presented());

    // The player's slot with an image pre-roll.
    const plat::Json config = plat::Json::parse(R"({"types": [{"type": "audio_preroll", "items": [
        {"ad_id": 9, "creative_type": "image", "creative_url": ")" + img("shot_audio") + R"(", "skip_delay_ms": 0}]}]})");
    auto ads = HXAAdsManager::sharedManager();
    ads->saveAdsCache(HXAAdsInfoModel::fromJson(config));
    ads->preloadAds();
    ASSERT_TRUE(waitFor([&] { return ads->selectAudioPrerollAd() != nullptr; }, 400));
    playOnFake(kAlbum, 1, true);
    ASSERT_TRUE(robot().tap(mini()->tapButton()));
    robot().settle();
    auto playView = player()->playView();
    auto ad = std::dynamic_pointer_cast<HXAAudioAdView>(playView->customAdView());
    ASSERT_TRUE(ad);
    ASSERT_TRUE(waitFor([&] { return ad->imageView() && ad->imageView()->image() != nullptr; }, 400));
    runUntilIdle();
    EXPECT_EQ(ad->skipButton()->visibleText(), "Skip ad");
    shoot("ad-player-slot-" + theme + ".png");
    const Rect slot = playView->adView()->convertRectTo(playView->adView()->bounds(), nullptr);
    EXPECT_DOUBLE_EQ(slot.x(), 20);
    EXPECT_DOUBLE_EQ(slot.width(), 390 - 40);
    const Color audioCreative = creativeColour(ad->imageView()->image());
    // The square creative fits the slot's width, centred in its height.
    expectColour({slot.midX(), slot.midY()}, audioCreative, "the pre-roll inside the slot");
    expectColour({slot.x() + 2, slot.midY()}, audioCreative, "the creative reaches the slot's left edge");
    const Rect skipAd = ad->skipButton()->convertRectTo(ad->skipButton()->bounds(), nullptr);
    EXPECT_DOUBLE_EQ(skipAd.maxX(), slot.maxX() - 8);
    EXPECT_DOUBLE_EQ(skipAd.y(), slot.y() + 12);
    // The button darkens what lies under it to 40 %: compare with the pixels just beside it.
    const Color beside = at({skipAd.x() - 3, skipAd.midY()});
    const Color over = Color::rgba(beside.r * 0.4, beside.g * 0.4, beside.b * 0.4);
    expectColour({skipAd.x() + 10, skipAd.midY()}, over, "the skip button, black at 60 % over the slot", 0.03);
  }
}

}  // namespace
}  // namespace ad_screens_test
