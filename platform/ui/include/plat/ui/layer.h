#pragma once
// Layers, their time model and animations. Every view owns one layer. Model values change at
// once; an animation only changes the presentation value, which is a function of media time
// (the context clock's steady time). Completions are delivered by the main-loop turn; nothing
// here ever waits.
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <cstdint>
#include <string>
#include <vector>

#include "plat/object.h"
#include "plat/ui/color.h"
#include "plat/ui/font.h"
#include "plat/ui/geometry.h"
#include "plat/ui/image.h"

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

// A drawing command recorded by drawRect implementations (headless display).
struct DrawCommand {
  std::string op;  // "text", "fill", "image", "stroke"
  Rect rect;
  std::string text;
  OptColor color;
  std::optional<Font> font;
  ImagePtr image;
  // The context's transform when the command was recorded: command coordinates → the view's
  // bounds coordinates.
  Transform transform;
};

class DrawContext {
 public:
  std::vector<DrawCommand> commands;
  void drawText(const std::string& text, Rect rect, const Font& font, OptColor color) {
    commands.push_back({"text", rect, text, color, font, nullptr, ctm_});
  }
  void fillRect(Rect rect, Color color) { commands.push_back({"fill", rect, {}, color, std::nullopt, nullptr, ctm_}); }
  void drawImage(const ImagePtr& image, Rect rect) {
    commands.push_back({"image", rect, {}, std::nullopt, std::nullopt, image, ctm_});
  }

  // The current transform. Moving and turning apply to what is drawn afterwards, in the order
  // of the calls: translate then rotate turns the drawing about the moved origin.
  const Transform& transform() const { return ctm_; }
  void translate(double x, double y) { ctm_ = Transform::translation(x, y).concat(ctm_); }
  void rotate(double radians) { ctm_ = Transform::rotation(radians).concat(ctm_); }
  void scale(double sx, double sy) { ctm_ = Transform::scale(sx, sy).concat(ctm_); }
  void concat(const Transform& t) { ctm_ = t.concat(ctm_); }
  // Keeps the transform on a stack; restore() brings the last kept one back.
  void save() { saved_.push_back(ctm_); }
  void restore() {
    if (saved_.empty()) return;
    ctm_ = saved_.back();
    saved_.pop_back();
  }

  // The context of the display in progress (none outside drawRect).
  static DrawContext* current();

 private:
  Transform ctm_;
  std::vector<Transform> saved_;
};

// A path for shape layers and masks: a rectangle, a rectangle with chosen rounded corners, an
// ellipse or a polygon.
struct Path {
  enum class Kind { None, Rect, RoundedRect, Ellipse, Polygon };
  Kind kind = Kind::None;
  Rect rect;
  double radius = 0;
  int corners = 15;  // bit 1 top-left, 2 top-right, 4 bottom-left, 8 bottom-right
  std::vector<Point> points;

  static Path rectangle(Rect r) { return {Kind::Rect, r, 0, 15, {}}; }
  static Path roundedRect(Rect r, double radius, int corners = 15) { return {Kind::RoundedRect, r, radius, corners, {}}; }
  static Path ellipse(Rect r) { return {Kind::Ellipse, r, 0, 15, {}}; }
  static Path polygon(std::vector<Point> pts);
  bool isEmpty() const { return kind == Kind::None; }
  Rect bounds() const { return rect; }
  bool contains(Point p) const;
  bool operator==(const Path&) const = default;
};

// How a layer's contents image is placed in its bounds.
enum class ContentsGravity { Resize, ResizeAspect, ResizeAspectFill };

class Layer : public plat::Object {
 public:
  std::string className() const override { return "Layer"; }
  static LayerPtr create() { return std::make_shared<Layer>(); }
  ~Layer() override;

  // The view this layer belongs to (none for a free layer).
  View* view() const { return view_; }
  // The layer above: a free layer's superlayer, or the layer of the view's superview.
  Layer* superlayer() const;
  std::string name;

