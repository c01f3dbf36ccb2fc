/*
 * Assorted layouts, views and buttons. ThreeColumnWaterLayout computes every item frame in
 * prepareLayout into three masonry columns and serves that stored list; TJWaterfallLayout
 * recomputes all frames on each layoutAttributesForElementsInRect call, keeping a running bottom
 * per section and column that headers, items and footers read and advance in that order.
 * SJXSignTextView fills a diagonal band with a shape layer and draws rotated text over it, and the
 * LQRelayout types move a button's image and title into other arrangements.
 */
#include "SpareViews.h"

#include <algorithm>
#include <numbers>

#include "plat/log.h"
#include "plat/strings.h"
#include "plat/ui/runtime.h"
#include "plat/ui/window.h"

namespace ui = plat::ui;

// ViewController ---------------------------------------------------------------------------------

void ViewController::viewDidLoad() {
  ui::ViewController::viewDidLoad();
  ui::Rect screen = ui::mainScreenBounds();
  plat::log(plat::str::fmt("%.2f %.2f", screen.width(), screen.height()));
}

// ThreeColumnWaterLayout -------------------------------------------------------------------------

std::vector<double>& ThreeColumnWaterLayout::minheight() {
  // Three column bottoms, created at 0 on first use.
  if (minheight_.empty()) minheight_.assign(3, 0);
  return minheight_;
}

void ThreeColumnWaterLayout::prepareLayout() {
  ui::CollectionViewLayout::prepareLayout();
  // Columns start at 10, the top margin; layoutAttributesForItemAtIndexPath reads exactly 10 as a
  // column with no item yet.
  minheight().assign(3, 10);
  array_.clear();
  auto cv = collectionView();
  if (!cv) return;
  for (std::int64_t s = 0; s < cv->numberOfSections(); ++s)
    for (std::int64_t i = 0; i < cv->numberOfItemsInSection(s); ++i)
      array_.push_back(layoutAttributesForItemAtIndexPath(ui::IndexPath::forItem(i, s)));
}

ui::LayoutAttributesPtr ThreeColumnWaterLayout::layoutAttributesForItemAtIndexPath(ui::IndexPath ip) {
  auto attributes = ui::CollectionViewLayoutAttributes::layoutAttributesForCellWithIndexPath(ip);
  auto cv = collectionView();
  double width = cv ? cv->bounds().width() : 0;
  auto& bottoms = minheight();
  // The shortest column takes the next item; ties go to the leftmost.
  auto column = static_cast<std::size_t>(std::min_element(bottoms.begin(), bottoms.end()) - bottoms.begin());
  // Three columns with 10-point margins and gaps: a 400-point-wide view gives c = 120, x = 10, 140
  // and 270, and h = 180, so the fourth item goes to column 0 at y = 200.
  double c = (width - 10 - 10 - 20) / 3;
  double x = 10 + static_cast<double>(column) * (c + 10);
  double y = bottoms[column] == 10 ? 10 : bottoms[column] + 10;
  double h = c / 0.75 + 20;  // a 3:4 cover and its caption line
  attributes->frame = {x, y, c, h};
  bottoms[column] = y + h;
  contentH_ = std::max(contentH_, y + h);
  return attributes;
}

std::vector<ui::LayoutAttributesPtr> ThreeColumnWaterLayout::layoutAttributesForElementsInRect(ui::Rect) {
  // Every item from the last prepareLayout, whatever the rect.
  return array_;
}

// Width 0, with a 10-point margin below the lowest item.
ui::Size ThreeColumnWaterLayout::collectionViewContentSize() { return {0, contentH_ + 10}; }

// TJWaterfallLayout ------------------------------------------------------------------------------

namespace {
std::string key(std::int64_t n) { return plat::str::fmt("%ld", n); }
}  // namespace

