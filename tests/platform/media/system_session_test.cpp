// The desktop's audio session against outside parts of the test's own: a PulseAudio daemon with
// two null sinks (route changes as pactl moves the default output) and a private bus on which
// the test speaks as logind (PrepareForSleep). Each case is skipped, saying why, where its part
// cannot start.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "plat/json.h"
#include "plat/system_audio_session.h"
#include "plat/thread_dispatcher.h"
#include "private_bus.h"
#include "pulse_server.h"

#ifdef VEXO_HAVE_SDBUS
#include <systemd/sd-bus.h>
#endif

namespace {

using media_test::onPath;

// Runs a real dispatcher's main loop and its own notification centre; SetUp's observers append
// each route-change reason and interruption type as integers, which each case clears and checks.
struct SystemSessionTest : ::testing::Test {
  void SetUp() override {
    routes = notifications.addObserver(plat::kAudioSessionRouteChangeNotification, nullptr, nullptr,
                                       [this](const plat::Notification& n) {
                                         reasons.push_back(n.info(plat::kAudioSessionRouteChangeReasonKey).get<int>());
                                       });
    interruptions = notifications.addObserver(plat::kAudioSessionInterruptionNotification, nullptr, nullptr,
                                              [this](const plat::Notification& n) {
                                                types.push_back(n.info(plat::kAudioSessionInterruptionTypeKey).get<int>());
                                              });
  }
  void TearDown() override {
    // The session is destroyed before the observers it posts to are removed.
    session.reset();
    notifications.removeObserver(routes);
    notifications.removeObserver(interruptions);
  }
  // Runs the main loop until pred holds, bounded in real time (the events come from other
  // processes).
  bool runUntil(const std::function<bool()>& pred, double seconds = 10) {
    // Each pass checks pred and then runs one main-loop turn; at the deadline pred is asked once
    // more, so a condition met in the last turn still counts.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!pred()) {
      if (std::chrono::steady_clock::now() >= deadline) return pred();
      dispatcher.runMainOnce(0.01);
    }
    return true;
  }
  void runFor(double seconds) {
    // A predicate that never holds makes runUntil a fixed wait that keeps the loop running,
    // catching notifications that come after the first.
    runUntil([] { return false; }, seconds);
  }

  plat::ThreadDispatcher dispatcher{1};
  plat::NotificationCenter notifications;
  plat::NotificationCenter::Token routes = 0, interruptions = 0;
  std::vector<int> reasons, types;
  std::unique_ptr<plat::SystemAudioSession> session;
};

TEST_F(SystemSessionTest, LeavingTheHeadphonesIsAnOldDeviceUnavailable) {
  if (!onPath("pulseaudio") || !onPath("pactl")) GTEST_SKIP() << "pulseaudio or pactl missing";
  media_test::PulseServer pulse;
  if (pulse.server().empty()) GTEST_SKIP() << "the test's own PulseAudio daemon did not start";
  plat::SystemAudioSession::Options options;
  options.pulseServer = pulse.server();
  // Sleep watching is off so only the PulseAudio side runs; waiting for watchesRoutes before any
  // pactl call means the session has read the starting output, phones, before the first move.
  options.watchSleep = false;
  session = std::make_unique<plat::SystemAudioSession>(dispatcher, notifications, options);
  ASSERT_TRUE(runUntil([&] { return session->watchesRoutes(); })) << "the session never read the output";

  struct Step {
    const char* sink;
    std::vector<int> reasons;
  };
  // phones has the headphone form factor and speakers the speaker one: leaving phones is reported
  // as an old device gone, returning to it as a new device.
  const Step steps[] = {
      {"speakers", {plat::route_change_reason::kOldDeviceUnavailable}},  // headphones pulled
      {"phones", {plat::route_change_reason::kNewDeviceAvailable}},      // plugged in again
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.sink);
    reasons.clear();
    pulse.pactl(std::string("set-default-sink ") + step.sink);
    // After the first reason arrives the loop runs 0.3 s more, so a second notification for the
    // same move would fail the exact comparison.
    ASSERT_TRUE(runUntil([&] { return !reasons.empty(); }));
    runFor(0.3);
    EXPECT_EQ(reasons, step.reasons);
  }
  // A change that leaves the output where it is posts nothing.
  reasons.clear();
  // Half a second after a volume change and re-setting phones, already the default, gives any
  // wrongly posted reason time to show.
  pulse.pactl("set-sink-volume speakers 50%");
  pulse.pactl("set-default-sink phones");
  runFor(0.5);
  EXPECT_TRUE(reasons.empty());
}

