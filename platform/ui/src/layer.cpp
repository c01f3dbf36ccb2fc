/*
 * Provides layers and their animations: AnimValue conversions, easing and spring curves, sampling
 * of an Animation, path hit tests and the Layer tree. A view-backed layer forwards frame, opacity,
 * background color, hidden and transform to its view, and finds its superlayer through the view's
 * superview. A free layer stores these itself and reports drawn changes up through superlayers or
 * its mask host to the nearest view. Animations are keyed per layer and sampled in local time,
 * which is derived from the runtime's media time through each ancestor's beginTime_, speed_ and
 * timeOffset_. finishDue ends them and queues didStop callbacks on the runtime.
 */
#include "plat/ui/layer.h"

#include <algorithm>
#include <cmath>

#include "plat/context.h"
#include "plat/ui/view.h"
#include "runtime_internal.h"

namespace plat::ui {

AnimValue toAnim(double v) { return {v}; }
AnimValue toAnim(const Rect& r) { return {r.x(), r.y(), r.width(), r.height()}; }
AnimValue toAnim(const Point& p) { return {p.x, p.y}; }
AnimValue toAnim(const Color& c) { return {c.r, c.g, c.b, c.a}; }
AnimValue toAnim(const Transform& t) { return {t.a, t.b, t.c, t.d, t.tx, t.ty}; }
// A vector that is too short gives an empty rect, a clear color or a default transform instead of
// reading past its end.
Rect animRect(const AnimValue& v) { return v.size() >= 4 ? Rect{v[0], v[1], v[2], v[3]} : Rect{}; }
Color animColor(const AnimValue& v) { return v.size() >= 4 ? Color{v[0], v[1], v[2], v[3]} : Color::clear(); }
Transform animTransform(const AnimValue& v) {
  return v.size() >= 6 ? Transform{v[0], v[1], v[2], v[3], v[4], v[5]} : Transform{};
}

// Progress is clamped to 0..1. At p = 0.5, EaseIn gives 0.25, EaseOut gives 0.75 and EaseInOut,
// the smoothstep curve, gives 0.5.
double applyCurve(Curve curve, double p) {
  p = std::clamp(p, 0.0, 1.0);
  switch (curve) {
    case Curve::Linear:
      return p;
    case Curve::EaseIn:
      return p * p;
    case Curve::EaseOut:
      return 1 - (1 - p) * (1 - p);
    case Curve::EaseInOut:
      return p * p * (3 - 2 * p);
  }
  return p;
}

// Step response of a spring over normalised time p. The damping ratio is floored at 0.05; below 1
// the response oscillates, and otherwise the critically damped form is used. w0 makes
// exp(-zeta·w0·p) equal 1/1000 at p = 1. p >= 1 returns exactly 1, so the final frame lands on the
// target.
double springProgress(double damping, double velocity, double p) {
  p = std::clamp(p, 0.0, 1.0);
  if (p >= 1) return 1;
  double zeta = std::max(damping, 0.05);
  // The envelope decays to 1/1000 by the end of the duration.
  double w0 = std::log(1000.0) / zeta;
  if (zeta < 1) {
    double wd = w0 * std::sqrt(1 - zeta * zeta);
    double env = std::exp(-zeta * w0 * p);
    return 1 - env * (std::cos(wd * p) + ((zeta * w0 - velocity) / wd) * std::sin(wd * p));
  }
  return 1 - std::exp(-w0 * p) * (1 + (w0 - velocity) * p);
}

double Animation::activeDuration() const {
  // An infinite repeatCount runs forever, and a count under 1 plays once. For example, duration
  // 0.3 with autoreverses and repeatCount 2 lasts 1.2.
  double single = duration * (autoreverses ? 2 : 1);
  if (std::isinf(repeatCount)) return kRepeatForever;
  return single * std::max(repeatCount, 1.0);
}

std::optional<AnimValue> Animation::valueAt(double t, const AnimValue& model) const {
  double a = t - beginTime;
  AnimValue fromV = from ? *from : model;
  // from defaults to the model value. Given only to and by, from is to minus by. Given only by, to
  // is from plus by. Both work element by element over the shorter length.
  if (!from && to && by) {
    fromV = *to;
    for (std::size_t i = 0; i < fromV.size() && i < by->size(); ++i) fromV[i] -= (*by)[i];
  }
  AnimValue toV = to ? *to : model;
  if (!to && by) {
    toV = fromV;
    for (std::size_t i = 0; i < toV.size() && i < by->size(); ++i) toV[i] += (*by)[i];
  }
  // Before beginTime, the animation contributes only when it fills backwards.
  if (a < 0) {
    if (fillsBackwards) return fromV;
    return std::nullopt;
  }
  double total = activeDuration();
  if (!std::isinf(total) && a >= total - kTimeEpsilon) {
    // At the end, an animation removed on completion stops affecting the value. A kept one holds
    // its end value, which for an autoreversing animation is the start value.
    if (removedOnCompletion) return std::nullopt;
    return autoreverses ? fromV : toV;
  }
  double single = duration * (autoreverses ? 2 : 1);
  double k = 0, p = 1;
  if (single > 0) {
    // k counts the finished cycles and p is the progress within the current leg. With duration 1
    // and autoreverses, a = 2.5 gives k 1 and p 0.5, and a = 1.5 gives p 1.5, folded back to 0.5.
    // A zero duration leaves p at 1.
    k = std::floor(a / single);
    double r = a - k * single;
    p = r / duration;
    if (autoreverses && p > 1) p = 2 - p;
  }
  double e = spring ? springProgress(damping, velocity, p) : applyCurve(curve, p);
  AnimValue v(std::max(fromV.size(), toV.size()), 0.0);
  for (std::size_t i = 0; i < v.size(); ++i) {
    double f = i < fromV.size() ? fromV[i] : 0, g = i < toV.size() ? toV[i] : 0;
    // cumulative adds one full from-to delta for each finished cycle, so every repeat continues
    // from where the last one ended.
    v[i] = f + (g - f) * e + (cumulative ? k * (g - f) : 0);
  }
  return v;
}

Layer::~Layer() = default;

Path Path::polygon(std::vector<Point> pts) {
  Path p;
  p.kind = Kind::Polygon;
  if (!pts.empty()) {
    // The rect is the bounding box of the points. With no points it keeps its default.
    double x0 = pts[0].x, y0 = pts[0].y, x1 = x0, y1 = y0;
    for (auto& q : pts) {
      x0 = std::min(x0, q.x);
      y0 = std::min(y0, q.y);
      x1 = std::max(x1, q.x);
      y1 = std::max(y1, q.y);
    }
    p.rect = {x0, y0, x1 - x0, y1 - y0};
  }
  p.points = std::move(pts);
  return p;
}

bool Path::contains(Point p) const {
  switch (kind) {
    case Kind::None:
      return false;
    case Kind::Rect:
      return rect.contains(p);
    case Kind::Ellipse: {
      double rx = rect.width() / 2, ry = rect.height() / 2;
      if (rx <= 0 || ry <= 0) return false;
      double dx = (p.x - rect.midX()) / rx, dy = (p.y - rect.midY()) / ry;
      return dx * dx + dy * dy <= 1;
    }
    case Kind::RoundedRect: {
      if (!rect.contains(p)) return false;
      // The radius is clamped to half the shorter side. corners bits 1, 2, 4 and 8 select the
      // minX/minY, maxX/minY, minX/maxY and maxX/maxY corners. A point inside a selected corner
      // square but outside its arc is excluded.
      double r = std::min({radius, rect.width() / 2, rect.height() / 2});
      struct C {
        int bit;
        double cx, cy;
        bool in;
      };
      const C cs[] = {{1, rect.minX() + r, rect.minY() + r, p.x < rect.minX() + r && p.y < rect.minY() + r},
                      {2, rect.maxX() - r, rect.minY() + r, p.x > rect.maxX() - r && p.y < rect.minY() + r},
                      {4, rect.minX() + r, rect.maxY() - r, p.x < rect.minX() + r && p.y > rect.maxY() - r},
                      {8, rect.maxX() - r, rect.maxY() - r, p.x > rect.maxX() - r && p.y > rect.maxY() - r}};
      for (auto& c : cs) {
        if ((corners & c.bit) && c.in && std::hypot(p.x - c.cx, p.y - c.cy) > r) return false;
      }
      return true;
    }
    case Kind::Polygon: {
      bool in = false;
      // Even-odd ray casting: each edge crossed by a horizontal ray to the right of p flips the
      // result. j trails i and starts at the last point, so the closing edge is tested too.
      for (std::size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
        const Point &a = points[i], &b = points[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) in = !in;
      }
      return in;
    }
  }
  return false;
}

Layer* Layer::superlayer() const {
  // A free layer has a weak superlayer_. A view's layer has none and uses the layer of its view's
  // superview.
  if (auto s = superlayer_.lock()) return s.get();
  if (!view_) return nullptr;
  auto sv = view_->superview();
  return sv ? &sv->layer() : nullptr;
}

void Layer::noteDrawnChange() {
  for (Layer* l = this; l;) {
    // The first layer with a view takes the note. A mask layer reaches its host through maskHost_.
    // A chain with no view drops the note.
    if (l->view_) {
      l->view_->noteDrawnChange();
      return;
    }
    auto up = l->superlayer_.lock();
    if (!up) up = l->maskHost_.lock();
    l = up.get();
  }
}

void Layer::setMask(LayerPtr m) {
  if (m == mask_) return;
  // The old mask's back-link is cleared, so it stops forwarding drawn changes here.
  if (mask_) mask_->maskHost_.reset();
  mask_ = std::move(m);
  if (mask_) mask_->maskHost_ = sharedAs<Layer>();
  noteDrawnChange();
}

Rect Layer::frame() const { return view_ ? view_->frame() : frame_; }
void Layer::setFrame(Rect f) {
  if (view_) {
    view_->setFrame(f);
  } else {
    changeDrawn(frame_, f);
  }
}
double Layer::opacity() const { return view_ ? view_->alpha() : opacity_; }
void Layer::setOpacity(double o) {
  if (view_) {
    view_->setAlpha(o);
  } else {
    // A free layer clamps opacity to 0..1. A view-backed layer passes the value to setAlpha
    // unchanged.
    changeDrawn(opacity_, std::clamp(o, 0.0, 1.0));
  }
}
OptColor Layer::backgroundColor() const { return view_ ? view_->backgroundColor() : background_; }
void Layer::setBackgroundColor(OptColor c) {
  if (view_) {
    view_->setBackgroundColor(c);
  } else {
    changeDrawn(background_, c);
  }
}
bool Layer::isHidden() const { return view_ ? view_->isHidden() : hidden_; }
void Layer::setHidden(bool h) {
  if (view_) {
    view_->setHidden(h);
  } else {
    changeDrawn(hidden_, h);
  }
}
Transform Layer::transform() const { return view_ ? view_->transform() : transform_; }
void Layer::setTransform(const Transform& t) {
  if (view_) {
    view_->setTransform(t);
  } else {
    changeDrawn(transform_, t);
  }
}

void Layer::addSublayer(const LayerPtr& l) { insertSublayer(l, sublayers_.size()); }

void Layer::insertSublayer(const LayerPtr& l, std::size_t index) {
  // A null layer, the layer itself or a view's layer is never inserted.
  if (!l || l.get() == this || l->view_) return;
  auto self = sharedAs<Layer>();
  if (auto old = l->superlayer_.lock()) {
    auto it = std::find(old->sublayers_.begin(), old->sublayers_.end(), l);
    if (it != old->sublayers_.end()) {
      // When the layer moves within the same parent, removing it first shifts the later positions
      // down. With A, B, C, inserting A at index 2 removes A and inserts it at 1, giving B, A, C.
      if (old == self && static_cast<std::size_t>(it - old->sublayers_.begin()) < index) --index;
      old->sublayers_.erase(it);
    }
  }
  // The old parent no longer contains the layer, so it is told to redraw.
  if (auto old = l->superlayer_.lock(); old && old != self) old->noteDrawnChange();
  noteTimingChange();
  // An index past the end appends.
  sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(std::min(index, sublayers_.size())), l);
  l->superlayer_ = self;
  noteDrawnChange();
}

