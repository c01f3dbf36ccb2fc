#pragma once
// Responders and the view tree: geometry, visibility, order of subviews, layout pass, hit
// testing, coordinate conversion, safe area, view animations and drawing into a recording
// context. Views are shared objects: a superview holds its subviews strongly, a subview its
// superview weakly.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plat/object.h"
#include "plat/ui/color.h"
#include "plat/ui/font.h"
#include "plat/ui/geometry.h"
#include "plat/ui/image.h"
#include "plat/ui/layer.h"

namespace plat::ui {

class View;
class Window;
class ViewController;
class GestureRecognizer;
using ViewPtr = std::shared_ptr<View>;
using GestureRecognizerPtr = std::shared_ptr<GestureRecognizer>;

// One finger on the screen, in window coordinates.
struct Touch {
  Point location;
  Point previous;
  Point start;
  double timestamp = 0;
  std::weak_ptr<View> view;  // the view the touch began in
  Window* window = nullptr;
  Point locationIn(const View* view) const;
};

class Responder : public plat::Object {
 public:
  std::string className() const override { return "Responder"; }
  // The next object up the chain: superview, or the controller of a controller's root view.
  virtual Responder* nextResponder() const { return nullptr; }
  // Unhandled touches go up the chain.
  virtual void touchesBegan(const Touch& t);
  virtual void touchesMoved(const Touch& t);
  virtual void touchesEnded(const Touch& t);
  virtual void touchesCancelled(const Touch& t);

  virtual bool canBecomeFirstResponder() const { return false; }
  virtual bool becomeFirstResponder();
  virtual bool resignFirstResponder();
  bool isFirstResponder() const;
};

enum class ContentMode { ScaleToFill, ScaleAspectFit, ScaleAspectFill, Redraw, Center, Top, Bottom, Left, Right };
enum class InterfaceStyle { Unspecified, Light, Dark };

namespace Autoresizing {
constexpr unsigned None = 0, FlexibleLeftMargin = 1, FlexibleWidth = 2, FlexibleRightMargin = 4, FlexibleTopMargin = 8,
                   FlexibleHeight = 16, FlexibleBottomMargin = 32;
}

// Options of view animations.
namespace AnimationOptions {
constexpr unsigned None = 0, CurveEaseInOut = 0, CurveEaseIn = 1 << 16, CurveEaseOut = 2 << 16, CurveLinear = 3 << 16,
                   AllowUserInteraction = 1 << 1, BeginFromCurrentState = 1 << 2, Repeat = 1 << 3, Autoreverse = 1 << 4,
                   TransitionCrossDissolve = 5 << 20, TransitionNone = 0;
}

class View : public Responder {
 public:
  View();
  ~View() override;
  std::string className() const override { return "View"; }
  // initWithFrame:
  static ViewPtr create(Rect frame = {});

  // Geometry -------------------------------------------------------------------------------
  Rect frame() const;
  virtual void setFrame(Rect frame);
  Rect bounds() const { return bounds_; }
  virtual void setBounds(Rect bounds);
  Point center() const { return center_; }
  void setCenter(Point c);
  const Transform& transform() const { return transform_; }
  void setTransform(const Transform& t);
  // Layout through autoresizing masks when the superview's size changes.
  unsigned autoresizingMask() const { return autoresizing_; }
  void setAutoresizingMask(unsigned m) { autoresizing_ = m; }
  bool autoresizesSubviews() const { return autoresizesSubviews_; }
  void setAutoresizesSubviews(bool b) { autoresizesSubviews_ = b; }

  // Appearance ------------------------------------------------------------------------------
  bool isHidden() const { return hidden_; }
  virtual void setHidden(bool h);
  double alpha() const { return alpha_; }
  void setAlpha(double a);
  const OptColor& backgroundColor() const { return background_; }
  virtual void setBackgroundColor(OptColor c);
  // Own tint, else the nearest ancestor's, else the system blue.
  Color tintColor() const;
  void setTintColor(OptColor c);
  bool clipsToBounds() const { return layer_->masksToBounds(); }
  void setClipsToBounds(bool c) { layer_->setMasksToBounds(c); }
  ContentMode contentMode() const { return contentMode_; }
  void setContentMode(ContentMode m) { changeDrawn(contentMode_, m); }
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool o) { opaque_ = o; }
  InterfaceStyle overrideUserInterfaceStyle() const { return style_; }
  void setOverrideUserInterfaceStyle(InterfaceStyle s) { changeDrawn(style_, s); }
  // The appearance the platform's own controls draw in here: the nearest override of this view,
  // its controller or an ancestor (the window included), else light.
  InterfaceStyle effectiveUserInterfaceStyle() const;
  bool drawsDark() const { return effectiveUserInterfaceStyle() == InterfaceStyle::Dark; }
  Layer& layer() const { return *layer_; }
  const LayerPtr& layerPtr() const { return layer_; }

