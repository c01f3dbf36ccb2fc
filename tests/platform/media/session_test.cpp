// Audio session notifications, the Linux interruption pause, the two centres and the disk-cache
// helpers.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine_harness.h"
#include "plat/json.h"
#include "plat/media_fakes.h"
#include "plat_test/test_platform.h"

namespace fs = std::filesystem;
using plat::EngineStatus;

namespace {

// p is declared before media because FakeMedia::install takes p's context and members are built in
// declaration order; seen gathers, in arrival order, each observed notification's name with the
// integer its info holds under the watched key.
struct SessionTest : ::testing::Test {
  plat_test::TestPlatform p;
  plat::FakeMedia media = plat::FakeMedia::install(p.ctx());
  std::vector<std::pair<std::string, int>> seen;

  // The callback keeps the name and key pointers themselves, so both must stay valid while the
  // observer lives, as the plat:: constants passed in do.
  void observe(const char* name, const char* key, const void* object) {
    p.ctx().notifications().addObserver(name, object, nullptr, [this, name, key](const plat::Notification& n) {
      seen.emplace_back(name, n.info(key).get<int>());
    });
  }
};

TEST_F(SessionTest, NotificationsCarryTheirValuesAndTheSession) {
  auto& s = p.ctx().require<plat::AudioSession>();
  EXPECT_TRUE(s.setCategory(plat::AudioSessionCategory::Playback));
  EXPECT_TRUE(s.setActive(true));
  EXPECT_EQ(s.category(), plat::AudioSessionCategory::Playback);
  EXPECT_TRUE(s.isActive());

  // Route changes and hints are observed for a null object, interruptions for the session itself;
  // the interruption still arrives below, so the fake posts it in a way an observer of &s
  // receives.
  observe(plat::kAudioSessionRouteChangeNotification, plat::kAudioSessionRouteChangeReasonKey, nullptr);
  observe(plat::kAudioSessionInterruptionNotification, plat::kAudioSessionInterruptionTypeKey, &s);
  observe(plat::kAudioSessionSilenceSecondaryAudioHintNotification, plat::kAudioSessionSilenceSecondaryAudioHintTypeKey,
          nullptr);
  media.session->simulateRouteChange(plat::route_change_reason::kOldDeviceUnavailable);
  media.session->simulateRouteChange(plat::route_change_reason::kNewDeviceAvailable);
  media.session->simulateInterruption(plat::interruption_type::kBegan);
  media.session->simulateSecondaryHint(plat::secondary_audio_hint::kBegin);
  // No run of the platform lies between the simulations and this check, so the fake delivers each
  // notification at once, in the order simulated; kOldDeviceUnavailable, for one, arrives as 2.
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, int>>{
                      {plat::kAudioSessionRouteChangeNotification, 2},
                      {plat::kAudioSessionRouteChangeNotification, 1},
                      {plat::kAudioSessionInterruptionNotification, 1},
                      {plat::kAudioSessionSilenceSecondaryAudioHintNotification, 1},
                  }));
}

TEST_F(SessionTest, AnInterruptionPausesThePlayingEngineAndItsEndDoesNotResume) {
  auto engine = p.ctx().require<plat::MediaEngineFactory>().create("DisableAnalytics");
  auto rec = std::make_shared<media_test::Recorder>();
  engine->setListener(rec);
  media.engines->addSource("http://media.test/a.mp3", plat::FakeSource{});
  engine->setSource("http://media.test/a.mp3");
  engine->prepare();
  // Platform time passes after prepare and again after start, so the engine is playing, with a
  // position to hold, when the interruption begins.
  p.advance(0.2);
  engine->start();
  p.advance(1.0);
  media.session->simulateInterruption(plat::interruption_type::kBegan);
  p.runUntilIdle();
  EXPECT_EQ(rec->statuses.back(), EngineStatus::Paused);
  // After the interruption ends and another second passes, both Paused and this exact position
  // must remain: the end neither resumes playback nor moves the clock.
  const auto held = engine->position();
  media.session->simulateInterruption(plat::interruption_type::kEnded);
  p.advance(1.0);
  EXPECT_EQ(rec->statuses.back(), EngineStatus::Paused);
  EXPECT_EQ(engine->position(), held);
}

TEST(RemoteCommands, TargetsRunInOrderAndAnswersFollowTheRules) {
  plat::FakeRemoteCommands remote;
  std::vector<std::string> ran;
  // With no target registered, firing answers NoSuchContent.
  EXPECT_EQ(remote.fire(plat::RemoteCommand::NextTrack), plat::RemoteCommandStatus::NoSuchContent);
  remote.addTarget(plat::RemoteCommand::ChangePlaybackPosition, [&](const plat::RemoteCommandEvent& e) {
    // positionTime carries the value given to fire: 83.7 times 10, cut to int, gives the 837
    // checked below.
    ran.push_back("first " + std::to_string(static_cast<int>(e.positionTime * 10)));
    return plat::RemoteCommandStatus::CommandFailed;
  });
  remote.addTarget(plat::RemoteCommand::ChangePlaybackPosition, [&](const plat::RemoteCommandEvent&) {
    ran.push_back("second");
    return plat::RemoteCommandStatus::Success;
  });
  // Both targets run in the order added, and the first one's CommandFailed neither stops the
  // second nor overrides its Success as the answer.
  EXPECT_EQ(remote.fire(plat::RemoteCommand::ChangePlaybackPosition, 83.7), plat::RemoteCommandStatus::Success);
  EXPECT_EQ(ran, (std::vector<std::string>{"first 837", "second"}));
  remote.setEnabled(plat::RemoteCommand::ChangePlaybackPosition, false);
  // A disabled command answers CommandFailed without running any target, so ran keeps its two
  // entries.
  EXPECT_EQ(remote.fire(plat::RemoteCommand::ChangePlaybackPosition, 1), plat::RemoteCommandStatus::CommandFailed);
  EXPECT_EQ(ran.size(), 2u);
}

