// Image creatives from a hostile host (a loopback server of the test's own) that are no use to
// the app: ones whose answer fails, is no image or does not decode are fetched at most once a day
// however long the banner turns (a failure of the network itself, once a session), and leave the
// carousel; and creatives that together pass the ads' share of the image disk cache are fetched
// within that share only, the rest not at all until the configuration changes or a day passes,
// so that later launches fetch none and the covers keep their place on disk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HXAAdImageRecord.h"
#include "HXAAdsManager.h"
#include "HXAAdsModels.h"
#include "HXAHomeBanner.h"
#include "hostile_fixtures.h"
#include "loopback_server.h"
#include "plat/context.h"
#include "plat/json.h"
#include "plat/net/image_loader.h"
#include "plat_test/test_platform.h"

using plat::Json;
using namespace plat::net;

namespace {

constexpr int kPreloadsPerLaunch = 3;  // the cached answer, the fresh one, the banner's refresh
constexpr std::int64_t kHourMs = 60LL * 60 * 1000;

Json configuration(const std::vector<std::string>& urls, const char* slot) {
  Json items = Json::array();
  for (std::size_t i = 0; i < urls.size(); ++i)
    items.push_back({{"ad_id", static_cast<int>(i) + 1}, {"order", static_cast<int>(i) + 1},
                     {"creative_type", "image"}, {"creative_url", urls[i]}});
  return Json{{"types", Json::array({{{"type", slot}, {"items", items}}})}};
}

// A launch's ad warm-up as the app makes it.
void warmUp(plat_test::TestPlatform& platform, const Json& config) {
  auto ads = HXAAdsManager::sharedManager();
  ads->initialize();
  for (int i = 0; i < kPreloadsPerLaunch; ++i) {
    ads->saveAdsCache(HXAAdsInfoModel::fromJson(config));
    ads->preloadAds();
    platform.runUntilIdle();
  }
}

// A picture whose header reads well and whose data does not: its compressed stream is broken.
std::string brokenPng() {
  std::string png = net_test::smallPng(64, 64);
  const auto data = png.find("IDAT") + 4;
  for (std::size_t i = data; i < data + 8 && i < png.size(); ++i) png[i] = static_cast<char>(~png[i]);
  return png;
}

TEST(AdsCreativeRefusals, CreativesThatFailToLoadAreFetchedAtMostOnceADayAndLeaveTheBanner) {
  constexpr int kCreatives = 8;
  net_test::LoopbackServer host;
  struct Case {
    const char* name;
    net_test::Reply reply;
    bool network;  // the address does not answer at all
  } cases[] = {
      {"an answer that is no image", {200, std::string(16000, 'x'), "image/jpeg"}, false},
      {"an image that does not decode", {200, brokenPng(), "image/png"}, false},
      {"a 404", {404, "not here", "text/plain"}, false},
      {"a host that does not answer", {}, true},
  };
  int caseNumber = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> urls;
    for (int i = 0; i < kCreatives; ++i) {
      const std::string path = "/case" + std::to_string(caseNumber) + "/" + std::to_string(i) + ".jpg";
      if (c.network) {
        urls.push_back(net_test::refusedURL(path));
      } else {
        host.on("GET", path, [reply = c.reply](const net_test::Request&) { return reply; });
        urls.push_back(host.url(path));
      }
    }
    ++caseNumber;
    auto fetchesOf = [&](const std::string& url) { return host.count(url.substr(host.url("").size())); };
    const Json config = configuration(urls, "banner_home");

    struct Launch {
      const char* name;
      std::int64_t laterMs;        // wall time since the first launch
      std::size_t mostFetchesEach;  // of each creative, since the first launch
      bool refusedAtStart;          // the creatives are refused before the launch fetches any
    } launches[] = {
        {"first launch", 0, 1, false},
        {"a later launch that day", 2 * kHourMs, 1, !c.network},
        {"a launch the next day", 25 * kHourMs, 2, false},
    };
    plat_test::TestPlatform platform;
    const std::int64_t start = platform.clock().wallMs();
    bool first = true;
    for (const auto& launch : launches) {
      SCOPED_TRACE(launch.name);
      if (!first) platform.restart();
      first = false;
      platform.clock().setWall(start + launch.laterMs);
      auto ads = HXAAdsManager::sharedManager();
      ads->saveAdsCache(HXAAdsInfoModel::fromJson(config));
      for (const auto& url : urls) EXPECT_EQ(ads->isImageCreativeRefused(url), launch.refusedAtStart);
      warmUp(platform, config);

      // A minute with the feed open: the strip turns every 8 s.
      auto banner = HXAHomeBanner::create({});
      banner->setFrame({0, 0, 390, 100});
      banner->layoutIfNeeded();
      banner->setShowing(true);
      for (int s = 0; s < 60; ++s) {
        platform.advance(1);
        banner->layoutIfNeeded();
        platform.runUntilIdle();
      }
      for (const auto& url : urls) {
        if (!c.network) EXPECT_LE(fetchesOf(url), launch.mostFetchesEach) << url;
        EXPECT_TRUE(ads->isImageCreativeRefused(url)) << url;
      }
      // No page is left to ask for them again.
      EXPECT_TRUE(ads->getBannerAds({"banner_home"}).empty());
      EXPECT_TRUE(banner->bannerAds().empty() || banner->isHidden());
      banner.reset();
    }
  }
}

