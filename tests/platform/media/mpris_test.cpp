// The MPRIS service on a private dbus-daemon, driven by playerctl as a desktop would.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <limits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "plat/mpris.h"
#include "private_bus.h"
#include "plat_test/test_platform.h"

// Declared here so posix_spawnp in SeekedMonitor can pass the test's own environment on to
// dbus-monitor.
extern char** environ;
namespace fs = std::filesystem;
using media_test::onPath;
using media_test::PrivateBus;

namespace {

// Each test gets a private bus and a service started on it. A fake remote-command center records
// every event in received and reports success, so tests act through playerctl and then read what
// arrived, in order.
struct MprisTest : ::testing::Test {
  void SetUp() override {
    if (!onPath("dbus-daemon") || !onPath("playerctl")) GTEST_SKIP() << "dbus-daemon or playerctl missing";
    bus = std::make_unique<PrivateBus>();
    ASSERT_FALSE(bus->address().empty()) << "the private bus did not start";
    // Every command the tests expect from the bus gets a target, so a command that arrives but has
    // no target here would show up as a missing entry in received.
    for (auto c : {plat::RemoteCommand::Play, plat::RemoteCommand::Pause, plat::RemoteCommand::TogglePlayPause,
                   plat::RemoteCommand::NextTrack, plat::RemoteCommand::PreviousTrack,
                   plat::RemoteCommand::ChangePlaybackPosition, plat::RemoteCommand::SeekBy}) {
      remote->addTarget(c, [this](const plat::RemoteCommandEvent& e) {
        received.push_back(e);
        return plat::RemoteCommandStatus::Success;
      });
    }
    plat::MprisService::Options o;
    o.busAddress = bus->address();
    o.artworkDir = (p.sandboxRoot() / "tmp" / "artwork").string();
    // The service works through the test dispatcher, so commands from the bus only reach received
    // once the test runs that dispatcher.
    service = plat::MprisService::start(p.dispatcher(), nowPlaying, remote, o);
    ASSERT_TRUE(service);
  }
  // Members are destroyed in reverse order, with received going before service, so the service is
  // dropped first and nothing it dispatches can reach a destroyed vector.
  void TearDown() override { service.reset(); }

