#include "plat/render/app_main.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "plat/json.h"
#include "plat/lazy_library.h"
#include "plat/memory.h"
#include "plat/render/cairo_renderer.h"
#include "plat/render/pango_measurer.h"
#include "plat/render/sdl_host.h"
#include "plat/render/view_text_dump.h"
#include "plat/termination_signals.h"
#include "plat/thread_dispatcher.h"
#include "plat/ui/runtime.h"
#include "plat/ui/window.h"

namespace plat::render {

namespace {

struct CommandLine {
  std::optional<std::filesystem::path> screenshot;
  double after = 2;
  bool headless = false;
  double zoom = 1;
};

std::optional<CommandLine> parse(int argc, char** argv, std::string& error) {
  CommandLine cl;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) {
        error = a + " needs a value";
        return std::nullopt;
      }
      return std::string(argv[++i]);
    };
    auto number = [&](double& out) {
      auto v = value();
      if (!v) return false;
      char* end = nullptr;
      double d = std::strtod(v->c_str(), &end);
      if (end == v->c_str() || *end != '\0' || !(d >= 0)) {
        error = a + " needs a number, got \"" + *v + "\"";
        return false;
      }
      out = d;
      return true;
    };
    if (a == "--screenshot") {
      auto v = value();
      if (!v) return std::nullopt;
      cl.screenshot = *v;
    } else if (a == "--after") {
      if (!number(cl.after)) return std::nullopt;
    } else if (a == "--zoom") {
      if (!number(cl.zoom)) return std::nullopt;
      if (cl.zoom <= 0) {
        error = "--zoom must be above 0";
        return std::nullopt;
      }
    } else if (a == "--headless") {
      cl.headless = true;
    } else {
      error = "unknown option " + a;
      return std::nullopt;
    }
  }
  return cl;
}

bool displayPresent() {
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
  };
  return set("DISPLAY") || set("WAYLAND_DISPLAY");
}

}  // namespace

int runApp(int argc, char** argv, const AppSetup& setup) {
  // Before the first thread: see plat/memory.h.
  setUpHeap();
  reserveLaunchHeap();
  std::string error;
  auto cl = parse(argc, argv, error);
  if (!cl) {
    std::cerr << error << "\nusage: " << (argc > 0 ? argv[0] : "vexo")
              << " [--screenshot FILE] [--after SECONDS] [--headless] [--zoom N]\n";
    return 2;
  }
  // SIGTERM, SIGINT and SIGHUP end the loop; blocked here, before any thread starts.
  TerminationSignals signals;

  auto dispatcher = std::make_shared<plat::ThreadDispatcher>();
  // A signal wakes the loop wherever it sleeps (work posted to the main queue wakes it).
  signals.wakeOnSignal([weak = std::weak_ptr<plat::ThreadDispatcher>(dispatcher)] {
    if (auto d = weak.lock()) d->main().async([] {});
  });
  plat::Context::Options options;
  options.dispatcher = dispatcher;
  options.sandbox = plat::Sandbox::fromEnvironment();
  options.bundleRoot = setup.bundleRoot;
  options.profile = setup.profile;
  int code = 0;
  {
    plat::Context ctx(std::move(options));
    ctx.install();
    // Libraries other threads open (the network library at the first request, the sound
    // server's) wait until the first frame is drawn (CairoRenderer::render), or a bounded time
    // when no frame comes: see plat/lazy_library.h.
    plat::holdLibraryOpens();
    auto& runtime = plat::ui::Runtime::of(ctx);
    installPangoTextMeasurer(runtime);
    if (setup.installServices) setup.installServices(ctx);

    std::unique_ptr<SdlHost> host;
    if (!cl->headless && displayPresent()) {
      host = std::make_unique<SdlHost>(*dispatcher, HostOptions{setup.title, cl->zoom});
      if (!host->open()) {
        std::cerr << "no window (" << host->error() << "): running headless\n";
        host.reset();
      }
    }
    std::optional<std::filesystem::path> shot = cl->screenshot;
    if (!host && !shot) shot = ctx.sandbox().temporary() / "screenshot.png";

    // Test hook: the window's visible texts, for tests that drive the program from outside.
    std::unique_ptr<ViewTextDump> textDump;
    if (const char* dump = std::getenv("VEXO_VIEW_TEXT_DUMP"); dump && *dump)
      textDump = std::make_unique<ViewTextDump>(dump);

    auto& app = runtime.application();
    if (setup.makeDelegate) app.setDelegate(setup.makeDelegate(ctx));
    dispatcher->main().async([&app] { app.launch(plat::Json::object()); });

    const double start = static_cast<double>(ctx.clock().steadyUs()) / 1e6;
    bool done = false;
    while (!done) {
      if (host) {
        // The host sleeps until something needs a turn; the bound keeps the screenshot time
        // and the test hook's texts noticed. A window nobody sees sleeps longer (a signal wakes
        // it).
        host->step(shot ? std::clamp(cl->after - (static_cast<double>(ctx.clock().steadyUs()) / 1e6 - start), 0.0, 0.25)
                        : host->windowSeen() ? 0.25 : 5.0);
      } else {
        dispatcher->runMainOnce(0.05);
      }
      if (textDump) textDump->tick();
      double now = static_cast<double>(ctx.clock().steadyUs()) / 1e6;
      if (shot && now - start >= cl->after) {
        std::error_code ec;
        if (shot->has_parent_path()) std::filesystem::create_directories(shot->parent_path(), ec);
        if (writeScreenshot(*shot)) {
          std::cout << "screenshot: " << shot->string() << std::endl;
        } else {
          code = 1;
        }
        shot.reset();
        if (!host) done = true;
      }
      if (signals.requested() || (host && host->closeRequested())) done = true;
    }
    // The signals' watcher ends before the loop it wakes.
    signals.wakeOnSignal(nullptr);
    plat::releaseLibraryOpens();
    plat::endLaunchHeap();
    // The terminate event runs the app's save; work it posts gets one more turn.
    app.terminate();
    dispatcher->runMainOnce(0);
    host.reset();
    ctx.uninstall();
  }
  return code;
}

}  // namespace plat::render
