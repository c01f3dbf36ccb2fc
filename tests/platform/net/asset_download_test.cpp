// The asset download session against hostile playlists: each limit ends the download with an
// error and leaves nothing in the packages' folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "hostile_fixtures.h"
#include "loopback_server.h"
#include "tagged_segments.h"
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

// The playlist check reads lines where the player's demuxer ends them ("\n", "\r\n", a lone
// "\r" and a NUL byte): entries smuggled behind a carriage return or a NUL (also inside a header
// line the written list carries) are checked like any other, and refused when they name a local
// file, a host the address check refuses, a key, a map, a further playlist (a variant leading to
// a live list), a segment that is itself a playlist, or more segments than the limit. A list
// that passes is written anew with its header values formatted by the writer: a value that is
// not a bounded decimal number is left out.
TEST(AssetDownloadLimits, TheCheckReadsEveryEntryTheDemuxerWould) {
  net_test::LoopbackServer server;
  plat_test::TestPlatform p;
  const std::string head = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\n";
  const std::string nul(1, '\0');
  // Each smuggling line starts with an allowed address, as a host would send it.
  const std::string seg0 = server.url("/seg0.ts");
  auto manyOnOneLine = [](const std::string& first, const std::string& end) {
    std::string line = first;
    line.reserve(line.size() + 15000 * 20);
    for (int i = 0; i < 15000; ++i) line += end + "#EXTINF:1.0," + end + "seg0.ts";
    return line + "\n";
  };
  const std::string tail = "#EXTINF:1.0,\nseg0.ts\n#EXT-X-ENDLIST\n";
  server.on("GET", "/live.m3u8", [](const net_test::Request&) {
    return net_test::Reply{200, "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nseg0.ts\n", "application/vnd.apple.mpegurl"};
  });
  struct Case {
    const char* name;
    std::string body;
    std::size_t segments;  // when it passes
    std::string headers;   // of the written list, when it passes
  } cases[] = {
      {"a local file behind \\r", head + seg0 + "\r#EXTINF:1.0,\rfile:///etc/passwd\n#EXT-X-ENDLIST\n", 0, ""},
      {"a refused host behind \\r", head + seg0 + "\r#EXTINF:1.0,\rhttp://ads.example/x.ts\n#EXT-X-ENDLIST\n", 0, ""},
      {"a key behind \\r", head + "seg0.ts\r#EXT-X-KEY:METHOD=AES-128,URI=\"key\"\r#EXTINF:1.0,\rseg1.ts\n#EXT-X-ENDLIST\n", 0, ""},
      {"a map behind \\r", head + seg0 + "\r#EXT-X-MAP:URI=\"file:///etc/passwd\"\n#EXT-X-ENDLIST\n", 0, ""},
      {"15,000 segments on one line", head + manyOnOneLine("seg0.ts", "\r") + "#EXT-X-ENDLIST\n", 0, ""},
      {"a refused host behind NUL in the version", "#EXTM3U\n#EXT-X-VERSION:3" + nul + "#EXTINF:1.0," + nul + "http://127.0.0.2/x.ts\n" + tail, 0, ""},
      {"a key behind NUL in the target duration", "#EXTM3U\n#EXT-X-TARGETDURATION:1" + nul + "#EXT-X-KEY:METHOD=AES-128,URI=\"key\"\n" + tail, 0, ""},
      {"a map behind NUL in the sequence", "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:0" + nul + "#EXT-X-MAP:URI=\"file:///etc/passwd\"\n" + tail, 0, ""},
      {"a live variant behind NUL in the version", "#EXTM3U\n#EXT-X-VERSION:3" + nul + "#EXT-X-STREAM-INF:BANDWIDTH=1" + nul + "live.m3u8\n" + tail, 0, ""},
      {"15,000 segments behind NUL in the version", "#EXTM3U\n" + manyOnOneLine("#EXT-X-VERSION:3", nul) + tail, 0, ""},
      {"a playlist as a segment", head + "inner.m3u8?x=1\n#EXT-X-ENDLIST\n", 0, ""},
      {"an address with a control character", head + "seg\x0b" "0.ts\n#EXT-X-ENDLIST\n", 0, ""},
      {"an address with white space in front", head + " seg0.ts\n#EXT-X-ENDLIST\n", 0, ""},
      {"\\r\\n line ends", "#EXTM3U\r\n#EXT-X-TARGETDURATION:1\r\n#EXTINF:1.0,\r\nseg0.ts\r\n#EXTINF:1.0,\r\nseg1.ts\r\n#EXT-X-ENDLIST\r\n", 2,
       "#EXT-X-TARGETDURATION:1\n"},
      {"\\r line ends", "#EXTM3U\r#EXT-X-TARGETDURATION:1\r#EXTINF:1.0,\rseg0.ts\r#EXT-X-ENDLIST\r", 1, "#EXT-X-TARGETDURATION:1\n"},
      {"header values the writer formats",
       "#EXTM3U\n#EXT-X-VERSION:3 \t\n#EXT-X-TARGETDURATION:+1\n#EXT-X-MEDIA-SEQUENCE:7\n#EXT-X-INDEPENDENT-SEGMENTS\n" + tail, 1,
       "#EXT-X-VERSION:3\n#EXT-X-MEDIA-SEQUENCE:7\n#EXT-X-INDEPENDENT-SEGMENTS\n"},
      {"header values out of bounds", "#EXTM3U\n#EXT-X-VERSION:99\n#EXT-X-TARGETDURATION:1e9\n#EXT-X-MEDIA-SEQUENCE:99999999999\n" + tail, 1, ""},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string path = "/list" + std::to_string(i) + ".m3u8";
    server.on("GET", path, [body = c.body](const net_test::Request&) {
      return net_test::Reply{200, body, "application/vnd.apple.mpegurl"};
    });
    int calls = 0;
    std::optional<CheckedMediaPlaylist> checked;
    std::optional<NetError> error;
    fetchMediaPlaylist(httpClient(p.ctx()), server.url(path), AssetDownloadOptions{}, nullptr,
                       [&](std::optional<CheckedMediaPlaylist> list, std::optional<NetError> e) {
                         ++calls;
                         checked = std::move(list);
                         error = std::move(e);
                       });
    for (int turn = 0; turn < 100 && calls == 0; ++turn) p.runUntilIdle();
    ASSERT_EQ(calls, 1);
    if (!c.segments) {
      EXPECT_FALSE(checked) << "refused";
      if (error) {
        EXPECT_EQ(error->code, kURLErrorBadServerResponse) << error->description;
      }
      continue;
    }
    ASSERT_TRUE(checked) << error->description;
    const auto files = mediaPlaylistFiles(*checked);
    ASSERT_EQ(files.size(), c.segments);
    EXPECT_EQ(files[0], server.url("/seg0.ts"));
    const std::string written = standaloneMediaPlaylist(*checked);
    EXPECT_EQ(written.substr(0, written.find("#EXT-X-PLAYLIST-TYPE:VOD\n")), "#EXTM3U\n" + c.headers);
    EXPECT_EQ(written.find_first_of(std::string("\r\0", 2)), std::string::npos);
  }
  EXPECT_EQ(server.count("/key"), 0u);
  EXPECT_EQ(server.count("/live.m3u8"), 1u) << "a variant leads to a list checked like any other";
}

