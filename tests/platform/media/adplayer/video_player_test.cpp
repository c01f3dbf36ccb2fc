// The ad video player on scripted outputs (virtual clock): which sources it opens, its rate and
// time through start, stall, failure and end, and the notifications it posts with the item as
// their object.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <future>

#include "media_fixture.h"
#include "plat/context.h"
#include "plat/fake_video.h"
#include "plat/hls_relay.h"
#include "plat/net/asset_download.h"
#include "loopback_server.h"
#include "tagged_segments.h"
#include "plat/video_player.h"
#include "plat_test/test_platform.h"

namespace {

namespace fs = std::filesystem;
using plat::FakeVideoScript;
using Outcome = plat::FakeVideoScript::Outcome;

struct Fetched {
  int status = 0;
  std::string body;
};

// A GET of `url` from another thread while the loop turns (the relay fetches on the main queue).
Fetched fetch(plat_test::TestPlatform& p, const std::string& url) {
  const auto slash = url.find('/', url.find("://") + 3);
  auto answer = std::async(std::launch::async, [origin = url.substr(0, slash), path = url.substr(slash)] {
    httplib::Client client(origin);
    client.set_read_timeout(30, 0);
    Fetched out;
    if (auto r = client.Get(path.c_str())) out = {r->status, r->body};
    return out;
  });
  p.runUntilReal([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 60);
  return answer.get();
}

void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << "x";
}

TEST(VideoSourceTest, OnlyAllowedAddressesCachedFilesAndPackagesOpen) {
  plat_test::TestPlatform p;
  auto& ctx = p.ctx();
  const fs::path caches = ctx.sandbox().caches(), library = ctx.sandbox().library();
  const fs::path cached = caches / "HXAVideoCache" / "a.mp4";
  const fs::path elsewhere = caches / "Other" / "b.mp4";
  const fs::path package = library / "com.apple.UserManagedAssets.X1" / "ad_1.movpkg";
  const fs::path playlist = package / "media" / "index.m3u8";
  const fs::path strayPackage = library / "Assets" / "ad_2.movpkg";
  touch(cached);
  touch(elsewhere);
  touch(playlist);
  touch(strayPackage / "index.m3u8");

  struct Case {
    std::string source;
    std::optional<std::string> opened;
  } cases[] = {
      {"http://127.0.0.1:8080/v.mp4", "http://127.0.0.1:8080/v.mp4"},
      {"https://ads.example/v.mp4", "https://ads.example/v.mp4"},
      {"http://ads.example/v.mp4", std::nullopt},  // plain http off loopback
      {"ftp://ads.example/v.mp4", std::nullopt},
      {"rtmp://ads.example/live", std::nullopt},
      {"", std::nullopt},
      {cached.string(), cached.string()},
      {"file://" + cached.string(), cached.string()},
      {elsewhere.string(), std::nullopt},
      {(caches / "HXAVideoCache" / ".." / "Other" / "b.mp4").string(), std::nullopt},
      {(caches / "HXAVideoCache" / "missing.mp4").string(), std::nullopt},
      {"HXAVideoCache/a.mp4", std::nullopt},
      {package.string(), playlist.string()},
      {playlist.string(), playlist.string()},
      {strayPackage.string(), std::nullopt},
      {"/etc/passwd", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plat::video::playableSource(ctx, c.source), c.opened) << c.source;
  }
}

struct PlayerFixture : ::testing::Test {
  plat_test::TestPlatform p;
  std::shared_ptr<plat::FakeVideoOutputs> outputs = std::make_shared<plat::FakeVideoOutputs>(p.dispatcher());
  std::vector<std::pair<std::string, const void*>> posts;