void Layer::removeFromSuperlayer() {
  auto s = superlayer_.lock();
  if (!s) return;
  auto self = sharedAs<Layer>();
  s->noteDrawnChange();
  noteTimingChange();
  // Erase-remove drops every occurrence of this layer.
  s->sublayers_.erase(std::remove(s->sublayers_.begin(), s->sublayers_.end(), self), s->sublayers_.end());
  superlayer_.reset();
}

void Layer::noteTimingChange() {
  // Never makes a runtime: without one nothing is tracked.
  if (auto* ctx = plat::Context::currentOrNull())
    if (auto rt = ctx->service<Runtime>()) rt->noteTimingChange();
}

double Layer::timeRate() const {
  double r = 1;
  // The product of speed_ along the chain: speeds 2 and 0.5 give 1. A zero anywhere gives 0.
  for (const Layer* l = this; l; l = l->superlayer()) r *= l->speed_;
  return r;
}

std::vector<DrawCommand> Layer::display() {
  DrawContext ctx;
  drawInContext(ctx);
  needsDisplay_ = false;
  return std::move(ctx.commands);
}

std::optional<AnimValue> Layer::ownValue(const std::string& keyPath) const {
  if (keyPath == "frame") return toAnim(frame_);
  if (keyPath == "bounds") return toAnim(Rect{0, 0, frame_.width(), frame_.height()});
  if (keyPath == "position") return toAnim(frame_.center());
  if (keyPath == "opacity") return toAnim(opacity_);
  if (keyPath == "backgroundColor") return toAnim(background_.value_or(Color::clear()));
  if (keyPath == "transform") return toAnim(transform_);
  if (keyPath == "transform.rotation.z") return toAnim(transform_.rotationAngle());
  if (keyPath == "transform.scale") return toAnim(transform_.a);
  return std::nullopt;
}

