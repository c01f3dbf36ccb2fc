/*
 * Two sliders. LzySlider is a platform Slider whose thumb is drawn by an LzyThumbView laid over
 * it: the real thumb image is made clear. The slider passes each value, and a tracking type (1
 * while a touch tracks, 0 otherwise), to the thumb view and moves it to the thumb rect at each
 * layout. WWSliderView draws its own track, a gradient span and one upper knob with layers,
 * mapping values linearly onto its width. setLayerFrames places everything, including the time
 * label. Dragging the knob moves upperValue_ within lowerValue_ and maximumValue_.
 */
#include "SpareSliders.h"

#include <algorithm>
#include <cmath>

#include "plat/strings.h"

using namespace plat::ui;

namespace {
// Keeps v within [lo, hi]; an empty interval gives lo.
double keepWithin(double v, double lo, double hi) { return std::max(lo, std::min(v, hi)); }
}  // namespace

// LzyThumbView -----------------------------------------------------------------------------------

std::shared_ptr<LzyThumbView> LzyThumbView::initWitSize(Size size) {
  auto v = std::make_shared<LzyThumbView>();
  v->size_ = size;
  v->setFrame({0, 0, size.width, size.height});
  // Hit testing skips a view with interaction off, so touches on the thumb view reach the slider
  // beneath it.
  v->setUserInteractionEnabled(false);
  return v;
}

// LzySlider --------------------------------------------------------------------------------------

std::shared_ptr<LzySlider> LzySlider::create() { return std::make_shared<LzySlider>(); }

std::shared_ptr<LzySlider> LzySlider::initWithThumbView(const std::shared_ptr<LzyThumbView>& thumbView) {
  auto s = create();
  // A null thumb view gives a slider with the base thumb.
  if (thumbView) s->setThumbView(thumbView);
  return s;
}

void LzySlider::setThumbView(const std::shared_ptr<LzyThumbView>& thumbView) {
  // The old thumb view leaves the slider first. Passing null removes it but keeps any clear thumb
  // image set earlier.
  if (thumbView_) thumbView_->removeFromSuperview();
  thumbView_ = thumbView;
  if (!thumbView_) return;
  addSubview(thumbView_);
  // The plain thumb stays, invisible, at the view's size so that touches find it.
  setThumbImage(Image::withColor(Color::clear(), thumbView_->size()), ControlState::Normal);
  thumbView_->setUpValue(value());
  thumbView_->setUpType(0);
  setNeedsLayout();
}

void LzySlider::setValue(double v) {
  Slider::setValue(v);
  // value() is read back after the base call, so the thumb view shows what the base slider stored,
  // not v as given.
  if (thumbView_) thumbView_->setUpValue(value());
  setNeedsLayout();
}

void LzySlider::setUpType(std::uint64_t type) {
  if (thumbView_) thumbView_->setUpType(type);
}

void LzySlider::setUpValue(double v) {
  if (thumbView_) thumbView_->setUpValue(v);
}

void LzySlider::layoutSubviews() {
  Slider::layoutSubviews();
  if (!thumbView_) return;
  bringSubviewToFront(thumbView_);
  // The thumb view is kept above the base slider's own parts and laid exactly over the invisible
  // thumb rect for the current value.
  thumbView_->setFrame(thumbRectForBounds(bounds(), trackRectForBounds(bounds()), value()));
}

bool LzySlider::beginTrackingWithTouch(const Touch& t) {
  // If the base slider declines the touch, no callback runs and the type stays unchanged.
  if (!Slider::beginTrackingWithTouch(t)) return false;
  if (sliderStart) sliderStart(*this);
  setUpType(1);
  return true;
}

bool LzySlider::continueTrackingWithTouch(const Touch& t) {
  if (!Slider::continueTrackingWithTouch(t)) return false;
  // sliderMove runs before the thumb view gets the new value.
  if (sliderMove) sliderMove(*this);
  setUpValue(value());
  setNeedsLayout();
  return true;
}