double TJWaterfallLayout::spacingFor(std::int64_t s) {
  // Each per-section value asks the weakly held delegate first and uses the layout's own property
  // when there is no delegate or collection view or the delegate gives no answer.
  auto d = delegate.lock();
  auto cv = collectionView();
  if (d && cv)
    if (auto v = d->interitemSpacingForSectionAtIndex(*cv, *this, s)) return *v;
  return itemSpacing;
}

double TJWaterfallLayout::lineSpacingFor(std::int64_t s) {
  auto d = delegate.lock();
  auto cv = collectionView();
  if (d && cv)
    if (auto v = d->lineSpacingForSectionAtIndex(*cv, *this, s)) return *v;
  return lineSpacing;
}

ui::EdgeInsets TJWaterfallLayout::insetFor(std::int64_t s) {
  auto d = delegate.lock();
  auto cv = collectionView();
  if (d && cv)
    if (auto v = d->insetForSectionAtIndex(*cv, *this, s)) return *v;
  return sectionInset;
}

std::int64_t TJWaterfallLayout::colCountFor(std::int64_t s) {
  double n = colCount;
  auto d = delegate.lock();
  auto cv = collectionView();
  if (d && cv)
    if (auto v = d->colCountForSectionAtIndex(*cv, *this, s)) n = *v;
  // Truncated and at least 1: an answer of 2.7 gives 2, and 0 gives 1.
  return std::max<std::int64_t>(1, static_cast<std::int64_t>(n));
}

std::map<std::string, double>& TJWaterfallLayout::columns(std::int64_t s) {
  auto& cols = secColDics[key(s)];
  // Missing columns are added at bottom 0; existing values are kept.
  for (std::int64_t c = 0; c < colCountFor(s); ++c) cols.try_emplace(key(c), 0);
  return cols;
}

double TJWaterfallLayout::maxBottom(std::int64_t s) {
  double m = 0;
  for (const auto& [k, v] : columns(s)) m = std::max(m, v);
  return m;
}

std::vector<ui::LayoutAttributesPtr> TJWaterfallLayout::layoutAttributesForElementsInRect(ui::Rect) {
  std::vector<ui::LayoutAttributesPtr> all;
  auto cv = collectionView();
  if (!cv) return all;
  for (auto& [s, cols] : secColDics)
    for (auto& [c, bottom] : cols) bottom = 0;
  for (std::int64_t s = 0; s < cv->numberOfSections(); ++s) {
    ui::IndexPath first = ui::IndexPath::forItem(0, s);
    // The header sets the section's starting bottoms and the footer reads where the items ended,
    // so header, items, footer is the required order.
    if (auto h = layoutAttributesForSupplementaryViewOfKind(ui::kCollectionElementKindSectionHeader, first)) all.push_back(h);
    for (std::int64_t i = 0; i < cv->numberOfItemsInSection(s); ++i)
      all.push_back(layoutAttributesForItemAtIndexPath(ui::IndexPath::forItem(i, s)));
    if (auto f = layoutAttributesForSupplementaryViewOfKind(ui::kCollectionElementKindSectionFooter, first)) all.push_back(f);
  }
  return all;
}

ui::LayoutAttributesPtr TJWaterfallLayout::layoutAttributesForItemAtIndexPath(ui::IndexPath ip) {
  auto cv = collectionView();
  auto attributes = ui::CollectionViewLayoutAttributes::layoutAttributesForCellWithIndexPath(ip);
  if (!cv) return attributes;
  std::int64_t n = colCountFor(ip.section);
  ui::EdgeInsets inset = insetFor(ip.section);
  double spacing = spacingFor(ip.section);
  // Columns share what is left after insets and gaps: 375 wide, insets 10 and 10, two columns,
  // spacing 5 give w = 175 at x = 10 and 190.
  double w = (cv->bounds().width() - inset.left - inset.right - static_cast<double>(n - 1) * spacing) /
             static_cast<double>(n);
  double h = 0;
  // No delegate or no answer leaves the height at 0.
  if (auto d = delegate.lock())
    if (auto v = d->heightForWidth(*cv, *this, w, ip)) h = *v;
  auto& cols = columns(ip.section);
  std::int64_t column = 0;
  for (std::int64_t c = 1; c < n; ++c)
    if (cols[key(c)] < cols[key(column)]) column = c;
  double bottom = cols[key(column)];
  // Items with index below the column count take the top inset as their gap; later ones take the
  // line spacing.
  double gap = ip.item() < n ? inset.top : lineSpacingFor(ip.section);
  attributes->frame = {inset.left + static_cast<double>(column) * (w + spacing), bottom + gap, w, h};
  // Each call advances a column bottom, so calling this outside the full pass shifts later items.
  cols[key(column)] = bottom + gap + h;
  return attributes;
}

