/*
 * Builds and manages the view tree. Each view owns a layer and its subviews, and keeps only a weak
 * link to its superview. Geometry is stored as bounds, center and transform, and the frame is
 * derived from them. Inside an enabled animation scope on the runtime, a setter reads the value
 * now shown, changes the model, then adds a layer animation from the shown value to the new one;
 * every such piece reports to the scope's AnimationGroup. Layout is lazy: setNeedsLayout marks a
 * view and its ancestors, and layoutTree walks only the marked branches. First responder and draw
 * context live on the runtime, so each method checks that a runtime is present.
 */
#include "plat/ui/view.h"
#include "plat/ui/main_thread.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "plat/context.h"
#include "plat/ui/diagnostics.h"
#include "plat/ui/controller.h"
#include "plat/ui/gesture.h"
#include "plat/ui/window.h"
#include "runtime_internal.h"

namespace plat::ui {

namespace {
// Null when no context is current; callers then apply changes at once, or do nothing.
Runtime* runtimeOrNull() {
  auto* ctx = plat::Context::currentOrNull();
  return ctx ? &Runtime::of(*ctx) : nullptr;
}

// Inverts the 2D affine part, then the translation. Example: a=d=2, b=c=0, tx=10 gives det 4,
// r.a=r.d=0.5 and r.tx=-5, so x→2x+10 maps back as x→0.5x−5. A near-singular matrix yields a
// default-constructed Transform.
Transform inverse(const Transform& t) {
  double det = t.a * t.d - t.b * t.c;
  if (std::fabs(det) < 1e-12) return {};
  Transform r{t.d / det, -t.b / det, -t.c / det, t.a / det, 0, 0};
  r.tx = -(r.a * t.tx + r.c * t.ty);
  r.ty = -(r.b * t.tx + r.d * t.ty);
  return r;
}

// A point of a view in its superview's coordinates, and back.
Point toSuper(const View& v, Point p) {
  // The offset is taken from the bounds midpoint, so the transform acts about the center. Example:
  // bounds 100×50 at origin, identity, center (200,100): point (0,0) gives d=(−50,−25) and a
  // result of (150,75).
  Rect b = v.bounds();
  Point d{p.x - b.midX(), p.y - b.midY()};
  Point q = v.transform().apply(d);
  return {v.center().x + q.x, v.center().y + q.y};
}
// Exact reverse of toSuper: removes the center, undoes the transform, then re-adds the bounds
// midpoint.
Point fromSuper(const View& v, Point p) {
  Rect b = v.bounds();
  Point d = inverse(v.transform()).apply({p.x - v.center().x, p.y - v.center().y});
  return {b.midX() + d.x, b.midY() + d.y};
}
}  // namespace

// AnimationGroup ----------------------------------------------------------------------------

void AnimationGroup::pieceStopped(bool ok) {
  // The group stays finished only if every piece finished; one interrupted piece makes the
  // completion receive false.
  finished = finished && ok;
  --pending;
  // Fires only after seal, so pieces that stop while the animation block is still adding pieces
  // cannot end the group early. The completion is moved out and cleared before the call so that it
  // runs at most once.
  if (sealed && pending == 0 && completion) {
    auto c = std::move(completion);
    completion = nullptr;
    c(finished);
  }
}

// Called after the animation block has run. If no piece was added, the completion is posted
// through the runtime instead of being called inside the caller's stack.
void AnimationGroup::seal() {
  sealed = true;
  if (pending == 0 && completion) {
    auto c = std::move(completion);
    completion = nullptr;
    bool f = finished;
    if (auto* rt = runtimeOrNull()) rt->deliver([c, f] { c(f); });
  }
}

// Touch / Responder -------------------------------------------------------------------------

Point Touch::locationIn(const View* v) const { return v ? v->convertPointFrom(location, nullptr) : location; }

// The default handlers pass each touch phase up the responder chain and stop where nextResponder
// is null.
void Responder::touchesBegan(const Touch& t) {
  if (auto* n = nextResponder()) n->touchesBegan(t);
}
void Responder::touchesMoved(const Touch& t) {
  if (auto* n = nextResponder()) n->touchesMoved(t);
}
void Responder::touchesEnded(const Touch& t) {
  if (auto* n = nextResponder()) n->touchesEnded(t);
}
void Responder::touchesCancelled(const Touch& t) {
  if (auto* n = nextResponder()) n->touchesCancelled(t);
}

// Returns true when this already is the first responder. A current responder that refuses to
// resign blocks the change, and without a runtime the call fails.
bool Responder::becomeFirstResponder() {
  if (!canBecomeFirstResponder()) return false;
  auto* rt = runtimeOrNull();
  if (!rt) return false;
  auto cur = rt->firstResponder();
  if (cur.get() == this) return true;
  if (cur && !cur->resignFirstResponder()) return false;
  // The runtime holds a shared pointer, so this responder must be owned by a shared_ptr.
  rt->setFirstResponder(std::static_pointer_cast<Responder>(shared_from_this()));
  return true;
}

// Always reports success. The runtime is cleared only if this object is the current one.
bool Responder::resignFirstResponder() {
  auto* rt = runtimeOrNull();
  if (rt && rt->firstResponder().get() == this) rt->setFirstResponder(nullptr);
  return true;
}

bool Responder::isFirstResponder() const {
  auto* rt = runtimeOrNull();
  return rt && rt->firstResponder().get() == this;
}

// Whatever context display() has installed, or null outside drawing.
DrawContext* DrawContext::current() {
  auto* rt = runtimeOrNull();
  return rt ? rt->drawContext() : nullptr;
}

// View ----------------------------------------------------------------------------------------

namespace {
// Process-wide counter of views alive, raised in the constructor and lowered in the destructor.
std::atomic<std::int64_t> liveViewCounter{0};
std::atomic<std::uint64_t> viewSerials{0};
}

// fetch_add returns the previous value, so serials start at 1. The layer's back pointer lets the
// layer reach its view.
View::View() : layer_(Layer::create()), serial_(viewSerials.fetch_add(1, std::memory_order_relaxed) + 1) {
  layer_->view_ = this;
  liveViewCounter.fetch_add(1, std::memory_order_relaxed);
}

std::int64_t liveViewCount() { return liveViewCounter.load(std::memory_order_relaxed); }

// The layer may outlive the view, so its back pointer is cleared here.
View::~View() {
  liveViewCounter.fetch_sub(1, std::memory_order_relaxed);
  layer_->view_ = nullptr;
  // A freed view's animations are dropped without callbacks: this may run while the context
  // is being torn down, and nothing can show them any more.
  layer_->animations_.clear();
  // Children lose their weak superview link but stay alive if something else holds them.
  for (auto& s : subviews_) s->superview_.reset();
}

// setFrame runs after make_shared, so weak_from_this is valid and noteDrawnChange can register the
// view.
ViewPtr View::create(Rect frame) {
  auto v = std::make_shared<View>();
  v->setFrame(frame);
  return v;
}

// With a transform, the frame is the axis-aligned box around the four transformed bounds corners.
// Example: 100×50 rotated 90° about center (0,0) gives corners at (±25,±50), so the frame is
// (−25,−50,50,100).
Rect View::frame() const {
  Size s = bounds_.size;
  if (transform_.isIdentity()) return {center_.x - s.width / 2, center_.y - s.height / 2, s.width, s.height};
  double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
  for (Point c : {Point{-s.width / 2, -s.height / 2}, Point{s.width / 2, -s.height / 2}, Point{-s.width / 2, s.height / 2},
                  Point{s.width / 2, s.height / 2}}) {
    Point q = transform_.apply(c);
    minX = std::min(minX, q.x);
    maxX = std::max(maxX, q.x);
    minY = std::min(minY, q.y);
    maxY = std::max(maxY, q.y);
  }
  return {center_.x + minX, center_.y + minY, maxX - minX, maxY - minY};
}

// Maps supported key paths to the current model value; any other key yields nullopt.
// "transform.scale" reads only the a component.
std::optional<AnimValue> View::animatableValue(const std::string& keyPath) const {
  if (keyPath == "frame") return toAnim(frame());
  if (keyPath == "bounds") return toAnim(bounds_);
  if (keyPath == "position") return toAnim(center_);
  if (keyPath == "opacity") return toAnim(alpha_);
  if (keyPath == "backgroundColor") return toAnim(background_.value_or(Color::clear()));
  if (keyPath == "transform") return toAnim(transform_);
  if (keyPath == "transform.rotation.z") return toAnim(transform_.rotationAngle());
  if (keyPath == "transform.scale") return toAnim(transform_.a);
  return std::nullopt;
}

std::optional<AnimValue> View::animationStart(const char* key) const {
  // Only a change inside an enabled animation block animates (from what shows now); elsewhere
  // the change is immediate and there is nothing to read.
  auto* rt = runtimeOrNull();
  auto* scope = rt ? rt->currentScope() : nullptr;
  if (!scope || scope->disabled) return std::nullopt;
  return layer_->presentationValue(key);
}

// No animation when the values are equal or there is no enabled scope. Timing, curve, spring and
// repeat settings are copied from the innermost scope.
void View::animateChange(const std::string& key, AnimValue from, AnimValue to) {
  auto* rt = runtimeOrNull();
  if (!rt) return;
  auto* scope = rt->currentScope();
  if (!scope || scope->disabled || from == to) return;
  Animation a;
  a.keyPath = key;
  a.from = std::move(from);
  a.to = std::move(to);
  a.duration = scope->duration;
  // Starts after the scope's delay on the layer's clock. fillsBackwards keeps the old value
  // showing during that delay instead of jumping to the new model value.
  a.beginTime = layer_->localTime() + scope->delay;
  a.fillsBackwards = true;
  a.curve = scope->curve;
  a.spring = scope->spring;
  a.damping = scope->damping;
  a.velocity = scope->velocity;
  a.autoreverses = scope->autoreverse;
  if (scope->repeat) a.repeatCount = kRepeatForever;
  auto group = scope->group;
  // Counted before the animation is added. The lambda holds the group by shared pointer, so it
  // lives until its last piece stops.
  ++group->pending;
  a.didStop = [group](bool finished) { group->pieceStopped(finished); };
  // beginTime 0 would mean "now" to the layer, which is the same instant here.
  layer_->addAnimation(a, key);
}

// Once marked, later calls return early, so a view is reported at most once while marked.
void View::noteDrawnChange() {
  if (drawnMarked_) return;
  auto* rt = runtimeOrNull();
  if (!rt || !rt->drawnChangesWanted()) return;
  auto self = weak_from_this();
  // Expired when the view is not owned by a shared_ptr, for instance during construction, so
  // nothing is reported then.
  if (self.expired()) return;
  drawnMarked_ = true;
  rt->noteDrawnChange(std::static_pointer_cast<View>(self.lock()));
}

// The start value must be read before the model changes, while the layer still shows the old
// frame.
void View::setFrame(Rect f) {
  PLAT_UI_ASSERT_MAIN();
  auto from = animationStart("frame");
  Size old = bounds_.size;
  const Point oldCenter = center_;
  bounds_.size = f.size;
  // Only the size enters bounds; the bounds origin is kept and the frame origin becomes the
  // center.
  center_ = {f.x() + f.width() / 2, f.y() + f.height() / 2};
  if (!(old == f.size) || !(oldCenter == center_)) noteDrawnChange();
  // Subviews autoresize and layout is requested only on a size change; a pure move only redraws.
  if (!(old == f.size)) {
    resizeSubviews(old);
    setNeedsLayout();
  }
  if (from) animateChange("frame", std::move(*from), toAnim(frame()));
}

// Animates under the "frame" key like setFrame. A change only to the bounds origin does not resize
// subviews.
void View::setBounds(Rect b) {
  PLAT_UI_ASSERT_MAIN();
  auto from = animationStart("frame");
  Size old = bounds_.size;
  changeDrawn(bounds_, b);
  if (!(old == b.size)) {
    resizeSubviews(old);
    setNeedsLayout();
  }
  if (from) animateChange("frame", std::move(*from), toAnim(frame()));
}

// A center change is animated as a frame change.
void View::setCenter(Point c) {
  auto from = animationStart("frame");
  changeDrawn(center_, c);
  if (from) animateChange("frame", std::move(*from), toAnim(frame()));
}

void View::setTransform(const Transform& t) {
  auto from = animationStart("transform");
  changeDrawn(transform_, t);
  if (from) animateChange("transform", std::move(*from), toAnim(t));
}

void View::setHidden(bool h) {
  PLAT_UI_ASSERT_MAIN();
  changeDrawn(hidden_, h);
}

// Out-of-range values are clamped, e.g. 1.5 becomes 1 and −0.2 becomes 0.
void View::setAlpha(double a) {
  auto from = animationStart("opacity");
  changeDrawn(alpha_, std::clamp(a, 0.0, 1.0));
  if (from) animateChange("opacity", std::move(*from), toAnim(alpha_));
}

// A missing color is treated as clear, so fading to or from no background animates.
void View::setBackgroundColor(OptColor c) {
  auto from = animationStart("backgroundColor");
  changeDrawn(background_, c);
  if (from) animateChange("backgroundColor", std::move(*from), toAnim(c.value_or(Color::clear())));
}

// Uses the nearest tint set on this view or an ancestor, falling back to a fixed blue.
Color View::tintColor() const {
  for (const View* v = this; v; v = v->superview_.lock().get()) {
    if (v->tint_) return *v->tint_;
  }
  return Color::rgb255(0, 122, 255);
}

void View::setTintColor(OptColor c) { changeDrawn(tint_, c); }

InterfaceStyle View::effectiveUserInterfaceStyle() const {
  // held keeps the current ancestor alive while its fields are read. The order is the view's own
  // style, then its controller's override, then the superview; Light is the default.
  ViewPtr held;
  for (const View* v = this; v; v = held.get()) {
    if (v->style_ != InterfaceStyle::Unspecified) return v->style_;
    if (auto vc = v->controller_.lock(); vc && vc->overrideUserInterfaceStyle() != InterfaceStyle::Unspecified)
      return vc->overrideUserInterfaceStyle();
    held = v->superview_.lock();
  }
  return InterfaceStyle::Light;
}

// Splits each axis delta evenly among the flexible parts of the mask but applies only the left or
// top share and the size share. Example: width grows by 30 with left margin, width and right
// margin flexible: n=3, so x+10 and width+10, and the right margin absorbs 10. A mask with only
// the right margin flexible leaves the frame unchanged.
void View::resizeSubviews(Size old) {
  if (!autoresizesSubviews_) return;
  double dw = bounds_.size.width - old.width, dh = bounds_.size.height - old.height;
  for (auto& s : subviews_) {
    unsigned m = s->autoresizing_;
    if (m == Autoresizing::None) continue;
    Rect f = s->frame();
    auto split = [](double delta, bool a, bool b, bool c, double& da, double& db) {
      int n = (a ? 1 : 0) + (b ? 1 : 0) + (c ? 1 : 0);
      da = db = 0;
      if (n == 0) return;
      double share = delta / n;
      if (a) da = share;
      if (b) db = share;
    };
    double dx, dwidth, dy, dheight;
    split(dw, m & Autoresizing::FlexibleLeftMargin, m & Autoresizing::FlexibleWidth, m & Autoresizing::FlexibleRightMargin,
          dx, dwidth);
    split(dh, m & Autoresizing::FlexibleTopMargin, m & Autoresizing::FlexibleHeight, m & Autoresizing::FlexibleBottomMargin,
          dy, dheight);
    s->setFrame({f.x() + dx, f.y() + dy, f.width() + dwidth, f.height() + dheight});
  }
}

// Tree ------------------------------------------------------------------------------------------

Window* View::window() const {
  // Returns the first view, starting with this one, that is a Window.
  for (View* v = const_cast<View*>(this); v;) {
    if (auto* w = v->asWindow()) return w;
    auto s = v->superview_.lock();
    v = s.get();
  }
  return nullptr;
}

// The "will" call reaches a parent before its children and the "did" call after them. A copy of
// subviews is iterated because callbacks may change the tree.
void View::notifyWindowChange(Window* from, Window* to) {
  willMoveToWindow(to);
  for (auto& s : std::vector<ViewPtr>(subviews_)) s->notifyWindowChange(from, to);
  didMoveToWindow();
  // A child controller's view entering or leaving the window of its visible parent.
  auto vc = controller_.lock();
  auto parent = vc ? vc->parentViewController() : nullptr;
  // Only a child controller whose parent neither manages child appearance itself nor has turned
  // off forwarding gets appearance calls here.
  if (!parent || parent->managesChildAppearance() || !parent->shouldAutomaticallyForwardAppearanceMethods()) return;
  using A = ViewController::Appearance;
  // Entering a window under an appeared or appearing parent begins appearing now and ends on a
  // later runtime turn. Leaving a window begins and ends disappearing at once.
  if (to && !from && (parent->appearance() == A::Appeared || parent->appearance() == A::Appearing)) {
    vc->beginAppearanceTransition(true, false);
    std::weak_ptr<ViewController> weak = vc;
    if (auto* rt = runtimeOrNull()) {
      rt->deliver([weak] {
        if (auto c = weak.lock()) c->endAppearanceTransition();
      });
    }
  } else if (from && !to && (vc->appearance() == A::Appeared || vc->appearance() == A::Appearing)) {
    vc->beginAppearanceTransition(false, false);
    vc->endAppearanceTransition();
  }
}

// Rejects null, this view, and any ancestor of this view, which would make a cycle.
void View::insertSubview(const ViewPtr& v, std::size_t index) {
  PLAT_UI_ASSERT_MAIN();
  if (!v || v.get() == this || isDescendantOfView(v.get())) return;
  auto self = std::static_pointer_cast<View>(shared_from_this());
  // Read before detaching so that the window change can be detected afterwards.
  Window* oldWin = v->window();
  auto old = v->superview();
  // Reordering inside the same parent skips all callbacks. The index refers to positions before
  // removal. Example: [A,B,C] moving A to 2: pos 0, erase gives [B,C], index becomes 1, result
  // [B,A,C].
  if (old.get() == this) {
    auto it = std::find(subviews_.begin(), subviews_.end(), v);
    std::size_t pos = static_cast<std::size_t>(it - subviews_.begin());
    subviews_.erase(it);
    if (index > pos) --index;
    const std::size_t at = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(at), v);
    if (at != pos) noteDrawnChange();
    return;
  }
  v->willMoveToSuperview(this);
  if (old) {
    old->willRemoveSubview(v.get());
    old->subviews_.erase(std::find(old->subviews_.begin(), old->subviews_.end(), v));
    old->noteDrawnChange();
  }
  noteDrawnChange();
  // Index is clamped, so an oversize index appends, which places the view in front.
  subviews_.insert(subviews_.begin() + static_cast<std::ptrdiff_t>(std::min(index, subviews_.size())), v);
  v->superview_ = self;
  Layer::noteTimingChange();
  Window* newWin = window();
  // Window callbacks run only when the window actually differs, e.g. between two views in the same
  // window there are none.
  if (oldWin != newWin) v->notifyWindowChange(oldWin, newWin);
  v->didMoveToSuperview();
  didAddSubview(v.get());
  v->setNeedsLayout();
  // A view that already needed layout (new, or moved with pending layout below it) marks its
  // new ancestors here.
  if (v->needsLayout_ || v->descendantNeedsLayout_) v->markAncestorsForLayout();
  setNeedsLayout();
}

