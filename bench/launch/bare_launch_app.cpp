// The baseline of the cold-launch benchmark: a bare program on the same window host, started
// the same way (headless, the same options), whose window shows one screen with a title and a
// line of text. Once that screen is in the window the probe renders the frame, prints
// "frame <us>" (the monotonic clock the parent reads too) and ends the process, as the vexo
// program's probe does for the home tab.
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <memory>

#include "plat/render/app_main.h"
#include "plat/render/cairo_renderer.h"
#include "plat/render/display_list.h"
#include "plat/ui/ui.h"

namespace {

using namespace plat::ui;

plat::TimerPtr probe;

std::int64_t monotonicMicros() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

class BareDelegate : public ApplicationDelegate {
 public:
  bool didFinishLaunchingWithOptions(Application&, const plat::Json&) override {
    window = Window::create();
    auto screen = ViewController::create();
    screen->view()->setBackgroundColor(Color::whiteColor());
    auto title = Label::create();
    title->setText("首页");
    title->setFont(Font::bold(18));
    title->setFrame({16, 60, 358, 30});
    auto line = Label::create();
    line->setText("第一集 chapter 1");
    line->setFont(Font::system(14));
    line->setFrame({16, 100, 358, 20});
    screen->view()->addSubview(title);
    screen->view()->addSubview(line);
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    return true;
  }
  WindowPtr window;
};

std::shared_ptr<BareDelegate> delegate;

}  // namespace

int main(int argc, char** argv) {
  plat::render::AppSetup setup;
  setup.title = "bare";
  setup.installServices = [](plat::Context& ctx) {
    probe = ctx.dispatcher().timer(0.001, true, [&ctx] {
      if (!delegate || !delegate->window || !delegate->window->rootViewController()) return;
      if (!delegate->window->rootViewController()->view()->window()) return;
      plat::render::CairoRenderer renderer(ctx.profile().scale);
      renderer.render(plat::render::buildScreenDisplayList());
      std::printf("frame %lld\n", static_cast<long long>(monotonicMicros()));
      std::fflush(stdout);
      _exit(0);
    });
  };
  setup.makeDelegate = [](plat::Context&) -> std::shared_ptr<ApplicationDelegate> {
    delegate = std::make_shared<BareDelegate>();
    return delegate;
  };
  return plat::render::runApp(argc, argv, setup);
}