// A padded picture of `bytes` bytes (what follows its end is not read).
std::string paddedPng(std::size_t bytes) {
  std::string png = net_test::smallPng(8, 8);
  png.resize(bytes, '\0');
  return png;
}

TEST(AdsCreativeRefusals, CreativesPastTheAdsShareOfTheDiskCacheAreFetchedWithinItAndNotAgain) {
  constexpr int kCreatives = 40;
  constexpr std::size_t kCreativeBytes = 16000;  // 16 KiB on disk
  constexpr std::int64_t kShare = 64 << 10;      // room for four
  constexpr std::int64_t kBodyLimit = 20000;
  constexpr int kCovers = 6;
  net_test::LoopbackServer host;
  std::vector<std::string> creatives, others, covers;
  auto serve = [&](const std::string& path, std::size_t bytes) {
    host.on("GET", path, [bytes](const net_test::Request&) { return net_test::Reply{200, paddedPng(bytes), "image/png"}; });
    return host.url(path);
  };
  for (int i = 0; i < kCreatives; ++i) creatives.push_back(serve("/c/" + std::to_string(i) + ".png", kCreativeBytes));
  for (int i = 0; i < kCreatives; ++i) others.push_back(serve("/d/" + std::to_string(i) + ".png", kCreativeBytes));
  for (int i = 0; i < kCovers; ++i) covers.push_back(serve("/cover/" + std::to_string(i) + ".png", 3000));
  auto fetches = [&](const char* prefix) {
    std::size_t n = 0;
    for (const auto& r : host.requests()) n += r.path.rfind(prefix, 0) == 0;
    return n;
  };

  struct Launch {
    const char* name;
    const std::vector<std::string>* creatives;
    std::int64_t laterMs;
    std::size_t leastFetches, mostFetches;
  } launches[] = {
      {"first launch", &creatives, 0, 4, 4},
      {"second launch", &creatives, kHourMs, 0, 0},
      {"a launch the next day, the share still full", &creatives, 25 * kHourMs, 0, 0},
      {"a new configuration", &others, 26 * kHourMs, 4, 4},
      {"the launch after it", &others, 27 * kHourMs, 0, 0},
  };
  plat_test::TestPlatform platform;
  const std::int64_t start = platform.clock().wallMs();
  bool first = true;
  for (const auto& launch : launches) {
    SCOPED_TRACE(launch.name);
    if (!first) platform.restart();
    platform.clock().setWall(start + launch.laterMs);
    auto& loader = imageLoader(platform.ctx());
    loader.setAdDiskShare(kShare);
    loader.setMaxBodyBytes(kBodyLimit);
    if (first) {
      // The covers of a list are on disk first.
      for (const auto& url : covers) loader.loadImage(url, {}, DecodeSize{32, 32});
      platform.runUntilIdle();
    }
    first = false;
    const std::size_t before = fetches("/c/") + fetches("/d/");
    const std::uint64_t bytesBefore = static_cast<std::uint64_t>(host.bodyBytesSent());
    warmUp(platform, configuration(*launch.creatives, "splash"));
    const std::size_t fetched = fetches("/c/") + fetches("/d/") - before;
    EXPECT_GE(fetched, launch.leastFetches);
    EXPECT_LE(fetched, launch.mostFetches);
    // What this launch's creatives cost the host is bounded by the share.
    EXPECT_LE(static_cast<std::int64_t>(host.bodyBytesSent() - bytesBefore), kShare);
    EXPECT_LE(loader.adDiskSize(), kShare);
    EXPECT_EQ(loader.adRoomWaiting(), 0u);
    // The creatives never pushed a cover out of the disk cache.
    for (const auto& url : covers) EXPECT_TRUE(loader.diskImageDataExistsWithKey(url)) << url;
    EXPECT_EQ(fetches("/cover/"), static_cast<std::size_t>(kCovers));
    // Those on disk are the ones of the configuration in use.
    std::size_t kept = 0;
    for (const auto& url : *launch.creatives) kept += loader.diskImageDataExistsWithKey(url);
    EXPECT_EQ(kept, 4u);
  }
}

}  // namespace
