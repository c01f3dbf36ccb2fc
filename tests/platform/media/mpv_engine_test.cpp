// libmpv acceptance checks with ao=null against a loopback server serving a generated 10 s WAV.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

#include "engine_harness.h"
#include "media_fixture.h"
#include "mpv_harness.h"
#include "plat/mpv_engine.h"
#include "plat_test/test_platform.h"

namespace fs = std::filesystem;
namespace ev = plat::engine_event;
using plat::EngineStatus;

namespace media_test {
namespace {

struct MpvEngineTest : ::testing::Test {
  MpvWorld w;
  std::shared_ptr<Recorder> rec = std::make_shared<Recorder>();

  plat::MediaEnginePtr make(plat::MpvOptions options = {"null", {}}) {
    auto e = plat::makeMpvEngine(*w.dispatcher, std::move(options));
    e->configure(w.settings());
    e->setListener(rec);
    return e;
  }
  void prepare(plat::MediaEngine& e, const std::string& source) {
    e.setSource(source);
    e.prepare();
    ASSERT_TRUE(w.runUntil([&] { return rec->count(ev::kPrepared) > 0 || !rec->errors.empty(); }, 5));
    ASSERT_TRUE(rec->errors.empty()) << std::hex << rec->errors.front();
  }
  void play(plat::MediaEngine& e, const std::string& source) {
    prepare(e, source);
    e.start();
    ASSERT_TRUE(w.runUntil([&] { return rec->count(ev::kFirstOutput) > 0; }, 5));
  }
};

// Whether this machine has no sound card (libasound then complains at every open).
bool noSoundCard() {
  std::ifstream cards("/proc/asound/cards");
  if (!cards) return true;
  std::string first;
  std::getline(cards, first);
  return first.find("no soundcards") != std::string::npos;
}

TEST_F(MpvEngineTest, WithoutASoundCardTheFallBackIsQuiet) {
  if (!noSoundCard()) GTEST_SKIP() << "this machine has a sound card";
  const char* env = std::getenv("VEXO_AUDIO_OUTPUT");
  const std::string saved = env ? env : "";
  unsetenv("VEXO_AUDIO_OUTPUT");
  // stderr into a file while two engines try ALSA first.
  const auto errPath = w.dir / "stderr.txt";
  fflush(stderr);
  const int savedErr = dup(2);
  const int file = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(file, 2);
  for (int i = 0; i < 2; ++i) {
    rec->clear();
    auto e = make({"alsa,null", {}});
    play(*e, w.localPath);
    e->destroy();
    w.runFor(0.1);
  }
  fflush(stderr);
  dup2(savedErr, 2);
  close(savedErr);
  close(file);
  if (!saved.empty()) setenv("VEXO_AUDIO_OUTPUT", saved.c_str(), 1);
  std::ifstream in(errPath);
  std::stringstream text;
  text << in.rdbuf();
  const std::string err = text.str();
  EXPECT_EQ(err.find("ALSA lib"), std::string::npos) << err;
  EXPECT_LE(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_EQ(rec->count(ev::kFirstOutput), 1) << "the null output plays";
}

double wallSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

TEST_F(MpvEngineTest, StreamDurationAndExactSeek) {
  auto e = make();
  play(*e, w.server.url("/ten.wav"));
  EXPECT_NEAR(static_cast<double>(e->duration()), 10000.0, 20.0);
  rec->positions.clear();
  e->seek(5000, plat::SeekMode::Exact);
  ASSERT_TRUE(w.runUntil([&] { return !rec->positions.empty(); }, 5)) << "a position event follows each seek";
  EXPECT_GE(e->position(), 5000);
  EXPECT_LE(e->position(), 5500);
}

// After one second of audio the network brings half of real time: playback runs dry, loading
// starts, and ends once a second is buffered again.
TEST_F(MpvEngineTest, ASlowStreamReportsLoadingStartAndEnd) {
  w.server.serveThrottled("/slow.wav", w.wav, 44 + 88200, 44100);
  auto e = make();
  play(*e, w.server.url("/slow.wav"));
  // mpv resumes once its cache runs ahead again, which at half of real time takes several seconds.
  ASSERT_TRUE(w.runUntil([&] { return rec->count(ev::kLoadingEnd) > 0; }, 15)) << ::testing::PrintToString(rec->events);
  ASSERT_EQ(rec->count(ev::kLoadingStart), 1);
  EXPECT_EQ(rec->count(ev::kLoadingEnd), 1);
  auto start = std::find(rec->events.begin(), rec->events.end(), ev::kLoadingStart);
  auto end = std::find(rec->events.begin(), rec->events.end(), ev::kLoadingEnd);
  EXPECT_LT(start - rec->events.begin(), end - rec->events.begin());
  EXPECT_TRUE(w.runUntil([&] { return e->position() > 900; }, 5)) << "playback goes on";
  EXPECT_TRUE(rec->errors.empty());
}

TEST_F(MpvEngineTest, DoubleSpeedAdvancesTwiceAsFast) {
  auto e = make();
  play(*e, w.server.url("/ten.wav"));
  e->setRate(2.0);
  w.runFor(0.3);
  // Each reading is stamped with the middle of the wall time it took (a loaded machine can delay it).
  auto sample = [&] {
    const double before = wallSeconds();
    const auto ms = e->position();
    return std::make_pair(static_cast<double>(ms) / 1000.0, (before + wallSeconds()) / 2);
  };
  const auto [p0, t0] = sample();
  w.runFor(1.5);
  const auto [p1, t1] = sample();
  const double perSecond = (p1 - p0) / (t1 - t0);
  EXPECT_GE(perSecond, 1.6);
  EXPECT_LE(perSecond, 2.4);
}

// The output of the engine written to a WAV file (mpv's pcm output) at a given volume.
int outputPeak(MpvEngineTest& t, double volume, const std::string& name) {
  const auto out = (t.w.dir / name).string();
  auto e = t.make({"pcm", {{"ao-pcm-file", out}, {"audio-format", "s16"}}});
  e->setVolume(volume);
  t.rec->clear();
  e->setSource("file://" + t.w.localPath);
  e->prepare();
  if (!t.w.runUntil([&] { return t.rec->count(ev::kPrepared) > 0; }, 5)) return -1;
  e->start();
  t.w.runUntil([&] { return t.rec->count(ev::kCompleted) > 0; }, 15);
  e->destroy();  // closes the output file
  return wavPeak(out);
}

// The volume is a linear gain although mpv's own volume scale is cubic.
TEST_F(MpvEngineTest, VolumeIsALinearGainUpToTwice) {
  const int unity = outputPeak(*this, 1.0, "unity.wav");
  ASSERT_GT(unity, 7000);
  EXPECT_NEAR(unity, 8000, 8000 * 0.02);
  for (double volume : {2.0, 0.5}) {
    const int peak = outputPeak(*this, volume, "volume-" + std::to_string(volume) + ".wav");
    EXPECT_NEAR(static_cast<double>(peak) / unity, volume, volume * 0.05) << "volume " << volume;
  }
}

TEST_F(MpvEngineTest, TheWholeStreamIsCachedAndTheCacheFileReplaysToFullLength) {
  auto e = make();
  const auto url = w.server.url("/ten.wav");
  prepare(*e, url);
  ASSERT_TRUE(w.runUntil([&] { return !rec->strings.empty(); }, 5));
  const auto file = e->cacheFilePath(url);
  ASSERT_TRUE(fs::exists(file));
  for (const auto& entry : fs::directory_iterator(w.settings().cache.path)) {
    EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path();
  }
  e->stop();
  rec->clear();
  prepare(*e, "file://" + file);
  EXPECT_NEAR(static_cast<double>(e->duration()), 10000.0, 20.0);
  e->seek(9000, plat::SeekMode::Exact);
  e->start();
  ASSERT_TRUE(w.runUntil([&] { return rec->count(ev::kCompleted) > 0; }, 5)) << "the copy plays to its end";
}

TEST_F(MpvEngineTest, NoCacheFileAboveTheItemCap) {
  auto e = make();
  auto s = w.settings();
  s.cache.maxDuration = 5000;
  e->configure(s);
  const auto url = w.server.url("/ten.wav");
  play(*e, url);
  w.runFor(0.8);
  EXPECT_TRUE(rec->strings.empty());
  EXPECT_FALSE(fs::exists(e->cacheFilePath(url)));
}

TEST_F(MpvEngineTest, AMissingSourceIsRetriedThenReportsOneError) {
  auto e = make();
  e->setSource(w.server.url("/missing.wav"));
  e->prepare();
  ASSERT_TRUE(w.runUntil([&] { return !rec->errors.empty(); }, 10));
  w.runFor(0.5);
  EXPECT_EQ(rec->errors, std::vector<std::int64_t>{plat::kErrorNetwork});
  EXPECT_EQ(w.server.hits("/missing.wav"), 1 + 3);
  EXPECT_EQ(rec->count(ev::kPrepared), 0);
}

// Addresses pass the platform's address check before mpv sees them: plain http to another host
// (and any other scheme) ends in one refusal and reaches no server.
TEST_F(MpvEngineTest, AnAddressTheCheckRefusesIsNeverLoaded) {
  for (const std::string source : {"http://example.com/ten.wav", "ftp://127.0.0.1/ten.wav"}) {
    SCOPED_TRACE(source);
    rec->errors.clear();
    auto e = make();
    e->setSource(source);
    e->prepare();
    ASSERT_TRUE(w.runUntil([&] { return !rec->errors.empty(); }, 5));
    w.runFor(0.3);
    EXPECT_EQ(rec->errors, std::vector<std::int64_t>{plat::kErrorAddressRefused});
    EXPECT_EQ(rec->count(ev::kPrepared), 0);
  }
  // The loopback server itself is fine in this test build.
  rec->errors.clear();
  auto e = make();
  prepare(*e, w.server.url("/ten.wav"));
}

TEST_F(MpvEngineTest, AMissingLocalFileIsNotRetried) {
  auto e = make();
  e->setSource("file://" + (w.dir / "gone.wav").string());
  e->prepare();
  ASSERT_TRUE(w.runUntil([&] { return !rec->errors.empty(); }, 5));
  w.runFor(0.3);
  EXPECT_EQ(rec->errors, std::vector<std::int64_t>{plat::kErrorFileNotFound});
}

TEST_F(MpvEngineTest, ANewEngineFromTheFactoryDestroysTheOldOne) {
  auto factory = plat::MpvEngineFactory::create(*w.dispatcher, {"null", {}});
  auto first = factory->create("DisableAnalytics");
  first->setListener(rec);
  first->setSource(w.localPath);
  first->prepare();
  auto second = factory->create("DisableAnalytics");
  w.runFor(0.5);
  EXPECT_TRUE(rec->events.empty()) << "the first engine was destroyed before it answered";
  EXPECT_EQ(first->duration(), 0);
  EXPECT_EQ(factory->createdCount(), 2);
}

// On the simulated dispatcher an operation in flight holds runUntilIdle() until mpv answers.
TEST(MpvEngineSimulated, RunUntilIdleWaitsForTheAnswer) {
  MpvWorld w;
  plat_test::TestPlatform p;
  auto rec = std::make_shared<Recorder>();
  auto e = plat::makeMpvEngine(p.dispatcher(), {"null", {}});
  e->setListener(rec);
  e->setSource(w.localPath);
  e->prepare();
  p.runUntilIdle();
  EXPECT_EQ(rec->count(ev::kPrepared), 1);
  e->start();
  p.runUntilIdle();
  EXPECT_EQ(rec->count(ev::kFirstOutput), 1);
  e->seek(4000, plat::SeekMode::Exact);
  p.runUntilIdle();
  EXPECT_GE(e->position(), 4000);
  e->destroy();
}

}  // namespace
}  // namespace media_test

namespace media_test {
namespace {

// A downloaded HLS playlist on disk whose two segments come from the loopback server.
TEST_F(MpvEngineTest, ALocalPlaylistPlaysAcrossItsSegments) {
  const auto encoded = w.dir / "hls";
  fs::create_directories(encoded);
  ASSERT_TRUE(encodeHls(w.localPath, (encoded / "ten.m3u8").string()));
  auto slurp = [](const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  w.server.serve("/ten0.ts", slurp(encoded / "ten0.ts"), "video/mp2t");
  w.server.serve("/ten1.ts", slurp(encoded / "ten1.ts"), "video/mp2t");
  const auto playlist = (w.dir / "ten.m3u8").string();
  std::ofstream(playlist) << "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:5\n#EXT-X-MEDIA-SEQUENCE:0\n"
                          << "#EXTINF:5.0,\n" << w.server.url("/ten0.ts") << "\n"
                          << "#EXTINF:5.0,\n" << w.server.url("/ten1.ts") << "\n#EXT-X-ENDLIST\n";
  auto e = make();
  prepare(*e, "file://" + playlist);
  EXPECT_NEAR(static_cast<double>(e->duration()), 10000.0, 100.0);
  e->seek(4600, plat::SeekMode::Exact);
  e->start();
  ASSERT_TRUE(w.runUntil([&] { return e->position() > 5400; }, 5)) << e->position();
  EXPECT_TRUE(rec->errors.empty());
  EXPECT_GE(w.server.hits("/ten1.ts"), 1);
}

}  // namespace
}  // namespace media_test