ui::LayoutAttributesPtr TJWaterfallLayout::layoutAttributesForSupplementaryViewOfKind(const std::string& kind,
                                                                                    ui::IndexPath ip) {
  auto cv = collectionView();
  if (!cv) return nullptr;
  std::int64_t s = ip.section;
  bool isHeader = kind == ui::kCollectionElementKindSectionHeader;
  ui::Size size;
  if (auto d = delegate.lock()) {
    auto v = isHeader ? d->referenceSizeForHeaderInSection(*cv, *this, s) : d->referenceSizeForFooterInSection(*cv, *this, s);
    if (v) size = *v;
  }
  double y;
  if (isHeader) {
    // The section starts below the previous one.
    double start = s > 0 ? maxBottom(s - 1) : 0;
    for (auto& [c, bottom] : columns(s)) bottom = start;
    y = maxBottom(s);
  } else {
    // The footer sits the bottom inset below the lowest item.
    y = insetFor(s).bottom + maxBottom(s);
  }
  // All columns end below the header or footer, so items start under the header and the next
  // section under the footer.
  for (auto& [c, bottom] : columns(s)) bottom = y + size.height;
  // A header or footer without a size takes its place in the bookkeeping but shows no view.
  if (size.width <= 0 || size.height <= 0) return nullptr;
  auto attributes = ui::CollectionViewLayoutAttributes::layoutAttributesForSupplementaryViewOfKind(kind, ip);
  attributes->frame = {0, y, size.width, size.height};
  return attributes;
}

ui::Size TJWaterfallLayout::collectionViewContentSize() {
  auto cv = collectionView();
  if (!cv || cv->numberOfSections() == 0) return {0, 0};
  // Height comes from the bottoms of the latest pass; width is 0.
  return {0, maxBottom(cv->numberOfSections() - 1)};
}

bool TJWaterfallLayout::shouldInvalidateLayoutForBoundsChange(ui::Rect) { return stickyHeader; }

// SJXSignTextView --------------------------------------------------------------------------------

SJXSignTextView::SJXSignTextView() : band_(ui::ShapeLayer::create()) {
  setBackgroundColor(ui::Color::clear());
  // The band layer is added once; drawRect reshapes and recolours it on each draw.
  layer().addSublayer(band_);
}

std::shared_ptr<SJXSignTextView> SJXSignTextView::create(ui::Rect frame) {
  auto v = std::make_shared<SJXSignTextView>();
  v->setFrame(frame);
  return v;
}

void SJXSignTextView::setText(std::string text) {
  text_ = std::move(text);
  setNeedsDisplay();
}

std::vector<ui::Point> SJXSignTextView::bandPoints() const {
  double w = bounds().width(), h = bounds().height();
  // Direction 1 and any other value each give a four-corner band; the points follow the bounds, so
  // they change with size.
  if (directionType == 1) return {{w / 2, 0}, {w, h / 2}, {w, h}, {0, 0}};
  return {{w / 2, 0}, {w, 0}, {0, h}, {0, h / 2}};
}

