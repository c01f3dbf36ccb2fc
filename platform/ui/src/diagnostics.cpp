#include "plat/ui/diagnostics.h"

#include <cmath>

#include "plat/ui/layer.h"
#include "plat/ui/runtime.h"
#include "plat/ui/view.h"
#include "plat/ui/window.h"
#include "runtime_internal.h"

namespace plat::ui {

namespace {

bool layerAnimates(const Layer& layer, double now) {
  if (!layer.hasAnimations()) return false;
  const double local = layer.convertTime(now);
  // A paused time line (speed 0 here or above) stands still.
  if (std::abs(layer.convertTime(now + 1.0) - local) < kTimeEpsilon) return false;
  for (const auto& key : layer.animationKeys()) {
    auto a = layer.animationForKey(key);
    if (!a) continue;
    const double end = a->beginTime + a->activeDuration();
    if (std::isinf(end) || local < end) return true;
  }
  return false;
}

bool treeAnimates(const Layer& layer, double now);

bool viewAnimates(const View& view, double now) {
  if (view.isHidden()) return false;
  if (treeAnimates(view.layer(), now)) return true;
  for (const auto& sub : view.subviews()) {
    if (viewAnimates(*sub, now)) return true;
  }
  return false;
}

// The layer and its free sublayers (a view's subviews are walked by viewAnimates).
bool treeAnimates(const Layer& layer, double now) {
  if (layerAnimates(layer, now)) return true;
  for (const auto& sub : layer.sublayers()) {
    if (!sub->isHidden() && treeAnimates(*sub, now)) return true;
  }
  return false;
}

}  // namespace

bool animatingOnScreen() {
  auto& runtime = Runtime::current();
  const double now = runtime.mediaTime();
  for (const auto& w : runtime.liveWindows()) {
    if (viewAnimates(*w, now)) return true;
  }
  return false;
}

}  // namespace plat::ui
