/*
 * Slider with a 4-high track centred on the bounds, and a thumb placed over a track widened by 5
 * per side, then shrunk by 5 per side.
 */
#include "BSSlider.h"

using namespace plat::ui;

std::shared_ptr<BSSlider> BSSlider::create(Rect frame) {
  auto s = std::make_shared<BSSlider>();
  s->setFrame(frame);
  return s;
}

Rect BSSlider::trackRectForBounds(Rect bounds) const { return {0, (bounds.height() - 2) / 2, bounds.width(), 4}; }

Rect BSSlider::thumbRectForBounds(Rect bounds, Rect track, double value) const {
  Rect wider{track.x() - 5, track.y(), track.width() + 10, track.height()};
  return Slider::thumbRectForBounds(bounds, wider, value).insetBy(5, 5);
}