  std::int64_t tag() const { return tag_; }
  void setTag(std::int64_t t) { tag_ = t; }
  bool isUserInteractionEnabled() const { return interaction_; }
  void setUserInteractionEnabled(bool e) { interaction_ = e; }
  const std::string& accessibilityIdentifier() const { return accessibilityId_; }
  void setAccessibilityIdentifier(std::string id) { accessibilityId_ = std::move(id); }
  // Visible text of the view for finders (labels, buttons, fields); empty by default.
  virtual std::string visibleText() const { return {}; }

  // Tree -------------------------------------------------------------------------------------
  ViewPtr superview() const { return superview_.lock(); }
  const std::vector<ViewPtr>& subviews() const { return subviews_; }
  Window* window() const;
  virtual Window* asWindow() { return nullptr; }
  void addSubview(const ViewPtr& v);
  void insertSubview(const ViewPtr& v, std::size_t index);
  void insertSubviewBelow(const ViewPtr& v, const ViewPtr& sibling);
  void insertSubviewAbove(const ViewPtr& v, const ViewPtr& sibling);
  void removeFromSuperview();
  void bringSubviewToFront(const ViewPtr& v);
  void sendSubviewToBack(const ViewPtr& v);
  bool isDescendantOfView(const View* v) const;
  // Depth-first, this view first.
  ViewPtr viewWithTag(std::int64_t tag);
  // Hidden here or in any ancestor, or fully transparent.
  bool isEffectivelyVisible() const;

  virtual void willMoveToSuperview(View*) {}
  virtual void didMoveToSuperview() {}
  virtual void willMoveToWindow(Window*) {}
  virtual void didMoveToWindow() {}
  virtual void didAddSubview(View*) {}
  virtual void willRemoveSubview(View*) {}

  // Layout -----------------------------------------------------------------------------------
  // Coalesced: the layout runs at the end of the turn (or at layoutIfNeeded).
  void setNeedsLayout();
  bool needsLayout() const { return needsLayout_; }
  // Lays out this view and its subtree now, parents before children.
  void layoutIfNeeded();
  virtual void layoutSubviews() {}
  virtual Size sizeThatFits(Size size) const {
    (void)size;
    return bounds_.size;
  }
  void sizeToFit();
  EdgeInsets safeAreaInsets() const;

  // Drawing ----------------------------------------------------------------------------------
  // Asks for the view to be drawn again: its drawing (drawRect included) is built anew in the
  // next frame.
  void setNeedsDisplay() {
    needsDisplay_ = true;
    noteDrawnChange();
  }
  // What this view draws changed (or that of its subtree: a subview added, removed or moved):
  // the next frame builds this view's subtree again. Setters that change what is drawn call it.
  void noteDrawnChange();
  // Tells this view from any other made in the process, also one made later at its address.
  std::uint64_t serial() const { return serial_; }
  bool needsDisplay() const { return needsDisplay_; }
  virtual void drawRect(Rect rect) { (void)rect; }
  // Runs drawRect with a recording context and returns the commands.
  std::vector<DrawCommand> display();

  // Touches ----------------------------------------------------------------------------------
  virtual ViewPtr hitTest(Point p);
  virtual bool pointInside(Point p) const { return bounds_.contains(p); }
  Responder* nextResponder() const override;
  void addGestureRecognizer(const GestureRecognizerPtr& g);
  void removeGestureRecognizer(const GestureRecognizerPtr& g);
  const std::vector<GestureRecognizerPtr>& gestureRecognizers() const { return gestures_; }
  // Asked of the view a touch went to before a recogniser of one of its ancestors takes that
  // touch from it; false keeps the touch with the view (a slider being dragged refuses).
  virtual bool gestureRecognizerShouldBegin(GestureRecognizer& g) {
    (void)g;
    return true;
  }
  // Ends editing of a first responder inside this view.
  bool endEditing(bool force);

