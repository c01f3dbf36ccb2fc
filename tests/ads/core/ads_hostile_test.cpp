// Video creatives from a hostile ad host, served by a loopback server of the test's own: every
// download is bounded by its own limit (on the decoded size) and by the budget of the ad video
// cache as a whole, counted with the downloads in flight; a refused creative leaves nothing
// behind and is not asked for again while nothing changes; cached creatives that the
// configuration no longer names make room for the ones it names.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "HXAAdVideo.h"
#include "HXAAdsManager.h"
#include "HXAAdsModels.h"
#include "hostile_fixtures.h"
#include "loopback_server.h"
#include "plat/context.h"
#include "plat/json.h"
#include "plat/fake_video.h"
#include "plat_test/test_platform.h"

namespace fs = std::filesystem;
using plat::Json;
using plat::net::NetError;

namespace {

// The start of an ISO media file: a "ftyp" box, as a real MP4 begins.
const std::string kFtyp = std::string("\0\0\0\x18", 4) + "ftypisom" + std::string("\0\0\2\0", 4) + "isomiso2";

std::string mp4Body(std::size_t size) { return kFtyp + std::string(size - kFtyp.size(), 'v'); }

std::string mediaPlaylist(std::size_t segments) {
  std::string out = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n";
  for (std::size_t i = 0; i < segments; ++i) out += "#EXTINF:1.0,\nseg" + std::to_string(i) + ".ts\n";
  return out + "#EXT-X-ENDLIST\n";
}

std::vector<fs::path> listing(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    if (!it->is_directory()) out.push_back(it->path());
  return out;
}

// A host of ad videos: MP4 creatives at "/v/<name>.mp4" of `mp4Bytes` each, and HLS creatives at
// "/h/<name>/index.m3u8" of two segments of `segmentBytes` each.
struct VideoHost {
  net_test::LoopbackServer server;
  std::size_t mp4Bytes = 3000;
  std::size_t segmentBytes = 1500;

