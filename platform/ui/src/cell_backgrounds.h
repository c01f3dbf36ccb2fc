#pragma once
// Background and selected-background views shared by table and collection view cells: both
// fill the cell, sit behind its content, and the selected one shows while the cell is selected
// or highlighted.
#include "plat/ui/view.h"

namespace plat::ui::detail {

// Replaces the view in slot with v, inserted at index among the cell's subviews.
inline void replaceCellBackground(View& cell, ViewPtr& slot, ViewPtr v, std::size_t index) {
  if (slot) slot->removeFromSuperview();
  slot = std::move(v);
  if (slot) {
    slot->setFrame(cell.bounds());
    cell.insertSubview(slot, index);
  }
}

inline void showCellSelection(const ViewPtr& selectedBackground, bool selected, bool highlighted) {
  if (selectedBackground) selectedBackground->setHidden(!(selected || highlighted));
}

inline void fillCell(Rect bounds, const ViewPtr& content, const ViewPtr& background, const ViewPtr& selectedBackground) {
  for (const auto* v : {&content, &background, &selectedBackground}) {
    if (*v) (*v)->setFrame(bounds);
  }
}

}  // namespace plat::ui::detail