// Appends, which makes the view frontmost for drawing and hit testing.
void View::addSubview(const ViewPtr& v) { insertSubview(v, subviews_.size()); }

// An unknown sibling appends to the front instead of failing.
void View::insertSubviewBelow(const ViewPtr& v, const ViewPtr& sibling) {
  auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
  insertSubview(v, it == subviews_.end() ? subviews_.size() : static_cast<std::size_t>(it - subviews_.begin()));
}

void View::insertSubviewAbove(const ViewPtr& v, const ViewPtr& sibling) {
  auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
  insertSubview(v, it == subviews_.end() ? subviews_.size() : static_cast<std::size_t>(it - subviews_.begin()) + 1);
}

// The first responder is resigned before detaching when it is this view or lies inside it.
void View::removeFromSuperview() {
  PLAT_UI_ASSERT_MAIN();
  auto sv = superview();
  if (!sv) return;
  auto self = std::static_pointer_cast<View>(shared_from_this());
  // Captured before detaching, since window() relies on the superview link.
  Window* oldWin = window();
  if (auto* rt = runtimeOrNull()) {
    if (auto fr = std::dynamic_pointer_cast<View>(rt->firstResponder()); fr && (fr == self || fr->isDescendantOfView(this)))
      fr->resignFirstResponder();
  }
  willMoveToSuperview(nullptr);
  sv->willRemoveSubview(this);
  // self keeps this view alive while the parent's vector, perhaps its only owner, releases it.
  sv->subviews_.erase(std::find(sv->subviews_.begin(), sv->subviews_.end(), self));
  sv->noteDrawnChange();
  superview_.reset();
  Layer::noteTimingChange();
  // Window callbacks run only if the view was in a window.
  if (oldWin) notifyWindowChange(oldWin, nullptr);
  didMoveToSuperview();
  sv->setNeedsLayout();
}