// A segment of a package download whose body is a further list of addresses ends the download,
// also behind ID3 tags that reach past the first 4096 bytes, as does one whose tags hide what
// follows them; media behind such tags makes a package.
TEST(AssetDownloadLimits, ASegmentThatIsAPlaylistEndsTheDownload) {
  std::vector<net_test::TaggedSegment> cases = {{"a playlist", mediaPlaylist(3, true), true}};
  for (auto& tagged : net_test::taggedSegments()) cases.push_back(std::move(tagged));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    net_test::LoopbackServer server;
    plat_test::TestPlatform p;
    server.on("GET", "/two.m3u8", [](const net_test::Request&) { return net_test::Reply{200, mediaPlaylist(2, true), "application/vnd.apple.mpegurl"}; });
    server.on("GET", "/seg0.ts", [](const net_test::Request&) { return net_test::Reply{200, std::string(600, 'G'), "video/mp2t"}; });
    server.on("GET", "/seg1.ts", [body = c.body](const net_test::Request&) { return net_test::Reply{200, body, "video/mp2t"}; });
    auto delegate = std::make_shared<Delegate>();
    auto session = AssetDownloadSession::create(p.ctx(), {"nested"}, delegate);
    auto task = session->makeAssetDownloadTask(server.url("/two.m3u8"), "clip");
    task->resume();
    p.runUntilIdle();
    ASSERT_EQ(delegate->completions, 1);
    EXPECT_EQ(server.count("/seg1.ts"), 1u);
    EXPECT_EQ(delegate->error.has_value(), c.playlist);
    if (delegate->error) {
      EXPECT_EQ(delegate->error->code, kURLErrorBadServerResponse);
    }
    if (!c.playlist) {
      EXPECT_FALSE(delegate->location.empty());
      continue;
    }
    std::error_code ec;
    EXPECT_TRUE(fs::is_empty(session->assetsFolder(), ec) || !fs::exists(session->assetsFolder()));
    EXPECT_EQ(server.count("/seg2.ts"), 0u) << "nothing the nested list names";
  }
}