std::optional<AnimValue> GradientLayer::ownValue(const std::string& keyPath) const {
  if (keyPath == "locations") return AnimValue(locations.begin(), locations.end());
  return Layer::ownValue(keyPath);
}

double Layer::convertTime(double t, const Layer* from) const {
  double media = t;
  if (from) {
    // Up from the other layer to media time.
    for (const Layer* l = from; l; l = l->superlayer()) {
      // Each step inverts fromMediaTime, turning a layer's local time into its parent's time. A
      // layer with speed 0 maps to its beginTime_.
      media = l->speed_ == 0 ? l->beginTime_ : (media - l->timeOffset_) / l->speed_ + l->beginTime_;
    }
  }
  return fromMediaTime(media);
}

double Layer::fromMediaTime(double media) const {
  // Down from the root layer to this one.
  if (const Layer* s = superlayer()) media = s->fromMediaTime(media);
  // For example, parent time 5 with beginTime_ 2, speed_ 2 and timeOffset_ 1 gives (5 − 2) × 2 + 1
  // = 7.
  return (media - beginTime_) * speed_ + timeOffset_;
}

double Layer::localTime() const {
  auto* ctx = plat::Context::currentOrNull();
  // Without a current context, local time is 0.
  if (!ctx) return 0;
  return convertTime(Runtime::of(*ctx).mediaTime());
}