// The end of subviews is drawn last and hit-tested first. A redraw is noted only if the order
// really changes.
void View::bringSubviewToFront(const ViewPtr& v) {
  auto it = std::find(subviews_.begin(), subviews_.end(), v);
  if (it == subviews_.end()) return;
  if (it + 1 != subviews_.end()) noteDrawnChange();
  subviews_.erase(it);
  subviews_.push_back(v);
}

// The start of subviews is drawn first and hit-tested last.
void View::sendSubviewToBack(const ViewPtr& v) {
  auto it = std::find(subviews_.begin(), subviews_.end(), v);
  if (it == subviews_.end()) return;
  if (it != subviews_.begin()) noteDrawnChange();
  subviews_.erase(it);
  subviews_.insert(subviews_.begin(), v);
}

// A view counts as its own descendant.
bool View::isDescendantOfView(const View* v) const {
  for (const View* p = this; p; p = p->superview_.lock().get()) {
    if (p == v) return true;
  }
  return false;
}

// Pre-order depth-first search with this view checked first; the first match wins.
ViewPtr View::viewWithTag(std::int64_t tag) {
  if (tag_ == tag) return std::static_pointer_cast<View>(shared_from_this());
  for (auto& s : subviews_) {
    if (auto f = s->viewWithTag(tag)) return f;
  }
  return nullptr;
}

