/*
 * Screen metrics for bar layout: the navigation bar height, chosen by whether the current
 * context's profile is a pad; the status bar height, taken from the application's status bar frame
 * with fallbacks that use the window's bottom safe-area inset; and their sum as the top of page
 * content.
 */
#include "HXAPalette.h"

#include <cmath>

#include "plat/context.h"
#include "plat/ui/window.h"

namespace metrics {

namespace {

bool isPad() {
  auto* ctx = plat::Context::currentOrNull();
  return ctx && ctx->profile().pad;
}

}  // namespace

double navigationBarHeight() { return isPad() ? kNavigationBarHeightPad : kNavigationBarHeight; }

double statusBarHeight() {
  auto& app = plat::ui::Application::shared();
  auto window = app.keyWindow();
  if (!window) {
    auto all = app.windows();
    if (!all.empty()) window = all.front();
  }
  double bottomInset = window ? window->screenSafeArea().bottom : 0;
  double frame = app.statusBarFrame().height();
  if (isPad() && bottomInset > 0) return frame;
  // A non-pad frame height of 20.5 gives 20.
  if (frame != 0) return std::trunc(frame);
  if (isPad()) return 20;
  return bottomInset > 0 ? 44 : 20;
}

double contentTop() { return statusBarHeight() + navigationBarHeight(); }

}  // namespace metrics
