#pragma once
// Two slider components that no screen places: LzySlider, a slider whose thumb is a view of
// its own (LzyThumbView), and WWSliderView, a layer-drawn control with one knob and the time
// text of its value above it.
#include <functional>
#include <memory>
#include <string>

#include "plat/ui/controls.h"
#include "plat/ui/layer.h"

// The base of a slider's thumb view: it keeps the drag state (0 idle, 1 dragging), the value
// and its size, and draws nothing itself.
class LzyThumbView : public plat::ui::View {
 public:
  std::string className() const override { return "LzyThumbView"; }
  // initWitSize:
  static std::shared_ptr<LzyThumbView> initWitSize(plat::ui::Size size);
  void setUpType(std::uint64_t type) { type_ = type; }
  void setUpValue(double value) { value_ = value; }
  std::uint64_t type() const { return type_; }
  double value() const { return value_; }
  plat::ui::Size size() const { return size_; }

 private:
  std::uint64_t type_ = 0;
  double value_ = 0;
  plat::ui::Size size_;
};

class LzySlider : public plat::ui::Slider {
 public:
  using Callback = std::function<void(LzySlider&)>;
  std::string className() const override { return "LzySlider"; }
  static std::shared_ptr<LzySlider> create();
  // initWithThumbView:
  static std::shared_ptr<LzySlider> initWithThumbView(const std::shared_ptr<LzyThumbView>& thumbView);

  bool isValid() const { return isValid_; }
  const std::shared_ptr<LzyThumbView>& thumbView() const { return thumbView_; }
  // The view is added and the plain thumb becomes a clear image of its size.
  void setThumbView(const std::shared_ptr<LzyThumbView>& thumbView);
  void setValue(double value);
  void setUpType(std::uint64_t type);
  void setUpValue(double value);
  void layoutSubviews() override;

  Callback sliderStart, sliderMove, sliderEnd;

  bool beginTrackingWithTouch(const plat::ui::Touch& t) override;
  bool continueTrackingWithTouch(const plat::ui::Touch& t) override;
  void endTrackingWithTouch(const plat::ui::Touch& t) override;

 private:
  bool isValid_ = true;
  std::shared_ptr<LzyThumbView> thumbView_;
};

// The track: a bar with a gradient segment between two positions in the control's coordinates.
class WWSliderTrackLayer : public plat::ui::Layer {
 public:
  std::string className() const override { return "WWSliderTrackLayer"; }
  static std::shared_ptr<WWSliderTrackLayer> create();
  double lowerCenterX = 0, upperCenterX = 0;
  std::shared_ptr<plat::ui::GradientLayer> middleLayer;
  // Lays the gradient segment out (the drawing step).
  void redraw();
};

// The knob: a disc with a smaller disc inside.
class WWSliderKnobLayer : public plat::ui::Layer {
 public:
  std::string className() const override { return "WWSliderKnobLayer"; }
  static std::shared_ptr<WWSliderKnobLayer> create();
  std::shared_ptr<plat::ui::Layer> roundLayer;
  void redraw();
};

class WWSliderView : public plat::ui::Control {
 public:
  std::string className() const override { return "WWSliderView"; }
  // initWithFrame:sliderColor:leftSmallColor:leftBigColor:rightSmallColor:rightBigColor:
  static std::shared_ptr<WWSliderView> create(plat::ui::Rect frame, plat::ui::Color sliderColor,
                                              plat::ui::Color leftSmallColor, plat::ui::Color leftBigColor,
                                              plat::ui::Color rightSmallColor, plat::ui::Color rightBigColor);

  float upperValue() const { return upperValue_; }
  void setUpperValue(float v);
  float lowerValue() const { return lowerValue_; }
  void setLowerValue(float v) { lowerValue_ = v; }
  double minimumValue() const { return minimumValue_; }
  void setMinimumValue(double v) { minimumValue_ = v; }
  double maximumValue() const { return maximumValue_; }
  void setMaximumValue(double v) { maximumValue_ = v; }
  void resetLeftValue(float left, float rightValue);

  const std::shared_ptr<WWSliderTrackLayer>& trackLayer() const { return trackLayer_; }
  const std::shared_ptr<WWSliderKnobLayer>& upperKnobLayer() const { return upperKnobLayer_; }
  const plat::ui::LabelPtr& rightLabel() const { return rightLabel_; }
  double useableTrackLength() const { return useableTrackLength_; }
  // The x of a value on the track; the start of the track when the range or the track is empty.
  double positionForValue(double value) const;
  // "%02ld:%02ld" of whole milliseconds.
  static std::string convertTimToStr(std::int64_t ms);

  bool beginTrackingWithTouch(const plat::ui::Touch& t) override;
  bool continueTrackingWithTouch(const plat::ui::Touch& t) override;
  void endTrackingWithTouch(const plat::ui::Touch& t) override;

 private:
  void creatViews();
  void setLayerFrames();

  std::shared_ptr<WWSliderTrackLayer> trackLayer_;
  std::shared_ptr<WWSliderKnobLayer> upperKnobLayer_;
  plat::ui::LabelPtr rightLabel_;
  double track_x_ = 0, knobWidth_ = 24, useableTrackLength_ = 0;
  plat::ui::Point previousTouchPoint_;
  plat::ui::Color sliderColor_, leftSmallColor_, leftBigColor_, rightSmallColor_, rightBigColor_;
  bool seclectedUpperKnob_ = false, seclectedLowerKnob_ = false;
  float upperValue_ = 24, lowerValue_ = 0;
  double maximumValue_ = 24, minimumValue_ = 0;
};