// Alpha below 0.01 counts as invisible, the same threshold hitTest uses.
bool View::isEffectivelyVisible() const {
  for (const View* p = this; p; p = p->superview_.lock().get()) {
    if (p->hidden_ || p->alpha_ < 0.01) return false;
  }
  return true;
}

// Layout ----------------------------------------------------------------------------------------

void View::setNeedsLayout() {
  PLAT_UI_ASSERT_MAIN();
  // Repeated calls before a pass return early, so ancestors are marked and the runtime woken only
  // once.
  if (needsLayout_) return;
  needsLayout_ = true;
  markAncestorsForLayout();
  if (auto* rt = runtimeOrNull()) rt->wakeAt(0);
}

void View::markAncestorsForLayout() {
  // Stops at the first marked ancestor: its own ancestors were marked with it. During a layout
  // pass the views on the pass's path are unmarked again before their subviews are walked, so
  // a mark made then reaches them and is picked up by the next pass.
  for (auto p = superview_.lock(); p && !p->descendantNeedsLayout_; p = p->superview_.lock())
    p->descendantNeedsLayout_ = true;
}

// Lays out only this subtree; marks on ancestors are left for the runtime's pass.
void View::layoutIfNeeded() { layoutTree(); }

// Controller hooks wrap layoutSubviews in the order willLayout, layoutSubviews, layoutContainer,
// didLayout.
void View::layoutTree() {
  if (!needsLayout_ && !descendantNeedsLayout_) return;
  auto self = std::static_pointer_cast<View>(shared_from_this());
  if (needsLayout_) {
    // Cleared before layoutSubviews, so a setNeedsLayout made during it marks the view again for a
    // later pass.
    needsLayout_ = false;
    auto ctrl = controller_.lock();
    if (ctrl) ctrl->viewWillLayoutSubviews();
    layoutSubviews();
    if (ctrl) {
      ctrl->layoutContainer();
      ctrl->viewDidLayoutSubviews();
    }
  }
  // Read after this view's own layout, which may have marked subviews (new frames).
  if (!descendantNeedsLayout_) return;
  descendantNeedsLayout_ = false;
  // Iterates a copy because child layout may add or remove subviews.
  for (auto& s : std::vector<ViewPtr>(subviews_)) s->layoutTree();
}