  plat_test::TestPlatform p;
  std::unique_ptr<PrivateBus> bus;
  std::shared_ptr<plat::NowPlayingInfoCenter> nowPlaying = std::make_shared<plat::NowPlayingInfoCenter>();
  std::shared_ptr<plat::FakeRemoteCommands> remote = std::make_shared<plat::FakeRemoteCommands>();
  std::unique_ptr<plat::MprisService> service;
  std::vector<plat::RemoteCommandEvent> received;
};

TEST_F(MprisTest, PlayerctlSeesThePlayerReadsItsTrackAndSendsCommands) {
  // No now-playing info has been set yet, so the player reports Stopped.
  EXPECT_EQ(bus->playerctl("status"), "Stopped") << "before any chapter";

  plat::NowPlayingInfo info;
  info.title = "The Album";
  info.artist = "Chapter 3";
  info.playbackDuration = 600;
  info.elapsedPlaybackTime = 30;
  auto art = std::make_shared<plat::NowPlayingArtwork>();
  art->width = 75;
  art->height = 100;
  // The callback answers whatever size is asked, so the service can render the artwork to a file
  // at the scale it needs.
  art->imageForSize = [](double w, double h) { return plat::ArtworkImage{{}, 0xE7EEF8, w, h}; };
  info.artwork = art;
  nowPlaying->setNowPlayingInfo(info);
  nowPlaying->setPlaybackState(plat::NowPlayingPlaybackState::Playing);

  // mpris:length is in microseconds: a 600 s duration times 1,000,000 gives 600000000.
  EXPECT_EQ(bus->playerctl("metadata --format '{{title}}|{{artist}}|{{mpris:length}}'"), "The Album|Chapter 3|600000000");
  EXPECT_EQ(bus->playerctl("status"), "Playing");
  const auto artUrl = bus->playerctl("metadata mpris:artUrl");
  ASSERT_EQ(artUrl.rfind("file://", 0), 0u) << artUrl;
  EXPECT_TRUE(fs::exists(artUrl.substr(7)));

  bus->playerctl("play-pause");
  bus->playerctl("next");
  bus->playerctl("previous");
  bus->playerctl("position 83.7");
  // The four commands are handled on the test dispatcher, so they land in received only after
  // runUntilIdle.
  p.runUntilIdle();
  ASSERT_EQ(received.size(), 4u);
  EXPECT_EQ(received[0].command, plat::RemoteCommand::TogglePlayPause);
  EXPECT_EQ(received[1].command, plat::RemoteCommand::NextTrack);
  EXPECT_EQ(received[2].command, plat::RemoteCommand::PreviousTrack);
  EXPECT_EQ(received[3].command, plat::RemoteCommand::ChangePlaybackPosition);
  // "position 83.7" is an absolute position, so it arrives as ChangePlaybackPosition with the time
  // in seconds.
  EXPECT_DOUBLE_EQ(received[3].positionTime, 83.7);

  nowPlaying->setPlaybackState(plat::NowPlayingPlaybackState::Paused);
  EXPECT_EQ(bus->playerctl("status"), "Paused");
}

// dbus-monitor watching the bus for Seeked signals, its output in a file.
class SeekedMonitor {
 public:
  // The spawn opens out onto the child's stdout (fd 1), truncating any earlier file. The match
  // rule limits the output to Seeked signals, and the monitor's own NameAcquired still appears,
  // which the test waits for.
  SeekedMonitor(const std::string& address, const fs::path& out) : out_(out) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string addr = address;
    const char* argv[] = {"dbus-monitor", "--address", addr.c_str(), "type='signal',member='Seeked'", nullptr};
    // On a failed spawn pid_ stays -1, so the destructor signals nothing and waitFor simply times
    // out.
    if (posix_spawnp(&pid_, "dbus-monitor", &actions, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~SeekedMonitor() {
    if (pid_ > 0) {
      // Reaping the child after SIGTERM leaves no zombie, and the process no longer writes into
      // the sandbox.
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  // Rereads the whole file on each call, because another process keeps appending to it.
  bool contains(const std::string& text) const {
    std::ifstream in(out_);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return all.find(text) != std::string::npos;
  }
  // Waits (bounded, real time: another process writes the file) until the output holds text.
  bool waitFor(const std::string& text) const {
    // 300 tries 10 ms apart bound the wait at about 3 s.
    for (int i = 0; i < 300; ++i) {
      if (contains(text)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  fs::path out_;
  pid_t pid_ = -1;
};

TEST_F(MprisTest, AJumpOfTheElapsedTimeIsSignalledAsASeek) {
  if (!onPath("dbus-monitor")) GTEST_SKIP() << "dbus-monitor missing";
  SeekedMonitor monitor(bus->address(), p.sandboxRoot() / "monitor.txt");
  // The monitor must be subscribed before any signal is emitted; otherwise the Seeked signal below
  // could be missed.
  ASSERT_TRUE(monitor.waitFor("NameAcquired")) << "the monitor did not connect";
  plat::NowPlayingInfo info;
  info.title = "The Album";
  info.playbackDuration = 600;
  info.elapsedPlaybackTime = 30;
  nowPlaying->setNowPlayingInfo(info);
  nowPlaying->setPlaybackState(plat::NowPlayingPlaybackState::Paused);
  info.elapsedPlaybackTime = 30.25;  // an ordinary update is no seek
  nowPlaying->setNowPlayingInfo(info);
  // A jump from 30.25 to 83 s is a seek. Seeked carries the new position in microseconds: 83 ×
  // 1,000,000 = 83000000.
  info.elapsedPlaybackTime = 83;
  nowPlaying->setNowPlayingInfo(info);
  EXPECT_TRUE(monitor.waitFor("int64 83000000"));
  EXPECT_FALSE(monitor.contains("int64 30250000")) << "signals arrive in order, so it would be there by now";

  // Seek(+10 s) from the bus: the player adds it to where its engine is (the published position
  // is only as fine as its last update).
  bus->playerctl("position 10+");
  p.runUntilIdle();
  // The setNowPlayingInfo calls above emit signals, not commands, so the relative seek is the only
  // event.
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].command, plat::RemoteCommand::SeekBy);
  EXPECT_DOUBLE_EQ(received[0].positionTime, 10.0);
}

TEST_F(MprisTest, RateIsThePlayersSpeedAndAClientCannotSetIt) {
  if (!onPath("dbus-send")) GTEST_SKIP() << "dbus-send missing";
  plat::NowPlayingInfo info;
  info.title = "The Album";
  nowPlaying->setNowPlayingInfo(info);
  // With playbackRate unset, Rate reads as 1.
  EXPECT_EQ(bus->playerProperty("Rate"), "double 1");
  info.playbackRate = 1.5;
  nowPlaying->setNowPlayingInfo(info);
  EXPECT_EQ(bus->playerProperty("Rate"), "double 1.5");
  EXPECT_EQ(bus->playerProperty("MinimumRate"), "double 0.75");
  EXPECT_EQ(bus->playerProperty("MaximumRate"), "double 3");
  // The write goes over the bus, but Rate keeps the player's 1.5 and no command is delivered.
  bus->setPlayerProperty("Rate", 2.0);
  p.runUntilIdle();
  EXPECT_EQ(bus->playerProperty("Rate"), "double 1.5");
  EXPECT_TRUE(received.empty());
}

// Seek takes any 64-bit offset from the bus: the sum saturates, then lands within the track.
TEST(Mpris, SeekOffsetsSaturateAndStayWithinTheTrack) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  // Each row expects position + offset, clamped to [0, length], or only floored at 0 without a
  // length. So 5,000,000 − 10,000,000 gives 0, and kMax + kMax saturates to kMax with no length to
  // cap it.
  struct Case {
    std::int64_t position, offset;
    std::optional<std::int64_t> length;
    std::int64_t target;
  } cases[] = {
      {5'000'000, 10'000'000, 60'000'000, 15'000'000}, {5'000'000, -10'000'000, 60'000'000, 0},
      {5'000'000, 90'000'000, 60'000'000, 60'000'000}, {5'000'000, kMax, 60'000'000, 60'000'000},
      {5'000'000, kMax, std::nullopt, kMax},           {5'000'000, kMin, 60'000'000, 0},
      {kMax, kMax, std::nullopt, kMax},                {-5, kMin, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    // All rows share one EXPECT, so the trace tags any failure with the pair being summed.
    SCOPED_TRACE(testing::Message() << c.position << " + " << c.offset);
    EXPECT_EQ(plat::mprisSeekTarget(c.position, c.offset, c.length), c.target);
  }
}

TEST(Mpris, NothingWithoutABus) {
  plat_test::TestPlatform p;
  plat::MprisService::Options o;
  // Nothing listens on this socket path in the sandbox, so start must return null.
  o.busAddress = "unix:path=" + (p.sandboxRoot() / "no-bus").string();
  auto service = plat::MprisService::start(p.dispatcher(), std::make_shared<plat::NowPlayingInfoCenter>(),
                                           std::make_shared<plat::RemoteCommandCenter>(), o);
  EXPECT_FALSE(service);
}

}  // namespace
