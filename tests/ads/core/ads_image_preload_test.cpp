// Image creatives that each pass every rule but cost their decoder a pass over the picture for
// each of their kMaxJpegScans scans, two hundred of them, from a loopback host of the test's own,
// preloaded as the app preloads them (at each answer of the configuration, three a launch) while
// the covers of a list are asked for: the creatives are fetched once each and kept on disk, not
// decoded until one is shown, and the covers decode in places of their own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HXAAdCreativeImage.h"
#include "HXAAdsManager.h"
#include "HXAAdsModels.h"
#include "hostile_fixtures.h"
#include "loopback_server.h"
#include "plat/context.h"
#include "plat/json.h"
#include "plat/net/image_loader.h"
#include "plat/ui/window_scale.h"
#include "plat_test/test_platform.h"

using plat::Json;
using namespace plat::net;

namespace {

constexpr int kCreatives = 200;  // half in the splash slot, half in the home banner's
constexpr int kCovers = 12;
constexpr int kPreloadsPerLaunch = 3;  // the cached answer, the fresh one, the banner's refresh

// Each creative at the scan limit: a decode costs a pass over its blocks for every scan. Small
// here, so that the old order of things (every creative decoded ahead of the covers) stays
// quick enough to show; the benchmark measures them at the pixel budget.
std::string creative() {
  return net_test::manyScanJpeg(128, 128, [](int, int) { return net_test::Pixel16{0x8000, 0x8000, 0x8000, 0xFFFF}; },
                                kMaxJpegScans, true);
}

std::shared_ptr<HXAAdsInfoModel> configuration(const std::vector<std::string>& urls) {
  Json splash = Json::array(), banners = Json::array();
  for (std::size_t i = 0; i < urls.size(); ++i) {
    Json item{{"ad_id", static_cast<int>(i) + 1}, {"creative_type", "image"}, {"creative_url", urls[i]}};
    (i % 2 ? banners : splash).push_back(item);
  }
  return HXAAdsInfoModel::fromJson(Json{{"types", Json::array({{{"type", "splash"}, {"items", splash}},
                                                               {{"type", "banner_home"}, {"items", banners}}})}});
}

TEST(AdsImagePreload, CreativesAreFetchedOnceKeptOnDiskAndNeverHoldCoversBack) {
  net_test::LoopbackServer host;
  const std::string body = creative();
  ASSERT_TRUE(decodeImage(body)) << "each creative passes every rule";
  std::vector<std::string> creatives, covers;
  for (int i = 0; i < kCreatives; ++i) {
    const std::string path = "/c/" + std::to_string(i) + ".jpg";
    host.on("GET", path, [&body](const net_test::Request&) { return net_test::Reply{200, body, "image/jpeg"}; });
    creatives.push_back(host.url(path));
  }
  for (int i = 0; i < kCovers; ++i) {
    const std::string path = "/cover/" + std::to_string(i) + ".png";
    host.on("GET", path, [](const net_test::Request&) {
      return net_test::Reply{200, net_test::pngImage(64, 64, 8, net_test::gradient), "image/png"};
    });
    covers.push_back(host.url(path));
  }
  auto creativeFetches = [&] {
    std::size_t n = 0;
    for (const auto& r : host.requests()) n += r.path.rfind("/c/", 0) == 0;
    return n;
  };

  struct Launch {
    const char* name;
    bool splash;                  // the splash shows one of the creatives
    std::size_t creativeFetches;  // one per address at most, however often it is preloaded
    std::size_t adDecodes;        // only what is shown is decoded
  } launches[] = {
      {"first launch", false, kCreatives, 0},
      {"second launch", false, 0, 0},
      {"third launch, with its splash", true, 0, 1},
  };
  plat_test::TestPlatform platform;
  bool first = true;
  for (const auto& launch : launches) {
    SCOPED_TRACE(launch.name);
    if (!first) platform.restart();
    first = false;
    auto& loader = imageLoader(platform.ctx());
    auto ads = HXAAdsManager::sharedManager();
    ads->initialize();
    plat::net::ImagePtr splashImage;
    const auto splashBox = [] {
      const auto size = HXAAdCreativeImage::splashSize();
      return decodeSizeForPoints(size.width, size.height, plat::ui::mainWindowScale());
    }();
    // The splash screen's own load, as it makes it.
    ads->setSplashPresenter([&](const HXAAdsManager::ItemPtr& item, HXAAdsManager::Completion) {
      loader.loadImage(item->creative_url.value_or(""),
                       [&](ImagePtr image, std::optional<NetError>, ImageCacheType) { splashImage = image; }, splashBox,
                       ImagePurpose::Ad);
    });
    const std::size_t fetchesBefore = creativeFetches();
    for (int i = 0; i < kPreloadsPerLaunch; ++i) {
      ads->saveAdsCache(configuration(creatives));
      ads->preloadAds();
    }
    if (launch.splash) ads->showSplashAdIfNeeded(false, nullptr);
    // The tap on the list: its covers are asked for while the creatives are on their way.
    int coversShown = 0;
    std::size_t decodesBeforeFirstCover = 0;
    for (const auto& url : covers) {
      loader.loadImage(url, [&](ImagePtr image, std::optional<NetError>, ImageCacheType) {
        if (image && coversShown++ == 0) decodesBeforeFirstCover = loader.decodeQueue().started();
      }, DecodeSize{32, 32});
    }
    platform.runUntilIdle();
    platform.advance(0.2);  // the splash shows a moment after its pick
    platform.runUntilIdle();

    EXPECT_EQ(coversShown, kCovers);
    EXPECT_EQ(creativeFetches() - fetchesBefore, launch.creativeFetches);
    for (const auto& url : creatives) ASSERT_TRUE(loader.diskImageDataExistsWithKey(url));
    EXPECT_EQ(loader.adDecodeQueue().started(), launch.adDecodes);
    // No creative is decoded in the places covers decode in: the first cover waits for no ad
    // decode (each of which may take up to kImageDecodeCpuSeconds), only for covers asked with it.
    EXPECT_EQ(loader.decodeQueue().started(), static_cast<std::size_t>(kCovers));
    EXPECT_LE(decodesBeforeFirstCover, static_cast<std::size_t>(kCovers));
    EXPECT_EQ(splashImage != nullptr, launch.splash);
    if (splashImage) {
      EXPECT_EQ(splashImage->width, 128);
    }
  }
}

}  // namespace
