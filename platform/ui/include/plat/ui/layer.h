#pragma once
// Layers, their time model and animations. Every view owns one layer. Model values change at
// once; an animation only changes the presentation value, which is a function of media time
// (the context clock's steady time). Completions are delivered by the main-loop turn; nothing
// here ever waits.
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plat/object.h"
#include "plat/ui/color.h"
#include "plat/ui/geometry.h"

namespace plat::ui {

class View;
class Layer;
using LayerPtr = std::shared_ptr<Layer>;

// An animatable value: a number, a point, a rectangle, a colour or a transform, flattened.
using AnimValue = std::vector<double>;
AnimValue toAnim(double v);
AnimValue toAnim(const Rect& r);
AnimValue toAnim(const Point& p);
AnimValue toAnim(const Color& c);
AnimValue toAnim(const Transform& t);
Rect animRect(const AnimValue& v);
Color animColor(const AnimValue& v);
Transform animTransform(const AnimValue& v);

enum class Curve { EaseInOut, EaseIn, EaseOut, Linear };
double applyCurve(Curve curve, double p);
// Progress of a damped spring at p ∈ [0, 1] of its duration (settles by p = 1).
double springProgress(double damping, double velocity, double p);

constexpr double kRepeatForever = std::numeric_limits<double>::infinity();

// A property animation on a layer key path ("opacity", "frame", "backgroundColor",
// "transform", "transform.rotation.z", "position", …).
struct Animation {
  std::string keyPath;
  std::optional<AnimValue> from, to, by;
  double beginTime = 0;          // layer-local seconds; 0 = when added
  double duration = 0.25;
  double repeatCount = 1;        // kRepeatForever repeats without end
  bool autoreverses = false;
  bool cumulative = false;       // each repetition continues from where the last ended
  bool removedOnCompletion = true;
  bool fillsBackwards = false;   // during a delay the from value shows
  Curve curve = Curve::Linear;
  bool spring = false;
  double damping = 1, velocity = 0;
  // Called once with finished = true at its end, false when removed or replaced before.
  std::function<void(bool finished)> didStop;

  double activeDuration() const;
  // Value at layer-local time t, or none when the animation does not apply (before a delay
  // without backward fill, or after its end).
  std::optional<AnimValue> valueAt(double t, const AnimValue& model) const;
};
using AnimationPtr = std::shared_ptr<Animation>;

class Layer : public plat::Object {
 public:
  std::string className() const override { return "Layer"; }
  static LayerPtr create() { return std::make_shared<Layer>(); }
  ~Layer() override;

  // The view this layer belongs to (none for a free layer).
  View* view() const { return view_; }
  Layer* superlayer() const;

  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double r) { cornerRadius_ = r; }
  // Corners rounded by cornerRadius: bit 1 top-left, 2 top-right, 4 bottom-left, 8 bottom-right.
  int maskedCorners() const { return maskedCorners_; }
  void setMaskedCorners(int m) { maskedCorners_ = m; }
  double borderWidth() const { return borderWidth_; }
  void setBorderWidth(double w) { borderWidth_ = w; }
  const OptColor& borderColor() const { return borderColor_; }
  void setBorderColor(OptColor c) { borderColor_ = c; }
  bool masksToBounds() const { return masksToBounds_; }
  void setMasksToBounds(bool m) { masksToBounds_ = m; }
  const OptColor& shadowColor() const { return shadowColor_; }
  void setShadowColor(OptColor c) { shadowColor_ = c; }
  double shadowOpacity() const { return shadowOpacity_; }
  void setShadowOpacity(double o) { shadowOpacity_ = o; }
  Size shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(Size s) { shadowOffset_ = s; }
  double shadowRadius() const { return shadowRadius_; }
  void setShadowRadius(double r) { shadowRadius_ = r; }

  // Time model: local = (parent − beginTime) · speed + timeOffset, parent being the
  // superlayer's local time, or media time at the top.
  double speed() const { return speed_; }
  void setSpeed(double s) { speed_ = s; }
  double timeOffset() const { return timeOffset_; }
  void setTimeOffset(double t) { timeOffset_ = t; }
  double beginTime() const { return beginTime_; }
  void setBeginTime(double t) { beginTime_ = t; }
  // Converts a time of another layer (none: media time) into this layer's local time.
  double convertTime(double t, const Layer* from = nullptr) const;
  double localTime() const;  // now, in this layer's time

  // A copy of the animation is attached under the key; an animation already under the key
  // is removed (finished = false). An empty key never replaces.
  void addAnimation(const Animation& animation, const std::string& key);
  void removeAnimation(const std::string& key);
  void removeAllAnimations();
  std::shared_ptr<const Animation> animationForKey(const std::string& key) const;
  std::vector<std::string> animationKeys() const;
  bool hasAnimations() const { return !animations_.empty(); }

  // The model value of a key path (the view's properties for a view's layer), and the value
  // on screen now.
  AnimValue modelValue(const std::string& keyPath) const;
  AnimValue presentationValue(const std::string& keyPath) const;
  double presentationOpacity() const { return presentationValue("opacity").at(0); }
  Rect presentationFrame() const { return animRect(presentationValue("frame")); }
  double presentationRotation() const { return presentationValue("transform.rotation.z").at(0); }

  // Engine use: finishes animations whose end has passed; returns the earliest future end in
  // media seconds (infinity when none).
  double finishDue(double mediaNow);

 private:
  friend class View;
  struct Entry {
    std::string key;
    AnimationPtr anim;
  };
  void stop(Entry entry, bool finished);
  void wakeAt(const Animation& a);

  View* view_ = nullptr;
  double cornerRadius_ = 0, borderWidth_ = 0, shadowOpacity_ = 0, shadowRadius_ = 3;
  int maskedCorners_ = 15;
  OptColor borderColor_, shadowColor_;
  bool masksToBounds_ = false;
  Size shadowOffset_{0, -3};
  double speed_ = 1, timeOffset_ = 0, beginTime_ = 0;
  std::vector<Entry> animations_;
  std::uint64_t anonymous_ = 0;
  AnimValue freeOpacity_{1};
};

}  // namespace plat::ui