// Keeps the frame origin and takes only the size from sizeThatFits.
void View::sizeToFit() {
  Size s = sizeThatFits(bounds_.size);
  Rect f = frame();
  setFrame({f.x(), f.y(), s.width, s.height});
}

// Each inset is how far the view's rect, converted to the window, reaches into that edge of the
// screen safe area; the controllers' additional insets along the ancestor path are then added.
// Example: safe top 44, view top at y=20 gives top 24; at y=100 it gives 0.
EdgeInsets View::safeAreaInsets() const {
  Window* w = window();
  if (!w) return {};
  EdgeInsets wi = w->screenSafeArea();
  Rect wb = w->bounds();
  Rect r = convertRectTo(bounds_, w);
  EdgeInsets out{std::max(0.0, wi.top - r.y()), std::max(0.0, wi.left - r.x()),
                 std::max(0.0, r.maxY() - (wb.height() - wi.bottom)), std::max(0.0, r.maxX() - (wb.width() - wi.right))};
  for (const View* p = this; p; p = p->superview_.lock().get()) {
    if (auto c = p->controller_.lock()) {
      auto a = c->additionalSafeAreaInsets();
      out.top += a.top;
      out.left += a.left;
      out.bottom += a.bottom;
      out.right += a.right;
    }
  }
  return out;
}

