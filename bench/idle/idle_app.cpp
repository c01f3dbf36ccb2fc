// The vexo program with a probe for the idle benchmark. VEXO_IDLE_SCREEN names the still screen
// to measure: "login", "home", "settings" (the app as shipped, the probe only selects the tab),
// "player" (the probe starts chapter 1 of album 102 in the player over the home tab, then pauses
// it once it plays), "playing" (the same player left playing), "long" (the same, its album
// titled wider than the player's title, which runs sideways), "mini" (the same chapter playing
// from the settings tab, where only the mini player shows it), "feed" (the same under the home
// tab's podcast feed, its banner sliding beside a full list), "library" (the same under the home
// tab's downloads list, which the benchmark fills and shows in the dark theme), or "bare" (a
// window host drawing one plain window, nothing of the app). Once that screen has
// been on the window for a settling time, a thread of the probe reads the main thread's CPU
// clock, waits VEXO_IDLE_SECONDS (10 by default) of real time, reads it again, prints
// "idle <ms of main-thread CPU>" and "rss <resident MB>" and ends the process. With
// VEXO_IDLE_TRACE set it also prints the main thread's CPU for each quarter second.
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "AppDelegate.h"
#include "BHPlayView.h"
#include "HXAAppManager.h"
#include "HXAHomeViewController.h"
#include "HXAPlayViewController.h"
#include "HXASysTabBarController.h"
#include "HXATabBarPlayView.h"
#include "VexoServices.h"
#include "plat/render/app_main.h"
#include "plat/ui/ui.h"
#include "vexo/models/models.h"

