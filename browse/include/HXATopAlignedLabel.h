#pragma once
// A label that draws its text at the top (or the bottom) of its bounds instead of in the
// middle: the text rectangle the label computes for its number of lines, moved vertically.
#include <cstdint>
#include <memory>
#include <string>

#include "plat/ui/controls.h"

class HXATopAlignedLabel : public plat::ui::Label {
 public:
  static constexpr std::int64_t kTop = 0, kMiddle = 1, kBottom = 2;

  std::string className() const override { return "HXATopAlignedLabel"; }
  // initWithFrame: — alignment top.
  static std::shared_ptr<HXATopAlignedLabel> create(plat::ui::Rect frame = {});

  // 0 top (the default), 2 bottom; any other value keeps the label's own vertical position.
  std::int64_t verticalAlignment() const { return verticalAlignment_; }
  void setVerticalAlignment(std::int64_t alignment);

  plat::ui::Rect textRectForBounds(plat::ui::Rect bounds, int lines) const override;
  void drawTextInRect(plat::ui::Rect rect) override;

 private:
  std::int64_t verticalAlignment_ = kTop;
};
using HXATopAlignedLabelPtr = std::shared_ptr<HXATopAlignedLabel>;
