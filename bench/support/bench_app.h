#pragma once
// What the benchmarks of screens share: the main thread's CPU clock, medians, and the app set
// up against the stand-in service on loopback (a fresh sandbox, the database at the current
// version, the app manager with the service's bootstrap document, a reachable network, the
// theme) with a window whose root is a navigation controller.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HXAAppManager.h"
#include "HXAThemeManager.h"
#include "plat/context.h"
#include "plat/json.h"
#include "plat/kits/nav_bar.h"
#include "plat/net/reachability.h"
#include "plat/thread_dispatcher.h"
#include "plat/ui/ui.h"
#include "plat_test/test_platform.h"
#include "service/stand_in_service.h"
#include "vexo/db/HXADatabaseManager.h"

namespace bench {

// CPU time of the calling thread: waiting costs none.
inline double threadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

inline double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The main loop's work from `start` until `done`: each turn's CPU time on this (the main)
// thread, summed, and the longest turn. The loop sleeps until work arrives (a posted task or a
// due timer); that waiting does not count. It does not wake on a time-out of its own to look at
// `done` (only work on this thread can change it): such a turn would be the harness's, and after
// a long quiet spell its cold start costs as much as a small task. At most `seconds` of real
// time.
struct Busy {
  double ms = 0, longestMs = 0;
  bool done = false;
};
inline Busy measureMainLoop(plat::ThreadDispatcher& dispatcher, const std::function<void()>& start,
                            const std::function<bool()>& done, double seconds = 30) {
  Busy b;
  double t = threadCpuMs();
  start();
  b.ms = b.longestMs = threadCpuMs() - t;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    const double left = std::chrono::duration<double>(deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) break;
    t = threadCpuMs();
    dispatcher.runMainOnce(left);
    const double spent = threadCpuMs() - t;
    b.ms += spent;
    b.longestMs = std::max(b.longestMs, spent);
  }
  b.done = done();
  return b;
}

// The app on a real main loop against a started service. `beforeStart` runs once the context
// is installed, before the database and the app manager start (media services go there).
struct AppAgainstService {
  std::filesystem::path root;
  std::shared_ptr<plat::ThreadDispatcher> dispatcher = std::make_shared<plat::ThreadDispatcher>(2);
  std::unique_ptr<plat::Context> ctx;
  std::shared_ptr<plat::ui::Window> window;
  std::shared_ptr<plat::kits::NavBarNavigationController> nav;

  AppAgainstService(vexo::service::StandInService& service, const std::string& name,
                    const std::function<void(plat::Context&)>& beforeStart = {})
      : AppAgainstService(service.appSettings(), service.control().document(), name, beforeStart) {}
  // Against a service in another process: its app settings and its bootstrap document.
  AppAgainstService(const plat::Json& settings, const plat::Json& document, const std::string& name,
                    const std::function<void(plat::Context&)>& beforeStart = {})
      : root(plat_test::TestPlatform::makeTempDir(name)) {
    plat::Context::Options o;
    o.dispatcher = dispatcher;
    o.sandbox = plat::Sandbox::underRoot(root);
    o.settings = plat::Settings::fromJson(settings);
    ctx = std::make_unique<plat::Context>(std::move(o));
    ctx->install();
    plat::ui::Runtime::of(*ctx);
    plat::net::reachability(*ctx).setStatus(plat::net::ReachabilityStatus::ViaWiFi);
    if (beforeStart) beforeStart(*ctx);
    auto db = HXADatabaseManager::sharedManager();
    db->initializeDatabase();
    db->saveDatabaseVersion(HXADatabaseManager::kCurrentVersion);
    auto m = HXAAppManager::sharedInstance();
    m->initializeApp();
    m->processHeadJsonData(document);
    HXAThemeManager::sharedManager();
    window = plat::ui::Window::create(plat::ui::Rect{0, 0, ctx->profile().width, ctx->profile().height});
    nav = plat::kits::NavBarNavigationController::create(plat::ui::ViewController::create());
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    dispatcher->runMainOnce(0);
  }
  ~AppAgainstService() {
    window.reset();
    nav.reset();
    ctx.reset();
    dispatcher.reset();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
  AppAgainstService(const AppAgainstService&) = delete;
  AppAgainstService& operator=(const AppAgainstService&) = delete;
};

}  // namespace bench