  // Coordinates ------------------------------------------------------------------------------
  Point convertPointTo(Point p, const View* to) const;    // to none: window
  Point convertPointFrom(Point p, const View* from) const;
  Rect convertRectTo(Rect r, const View* to) const;
  Rect convertRectFrom(Rect r, const View* from) const;

  // The controller whose root view this is.
  std::shared_ptr<ViewController> viewController() const { return controller_.lock(); }

  // View animations --------------------------------------------------------------------------
  using Animations = std::function<void()>;
  using Completion = std::function<void(bool finished)>;
  static void animateWithDuration(double duration, Animations animations, Completion completion = nullptr);
  static void animateWithDuration(double duration, double delay, unsigned options, Animations animations,
                                  Completion completion);
  // Spring: damping ratio (1 = no overshoot) and initial velocity.
  static void animateWithDuration(double duration, double delay, double damping, double velocity, unsigned options,
                                  Animations animations, Completion completion);
  static void transitionWithView(const ViewPtr& view, double duration, unsigned options, Animations animations,
                                 Completion completion);
  static void performWithoutAnimation(const Animations& animations);

 protected:
  // Model value of an animatable key path (layer use).
  friend class Layer;
  virtual std::optional<AnimValue> animatableValue(const std::string& keyPath) const;
  // Takes back this view's own layout mark, for a view that places and lays out the subviews it
  // has just added or taken away itself (a table's rows): the mark would only cost a pass that
  // finds nothing to do.
  void clearNeedsLayout() { needsLayout_ = false; }
  // Sets a drawn value; a change marks the view for the next frame.
  template <class T, class U>
  bool changeDrawn(T& field, U&& value) {
    if (field == value) return false;
    field = std::forward<U>(value);
    noteDrawnChange();
    return true;
  }

 private:
  friend class ViewController;
  friend class Window;
  friend class Runtime;
  std::optional<AnimValue> animationStart(const char* key) const;
  void animateChange(const std::string& key, AnimValue from, AnimValue to);
  void resizeSubviews(Size oldSize);
  void setSuperviewInternal(View* parent);
  void notifyWindowChange(Window* from, Window* to);
  void layoutTree();
  // Marks every ancestor up to the first already marked: a view below it needs layout.
  void markAncestorsForLayout();

  LayerPtr layer_;
  std::uint64_t serial_;
  Rect bounds_;
  Point center_;
  Transform transform_;
  unsigned autoresizing_ = Autoresizing::None;
  bool autoresizesSubviews_ = true;
  bool hidden_ = false, interaction_ = true, opaque_ = true;
  double alpha_ = 1;
  OptColor background_, tint_;
  ContentMode contentMode_ = ContentMode::ScaleToFill;
  InterfaceStyle style_ = InterfaceStyle::Unspecified;
  std::int64_t tag_ = 0;
  std::string accessibilityId_;
  std::weak_ptr<View> superview_;
  std::vector<ViewPtr> subviews_;
  std::vector<GestureRecognizerPtr> gestures_;
  std::weak_ptr<ViewController> controller_;
  bool needsLayout_ = true, needsDisplay_ = true;
  // Marked for the next frame (Runtime::takeDrawnChanges clears it).
  bool drawnMarked_ = false;
  // Some view below this one needs layout: the layout pass walks only marked subtrees, so a
  // turn costs what changed, not the size of the window's tree.
  bool descendantNeedsLayout_ = false;
};

// Finds views below root (root included), depth-first in subview order.
std::vector<ViewPtr> findViews(const ViewPtr& root, const std::function<bool(const View&)>& match);
template <class T>
std::vector<std::shared_ptr<T>> findViewsOf(const ViewPtr& root) {
  std::vector<std::shared_ptr<T>> out;
  for (auto& v : findViews(root, [](const View& v) { return dynamic_cast<const T*>(&v) != nullptr; }))
    out.push_back(std::dynamic_pointer_cast<T>(v));
  return out;
}

}  // namespace plat::ui
