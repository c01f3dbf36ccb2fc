#pragma once
// A column-major grid with a fixed number of rows for sideways scrolling: item i lies in column
// i / rows and row i % rows; items are two fifths of the grid's width wide, so two and a half
// columns show at once. All frames are computed once per preparation and kept; scrolling only
// looks them up, a change of size recomputes them.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "plat/ui/collection_view.h"

class HXAHorizontalGridLayout : public plat::ui::CollectionViewFlowLayout {
 public:
  static constexpr double kColumnsPerWidth = 2.5;

  HXAHorizontalGridLayout();
  std::string className() const override { return "HXAHorizontalGridLayout"; }
  static std::shared_ptr<HXAHorizontalGridLayout> create() { return std::make_shared<HXAHorizontalGridLayout>(); }

  std::int64_t rowsPerPage() const { return rowsPerPage_; }
  void setRowsPerPage(std::int64_t rows);
  const std::map<plat::ui::IndexPath, plat::ui::LayoutAttributesPtr>& layoutAttributesCache() const { return cache_; }

  void prepareLayout() override;
  std::vector<plat::ui::LayoutAttributesPtr> layoutAttributesForElementsInRect(plat::ui::Rect rect) override;
  plat::ui::LayoutAttributesPtr layoutAttributesForItemAtIndexPath(plat::ui::IndexPath ip) override;
  plat::ui::Size collectionViewContentSize() override;
  bool shouldInvalidateLayoutForBoundsChange(plat::ui::Rect newBounds) override;

 private:
  std::int64_t rowsPerPage_ = 5;
  std::map<plat::ui::IndexPath, plat::ui::LayoutAttributesPtr> cache_;
};
