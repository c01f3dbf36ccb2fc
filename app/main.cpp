// vexo entry point: hands the platform's application loop the delegate AppDelegate. The loop
// opens a window when a display is present and runs headless otherwise (see plat/render/
// app_main.h for --screenshot, --after, --headless and --zoom); closing the window or SIGTERM
// ends it with the application's terminate event.
#include <memory>

#include "AppDelegate.h"
#include "VexoServices.h"
#include "plat/render/app_main.h"

int main(int argc, char** argv) {
  plat::render::AppSetup setup;
  setup.title = "vexo";
  setup.installServices = [](plat::Context& ctx) { vexo::installPlatformServices(ctx); };
  setup.makeDelegate = [](plat::Context&) -> std::shared_ptr<plat::ui::ApplicationDelegate> { return AppDelegate::create(); };
  return plat::render::runApp(argc, argv, setup);
}