  void SetUp() override {
    p.ctx().setService<plat::VideoOutputFactory>(outputs);
    for (const char* name : {plat::kPlayerItemDidPlayToEndTimeNotification,
                             plat::kPlayerItemFailedToPlayToEndTimeNotification,
                             plat::kPlayerItemPlaybackStalledNotification}) {
      p.ctx().notifications().addObserver(name, nullptr, nullptr, [this](const plat::Notification& n) {
        posts.emplace_back(n.name, n.object);
      });
    }
  }
  std::vector<std::string> postedNames() const {
    std::vector<std::string> out;
    for (auto& [n, o] : posts) out.push_back(n);
    return out;
  }
  // Plays a streamed list and answers the address the output opened: the relay's, or empty
  // (with the failure recorded) when none opened or it is not the relay's.
  std::string openThroughTheRelay(const std::string& list, std::shared_ptr<plat::VideoPlayer>& player) {
    player = plat::VideoPlayer::playerWithSource(list);
    player->play();
    EXPECT_TRUE(p.runUntilReal([&] { return player->hasFailed() || !outputs->outputs().empty(); }, 20));
    if (outputs->outputs().empty()) {
      ADD_FAILURE() << "no output opened";
      return {};
    }
    const std::string opened = outputs->last()->source();
    if (!plat::media::HlsRelay::isRelayAddress(opened)) {
      ADD_FAILURE() << "not the relay's address: " << opened;
      return {};
    }
    return opened;
  }
};

TEST_F(PlayerFixture, ScriptsDriveRateTimeAndNotifications) {
  const std::string url = "http://127.0.0.1:1/v.mp4";
  struct Step {
    double at;        // seconds after play()
    double rate;
    double time;
    std::vector<std::string> posted;
  };
  struct Case {
    const char* name;
    FakeVideoScript script;
    std::vector<Step> steps;
  };
  const std::string end = plat::kPlayerItemDidPlayToEndTimeNotification;
  const std::string fail = plat::kPlayerItemFailedToPlayToEndTimeNotification;
  const std::string stall = plat::kPlayerItemPlaybackStalledNotification;
  FakeVideoScript plays{Outcome::Start, 0.5, 3};
  FakeVideoScript never{Outcome::NeverStart, 0.5, 3};
  FakeVideoScript fails{Outcome::Fail, 0.5, 3};
  FakeVideoScript stalls{Outcome::Stall, 0.5, 3, 1};
  const Case cases[] = {
      {"plays to its end", plays, {{0.4, 0, 0, {}}, {1.5, 1, 1.0, {}}, {3.6, 0, 3, {end}}}},
      {"never starts", never, {{8, 0, 0, {}}}},
      {"fails", fails, {{0.4, 0, 0, {}}, {0.6, 0, 0, {fail}}}},
      {"stalls", stalls, {{1.4, 1, 0.9, {}}, {2.0, 0, 1.0, {stall}}, {9, 0, 1.0, {stall}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    posts.clear();
    outputs->script(url, c.script);
    auto item = std::make_shared<int>(7);
    auto player = plat::VideoPlayer::playerWithSource(url, item);
    EXPECT_EQ(player->notificationObject(), item.get());
    ASSERT_TRUE(player->currentFrame()) << "the poster shows before the first frame";
    player->play();
    double now = 0;
    for (const auto& s : c.steps) {
      p.advance(s.at - now);
      now = s.at;
      EXPECT_EQ(player->rate(), s.rate) << "at " << s.at;
      EXPECT_NEAR(player->currentTime(), s.time, 0.01) << "at " << s.at;
      EXPECT_EQ(postedNames(), s.posted) << "at " << s.at;
    }
    for (auto& [n, o] : posts) EXPECT_EQ(o, item.get());
  }
}

TEST_F(PlayerFixture, AnEndedVideoPlaysAgainFromZeroAndMutingReachesTheOutput) {
  const std::string url = "http://127.0.0.1:1/v.mp4";
  outputs->script(url, {Outcome::Start, 0.1, 2});
  auto player = plat::VideoPlayer::playerWithSource(url);
  player->setMuted(true);
  EXPECT_EQ(outputs->liveCount(), 1);
  player->play();
  p.advance(2.5);
  ASSERT_TRUE(player->hasEnded());
  EXPECT_EQ(player->currentTime(), 2);
  EXPECT_EQ(player->rate(), 0);
  // The ended video's output is closed; its last frame stays on show.
  EXPECT_TRUE(outputs->last()->isClosed());
  EXPECT_EQ(outputs->liveCount(), 0);
  EXPECT_TRUE(player->currentFrame());

  player->seekToZero();
  EXPECT_EQ(player->currentTime(), 0);
  player->play();
  EXPECT_EQ(outputs->liveCount(), 1) << "a new output plays it again";
  p.advance(1.1);  // the new output starts after its start latency
  EXPECT_EQ(player->rate(), 1);
  EXPECT_NEAR(player->currentTime(), 1, 0.01);
  p.advance(1.5);
  EXPECT_EQ(postedNames(), (std::vector<std::string>{plat::kPlayerItemDidPlayToEndTimeNotification,
                                                      plat::kPlayerItemDidPlayToEndTimeNotification}));
  auto out = outputs->last();
  EXPECT_TRUE(out->isMuted());
  EXPECT_EQ(player->notificationObject(), player.get());

  EXPECT_EQ(outputs->liveCount(), 0);

  // A player freed while it plays closes its output; so does a failed one.
  outputs->script(url, {Outcome::Start, 0.1, 60});
  player = plat::VideoPlayer::playerWithSource(url);
  player->play();
  p.advance(1);
  out = outputs->last();
  EXPECT_EQ(outputs->liveCount(), 1);
  player.reset();
  EXPECT_TRUE(out->isClosed()) << "a freed player closes its output";
  outputs->script(url, {Outcome::Fail, 0.1, 60});
  player = plat::VideoPlayer::playerWithSource(url);
  player->play();
  p.advance(1);
  ASSERT_TRUE(player->hasFailed());
  EXPECT_EQ(outputs->liveCount(), 0);
}

TEST_F(PlayerFixture, ARefusedSourceFailsWithoutAnOutput) {
  auto player = plat::VideoPlayer::playerWithSource("ftp://ads.example/v.mp4");
  player->play();
  p.runUntilIdle();
  EXPECT_TRUE(outputs->outputs().empty());
  EXPECT_EQ(postedNames(), std::vector<std::string>{plat::kPlayerItemFailedToPlayToEndTimeNotification});
  EXPECT_EQ(player->rate(), 0);
}

// A streamed HLS playlist is fetched and checked by the player before any output (libmpv in the
// app) is made: one of a million segments, a live one (no end marker), one over the segment
// limit and one naming a local file are refused with the failure notification and no output;
// a playable one (a master playlist's first variant) opens as the address of the player's relay
// on loopback, never the host's address itself, which serves a list the player wrote, and the
// relay goes with the player.
TEST_F(PlayerFixture, AStreamedPlaylistOpensOnlyWithinThePackageLimits) {
  // Outlives the test's platform, whose HTTP client keeps its connections open until it goes (a
  // server stopped first would wait out their keep-alive).
  static media_test::LoopbackServer server;
  auto playlist = [](std::size_t segments, bool ended, const std::string& uri = "seg.ts") {
    std::string out = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n";
    const std::string entry = "#EXTINF:1.0,\n" + uri + "\n";
    out.reserve(out.size() + segments * entry.size() + 16);
    for (std::size_t i = 0; i < segments; ++i) out += entry;
    return out + (ended ? "#EXT-X-ENDLIST\n" : "");
  };
  const std::string type = "application/vnd.apple.mpegurl";
  server.serve("/million.m3u8", playlist(1000000, true), type);
  server.serve("/live.m3u8", playlist(3, false), type);
  server.serve("/many.m3u8", playlist(2001, true), type);
  server.serve("/local.m3u8", playlist(2, true, "file:///etc/passwd"), type);
  server.serve("/vod.m3u8", playlist(2, true), type);
  server.serve("/master.m3u8", "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=150000\nvod.m3u8\n", type);
  struct Case {
    const char* path;
    bool opens;
  } cases[] = {
      {"/million.m3u8", false}, {"/live.m3u8", false}, {"/many.m3u8", false},
      {"/local.m3u8", false},   {"/vod.m3u8", true},   {"/master.m3u8", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    posts.clear();
    const std::size_t before = outputs->outputs().size();
    auto player = plat::VideoPlayer::playerWithSource(server.url(c.path));
    player->play();
    EXPECT_EQ(outputs->outputs().size(), before) << "no output before the check";
    ASSERT_TRUE(p.runUntilReal([&] { return player->hasFailed() || outputs->outputs().size() > before; }, 20));
    if (!c.opens) {
      EXPECT_EQ(outputs->outputs().size(), before);
      EXPECT_EQ(postedNames(), std::vector<std::string>{plat::kPlayerItemFailedToPlayToEndTimeNotification});
      EXPECT_EQ(player->rate(), 0);
      continue;
    }
    ASSERT_EQ(outputs->outputs().size(), before + 1);
    const std::string opened = outputs->last()->source();
    EXPECT_TRUE(plat::media::HlsRelay::isRelayAddress(opened)) << opened;
    EXPECT_EQ(plat::media::HlsRelay::liveCount(), 1);
    const auto text = fetch(p, opened);
    EXPECT_EQ(text.status, 200);
    EXPECT_EQ(text.body, "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-PLAYLIST-TYPE:VOD\n#EXTINF:1,\n"
                         "file-0.ts\n#EXTINF:1,\nfile-1.ts\n#EXT-X-ENDLIST\n");
    EXPECT_FALSE(player->hasFailed());
    p.advance(1);
    EXPECT_EQ(player->rate(), 1) << "it plays once the check has passed";
    player.reset();
    EXPECT_EQ(plat::media::HlsRelay::liveCount(), 0) << "the relay goes with its output";
  }
}

}  // namespace

namespace {

// The relay of a streamed playlist fetches each segment itself, within the package limit's
// per-segment share (here 256 MiB over 1000 segments), and answers an error instead of a
// segment that is over the share or a further list of addresses (also behind ID3 tags however
// far they reach), or whose tags hide what follows them; an endless one, answered as it arrives,
// is never answered whole. It serves nothing outside the list it wrote.
TEST_F(PlayerFixture, TheRelayServesOnlyMediaWithinTheSegmentBound) {
  static net_test::LoopbackServer server;  // outlives the platform's HTTP client (keep-alive)
  const std::int64_t share = (256LL << 20) / 1000;
  const std::string nested = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nseg0.ts\n#EXT-X-ENDLIST\n";
  struct Case {
    const char* name;
    net_test::Reply reply;
    int status;  // 0: never a whole answer (refused, or cut short once begun)
  };
  net_test::Reply endless{200, "", "video/mp2t"};
  endless.endless = true;
  std::vector<Case> cases = {
      {"a segment within the share", {200, std::string(static_cast<std::size_t>(share), 'G'), "video/mp2t"}, 200},
      {"an endless segment", endless, 0},
      {"a segment one byte over the share", {200, std::string(static_cast<std::size_t>(share) + 1, 'G'), "video/mp2t"}, 502},
      {"a playlist as a segment", {200, nested, "video/mp2t"}, 502},
      {"a playlist behind an ID3 tag", {200, std::string("ID3\x04\x00\x00\x00\x00\x00\x00", 10) + nested, "video/mp2t"}, 502},
  };
  for (const auto& tagged : net_test::taggedSegments())
    cases.push_back({tagged.name, {200, tagged.body, "video/mp2t"}, tagged.playlist ? 502 : 200});
  std::string list = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n";
  for (int i = 0; i < 1000; ++i) list += "#EXTINF:1.0,\nseg" + std::to_string(i % std::size(cases)) + ".ts\n";
  list += "#EXT-X-ENDLIST\n";
  server.on("GET", "/hostile.m3u8", [list](const net_test::Request&) { return net_test::Reply{200, list, "application/vnd.apple.mpegurl"}; });
  for (std::size_t i = 0; i < std::size(cases); ++i)
    server.on("GET", "/seg" + std::to_string(i) + ".ts", [reply = cases[i].reply](const net_test::Request&) { return reply; });

  std::shared_ptr<plat::VideoPlayer> player;
  const std::string opened = openThroughTheRelay(server.url("/hostile.m3u8"), player);
  ASSERT_FALSE(opened.empty());
  const std::string folder = opened.substr(0, opened.rfind('/') + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const auto got = fetch(p, folder + "file-" + std::to_string(i) + ".ts");
    if (cases[i].status == 0) {
      EXPECT_NE(got.status, 200);
    } else {
      EXPECT_EQ(got.status, cases[i].status);
    }
    if (got.status == 200) {
      EXPECT_EQ(got.body, cases[i].reply.body);
    } else {
      EXPECT_TRUE(got.body.empty());
    }
    EXPECT_EQ(server.count("/seg" + std::to_string(i) + ".ts"), 1u);
  }
  std::error_code ec;
  EXPECT_TRUE(fs::is_empty(p.ctx().sandbox().temporary(), ec)) << "no downloaded segment stays behind";
  const std::string origin = opened.substr(0, opened.find('/', 7));
  for (const std::string& outside : {folder + "file-1000.ts", folder + "file-0", folder + "../index.m3u8", origin + "/index.m3u8", origin + "/etc/passwd"})
    EXPECT_EQ(fetch(p, outside).status, 404) << outside;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  EXPECT_LT(usage.ru_maxrss * 1024LL, 1LL << 30) << "peak resident";
}

// An offline package's own files go through the same check when the relay serves them: media
// behind ID3 tags is served whole, a further list behind them, or tags that hide what follows
// them, is refused.
TEST_F(PlayerFixture, TheRelayServesOnlyMediaOfAPackage) {
  const auto cases = net_test::taggedSegments();
  const fs::path folder = p.ctx().sandbox().caches() / "package";
  fs::create_directories(folder);
  plat::net::HlsPlaylist media;
  media.ended = true;
  std::vector<plat::media::HlsRelay::File> files;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const fs::path file = folder / ("segment_" + std::to_string(i) + ".ts");
    std::ofstream(file, std::ios::binary) << cases[i].body;
    media.segments.emplace_back(1.0, file.filename().string());
    files.push_back({"", file});
  }
  auto relay = plat::media::HlsRelay::start(p.ctx().dispatcher(), nullptr, media, files, 1 << 20,
                                            p.ctx().sandbox().temporary());
  ASSERT_TRUE(relay);
  const std::string base = relay->url().substr(0, relay->url().rfind('/') + 1);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const auto got = fetch(p, base + plat::media::HlsRelay::fileName(i, files[i]));
    EXPECT_EQ(got.status, cases[i].playlist ? 502 : 200);
    EXPECT_EQ(got.body, cases[i].playlist ? "" : cases[i].body);
  }
}

// A chunked body as far as it has come, and whether its last chunk is in.
std::pair<std::string, bool> dechunk(std::string_view raw) {
  std::string body;
  for (;;) {
    const auto eol = raw.find("\r\n");
    if (eol == std::string_view::npos) return {body, false};
    std::size_t size = 0;
    if (std::from_chars(raw.data(), raw.data() + eol, size, 16).ptr != raw.data() + eol) return {body, false};
    const auto data = raw.substr(eol + 2);
    if (size == 0) return {body, data.substr(0, 2) == "\r\n"};
    body.append(data.substr(0, size));
    if (data.size() < size + 2 || data.substr(size, 2) != "\r\n") return {body, false};
    raw = data.substr(size + 2);
  }
}

struct Answer {
  std::string head;   // status line and fields
  std::string body;   // decoded
  bool whole = false;  // a chunked body's last chunk arrived
};

// A GET of `path` from the server at `port` over a socket of the test's own, read in another
// thread as the answer arrives, so that the test sees how far it has come.
class AnswerReader {
 public:
  AnswerReader(int port, const std::string& path, std::size_t first)
      : answer_(std::async(std::launch::async, [this, port, path, first] { return read(port, path, first); })) {}
  // Whether `first` bytes of the body have arrived.
  bool firstPartIn() const { return firstPartIn_; }
  bool ended() const { return answer_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }
  Answer get() { return answer_.get(); }

 private:
  Answer read(int port, const std::string& path, std::size_t first) {
    Answer out;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval timeout{30, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
      ::close(fd);
      return out;
    }
    std::string raw;
    char buffer[16384];
    for (;;) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) break;  // the end, or a reset
      raw.append(buffer, static_cast<std::size_t>(n));
      const auto end = raw.find("\r\n\r\n");
      if (end == std::string::npos || firstPartIn_) continue;
      const std::string_view rest = std::string_view(raw).substr(end + 4);
      firstPartIn_ = (raw.find("chunked") < end ? dechunk(rest).first.size() : rest.size()) >= first;
    }
    ::close(fd);
    const auto end = raw.find("\r\n\r\n");
    if (end == std::string::npos) return out;
    out.head = raw.substr(0, end + 2);
    if (out.head.find("Transfer-Encoding: chunked\r\n") != std::string::npos) {
      std::tie(out.body, out.whole) = dechunk(std::string_view(raw).substr(end + 4));
    } else {
      out.body = raw.substr(end + 4);
    }
    return out;
  }

  std::atomic<bool> firstPartIn_{false};
  std::future<Answer> answer_;
};

// A slow host's segment reaches the demuxer as it arrives: the host sends its first part and
// holds back the rest until the relay's head and that part have come through. A segment within
// the share is then answered whole; one that runs past the share is cut off without the body's
// end (never an answer that claims to be whole); one that starts as a playlist is refused with
// nothing of its body while the host still holds back the rest. A relay that goes while the
// host holds back a segment cuts that answer off too, and leaves nothing behind.
TEST_F(PlayerFixture, TheRelayAnswersASlowSegmentAsItsBytesArrive) {
  static net_test::LoopbackServer server;  // outlives the platform's HTTP client (keep-alive)
  const std::size_t share = (256u << 20) / 1000;
  const std::size_t firstPart = 5000;  // what the host sends at once (past the start looked at)
  auto bytes = [](std::size_t size) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(i * 7 % 251);
    return out;
  };
  std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nseg0.ts\n";
  while (playlist.size() < 4 * firstPart) playlist += "#EXTINF:1,\nseg0.ts\n";
  struct Case {
    const char* name;
    std::string body;
    bool chunked;      // the host sends it without a length
    bool served;       // the relay answers 200 (else 502 and no body)
    bool whole;        // its answer is the whole body, ended
  };
  const Case cases[] = {
      {"a slow segment with a length", bytes(5 * firstPart), false, true, true},
      {"a slow segment without a length", bytes(5 * firstPart), true, true, true},
      {"a slow segment past the share", bytes(share + 1), true, true, false},
      {"a slow segment that starts as a playlist", playlist, false, false, false},
      {"a slow segment when the relay goes", bytes(5 * firstPart), false, true, false},
  };
  const std::size_t stopRow = std::size(cases) - 1;
  std::string list = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n";
  for (int i = 0; i < 1000; ++i) list += "#EXTINF:1.0,\nslow" + std::to_string(i % std::size(cases)) + ".ts\n";
  list += "#EXT-X-ENDLIST\n";
  server.on("GET", "/slow.m3u8", [list](const net_test::Request&) { return net_test::Reply{200, list, "application/vnd.apple.mpegurl"}; });
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    net_test::Reply reply{200, cases[i].body, "video/mp2t"};
    reply.stallAfter = static_cast<long>(firstPart);
    reply.stallSeconds = 30;  // a bound only: the test opens the gate
    reply.gate = "slow" + std::to_string(i);
    reply.chunked = cases[i].chunked;
    server.on("GET", "/slow" + std::to_string(i) + ".ts", [reply](const net_test::Request&) { return reply; });
  }

  std::shared_ptr<plat::VideoPlayer> player;
  const std::string opened = openThroughTheRelay(server.url("/slow.m3u8"), player);
  ASSERT_FALSE(opened.empty());
  const int port = std::stoi(opened.substr(std::string("http://127.0.0.1:").size()));
  const std::string folder = opened.substr(opened.find('/', 7), opened.rfind('/') + 1 - opened.find('/', 7));
  // The loop turns while a download is in flight (instead of waiting for its end), so that the
  // test sees and acts on an answer that is under way.
  p.dispatcher().setExternalWaitLimit(0.02);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    const std::string gate = "slow" + std::to_string(i);
    AnswerReader reader(port, folder + "file-" + std::to_string(i) + ".ts", firstPart);
    p.runUntilReal([&] { return reader.firstPartIn() || reader.ended(); }, 60);
    const bool firstPartIn = reader.firstPartIn();
    if (i == stopRow) {
      player.reset();
      EXPECT_EQ(plat::media::HlsRelay::liveCount(), 0);
    } else {
      server.open(gate);
    }
    p.runUntilReal([&] { return reader.ended(); }, 60);
    const Answer got = reader.get();
    server.open(gate);  // a held-back reply the relay gave up on ends
    EXPECT_EQ(server.count("/" + gate + ".ts"), 1u);
    std::error_code ec;
    EXPECT_TRUE(fs::is_empty(p.ctx().sandbox().temporary(), ec)) << "nothing of the download stays behind";
    if (!c.served) {
      EXPECT_EQ(got.head.substr(0, 12), "HTTP/1.1 502");
      EXPECT_TRUE(got.body.empty());
      EXPECT_FALSE(firstPartIn);
      continue;
    }
    EXPECT_EQ(got.head.substr(0, 12), "HTTP/1.1 200") << got.head;
    EXPECT_NE(got.head.find("Transfer-Encoding: chunked\r\n"), std::string::npos) << got.head;
    EXPECT_TRUE(firstPartIn) << "the first part comes through while the host holds back the rest";
    EXPECT_EQ(got.whole, c.whole);
    if (c.whole) {
      EXPECT_TRUE(got.body == c.body) << got.body.size() << " of " << c.body.size() << " bytes";
    } else {
      EXPECT_GE(got.body.size(), firstPart);
      EXPECT_LT(got.body.size(), c.body.size());
      EXPECT_TRUE(c.body.compare(0, got.body.size(), got.body) == 0) << "what came is the body's start";
    }
  }
  p.dispatcher().setExternalWaitLimit(30);
}

