// The player core on libmpv playing into a PulseAudio daemon of the test's own (two null sinks,
// the default one with the headphone form factor), with the desktop's audio session watching
// it: when pactl moves the default output to the other sink, as pulling out headphones does, the
// player pauses and keeps its position.
#include <gtest/gtest.h>

#include <cstdlib>

#include "player_core_fixture.h"
#include "plat/media_fakes.h"
#include "plat/mpv_engine.h"
#include "plat/system_audio_session.h"
#include "pulse_server.h"
#include "private_bus.h"

namespace player_test {
namespace {

class CoreRouteTest : public PlayerCoreTest {
 protected:
  void SetUp() override {
    if (!media_test::onPath("pulseaudio") || !media_test::onPath("pactl")) GTEST_SKIP() << "pulseaudio or pactl missing";
    pulse = std::make_unique<media_test::PulseServer>();
    if (pulse->server().empty()) GTEST_SKIP() << "the test's own PulseAudio daemon did not start";
    PlayerCoreTest::SetUp();
    plat::FakeMedia::install(ctx());
    // libmpv's pulse output and the session both speak to the test's daemon.
    setenv("PULSE_SERVER", pulse->server().c_str(), 1);
    setenv("VEXO_AUDIO_OUTPUT", "pulse", 1);
    plat::MpvOptions options;
    options.audioOutput = "pulse";
    ctx().setService<plat::MediaEngineFactory>(plat::MpvEngineFactory::create(ctx().dispatcher(), options));
    plat::SystemAudioSession::Options session;
    session.pulseServer = pulse->server();
    session.watchSleep = false;
    audio = std::make_shared<plat::SystemAudioSession>(ctx().dispatcher(), ctx().notifications(), session);
    ctx().setService<plat::AudioSession>(audio);
    service().control().setChapterAudio("109", 20, 8000);
    storeAlbum("109", [](HXADBAlbumModel& r) { r.speed = 3.0; });
    makeCore();
  }
  void TearDown() override {
    if (!pulse || pulse->server().empty()) return;
    host->onChange = nullptr;
    if (core && core->currentEngine()) core->currentEngine()->destroy();
    PlayerCoreTest::TearDown();
    audio.reset();
    unsetenv("PULSE_SERVER");
    unsetenv("VEXO_AUDIO_OUTPUT");
  }
  // Runs the loop until `done` holds, waiting in real time (bounded) for the engine's reports.
  bool waitHeard(const std::function<bool()>& done, double seconds = 20) {
    runUntilIdle();
    if (done()) return true;
    auto& d = platform().dispatcher();
    auto op = std::make_shared<plat::ExternalOp>(d.beginExternal());
    host->onChange = [op, done] {
      if (done()) op->finish();
    };
    d.setExternalWaitLimit(seconds);
    d.runUntilIdle();
    host->onChange = nullptr;
    op->finish();
    d.setExternalWaitLimit(30);
    runUntilIdle();
    return done();
  }
  std::int64_t heard() const { return static_cast<std::int64_t>(host->currentTime); }

  std::unique_ptr<media_test::PulseServer> pulse;
  std::shared_ptr<plat::SystemAudioSession> audio;
};

TEST_F(CoreRouteTest, LeavingTheHeadphonesPausesAndKeepsThePosition) {
  core->play(album("109"), chapter("109", 1), false);
  ASSERT_TRUE(waitHeard([&] { return core->isPlaying() && heard() > 11000; })) << "nothing heard";
  ASSERT_TRUE(audio->watchesRoutes());
  EXPECT_NE(pulse->pactl("list sink-inputs"), "") << "libmpv plays into the test's daemon";

  pulse->pactl("set-default-sink speakers");
  ASSERT_TRUE(waitHeard([&] { return !core->isPlaying(); })) << "still playing after the output moved";
  const std::int64_t at = core->currentEngine()->position();
  EXPECT_GT(chapterRow("109", 1)->c_time, 11000);
  EXPECT_NEAR(static_cast<double>(chapterRow("109", 1)->c_time), static_cast<double>(at), 500.0);
  EXPECT_FALSE(core->isNetWorkError());
}

}  // namespace
}  // namespace player_test