void Layer::addAnimation(const Animation& animation, const std::string& key) {
  auto a = std::make_shared<Animation>(animation);
  auto& rt = Runtime::current();
  double local = convertTime(rt.mediaTime());
  // A beginTime of 0 means start now, in this layer's local time.
  if (a->beginTime == 0) a->beginTime = local;
  if (!key.empty()) {
    auto it = std::find_if(animations_.begin(), animations_.end(), [&](const Entry& e) { return e.key == key; });
    if (it != animations_.end()) {
      Entry old = *it;
      animations_.erase(it);
      // Reusing a key replaces the old animation, whose didStop is told it did not finish.
      stop(old, false);
    }
  }
  // Animations without a key get "#0", "#1" and so on from a per-layer counter.
  animations_.push_back({key.empty() ? "#" + std::to_string(anonymous_++) : key, a});
  noteDrawnChange();
  rt.track(sharedAs<Layer>());
  // Wake the main loop when it ends (finite animations on a running clock only).
  double end = a->beginTime + a->activeDuration();
  if (!std::isinf(end)) {
    const double chainSpeed = timeRate();
    // The remaining local time is turned back into media time through the chain's rate: 1 s left
    // at speed 2 wakes 0.5 s from now. A chain with rate 0 schedules no wake.
    if (chainSpeed > 0) rt.wakeAt(rt.mediaTime() + std::max(0.0, end - local) / chainSpeed);
  }
}