// A local peer that sends a request head one byte at a time and never ends it: each byte goes
// after waiting up to a second for the relay to end the connection, kMaxBytes at most.
class Trickler {
 public:
  static constexpr int kMaxBytes = 40;
  explicit Trickler(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return;
    run_ = std::async(std::launch::async, [this] { trickle(); });
  }
  ~Trickler() {
    quit_ = true;
    if (run_.valid()) run_.wait();
    ::close(fd_);
  }
  int sent() const { return sent_; }
  bool dropped() const { return dropped_; }
  bool done() const { return !run_.valid() || run_.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }

 private:
  void trickle() {
    const std::string start = "GET /";
    for (int i = 0; i < kMaxBytes && !quit_; ++i) {
      const char c = i < static_cast<int>(start.size()) ? start[static_cast<std::size_t>(i)] : 'a';
      if (::send(fd_, &c, 1, MSG_NOSIGNAL) != 1) break;
      ++sent_;
      pollfd fds{fd_, POLLIN, 0};
      if (::poll(&fds, 1, 1000) > 0) break;  // the end of the connection, or a reset
    }
    dropped_ = !quit_ && sent_ < kMaxBytes;
  }

  int fd_;
  std::atomic<int> sent_{0};
  std::atomic<bool> dropped_{false}, quit_{false};
  std::future<void> run_;
};

