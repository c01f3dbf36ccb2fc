/*
 * Recognises taps, long presses, pans and swipes from one touch sequence delivered through
 * touchBegan, touchMoved, touchEnded and touchCancelled. Each recognizer starts in Possible and
 * compares movement from the start point with a slop distance. It asks its delegate through
 * shouldBegin and, on success, calls recognised, where the window may refuse the gesture before
 * the state is set and the target actions run through fire. Long press and pan fire Began, then
 * Changed on every move, and finish with Ended, Cancelled or Failed. Tap and swipe go straight to
 * Ended.
 */
#include "plat/ui/gesture.h"

#include <cmath>

#include "plat/context.h"
#include "plat/ui/runtime.h"
#include "plat/ui/view.h"
#include "plat/ui/window.h"

namespace plat::ui {

namespace {
double dist(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }
// Movement past this distance from the start fails a tap or a long press and lets a pan begin.
constexpr double kSlop = 10;
}  // namespace

void GestureRecognizer::addTarget(const std::shared_ptr<plat::Object>& target, Action action) {
  if (!action) return;
  // Records whether a target was given. fire then skips an action whose target has expired, while
  // actions added without a target always run.
  targets_.push_back({static_cast<bool>(target), target, std::move(action)});
}

Point GestureRecognizer::locationInView(const View* v) const { return v ? v->convertPointFrom(location_, nullptr) : location_; }

void GestureRecognizer::setState(GestureState s) { state_ = s; }

void GestureRecognizer::fire() {
  // The strong self-reference and the copied list let an action add targets or drop the last
  // outside owner of the recognizer during the loop. shared_from_this requires shared ownership,
  // which the create functions provide.
  auto self = shared_from_this();
  auto copy = targets_;
  for (auto& t : copy) {
    if (t.hasTarget && t.target.expired()) continue;
    t.action(*this);
  }
}

void GestureRecognizer::reset() { state_ = GestureState::Possible; }

bool GestureRecognizer::shouldBegin() {
  // Without a delegate, every gesture may begin.
  if (auto d = delegate_.lock()) return d->gestureRecognizerShouldBegin(*this);
  return true;
}

void GestureRecognizer::touchBegan(const Touch& t) {
  location_ = start_ = t.location;
  startTime_ = t.timestamp;
  // If the delegate refuses the touch, the gesture fails at once, and later moves and ends leave
  // it failed or already decided.
  if (auto d = delegate_.lock(); d && !d->shouldReceiveTouch(*this, t)) state_ = GestureState::Failed;
}

void GestureRecognizer::touchCancelled() {
  // Only a gesture already reported as begun tells its targets it was cancelled. Any other gesture
  // fails silently.
  if (state_ == GestureState::Began || state_ == GestureState::Changed) {
    state_ = GestureState::Cancelled;
    fire();
  } else {
    state_ = GestureState::Failed;
  }
}

void GestureRecognizer::recognised(GestureState s) {
  // The window decides whether the gesture is accepted. Without a window, or on refusal, the
  // gesture fails and no action fires.
  if (!window_ || !window_->gestureRecognised(this, s)) {
    state_ = GestureState::Failed;
    return;
  }
  state_ = s;
  fire();
}

// Tap ---------------------------------------------------------------------------------------------

std::shared_ptr<TapGestureRecognizer> TapGestureRecognizer::create(Action action) {
  auto g = std::make_shared<TapGestureRecognizer>();
  if (action) g->addAction(std::move(action));
  return g;
}

void TapGestureRecognizer::touchMoved(const Touch& t) {
  location_ = t.location;
  // Moving more than the slop while the tap is still possible fails it, so a drag never ends as a
  // tap.
  if (state() == GestureState::Possible && dist(t.location, start_) > kSlop) setState(GestureState::Failed);
}

void TapGestureRecognizer::touchEnded(const Touch& t) {
  location_ = t.location;
  if (state() != GestureState::Possible) return;
  // A tap is discrete: it goes straight from Possible to Ended.
  if (dist(t.location, start_) > kSlop || !shouldBegin()) {
    setState(GestureState::Failed);
    return;
  }
  recognised(GestureState::Ended);
}

// Long press ----------------------------------------------------------------------------------------

std::shared_ptr<LongPressGestureRecognizer> LongPressGestureRecognizer::create(Action action) {
  auto g = std::make_shared<LongPressGestureRecognizer>();
  if (action) g->addAction(std::move(action));
  return g;
}

void LongPressGestureRecognizer::touchBegan(const Touch& t) {
  GestureRecognizer::touchBegan(t);
  // When the base touchBegan has already failed the gesture through the delegate, no timer is
  // started.
  if (state() != GestureState::Possible) return;
  // The timer captures only a weak reference, so a recognizer destroyed before minDuration_
  // elapses is neither kept alive nor touched.
  std::weak_ptr<LongPressGestureRecognizer> weak = std::static_pointer_cast<LongPressGestureRecognizer>(shared_from_this());
  timer_ = plat::Context::current().dispatcher().main().after(minDuration_, [weak] {
    auto g = weak.lock();
    // A move past the slop, an end or a cancel either cancels the timer or changes the state
    // first, so the press cannot begin late.
    if (!g || g->state() != GestureState::Possible) return;
    if (!g->shouldBegin()) {
      g->setState(GestureState::Failed);
      return;
    }
    g->recognised(GestureState::Began);
  });
}

void LongPressGestureRecognizer::touchMoved(const Touch& t) {
  location_ = t.location;
  if (state() == GestureState::Possible) {
    if (dist(t.location, start_) > kSlop) {
      timer_.cancel();
      setState(GestureState::Failed);
    }
  } else if (state() == GestureState::Began || state() == GestureState::Changed) {
    // After Began, every move reports Changed, however small it is.
    setState(GestureState::Changed);
    fire();
  }
}

void LongPressGestureRecognizer::touchEnded(const Touch& t) {
  location_ = t.location;
  timer_.cancel();
  // Lifting before the timer fires fails the press. Lifting after it ends the press and fires
  // Ended.
  if (state() == GestureState::Began || state() == GestureState::Changed) {
    setState(GestureState::Ended);
    fire();
  } else {
    setState(GestureState::Failed);
  }
}

void LongPressGestureRecognizer::touchCancelled() {
  timer_.cancel();
  GestureRecognizer::touchCancelled();
}

// Pan -----------------------------------------------------------------------------------------------

std::shared_ptr<PanGestureRecognizer> PanGestureRecognizer::create(Action action) {
  auto g = std::make_shared<PanGestureRecognizer>();
  if (action) g->addAction(std::move(action));
  return g;
}

Point PanGestureRecognizer::translationInView(const View*) const {
  // base_ is set to start_ when the pan begins, so the translation measures from where the touch
  // went down, not from where the slop was crossed.
  return {location_.x - base_.x, location_.y - base_.y};
}

// Picks base_ so that translationInView returns t at the current location. For example, {0, 0}
// rebases the pan to this point.
void PanGestureRecognizer::setTranslation(Point t, const View*) { base_ = {location_.x - t.x, location_.y - t.y}; }

Point PanGestureRecognizer::velocityInView(const View*) const { return velocity_; }

void PanGestureRecognizer::touchMoved(const Touch& t) {
  double dt = t.timestamp - lastTime_;
  // Velocity comes from the last two samples only: 12 units in 0.02 s gives 600 per second. Equal
  // timestamps keep the previous velocity.
  if (dt > 0) velocity_ = {(t.location.x - last_.x) / dt, (t.location.y - last_.y) / dt};
  last_ = t.location;
  lastTime_ = t.timestamp;
  location_ = t.location;
  if (state() == GestureState::Possible) {
    if (dist(t.location, start_) <= kSlop) return;
    auto v = view();
    Point startInView = v ? v->convertPointFrom(start_, nullptr) : start_;
    // startTest receives the start point in the view's coordinates and can veto the pan.
    if ((startTest && !startTest(startInView)) || !shouldBegin()) {
      setState(GestureState::Failed);
      return;
    }
    base_ = start_;
    recognised(GestureState::Began);
  } else if (state() == GestureState::Began || state() == GestureState::Changed) {
    setState(GestureState::Changed);
    fire();
  }
}

void PanGestureRecognizer::touchEnded(const Touch& t) {
  location_ = t.location;
  if (state() == GestureState::Began || state() == GestureState::Changed) {
    setState(GestureState::Ended);
    fire();
  } else {
    setState(GestureState::Failed);
  }
}

// Swipe ---------------------------------------------------------------------------------------------

std::shared_ptr<SwipeGestureRecognizer> SwipeGestureRecognizer::create(unsigned direction, Action action) {
  auto g = std::make_shared<SwipeGestureRecognizer>();
  g->direction_ = direction;
  if (action) g->addAction(std::move(action));
  return g;
}

void SwipeGestureRecognizer::touchEnded(const Touch& t) {
  location_ = t.location;
  if (state() != GestureState::Possible) return;
  double dx = t.location.x - start_.x, dy = t.location.y - start_.y;
  // The larger axis decides the direction, and ties count as horizontal. For example, dx -80 and
  // dy 30 gives Left at a distance of 80.
  bool horizontal = std::fabs(dx) >= std::fabs(dy);
  unsigned dir = horizontal ? (dx > 0 ? SwipeDirection::Right : SwipeDirection::Left)
                            : (dy > 0 ? SwipeDirection::Down : SwipeDirection::Up);
  double d = horizontal ? std::fabs(dx) : std::fabs(dy);
  // Fails when the movement along the chosen axis is under 50, or when that direction is not in
  // the direction_ bit mask.
  if (d < 50 || !(dir & direction_) || !shouldBegin()) {
    setState(GestureState::Failed);
    return;
  }
  recognised(GestureState::Ended);
}

}  // namespace plat::ui