  // Geometry and look. A view's layer reads and writes its view's values.
  Rect frame() const;
  void setFrame(Rect f);
  Rect bounds() const { return {0, 0, frame().width(), frame().height()}; }
  double opacity() const;
  void setOpacity(double o);
  OptColor backgroundColor() const;
  void setBackgroundColor(OptColor c);
  bool isHidden() const;
  void setHidden(bool h);
  Transform transform() const;
  void setTransform(const Transform& t);

  // Free sublayers, drawn above the layer's own content and below subviews, in order.
  const std::vector<LayerPtr>& sublayers() const { return sublayers_; }
  void addSublayer(const LayerPtr& l);
  void insertSublayer(const LayerPtr& l, std::size_t index);
  void removeFromSuperlayer();
  const LayerPtr& mask() const { return mask_; }
  void setMask(LayerPtr m);

  // An image the layer shows over its background and below its sublayers, placed by
  // contentsGravity() and clipped to the bounds (a player layer shows its current video frame
  // this way). None by default.
  virtual ImagePtr contentsImage() const { return nullptr; }
  virtual ContentsGravity contentsGravity() const { return ContentsGravity::Resize; }
  // Whether what the layer draws can change without a setter marking it (a player layer shows
  // frames as they come): every frame looks at it again (a new picture of the same size only
  // takes the old one's place).
  virtual bool drawsLiveContent() const { return false; }

