/*
 * Lays out the first section of a collection view as a horizontally scrolling grid filled column
 * by column. rowsPerPage_ items stack down each column, and kColumnsPerWidth columns fit the
 * view's width. prepareLayout computes every frame into cache_, and the rect and index-path
 * queries only read that cache. Content size uses the same column count, and the layout rebuilds
 * only when the view's size changes.
 */
#include "HXAHorizontalGridLayout.h"

using namespace plat::ui;

HXAHorizontalGridLayout::HXAHorizontalGridLayout() {
  setScrollDirection(CollectionViewScrollDirection::Horizontal);
  // Spacing is zero because every frame is computed directly from the view's size.
  setMinimumLineSpacing(0);
  setMinimumInteritemSpacing(0);
}

void HXAHorizontalGridLayout::setRowsPerPage(std::int64_t rows) {
  rowsPerPage_ = rows;
  invalidateLayout();
}

void HXAHorizontalGridLayout::prepareLayout() {
  CollectionViewFlowLayout::prepareLayout();
  cache_.clear();
  auto cv = collectionView();
  // With no collection view, or rowsPerPage_ <= 0, the cache stays empty and nothing is laid out,
  // which also avoids dividing by zero.
  if (!cv || rowsPerPage_ <= 0) return;
  const std::int64_t n = cv->numberOfSections() > 0 ? cv->numberOfItemsInSection(0) : 0;
  const double w = cv->bounds().width(), h = cv->bounds().height();
  const double itemWidth = w / kColumnsPerWidth, itemHeight = h / static_cast<double>(rowsPerPage_);
  for (std::int64_t i = 0; i < n; ++i) {
    auto a = CollectionViewLayoutAttributes::layoutAttributesForCellWithIndexPath(IndexPath::forItem(i, 0));
    // Item i goes to column i / rowsPerPage_ and row i % rowsPerPage_; with 5 rows, item 7 lands
    // in column 1, row 2.
    a->frame = {static_cast<double>(i / rowsPerPage_) * itemWidth, static_cast<double>(i % rowsPerPage_) * itemHeight,
                itemWidth, itemHeight};
    cache_[a->indexPath] = a;
  }
}

std::vector<LayoutAttributesPtr> HXAHorizontalGridLayout::layoutAttributesForElementsInRect(Rect rect) {
  std::vector<LayoutAttributesPtr> out;
  for (const auto& [ip, a] : cache_)
    if (a->frame.intersects(rect)) out.push_back(a);
  return out;
}

LayoutAttributesPtr HXAHorizontalGridLayout::layoutAttributesForItemAtIndexPath(IndexPath ip) {
  auto it = cache_.find(ip);
  return it == cache_.end() ? nullptr : it->second;
}

Size HXAHorizontalGridLayout::collectionViewContentSize() {
  auto cv = collectionView();
  if (!cv || rowsPerPage_ <= 0) return {};
  const std::int64_t n = cv->numberOfSections() > 0 ? cv->numberOfItemsInSection(0) : 0;
  const double w = cv->bounds().width(), h = cv->bounds().height();
  // This is ceiling division: 11 items at 5 rows need 3 columns.
  const std::int64_t columns = (n + rowsPerPage_ - 1) / rowsPerPage_;
  return {w / kColumnsPerWidth * static_cast<double>(columns), h};
}

bool HXAHorizontalGridLayout::shouldInvalidateLayoutForBoundsChange(Rect newBounds) {
  auto cv = collectionView();
  if (!cv) return false;
  const Rect now = cv->bounds();
  // Only a size change rebuilds; scrolling changes only the origin and keeps the cache.
  return newBounds.width() != now.width() || newBounds.height() != now.height();
}
