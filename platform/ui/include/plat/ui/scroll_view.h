#pragma once
// The scroll view: a view whose bounds origin is the content offset. A pan drags the content
// (with rubber-banding past the edges when it bounces); releasing it decelerates, pages or
// bounces back on virtual time. Every offset change reports did-scroll; insets are applied
// as given (no automatic adjustment).
#include <functional>
#include <memory>
#include <vector>

#include "plat/dispatch.h"
#include "plat/ui/gesture.h"
#include "plat/ui/view.h"

namespace plat::ui {

class ScrollView;

class ScrollViewDelegate {
 public:
  virtual ~ScrollViewDelegate() = default;
  virtual void scrollViewDidScroll(ScrollView&) {}
  virtual void scrollViewWillBeginDragging(ScrollView&) {}
  // scrollViewWillEndDragging:withVelocity:targetContentOffset: (velocity in points per
  // second of the content offset; the target may be changed).
  virtual void scrollViewWillEndDragging(ScrollView&, Point velocity, Point& targetContentOffset) {
    (void)velocity;
    (void)targetContentOffset;
  }
  // scrollViewDidEndDragging:willDecelerate:
  virtual void scrollViewDidEndDragging(ScrollView&, bool decelerate) { (void)decelerate; }
  virtual void scrollViewWillBeginDecelerating(ScrollView&) {}
  virtual void scrollViewDidEndDecelerating(ScrollView&) {}
  virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
};

// Attachments that watch a scroll view beside its delegate (refresh header and footer, the
// empty-list placeholder). Held weakly, called in registration order.
class ScrollViewObserver {
 public:
  virtual ~ScrollViewObserver() = default;
  virtual void scrollViewDidChangeOffset(ScrollView&) {}
  virtual void scrollViewDidChangeContentSize(ScrollView&) {}
  virtual void scrollViewDidChangeBounds(ScrollView&) {}
  // The user's pan began, or ended (before the release decides where the content goes, so
  // an observer may still change the insets).
  virtual void scrollViewDidBeginDragging(ScrollView&) {}
  virtual void scrollViewWillEndDragging(ScrollView&) {}
  // A list reloaded or changed its rows or items.
  virtual void scrollViewDidReloadData(ScrollView&) {}
  // The wheel went on past an edge the content already rests at (or along an axis it cannot
  // move on): `past` is how far it asked to go beyond (content offset; y > 0 past the end).
  // True takes the wheel, so that no enclosing scroll view moves instead.
  virtual bool scrollViewWheelDidGoPastEdge(ScrollView&, Point past) {
    (void)past;
    return false;
  }
};

enum class KeyboardDismissMode { None, OnDrag, Interactive };
enum class ScrollIndicatorStyle { Default, Black, White };

class ScrollView : public View {
 public:
  ScrollView();
  ~ScrollView() override;
  std::string className() const override { return "ScrollView"; }
  static std::shared_ptr<ScrollView> create(Rect frame = {});

  // Content ------------------------------------------------------------------------------------
  Size contentSize() const { return contentSize_; }
  void setContentSize(Size s);
  Point contentOffset() const { return bounds().origin; }
  // Not animated: moves at once and reports did-scroll. Animated: 0.3 s on virtual time, then
  // did-end-scrolling-animation.
  void setContentOffset(Point p, bool animated = false);
  EdgeInsets contentInset() const { return inset_; }
  void setContentInset(EdgeInsets i);
  // Insets as applied: the content inset (the toolkit adds nothing of its own).
  EdgeInsets adjustedContentInset() const { return inset_; }
  EdgeInsets scrollIndicatorInsets() const { return indicatorInset_; }
  void setScrollIndicatorInsets(EdgeInsets i) { indicatorInset_ = i; }
  // The offsets the content rests between: −inset at the start, content − bounds + inset at the end.
  Point minContentOffset() const;
  Point maxContentOffset() const;
  // Scrolls the least so that the rectangle (content coordinates) is visible.
  void scrollRectToVisible(Rect r, bool animated);

