// The vexo program with a probe for the idle benchmark. VEXO_IDLE_SCREEN names the screen to
// measure, as a person reaches it by taps (the probe selects the tab and the home tab's page,
// and starts chapter 1 of album 102 as a play button would):
//   "login"                the login screen (a home without a user);
//   "home"                 the home tab's feed, nothing playing (its banner slides);
//   "player", "playing"    the full player pushed over the home tab, paused once it plays, or
//                          left playing;
//   "long", "long-paused"  the same, the album titled wider than the player's title (which runs
//                          sideways), playing or paused;
//   "long-sheet", "long-alert"
//                          the paused long-title player with the chapter sheet (目录) or the share
//                          alert open over it (the title runs on under the dim);
//   "long-minimised"       the paused long-title player, its window then unmapped as a window
//                          manager does when it minimises one (the app goes to the background);
//                          measured for the whole process, every thread;
//   "feed"                 the chapter playing under the mini player over the home feed;
//   "feed-video"           the same, measured once the banner shows its video page with the
//                          video running (the benchmark makes the video longer than the measure,
//                          so that every frame of it comes in the 10 s);
//   "settings", "downloads", "subscriptions"
//                          the same over the settings tab, the home tab's downloads page or its
//                          subscriptions page; with "-paused" the chapter is paused once it plays
//                          (the mini player stays);
//   "bare"                 a window host drawing one plain window, nothing of the app;
//   "floor"                a bare SDL window that writes and sends a 276 x 30 box (the running
//                          title's) every 33 ms, waiting in SDL between frames as the host
//                          does: no view, display list or renderer.
// The theme and the lists are the home folder's (the benchmark prepares them). Once that screen
// has been on the window for a settling time, a thread of the probe reads the main thread's CPU
// clock, waits VEXO_IDLE_SECONDS (10 by default) of real time, reads it again, prints
// "idle <ms of main-thread CPU>" and "rss <resident MB>" and ends the process. With
// VEXO_IDLE_TRACE set it also prints the main thread's CPU for each quarter second and the
// banner's pages. VEXO_IDLE_SECONDS=0 ends the process as soon as the screen has settled (a
// launch that only warms the home folder's caches). A screen not reached in 120 s ends the
// process without a report.
#include <SDL.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "AppDelegate.h"
#include "BHPlayView.h"
#include "HXAAppManager.h"
#include "HXAAdsModels.h"
#include "HXABannerViewCell.h"
#include "HXAHomeBanner.h"
#include "HXAHomeViewController.h"
#include "HXAPlayViewController.h"
#include "HXASysTabBarController.h"
#include "HXATabBarPlayView.h"
#include "idle_minimise.h"
#include "VexoServices.h"
#include "plat/render/app_main.h"
#include "plat/ui/ui.h"
#include "vexo/models/models.h"

namespace {

plat::TimerPtr probe;
clockid_t mainClock{};
int settledChecks = 0;
bool playerPushed = false, playerPaused = false, overOpened = false, minimised = false;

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

// What a screen name asks for: the tab, the home tab's page, the player and whether the chapter
// is paused.
struct Target {
  std::size_t tab = 0;
  int homePage = -1;  // the home tab's page (1 subscriptions, 3 downloads), -1: as it opens
  enum class Player { None, Full, Mini } player = Player::None;
  bool longTitle = false, paused = false;
  // What is opened over the full player, and whether its window is then minimised.
  enum class Over { None, Sheet, Alert } over = Over::None;
  bool minimised = false;
  // Only while the banner's video page shows, its video running.
  bool bannerVideo = false;
};

Target targetOf(std::string name) {
  Target t;
  if (name == "long-sheet" || name == "long-alert" || name == "long-minimised") {
    t.player = Target::Player::Full;
    t.longTitle = t.paused = true;
    t.over = name == "long-sheet" ? Target::Over::Sheet : name == "long-alert" ? Target::Over::Alert : Target::Over::None;
    t.minimised = name == "long-minimised";
    return t;
  }
  const std::string suffix = "-paused";
  if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
    t.paused = true;
    name.resize(name.size() - suffix.size());
  }
  if (name == "player" || name == "playing" || name == "long") {
    t.player = Target::Player::Full;
    t.longTitle = name == "long";
    t.paused = t.paused || name == "player";
  } else if (name == "feed" || name == "feed-video" || name == "settings" || name == "downloads" || name == "subscriptions") {
    t.player = Target::Player::Mini;
    t.bannerVideo = name == "feed-video";
    if (name == "settings") t.tab = 3;
    if (name == "downloads") t.homePage = 3;
    if (name == "subscriptions") t.homePage = 1;
  }
  return t;
}