// The start of a body that a demuxer would read as a list of further addresses, also behind
// ID3 tags however far they reach; a body whose tags hide what follows them is refused too.
TEST(AssetDownloadLimits, PlaylistBodiesAreToldFromMedia) {
  const std::string id3 = net_test::id3Tag(5);
  struct Case {
    std::string name, head;
    bool playlist;
  };
  std::vector<Case> cases = {
      {"a playlist", "#EXTM3U\n#EXTINF:1,\nx.ts\n", true},
      {"a playlist after a byte order mark and blanks", "\xEF\xBB\xBF  \n#EXTM3U\n", true},
      {"a playlist behind a small tag", id3 + "#EXTM3U\n", true},
      {"an XML manifest", "<?xml version=\"1.0\"?><MPD>", true},
      {"a concat script", "ffconcat version 1.0\nfile x\n", true},
      {"a transport stream", net_test::kTsPacket, false},
      {"a transport stream behind a small tag", id3 + net_test::kTsPacket, false},
      {"an MP4 file", std::string("\0\0\0\x18", 4) + "ftypisom", false},
      {"nothing", "", false},
      {"a tag's header cut short", "ID3\x04", true},
      {"a tag and nothing after it", id3, true},
  };
  for (auto& tagged : net_test::taggedSegments()) cases.push_back({tagged.name, tagged.body, tagged.playlist});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(isPlaylistBody(c.head), c.playlist);
    // What a reader takes of the body for the check: all of these, as none is longer than that.
    EXPECT_GE(segmentHeadBytes(c.head), c.head.size());
  }
  // A reader of a long body takes the tags and 4096 bytes after them; of tags too long for that,
  // no more than it has.
  const std::string longBody = net_test::id3Tag(6000) + std::string(100000, 'G');
  EXPECT_EQ(segmentHeadBytes(""), 4096u);
  EXPECT_EQ(segmentHeadBytes(longBody.substr(0, 4096)), 6010u + 4096u);
  const std::string endless = net_test::id3Tag(100, false, 0x0FFFFFFF) + std::string(100000, 'G');
  EXPECT_EQ(segmentHeadBytes(endless.substr(0, 4096)), 4096u);
}
