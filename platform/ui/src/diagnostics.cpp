#include "plat/ui/diagnostics.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "plat/ui/layer.h"
#include "plat/ui/runtime.h"
#include "plat/ui/view.h"
#include "plat/ui/window.h"
#include "plat/ui/window_scale.h"
#include "runtime_internal.h"

namespace plat::ui {

namespace {

constexpr double kNever = std::numeric_limits<double>::infinity();

// A steady turn about the layer's centre, linear and without reversing: the only change is the
// angle, at a constant rate.
bool steadyTurn(const Animation& a) {
  return a.keyPath == "transform.rotation.z" && a.curve == Curve::Linear && !a.spring && !a.autoreverses &&
         a.duration > 0;
}

// A steady slide: the frame, bounds or position moving linearly (a run of text going round),
// so every edge moves at a constant rate.
bool steadySlide(const Animation& a) {
  return (a.keyPath == "frame" || a.keyPath == "bounds" || a.keyPath == "position") && a.curve == Curve::Linear &&
         !a.spring && a.duration > 0;
}

// How far a steady slide moves any edge of the layer per second of its own time, in points: at
// most the sum of the changes of its values over one duration.
double slideSpeed(const Layer& layer, const Animation& a) {
  const AnimValue model = layer.modelValue(a.keyPath);
  const auto from = a.valueAt(a.beginTime, model), half = a.valueAt(a.beginTime + a.duration / 2, model);
  if (!from || !half) return 0;
  double change = 0;
  for (std::size_t i = 0; i < from->size() && i < half->size(); ++i) change += std::abs((*half)[i] - (*from)[i]);
  return 2 * change / a.duration;
}

// How long the layer's animations can go without a new frame: a steady turn moves the rim of
// what it turns, and a steady slide its edges, by one device pixel in that time; anything else
// wants every frame. Infinity when nothing runs (no animation, all ended, or its time line
// paused).
double layerInterval(const Layer& layer, double now, double scale) {
  if (!layer.hasAnimations()) return kNever;
  const double local = layer.convertTime(now);
  // A paused time line (speed 0 here or above) stands still.
  const double rate = std::abs(layer.convertTime(now + 1.0) - local);
  if (rate < kTimeEpsilon) return kNever;
  double need = kNever;
  for (const auto& key : layer.animationKeys()) {
    auto a = layer.animationForKey(key);
    if (!a) continue;
    const double end = a->beginTime + a->activeDuration();
    if (!std::isinf(end) && local >= end) continue;
    if (steadySlide(*a)) {
      const double pixelsPerSecond = slideSpeed(layer, *a) * rate * scale;
      if (pixelsPerSecond > 0) need = std::min(need, std::max(kMinFrameInterval, 1 / pixelsPerSecond));
      continue;
    }
    if (!steadyTurn(*a)) return kMinFrameInterval;
    const double model = layer.modelValue(a->keyPath).at(0);
    const double from = a->from ? a->from->at(0) : (a->to && a->by ? a->to->at(0) - a->by->at(0) : model);
    const double to = a->to ? a->to->at(0) : (a->by ? from + a->by->at(0) : model);
    const double radiansPerSecond = std::abs(to - from) / a->duration * rate;
    // The farthest point that shows: the rim of a disc clipped round, else a corner.
    const Size size = layer.presentationFrame().size;
    const bool disc = layer.masksToBounds() && layer.cornerRadius() >= std::min(size.width, size.height) / 2 - 1e-9;
    const double radius = disc ? std::min(size.width, size.height) / 2 : std::hypot(size.width, size.height) / 2;
    const double pixelsPerSecond = radiansPerSecond * radius * scale;
    if (pixelsPerSecond <= 0) continue;
    need = std::min(need, std::max(kMinFrameInterval, 1 / pixelsPerSecond));
  }
  return need;
}

// Whether the layer shows on a window: it and every layer above it up to a window's own
// layer are not hidden (a view off every window, or one under a hidden view, shows nothing).
bool onShownWindow(const Layer& layer) {
  const Layer* top = &layer;
  for (const Layer* l = &layer; l; l = l->superlayer()) {
    if (l->isHidden()) return false;
    top = l;
  }
  return top->view() && dynamic_cast<const Window*>(top->view());
}

}  // namespace

double frameIntervalOnScreen() {
  auto& runtime = Runtime::current();
  const double now = runtime.mediaTime();
  const double scale = mainWindowScale();
  double need = kNever;
  // The layers with animations are kept by the runtime: no view tree is walked.
  for (const auto& layer : runtime.animatingLayers()) {
    if (need <= kMinFrameInterval) break;
    if (!onShownWindow(*layer)) continue;
    need = std::min(need, layerInterval(*layer, now, scale));
  }
  return need;
}


bool animatingOnScreen() { return !std::isinf(frameIntervalOnScreen()); }

std::optional<Point> SteadySlide::originAt(double local) const {
  const auto v = animation.valueAt(local, model);
  if (!v || v->size() < 2) return std::nullopt;
  return Point{(*v)[0], (*v)[1]};
}

std::optional<std::vector<SteadySlide>> steadySlidesOnScreen() {
  auto& runtime = Runtime::current();
  const double now = runtime.mediaTime();
  std::vector<SteadySlide> slides;
  for (const auto& layer : runtime.animatingLayers()) {
    if (!onShownWindow(*layer)) continue;
    const double local = layer->convertTime(now);
    const double rate = layer->convertTime(now + 1.0) - local;
    // A paused time line stands still and asks for no frames.
    if (std::abs(rate) < kTimeEpsilon) continue;
    const auto keys = layer->animationKeys();
    if (keys.size() != 1) return std::nullopt;
    const auto a = layer->animationForKey(keys.front());
    if (!a || !steadySlide(*a) || a->keyPath != "frame" || !std::isinf(a->activeDuration()) || a->autoreverses ||
        a->cumulative || !layer->transform().isIdentity())
      return std::nullopt;
    SteadySlide s;
    s.layer = layer;
    s.animation = *a;
    s.animation.didStop = nullptr;
    s.model = layer->modelValue(a->keyPath);
    // A frame that changes its size moves what it holds in more ways than one.
    const auto from = s.animation.valueAt(a->beginTime, s.model);
    const auto half = s.animation.valueAt(a->beginTime + a->duration / 2, s.model);
    if (!from || !half || from->size() < 4 || half->size() < 4 || (*from)[2] != (*half)[2] || (*from)[3] != (*half)[3])
      return std::nullopt;
    s.rate = rate;
    s.offset = local - rate * now;
    slides.push_back(std::move(s));
  }
  if (slides.empty()) return std::nullopt;
  return slides;
}

}  // namespace plat::ui