std::shared_ptr<HXAHomeViewController> homeOf(const std::shared_ptr<plat::ui::ViewController>& shown) {
  auto nav = std::dynamic_pointer_cast<plat::ui::NavigationController>(shown);
  return nav && !nav->viewControllers().empty()
             ? std::dynamic_pointer_cast<HXAHomeViewController>(nav->viewControllers().front())
             : nullptr;
}

// The first view of the window's tree of class T, depth first.
template <class T>
std::shared_ptr<T> findView(const plat::ui::ViewPtr& root) {
  if (!root) return nullptr;
  if (auto v = std::dynamic_pointer_cast<T>(root)) return v;
  for (const auto& sub : root->subviews())
    if (auto v = findView<T>(sub)) return v;
  return nullptr;
}

// Whether the banner on the window shows its video page with the video running.
bool bannerVideoRunning() {
  auto app = AppDelegate::current();
  auto banner = app && app->window ? findView<HXAHomeBanner>(app->window) : nullptr;
  if (!banner || !banner->window()) return false;
  auto it = banner->bannerCells().find(banner->currentBannerIndex());
  if (it == banner->bannerCells().end() || !it->second || !it->second->isVideoCell()) return false;
  const auto& player = it->second->videoPlayer();
  return player && player->rate() > 0;
}

// True once the screen under measure is on the window (selecting the tab and page when needed).
bool reached(const std::string& name) {
  if (name == "bare") return true;
  if (name == "login") {
    auto app = AppDelegate::current();
    return app && app->window && app->window->rootViewController() && !tabs();
  }
  const Target target = targetOf(name);
  auto t = tabs();
  if (!t) return false;
  if (t->selectedIndex() != target.tab) t->setSelectedIndex(target.tab);
  auto shown = t->selectedViewController();
  if (!shown || !shown->isViewLoaded() || !shown->view()->window()) return false;
  if (target.homePage >= 0) {
    // A page of the home tab, selected as a tap on its title does.
    auto home = homeOf(shown);
    if (!home || !home->isViewLoaded() || !home->pageTitleView()) return false;
    if (home->pageTitleView()->selectedIndex() != target.homePage) {
      home->pageTitleView()->setSelectedIndex(target.homePage);
      home->titleBarDidSelect(*home->pageTitleView(), target.homePage);
      return false;
    }
  }
  if (target.player == Target::Player::None) return true;
  // The player: started once with a chapter (and pushed, but for the mini player), paused once
  // it plays when a paused screen is measured.
  auto player = HXAAppManager::sharedInstance()->playViewController();
  auto nav = std::dynamic_pointer_cast<plat::ui::NavigationController>(shown);
  if (!player || !nav) return false;
  const bool mini = target.player == Target::Player::Mini;
  if (!playerPushed) {
    playerPushed = true;
    auto album = std::make_shared<HXAAlbumModel>();
    album->album_id = "102";
    album->title = target.longTitle ? "山海异闻录：一部很长很长的有声小说，标题比播放页的标题栏宽得多" : "102";
    auto chapter = std::make_shared<HXAAlbumChapterItemModel>();
    chapter->chapter_id = 102 * 1000 + 1 + 500;
    chapter->index = 1;
    chapter->title = "第1集";
    player->play(album, chapter, false);
    if (!mini) nav->pushViewController(player, true);
    return false;
  }
  if (target.paused && player->getIsPlaying() && !playerPaused) {
    playerPaused = true;
    player->playerPause();
  }
  const bool playingAsAsked = target.paused ? playerPaused && !player->getIsPlaying() : player->getIsPlaying();
  if (!playingAsAsked) return false;
  if (mini) {
    auto bar = HXAAppManager::sharedInstance()->tabBarPlayView();
    return bar && bar->isPlaying() == !target.paused && !bar->isHidden() && bar->window() &&
           nav->topViewController() != player && (!target.bannerVideo || bannerVideoRunning());
  }
  if (target.longTitle && !(player->playView() && player->playView()->titleLabel()->isScrolling())) return false;
  if (nav->topViewController() != player) return false;
  if (target.over != Target::Over::None) {
    // Opened as its button does, once the player is on screen; on the window once presented.
    if (!overOpened) {
      overOpened = true;
      if (target.over == Target::Over::Sheet) {
        player->list(nullptr);
      } else {
        player->shareMore(nullptr);
      }
      return false;
    }
    // Presented by the controller at the top of the player's (the tab bar's).
    auto over = t->presentedViewController();
    if (!over || over->isBeingPresented() || !over->isViewLoaded() || !over->view()->window()) return false;
  }
  if (target.minimised && !minimised) {
    minimised = true;
    minimise();
    return false;
  }
  return true;
}