// Installs a fresh context so DrawContext::current() inside drawRect records into it, then
// restores the previous one so nested displays work.
std::vector<DrawCommand> View::display() {
  DrawContext ctx;
  auto* rt = runtimeOrNull();
  DrawContext* prev = rt ? rt->drawContext() : nullptr;
  if (rt) rt->setDrawContext(&ctx);
  drawRect(bounds_);
  if (rt) rt->setDrawContext(prev);
  needsDisplay_ = false;
  return std::move(ctx.commands);
}

// Touches ---------------------------------------------------------------------------------------

ViewPtr View::hitTest(Point p) {
  // p is in this view's bounds coordinates. Hidden, non-interactive or nearly transparent views
  // take no hits, and neither do any of their subviews.
  if (hidden_ || !interaction_ || alpha_ < 0.01) return nullptr;
  if (!pointInside(p)) return nullptr;
  // Front to back, each child receives the point converted into its own coordinates; the first hit
  // wins.
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    auto child = *it;
    if (auto hit = child->hitTest(fromSuper(*child, p))) return hit;
  }
  return std::static_pointer_cast<View>(shared_from_this());
}

// The controller comes before the superview in the responder chain.
Responder* View::nextResponder() const {
  if (auto c = controller_.lock()) return c.get();
  return superview_.lock().get();
}

