/*
 * Gives the heights of the status bar and navigation bar for the current device, with fixed
 * fallbacks when the system reports none.
 */
#include "HXAScreenMetrics.h"

#include <cmath>

#include "plat/context.h"
#include "plat/ui/window.h"

using namespace plat::ui;

namespace HXAScreenMetrics {

double statusBarHeight() {
  auto& app = Application::shared();
  WindowPtr window = app.keyWindow();
  if (!window) {
    auto windows = app.windows();
    if (!windows.empty()) window = windows.front();
  }
  const double bottomInset = window ? window->safeAreaInsets().bottom : 0;
  const bool pad = plat::Context::current().profile().pad;
  const double frame = app.statusBarFrame().height();
  // On a pad with a bottom safe-area inset the reported height is returned as is, even zero.
  // Elsewhere a nonzero height is floored, and zero falls back to 20 on pads, 44 with a bottom
  // inset and 20 without.
  if (pad && bottomInset > 0) return frame;
  if (frame != 0) return std::floor(frame);
  if (pad) return 20;
  return bottomInset > 0 ? 44 : 20;
}

double navigationBarHeight() { return plat::Context::current().profile().pad ? 50 : 44; }

}  // namespace HXAScreenMetrics
