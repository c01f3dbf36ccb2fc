#pragma once
// The entry helper for the app's main: opens a window when a display is present and runs
// headless otherwise, installs real text metrics, launches the application delegate and runs
// the main loop until the window closes or SIGTERM/SIGINT arrives; both end with the
// application's terminate event.
//
// Command line:
//   --screenshot FILE   write the screen as PNG (profile scale) after --after seconds
//   --after SECONDS     delay of the screenshot (default 2)
//   --headless          no window even when a display is present
//   --zoom N            window pixels per point (default 1)
// Headless without --screenshot writes one to the sandbox's tmp folder. Headless runs end
// after their screenshot; windowed runs go on until closed.
//
// VEXO_VIEW_TEXT_DUMP=FILE keeps FILE up to date with the window's visible texts
// (plat/render/view_text_dump.h), a hook for tests that drive the program from outside.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "plat/context.h"

namespace plat::ui {
class ApplicationDelegate;
}

namespace plat::render {

struct AppSetup {
  std::string title = "vexo";
  plat::DeviceProfile profile = plat::DeviceProfile::notchedPhone();
  std::filesystem::path bundleRoot;  // empty: the default bundle
  // Installs the real platform services into the context before launch.
  std::function<void(plat::Context&)> installServices;
  // Makes the application delegate; the context is installed when it runs.
  std::function<std::shared_ptr<plat::ui::ApplicationDelegate>(plat::Context&)> makeDelegate;
};

// Returns the process exit code (2 for a bad command line).
int runApp(int argc, char** argv, const AppSetup& setup);

}  // namespace plat::render