void Layer::stop(Entry entry, bool finished) {
  if (entry.anim->didStop) {
    auto fn = entry.anim->didStop;
    // The callback is queued through the runtime's deliver and not called here. Without a context
    // or a runtime, it is dropped.
    if (auto* ctx = plat::Context::currentOrNull()) {
      // Never makes a runtime (this can run while a context is torn down).
      if (auto rt = ctx->service<Runtime>()) rt->deliver([fn, finished] { fn(finished); });
    }
  }
}

void Layer::removeAnimation(const std::string& key) {
  auto it = std::find_if(animations_.begin(), animations_.end(), [&](const Entry& e) { return e.key == key; });
  if (it == animations_.end()) return;
  Entry old = *it;
  animations_.erase(it);
  noteDrawnChange();
  stop(old, false);
}

void Layer::removeAllAnimations() {
  // The list is moved out before stop runs, so the layer already has no animations by then.
  auto all = std::move(animations_);
  animations_.clear();
  if (!all.empty()) noteDrawnChange();
  for (auto& e : all) stop(e, false);
}

std::shared_ptr<const Animation> Layer::animationForKey(const std::string& key) const {
  for (auto& e : animations_) {
    if (e.key == key) return e.anim;
  }
  return nullptr;
}

std::vector<std::string> Layer::animationKeys() const {
  std::vector<std::string> out;
  for (auto& e : animations_) out.push_back(e.key);
  return out;
}

AnimValue Layer::modelValue(const std::string& keyPath) const {
  if (view_) {
    // A view's layer takes model values from its view, and a free layer from its own fields.
    // Unknown key paths give {0}.
    if (auto v = view_->animatableValue(keyPath)) return *v;
  } else if (auto v = ownValue(keyPath)) {
    return *v;
  }
  return {0};
}

AnimValue Layer::presentationValue(const std::string& keyPath) const {
  AnimValue v = modelValue(keyPath);
  // The layer's time is only needed when an animation of this value is attached.
  if (std::none_of(animations_.begin(), animations_.end(), [&](const Entry& e) { return e.anim->keyPath == keyPath; }))
    return v;
  double t = localTime();
  // Animations of the same key path apply in insertion order, each starting from the value the
  // previous one produced.
  for (auto& e : animations_) {
    if (e.anim->keyPath != keyPath) continue;
    if (auto x = e.anim->valueAt(t, v)) v = *x;
  }
  return v;
}

double Layer::finishDue(double mediaNow) {
  double local = convertTime(mediaNow);
  const double rate = timeRate();
  double next = kRepeatForever;
  std::vector<Entry> done;
  for (auto it = animations_.begin(); it != animations_.end();) {
    double end = it->anim->beginTime + it->anim->activeDuration();
    // A finished animation is collected for its didStop. If it is kept on the layer, it is
    // replaced by a copy without didStop, so later calls do not report it again.
    if (!std::isinf(end) && local >= end - kTimeEpsilon) {
      done.push_back(*it);
      if (it->anim->removedOnCompletion) {
        it = animations_.erase(it);
        continue;
      }
      // Kept on the layer, but reported once.
      auto copy = std::make_shared<Animation>(*it->anim);
      copy->didStop = nullptr;
      copy->beginTime = it->anim->beginTime;
      it->anim = copy;
    } else if (!std::isinf(end) && rate > 0) {
      // The next end time is converted back to media time for the runtime's next check.
      next = std::min(next, mediaNow + (end - local) / rate);
    }
    ++it;
  }
  if (!done.empty()) noteDrawnChange();
  for (auto& e : done) stop(e, true);
  return next;
}

}  // namespace plat::ui
