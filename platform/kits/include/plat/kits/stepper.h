#pragma once
// The number stepper: minus button, number field, plus button. Each tap moves the number by
// the step within [minimum, maximum] and reports the new number once (callback, then
// delegate); a tap at a limit changes nothing, reports nothing and shakes when asked. Holding
// a button repeats the step every longPressInterval (the largest double: never).
#include <functional>
#include <memory>
#include <string>

#include "plat/dispatch.h"
#include "plat/ui/controls.h"

namespace plat::kits {

class NumberStepper;

class NumberStepperDelegate {
 public:
  virtual ~NumberStepperDelegate() = default;
  // The number changed through a button (increase: the plus button).
  virtual void stepperDidChange(NumberStepper&, double number, bool increase) {
    (void)number;
    (void)increase;
  }
};

class NumberStepper : public plat::ui::View {
 public:
  using ResultBlock = std::function<void(double number, bool increase)>;
  ~NumberStepper() override;
  std::string className() const override { return "NumberStepper"; }
  static std::shared_ptr<NumberStepper> create(plat::ui::Rect frame);

  double currentNumber() const { return number_; }
  // Set by code: clamped, not reported.
  void setCurrentNumber(double n);
  double minValue() const { return min_; }
  void setMinValue(double v);
  double maxValue() const { return max_; }
  void setMaxValue(double v);
  double stepValue() const { return step_; }
  void setStepValue(double v) { step_ = v > 0 ? v : step_; }
  bool decimalNum() const { return decimal_; }
  void setDecimalNum(bool d);
  const std::string& unitText() const { return unit_; }
  void setUnitText(std::string u);
  bool shakeAnimation() const { return shake_; }
  void setShakeAnimation(bool s) { shake_ = s; }
  double longPressInterval() const { return repeat_; }
  void setLongPressInterval(double s) { repeat_ = s; }
  bool editing() const { return field_->isEnabled(); }
  void setEditing(bool e) { field_->setEnabled(e); }
  void setInputFieldFont(plat::ui::Font f) { field_->setFont(f); }
  void setTextColor(plat::ui::Color c) { field_->setTextColor(c); }
  void setButtonImages(plat::ui::ImagePtr minus, plat::ui::ImagePtr plus);
  void setResultBlock(ResultBlock b) { result_ = std::move(b); }
  void setDelegate(std::weak_ptr<NumberStepperDelegate> d) { delegate_ = std::move(d); }

  const plat::ui::ButtonPtr& decreaseButton() const { return minus_; }
  const plat::ui::ButtonPtr& increaseButton() const { return plus_; }
  const plat::ui::TextFieldPtr& textField() const { return field_; }
  // How many times a limit refused a step with a shake.
  int shakeCount() const { return shakes_; }

  // One step as a tap does it; false at a limit.
  bool increase();
  bool decrease();
  void layoutSubviews() override;

 private:
  bool change(bool up);
  void showNumber();
  void press(bool up);
  void release(bool up);
  double number_ = 0, min_ = 0, max_ = 1e15, step_ = 1, repeat_ = 0.1;
  bool decimal_ = false, shake_ = false, repeated_ = false;
  std::string unit_;
  int shakes_ = 0;
  plat::ui::ButtonPtr minus_, plus_;
  plat::ui::TextFieldPtr field_;
  ResultBlock result_;
  std::weak_ptr<NumberStepperDelegate> delegate_;
  plat::TimerPtr timer_;
};
using NumberStepperPtr = std::shared_ptr<NumberStepper>;

}  // namespace plat::kits