  // Drawing of custom layers (headless: recorded). Also what a gradient or shape layer calls
  // after its colours, locations, points or path were changed: the view that holds the layer
  // draws again in the next frame.
  void setNeedsDisplay() {
    needsDisplay_ = true;
    noteDrawnChange();
  }
  // What this layer draws changed: marks the view it belongs to, or the view that holds it
  // (through its superlayers, or the layer it masks).
  void noteDrawnChange();
  bool needsDisplay() const { return needsDisplay_; }
  virtual void drawInContext(DrawContext& ctx) { (void)ctx; }
  std::vector<DrawCommand> display();

  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double r) { changeDrawn(cornerRadius_, r); }
  // Corners rounded by cornerRadius: bit 1 top-left, 2 top-right, 4 bottom-left, 8 bottom-right.
  int maskedCorners() const { return maskedCorners_; }
  void setMaskedCorners(int m) { changeDrawn(maskedCorners_, m); }
  double borderWidth() const { return borderWidth_; }
  void setBorderWidth(double w) { changeDrawn(borderWidth_, w); }
  const OptColor& borderColor() const { return borderColor_; }
  void setBorderColor(OptColor c) { changeDrawn(borderColor_, c); }
  bool masksToBounds() const { return masksToBounds_; }
  void setMasksToBounds(bool m) { changeDrawn(masksToBounds_, m); }
  const OptColor& shadowColor() const { return shadowColor_; }
  void setShadowColor(OptColor c) { changeDrawn(shadowColor_, c); }
  double shadowOpacity() const { return shadowOpacity_; }
  void setShadowOpacity(double o) { changeDrawn(shadowOpacity_, o); }
  Size shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(Size s) { changeDrawn(shadowOffset_, s); }
  double shadowRadius() const { return shadowRadius_; }
  void setShadowRadius(double r) { changeDrawn(shadowRadius_, r); }
  const Path& shadowPath() const { return shadowPath_; }
  void setShadowPath(Path p) { changeDrawn(shadowPath_, std::move(p)); }

  // Time model: local = (parent − beginTime) · speed + timeOffset, parent being the
  // superlayer's local time, or media time at the top.
  double speed() const { return speed_; }
  void setSpeed(double s) { changeTiming(speed_, s); }
  double timeOffset() const { return timeOffset_; }
  void setTimeOffset(double t) { changeTiming(timeOffset_, t); }
  double beginTime() const { return beginTime_; }
  void setBeginTime(double t) { changeTiming(beginTime_, t); }
  // Converts a time of another layer (none: media time) into this layer's local time.
  double convertTime(double t, const Layer* from = nullptr) const;
  // How fast this layer's time runs against media time (its speed and those above it).
  double timeRate() const;
  // Media time to this layer's time, through the timing of every layer above it.
  double fromMediaTime(double media) const;
  double localTime() const;  // now, in this layer's time

  // A copy of the animation is attached under the key; an animation already under the key
  // is removed (finished = false). An empty key never replaces.
  void addAnimation(const Animation& animation, const std::string& key);
  void removeAnimation(const std::string& key);
  void removeAllAnimations();
  std::shared_ptr<const Animation> animationForKey(const std::string& key) const;
  std::vector<std::string> animationKeys() const;
  bool hasAnimations() const { return !animations_.empty(); }

  // The model value of a key path, and the value on screen now.
  AnimValue modelValue(const std::string& keyPath) const;
  AnimValue presentationValue(const std::string& keyPath) const;
  double presentationOpacity() const { return presentationValue("opacity").at(0); }
  Rect presentationFrame() const { return animRect(presentationValue("frame")); }
  double presentationRotation() const { return presentationValue("transform.rotation.z").at(0); }

  // Engine use: finishes animations whose end has passed; returns the earliest future end in
  // media seconds (infinity when none).
  double finishDue(double mediaNow);

 protected:
  // Model values of a free layer's own animatable key paths.
  virtual std::optional<AnimValue> ownValue(const std::string& keyPath) const;
  // Sets a drawn value; a change marks the layer's view for the next frame.
  template <class T, class U>
  void changeDrawn(T& field, U&& value) {
    if (field == value) return;
    field = std::forward<U>(value);
    noteDrawnChange();
  }
  // A timing field: the animations below may now end at another time.
  template <class T, class U>
  void changeTiming(T& field, U&& value) {
    if (field == value) return;
    changeDrawn(field, std::forward<U>(value));
    noteTimingChange();
  }
  // Tells the runtime that the timing of this layer or the layers below it changed.
  static void noteTimingChange();

 private:
  friend class View;
  struct Entry {
    std::string key;
    AnimationPtr anim;
  };
  void stop(Entry entry, bool finished);

  View* view_ = nullptr;
  std::weak_ptr<Layer> superlayer_;
  // The layer this one masks.
  std::weak_ptr<Layer> maskHost_;
  std::vector<LayerPtr> sublayers_;
  LayerPtr mask_;
  Rect frame_;
  double opacity_ = 1;
  OptColor background_;
  bool hidden_ = false, needsDisplay_ = true;
  Transform transform_;
  double cornerRadius_ = 0, borderWidth_ = 0, shadowOpacity_ = 0, shadowRadius_ = 3;
  int maskedCorners_ = 15;
  OptColor borderColor_, shadowColor_;
  bool masksToBounds_ = false;
  Size shadowOffset_{0, -3};
  Path shadowPath_;
  double speed_ = 1, timeOffset_ = 0, beginTime_ = 0;
  std::vector<Entry> animations_;
  std::uint64_t anonymous_ = 0;
};

// A linear gradient across the layer: colours at locations (0…1, evenly spread when empty)
// from startPoint to endPoint in unit coordinates.
class GradientLayer : public Layer {
 public:
  std::string className() const override { return "GradientLayer"; }
  static std::shared_ptr<GradientLayer> create() { return std::make_shared<GradientLayer>(); }
  std::vector<Color> colors;
  std::vector<double> locations;
  Point startPoint{0.5, 0}, endPoint{0.5, 1};

 protected:
  std::optional<AnimValue> ownValue(const std::string& keyPath) const override;
};

class ShapeLayer : public Layer {
 public:
  std::string className() const override { return "ShapeLayer"; }
  static std::shared_ptr<ShapeLayer> create() { return std::make_shared<ShapeLayer>(); }
  Path path;
  OptColor fillColor = Color::black();
  OptColor strokeColor;
  double lineWidth = 1;
};

}  // namespace plat::ui
