// The app's real main loop with AppDelegate, libmpv (null output) and the stand-in service: a
// chapter started as the album page starts one plays past 10 s, SIGTERM (or SIGHUP, the
// launching terminal closed) arrives, and the termination save leaves the position at the
// signal in the chapter row.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "AppDelegate.h"
#include "HXAAppManager.h"
#include "HXAPlayViewController.h"
#include "plat/audio_session.h"
#include "plat/context.h"
#include "plat/json.h"
#include "plat/mpv_engine.h"
#include "plat/net/http_client.h"
#include "plat/net/image_loader.h"
#include "plat/net/reachability.h"
#include "plat/now_playing.h"
#include "plat/render/app_main.h"
#include "plat/store/object_store.h"
#include "plat/ui/controller.h"
#include "plat/ui/window.h"
#include "plat_test/test_platform.h"
#include "service/stand_in_service.h"
#include "vexo/db/HXADBAlbumModel.h"
#include "vexo/db/HXADatabaseManager.h"
#include "vexo/models/models.h"

namespace {

namespace fs = std::filesystem;

std::shared_ptr<HXAAlbumModel> demoAlbum() {
  auto a = std::make_shared<HXAAlbumModel>();
  a->album_id = "109";
  a->title = "旧城风物";
  return a;
}

std::shared_ptr<HXAAlbumChapterItemModel> demoChapter() {
  auto c = std::make_shared<HXAAlbumChapterItemModel>();
  c->chapter_id = 109 * 1000 + 1 + 500;
  c->index = 1;
  c->title = "第1集";
  return c;
}

class PlayerTermination : public ::testing::TestWithParam<int> {};

TEST_P(PlayerTermination, KeepsThePositionAtTheSignal) {
  const int signal = GetParam();
  // As in the app's main, the signals are blocked in every thread (the service's included) and
  // read by the main loop.
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigaddset(&term, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &term, nullptr);
  vexo::service::StandInService svc;
  svc.start();
  svc.control().setChapterAudio("109", 20, 8000);
  // Removed after the reading platform below is gone (it writes its preferences as it closes).
  const plat_test::TempDir dir("vexo-sigterm");
  const fs::path settings = dir / "settings.json";
  std::ofstream(settings) << svc.appSettings().dump();
  setenv("VEXO_HOME", (dir / "home").c_str(), 1);
  setenv("VEXO_SETTINGS", settings.c_str(), 1);
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");

  std::int64_t atSignal = -1;
  plat::TimerPtr watch;
  plat::render::AppSetup setup;
  setup.installServices = [&](plat::Context& ctx) {
    plat::net::httpClient(ctx);
    plat::net::imageLoader(ctx);
    plat::net::reachability(ctx);
    plat::MpvOptions options;
    options.audioOutput = "null";
    ctx.setService<plat::MediaEngineFactory>(plat::MpvEngineFactory::create(ctx.dispatcher(), options));
    ctx.setService<plat::AudioSession>(std::make_shared<plat::AudioSession>(ctx.notifications()));
    ctx.setService<plat::NowPlayingInfoCenter>(std::make_shared<plat::NowPlayingInfoCenter>());
    ctx.setService<plat::RemoteCommandCenter>(std::make_shared<plat::RemoteCommandCenter>());

    // Once the app has launched: the chapter, with its address stored earlier and the album at
    // 3×, is started the way the album page starts one, and the player is pushed.
    ctx.dispatcher().main().after(1.0, [&, url = svc.baseUrl() + "/media/109/1.wav"] {
      auto album = demoAlbum();
      auto chapter = demoChapter();
      HXADBAlbumModel::getOrCreateDBAlbumWithModel(album);
      HXADBAlbumModel::updateColumns("109", [](HXADBAlbumModel& r) { r.speed = 3.0; });
      HXADBAlbumChaptersModel::getOrCreateDBAlbumChapterWithModel(album, chapter, url);
      auto player = HXAAppManager::sharedInstance()->playViewController();
      player->setIsListPush(true);
      player->setListIndexRow(0);
      player->play(album, chapter, false);
      auto app = AppDelegate::current();
      auto root = app && app->window ? app->window->rootViewController() : nullptr;
      if (auto nav = std::dynamic_pointer_cast<plat::ui::NavigationController>(root)) {
        nav->pushViewController(player, true);
      }
      // Past 10 s of the chapter, the signal. The timer outlives the run, so it holds the player
      // weakly: the player and its libmpv instance must end with the app, before the dispatcher
      // their wakeups post to.
      watch = plat::Context::current().dispatcher().timer(0.02, true, [&, weak = std::weak_ptr(player)] {
        auto player = weak.lock();
        if (!player) return;
        auto engine = player->core()->currentEngine();
        if (atSignal >= 0 || !engine || !player->getIsPlaying() || engine->position() <= 10500) return;
        atSignal = engine->position();
        kill(getpid(), signal);
      });
    });
  };
  setup.makeDelegate = [](plat::Context&) -> std::shared_ptr<plat::ui::ApplicationDelegate> {
    return AppDelegate::create();
  };
  // Headless, with the screenshot far enough away that only the signal ends the run.
  const char* argv[] = {"vexo", "--headless", "--after", "60", "--screenshot", nullptr};
  std::string shot = (dir / "shot.png").string();
  argv[5] = shot.c_str();
  const int code = plat::render::runApp(6, const_cast<char**>(argv), setup);
  watch.reset();
  EXPECT_EQ(code, 0);
  ASSERT_GT(atSignal, 10500) << "the chapter never played past 10 s";
  EXPECT_FALSE(fs::exists(shot));

  // The row, read from the file the app left.
  plat_test::TestOptions options;
  options.sandboxRoot = dir / "home";
  plat_test::TestPlatform p(options);
  HXADatabaseManager::sharedManager()->initializeDatabase();
  auto row = HXADBAlbumChaptersModel::getOrCreateDBAlbumChapterWithModel(demoAlbum(), demoChapter(), "");
  ASSERT_TRUE(row);
  EXPECT_GE(row->c_time, atSignal);
  EXPECT_LT(row->c_time - atSignal, 1000) << "saved long after the signal";
  EXPECT_TRUE(row->played);
  EXPECT_EQ(row->t_time / 1000, 20);
  unsetenv("VEXO_HOME");
  unsetenv("VEXO_SETTINGS");
}

INSTANTIATE_TEST_SUITE_P(Signals, PlayerTermination, ::testing::Values(SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(info.param == SIGTERM ? "Sigterm" : "Sighup"); });

}  // namespace