ui::Transform SJXSignTextView::textTransform() const {
  double w = bounds().width(), h = bounds().height();
  constexpr double quarter = std::numbers::pi / 4;
  // Holds the same translation and rotation that drawRect applies to the context itself.
  if (directionType == 1) return ui::Transform::rotation(quarter).concat(ui::Transform::translation(0.65 * w, -0.3 * h));
  return ui::Transform::rotation(-quarter).concat(ui::Transform::translation(-0.3 * w, 0.35 * h));
}

void SJXSignTextView::drawRect(ui::Rect) {
  band_->setFrame(bounds());
  band_->path = ui::Path::polygon(bandPoints());
  band_->fillColor = bgColor;
  auto* dc = ui::DrawContext::current();
  // Without a drawing context the band is still updated but no text is drawn.
  if (!dc) return;
  // The text box is drawn after moving the origin and turning the drawing (textTransform()).
  double w = bounds().width(), h = bounds().height();
  // save and restore keep the translation and rotation out of later drawing.
  dc->save();
  if (directionType == 1) {
    dc->translate(0.65 * w, -0.3 * h);
    dc->rotate(std::numbers::pi / 4);
  } else {
    dc->translate(-0.3 * w, 0.35 * h);
    dc->rotate(-std::numbers::pi / 4);
  }
  // The box is a one-line label with its text centred both ways: the text is placed in the
  // middle of the box.
  const ui::Font font = ui::Font::bold(textFont);
  const ui::Size s = ui::Runtime::current().textMeasurer().boundingSize(text_, font, 0, 1);
  // The text box is capped at the view's width and half its height.
  const double tw = std::min(s.width, w), th = std::min(s.height, h / 2);
  dc->drawText(text_, {(w - tw) / 2, (h / 2 - th) / 2, tw, th}, font, textColor);
  dc->restore();
}

// LQRelayoutButton -------------------------------------------------------------------------------

void LQRelayoutButton::setType(std::int64_t type) {
  type_ = type;
  // Any non-zero type centres the title; going back to 0 leaves the alignment as it was.
  if (type != 0) titleLabel()->setTextAlignment(ui::TextAlignment::Center);
  setNeedsLayout();
}

ui::Rect LQRelayoutButton::imageRectForContentRect(ui::Rect content) const {
  double W = content.width(), H = content.height();
  // Type 1 puts the image on the right, offset points from the edge and centred vertically; the
  // title takes the width to its left.
  if (type_ == 1) return {W - offset - imageSize.width, (H - imageSize.height) / 2, imageSize.width, imageSize.height};
  // Type 2 puts the image at the top, offset points down and centred across; the title takes the
  // height below it.
  if (type_ == 2) return {(W - imageSize.width) / 2, offset, imageSize.width, imageSize.height};
  return ui::Button::imageRectForContentRect(content);
}

ui::Rect LQRelayoutButton::titleRectForContentRect(ui::Rect content) const {
  double W = content.width(), H = content.height();
  if (type_ == 1) return {0, 0, W - offset - imageSize.width, H};
  if (type_ == 2) return {0, offset + imageSize.height, W, H - offset - imageSize.height};
  return ui::Button::titleRectForContentRect(content);
}

void LQRelayout::relayoutButton(ui::Button& button, std::int64_t style) {
  // The insets below are computed from the current frames, so layout must be up to date first.
  button.layoutIfNeeded();
  ui::Rect image = button.imageView()->frame(), title = button.titleLabel()->frame();
  double gap = title.x() - (image.x() + image.width());
  if (style == 1) {
    // Image above, title below, both centred on the button.
    double total = image.height() + gap + title.height();
    button.setImageEdgeInsets({-(total - image.height()), 0, 0, -title.width()});
    button.setTitleEdgeInsets({0, -image.width(), -(total - title.height()), 0});
  } else if (style == 0) {
    // The sides swap: with a 20-wide image, 60-wide title and gap 5, the image insets use 65 and
    // the title insets 25. Other styles change nothing.
    button.setImageEdgeInsets({0, title.width() + gap, 0, -(title.width() + gap)});
    button.setTitleEdgeInsets({0, -(image.width() + gap), 0, image.width() + gap});
  }
}