// A peer that trickles its request head holds nothing of the relay: another peer's request is
// answered meanwhile, the trickling one is dropped within a few seconds (a few of its bytes),
// and the relay's end stops it at once, the trickling peer's connection with it.
TEST_F(PlayerFixture, TheRelayDropsATricklingPeerAndStopsAtOnce) {
  const fs::path segment = p.ctx().sandbox().temporary() / "relay-segment.ts";
  std::ofstream(segment, std::ios::binary) << std::string(1000, 'G');
  plat::net::HlsPlaylist media;
  media.segments = {{1.0, "seg.ts"}};
  media.ended = true;
  enum class Then { AnotherAsks, Waits, RelayStops };
  struct Case {
    const char* name;
    Then then;
  } cases[] = {
      {"another peer asks meanwhile", Then::AnotherAsks},
      {"the head never ends", Then::Waits},
      {"the relay stops", Then::RelayStops},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto relay = plat::media::HlsRelay::start(p.dispatcher(), nullptr, media, {{"", segment}}, 1 << 20,
                                             p.ctx().sandbox().temporary());
    ASSERT_TRUE(relay);
    const std::string url = relay->url();
    const int port = std::stoi(url.substr(std::string("http://127.0.0.1:").size()));
    Trickler trickler(port);
    ASSERT_TRUE(p.runUntilReal([&] { return trickler.sent() >= 1; }, 10));
    switch (c.then) {
      case Then::AnotherAsks: {
        AnswerReader reader(port, url.substr(url.find('/', 7)), 1);
        p.runUntilReal([&] { return reader.ended(); }, 60);
        const Answer got = reader.get();
        EXPECT_EQ(got.head.substr(0, 12), "HTTP/1.1 200") << got.head;
        EXPECT_NE(got.body.find("#EXTINF:1,\nfile-0.ts\n"), std::string::npos) << got.body;
        EXPECT_FALSE(trickler.dropped()) << "answered while the trickling peer still held its connection";
        break;
      }
      case Then::Waits:
        ASSERT_TRUE(p.runUntilReal([&] { return trickler.done(); }, 60));
        EXPECT_TRUE(trickler.dropped());
        EXPECT_LE(trickler.sent(), 5) << "dropped within a few seconds";
        break;
      case Then::RelayStops: {
        relay.reset();
        const int sentByTheEnd = trickler.sent();
        EXPECT_LE(sentByTheEnd, 2) << "the relay's end waited on the peer";
        ASSERT_TRUE(p.runUntilReal([&] { return trickler.done(); }, 60));
        EXPECT_TRUE(trickler.dropped()) << "its connection ends with the relay";
        break;
      }
    }
  }
  EXPECT_EQ(plat::media::HlsRelay::liveCount(), 0);
}

}  // namespace