void LzySlider::endTrackingWithTouch(const Touch& t) {
  Slider::endTrackingWithTouch(t);
  if (sliderEnd) sliderEnd(*this);
  setUpType(0);
  setNeedsLayout();
}

// WWSliderTrackLayer / WWSliderKnobLayer --------------------------------------------------------

std::shared_ptr<WWSliderTrackLayer> WWSliderTrackLayer::create() {
  auto l = std::make_shared<WWSliderTrackLayer>();
  l->middleLayer = GradientLayer::create();
  l->middleLayer->locations = {0, 1};
  // Start (0,0) and end (1,0) make the gradient run left to right.
  l->middleLayer->startPoint = {0, 0};
  l->middleLayer->endPoint = {1, 0};
  return l;
}

void WWSliderTrackLayer::redraw() {
  Rect f = frame();
  setCornerRadius(f.height() / 2);
  // The centres are in the superlayer's coordinates, so subtracting the frame's x places the span
  // within the track. min and abs make the order of the knobs irrelevant: at x 0, with centres 40
  // and 120, the span is at 40 and 80 wide.
  double from = std::min(lowerCenterX, upperCenterX) - f.x();
  double width = std::abs(upperCenterX - lowerCenterX);
  middleLayer->setFrame({from, 0, width, f.height()});
  // The gradient is added only once, and later redraws just move it.
  if (middleLayer->superlayer() != this) addSublayer(middleLayer);
  middleLayer->setNeedsDisplay();
  setNeedsDisplay();
}

std::shared_ptr<WWSliderKnobLayer> WWSliderKnobLayer::create() {
  auto l = std::make_shared<WWSliderKnobLayer>();
  l->roundLayer = Layer::create();
  return l;
}

void WWSliderKnobLayer::redraw() {
  Rect b = bounds();
  setCornerRadius(b.width() / 2);
  // The inner dot is centred and half the size: a 24-point knob gets a 12-point dot at (6, 6) with
  // radius 6.
  roundLayer->setFrame({b.width() / 4, b.height() / 4, b.width() / 2, b.height() / 2});
  roundLayer->setCornerRadius(b.width() / 4);
  if (roundLayer->superlayer() != this) addSublayer(roundLayer);
  setNeedsDisplay();
}

// WWSliderView -----------------------------------------------------------------------------------

std::shared_ptr<WWSliderView> WWSliderView::create(Rect frame, Color sliderColor, Color leftSmallColor, Color leftBigColor,
                                                   Color rightSmallColor, Color rightBigColor) {
  auto v = std::make_shared<WWSliderView>();
  v->setFrame(frame);
  v->sliderColor_ = sliderColor;
  v->leftSmallColor_ = leftSmallColor;
  v->leftBigColor_ = leftBigColor;
  v->rightSmallColor_ = rightSmallColor;
  v->rightBigColor_ = rightBigColor;
  // setLayerFrames uses the layers and the label, so they must be created first.
  v->creatViews();
  v->setLayerFrames();
  return v;
}

void WWSliderView::creatViews() {
  trackLayer_ = WWSliderTrackLayer::create();
  trackLayer_->setBackgroundColor(sliderColor_);
  trackLayer_->middleLayer->colors = {leftBigColor_, rightBigColor_};
  layer().addSublayer(trackLayer_);
  upperKnobLayer_ = WWSliderKnobLayer::create();
  upperKnobLayer_->setBackgroundColor(rightBigColor_);
  upperKnobLayer_->roundLayer->setBackgroundColor(rightSmallColor_);
  layer().addSublayer(upperKnobLayer_);
  rightLabel_ = Label::create({0, 50, 50, 16});
  rightLabel_->setTextColor(Color::black());
  rightLabel_->setFont(Font::system(14));
  addSubview(rightLabel_);
}