  std::string mp4(const std::string& name) {
    const std::string path = "/v/" + name + ".mp4";
    server.on("GET", path, [this](const net_test::Request&) { return net_test::Reply{200, mp4Body(mp4Bytes), "video/mp4"}; });
    return server.url(path);
  }
  std::string hls(const std::string& name) {
    const std::string dir = "/h/" + name + "/";
    server.on("GET", dir + "index.m3u8", [](const net_test::Request&) {
      return net_test::Reply{200, mediaPlaylist(2), "application/vnd.apple.mpegurl"};
    });
    for (int i = 0; i < 2; ++i)
      server.on("GET", dir + "seg" + std::to_string(i) + ".ts",
                [this](const net_test::Request&) { return net_test::Reply{200, std::string(segmentBytes, 'G'), "video/mp2t"}; });
    return server.url(dir + "index.m3u8");
  }
  // Requests for anything of that creative (an HLS creative's playlist and segments).
  std::size_t requestsFor(const std::string& url) const {
    const std::string path = url.substr(server.url("").size() - 1);
    const std::string prefix = HXAAdsManager::isHLSVideo(url) ? path.substr(0, path.rfind('/') + 1) : path;
    std::size_t n = 0;
    for (const auto& r : server.requests())
      if (r.path.rfind(prefix, 0) == 0) ++n;
    return n;
  }
};

// A configuration whose splash slot lists these video creatives.
std::shared_ptr<HXAAdsInfoModel> splashConfiguration(const std::vector<std::string>& urls) {
  Json items = Json::array();
  for (std::size_t i = 0; i < urls.size(); ++i)
    items.push_back({{"ad_id", static_cast<int>(i) + 1}, {"creative_type", "video"}, {"creative_url", urls[i]}});
  return HXAAdsInfoModel::fromJson(Json{{"types", Json::array({{{"type", "splash"}, {"items", items}}})}});
}

// Launches the ad preloading of a configuration, as the app does after it has the answer, and
// runs until every download has ended.
void preload(plat_test::TestPlatform& platform, HXAAdsManager& ads, const std::vector<std::string>& urls) {
  ads.saveAdsCache(splashConfiguration(urls));
  ads.preloadAds();
  for (int i = 0; i < 400 && (ads.videoCacheReservedBytes() > 0 || ads.waitingVideoDownloadCount() > 0); ++i)
    platform.runUntilIdle();
  platform.runUntilIdle();
}

HXAAdsManager::VideoDownloadOptions smallLimits() {
  HXAAdsManager::VideoDownloadOptions options;
  options.maxVideoBytes = 4000;
  options.maxPackageBytes = 4000;
  options.cacheBudgetBytes = 10000;
  return options;
}

TEST(AdsHostileHosts, CreativesPastTheirLimitOrTheCacheBudgetAreRefusedAndLeaveNothing) {
  net_test::LoopbackServer server;
  plat_test::TestPlatform platform;
  auto ads = HXAAdsManager::sharedManager();
  // 9.3 MB on the wire that inflate to 100 MiB of a file that opens as an MP4.
  const std::string bomb = net_test::gzipBomb(100u << 20, kFtyp);
  ASSERT_LT(bomb.size(), 1u << 20);
  server.on("GET", "/bomb.mp4", [&](const net_test::Request&) {
    net_test::Reply r{200, bomb, "video/mp4"};
    r.headers = {{"Content-Encoding", "gzip"}};
    return r;
  });
  server.on("GET", "/small.mp4", [](const net_test::Request&) { return net_test::Reply{200, mp4Body(2000), "video/mp4"}; });
  server.on("GET", "/hls/index.m3u8", [](const net_test::Request&) {
    return net_test::Reply{200, mediaPlaylist(2), "application/vnd.apple.mpegurl"};
  });
  for (int i = 0; i < 2; ++i)
    server.on("GET", "/hls/seg" + std::to_string(i) + ".ts", [](const net_test::Request&) {
      return net_test::Reply{200, std::string(1000, 'G'), "video/mp2t"};
    });

  const fs::path cache = ads->getVideoCacheDirectory();
  const fs::path seed = cache / "seed.mp4";  // a creative cached before: never deleted
  ads->saveVideoURLMapping("https://ads.invalid/seed.mp4", seed.string());
  struct Case {
    const char* name;
    const char* path;
    std::int64_t budget;        // 0: the default
    std::int64_t packageLimit;  // 0: the default
    bool cached;
    bool requested;  // whether the host was asked at all
  } cases[] = {
      {"a gzip MP4 that inflates past the creative's limit", "/bomb.mp4", 0, 0, false, true},
      {"an MP4 larger than the room left", "/small.mp4", 3000, 0, false, true},
      {"an MP4 with no room left", "/small.mp4", 2000, 0, false, false},
      {"an HLS package larger than the room left", "/hls/index.m3u8", 3000, 0, false, true},
      {"an HLS package with no room left", "/hls/index.m3u8", 2000, 0, false, false},
      {"an MP4 that fits", "/small.mp4", 4000, 0, true, true},
      {"an HLS package that fits", "/hls/index.m3u8", 4500, 0, true, true},
      // Past its own limit, a creative stays refused whatever the room, for the configuration's
      // life: no launch fetches it again.
      {"the MP4 past its limit again, with all the room", "/bomb.mp4", 0, 0, false, false},
      {"an HLS package past its own limit", "/hls/index.m3u8", 0, 1500, false, true},
      {"the package past its limit again, with all the room", "/hls/index.m3u8", 0, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    for (const auto& f : listing(cache)) fs::remove(f, ec);
    fs::remove_all(ads->hlsDownloadSession()->assetsFolder(), ec);
    std::ofstream(seed, std::ios::binary) << mp4Body(2000);
    HXAAdsManager::VideoDownloadOptions options;
    if (c.budget) options.cacheBudgetBytes = c.budget;
    if (c.packageLimit) options.maxPackageBytes = c.packageLimit;
    ads->setVideoDownloadOptions(options);
    server.clearLog();

    const std::string url = server.url(c.path);
    int calls = 0;
    std::optional<std::string> location;
    std::optional<NetError> error;
    ads->predownloadVideo(url, [&](std::optional<std::string> l, std::optional<NetError> e) {
      ++calls;
      location = std::move(l);
      error = std::move(e);
    });
    for (int i = 0; i < 400 && calls == 0; ++i) platform.runUntilIdle();
    ASSERT_EQ(calls, 1);
    EXPECT_EQ(server.count(c.path) > 0, c.requested);
    EXPECT_TRUE(fs::exists(seed)) << "nothing already cached is deleted";
    if (c.cached) {
      EXPECT_FALSE(error) << error->description;
      EXPECT_TRUE(ads->isVideoCached(url));
      EXPECT_LE(ads->videoCacheBytes(), c.budget);
      ads->removeVideoURLMapping(url);
      continue;
    }
    ASSERT_TRUE(error) << "refused";
    EXPECT_FALSE(location);
    EXPECT_FALSE(ads->getVideoURLMapping(url));
    EXPECT_EQ(listing(cache), std::vector<fs::path>{seed}) << "no file and no partial file in the cache";
    EXPECT_TRUE(listing(ads->hlsDownloadSession()->assetsFolder()).empty()) << "no package and no partial package";
    EXPECT_TRUE(listing(platform.ctx().sandbox().temporary()).empty()) << "no temporary file";
  }
  EXPECT_LT(net_test::peakResidentBytes(), 1LL << 30);
}

// A full cache makes room from the creatives of a campaign that the configuration no longer
// names (files and packages, with their entries), oldest first and no more than needed; what the
// configuration still names stays, and a creative that finds only such creatives is refused.
TEST(AdsVideoBudget, CreativesNoLongerNamedMakeRoomForTheNewCampaign) {
  VideoHost host;
  plat_test::TestPlatform platform;
  auto ads = HXAAdsManager::sharedManager();
  ads->setVideoDownloadOptions(smallLimits());
  const std::string oldFile = host.mp4("old_file"), oldPackage = host.hls("old_package"), kept = host.mp4("kept");
  const std::string fresh1 = host.mp4("fresh1"), fresh2 = host.mp4("fresh2"), late = host.mp4("late");

  // The first campaign fills the budget: 3000 + a package of 3000 and its playlist + 3000.
  preload(platform, *ads, {oldFile, oldPackage, kept});
  for (const auto& url : {oldFile, oldPackage, kept}) ASSERT_TRUE(ads->isVideoCached(url)) << url;
  ASSERT_GT(ads->videoCacheBytes(), 9000);
  const fs::path oldFilePath = *ads->getCachedVideoPath(oldFile), oldPackagePath = *ads->getCachedVideoPath(oldPackage);

  // The next configuration names one creative of the first and two new ones.
  preload(platform, *ads, {kept, fresh1, fresh2});
  for (const auto& url : {kept, fresh1, fresh2}) ASSERT_TRUE(ads->isVideoCached(url)) << url;
  EXPECT_FALSE(ads->getVideoURLMapping(oldPackage));
  EXPECT_FALSE(fs::exists(oldPackagePath));
  EXPECT_FALSE(ads->getVideoURLMapping(oldFile));
  EXPECT_FALSE(fs::exists(oldFilePath));
  EXPECT_LE(ads->videoCacheBytes(), smallLimits().cacheBudgetBytes);
  std::set<std::string> shown;
  for (int i = 0; i < 20; ++i) shown.insert(*ads->selectAdToShow("splash")->creative_url);
  EXPECT_EQ(shown, (std::set<std::string>{kept, fresh1, fresh2})) << "the new campaign shows";

  // Only as much goes as the new creative needs, the oldest first.
  const fs::path fresh1Path = *ads->getCachedVideoPath(fresh1), fresh2Path = *ads->getCachedVideoPath(fresh2);
  const auto now = fs::file_time_type::clock::now();
  fs::last_write_time(fresh1Path, now - std::chrono::hours(1));
  fs::last_write_time(fresh2Path, now - std::chrono::hours(2));
  preload(platform, *ads, {kept, late});
  EXPECT_TRUE(ads->isVideoCached(late));
  EXPECT_FALSE(ads->getVideoURLMapping(fresh2));
  EXPECT_FALSE(fs::exists(fresh2Path));
  EXPECT_TRUE(ads->isVideoCached(fresh1)) << "not named, but its room was not needed";

  // Everything cached is named: nothing goes, the newcomer is refused.
  const std::string refused = host.mp4("refused");
  preload(platform, *ads, {kept, late, fresh1, refused});
  EXPECT_FALSE(ads->isVideoCached(refused));
  for (const auto& url : {kept, fresh1, late}) EXPECT_TRUE(ads->isVideoCached(url)) << url;

  // What no entry leads to (an entry lost with the preferences, a package whose finish the app
  // never saw) can never play: it goes first, however young, before creatives no longer named.
  const fs::path lostFile = *ads->getCachedVideoPath(late);
  ads->removeVideoURLMapping(late);
  fs::last_write_time(*ads->getCachedVideoPath(fresh1), now - std::chrono::hours(3));
  struct Step {
    const char* name;
    std::function<fs::path()> leaveOrphan;  // makes the orphan, answers its path
  } steps[] = {
      {"a file whose entry is lost", [&] { return lostFile; }},
      {"a package nobody recorded",
       [&] {
         const fs::path package = ads->hlsDownloadSession()->assetsFolder() / "hls_1_0badf00d.movpkg";
         fs::create_directories(package);
         std::ofstream(package / "seg0.ts", std::ios::binary) << std::string(3000, 'G');
         return package;
       }},
  };
  int n = 0;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    // Each step starts with 3000 bytes free beside the kept creative, fresh1 and the orphan.
    const fs::path orphan = step.leaveOrphan();
    ASSERT_EQ(ads->videoCacheBytes(), 9000);
    const std::string newcomer = host.mp4("newcomer" + std::to_string(n++));
    preload(platform, *ads, {kept, newcomer});
    EXPECT_TRUE(ads->isVideoCached(newcomer));
    EXPECT_FALSE(fs::exists(orphan));
    EXPECT_TRUE(ads->isVideoCached(fresh1)) << "no longer named and older, but the orphan's room was enough";
    EXPECT_LE(ads->videoCacheBytes(), smallLimits().cacheBudgetBytes);
    const fs::path newcomerPath = *ads->getCachedVideoPath(newcomer);
    ads->removeVideoURLMapping(newcomer);
    fs::remove(newcomerPath);
  }
}

// The budget counts the downloads in flight: each starts only with room held for its worst case
// (else it waits for the others to end, or is refused for room), so that the cache and what is
// on its way never take more than the budget. A creative refused for room is not asked for again
// at the next launch with the same configuration; a new configuration gives it another chance.
TEST(AdsVideoBudget, DownloadsInFlightCountAndRefusalsAreRemembered) {
  const std::int64_t budget = smallLimits().cacheBudgetBytes;
  struct Case {
    const char* name;
    bool hls;
    std::size_t creatives;
    std::size_t fit;
  } cases[] = {
      {"MP4 files of 3000 bytes", false, 5, 3},
      {"HLS packages of 3000 bytes", true, 4, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VideoHost host;
    plat_test::TestPlatform platform;
    std::vector<std::string> urls;
    for (std::size_t i = 0; i < c.creatives; ++i)
      urls.push_back(c.hls ? host.hls("c" + std::to_string(i)) : host.mp4("c" + std::to_string(i)));

    auto ads = HXAAdsManager::sharedManager();
    ads->setVideoDownloadOptions(smallLimits());
    preload(platform, *ads, urls);
    std::vector<std::string> refused;
    for (const auto& url : urls)
      if (!ads->isVideoCached(url)) refused.push_back(url);
    EXPECT_EQ(urls.size() - refused.size(), c.fit);
    EXPECT_GT(ads->videoCachePeakBytes(), 0);
    EXPECT_LE(ads->videoCachePeakBytes(), budget) << "cached and in flight together";
    EXPECT_LE(ads->videoCacheBytes(), budget);
    EXPECT_EQ(ads->videoCacheReservedBytes(), 0);
    EXPECT_EQ(ads->hlsDownloadCount(), 0u);
    EXPECT_TRUE(listing(platform.ctx().sandbox().temporary()).empty());

    // The next launch, with the same configuration: nothing is fetched, the refused creatives
    // included.
    platform.restart();
    host.server.clearLog();
    ads = HXAAdsManager::sharedManager();
    ads->setVideoDownloadOptions(smallLimits());
    preload(platform, *ads, urls);
    EXPECT_EQ(host.server.requests().size(), 0u);
    EXPECT_EQ(host.server.bodyBytesSent(), 0);
    for (const auto& url : refused) EXPECT_EQ(host.requestsFor(url), 0u) << url;

    // A configuration of the refused ones only: the others make room for them.
    preload(platform, *ads, refused);
    for (const auto& url : refused) EXPECT_TRUE(ads->isVideoCached(url)) << url;
    EXPECT_LE(ads->videoCachePeakBytes(), budget);
  }
}

// A host whose creatives are all refused (a thousand of them, each behind a long address) costs
// the preferences a bounded record, written once for the turn that refused them and never on
// the main thread. A refusal does not last: a day later the creative is asked for again, so a
// host that has mended its file is served again.
TEST(AdsVideoBudget, RefusalsAreBoundedWrittenOnceOffTheMainThreadAndExpire) {
  VideoHost host;
  plat_test::TestPlatform platform;
  auto& prefs = platform.ctx().preferences();
  auto ads = HXAAdsManager::sharedManager();
  HXAAdsManager::VideoDownloadOptions noRoom = smallLimits();
  noRoom.cacheBudgetBytes = 0;
  ads->setVideoDownloadOptions(noRoom);
  std::vector<std::string> urls;
  for (int i = 0; i < 1000; ++i) {
    std::string url = "https://ads.invalid/" + std::to_string(i) + "/";
    urls.push_back(url + std::string(1000 - url.size() - 4, 'a') + ".mp4");
  }
  ads->saveAdsCache(splashConfiguration(urls));
  std::size_t writes = 0, writesOnMain = 0;
  prefs.setWriteObserver([&](std::size_t) {
    ++writes;
    if (platform.dispatcher().isMainThread()) ++writesOnMain;
  });
  ads->preloadAds();
  platform.runUntilIdle();
  prefs.setWriteObserver(nullptr);
  for (const auto& url : {urls.front(), urls.back()}) EXPECT_FALSE(ads->isVideoCached(url));
  EXPECT_EQ(writes, 1u) << "one write for the turn's refusals";
  EXPECT_EQ(writesOnMain, 0u);
  const auto stored = prefs.dictionaryForKey(HXAAdsManager::kVideoCacheRefusalsKey);
  ASSERT_TRUE(stored);
  EXPECT_LE((*stored)["creatives"].size(), HXAAdsManager::kMaxRememberedRefusals);
  EXPECT_LE(stored->dump().size(), HXAAdsManager::kMaxRememberedRefusals * (HXAAdsManager::kMaxRefusalURLBytes + 64));

  // A creative past its own limit is refused whatever the room, in this launch and the next,
  // until a day has passed.
  ads->setVideoDownloadOptions(smallLimits());
  std::atomic<std::size_t> asked{0}, bodyBytes{5000};
  host.server.on("GET", "/v/mended.mp4", [&](const net_test::Request&) {
    ++asked;
    return net_test::Reply{200, mp4Body(bodyBytes), "video/mp4"};
  });
  const std::string mended = host.server.url("/v/mended.mp4");
  preload(platform, *ads, {mended});
  ASSERT_EQ(asked, 1u);
  ASSERT_FALSE(ads->isVideoCached(mended));
  bodyBytes = 3000;
  preload(platform, *ads, {mended});
  platform.restart();
  ads = HXAAdsManager::sharedManager();
  ads->setVideoDownloadOptions(smallLimits());
  preload(platform, *ads, {mended});
  EXPECT_EQ(asked, 1u) << "still refused";
  platform.clock().setWall(platform.clock().wallMs() + HXAAdsManager::kRefusalLifetimeMs);
  preload(platform, *ads, {mended});
  EXPECT_EQ(asked, 2u) << "asked for again";
  EXPECT_TRUE(ads->isVideoCached(mended));
}

// However many creatives a host gets refused, each is asked for once a day: the refusals past
// those remembered by name are remembered too, in a compact form, in every later launch of that
// day. A refusal for room comes before the body; one past the creative's own limit, without an
// announced length, only after the limit's worth of body each time it is asked for.
TEST(AdsVideoBudget, EveryRefusedCreativeIsAskedForOnceADay) {
  struct Case {
    const char* name;
    std::size_t creatives;
    bool announced;  // a 3000-byte answer with its length, refused for room; else an endless one
  } cases[] = {
      {"250 refused for room", 250, true},
      {"1,000 past their own limit, no length announced", 1000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    net_test::LoopbackServer server;
    plat_test::TestPlatform platform;
    HXAAdsManager::VideoDownloadOptions options = smallLimits();  // 4000 bytes a creative
    options.cacheBudgetBytes = c.announced ? 2000 : options.maxVideoBytes * static_cast<std::int64_t>(c.creatives);
    const bool announced = c.announced;
    std::vector<std::string> urls;
    for (std::size_t i = 0; i < c.creatives; ++i) {
      const std::string path = "/v/" + std::to_string(i) + ".mp4";
      server.on("GET", path, [announced](const net_test::Request&) {
        net_test::Reply reply{200, mp4Body(announced ? 3000 : 1000), "video/mp4"};
        reply.endless = !announced;
        return reply;
      });
      urls.push_back(server.url(path));
    }
    // One launch, `later` after the first: how many creatives were asked for, and whether any
    // was asked for twice.
    const std::int64_t start = platform.clock().wallMs();
    auto launch = [&](bool first, std::int64_t later = 0) {
      if (!first) platform.restart();
      platform.clock().setWall(start + later);
      server.clearLog();
      auto ads = HXAAdsManager::sharedManager();
      ads->setVideoDownloadOptions(options);
      preload(platform, *ads, urls);
      for (const auto& url : {urls.front(), urls.back()}) EXPECT_FALSE(ads->isVideoCached(url));
      std::map<std::string, std::size_t> asked;
      for (const auto& r : server.requests()) ++asked[r.path];
      std::size_t twice = 0;
      for (const auto& [path, n] : asked) twice += n > 1;
      EXPECT_EQ(twice, 0u);
      return asked.size();
    };
    EXPECT_EQ(launch(true), c.creatives);
    EXPECT_EQ(launch(false), 0u) << "the next launch";
    const std::int64_t day = HXAAdsManager::kRefusalLifetimeMs;
    EXPECT_EQ(launch(false, day - 1000), 0u) << "a second short of a day";
    EXPECT_EQ(launch(false, day), c.creatives) << "a day later";
    EXPECT_EQ(launch(false, day), 0u) << "the launch after that";
  }
}

// A configuration that names more creatives refused than the refusal record holds is not
// preloaded again: the refusal past the record ends the preloading of its video creatives, and
// the later launches of that day ask the host for none of them (they are not asked for again
// one by one as the oldest refusals make room for the newest). A day later it gets its chance
// again, as a refused creative does.
TEST(AdsVideoBudget, AConfigurationRefusedPastWhatTheRecordHoldsIsNotPreloaded) {
  HXAAdsManager::VideoDownloadOptions options = smallLimits();  // 4000 bytes a creative
  options.cacheBudgetBytes = 2000;                              // each 3000-byte answer refused for room
  options.maxRefusalsByName = 4;
  options.maxCompactRefusals = 8;  // twelve refusals in all
  struct Case {
    const char* name;
    std::size_t creatives;
    std::size_t asked;  // creatives asked for at the first launch (and again a day later)
  } cases[] = {
      {"as many as the record holds", 12, 12},
      {"one more than the record holds", 13, 13},
      {"far more than the record holds", 40, 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    net_test::LoopbackServer server;
    plat_test::TestPlatform platform;
    std::vector<std::string> urls;
    for (std::size_t i = 0; i < c.creatives; ++i) {
      const std::string path = "/v/" + std::to_string(i) + ".mp4";
      server.on("GET", path, [](const net_test::Request&) { return net_test::Reply{200, mp4Body(3000), "video/mp4"}; });
      urls.push_back(server.url(path));
    }
    const std::int64_t start = platform.clock().wallMs();
    auto launch = [&](bool first, std::int64_t later = 0) {
      if (!first) platform.restart();
      platform.clock().setWall(start + later);
      server.clearLog();
      auto ads = HXAAdsManager::sharedManager();
      ads->setVideoDownloadOptions(options);
      preload(platform, *ads, urls);
      EXPECT_EQ(ads->waitingVideoDownloadCount(), 0u);
      std::set<std::string> asked;
      for (const auto& r : server.requests()) asked.insert(r.path);
      EXPECT_EQ(asked.size(), server.requests().size()) << "none asked for twice";
      return asked.size();
    };
    EXPECT_EQ(launch(true), c.asked);
    EXPECT_EQ(launch(false), 0u) << "the next launch";
    EXPECT_EQ(launch(false), 0u) << "the launch after that";
    const std::int64_t day = HXAAdsManager::kRefusalLifetimeMs;
    EXPECT_EQ(launch(false, day), c.asked) << "a day later";
    EXPECT_EQ(launch(false, day), 0u) << "the launch after that";
  }
}

// Deciding on many creatives lists the cache's folders once for each change of the cache, not
// once or more for each creative: the same few listings for fifty creatives as for a thousand,
// whether they are refused at once (no room at all) or after their downloads one by one; and the
// end of each download asks a few of those waiting for room again, not every one of them.
TEST(AdsVideoBudget, ManyCreativesListTheCacheOncePerChangeNotPerCreative) {
  struct Case {
    const char* name;
    std::int64_t budget;
    std::size_t creatives;
    std::size_t hosted;  // creatives the host serves (3000 bytes, refused for room)
    std::uint64_t scans;      // listings of the cache, at most
    std::uint64_t decisions;  // start decisions, at most
  } cases[] = {
      {"50 with no room", 0, 50, 0, 4, 50},
      {"1,000 with no room", 0, 1000, 0, 4, 1000},
      {"1,000 with no room, one cached and no longer named", 0, 1000, 0, 6, 1000},
      {"50 asked for one by one", 2000, 50, 50, 4 * 50, 3 * 50},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    net_test::LoopbackServer server;
    plat_test::TestPlatform platform;
    auto ads = HXAAdsManager::sharedManager();
    HXAAdsManager::VideoDownloadOptions options = smallLimits();
    options.cacheBudgetBytes = c.budget;
    ads->setVideoDownloadOptions(options);
    if (std::string(c.name).find("cached") != std::string::npos) {
      const fs::path file = ads->getVideoCacheDirectory() / "old.mp4";
      std::ofstream(file, std::ios::binary) << mp4Body(1000);
      ads->saveVideoURLMapping("https://ads.invalid/old.mp4", file.string());
    }
    std::vector<std::string> urls;
    for (std::size_t i = 0; i < c.creatives; ++i) {
      const std::string path = "/v/" + std::to_string(i) + ".mp4";
      if (i < c.hosted)
        server.on("GET", path, [](const net_test::Request&) { return net_test::Reply{200, mp4Body(3000), "video/mp4"}; });
      urls.push_back(i < c.hosted ? server.url(path) : "https://ads.invalid" + path);
    }
    const std::uint64_t before = ads->videoCacheScanCount(), decidedBefore = ads->videoAdmissionCount();
    preload(platform, *ads, urls);
    EXPECT_LE(ads->videoCacheScanCount() - before, c.scans);
    EXPECT_LE(ads->videoAdmissionCount() - decidedBefore, c.decisions);
    EXPECT_EQ(server.requests().size(), c.hosted);
    EXPECT_FALSE(ads->isVideoCached(urls.back()));
  }
}

// A cached MP4 that proves unplayable, or whose file is gone, leaves no remote fallback: the
// next player of that creative plays nothing (it fails at once) and never asks the host for its
// file, which would have no size bound when streamed.
TEST(AdsHostileHosts, AnUnplayableCachedMp4FallsBackToNothing) {
  net_test::LoopbackServer server;
  plat_test::TestPlatform platform;
  auto outputs = std::make_shared<plat::FakeVideoOutputs>(platform.dispatcher());
  platform.ctx().setService<plat::VideoOutputFactory>(outputs);
  auto ads = HXAAdsManager::sharedManager();
  server.on("GET", "/ad.mp4", [](const net_test::Request&) { return net_test::Reply{200, mp4Body(2000), "video/mp4"}; });
  struct Case {
    const char* name;
    bool fileGone;  // else it fails to play
  } cases[] = {{"a file that fails to play", false}, {"a file that is gone", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string url = server.url("/ad.mp4");
    int calls = 0;
    std::optional<std::string> location;
    ads->predownloadVideo(url, [&](std::optional<std::string> l, std::optional<NetError>) {
      ++calls;
      location = std::move(l);
    });
    for (int i = 0; i < 400 && calls == 0; ++i) platform.runUntilIdle();
    ASSERT_TRUE(location);
    if (c.fileGone) {
      fs::remove(*location);
    } else {
      outputs->script(*location, {plat::FakeVideoScript::Outcome::Fail, 0.1, 2});
      auto player = HXAAdVideo::playerForCreative(url);
      player->play();
      platform.advance(1);
      ASSERT_TRUE(player->hasFailed());
    }
    const std::size_t fetched = server.count("/ad.mp4");
    auto player = HXAAdVideo::playerForCreative(url);
    player->play();
    platform.advance(1);
    EXPECT_TRUE(player->hasFailed());
    EXPECT_FALSE(outputs->forSource(url)) << "no output streams the remote file";
    EXPECT_EQ(server.count("/ad.mp4"), fetched);
    EXPECT_FALSE(ads->getVideoURLMapping(url));
  }
}

// An HLS creative that failed to play (a cached package, or its stream) or whose package the
// cache refused is not streamed at the next shows: the player fails at once with nothing asked
// of the host, and the creative is not picked; a refused package stays so in a later launch.
TEST(AdsHostileHosts, HlsCreativesThatFailedOrWereRefusedAreNotStreamedAgain) {
  struct Case {
    const char* name;
    bool preload;        // the creative's package is downloaded first
    std::int64_t limit;  // of one package (0: the default)
    bool playsFirst;     // a first show plays it (and fails)
    bool laterLaunch;    // the refusal holds in the next launch too
  } cases[] = {
      {"a cached package that fails to play", true, 0, true, false},
      {"a stream that fails to play", false, 0, true, false},
      {"a package past its limit", true, 2000, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VideoHost host;
    plat_test::TestPlatform platform;
    auto outputs = std::make_shared<plat::FakeVideoOutputs>(platform.dispatcher());
    outputs->setDefaultScript({plat::FakeVideoScript::Outcome::Fail, 0.1, 2});
    platform.ctx().setService<plat::VideoOutputFactory>(outputs);
    const std::string url = host.hls("c");
    auto ads = HXAAdsManager::sharedManager();
    HXAAdsManager::VideoDownloadOptions options;
    if (c.limit) options.maxPackageBytes = c.limit;
    ads->setVideoDownloadOptions(options);
    if (c.preload) {
      preload(platform, *ads, {url});
    } else {
      ads->saveAdsCache(splashConfiguration({url}));
    }
    EXPECT_EQ(ads->isVideoCached(url), c.preload && !c.limit);
    if (c.playsFirst) {
      auto player = HXAAdVideo::playerForCreative(url);
      player->play();
      ASSERT_TRUE(platform.runUntilReal([&] { return player->hasFailed() || !outputs->outputs().empty(); }, 20));
      EXPECT_EQ(outputs->outputs().size(), 1u) << "the first show plays it";
      platform.advance(1);
      ASSERT_TRUE(player->hasFailed());
      platform.runUntilIdle();
    }
    for (int launch = 0; launch < (c.laterLaunch ? 2 : 1); ++launch) {
      if (launch) {
        platform.restart();
        platform.ctx().setService<plat::VideoOutputFactory>(outputs);
        ads = HXAAdsManager::sharedManager();
        ads->setVideoDownloadOptions(options);
        ads->getAdsCache();
      }
      host.server.clearLog();
      const std::size_t before = outputs->outputs().size();
      auto player = HXAAdVideo::playerForCreative(url);
      player->play();
      platform.advance(1);
      EXPECT_TRUE(player->hasFailed());
      EXPECT_EQ(outputs->outputs().size(), before) << "no output streams it";
      EXPECT_EQ(host.requestsFor(url), 0u);
      EXPECT_EQ(host.server.bodyBytesSent(), 0);
      EXPECT_FALSE(ads->selectAdToShow("splash")) << "it is not picked";
    }
  }
}

}  // namespace
