// The vexo program with a probe for the cold-launch benchmark: once the home tab is on screen
// under the tab bar, the probe renders that frame, prints "frame <ms>" (milliseconds since the
// process started, by the monotonic clock the parent reads too) and ends the process.
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <memory>

#include "AppDelegate.h"
#include "HXASysTabBarController.h"
#include "VexoServices.h"
#include "plat/render/app_main.h"
#include "plat/render/cairo_renderer.h"
#include "plat/render/display_list.h"
#include "plat/ui/ui.h"

namespace {

plat::TimerPtr probe;

std::int64_t monotonicMicros() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// The home tab's screen is in the window, laid out under the tab bar.
bool homeTabShown() {
  auto app = AppDelegate::current();
  if (!app || !app->window) return false;
  auto tabs = std::dynamic_pointer_cast<HXASysTabBarController>(app->window->rootViewController());
  if (!tabs || tabs->selectedIndex() != 0) return false;
  auto home = tabs->selectedViewController();
  return home && home->isViewLoaded() && home->view()->window();
}

}  // namespace

int main(int argc, char** argv) {
  plat::render::AppSetup setup;
  setup.title = "vexo";
  setup.installServices = [](plat::Context& ctx) {
    vexo::installPlatformServices(ctx);
    probe = ctx.dispatcher().timer(0.001, true, [&ctx] {
      if (!homeTabShown()) return;
      plat::render::CairoRenderer renderer(ctx.profile().scale);
      renderer.render(plat::render::buildScreenDisplayList());
      std::printf("frame %lld\n", static_cast<long long>(monotonicMicros()));
      std::fflush(stdout);
      _exit(0);
    });
  };
  setup.makeDelegate = [](plat::Context&) -> std::shared_ptr<plat::ui::ApplicationDelegate> { return AppDelegate::create(); };
  return plat::render::runApp(argc, argv, setup);
}