void View::addGestureRecognizer(const GestureRecognizerPtr& g) {
  if (!g) return;
  // A recognizer is attached to at most one view and is moved from any previous one.
  if (auto old = g->view()) old->removeGestureRecognizer(g);
  g->view_ = std::static_pointer_cast<View>(shared_from_this());
  gestures_.push_back(g);
}

void View::removeGestureRecognizer(const GestureRecognizerPtr& g) {
  auto it = std::find(gestures_.begin(), gestures_.end(), g);
  if (it == gestures_.end()) return;
  g->view_.reset();
  gestures_.erase(it);
}

// Returns true when no first responder lies under this view. With force the runtime is cleared
// even if the responder refuses, and true is returned.
bool View::endEditing(bool force) {
  auto* rt = runtimeOrNull();
  if (!rt) return true;
  auto fr = std::dynamic_pointer_cast<View>(rt->firstResponder());
  if (!fr || !fr->isDescendantOfView(this)) return true;
  bool ok = fr->resignFirstResponder();
  if (!ok && force) rt->setFirstResponder(nullptr);
  return ok || force;
}

// Coordinates -----------------------------------------------------------------------------------

Point View::convertPointTo(Point p, const View* to) const {
  // Climbs to the root, applying each view's toSuper. A view with no superview is the root and its
  // own bounds space is the common space; with no target that is the result.
  for (const View* v = this; v;) {
    auto s = v->superview_.lock();
    if (!s) break;
    p = toSuper(*v, p);
    v = s.get();
  }
  if (!to) return p;
  return to->convertPointFrom(p, nullptr);
}

Point View::convertPointFrom(Point p, const View* from) const {
  // The source point is first lifted to root space, then brought down the chain from just under
  // the root to this view.
  if (from) p = from->convertPointTo(p, nullptr);
  std::vector<const View*> chain;
  for (const View* v = this; v;) {
    auto s = v->superview_.lock();
    if (!s) break;
    chain.push_back(v);
    v = s.get();
  }
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = fromSuper(**it, p);
  return p;
}

// Maps only the origin and the far corner and spans them; min and fabs keep the rect positive when
// a flip swaps them.
Rect View::convertRectTo(Rect r, const View* to) const {
  Point a = convertPointTo(r.origin, to), b = convertPointTo({r.maxX(), r.maxY()}, to);
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
}

Rect View::convertRectFrom(Rect r, const View* from) const {
  Point a = convertPointFrom(r.origin, from), b = convertPointFrom({r.maxX(), r.maxY()}, from);
  return {std::min(a.x, b.x), std::min(a.y, b.y), std::fabs(b.x - a.x), std::fabs(b.y - a.y)};
}

