#pragma once
// The full player's progress slider: a 4-point track across the whole width, and a thumb drawn
// 10 points smaller each way than the plain slider's over a travel 10 points longer.
#include <memory>
#include <string>

#include "plat/ui/controls.h"

class BSSlider : public plat::ui::Slider {
 public:
  std::string className() const override { return "BSSlider"; }
  static std::shared_ptr<BSSlider> create(plat::ui::Rect frame = {});

  plat::ui::Rect trackRectForBounds(plat::ui::Rect bounds) const override;
  plat::ui::Rect thumbRectForBounds(plat::ui::Rect bounds, plat::ui::Rect track, double value) const override;
};
