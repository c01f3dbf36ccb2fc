// The ad video player on libmpv (no audio output): a generated MP4 over loopback plays to its
// end with real frames that a player layer draws, the stand-in service's clips (MP4 and HLS)
// show their picture, a missing video fails, and none of it touches the chapter engine, which
// keeps playing.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>

#include "media_fixture.h"
#include "mpv_harness.h"
#include "plat/context.h"
#include "plat/fake_engine.h"
#include "plat/hls_relay.h"
#include "plat/mpv_engine.h"
#include "plat/mpv_video.h"
#include "plat/render/cairo_renderer.h"
#include "plat/render/display_list.h"
#include "plat/ui/view.h"
#include "plat/video_player.h"
#include "plat_test/test_platform.h"
#include "private_bus.h"
#include "pulse_server.h"
#include "service/stand_in_service.h"

namespace {

namespace fs = std::filesystem;

// Starts the engine as soon as its source is prepared.
struct StartWhenPrepared : plat::EngineListener {
  plat::MediaEngine* engine = nullptr;
  void onEvent(int event) override {
    if (event == plat::engine_event::kPrepared && engine) engine->start();
  }
};

// A solid-colour MP4 made with libmpv's encoder from lavfi's colour source.
bool encodeColourMp4(const std::string& path, const std::string& colour, double seconds) {
  std::ostringstream src;
  src << "av://lavfi:color=c=" << colour << ":s=160x90:r=10:d=" << seconds;
  return media_test::encodeWithMpv(src.str(), path,
                                   {{"audio", "no"}, {"of", "mp4"}, {"ovc", "mpeg4"}, {"ovcopts", "qscale=2"}});
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

struct MpvVideoFixture : ::testing::Test {
  plat_test::TestPlatform p;
  media_test::LoopbackServer server;
  std::vector<std::string> posts;

  void SetUp() override {
    p.ctx().setService<plat::VideoOutputFactory>(plat::MpvVideoOutputs::create(p.dispatcher(), {"null", 640, {}}));
    for (const char* name : {plat::kPlayerItemDidPlayToEndTimeNotification,
                             plat::kPlayerItemFailedToPlayToEndTimeNotification}) {
      p.ctx().notifications().addObserver(name, nullptr, nullptr,
                                          [this](const plat::Notification& n) { posts.push_back(n.name); });
    }
  }
  // A video plays in real time; the loop runs its posted frames and its end as they come.
  bool runUntil(const std::function<bool()>& done, double realSeconds = 30) { return p.runUntilReal(done, realSeconds); }
};

TEST_F(MpvVideoFixture, AGeneratedMp4PlaysToItsEndWithFramesTheLayerDrawsBesideAPlayingChapter) {
  const plat_test::TempDir dir("vexo-mp4");
  const fs::path mp4 = dir / "red.mp4";
  ASSERT_TRUE(encodeColourMp4(mp4.string(), "0xFF0000", 1.5));
  server.serve("/red.mp4", readFile(mp4), "video/mp4");

  // A chapter plays on the chapter engine the whole time.
  auto engines = plat::FakeEngineFactory::create(p.dispatcher());
  p.ctx().setService<plat::MediaEngineFactory>(engines);
  plat::FakeSource chapterSource;
  chapterSource.durationMs = 600000;
  engines->addSource("http://127.0.0.1:1/chapter.mp3", chapterSource);
  auto chapter = std::static_pointer_cast<plat::FakeEngine>(engines->create("chapter"));
  chapter->setSource("http://127.0.0.1:1/chapter.mp3");
  chapter->prepare();
  p.advance(0.2);
  chapter->start();
  p.advance(0.2);
  ASSERT_EQ(chapter->status(), plat::EngineStatus::Started);

  auto player = plat::VideoPlayer::playerWithSource(server.url("/red.mp4"));
  player->setMuted(true);
  int frames = 0;
  player->setFrameHandler([&] { ++frames; });
  player->play();
  ASSERT_TRUE(runUntil([&] { return player->hasEnded(); })) << "the video reaches its end";
  EXPECT_GT(frames, 3) << "frames arrive while it plays";
  EXPECT_EQ(posts, std::vector<std::string>{plat::kPlayerItemDidPlayToEndTimeNotification});
  EXPECT_EQ(player->rate(), 0);
  EXPECT_GT(player->currentTime(), 1.0);

  // The last frame stays, and a player layer draws it (aspect fit, black bars).
  auto frame = player->currentFrame();
  ASSERT_TRUE(frame && frame->pixels());
  EXPECT_EQ(frame->pixelWidth(), 160);
  EXPECT_EQ(frame->pixelHeight(), 90);
  auto root = plat::ui::View::create(plat::ui::Rect{0, 0, 200, 200});
  root->setBackgroundColor(plat::ui::Color::whiteColor());
  auto layer = plat::PlayerLayer::playerLayerWithPlayer(player);
  layer->setFrame({0, 0, 200, 200});
  layer->setBackgroundColor(plat::ui::Color::black());
  root->layer().addSublayer(layer);
  auto list = plat::render::buildDisplayList(*root);
  list.size = {200, 200};
  plat::render::CairoRenderer r(1);
  r.render(list);
  const auto centre = r.pixel(100, 100), bar = r.pixel(100, 20);
  EXPECT_GT(centre.r, 0.85);
  EXPECT_LT(centre.g, 0.15);
  EXPECT_LT(centre.b, 0.15);
  EXPECT_LT(bar.r + bar.g + bar.b, 0.05) << "black above the 16:9 frame";

  // The chapter engine was never replaced or paused.
  EXPECT_EQ(engines->createdCount(), 1);
  EXPECT_EQ(chapter->status(), plat::EngineStatus::Started);
  EXPECT_FALSE(chapter->isDestroyed());

  // Back to the start, it plays to its end again.
  player->seekToZero();
  player->play();
  ASSERT_TRUE(runUntil([&] { return posts.size() == 2; }));
  EXPECT_EQ(posts[1], plat::kPlayerItemDidPlayToEndTimeNotification);
}

// The service's clip: two halves of grey (one brightening, the other darkening) under one tint.
// Every frame that reaches the player shows them, over HTTP as one MP4 file and as an HLS stream
// of MPEG-TS segments alike. A hostile host that answers the player's check with the good list
// and any later request with a million segments or a live list that grows never gets that later
// request: libmpv plays the checked copy, to its end.
TEST_F(MpvVideoFixture, TheServicesClipsShowTheirPictureAsMp4AndAsHls) {
  const auto hls = vexo::service::makeHlsVideo(2.0, 1.0);
  ASSERT_EQ(hls.segments.size(), 2u);
  const std::string type = "application/vnd.apple.mpegurl";
  const std::string endMarker = "#EXT-X-ENDLIST\n";
  ASSERT_NE(hls.playlist.find(endMarker), std::string::npos);
  const std::string open = hls.playlist.substr(0, hls.playlist.find(endMarker));
  std::string million = open, live = open;
  million.reserve(open.size() + 1000000 * 20 + endMarker.size());
  for (int i = 0; i < 1000000; ++i) million += "#EXTINF:1.0,\nseg0.ts\n";
  million += endMarker;
  for (int i = 0; i < 50; ++i) live += "#EXTINF:1.0,\nseg" + std::to_string(i % 2) + ".ts\n";
  server.serve("/clip.mp4", vexo::service::makeMp4Video(2.0), "video/mp4");
  server.serve("/hls/index.m3u8", hls.playlist, type);
  server.serveThen("/hls/then-million.m3u8", hls.playlist, million, type);
  server.serveThen("/hls/then-live.m3u8", hls.playlist, live, type);
  for (std::size_t i = 0; i < hls.segments.size(); ++i)
    server.serve("/hls/seg" + std::to_string(i) + ".ts", hls.segments[i], "video/mp2t");

  for (const char* path : {"/clip.mp4", "/hls/index.m3u8", "/hls/then-million.m3u8", "/hls/then-live.m3u8"}) {
    SCOPED_TRACE(path);
    posts.clear();
    auto player = plat::VideoPlayer::playerWithSource(server.url(path));
    player->setMuted(true);
    // Luma of the left and right quarter, middle row, of each new frame.
    struct Seen {
      int width, height;
      double left, right;
    };
    std::vector<Seen> seen;
    player->setFrameHandler([&] {
      auto f = player->currentFrame();
      if (!f || !f->pixels()) return;
      const int w = f->pixelWidth(), h = f->pixelHeight();
      auto luma = [&](int x) {
        const auto* px = f->pixels()->data() + (static_cast<std::size_t>(h / 2) * w + x) * 4;
        return (0.299 * px[0] + 0.587 * px[1] + 0.114 * px[2]) / 255;
      };
      seen.push_back({w, h, luma(w / 4), luma(3 * w / 4)});
    });
    player->play();
    ASSERT_TRUE(runUntil([&] { return player->hasEnded() || player->hasFailed(); }, 60));
    EXPECT_EQ(posts, std::vector<std::string>{plat::kPlayerItemDidPlayToEndTimeNotification});
    ASSERT_GT(seen.size(), 5u) << "frames arrive while it plays";
    for (const auto& f : seen) {
      EXPECT_EQ(f.width, 96);
      EXPECT_EQ(f.height, 64);
      EXPECT_GT(f.left + f.right, 0.3) << "never a black frame";
    }
    EXPECT_GT(seen.back().left - seen.front().left, 0.3) << "the left half brightens";
    EXPECT_LT(seen.back().right - seen.front().right, -0.3) << "the right half darkens";
    if (plat::video::isStreamedPlaylist(server.url(path))) {
      EXPECT_EQ(server.hits(path), 1) << "only the player's check fetched the playlist";
      std::error_code ec;
      EXPECT_EQ(std::distance(fs::directory_iterator(p.ctx().sandbox().temporary(), ec), fs::directory_iterator()), 0)
          << "the ended video's playlist copy is gone";
    }
  }
}

// Hostile streams and local copies: libmpv reaches only what the player checked and relays.
// Entries smuggled behind a lone "\r" (a local file, a host the address check refuses, a key),
// 15,000 segments on one line, and a cached copy that is itself a list naming a local file each
// fail without a fetch of what they name; a segment that is itself a playlist is refused by the
// relay, so nothing it lists is fetched; an offline package plays to its end through the relay.
TEST_F(MpvVideoFixture, HostileStreamsReachNothingThePlayerDidNotCheck) {
  const auto hls = vexo::service::makeHlsVideo(2.0, 1.0);
  ASSERT_EQ(hls.segments.size(), 2u);
  const plat_test::TempDir dir("vexo-hostile");
  const fs::path localSegment = dir / "local.ts";
  std::ofstream(localSegment, std::ios::binary) << hls.segments[1];
  const std::string type = "application/vnd.apple.mpegurl";
  const std::string head = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\n";
  const std::string end = "\n#EXT-X-ENDLIST\n";
  for (std::size_t i = 0; i < hls.segments.size(); ++i)
    server.serve("/hls/seg" + std::to_string(i) + ".ts", hls.segments[i], "video/mp2t");
  server.serve("/hls/inner.ts", hls.segments[1], "video/mp2t");
  server.serve("/hls/many.ts", hls.segments[1], "video/mp2t");
  server.serve("/hls/key", std::string(16, 'k'), "application/octet-stream");
  server.serve("/hls/nested.ts", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\ninner.ts" + end, type);
  std::string oneLine = head + "seg0.ts";
  for (int i = 0; i < 15000; ++i) oneLine += "\r#EXTINF:1.0,\rmany.ts";
  // Each smuggling line starts with an allowed address, as a host would send it.
  const std::string seg0 = server.url("/hls/seg0.ts");
  std::string refusedHost = seg0;  // the same server under a loopback address the check refuses
  refusedHost.replace(refusedHost.find("127.0.0.1"), 9, "127.0.0.2");
  server.serve("/hls/file.m3u8", head + seg0 + "\r#EXTINF:1.0,\rfile://" + localSegment.string() + end, type);
  server.serve("/hls/refused.m3u8", head + seg0 + "\r#EXTINF:1.0,\r" + refusedHost + end, type);
  server.serve("/hls/key.m3u8", head + "seg0.ts\r#EXT-X-KEY:METHOD=AES-128,URI=\"key\"\r#EXTINF:1.0,\rseg1.ts" + end, type);
  server.serve("/hls/one-line.m3u8", oneLine + end, type);
  server.serve("/hls/nested.m3u8", head + "seg0.ts\n#EXTINF:1.0,\nnested.ts" + end, type);

  // A cached creative that is a list naming a local file, and an offline package of the clip.
  const fs::path cached = p.ctx().sandbox().caches() / "HXAVideoCache" / "list.mp4";
  fs::create_directories(cached.parent_path());
  std::ofstream(cached) << head << "file://" << localSegment.string() << end;
  const fs::path package = p.ctx().sandbox().library() / "com.apple.UserManagedAssets.t" / "clip_1.movpkg";
  fs::create_directories(package);
  std::ofstream(package / "index.m3u8") << "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nsegment_00000.ts\n"
                                           "#EXTINF:1.0,\nsegment_00001.ts\n#EXT-X-ENDLIST\n";
  for (std::size_t i = 0; i < hls.segments.size(); ++i)
    std::ofstream(package / ("segment_0000" + std::to_string(i) + ".ts"), std::ios::binary) << hls.segments[i];

  enum class Outcome { Ends, Fails, Either };
  struct Case {
    const char* name;
    std::string source;
    Outcome outcome;
    std::vector<std::string> unfetched;
  };
  const Case cases[] = {
      {"a local file behind \\r", server.url("/hls/file.m3u8"), Outcome::Fails, {"/hls/seg0.ts"}},
      {"a refused host behind \\r", server.url("/hls/refused.m3u8"), Outcome::Fails, {"/hls/seg0.ts"}},
      {"a key behind \\r", server.url("/hls/key.m3u8"), Outcome::Fails, {"/hls/key", "/hls/seg0.ts"}},
      {"15,000 segments on one line", server.url("/hls/one-line.m3u8"), Outcome::Fails, {"/hls/many.ts"}},
      {"a playlist as a segment", server.url("/hls/nested.m3u8"), Outcome::Either, {"/hls/inner.ts"}},
      {"a cached copy naming a local file", cached.string(), Outcome::Fails, {}},
      {"an offline package", package.string(), Outcome::Ends, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    posts.clear();
    auto player = plat::VideoPlayer::playerWithSource(c.source);
    player->setMuted(true);
    int frames = 0;
    player->setFrameHandler([&] { ++frames; });
    player->play();
    ASSERT_TRUE(runUntil([&] { return player->hasEnded() || player->hasFailed(); }, 60));
    if (c.outcome == Outcome::Ends) {
      EXPECT_TRUE(player->hasEnded());
      EXPECT_GT(player->currentTime(), 1.5);
      EXPECT_GT(frames, 5);
    }
    if (c.outcome == Outcome::Fails) {
      EXPECT_TRUE(player->hasFailed()) << "played " << player->currentTime() << " s";
      EXPECT_EQ(frames, 0);
    }
    for (const auto& path : c.unfetched) EXPECT_EQ(server.hits(path), 0) << path;
    player.reset();
    EXPECT_EQ(plat::media::HlsRelay::liveCount(), 0);
  }
}

// The loop never waits on a video that plays: once its file is open, a run of the loop returns
// while the video goes on, its frames and its end arriving later as posted work. Its libmpv
// instance lives until its end.
TEST_F(MpvVideoFixture, ThePlayingVideoNeverHoldsTheLoopAndItsInstanceClosesAtItsEnd) {
  const plat_test::TempDir dir("vexo-mp4");
  const fs::path mp4 = dir / "long.mp4";
  ASSERT_TRUE(encodeColourMp4(mp4.string(), "0x00FF00", 6));
  server.serve("/long.mp4", readFile(mp4), "video/mp4");
  auto outputs = plat::MpvVideoOutputs::create(p.dispatcher(), {"null", 640, {}});
  p.ctx().setService<plat::VideoOutputFactory>(outputs);

  auto player = plat::VideoPlayer::playerWithSource(server.url("/long.mp4"));
  player->setMuted(true);
  int frames = 0;
  player->setFrameHandler([&] { ++frames; });
  player->play();
  EXPECT_EQ(outputs->liveCount(), 1);
  ASSERT_TRUE(runUntil([&] { return frames > 0; })) << "frames arrive";
  p.runUntilIdle();
  EXPECT_FALSE(player->hasEnded()) << "a run of the loop waited for the video";
  ASSERT_TRUE(runUntil([&] { return player->hasEnded(); }));
  EXPECT_EQ(outputs->liveCount(), 0) << "the ended video's instance is closed";
  EXPECT_TRUE(player->currentFrame()) << "its last frame stays";
}

constexpr int kAvLogInfo = 32;  // libavutil's default log level

// stdout and stderr go to a file until finish(), which answers what was written.
class TerminalCapture {
 public:
  explicit TerminalCapture(fs::path file) : file_(std::move(file)) {
    std::fflush(stdout);
    std::fflush(stderr);
    const int fd = ::open(file_.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    savedOut_ = ::dup(1);
    savedErr_ = ::dup(2);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::close(fd);
  }
  ~TerminalCapture() { finish(); }
  std::string finish() {
    if (savedOut_ >= 0) {
      std::fflush(stdout);
      std::fflush(stderr);
      ::dup2(savedOut_, 1);
      ::dup2(savedErr_, 2);
      ::close(std::exchange(savedOut_, -1));
      ::close(std::exchange(savedErr_, -1));
    }
    return readFile(file_);
  }

 private:
  fs::path file_;
  int savedOut_ = -1, savedErr_ = -1;
};

// Neither libmpv nor ffmpeg writes to the terminal. libmpv gives libav's messages to the
// instance that starts first and, when that one ends, puts libavutil's own handler (stderr) back
// while other instances play on; here the handler is put back by hand while the first video
// plays, and a stream through the relay starts after it: none of its demuxer's lines ("[hls @
// 0x…] Skip (…)", "Opening '…' for reading") reaches stdout or stderr.
TEST_F(MpvVideoFixture, LibmpvAndFfmpegWriteNothingToTheTerminal) {
  const auto hls = vexo::service::makeHlsVideo(2.0, 1.0);
  server.serve("/first.mp4", vexo::service::makeMp4Video(6.0), "video/mp4");
  server.serve("/hls/index.m3u8", hls.playlist, "application/vnd.apple.mpegurl");
  for (std::size_t i = 0; i < hls.segments.size(); ++i)
    server.serve("/hls/seg" + std::to_string(i) + ".ts", hls.segments[i], "video/mp2t");
  ASSERT_TRUE(plat::video::isStreamedPlaylist(server.url("/hls/index.m3u8")));
  using Callback = void (*)(void*, int, const char*, va_list);
  auto* getLevel = reinterpret_cast<int (*)()>(dlsym(RTLD_DEFAULT, "av_log_get_level"));
  auto* setLevel = reinterpret_cast<void (*)(int)>(dlsym(RTLD_DEFAULT, "av_log_set_level"));
  auto* setCallback = reinterpret_cast<void (*)(Callback)>(dlsym(RTLD_DEFAULT, "av_log_set_callback"));
  auto* defaultCallback = reinterpret_cast<Callback>(dlsym(RTLD_DEFAULT, "av_log_default_callback"));
  ASSERT_TRUE(getLevel && setLevel && setCallback && defaultCallback);
  // libavutil's default level, as in the app: the clips' encoder above lowered it to errors.
  const int level = getLevel();
  setLevel(kAvLogInfo);
  const plat_test::TempDir dir("vexo-terminal");
  TerminalCapture terminal(dir / "terminal.txt");

  auto first = plat::VideoPlayer::playerWithSource(server.url("/first.mp4"));
  first->setMuted(true);
  first->play();
  const bool firstPlays = runUntil([&] { return first->currentTime() > 0; });
  setCallback(defaultCallback);
  auto relayed = plat::VideoPlayer::playerWithSource(server.url("/hls/index.m3u8"));
  relayed->setMuted(true);
  relayed->play();
  const bool relayedEnds = runUntil([&] { return relayed->hasEnded() || relayed->hasFailed(); }, 60);
  const bool relayedPlayed = relayed->hasEnded();
  first.reset();
  relayed.reset();
  p.runUntilIdle();
  const std::string written = terminal.finish();
  setLevel(level);

  ASSERT_TRUE(firstPlays && relayedEnds);
  EXPECT_TRUE(relayedPlayed) << "the relayed stream plays to its end";
  for (const char* line : {"@ 0x", "Skip ('", "for reading"})
    EXPECT_EQ(written.find(line), std::string::npos) << line << " in what was written:\n" << written;
}

// An output playing a relay's address connects to that relay alone: every request (the list,
// each segment) goes to it as the proxy, so a list naming another host (here a server of the
// test's own on another port) reaches that host only through the relay, which answers nothing
// but its own addresses.
TEST_F(MpvVideoFixture, AnOutputOfTheRelayConnectsToNothingElse) {
  const auto hls = vexo::service::makeHlsVideo(2.0, 1.0);
  ASSERT_EQ(hls.segments.size(), 2u);
  media_test::LoopbackServer other;
  for (std::size_t i = 0; i < hls.segments.size(); ++i)
    other.serve("/hls/seg" + std::to_string(i) + ".ts", hls.segments[i], "video/mp2t");
  // The relay's address as the output gets it; the list is served whether it is asked for by
  // its path or, through a proxy, by its whole address.
  const std::string list = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\n" + other.url("/hls/seg0.ts") +
                           "\n#EXTINF:1.0,\n" + other.url("/hls/seg1.ts") + "\n#EXT-X-ENDLIST\n";
  const std::string source = server.url("/relay/index.m3u8");
  ASSERT_TRUE(plat::media::HlsRelay::isRelayAddress(source));
  for (const std::string& path : {std::string("/relay/index.m3u8"), source})
    server.serve(path, list, "application/vnd.apple.mpegurl");

  struct Listener : plat::VideoOutputListener {
    bool ended = false, failed = false;
    void videoEnded() override { ended = true; }
    void videoFailed(const std::string&) override { failed = true; }
  };
  auto listener = std::make_shared<Listener>();
  auto output = p.ctx().service<plat::VideoOutputFactory>()->makeOutput(listener);
  output->setMuted(true);
  output->open(source);
  output->play();
  ASSERT_TRUE(runUntil([&] { return listener->ended || listener->failed; }, 60));
  EXPECT_GE(server.hits(source), 1) << "the list was asked of the relay as the proxy";
  for (const char* path : {"/hls/seg0.ts", "/hls/seg1.ts"}) EXPECT_EQ(other.hits(path), 0) << path;
  EXPECT_GE(server.hits(other.url("/hls/seg0.ts")), 1) << "a segment elsewhere was asked of the relay instead";
  output->close();
}

TEST_F(MpvVideoFixture, AMissingVideoFails) {
  auto player = plat::VideoPlayer::playerWithSource(server.url("/missing.mp4"));
  player->play();
  ASSERT_TRUE(runUntil([&] { return player->hasFailed(); }));
  EXPECT_EQ(posts, std::vector<std::string>{plat::kPlayerItemFailedToPlayToEndTimeNotification});
  EXPECT_EQ(player->rate(), 0);
  EXPECT_EQ(player->currentTime(), 0);
}

// The sound server lists libmpv's streams under the app's name and icon name, not as "mpv", and
// names each stream by what it plays, not by its file ("tone.wav - mpv"): a chapter on the
// engine (by its title, or the app's name while it has none) and an ad video's sound alike, each
// played into a PulseAudio daemon of the test's own.
TEST_F(MpvVideoFixture, TheSoundServerListsEveryStreamUnderTheAppsNameByWhatItPlays) {
  if (!media_test::onPath("pulseaudio") || !media_test::onPath("pactl")) GTEST_SKIP() << "pulseaudio or pactl missing";
  media_test::PulseServer pulse;
  if (pulse.server().empty()) GTEST_SKIP() << "the test's own PulseAudio daemon did not start";
  const char* envAo = std::getenv("VEXO_AUDIO_OUTPUT");
  const std::string savedAo = envAo ? envAo : "";
  setenv("PULSE_SERVER", pulse.server().c_str(), 1);
  unsetenv("VEXO_AUDIO_OUTPUT");
  server.serve("/tone.wav", media_test::makeWav(10));
  p.ctx().setService<plat::VideoOutputFactory>(plat::MpvVideoOutputs::create(p.dispatcher(), {"pulse", 640, {}}));

  auto chapter = [&](const std::string& title) -> std::shared_ptr<void> {
    auto listener = std::make_shared<StartWhenPrepared>();
    auto engine = plat::makeMpvEngine(p.dispatcher(), {"pulse", {}});
    listener->engine = engine.get();
    engine->setListener(listener);
    if (!title.empty()) engine->setTitle(title);
    engine->setSource(server.url("/tone.wav"));
    engine->prepare();
    return std::shared_ptr<void>(new std::pair(engine, listener), [](void* both) {
      auto* pair = static_cast<std::pair<plat::MediaEnginePtr, std::shared_ptr<StartWhenPrepared>>*>(both);
      pair->first->destroy();
      delete pair;
    });
  };
  struct Case {
    const char* name;
    std::function<std::shared_ptr<void>()> play;  // keeps what plays alive
    std::string mediaName;
  };
  const Case cases[] = {
      {"a chapter on the engine", [&] { return chapter("第8集"); }, "第8集"},
      {"a chapter without a title", [&] { return chapter(""); }, "vexo"},
      {"an ad video's sound",
       [&]() -> std::shared_ptr<void> {
         auto player = plat::VideoPlayer::playerWithSource(server.url("/tone.wav"));
         player->setTitle("广告");
         player->play();
         return player;
       },
       "广告"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto playing = c.play();
    // mpv opens the stream under a name of its own ("audio stream") and renames it by the title
    // a moment later, so the listing is read until the name comes (or the wait ends).
    const std::string named = "media.name = \"" + c.mediaName + "\"";
    std::string streams;
    ASSERT_TRUE(runUntil(
        [&] {
          streams = pulse.pactl("list sink-inputs");
          return streams.find(named) != std::string::npos;
        },
        20) || streams.find("application.name") != std::string::npos)
        << "no stream reached the test's daemon";
    EXPECT_NE(streams.find("application.name = \"vexo\""), std::string::npos) << streams;
    EXPECT_NE(streams.find("media.icon_name = \"vexo\""), std::string::npos) << streams;
    EXPECT_NE(streams.find(named), std::string::npos) << streams;
    EXPECT_EQ(streams.find("\"mpv\""), std::string::npos) << streams;
    EXPECT_EQ(streams.find("tone.wav"), std::string::npos) << streams;
    playing.reset();
    ASSERT_TRUE(runUntil([&] { return pulse.pactl("list sink-inputs").find("application.name") == std::string::npos; }, 20))
        << "the stream did not end";
  }
  unsetenv("PULSE_SERVER");
  if (!savedAo.empty()) setenv("VEXO_AUDIO_OUTPUT", savedAo.c_str(), 1);
}

}  // namespace
