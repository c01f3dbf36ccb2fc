/*
 * A label that can pin its text to the top or bottom of its bounds instead of the base label's
 * placement.
 */
#include "HXATopAlignedLabel.h"

using namespace plat::ui;

std::shared_ptr<HXATopAlignedLabel> HXATopAlignedLabel::create(Rect frame) {
  auto label = std::make_shared<HXATopAlignedLabel>();
  label->setFrame(frame);
  return label;
}

void HXATopAlignedLabel::setVerticalAlignment(std::int64_t alignment) {
  verticalAlignment_ = alignment;
  setNeedsDisplay();
}

Rect HXATopAlignedLabel::textRectForBounds(Rect bounds, int lines) const {
  // Top moves the text rect to the bounds' top, and bottom moves it so it ends at the bounds'
  // bottom. Any other alignment keeps the base rect.
  Rect r = Label::textRectForBounds(bounds, lines);
  if (verticalAlignment_ == kTop) {
    r.origin.y = bounds.y();
  } else if (verticalAlignment_ == kBottom) {
    r.origin.y = bounds.y() + bounds.height() - r.height();
  }
  return r;
}

void HXATopAlignedLabel::drawTextInRect(Rect rect) {
  // Any alignment other than top or bottom draws exactly as the base label.
  if (verticalAlignment_ != kTop && verticalAlignment_ != kBottom) return Label::drawTextInRect(rect);
  // Only the vertical place changes: the full width keeps the horizontal alignment.
  Rect r = textRectForBounds(rect, numberOfLines());
  Label::drawTextInRect({rect.x(), r.y(), rect.width(), r.height()});
}
