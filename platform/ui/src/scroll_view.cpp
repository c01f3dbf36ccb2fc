/*
 * Scrolls content by moving the view's bounds origin, which is the content offset, in response to
 * a pan recogniser (dragging with rubber-banding, then decelerating or paging), wheel notches (a
 * short glide) and programmatic offsets. Every offset change goes through moveTo and setBounds,
 * which call contentOffsetDidChange, then the observers, then the delegate. At most one animated
 * Motion runs at a time, held in motion_ and driven by a repeating frame timer plus one end
 * callback. Drags, wheel glides and programmatic moves all stop the current motion first, and
 * finishMotion reports either the end of deceleration or the end of a scrolling animation.
 * Observers are held weakly and called on a snapshot.
 */
#include "plat/ui/scroll_view.h"

#include <algorithm>
#include <cmath>

#include "plat/context.h"
#include "plat/ui/runtime.h"
#include "plat/ui/window.h"

namespace plat::ui {

namespace {
// Distance in points a touch must travel from its start before the pan decides which axis it is
// on.
constexpr double kSlop = 10;
// Past an edge the content follows the finger at half speed.
constexpr double kRubberBand = 0.5;

// Cubic ease-out: fast at first, slowing to rest. For example, halfway through (p = 0.5) the
// content has already covered 1 - 0.125 = 0.875 of the way.
double easeOut(double p) { return 1 - (1 - p) * (1 - p) * (1 - p); }
}  // namespace

// A pan that only starts along an axis the content can move on, so that a vertical list
// inside a horizontal pager leaves sideways drags to the pager.
class ScrollView::Pan : public PanGestureRecognizer {
 public:
  explicit Pan(ScrollView* owner) : owner_(owner) {}
  std::string className() const override { return "ScrollViewPanGestureRecognizer"; }
  // Called by the scroll view's destructor, so that touches arriving later never reach a destroyed
  // owner.
  void detach() { owner_ = nullptr; }

  void touchBegan(const Touch& t) override {
    PanGestureRecognizer::touchBegan(t);
    // A finger on moving content stops it where it is.
    if (owner_ && owner_->motion_ && state() == GestureState::Possible) {
      owner_->stopMotion();
      owner_->decelerating_ = false;
    }
  }

  void touchMoved(const Touch& t) override {
    if (state() == GestureState::Possible && owner_) {
      double dx = t.location.x - t.start.x, dy = t.location.y - t.start.y;
      // The axis test runs on every move still in Possible past the slop, so a drag that turns
      // onto the blocked axis before recognition also fails. Failing leaves the touch to a
      // recogniser on an enclosing view.
      if (std::hypot(dx, dy) > kSlop) {
        bool horizontal = std::fabs(dx) > std::fabs(dy);
        bool ok = owner_->scrollEnabled_ &&
                  (horizontal ? owner_->canScrollHorizontally() : owner_->canScrollVertically());
        if (!ok) {
          // Records the failing location before the state change, since the base touchMoved is
          // skipped on this path.
          location_ = t.location;
          setState(GestureState::Failed);
          return;
        }
      }
    }
    PanGestureRecognizer::touchMoved(t);
  }

