// The asset download session against hostile playlists: each limit ends the download with an
// error and leaves nothing in the packages' folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "hostile_fixtures.h"
#include "loopback_server.h"
#include "plat/net/asset_download.h"
#include "plat_test/test_platform.h"

using namespace plat::net;
namespace fs = std::filesystem;

namespace {

class Delegate : public AssetDownloadDelegate {
 public:
  void assetDownloadDidFinishDownloadingTo(AssetDownloadTask&, const fs::path& where) override { location = where; }
  void assetDownloadDidCompleteWithError(AssetDownloadTask&, const std::optional<NetError>& e) override {
    ++completions;
    error = e;
  }
  int completions = 0;
  std::optional<NetError> error;
  fs::path location;
};

std::string mediaPlaylist(std::size_t segments, bool ended) {
  std::string out = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n";
  for (std::size_t i = 0; i < segments; ++i) out += "#EXTINF:1.0,\nseg" + std::to_string(i) + ".ts\n";
  if (ended) out += "#EXT-X-ENDLIST\n";
  return out;
}

TEST(AssetDownloadLimits, HostilePlaylistsEndInAnErrorAndLeaveNoPackage) {
  net_test::LoopbackServer server;
  plat_test::TestPlatform p;
  server.on("GET", "/live.m3u8", [](const net_test::Request&) { return net_test::Reply{200, mediaPlaylist(2, false), "application/vnd.apple.mpegurl"}; });
  server.on("GET", "/five.m3u8", [](const net_test::Request&) { return net_test::Reply{200, mediaPlaylist(5, true), "application/vnd.apple.mpegurl"}; });
  server.on("GET", "/huge.m3u8", [](const net_test::Request&) { return net_test::Reply{200, mediaPlaylist(100000, true), "application/vnd.apple.mpegurl"}; });
  server.on("GET", "/two.m3u8", [](const net_test::Request&) { return net_test::Reply{200, mediaPlaylist(2, true), "application/vnd.apple.mpegurl"}; });
  for (int i = 0; i < 5; ++i)
    server.on("GET", "/seg" + std::to_string(i) + ".ts", [](const net_test::Request&) {
      return net_test::Reply{200, std::string(600, 'x'), "video/mp2t"};
    });
  struct Case {
    const char* path;
    std::size_t maxSegments;
    std::int64_t maxBytes;
    bool packaged;
    std::int64_t code;  // of a failure
  } cases[] = {
      {"/live.m3u8", 100, 1 << 20, false, kURLErrorBadServerResponse},
      {"/five.m3u8", 3, 1 << 20, false, kURLErrorBadServerResponse},
      {"/huge.m3u8", 200000, 1 << 20, false, kURLErrorDataLengthExceedsMaximum},
      {"/two.m3u8", 100, 1000, false, kURLErrorDataLengthExceedsMaximum},
      {"/two.m3u8", 100, 1200, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.maxSegments) + " " + std::to_string(c.maxBytes));
    auto delegate = std::make_shared<Delegate>();
    auto session = AssetDownloadSession::create(p.ctx(), {"hostile"}, delegate);
    AssetDownloadOptions options;
    options.maxSegments = c.maxSegments;
    options.maxBytes = c.maxBytes;
    auto task = session->makeAssetDownloadTask(server.url(c.path), "clip", options);
    task->resume();
    p.runUntilIdle();
    ASSERT_EQ(delegate->completions, 1);
    std::error_code ec;
    std::size_t entries = 0;
    for (fs::directory_iterator it(session->assetsFolder(), ec), end; !ec && it != end; it.increment(ec)) ++entries;
    if (c.packaged) {
      EXPECT_FALSE(delegate->error);
      EXPECT_EQ(entries, 1u);
      fs::remove_all(delegate->location, ec);
      continue;
    }
    ASSERT_TRUE(delegate->error);
    EXPECT_EQ(delegate->error->code, c.code) << delegate->error->description;
    EXPECT_EQ(entries, 0u) << "no package and no partial folder";
  }
  EXPECT_LT(net_test::peakResidentBytes(), 1LL << 30);
}

}  // namespace
