#pragma once
// Gesture recognisers. The window offers each touch to the recognisers of the touched view and
// its ancestors (deepest first) before the view; the first to recognise wins and, when it
// cancels touches in view, the view gets touchesCancelled. Taps on an enabled control go to the
// control, not to tap recognisers of its ancestors.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plat/dispatch.h"
#include "plat/object.h"
#include "plat/ui/geometry.h"

namespace plat::ui {

class View;
class Window;
struct Touch;
class GestureRecognizer;

enum class GestureState { Possible, Began, Changed, Ended, Cancelled, Failed };

class GestureRecognizerDelegate {
 public:
  virtual ~GestureRecognizerDelegate() = default;
  virtual bool gestureRecognizerShouldBegin(GestureRecognizer&) { return true; }
  // gestureRecognizer:shouldReceiveTouch:
  virtual bool shouldReceiveTouch(GestureRecognizer&, const Touch&) { return true; }
};

class GestureRecognizer : public plat::Object {
 public:
  std::string className() const override { return "GestureRecognizer"; }
  using Action = std::function<void(GestureRecognizer&)>;
  // The target is held weakly; an empty target always runs.
  void addTarget(const std::shared_ptr<plat::Object>& target, Action action);
  void addAction(Action action) { addTarget(nullptr, std::move(action)); }

  GestureState state() const { return state_; }
  std::shared_ptr<View> view() const { return view_.lock(); }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e) { enabled_ = e; }
  bool cancelsTouchesInView() const { return cancelsTouches_; }
  void setCancelsTouchesInView(bool c) { cancelsTouches_ = c; }
  void setDelegate(std::weak_ptr<GestureRecognizerDelegate> d) { delegate_ = std::move(d); }
  // Location of the current touch in a view's coordinates (none: window).
  Point locationInView(const View* v) const;
  // Discrete recognisers (tap, swipe) end at once; continuous ones go through began/changed.
  virtual bool isDiscrete() const { return true; }

  // Window use.
  virtual void touchBegan(const Touch& t);
  virtual void touchMoved(const Touch& t) { (void)t; }
  virtual void touchEnded(const Touch& t) { (void)t; }
  virtual void touchCancelled();
  void reset();
  bool shouldBegin();

 protected:
  friend class View;
  friend class Window;
  void setState(GestureState s);
  void fire();
  // Tells the window that this recogniser recognised (began or ended).
  void recognised(GestureState s);
  std::weak_ptr<View> view_;
  Window* window_ = nullptr;
  Point location_, start_;
  double startTime_ = 0;

 private:
  struct Target {
    bool hasTarget;
    std::weak_ptr<plat::Object> target;
    Action action;
  };
  std::vector<Target> targets_;
  GestureState state_ = GestureState::Possible;
  bool enabled_ = true, cancelsTouches_ = true;
  std::weak_ptr<GestureRecognizerDelegate> delegate_;
};

class TapGestureRecognizer : public GestureRecognizer {
 public:
  std::string className() const override { return "TapGestureRecognizer"; }
  static std::shared_ptr<TapGestureRecognizer> create(Action action = nullptr);
  void touchMoved(const Touch& t) override;
  void touchEnded(const Touch& t) override;
};

class LongPressGestureRecognizer : public GestureRecognizer {
 public:
  std::string className() const override { return "LongPressGestureRecognizer"; }
  static std::shared_ptr<LongPressGestureRecognizer> create(Action action = nullptr);
  bool isDiscrete() const override { return false; }
  double minimumPressDuration() const { return minDuration_; }
  void setMinimumPressDuration(double d) { minDuration_ = d; }
  void touchBegan(const Touch& t) override;
  void touchMoved(const Touch& t) override;
  void touchEnded(const Touch& t) override;
  void touchCancelled() override;

 private:
  double minDuration_ = 0.5;
  plat::Cancel timer_;
};

class PanGestureRecognizer : public GestureRecognizer {
 public:
  std::string className() const override { return "PanGestureRecognizer"; }
  static std::shared_ptr<PanGestureRecognizer> create(Action action = nullptr);
  bool isDiscrete() const override { return false; }
  Point translationInView(const View* v) const;
  void setTranslation(Point t, const View* v);
  // Points per second of the last movement.
  Point velocityInView(const View* v) const;
  // Extra start condition (the navigation back swipe uses it): point in the view's coordinates.
  std::function<bool(Point)> startTest;
  void touchMoved(const Touch& t) override;
  void touchEnded(const Touch& t) override;

 private:
  Point base_, velocity_, last_;
  double lastTime_ = 0;
};

namespace SwipeDirection {
constexpr unsigned Right = 1, Left = 2, Up = 4, Down = 8;
}

class SwipeGestureRecognizer : public GestureRecognizer {
 public:
  std::string className() const override { return "SwipeGestureRecognizer"; }
  static std::shared_ptr<SwipeGestureRecognizer> create(unsigned direction, Action action = nullptr);
  unsigned direction() const { return direction_; }
  void setDirection(unsigned d) { direction_ = d; }
  void touchEnded(const Touch& t) override;

 private:
  unsigned direction_ = SwipeDirection::Right;
};

}  // namespace plat::ui