 private:
  ScrollView* owner_;
};

// One animated move from one offset to another. start is in the runtime's media time. The timer
// gives the intermediate frames and end lands the final one. deceleration decides which delegate
// callback finishMotion sends, and wheel lets further notches continue from to.
struct ScrollView::Motion {
  Point from, to;
  double start = 0, duration = 0;
  bool deceleration = false;
  bool wheel = false;
  plat::TimerPtr timer;
  plat::Cancel end;
};

ScrollView::ScrollView() {
  setClipsToBounds(true);
  auto pan = std::make_shared<Pan>(this);
  pan_ = pan;
  // Through the recogniser's view (weak): a recogniser kept past its view does nothing.
  pan_->addAction([](GestureRecognizer& g) {
    // Only fires while the view is alive. g.view() gives the recogniser's current view, so the
    // lambda holds no pointer of its own.
    if (auto sv = std::dynamic_pointer_cast<ScrollView>(g.view())) sv->panChanged();
  });
}

ScrollView::~ScrollView() {
  if (auto* p = dynamic_cast<Pan*>(pan_.get())) p->detach();
  // Invalidates the repeating timer so it stops firing. Its step callback also checks a weak
  // pointer, so a late frame would do nothing.
  if (motion_ && motion_->timer) motion_->timer->invalidate();
}

std::shared_ptr<ScrollView> ScrollView::create(Rect frame) {
  auto s = std::make_shared<ScrollView>();
  s->setFrame(frame);
  // Attaches the pan here because a view built through create may never be moved into a window.
  s->didMoveToWindow();
  return s;
}

void ScrollView::didMoveToWindow() {
  // The flag makes repeated window moves add the recogniser only once.
  if (!panAttached_) {
    panAttached_ = true;
    addGestureRecognizer(pan_);
  }
}

void ScrollView::addObserver(const std::shared_ptr<ScrollViewObserver>& o) {
  // Held weakly: an observer is not kept alive by the scroll view and drops out once it is
  // destroyed.
  if (o) observers_.push_back(o);
}

void ScrollView::removeObserver(const ScrollViewObserver* o) {
  // Also prunes every observer that has expired, not only the one being removed.
  std::erase_if(observers_, [&](const std::weak_ptr<ScrollViewObserver>& w) {
    auto s = w.lock();
    return !s || s.get() == o;
  });
}

void ScrollView::forEachObserver(const std::function<void(ScrollViewObserver&)>& fn) {
  // Locks all observers before calling any. A callback may then add or remove observers without
  // disturbing the loop, and each one called stays alive for the whole pass.
  std::vector<std::shared_ptr<ScrollViewObserver>> live;
  for (auto& w : observers_) {
    if (auto s = w.lock()) live.push_back(s);
  }
  for (auto& s : live) fn(*s);
}

void ScrollView::notifyReloadData() {
  forEachObserver([this](ScrollViewObserver& o) { o.scrollViewDidReloadData(*this); });
}

void ScrollView::setContentSize(Size s) {
  if (s == contentSize_) return;
  contentSize_ = s;
  forEachObserver([this](ScrollViewObserver& o) { o.scrollViewDidChangeContentSize(*this); });
}

void ScrollView::setContentInset(EdgeInsets i) {
  if (i == inset_) return;
  // The platform keeps the content where it is relative to the new inset at rest.
  Point before = contentOffset();
  // Counts as being at the top when resting within near's tolerance of the old top edge. With a
  // top inset going from 0 to 64 and the offset at 0, the content moves to -64 and keeps its first
  // line below the inset. An offset during a drag or animation is left alone.
  bool atTop = !dragging_ && !motion_ && near(before.y, -inset_.top);
  inset_ = i;
  if (atTop) moveTo({before.x, -inset_.top});
}

Point ScrollView::minContentOffset() const { return {-inset_.left, -inset_.top}; }

Point ScrollView::maxContentOffset() const {
  Rect b = bounds();
  // The max keeps the largest offset at or above the smallest one when the content is shorter than
  // the view. For example, content 300 high in bounds 500 high with no insets gives max(0, -200) =
  // 0, so the content cannot move.
  double mx = std::max(-inset_.left, contentSize_.width + inset_.right - b.width());
  double my = std::max(-inset_.top, contentSize_.height + inset_.bottom - b.height());
  return {mx, my};
}

Point ScrollView::clampOffset(Point p) const {
  Point lo = minContentOffset(), hi = maxContentOffset();
  return {std::clamp(p.x, lo.x, hi.x), std::clamp(p.y, lo.y, hi.y)};
}

bool ScrollView::canScrollVertically() const {
  // An always-bounce flag makes the axis scrollable even for short content. The small tolerance
  // keeps content that exactly fits from counting as scrollable through rounding.
  return bounceV_ || contentSize_.height + inset_.top + inset_.bottom > bounds().height() + 1e-9;
}

bool ScrollView::canScrollHorizontally() const {
  return bounceH_ || contentSize_.width + inset_.left + inset_.right > bounds().width() + 1e-9;
}

void ScrollView::setScrollEnabled(bool e) {
  scrollEnabled_ = e;
  // Disabling the recogniser as well stops drags that are already being tracked, not only new
  // ones.
  pan_->setEnabled(e);
}

void ScrollView::setBounds(Rect b) {
  Rect old = bounds();
  View::setBounds(b);
  // A size change runs the subclass hook before observers hear of it, so they see the result of
  // any relayout it does.
  if (!(old.size == b.size)) {
    boundsSizeDidChange();
    forEachObserver([this](ScrollViewObserver& o) { o.scrollViewDidChangeBounds(*this); });
  }
  // The bounds origin is the content offset, so any origin change is a scroll and is reported
  // through the hook, the observers and the delegate, in that order.
  if (!(old.origin == b.origin)) {
    contentOffsetDidChange();
    forEachObserver([this](ScrollViewObserver& o) { o.scrollViewDidChangeOffset(*this); });
    if (auto d = delegate_.lock()) d->scrollViewDidScroll(*this);
  }
}

void ScrollView::setFrame(Rect f) {
  Size old = bounds().size;
  View::setFrame(f);
  // Only the size is compared, because moving the frame does not change the bounds origin.
  if (!(old == f.size)) {
    boundsSizeDidChange();
    forEachObserver([this](ScrollViewObserver& o) { o.scrollViewDidChangeBounds(*this); });
  }
}

void ScrollView::moveTo(Point p) {
  Rect b = bounds();
  // Skipping an unchanged offset keeps scroll notifications from firing when nothing moved.
  if (b.origin == p) return;
  setBounds({p, b.size});
}

void ScrollView::setContentOffset(Point p, bool animated) {
  stopMotion();
  decelerating_ = false;
  if (!animated) {
    moveTo(p);
    return;
  }
  // Sent as a non-deceleration motion, so its end is reported as
  // scrollViewDidEndScrollingAnimation.
  animateTo(p, kScrollAnimationDuration, false);
}

void ScrollView::scrollRectToVisible(Rect r, bool animated) {
  // The visible part is the bounds less the content insets (a keyboard's bottom inset hides
  // what lies under it).
  Rect b = bounds();
  EdgeInsets in = adjustedContentInset();
  double visibleH = std::max(0.0, b.height() - in.top - in.bottom);
  double visibleW = std::max(0.0, b.width() - in.left - in.right);
  Point o = b.origin;
  // The bottom edge is checked first and the top edge after. A rect taller than the visible part
  // therefore ends with its top showing. For example, with bounds 500 high, a top inset of 64 and
  // a rect ending at 1000 from offset 0, the visible height is 436 and the new offset is 1000 -
  // 436 - 64 = 500.
  if (r.maxY() > o.y + in.top + visibleH) o.y = r.maxY() - visibleH - in.top;
  if (r.y() < o.y + in.top) o.y = r.y() - in.top;
  if (r.maxX() > o.x + in.left + visibleW) o.x = r.maxX() - visibleW - in.left;
  if (r.x() < o.x + in.left) o.x = r.x() - in.left;
  setContentOffset(clampOffset(o), animated);
}

void ScrollView::stopMotion() {
  if (!motion_) return;
  // Cancels both the frame timer and the pending end callback, so neither can move the view after
  // the motion is replaced. No delegate callback is sent for a stopped motion.
  if (motion_->timer) motion_->timer->invalidate();
  motion_->end.cancel();
  motion_.reset();
}

void ScrollView::animateTo(Point target, double duration, bool deceleration, bool wheel) {
  stopMotion();
  auto* ctx = plat::Context::currentOrNull();
  // With no dispatcher context or no duration, the view jumps to the target and the end is
  // reported at once. finishMotion then reads decelerating_, because motion_ was already cleared.
  if (!ctx || duration <= 0) {
    moveTo(target);
    finishMotion();
    return;
  }
  auto m = std::make_shared<Motion>();
  m->from = contentOffset();
  m->to = target;
  m->start = Runtime::current().mediaTime();
  m->duration = duration;
  m->deceleration = deceleration;
  m->wheel = wheel;
  motion_ = m;
  std::weak_ptr<ScrollView> weak = std::static_pointer_cast<ScrollView>(shared_from_this());
  std::weak_ptr<Motion> wm = m;
  // Frames on the motion timer; the last one exactly at the end, whatever the frame cadence.
  auto step = [weak, wm](bool last) {
    auto self = weak.lock();
    auto mm = wm.lock();
    // A frame from a motion that has since been stopped or replaced finds motion_ changed and does
    // nothing.
    if (!self || !mm || self->motion_ != mm) return;
    double p = last ? 1 : std::clamp((Runtime::current().mediaTime() - mm->start) / mm->duration, 0.0, 1.0);
    double e = easeOut(p);
    self->moveTo({mm->from.x + (mm->to.x - mm->from.x) * e, mm->from.y + (mm->to.y - mm->from.y) * e});
    if (last && self->motion_ == mm) {
      mm->timer->invalidate();
      self->finishMotion();
    }
  };
  // The timer's frames compute progress from elapsed media time, so a late frame jumps forward
  // rather than slowing the motion down.
  m->timer = ctx->dispatcher().timer(kFrameInterval, true, [step] { step(false); });
  m->end = ctx->dispatcher().main().after(duration, [step] { step(true); });
}

void ScrollView::finishMotion() {
  // Without a motion, the decelerating_ flag decides. This covers the immediate path in animateTo,
  // where the caller had already set the flag.
  bool decel = motion_ ? motion_->deceleration : decelerating_;
  motion_.reset();
  if (decel) {
    decelerating_ = false;
    if (auto d = delegate_.lock()) d->scrollViewDidEndDecelerating(*this);
  } else {
    if (auto d = delegate_.lock()) d->scrollViewDidEndScrollingAnimation(*this);
  }
}

bool ScrollView::scrollByWheel(double dx, double dy) {
  // Returning false lets wheelAt offer the notch to an enclosing scroll view.
  if (!scrollEnabled_ || paging_ || dragging_ || (dx == 0 && dy == 0)) return false;
  const bool horizontal = dx != 0 && canScrollHorizontally();
  const bool vertical = dy != 0 && canScrollVertically();
  // Notches during a wheel motion go on from where it is heading.
  const Point base = motion_ && motion_->wheel ? motion_->to : contentOffset();
  const Point want{base.x - dx, base.y - dy};
  const Point to = clampOffset({horizontal ? want.x : base.x, vertical ? want.y : base.y});
  // A move of under half a point counts as no move, so the notch falls through to the edge
  // handling.
  if (!near(to.x, base.x, 0.5) || !near(to.y, base.y, 0.5)) {
    decelerating_ = false;
    animateTo(to, kWheelDuration, false, true);
    return true;
  }
  // Already at the edge the wheel goes towards: the observers may take the rest.
  const Point past{dx != 0 ? want.x - to.x : 0, dy != 0 ? want.y - to.y : 0};
  if (near(past.x, 0, 0.5) && near(past.y, 0, 0.5)) return false;
  bool taken = false;
  auto self = shared_from_this();
  // The call comes before || taken, so every observer is offered the overshoot even after one has
  // taken it. self keeps the view alive through those calls.
  forEachObserver([&](ScrollViewObserver& o) { taken = o.scrollViewWheelDidGoPastEdge(*this, past) || taken; });
  return taken;
}

bool ScrollView::wheelAt(const std::shared_ptr<View>& hit, double dx, double dy, bool shift) {
  // With shift held, a purely vertical wheel scrolls sideways.
  if (shift && dx == 0) std::swap(dx, dy);
  // Walks outwards from the hit view; the innermost scroll view that actually moves takes the
  // notch.
  for (auto v = hit; v; v = v->superview()) {
    auto sv = std::dynamic_pointer_cast<ScrollView>(v);
    if (sv && sv->scrollByWheel(dx, dy)) return true;
  }
  return false;
}

Point ScrollView::pagedTarget(Point offset, Point velocity) const {
  Rect b = bounds();
  auto page = [](double off, double v, double size, double start, double count) {
    if (size <= 0) return off;
    double current = std::round((off - start) / size);
    double exact = (off - start) / size;
    double idx = current;
    // A fling faster than 100 points per second goes to the next or previous page; a slower
    // release settles on the nearest page. For example, with size 320 and offset 500 (exact
    // 1.5625), a velocity of 200 gives page 2, -200 gives page 1, and 0 rounds to page 2.
    if (v > 100) idx = std::floor(exact) + 1;
    else if (v < -100) idx = std::ceil(exact) - 1;
    idx = std::clamp(idx, 0.0, std::max(0.0, count - 1));
    return start + idx * size;
  };
  Point lo = minContentOffset(), hi = maxContentOffset();
  // Page count is the scroll range in pages, rounded up, plus one. A range of 640 with a width of
  // 320 gives 3 pages. The small subtraction stops an exact multiple from rounding up to an extra
  // page.
  double pagesX = b.width() > 0 ? std::ceil((hi.x - lo.x) / b.width() - 1e-9) + 1 : 1;
  double pagesY = b.height() > 0 ? std::ceil((hi.y - lo.y) / b.height() - 1e-9) + 1 : 1;
  Point t{page(offset.x, velocity.x, b.width(), lo.x, pagesX), page(offset.y, velocity.y, b.height(), lo.y, pagesY)};
  return clampOffset(t);
}

void ScrollView::panChanged() {
  // Keeps the view alive while delegates and observers called below run.
  auto self = shared_from_this();
  switch (pan_->state()) {
    case GestureState::Began: {
      stopMotion();
      decelerating_ = false;
      tracking_ = dragging_ = true;
      dragStartOffset_ = contentOffset();
      if (keyboardDismiss_ != KeyboardDismissMode::None) {
        if (auto* w = window()) w->endEditing(true);
      }
      if (auto d = delegate_.lock()) d->scrollViewWillBeginDragging(*this);
      forEachObserver([this](ScrollViewObserver& o) { o.scrollViewDidBeginDragging(*this); });
      // Falls through so the movement that made the gesture begin is applied at once.
      [[fallthrough]];
    }
    case GestureState::Changed: {
      Point t = pan_->translationInView(this);
      Point want{canScrollHorizontally() ? dragStartOffset_.x - t.x : contentOffset().x,
                 canScrollVertically() ? dragStartOffset_.y - t.y : contentOffset().y};
      Point lo = minContentOffset(), hi = maxContentOffset();
      auto band = [this](double v, double a, double b) {
        // Past an edge with bouncing on, only half the overshoot is applied. Dragging to -40 above
        // a minimum of 0 shows -20. Without bouncing, the offset is held at the edge.
        if (v < a) return bounces_ ? a - (a - v) * kRubberBand : a;
        if (v > b) return bounces_ ? b + (v - b) * kRubberBand : b;
        return v;
      };
      moveTo({band(want.x, lo.x, hi.x), band(want.y, lo.y, hi.y)});
      break;
    }
    case GestureState::Ended:
    case GestureState::Cancelled: {
      tracking_ = false;
      forEachObserver([this](ScrollViewObserver& o) { o.scrollViewWillEndDragging(*this); });
      Point v = pan_->velocityInView(this);
      // Negated because a finger moving down moves the content offset up. An axis that cannot
      // scroll gets no velocity.
      Point velocity{canScrollHorizontally() ? -v.x : 0, canScrollVertically() ? -v.y : 0};
      // A cancelled drag only settles back inside the range; it never flings.
      if (pan_->state() == GestureState::Cancelled) velocity = {};
      Point offset = contentOffset();
      Point target;
      if (paging_) {
        target = pagedTarget(offset, velocity);
      } else {
        target = clampOffset({offset.x + velocity.x * kDecelerationFactor, offset.y + velocity.y * kDecelerationFactor});
      }
      if (auto d = delegate_.lock()) d->scrollViewWillEndDragging(*this, velocity, target);
      dragging_ = false;
      // Under half a point counts as no move. The remaining small gap is closed by the direct
      // moveTo below, without a deceleration.
      bool moves = !near(target.x, offset.x, 0.5) || !near(target.y, offset.y, 0.5);
      if (auto d = delegate_.lock()) d->scrollViewDidEndDragging(*this, moves);
      if (moves) {
        decelerating_ = true;
        if (auto d = delegate_.lock()) d->scrollViewWillBeginDecelerating(*this);
        bool outside = !(clampOffset(offset) == offset);
        // Letting go while rubber-banded past an edge uses the scroll animation's duration to
        // return, rather than the longer deceleration.
        animateTo(target, outside ? kScrollAnimationDuration : kDecelerationDuration, true);
      } else if (!(target == offset)) {
        moveTo(target);
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace plat::ui