TEST_F(SystemSessionTest, WithoutASoundServerOrBusTheSessionIsSilent) {
  auto dir = plat_test::TestPlatform::makeTempDir("vexo-nothing");
  plat::SystemAudioSession::Options options;
  // Both addresses name files never created in a fresh temp folder, so neither connection can be
  // made; the session is destroyed before the folder is removed.
  options.pulseServer = "unix:" + (dir / "no-pulse").string();
  options.systemBusAddress = "unix:path=" + (dir / "no-bus").string();
  session = std::make_unique<plat::SystemAudioSession>(dispatcher, notifications, options);
  runFor(0.3);
  EXPECT_FALSE(session->watchesRoutes());
  EXPECT_FALSE(session->watchesSleep());
  EXPECT_TRUE(reasons.empty());
  EXPECT_TRUE(types.empty());
  session.reset();
  std::filesystem::remove_all(dir);
}

#ifdef VEXO_HAVE_SDBUS
TEST_F(SystemSessionTest, SleepFromLogindIsAnInterruption) {
  if (!onPath("dbus-daemon")) GTEST_SKIP() << "dbus-daemon missing";
  media_test::PrivateBus bus;
  if (bus.address().empty()) GTEST_SKIP() << "the private bus did not start";
  plat::SystemAudioSession::Options options;
  options.watchRoutes = false;
  // The private bus's address is given as the system bus, and route watching is off so no
  // PulseAudio is needed.
  options.systemBusAddress = bus.address();
  session = std::make_unique<plat::SystemAudioSession>(dispatcher, notifications, options);
  ASSERT_TRUE(runUntil([&] { return session->watchesSleep(); })) << "the sleep signal was never subscribed";
  int paused = 0;
  // The hook counts calls; only the start of sleep should make one.
  session->setInterruptionPause([&] { ++paused; });

  // The test speaks as logind on that bus.
  sd_bus* logind = nullptr;
  ASSERT_GE(sd_bus_new(&logind), 0);
  ASSERT_GE(sd_bus_set_address(logind, bus.address().c_str()), 0);
  ASSERT_GE(sd_bus_set_bus_client(logind, 1), 0);
  ASSERT_GE(sd_bus_start(logind), 0);
  // The private bus's policy lets any connection own any name, so this one can take logind's name;
  // the last part shows the session heeds PrepareForSleep only from its owner.
  ASSERT_GE(sd_bus_request_name(logind, "org.freedesktop.login1", 0), 0);
  for (int sleeping : {1, 0}) {
    SCOPED_TRACE(sleeping);
    types.clear();
    ASSERT_GE(sd_bus_emit_signal(logind, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
                                 "b", sleeping),
              0);
    // Flushing writes the signal out before the loop waits for it.
    sd_bus_flush(logind);
    ASSERT_TRUE(runUntil([&] { return !types.empty(); }));
    runFor(0.2);
    // PrepareForSleep true maps to kBegan and false to kEnded, one notification each.
    EXPECT_EQ(types, std::vector<int>{sleeping ? plat::interruption_type::kBegan : plat::interruption_type::kEnded});
  }
  EXPECT_EQ(paused, 1) << "the live engine is paused as the sleep begins";

  // Another sender's PrepareForSleep is not logind's.
  sd_bus* other = nullptr;
  ASSERT_GE(sd_bus_new(&other), 0);
  ASSERT_GE(sd_bus_set_address(other, bus.address().c_str()), 0);
  ASSERT_GE(sd_bus_set_bus_client(other, 1), 0);
  ASSERT_GE(sd_bus_start(other), 0);
  types.clear();
  sd_bus_emit_signal(other, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", "b", 1);
  sd_bus_flush(other);
  // Half a second of running must post nothing for a sender that does not own logind's name.
  runFor(0.5);
  EXPECT_TRUE(types.empty());
  sd_bus_flush_close_unref(other);
  sd_bus_flush_close_unref(logind);
}
#endif

}  // namespace