// Animations ------------------------------------------------------------------------------------

namespace {
// Without a runtime, changes apply at once and the completion gets true immediately.
void runScope(Runtime::AnimationScope scope, const View::Animations& animations, View::Completion completion) {
  auto* rt = runtimeOrNull();
  if (!rt) {
    if (animations) animations();
    if (completion) completion(true);
    return;
  }
  // In instant mode every change lands at once, and repeats are dropped so that the group can
  // finish.
  if (rt->animationsInstant()) {
    scope.duration = 0;
    scope.delay = 0;
    scope.repeat = false;
  }
  scope.group = std::make_shared<AnimationGroup>();
  scope.group->completion = std::move(completion);
  // The runtime holds a pointer to this local scope; the Pop guard pops it on every exit path,
  // including exceptions.
  rt->pushScope(&scope);
  struct Pop {
    Runtime* rt;
    ~Pop() { rt->popScope(); }
  } pop{rt};
  if (animations) animations();
  // Sealed after the block, so a completion can run once every animation the block added has
  // stopped.
  scope.group->seal();
}

// Bits 16–17 of options select the curve. Example: 0x20000 gives 2, EaseOut; 0 gives EaseInOut.
Curve curveOf(unsigned options) {
  switch ((options >> 16) & 3) {
    case 1:
      return Curve::EaseIn;
    case 2:
      return Curve::EaseOut;
    case 3:
      return Curve::Linear;
    default:
      return Curve::EaseInOut;
  }
}
}  // namespace

void View::animateWithDuration(double duration, Animations animations, Completion completion) {
  animateWithDuration(duration, 0, AnimationOptions::None, std::move(animations), std::move(completion));
}

// Negative duration and delay clamp to 0.
void View::animateWithDuration(double duration, double delay, unsigned options, Animations animations,
                               Completion completion) {
  Runtime::AnimationScope s;
  s.duration = std::max(0.0, duration);
  s.delay = std::max(0.0, delay);
  s.curve = curveOf(options);
  s.repeat = options & AnimationOptions::Repeat;
  s.autoreverse = options & AnimationOptions::Autoreverse;
  runScope(s, animations, std::move(completion));
}

// Spring variant: only the curve is read from options, so the repeat and autoreverse bits have no
// effect.
void View::animateWithDuration(double duration, double delay, double damping, double velocity, unsigned options,
                               Animations animations, Completion completion) {
  Runtime::AnimationScope s;
  s.duration = std::max(0.0, duration);
  s.delay = std::max(0.0, delay);
  s.curve = curveOf(options);
  s.spring = true;
  s.damping = damping;
  s.velocity = velocity;
  runScope(s, animations, std::move(completion));
}

// Changes apply without animation; the completion is delivered after duration seconds of media
// time.
void View::transitionWithView(const ViewPtr& view, double duration, unsigned options, Animations animations,
                              Completion completion) {
  (void)view;
  (void)options;
  performWithoutAnimation(animations);
  auto* rt = runtimeOrNull();
  if (!rt) {
    if (completion) completion(true);
    return;
  }
  if (completion) rt->deliver([completion] { completion(true); }, rt->mediaTime() + std::max(0.0, duration));
}

// A disabled scope makes animationStart and animateChange skip, so changes in the block apply at
// once.
void View::performWithoutAnimation(const Animations& animations) {
  auto* rt = runtimeOrNull();
  if (!rt) {
    if (animations) animations();
    return;
  }
  Runtime::AnimationScope s;
  s.disabled = true;
  rt->pushScope(&s);
  struct Pop {
    Runtime* rt;
    ~Pop() { rt->popScope(); }
  } pop{rt};
  if (animations) animations();
}

// Pre-order depth-first collection of every view in the tree that matches, including root.
std::vector<ViewPtr> findViews(const ViewPtr& root, const std::function<bool(const View&)>& match) {
  std::vector<ViewPtr> out;
  if (!root) return out;
  std::vector<ViewPtr> stack{root};
  // Depth-first, subviews in order.
  std::function<void(const ViewPtr&)> walk = [&](const ViewPtr& v) {
    if (match(*v)) out.push_back(v);
    for (auto& s : v->subviews()) walk(s);
  };
  walk(root);
  return out;
}

}  // namespace plat::ui