double WWSliderView::positionForValue(double value) const {
  double range = maximumValue_ - minimumValue_;
  // An empty or reversed range, a zero track or a value that is not finite maps to the track start
  // instead of dividing by zero.
  if (!(range > 0) || !(useableTrackLength_ > 0) || !std::isfinite(value)) return track_x_;
  // With min 0, max 100, a track of 300 and value 25, the position is 75.
  return useableTrackLength_ * (value - minimumValue_) / range + track_x_;
}

std::string WWSliderView::convertTimToStr(std::int64_t ms) {
  std::int64_t minutes = ms / 60000;
  // Milliseconds to mm:ss: 125500 gives 2 minutes and 125 − 120 = 5 seconds, so "02:05". Minutes
  // are not capped at 59.
  std::int64_t seconds = ms / 1000 - minutes * 60;
  return plat::str::fmt("%02ld:%02ld", minutes, seconds);
}

void WWSliderView::setLayerFrames() {
  track_x_ = 0;
  double h = bounds().height();
  trackLayer_->setFrame({0, h / 2 - 1, bounds().width(), 2});
  knobWidth_ = 24;
  // track_x_ has just been set to 0, so the whole width is usable.
  useableTrackLength_ = std::max(0.0, bounds().width() - 2 * track_x_);
  double upper = positionForValue(upperValue_);
  upperKnobLayer_->setFrame({upper - knobWidth_ / 2, h / 2 - knobWidth_ / 2, knobWidth_, knobWidth_});
  trackLayer_->lowerCenterX = positionForValue(lowerValue_);
  trackLayer_->upperCenterX = upper;
  trackLayer_->redraw();
  upperKnobLayer_->redraw();
  // The upper value is shown as milliseconds in the label.
  rightLabel_->setText(convertTimToStr(static_cast<std::int64_t>(upperValue_)));
  Rect knob = upperKnobLayer_->frame();
  // The label is centred 16 points right of the knob's left edge and 14 above its top.
  rightLabel_->setCenter({knob.minX() + 16, knob.minY() - 14});
}

void WWSliderView::setUpperValue(float v) {
  upperValue_ = v;
  setLayerFrames();
}

void WWSliderView::resetLeftValue(float left, float rightValue) {
  lowerValue_ = left;
  upperValue_ = rightValue;
  setLayerFrames();
}

bool WWSliderView::beginTrackingWithTouch(const Touch& t) {
  previousTouchPoint_ = t.locationIn(this);
  // Only a touch inside the upper knob selects it. Any other touch is refused by the return below.
  if (upperKnobLayer_->frame().contains(previousTouchPoint_)) {
    seclectedUpperKnob_ = true;
    upperKnobLayer_->redraw();
  }
  return seclectedUpperKnob_ || seclectedLowerKnob_;
}

bool WWSliderView::continueTrackingWithTouch(const Touch& t) {
  Point p = t.locationIn(this);
  // Finger movement becomes a value change: with a range of 100 on a 300-point track, a 30-point
  // move is 10. A zero track gives no change.
  double delta = useableTrackLength_ > 0
                     ? (maximumValue_ - minimumValue_) * (p.x - previousTouchPoint_.x) / useableTrackLength_
                     : 0;
  // The previous point moves along with each step, so each delta counts only the movement since
  // the last call.
  previousTouchPoint_ = p;
  if (seclectedLowerKnob_) {
    lowerValue_ = static_cast<float>(keepWithin(lowerValue_ + delta, minimumValue_, upperValue_));
  }
  if (seclectedUpperKnob_) {
    // The upper value cannot go below lowerValue_, so the knobs never cross.
    upperValue_ = static_cast<float>(keepWithin(upperValue_ + delta, lowerValue_, maximumValue_));
  }
  // The frame changes are applied without animation, so the layers follow the finger directly.
  View::performWithoutAnimation([this] { setLayerFrames(); });
  return true;
}

void WWSliderView::endTrackingWithTouch(const Touch&) {
  // The selection is cleared, so the next touch must hit the knob again.
  seclectedUpperKnob_ = false;
  seclectedLowerKnob_ = false;
  upperKnobLayer_->redraw();
}
