// The app's ad warm-up at launch, against the stand-in service: the configuration is stored,
// every creative preloaded, then "ads_info_loaded" is announced; a relaunch answers from the
// cached configuration and the stored copy serves the splash before the network answers.
#include <gtest/gtest.h>

#include <filesystem>

#include "HXAAdsManager.h"
#include "HXAAppManager.h"
#include "HXABaseViewController.h"
#include "plat/ui/window.h"
#include "app_service_fixture.h"
#include "plat/asset_package.h"
#include "plat/json.h"
#include "plat/net/image_loader.h"

namespace fs = std::filesystem;
using plat::Json;

namespace {

class AdsLaunchTest : public vexo_test::AppServiceTest {
 protected:
  int posted = 0;
  bool storedWhenPosted = false;

  void countPosts() {
    posted = 0;
    ctx().notifications().addObserver(HXAAppManager::kAdsInfoLoaded, nullptr, nullptr, [this](const plat::Notification&) {
      ++posted;
      storedWhenPosted = ctx().preferences().dataForKey(HXAAdsManager::kAdsInfoKey).has_value();
    });
  }
  // Moves the clock in half seconds, letting transfers in flight end at each step.
  bool settleUntil(const std::function<bool()>& done, double seconds) {
    for (double t = 0; t < seconds && !done(); t += 0.5) {
      advance(0.5);
      waitFor(done, 5);
    }
    return done();
  }
  // Every creative of the demo configuration with a URL and a shown type.
  std::vector<HXAAdsManager::ItemPtr> demoItems() {
    std::vector<HXAAdsManager::ItemPtr> out;
    auto ads = HXAAdsManager::sharedManager();
    for (const char* key : {"splash", "banner_home", "banner_add", "audio_preroll", "interstitial"})
      if (auto type = ads->getAdsType(key); type && type->items)
        for (const auto& item : *type->items) out.push_back(item);
    return out;
  }
};

TEST_F(AdsLaunchTest, TheWarmUpStoresPreloadsAndAnnounces) {
  setConsent(true);
  countPosts();
  launch();
  ASSERT_TRUE(settleUntil([&] { return posted > 0; }, 30));
  EXPECT_TRUE(storedWhenPosted) << "the configuration is stored before the announcement";
  EXPECT_EQ(posted, 1);
  auto ads = HXAAdsManager::sharedManager();
  const auto items = demoItems();
  ASSERT_GE(items.size(), 10u);

  // Every creative arrives: images on the image loader's disk, MP4 files in Caches/
  // "HXAVideoCache", HLS packages under the library folder, each video with its map entry.
  auto& loader = plat::net::imageLoader(ctx());
  auto allCached = [&] {
    for (const auto& item : items) {
      const std::string url = *item->creative_url;
      if (*item->creative_type == "image" && !loader.diskImageDataExistsWithKey(url)) return false;
      if (*item->creative_type == "video" && !ads->getCachedVideoPath(url)) return false;
    }
    return true;
  };
  ASSERT_TRUE(waitFor(allCached, 1000));
  int mp4 = 0, hls = 0;
  for (const auto& item : items) {
    if (*item->creative_type != "video") continue;
    const auto path = fs::path(*ads->getCachedVideoPath(*item->creative_url));
    if (HXAAdsManager::isHLSVideo(*item->creative_url)) {
      ++hls;
      EXPECT_EQ(path.parent_path().parent_path(), ctx().sandbox().library());
      EXPECT_EQ(*ads->getVideoURLMapping(*item->creative_url), path.filename().string());
    } else {
      ++mp4;
      EXPECT_EQ(path.parent_path(), ctx().sandbox().caches() / "HXAVideoCache");
      EXPECT_EQ(*ads->getVideoURLMapping(*item->creative_url), path.string());
    }
  }
  EXPECT_GE(mp4, 3);
  EXPECT_GE(hls, 1);

  // A relaunch within 300 s: the cached answer is announced without asking the service, and
  // the splash slot is there from the stored copy before any answer.
  const int adsRequests = requestCount("ads_url");
  relaunch(false);
  countPosts();
  EXPECT_TRUE(HXAAdsManager::sharedManager()->getAdsType("splash")) << "from the stored copy";
  ASSERT_TRUE(settleUntil([&] { return posted > 0; }, 30));
  EXPECT_EQ(requestCount("ads_url"), adsRequests);
  // Not the first launch, with cached splash creatives: the splash is picked at the end of
  // the launch animation and its screen shows, then closes again.
  int splashAppeared = 0;
  ctx().notifications().addObserver(HXABaseViewController::kViewControllerDidAppearNotification, nullptr, nullptr,
                                    [&](const plat::Notification& n) {
                                      auto* vc = static_cast<const HXABaseViewController*>(n.object);
                                      if (vc && vc->className() == "HXASplashAdViewController") ++splashAppeared;
                                    });
  advance(kLaunchAnimationSeconds + 0.2);
  EXPECT_EQ(splashAppeared, 1);
  auto root = plat::ui::Application::shared().keyWindow()->rootViewController();
  EXPECT_EQ(root->presentedViewController(), nullptr);
  EXPECT_TRUE(root->view()->window()) << "the screen below is back in the window";
  EXPECT_EQ(HXAAdsManager::sharedManager()->splashShowCount(), 1);
  EXPECT_EQ(ctx().preferences().integerForKey(HXAAdsManager::kSplashShowCountKey), 1);
}

}  // namespace
