// The home banner in a real window under a virtual X server: the carousel draws its page dots
// over the pages, the current page's dot in its own colour, and the dot moves with the page.
#include <gtest/gtest.h>

#include <cstdlib>

#include "HXAAdsManager.h"
#include "HXAAdsModels.h"
#include "HXAHomeBanner.h"
#include "HXAHomeContentPodcastViewController.h"
#include "app_service_fixture.h"
#include "plat/fake_video.h"
#include "plat/json.h"
#include "plat/video_player.h"
#include "window_session.h"

namespace {

using namespace plat::ui;
using plat::Json;
using window_test::WindowSession;

// Launches the app against the service with fake video outputs, consent, the bootstrap document
// and a logged-in account; it adds a feed lookup and a pixel-to-colour match for reading the
// window.
class BannerWindowTest : public vexo_test::AppServiceTest {
 protected:
  void SetUp() override {
    AppServiceTest::SetUp();
    ctx().setService<plat::VideoOutputFactory>(std::make_shared<plat::FakeVideoOutputs>(platform().dispatcher()));
    setConsent(true);
    storeBootstrapDocument();
    logInAs("demo", "demo1234");
  }
  std::shared_ptr<HXAHomeContentPodcastViewController> feed() {
    return std::dynamic_pointer_cast<HXAHomeContentPodcastViewController>(
        robot().findController("HXAHomeContentPodcastViewController"));
  }
  // A pixel is packed as 0xRRGGBB, and a negative value means nothing was read; each channel must
  // lie within 12 of the colour's 0–255 value, so red 0.5 gives 128 and accepts 116 to 140, while
  // alpha is ignored.
  static bool near(long pixel, const Color& c) {
    if (pixel < 0) return false;
    auto channel = [&](int shift, double v) { return std::abs(((pixel >> shift) & 0xFF) - static_cast<long>(v * 255 + 0.5)) <= 12; };
    return channel(16, c.r) && channel(8, c.g) && channel(0, c.b);
  }
};

TEST_F(BannerWindowTest, PageDotsAreDrawnOverTheBannerAndFollowThePage) {
  Json items = Json::array();
  for (int i = 1; i <= 3; ++i)
    items.push_back({{"ad_id", i}, {"order", i}, {"creative_type", "image"}, {"muted", true},
                     {"creative_url", service().baseUrl() + "/img/banner_" + std::string(1, char('a' + i - 1)) + ".png"}});
  const Json ads = {{"types", Json::array({{{"type", "banner_home"}, {"items", items}}})}};
  service().control().setAds(ads);
  launch();
  // Kept, preloaded and announced after launch so that the feed builds the carousel from these
  // three images.
  HXAAdsManager::sharedManager()->saveAdsCache(HXAAdsInfoModel::fromJson(ads));
  HXAAdsManager::sharedManager()->preloadAds();
  ctx().notifications().post("ads_info_loaded");
  runUntilIdle();
  auto f = feed();
  auto strip = f ? std::dynamic_pointer_cast<HXAHomeBanner>(f->bannerStrip()) : nullptr;
  ASSERT_TRUE(strip && strip->bannerView());
  const auto& dots = strip->bannerView()->pageControl();
  WindowSession win(platform().sandboxRoot() / "window", realTurn());
  // Without a virtual X server, the test is skipped rather than failed.
  if (!win.unavailable().empty()) GTEST_SKIP() << win.unavailable();
  ASSERT_TRUE(win.open()) << win.unavailable();
  ASSERT_EQ(dots->dots().size(), 3u);

  // Converting to nullptr gives window coordinates, so the dot's centre is read where the window
  // drew it.
  auto dotPixel = [&](std::size_t i) {
    const auto& d = dots->dots()[i];
    Point c = d->convertPointTo(d->bounds().center(), nullptr);
    return win.pixel(c.x, c.y);
  };
  const Color current = *dots->currentPageIndicatorTintColor;
  // On each page, only the dot at that page's index shows the current-page colour; the other two
  // must not match it.
  for (std::int64_t page : {0, 1}) {
    SCOPED_TRACE(page);
    if (page > 0) {
      // The carousel's own step after its interval.
      advance(8.5);
      // Lets the window redraw after the virtual clock moves on, before its pixels are read.
      win.pump(10);
    }
    ASSERT_EQ(dots->currentPage(), page);
    for (std::size_t i = 0; i < 3; ++i)
      EXPECT_EQ(near(dotPixel(i), current), static_cast<std::int64_t>(i) == page)
          << "dot " << i << " shows " << std::hex << dotPixel(i);
  }
}

}  // namespace
