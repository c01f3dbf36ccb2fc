// Video creatives from a hostile ad host, served by a loopback server of the test's own: every
// download is bounded by its own limit (on the decoded size) and by the budget of the ad video
// cache as a whole; a refused creative leaves nothing behind, and nothing already cached goes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "HXAAdVideo.h"
#include "HXAAdsManager.h"
#include "hostile_fixtures.h"
#include "loopback_server.h"
#include "plat/context.h"
#include "plat/fake_video.h"
#include "plat_test/test_platform.h"

namespace fs = std::filesystem;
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
  struct Case {
    const char* name;
    const char* path;
    std::int64_t budget;  // 0: the default
    bool cached;
    bool requested;  // whether the host was asked at all
  } cases[] = {
      {"a gzip MP4 that inflates past the creative's limit", "/bomb.mp4", 0, false, true},
      {"an MP4 larger than the room left", "/small.mp4", 3000, false, true},
      {"an MP4 with no room left", "/small.mp4", 2000, false, false},
      {"an HLS package larger than the room left", "/hls/index.m3u8", 3000, false, true},
      {"an HLS package with no room left", "/hls/index.m3u8", 2000, false, false},
      {"an MP4 that fits", "/small.mp4", 4000, true, true},
      {"an HLS package that fits", "/hls/index.m3u8", 4500, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::error_code ec;
    for (const auto& f : listing(cache)) fs::remove(f, ec);
    fs::remove_all(ads->hlsDownloadSession()->assetsFolder(), ec);
    std::ofstream(seed, std::ios::binary) << mp4Body(2000);
    HXAAdsManager::VideoDownloadOptions options;
    if (c.budget) options.cacheBudgetBytes = c.budget;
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

}  // namespace