namespace {

plat::TimerPtr probe;
clockid_t mainClock{};
int settledChecks = 0;
bool playerPushed = false, playerPaused = false;

double cpuMs(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Resident memory of the process in MB.
double residentMb() {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024;
  }
  return 0;
}

std::string screen() {
  const char* s = std::getenv("VEXO_IDLE_SCREEN");
  return s ? s : "home";
}

std::shared_ptr<HXASysTabBarController> tabs() {
  auto app = AppDelegate::current();
  if (!app || !app->window) return nullptr;
  return std::dynamic_pointer_cast<HXASysTabBarController>(app->window->rootViewController());
}

// True once the screen under measure is on the window (selecting the tab when needed).
bool reached(const std::string& name) {
  if (name == "bare") return true;
  if (name == "login") {
    auto app = AppDelegate::current();
    return app && app->window && app->window->rootViewController() && !tabs();
  }
  auto t = tabs();
  if (!t) return false;
  const std::size_t index = name == "settings" || name == "mini" ? 3 : 0;
  if (t->selectedIndex() != index) t->setSelectedIndex(index);
  auto shown = t->selectedViewController();
  if (!shown || !shown->isViewLoaded() || !shown->view()->window()) return false;
  const bool mini = name == "mini" || name == "feed" || name == "library";
  if (name == "library") {
    // The downloads page of the home tab.
    auto nav = std::dynamic_pointer_cast<plat::ui::NavigationController>(shown);
    auto home = nav ? std::dynamic_pointer_cast<HXAHomeViewController>(nav->viewControllers().front()) : nullptr;
    if (!home || !home->isViewLoaded() || !home->pageTitleView()) return false;
    if (home->pageTitleView()->selectedIndex() != 3) {
      home->pageTitleView()->setSelectedIndex(3);
      home->titleBarDidSelect(*home->pageTitleView(), 3);
      return false;
    }
  }
  if (name != "player" && name != "playing" && name != "long" && !mini) return true;
  // The player: started once with a chapter (and pushed, but for the mini player), paused once
  // it plays when the paused player is measured.
  auto player = HXAAppManager::sharedInstance()->playViewController();
  auto nav = std::dynamic_pointer_cast<plat::ui::NavigationController>(shown);
  if (!player || !nav) return false;
  if (!playerPushed) {
    playerPushed = true;
    auto album = std::make_shared<HXAAlbumModel>();
    album->album_id = "102";
    album->title = name == "long" ? "山海异闻录：一部很长很长的有声小说，标题比播放页的标题栏宽得多" : "102";
    auto chapter = std::make_shared<HXAAlbumChapterItemModel>();
    chapter->chapter_id = 102 * 1000 + 1 + 500;
    chapter->index = 1;
    chapter->title = "第1集";
    player->play(album, chapter, false);
    if (!mini) nav->pushViewController(player, true);
    return false;
  }
  if (mini) {
    auto mini = HXAAppManager::sharedInstance()->tabBarPlayView();
    return player->getIsPlaying() && mini && mini->isPlaying() && !mini->isHidden() && mini->window() &&
           nav->topViewController() != player;
  }
  if (name == "long" && !(player->playView() && player->playView()->titleLabel()->isScrolling())) return false;
  if (name == "playing" || name == "long") return player->getIsPlaying() && nav->topViewController() == player;
  if (player->getIsPlaying() && !playerPaused) {
    playerPaused = true;
    player->playerPause();
  }
  return playerPaused && !player->getIsPlaying() && nav->topViewController() == player;
}

void measure() {
  const char* s = std::getenv("VEXO_IDLE_SECONDS");
  const double seconds = s ? std::atof(s) : 10;
  std::thread([seconds] {
    const double before = cpuMs(mainClock);
    if (std::getenv("VEXO_IDLE_TRACE")) {
      // Where the time goes: the main thread's CPU per quarter second, and whether libmpv is
      // loaded by then.
      double last = before;
      for (int i = 0; i < static_cast<int>(seconds * 4); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        const double now = cpuMs(mainClock);
        std::ifstream maps("/proc/self/maps");
        const std::string m((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
        std::printf("tick %5.2f s %7.2f ms libmpv=%d\n", i * 0.25, now - last, m.find("libmpv") != std::string::npos);
        last = now;
      }
    } else {
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    }
    const double after = cpuMs(mainClock);
    std::printf("idle %.3f\nrss %.1f\n", after - before, residentMb());
    std::fflush(stdout);
    _exit(0);
  }).detach();
}

// A delegate that puts one plain window on screen and does nothing more.
class BareDelegate : public plat::ui::ApplicationDelegate {
 public:
  bool didFinishLaunchingWithOptions(plat::ui::Application&, const plat::Json&) override {
    auto& profile = plat::Context::current().profile();
    window_ = plat::ui::Window::create(plat::ui::Rect{0, 0, profile.width, profile.height});
    window_->setRootViewController(plat::ui::ViewController::create());
    window_->rootViewController()->view()->setBackgroundColor(plat::ui::Color::whiteColor());
    window_->makeKeyAndVisible();
    return true;
  }

 private:
  std::shared_ptr<plat::ui::Window> window_;
};

}  // namespace

int main(int argc, char** argv) {
  const std::string name = screen();
  plat::render::AppSetup setup;
  setup.title = "vexo";
  setup.installServices = [name](plat::Context& ctx) {
    if (name != "bare") vexo::installPlatformServices(ctx);
    pthread_getcpuclockid(pthread_self(), &mainClock);
    // The probe polls until the screen has stayed on the window for the settling time, then
    // stops itself so that it adds no wake-ups to what is measured.
    const char* s = std::getenv("VEXO_IDLE_SETTLE");
    const int settle = static_cast<int>((s ? std::atof(s) : 6) * 10);
    probe = ctx.dispatcher().timer(0.1, true, [name, settle] {
      settledChecks = reached(name) ? settledChecks + 1 : 0;
      if (settledChecks < settle) return;
      probe->invalidate();
      measure();
    });
  };
  setup.makeDelegate = [name](plat::Context&) -> std::shared_ptr<plat::ui::ApplicationDelegate> {
    if (name == "bare") return std::make_shared<BareDelegate>();
    return AppDelegate::create();
  };
  return plat::render::runApp(argc, argv, setup);
}