// The banner's pages (the creative type of each) and the one on show, for the trace.
std::string bannerPages() {
  auto app = AppDelegate::current();
  auto banner = app && app->window ? findView<HXAHomeBanner>(app->window) : nullptr;
  if (!banner || !banner->window()) return "no banner on screen";
  std::string out = "banner pages:";
  for (const auto& item : banner->bannerAds()) out += " " + (item ? item->creative_type.value_or("?") : "?");
  return out + "; showing page " + std::to_string(banner->currentBannerIndex());
}

void measure() {
  const char* s = std::getenv("VEXO_IDLE_SECONDS");
  const double seconds = s ? std::atof(s) : 10;
  if (std::getenv("VEXO_IDLE_TRACE") && screen() != "floor") std::printf("%s\n", bannerPages().c_str());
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

// The floor under the running title's frames: each turn waits in SDL until the next frame is
// due, then changes a 276 x 30 box of the window surface and sends it; measured after 2 s.
int floorRun() {
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return 1;
  SDL_Window* window = SDL_CreateWindow("vexo", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 390, 844, 0);
  SDL_Surface* surface = window ? SDL_GetWindowSurface(window) : nullptr;
  if (!surface || surface->w < 333 || surface->h < 84) return 1;
  SDL_UpdateWindowSurface(window);
  pthread_getcpuclockid(pthread_self(), &mainClock);
  const auto start = std::chrono::steady_clock::now();
  bool measuring = false;
  for (int frame = 0;; ++frame) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
    }
    if (SDL_WaitEventTimeout(&e, 33))
      while (SDL_PollEvent(&e)) {
      }
    for (int y = 54; y < 84; ++y)
      std::memset(static_cast<std::uint8_t*>(surface->pixels) + y * surface->pitch + 57 * 4, (frame + y) & 0xFF, 276 * 4);
    const SDL_Rect box{57, 54, 276, 30};
    SDL_UpdateWindowSurfaceRects(window, &box, 1);
    if (!measuring && std::chrono::steady_clock::now() - start > std::chrono::seconds(2)) {
      measuring = true;
      measure();
    }
  }
}

int main(int argc, char** argv) {
  const std::string name = screen();
  if (name == "floor") return floorRun();
  plat::render::AppSetup setup;
  setup.title = "vexo";
  setup.installServices = [name](plat::Context& ctx) {
    if (name != "bare") vexo::installPlatformServices(ctx);
    pthread_getcpuclockid(pthread_self(), &mainClock);
    // A window nobody sees: every thread of the process counts (the compositor's as well).
    if (name == "long-minimised") mainClock = CLOCK_PROCESS_CPUTIME_ID;
    // The probe polls until the screen has stayed on the window for the settling time, then
    // stops itself so that it adds no wake-ups to what is measured.
    const char* s = std::getenv("VEXO_IDLE_SETTLE");
    const int settle = static_cast<int>((s ? std::atof(s) : 6) * 10);
    probe = ctx.dispatcher().timer(0.1, true, [name, settle] {
      // A screen never reached (a banner that never shows its video) reports nothing.
      static int checks = 0;
      if (++checks > 1200) _exit(2);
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
