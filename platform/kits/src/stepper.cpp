/*
 * Builds a number stepper from minus and plus buttons around a disabled, centred text field. It
 * steps number_ by step_ between min_ and max_ and shows the value with the unit appended. A tap
 * changes the value once, on release. Holding the button starts a timer that steps once after
 * max(repeat_, 0.5) seconds and then every repeat_ seconds, after which the release adds nothing.
 * Each accepted change is reported to the result callback and the weak delegate; out-of-range
 * steps are refused and can shake the view.
 */
#include "plat/kits/stepper.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "plat/context.h"

namespace plat::kits {

using namespace plat::ui;

NumberStepper::~NumberStepper() {
  // Invalidating the pending hold timer stops its callbacks once the stepper is gone.
  if (timer_) timer_->invalidate();
}

std::shared_ptr<NumberStepper> NumberStepper::create(Rect frame) {
  auto s = std::make_shared<NumberStepper>();
  s->setFrame(frame);
  s->minus_ = Button::create(ButtonType::Custom);
  s->plus_ = Button::create(ButtonType::Custom);
  s->minus_->setTitle("-");
  s->plus_->setTitle("+");
  s->field_ = TextField::create();
  s->field_->setTextAlignment(TextAlignment::Center);
  s->field_->setEnabled(false);
  s->addSubview(s->minus_);
  s->addSubview(s->field_);
  s->addSubview(s->plus_);
  // Button actions capture this weak pointer, so the buttons never keep the stepper alive.
  std::weak_ptr<NumberStepper> weak = s;
  for (bool up : {false, true}) {
    auto& b = up ? s->plus_ : s->minus_;
    b->addAction(ControlEvent::TouchDown, [weak, up] {
      if (auto x = weak.lock()) x->press(up);
    });
    b->addAction(ControlEvent::TouchUpInside, [weak, up] {
      if (auto x = weak.lock()) x->release(up);
    });
    // Lifting outside the button or cancelling stops the repeat without a step; press resets
    // repeated_ next time.
    b->addAction(ControlEvent::TouchUpOutside | ControlEvent::TouchCancel, [weak] {
      auto x = weak.lock();
      if (x && x->timer_) x->timer_->invalidate();
    });
  }
  s->showNumber();
  return s;
}

void NumberStepper::setCurrentNumber(double n) {
  // The upper bound max(min_, max_) means that when min exceeds max, the value pins to min instead
  // of breaking clamp's precondition.
  number_ = std::clamp(n, min_, std::max(min_, max_));
  showNumber();
}

void NumberStepper::setMinValue(double v) {
  min_ = v;
  setCurrentNumber(number_);
}

void NumberStepper::setMaxValue(double v) {
  max_ = v;
  setCurrentNumber(number_);
}

void NumberStepper::setDecimalNum(bool d) {
  decimal_ = d;
  showNumber();
}

void NumberStepper::setUnitText(std::string u) {
  unit_ = std::move(u);
  showNumber();
}

void NumberStepper::setButtonImages(ImagePtr minus, ImagePtr plus) {
  minus_->setImage(std::move(minus));
  plus_->setImage(std::move(plus));
  minus_->setTitle(std::nullopt);
  plus_->setTitle(std::nullopt);
}

void NumberStepper::showNumber() {
  if (!field_) return;
  char buf[64];
  // Shows two decimals or a whole number, with the unit appended. For example, 2.75 with unit "kg"
  // shows "2.75kg" with decimals on and "3kg" with them off.
  if (decimal_) {
    std::snprintf(buf, sizeof buf, "%.2f", number_);
  } else {
    std::snprintf(buf, sizeof buf, "%.0f", number_);
  }
  field_->setText(std::string(buf) + unit_);
}

bool NumberStepper::change(bool up) {
  // Steps land on whole multiples of the step from the minimum, so repeated sums of 0.25 do
  // not drift.
  double next = up ? number_ + step_ : number_ - step_;
  // With min 0 and step 0.25, a next of 0.9999999999 gives k = 4 and snaps to exactly 1.0.
  double k = std::round((next - min_) / step_);
  if (std::fabs(min_ + k * step_ - next) < 1e-9) next = min_ + k * step_;
  // The 1e-9 tolerance lets a value that landed on max or min within rounding error through.
  if (next > max_ + 1e-9 || next < min_ - 1e-9) {
    if (shake_) {
      ++shakes_;
      Animation a;
      a.keyPath = "transform";
      a.from = toAnim(Transform::translation(-8, 0));
      a.to = toAnim(Transform::translation(8, 0));
      a.duration = 0.06;
      a.repeatCount = 3;
      a.autoreverses = true;
      layer().addAnimation(a, "shake");
    }
    return false;
  }
  number_ = std::clamp(next, min_, max_);
  showNumber();
  // Keeps the stepper alive while the callbacks run.
  auto self = shared_from_this();
  if (result_) {
    auto r = result_;
    r(number_, up);
  }
  if (auto d = delegate_.lock()) d->stepperDidChange(*this, number_, up);
  return true;
}

bool NumberStepper::increase() { return change(true); }
bool NumberStepper::decrease() { return change(false); }

void NumberStepper::press(bool up) {
  repeated_ = false;
  if (timer_) timer_->invalidate();
  timer_.reset();
  // The repeat is off when repeat_ is zero, negative, NaN (which fails the > test) or huge.
  if (!(repeat_ > 0) || repeat_ >= std::numeric_limits<double>::max() / 2) return;
  std::weak_ptr<NumberStepper> weak = std::static_pointer_cast<NumberStepper>(shared_from_this());
  // The first delay is at least 0.5 s, so a quick tap ends before any repeat.
  timer_ = plat::Context::current().dispatcher().timer(std::max(repeat_, 0.5), false, [weak, up] {
    auto s = weak.lock();
    if (!s) return;
    s->repeated_ = true;
    s->change(up);
    // The one-shot timer replaces itself with a repeating one.
    s->timer_ = plat::Context::current().dispatcher().timer(s->repeat_, true, [weak, up] {
      if (auto t = weak.lock()) t->change(up);
    });
  });
}

void NumberStepper::release(bool up) {
  if (timer_) timer_->invalidate();
  timer_.reset();
  // A hold that already repeated does not add a step on release.
  if (!repeated_) change(up);
  repeated_ = false;
}

void NumberStepper::layoutSubviews() {
  Rect b = bounds();
  double h = b.height();
  // The buttons are squares of the view's height at each end; the field fills the gap, clamped at
  // zero width.
  minus_->setFrame({0, 0, h, h});
  plus_->setFrame({b.width() - h, 0, h, h});
  field_->setFrame({h, 0, std::max(0.0, b.width() - 2 * h), h});
}

}  // namespace plat::kits