TEST(NowPlaying, KeepsTheLastInfoAndStateAndTellsObservers) {
  plat::FakeNowPlaying center;
  int calls = 0;
  auto token = center.addObserver([&] { ++calls; });
  plat::NowPlayingInfo info;
  info.title = "Album";
  info.elapsedPlaybackTime = 12.5;
  center.setNowPlayingInfo(info);
  center.setPlaybackState(plat::NowPlayingPlaybackState::Playing);
  center.removeObserver(token);
  center.setPlaybackState(plat::NowPlayingPlaybackState::Paused);
  // The info and the Playing state each told the observer once; Paused came after removal.
  // infoUpdateCount counts only info updates, and artist, never set, stays empty.
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(center.nowPlayingInfo()->title, "Album");
  EXPECT_FALSE(center.nowPlayingInfo()->artist);
  EXPECT_EQ(center.playbackState(), plat::NowPlayingPlaybackState::Paused);
  EXPECT_EQ(center.infoUpdateCount(), 1);
}

TEST(CacheFiles, PathsAndSources) {
  struct Case {
    std::string source;
    bool network;
    std::string local;
  };
  for (const auto& c : std::vector<Case>{
           {"http://h/a.mp3", true, "http://h/a.mp3"},
           {"HTTPS://h/a.m3u8", true, "HTTPS://h/a.m3u8"},
           {"file:///doc/dche/a%20b.mp3", false, "/doc/dche/a b.mp3"},
           {"/doc/pche/x.mka", false, "/doc/pche/x.mka"},
           {"", false, ""},
       }) {
    // An http or https scheme in any letter case marks a network source, kept whole; a file URL
    // becomes its percent-decoded path (%20 to a space), a bare path stays, and the empty source
    // is local and empty.
    EXPECT_EQ(plat::media::isNetworkSource(c.source), c.network) << c.source;
    EXPECT_EQ(plat::media::localPathOf(c.source), c.local) << c.source;
  }
  // An empty key gives no path; otherwise the file, inside the given folder, is named by 64 hex
  // digits derived from the key, with .mka.
  EXPECT_EQ(plat::media::cacheFilePathIn("/doc/pche", ""), "");
  EXPECT_EQ(plat::media::cacheFilePathIn("/doc/pche", "abc"),
            "/doc/pche/ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad.mka");
  // The cap is in MiB (500 gives 500 << 20 bytes), and 0 falls back to 100 MiB.
  EXPECT_EQ(plat::media::cacheCapBytes(0), 100ll << 20);
  EXPECT_EQ(plat::media::cacheCapBytes(500), 500ll << 20);
}

TEST(CacheFiles, TheCapKeepsTheNewestFiles) {
  plat_test::TestPlatform p;
  const auto dir = p.sandboxRoot() / "pche";
  fs::create_directories(dir);
  const auto now = fs::file_time_type::clock::now();
  std::vector<fs::path> files;
  // Three 600 KiB files dated 10, 9 and 8 minutes ago: f0 is the oldest, f2 the newest.
  for (int i = 0; i < 3; ++i) {
    files.push_back(dir / ("f" + std::to_string(i) + ".mka"));
    std::ofstream(files.back(), std::ios::binary) << std::string(600 * 1024, 'x');
    fs::last_write_time(files.back(), now - std::chrono::minutes(10 - i));
  }
  // A 1 MiB cap holds one 600 KiB file but not two (1200 KiB); f0 is named as just written, so it
  // stays though oldest, and both newer files go.
  plat::media::enforceCacheCap(dir.string(), plat::media::cacheCapBytes(1), files[0].string());
  EXPECT_TRUE(fs::exists(files[0])) << "the file just written is kept even when oldest";
  EXPECT_FALSE(fs::exists(files[1]));
  EXPECT_FALSE(fs::exists(files[2]));
  std::ofstream(files[1], std::ios::binary) << std::string(600 * 1024, 'x');
  // Rewritten, f1 is the newest and the one just written; f0 and f1 together again exceed 1 MiB,
  // so f0 is removed.
  plat::media::enforceCacheCap(dir.string(), plat::media::cacheCapBytes(1), files[1].string());
  EXPECT_FALSE(fs::exists(files[0]));
  EXPECT_TRUE(fs::exists(files[1]));
}

}  // namespace