  // Behaviour ----------------------------------------------------------------------------------
  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool e);
  bool isPagingEnabled() const { return paging_; }
  void setPagingEnabled(bool p) { paging_ = p; }
  bool bounces() const { return bounces_; }
  void setBounces(bool b) { bounces_ = b; }
  bool alwaysBounceVertical() const { return bounceV_; }
  void setAlwaysBounceVertical(bool b) { bounceV_ = b; }
  bool alwaysBounceHorizontal() const { return bounceH_; }
  void setAlwaysBounceHorizontal(bool b) { bounceH_ = b; }
  bool showsVerticalScrollIndicator() const { return showsV_; }
  void setShowsVerticalScrollIndicator(bool s) { showsV_ = s; }
  bool showsHorizontalScrollIndicator() const { return showsH_; }
  void setShowsHorizontalScrollIndicator(bool s) { showsH_ = s; }
  ScrollIndicatorStyle indicatorStyle() const { return indicatorStyle_; }
  void setIndicatorStyle(ScrollIndicatorStyle s) { indicatorStyle_ = s; }
  KeyboardDismissMode keyboardDismissMode() const { return keyboardDismiss_; }
  void setKeyboardDismissMode(KeyboardDismissMode m) { keyboardDismiss_ = m; }
  bool scrollsToTop() const { return scrollsToTop_; }
  void setScrollsToTop(bool s) { scrollsToTop_ = s; }
  // Whether the content can move along each axis (content larger than the space, or forced
  // bouncing).
  bool canScrollVertically() const;
  bool canScrollHorizontally() const;

  // State --------------------------------------------------------------------------------------
  bool isTracking() const { return tracking_; }
  bool isDragging() const { return dragging_; }
  bool isDecelerating() const { return decelerating_; }
  // An animated offset change or a deceleration is running.
  bool isMoving() const { return static_cast<bool>(motion_); }
  const std::shared_ptr<PanGestureRecognizer>& panGestureRecognizer() const { return pan_; }

  void setDelegate(std::weak_ptr<ScrollViewDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<ScrollViewDelegate> scrollDelegate() const { return delegate_.lock(); }
  void addObserver(const std::shared_ptr<ScrollViewObserver>& o);
  void removeObserver(const ScrollViewObserver* o);

  void setBounds(Rect b) override;
  void setFrame(Rect f) override;
  void didMoveToWindow() override;

  // Mouse wheel ------------------------------------------------------------------------------------
  // Wheel motion in points, as the content moves (dy > 0 shows what lies above, dx > 0 what
  // lies to the left). The content eases to the new offset over kWheelDuration; notches that
  // come during the motion add to its target. The offset stays within the resting range. False
  // when this view cannot take it (paging views leave the wheel to their page controls).
  bool scrollByWheel(double dx, double dy);
  // The wheel at the view under the pointer: the innermost enclosing scroll view that moves or
  // whose observers take the motion gets it. With shift held a vertical wheel scrolls sideways.
  // True when some scroll view took it.
  static bool wheelAt(const std::shared_ptr<View>& hit, double dx, double dy, bool shift = false);
  // Three lines of text per notch, eased over a few frames.
  static constexpr double kWheelStep = 54;
  static constexpr double kWheelDuration = 0.12;

  // Duration of an animated offset change and of a bounce back.
  static constexpr double kScrollAnimationDuration = 0.3;
  // Deceleration: the content travels velocity × this many seconds (then clamps or pages).
  static constexpr double kDecelerationFactor = 0.35;
  static constexpr double kDecelerationDuration = 0.5;
  // Step of the motion timer (virtual time).
  static constexpr double kFrameInterval = 1.0 / 60;

 protected:
  // Subclass hook after every offset change, before the delegate hears of it (lists tile here).
  virtual void contentOffsetDidChange() {}
  // Subclass hook after the bounds size changed.
  virtual void boundsSizeDidChange() {}
  void notifyReloadData();
  void forEachObserver(const std::function<void(ScrollViewObserver&)>& fn);

 private:
  struct Motion;
  class Pan;
  void panChanged();
  void moveTo(Point p);
  void stopMotion();
  void animateTo(Point target, double duration, bool deceleration, bool wheel = false);
  void finishMotion();
  Point clampOffset(Point p) const;
  Point pagedTarget(Point offset, Point velocity) const;

  Size contentSize_;
  EdgeInsets inset_, indicatorInset_;
  bool scrollEnabled_ = true, paging_ = false, bounces_ = true, bounceV_ = false, bounceH_ = false;
  bool showsV_ = true, showsH_ = true, scrollsToTop_ = true;
  ScrollIndicatorStyle indicatorStyle_ = ScrollIndicatorStyle::Default;
  KeyboardDismissMode keyboardDismiss_ = KeyboardDismissMode::None;
  bool tracking_ = false, dragging_ = false, decelerating_ = false;
  Point dragStartOffset_;
  std::shared_ptr<PanGestureRecognizer> pan_;
  std::weak_ptr<ScrollViewDelegate> delegate_;
  std::vector<std::weak_ptr<ScrollViewObserver>> observers_;
  std::shared_ptr<Motion> motion_;
  bool panAttached_ = false;
};
using ScrollViewPtr = std::shared_ptr<ScrollView>;

}  // namespace plat::ui
