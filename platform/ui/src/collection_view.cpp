/*
 * Shows a collection view's elements by asking a layout for the attributes inside its bounds,
 * keeping views only for those, and reusing views through pools keyed by (kind, reuse identifier),
 * where cells use the empty kind. ensurePrepared lazily caches the data source's counts in counts_
 * and runs prepareLayout once per invalidation; tile then recycles the views that left the bounds
 * and asks the data source for views newly inside them. The flow layout fills lines across the
 * cross axis section by section, placing headers and footers around them, and records each line's
 * extent so rectangle queries can skip lines. Selection is a set of index paths that inserts and
 * deletes shift, and touches highlight and select items through the delegate.
 */
#include "plat/ui/collection_view.h"

#include "cell_backgrounds.h"

#include <algorithm>
#include <cmath>

#include "plat/log.h"
#include "plat/ui/runtime.h"

namespace plat::ui {

// Attributes and reusable views ------------------------------------------------------------------

LayoutAttributesPtr CollectionViewLayoutAttributes::layoutAttributesForCellWithIndexPath(IndexPath ip) {
  auto a = std::make_shared<CollectionViewLayoutAttributes>();
  a->indexPath = ip;
  return a;
}

LayoutAttributesPtr CollectionViewLayoutAttributes::layoutAttributesForSupplementaryViewOfKind(std::string kind,
                                                                                               IndexPath ip) {
  auto a = std::make_shared<CollectionViewLayoutAttributes>();
  a->indexPath = ip;
  a->representedElementCategory = CollectionElementCategory::SupplementaryView;
  a->representedElementKind = std::move(kind);
  return a;
}

void CollectionReusableView::initWithFrame(Rect frame) { setFrame(frame); }

void CollectionReusableView::applyLayoutAttributes(const CollectionViewLayoutAttributes& a) {
  setFrame(a.frame);
  setAlpha(a.alpha);
  setHidden(a.hidden);
  // An identity transform is not applied, so a transform already on the view survives attributes
  // that carry none.
  if (!a.transform.isIdentity()) setTransform(a.transform);
}

std::shared_ptr<CollectionViewCell> CollectionViewCell::create(Rect frame) {
  auto c = std::make_shared<CollectionViewCell>();
  c->initWithFrame(frame);
  return c;
}

void CollectionViewCell::initWithFrame(Rect frame) {
  CollectionReusableView::initWithFrame(frame);
  // content_ is created only once; a repeated initWithFrame only resets the frame.
  if (content_) return;
  content_ = View::create(bounds());
  content_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
  addSubview(content_);
}

void CollectionViewCell::setBackgroundView(ViewPtr v) { detail::replaceCellBackground(*this, backgroundView_, std::move(v), 0); }

void CollectionViewCell::setSelectedBackgroundView(ViewPtr v) {
  // The selected background goes just above the background view (index 1), or at the bottom when
  // there is none, so both stay behind content_; its visibility is refreshed at once.
  detail::replaceCellBackground(*this, selectedBackgroundView_, std::move(v), backgroundView_ ? 1 : 0);
  detail::showCellSelection(selectedBackgroundView_, selected_, highlighted_);
}

void CollectionViewCell::setSelected(bool s) {
  selected_ = s;
  detail::showCellSelection(selectedBackgroundView_, selected_, highlighted_);
}

void CollectionViewCell::setHighlighted(bool h) {
  highlighted_ = h;
  detail::showCellSelection(selectedBackgroundView_, selected_, highlighted_);
}

void CollectionViewCell::prepareForReuse() {
  // Reuse clears selection and highlight; tile then sets selection again from the view's selected_
  // set.
  setSelected(false);
  setHighlighted(false);
}

void CollectionViewCell::layoutSubviews() {
  Rect b = bounds();
  detail::fillCell(b, content_, backgroundView_, selectedBackgroundView_);
}

// Layout base --------------------------------------------------------------------------------------

void CollectionViewLayout::invalidateLayout() {
  // Only marks the collection view stale; nothing is recomputed until its next ensurePrepared.
  if (auto cv = collectionView_.lock()) cv->layoutInvalidated();
}

// Flow layout ----------------------------------------------------------------------------------------

void CollectionViewFlowLayout::prepareLayout() {
  items_.clear();
  supplementary_.clear();
  contentSize_ = {};
  auto cv = collectionView();
  if (!cv) return;
  // The delegate's flow callbacks are optional; any that return nothing fall back to this layout's
  // own spacing, insets and sizes.
  auto flow = std::dynamic_pointer_cast<CollectionViewDelegateFlowLayout>(cv->delegate());
  bool vertical = direction_ == CollectionViewScrollDirection::Vertical;
  Rect b = cv->bounds();
  double crossSpan = vertical ? b.width() : b.height();
  // Rectangles are built in (cross, main) terms: rows of a vertical layout run across x and
  // stack along y; columns of a horizontal one run down y and stack along x.
  auto rect = [vertical](double cross, double main, double crossLen, double mainLen) {
    return vertical ? Rect{cross, main, crossLen, mainLen} : Rect{main, cross, mainLen, crossLen};
  };
  auto crossOf = [vertical](Size s) { return vertical ? s.width : s.height; };
  auto mainOf = [vertical](Size s) { return vertical ? s.height : s.width; };
  double main = 0;
  // One entry per section; a negative section count gives no sections.
  items_.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, cv->numberOfSections())));
  for (std::int64_t s = 0; s < cv->numberOfSections(); ++s) {
    auto& section = items_[static_cast<std::size_t>(s)];
    const auto count = std::max<std::int64_t>(0, cv->numberOfItemsInSection(s));
    section.frames.assign(static_cast<std::size_t>(count), Rect{});
    section.attributes.assign(static_cast<std::size_t>(count), nullptr);
    EdgeInsets in = sectionInset_;
    double lineSpacing = lineSpacing_, itemSpacing = itemSpacing_;
    Size header = headerSize_, footer = footerSize_;
    if (flow) {
      if (auto v = flow->insetForSectionAtIndex(*cv, *this, s)) in = *v;
      if (auto v = flow->minimumLineSpacingForSectionAtIndex(*cv, *this, s)) lineSpacing = *v;
      if (auto v = flow->minimumInteritemSpacingForSectionAtIndex(*cv, *this, s)) itemSpacing = *v;
      if (auto v = flow->referenceSizeForHeaderInSection(*cv, *this, s)) header = *v;
      if (auto v = flow->referenceSizeForFooterInSection(*cv, *this, s)) footer = *v;
    }
    // Insets are mapped to the axes: a vertical layout takes left/right across and top/bottom
    // along, a horizontal one the reverse.
    double crossStart = vertical ? in.left : in.top, crossEnd = vertical ? in.right : in.bottom;
    double mainStart = vertical ? in.top : in.left, mainEnd = vertical ? in.bottom : in.right;
    // Headers span the whole cross span, ignore the section inset, and sit before the section's
    // leading inset.
    if (mainOf(header) > 0) {
      auto a = CollectionViewLayoutAttributes::layoutAttributesForSupplementaryViewOfKind(kCollectionElementKindSectionHeader,
                                                                                        {s, 0});
      a->frame = rect(0, main, crossSpan, mainOf(header));
      supplementary_[{kCollectionElementKindSectionHeader, {s, 0}}] = a;
      main += mainOf(header);
    }
    main += mainStart;
    // Cross room left for items after the insets, never negative.
    double avail = std::max(0.0, crossSpan - crossStart - crossEnd);
    std::vector<std::pair<std::int64_t, Size>> line;
    double lineCross = 0;
    bool firstLine = true;
    // flush places one line: every line after the first adds lineSpacing; the line is as deep as
    // its deepest item, and shallower items are centred in it. Leftover cross room is spread as
    // equal gaps, but never below itemSpacing: avail 300 with two 100pt items gives a gap of 100,
    // three 90pt items give 15. A lone item is centred.
    auto flush = [&] {
      if (line.empty()) return;
      if (!firstLine) main += lineSpacing;
      firstLine = false;
      double lineMain = 0, used = 0;
      for (auto& [i, sz] : line) {
        lineMain = std::max(lineMain, mainOf(sz));
        used += crossOf(sz);
      }
      double gap = line.size() > 1 ? (avail - used) / static_cast<double>(line.size() - 1) : 0;
      double cross = crossStart + (line.size() == 1 ? (avail - used) / 2 : 0);
      if (line.size() > 1 && gap < itemSpacing) gap = itemSpacing;
      for (auto& [i, sz] : line) {
        section.frames[static_cast<std::size_t>(i)] = rect(cross, main + (lineMain - mainOf(sz)) / 2, crossOf(sz), mainOf(sz));
        cross += crossOf(sz) + gap;
      }
      // A line starting before, or ending before, the previous one (possible with a negative line
      // spacing) marks the section unordered, which disables the binary search in
      // layoutAttributesForElementsInRect.
      if (!section.lines.empty() && (main < section.lines.back().mainMin || main + lineMain < section.lines.back().mainMax))
        section.ordered = false;
      // Each line records its main-axis range and its half-open item range [first, end).
      section.lines.push_back({main, main + lineMain, line.front().first, line.back().first + 1});
      main += lineMain;
      line.clear();
      lineCross = 0;
    };
    for (std::int64_t i = 0; i < count; ++i) {
      Size sz = itemSize_;
      if (flow) {
        if (auto v = flow->sizeForItemAtIndexPath(*cv, *this, {s, i})) sz = *v;
      }
      sz = {std::max(0.0, sz.width), std::max(0.0, sz.height)};
      // An item joins the line when the line width plus itemSpacing plus the item fits within
      // avail, with 1e-9 slack for rounding; the first item of a line always goes in, even when
      // wider than avail.
      double need = (line.empty() ? 0 : lineCross + itemSpacing) + crossOf(sz);
      if (!line.empty() && need > avail + 1e-9) flush();
      lineCross = (line.empty() ? 0 : lineCross + itemSpacing) + crossOf(sz);
      line.push_back({i, sz});
    }
    flush();
    // main carries across sections, so each section starts where the previous one's footer ended.
    main += mainEnd;
    if (mainOf(footer) > 0) {
      auto a = CollectionViewLayoutAttributes::layoutAttributesForSupplementaryViewOfKind(kCollectionElementKindSectionFooter,
                                                                                        {s, 0});
      a->frame = rect(0, main, crossSpan, mainOf(footer));
      supplementary_[{kCollectionElementKindSectionFooter, {s, 0}}] = a;
      main += mainOf(footer);
    }
  }
  // The cross extent is always the view's own span, so content scrolls along the main axis only.
  contentSize_ = vertical ? Size{crossSpan, main} : Size{main, crossSpan};
}

LayoutAttributesPtr CollectionViewFlowLayout::itemAttributes(std::int64_t section, std::int64_t item) {
  if (section < 0 || section >= static_cast<std::int64_t>(items_.size())) return nullptr;
  auto& s = items_[static_cast<std::size_t>(section)];
  if (item < 0 || item >= static_cast<std::int64_t>(s.frames.size())) return nullptr;
  auto& a = s.attributes[static_cast<std::size_t>(item)];
  // Attributes are built on first request and cached until the next prepareLayout clears them.
  if (!a) {
    a = CollectionViewLayoutAttributes::layoutAttributesForCellWithIndexPath({section, item});
    a->frame = s.frames[static_cast<std::size_t>(item)];
  }
  return a;
}

std::vector<LayoutAttributesPtr> CollectionViewFlowLayout::layoutAttributesForElementsInRect(Rect rect) {
  std::vector<LayoutAttributesPtr> out;
  const bool vertical = direction_ == CollectionViewScrollDirection::Vertical;
  const double lo = vertical ? rect.minY() : rect.minX(), hi = vertical ? rect.maxY() : rect.maxX();
  for (std::size_t s = 0; s < items_.size(); ++s) {
    const auto& lines = items_[s].lines;
    // Lines follow each other: skip those that end before the rectangle, stop after it.
    auto it = items_[s].ordered ? std::lower_bound(lines.begin(), lines.end(), lo,
                                                   [](const Line& l, double v) { return l.mainMax < v; })
                                : lines.begin();
    for (; it != lines.end() && (it->mainMin <= hi || !items_[s].ordered); ++it) {
      for (std::int64_t i = it->first; i < it->end; ++i) {
        if (items_[s].frames[static_cast<std::size_t>(i)].intersects(rect))
          out.push_back(itemAttributes(static_cast<std::int64_t>(s), i));
      }
    }
  }
  // Headers and footers are few, so they are tested linearly.
  for (auto& [key, a] : supplementary_) {
    if (a->frame.intersects(rect)) out.push_back(a);
  }
  return out;
}

LayoutAttributesPtr CollectionViewFlowLayout::layoutAttributesForItemAtIndexPath(IndexPath ip) {
  return itemAttributes(ip.section, ip.item());
}

LayoutAttributesPtr CollectionViewFlowLayout::layoutAttributesForSupplementaryViewOfKind(const std::string& kind,
                                                                                       IndexPath ip) {
  auto it = supplementary_.find({kind, ip});
  return it == supplementary_.end() ? nullptr : it->second;
}

bool CollectionViewFlowLayout::shouldInvalidateLayoutForBoundsChange(Rect newBounds) {
  auto cv = collectionView();
  // Only a size change invalidates; scrolling changes only the bounds origin and keeps the layout.
  return cv && !(cv->bounds().size == newBounds.size);
}

// Collection view ---------------------------------------------------------------------------------------

CollectionView::CollectionView() = default;
CollectionView::~CollectionView() = default;

std::shared_ptr<CollectionView> CollectionView::create(Rect frame, CollectionViewLayoutPtr layout) {
  auto cv = std::make_shared<CollectionView>();
  cv->setFrame(frame);
  cv->setCollectionViewLayout(layout ? std::move(layout) : CollectionViewFlowLayout::create());
  cv->didMoveToWindow();
  return cv;
}

void CollectionView::setCollectionViewLayout(CollectionViewLayoutPtr layout) {
  if (!layout) return;
  layout_ = std::move(layout);
  // The layout holds a weak back-reference, which invalidateLayout locks.
  layout_->collectionView_ = std::static_pointer_cast<CollectionView>(shared_from_this());
  layoutInvalidated();
  // Before the data has been loaded, the first tile or ensurePrepared does the work; afterwards
  // every view is requested anew.
  if (loaded_) tile(true);
}

void CollectionView::setDelegate(std::weak_ptr<CollectionViewDelegate> d) {
  delegate_ = d;
  if (auto s = d.lock()) {
    // The same object also serves as the scroll delegate; an expired delegate clears both.
    ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(std::static_pointer_cast<ScrollViewDelegate>(s)));
  } else {
    ScrollView::setDelegate({});
  }
}

void CollectionView::setBackgroundView(ViewPtr v) {
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(v);
  if (backgroundView_) insertSubview(backgroundView_, 0);
  setNeedsLayout();
}

void CollectionView::registerFactory(const std::string& kind, const std::string& reuseIdentifier, Factory factory) {
  factories_[{kind, reuseIdentifier}] = std::move(factory);
}

CollectionViewCellPtr CollectionView::dequeueReusableCellWithReuseIdentifier(const std::string& reuseIdentifier,
                                                                            IndexPath) {
  // Cells share the pools with supplementary views under the empty kind.
  auto& pool = pool_[{"", reuseIdentifier}];
  if (!pool.empty()) {
    auto c = std::static_pointer_cast<CollectionViewCell>(pool.back());
    pool.pop_back();
    c->prepareForReuse();
    return c;
  }
  // Counts only newly made cells, not ones taken from the pool.
  ++cellsCreated_;
  CollectionViewCellPtr c;
  auto f = factories_.find({"", reuseIdentifier});
  if (f != factories_.end()) c = std::dynamic_pointer_cast<CollectionViewCell>(f->second(reuseIdentifier));
  if (!c) {
    plat::log("CollectionView: no cell class registered for the reuse identifier \"" + reuseIdentifier + "\"");
    c = CollectionViewCell::create();
  }
  // The identifier tag lets recycle return the cell to this same pool.
  c->reuseId_ = reuseIdentifier;
  return c;
}

CollectionReusableViewPtr CollectionView::dequeueReusableSupplementaryViewOfKind(const std::string& kind,
                                                                                 const std::string& reuseIdentifier,
                                                                                 IndexPath) {
  auto& pool = pool_[{kind, reuseIdentifier}];
  if (!pool.empty()) {
    auto v = pool.back();
    pool.pop_back();
    v->prepareForReuse();
    return v;
  }
  CollectionReusableViewPtr v;
  auto f = factories_.find({kind, reuseIdentifier});
  if (f != factories_.end()) v = f->second(reuseIdentifier);
  if (!v) {
    plat::log("CollectionView: no view class registered for the kind \"" + kind + "\" and identifier \"" +
              reuseIdentifier + "\"");
    v = std::make_shared<CollectionReusableView>();
  }
  v->reuseId_ = reuseIdentifier;
  return v;
}

std::int64_t CollectionView::numberOfItemsInSection(std::int64_t section) const {
  // Sections out of range report zero items.
  if (section < 0 || section >= numberOfSections()) return 0;
  return counts_[static_cast<std::size_t>(section)];
}

std::int64_t CollectionView::totalItems() const {
  std::int64_t n = 0;
  for (auto c : counts_) n += c;
  return n;
}

bool CollectionView::isValid(IndexPath ip) const {
  return ip.section >= 0 && ip.section < numberOfSections() && ip.item() >= 0 && ip.item() < numberOfItemsInSection(ip.section);
}

void CollectionView::reloadCounts() {
  // loaded_ is set even without a data source, which leaves counts_ empty rather than retrying on
  // each pass.
  loaded_ = true;
  // Keeps the view alive while data source callbacks run.
  auto self = shared_from_this();
  counts_.clear();
  auto ds = dataSource_.lock();
  if (!ds) return;
  std::int64_t n = std::max<std::int64_t>(0, ds->numberOfSectionsInCollectionView(*this));
  for (std::int64_t s = 0; s < n; ++s) counts_.push_back(std::max<std::int64_t>(0, ds->numberOfItemsInSection(*this, s)));
}

void CollectionView::layoutInvalidated() {
  layoutValid_ = false;
  setNeedsLayout();
}

void CollectionView::ensurePrepared() {
  if (!loaded_) reloadCounts();
  if (layoutValid_ || !layout_) return;
  layoutValid_ = true;
  ++layout_->preparations_;
  layout_->prepareLayout();
  // The scroll view's content size follows each new preparation.
  setContentSize(layout_->collectionViewContentSize());
}

void CollectionView::recycle(const Key& key) {
  auto it = visible_.find(key);
  if (it == visible_.end()) return;
  auto v = it->second;
  visible_.erase(it);
  v->removeFromSuperview();
  if (key.first.empty()) {
    // Only cells, whose kind is empty, produce didEndDisplayingCell.
    if (auto d = delegate_.lock()) d->didEndDisplayingCell(*this, std::static_pointer_cast<CollectionViewCell>(v), key.second);
  }
  // Views with no reuse identifier are dropped instead of pooled.
  if (!v->reuseIdentifier().empty()) pool_[{key.first, v->reuseIdentifier()}].push_back(v);
}

void CollectionView::recycleAll() {
  std::vector<Key> keys;
  // Keys are copied first because recycle erases from visible_.
  for (auto& [k, v] : visible_) keys.push_back(k);
  for (auto& k : keys) recycle(k);
}

void CollectionView::tile(bool force) {
  // tiling_ stops re-entry, such as a data source callback that triggers layout; the guard clears
  // it on every exit, including the early returns below.
  if (tiling_ || !layout_) return;
  tiling_ = true;
  struct Guard {
    bool& b;
    ~Guard() { b = false; }
  } guard{tiling_};
  auto self = shared_from_this();
  ensurePrepared();
  // A forced tile recycles every view so that each is requested from the data source again.
  if (force) recycleAll();
  Rect visible = bounds();
  std::vector<LayoutAttributesPtr> attrs;
  // Empty bounds yield no attributes, so every visible view is recycled.
  if (!visible.isEmpty()) attrs = layout_->layoutAttributesForElementsInRect(visible);
  std::map<Key, LayoutAttributesPtr> want;
  for (auto& a : attrs) {
    if (!a) continue;
    bool cell = a->representedElementCategory == CollectionElementCategory::Cell;
    // Cell attributes beyond the cached counts are skipped, so a stale layout cannot ask for
    // missing items.
    if (cell && !isValid(a->indexPath)) continue;
    if (!a->frame.intersects(visible)) continue;
    want[{cell ? std::string() : a->representedElementKind, a->indexPath}] = a;
  }
  std::vector<Key> gone;
  for (auto& [k, v] : visible_) {
    if (!want.count(k)) gone.push_back(k);
  }
  for (auto& k : gone) recycle(k);
  auto ds = dataSource_.lock();
  // Without a data source the views that left are still recycled, but nothing new appears.
  if (!ds) return;
  for (auto& [k, a] : want) {
    auto it = visible_.find(k);
    // Views already on screen get only their new attributes; the data source is not asked again.
    if (it != visible_.end()) {
      it->second->applyLayoutAttributes(*a);
      continue;
    }
    CollectionReusableViewPtr v;
    if (k.first.empty()) {
      v = ds->cellForItemAtIndexPath(*this, k.second);
    } else {
      v = ds->viewForSupplementaryElementOfKind(*this, k.first, k.second);
    }
    if (!v) continue;
    v->applyLayoutAttributes(*a);
    if (k.first.empty()) {
      auto cell = std::static_pointer_cast<CollectionViewCell>(v);
      cell->setSelected(selected_.count(k.second) > 0);
      // Cells go just above the background view, so supplementary views, added on top, stay over
      // them.
      insertSubview(v, backgroundView_ ? 1 : 0);
    } else {
      addSubview(v);
    }
    visible_[k] = v;
    // The view is laid out before willDisplayCell so the delegate sees its final subview frames.
    v->layoutIfNeeded();
    if (k.first.empty()) {
      if (auto d = delegate_.lock()) d->willDisplayCell(*this, std::static_pointer_cast<CollectionViewCell>(v), k.second);
    }
  }
}

void CollectionView::reloadData() {
  reloadCounts();
  layoutValid_ = false;
  tile(true);
  notifyReloadData();
}

void CollectionView::reloadItemsAtIndexPaths(const std::vector<IndexPath>& items) {
  // Inside a batch this does nothing; the batch's closing reloadData covers it. Otherwise only
  // these items are recycled, so tile asks for them again and other views stay.
  if (updateDepth_ > 0) return;
  reloadCounts();
  layoutValid_ = false;
  for (auto& ip : items) recycle({"", ip});
  tile(false);
  notifyReloadData();
}

void CollectionView::reloadSections(const std::set<std::int64_t>& sections) {
  if (updateDepth_ > 0) return;
  reloadCounts();
  layoutValid_ = false;
  std::vector<Key> keys;
  for (auto& [k, v] : visible_) {
    if (sections.count(k.second.section)) keys.push_back(k);
  }
  for (auto& k : keys) recycle(k);
  tile(false);
  notifyReloadData();
}

namespace {
// Moves selected rows at or after at within its section by by; a delete drops the deleted row
// itself. From {0,3}: inserting {0,2} gives {0,4}, deleting {0,3} removes it, deleting {0,1} gives
// {0,2}.
void shift(std::set<IndexPath>& sel, IndexPath at, std::int64_t by) {
  std::set<IndexPath> out;
  for (auto ip : sel) {
    if (ip.section == at.section && ip.row >= at.row) {
      if (by < 0 && ip.row == at.row) continue;
      ip.row += by;
    }
    out.insert(ip);
  }
  sel = std::move(out);
}
}  // namespace

void CollectionView::insertItemsAtIndexPaths(const std::vector<IndexPath>& items) {
  auto sorted = items;
  // Ascending order lets each insert account for those before it: inserts at 2 and 5 move a
  // selected 4 first to 5, then to 6.
  std::sort(sorted.begin(), sorted.end());
  for (auto& ip : sorted) shift(selected_, ip, 1);
  if (updateDepth_ == 0) reloadData();
}

void CollectionView::deleteItemsAtIndexPaths(const std::vector<IndexPath>& items) {
  auto sorted = items;
  // Descending order keeps earlier positions still valid: deleting 5 then 2 moves a selected 6 to
  // 5, then to 4.
  std::sort(sorted.rbegin(), sorted.rend());
  for (auto& ip : sorted) shift(selected_, ip, -1);
  if (updateDepth_ == 0) reloadData();
}

void CollectionView::insertSections(const std::set<std::int64_t>&) {
  // Section changes drop the whole selection rather than shifting it.
  selected_.clear();
  if (updateDepth_ == 0) reloadData();
}

void CollectionView::deleteSections(const std::set<std::int64_t>&) {
  selected_.clear();
  if (updateDepth_ == 0) reloadData();
}

void CollectionView::performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion) {
  // Nested batches reload only when the outermost one finishes; the completion is handed to the
  // runtime's deliver and always receives true.
  ++updateDepth_;
  if (updates) updates();
  --updateDepth_;
  if (updateDepth_ == 0) reloadData();
  if (completion) Runtime::current().deliver([completion] { completion(true); });
}

CollectionViewCellPtr CollectionView::cellForItemAtIndexPath(IndexPath ip) const {
  auto it = visible_.find({"", ip});
  return it == visible_.end() ? nullptr : std::static_pointer_cast<CollectionViewCell>(it->second);
}

std::vector<CollectionViewCellPtr> CollectionView::visibleCells() const {
  std::vector<CollectionViewCellPtr> out;
  for (auto& [k, v] : visible_) {
    if (k.first.empty()) out.push_back(std::static_pointer_cast<CollectionViewCell>(v));
  }
  return out;
}

std::vector<IndexPath> CollectionView::indexPathsForVisibleItems() const {
  std::vector<IndexPath> out;
  for (auto& [k, v] : visible_) {
    if (k.first.empty()) out.push_back(k.second);
  }
  return out;
}

CollectionReusableViewPtr CollectionView::supplementaryViewForElementKind(const std::string& kind, IndexPath ip) const {
  auto it = visible_.find({kind, ip});
  return it == visible_.end() ? nullptr : it->second;
}

std::optional<IndexPath> CollectionView::indexPathForItemAtPoint(Point p) {
  if (!layout_) return std::nullopt;
  ensurePrepared();
  // Queries a 1x1 rectangle at the point and returns the first valid cell whose frame contains it.
  for (auto& a : layout_->layoutAttributesForElementsInRect({p.x, p.y, 1, 1})) {
    if (a && a->representedElementCategory == CollectionElementCategory::Cell && a->frame.contains(p) && isValid(a->indexPath))
      return a->indexPath;
  }
  return std::nullopt;
}

std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell* cell) const {
  for (auto& [k, v] : visible_) {
    if (v.get() == cell && k.first.empty()) return k.second;
  }
  return std::nullopt;
}

LayoutAttributesPtr CollectionView::layoutAttributesForItemAtIndexPath(IndexPath ip) {
  if (!layout_) return nullptr;
  ensurePrepared();
  return layout_->layoutAttributesForItemAtIndexPath(ip);
}

void CollectionView::scrollToItemAtIndexPath(IndexPath ip, CollectionViewScrollPosition position, bool animated) {
  // Invalid items, or items the layout has no attributes for, are logged and ignored.
  auto a = isValid(ip) ? layoutAttributesForItemAtIndexPath(ip) : nullptr;
  if (!a) {
    plat::log("CollectionView: scroll to an item outside the view ignored");
    return;
  }
  Rect f = a->frame, b = bounds();
  EdgeInsets in = contentInset();
  Point o = contentOffset();
  // Each position moves one axis only, keeping the other offset: Top with a frame y of 500 and a
  // top inset of 20 gives offset y 480, which is then clamped to the scrollable range.
  switch (position) {
    case CollectionViewScrollPosition::Top:
      o.y = f.y() - in.top;
      break;
    case CollectionViewScrollPosition::CenteredVertically:
      o.y = f.midY() - b.height() / 2;
      break;
    case CollectionViewScrollPosition::Bottom:
      o.y = f.maxY() - b.height() + in.bottom;
      break;
    case CollectionViewScrollPosition::Left:
      o.x = f.x() - in.left;
      break;
    case CollectionViewScrollPosition::CenteredHorizontally:
      o.x = f.midX() - b.width() / 2;
      break;
    case CollectionViewScrollPosition::Right:
      o.x = f.maxX() - b.width() + in.right;
      break;
    case CollectionViewScrollPosition::None:
      scrollRectToVisible(f, animated);
      return;
  }
  Point lo = minContentOffset(), hi = maxContentOffset();
  setContentOffset({std::clamp(o.x, lo.x, hi.x), std::clamp(o.y, lo.y, hi.y)}, animated);
}

void CollectionView::selectItemAtIndexPath(std::optional<IndexPath> ip, bool animated, CollectionViewScrollPosition position) {
  if (!ip) {
    // nullopt deselects everything; iterating a copy because deselecting erases from selected_.
    for (auto s : std::set<IndexPath>(selected_)) deselectItemAtIndexPath(s, animated);
    return;
  }
  if (!isValid(*ip)) return;
  // In single selection every other item is deselected; unlike touch selection, no delegate is
  // told.
  if (!allowsMultiple_) {
    for (auto s : std::set<IndexPath>(selected_)) {
      if (s != *ip) deselectItemAtIndexPath(s, animated);
    }
  }
  selected_.insert(*ip);
  if (auto c = cellForItemAtIndexPath(*ip)) c->setSelected(true);
  if (position != CollectionViewScrollPosition::None) scrollToItemAtIndexPath(*ip, position, animated);
}

void CollectionView::deselectItemAtIndexPath(IndexPath ip, bool) {
  selected_.erase(ip);
  if (auto c = cellForItemAtIndexPath(ip)) c->setSelected(false);
}

void CollectionView::layoutSubviews() {
  ScrollView::layoutSubviews();
  // Tiling follows the scroll view's layout; the background is reset to the bounds, so it moves
  // with scrolling.
  tile(false);
  if (backgroundView_) backgroundView_->setFrame(bounds());
}

void CollectionView::setBounds(Rect b) {
  // The check runs before the bounds change, because the layout compares the current bounds with
  // the new ones.
  if (layout_ && layoutValid_ && layout_->shouldInvalidateLayoutForBoundsChange(b)) layoutInvalidated();
  ScrollView::setBounds(b);
}

void CollectionView::setFrame(Rect f) {
  // A frame change is checked as the bounds it will produce, with the current origin and the new
  // size.
  Rect nb{bounds().origin, f.size};
  if (layout_ && layoutValid_ && layout_->shouldInvalidateLayoutForBoundsChange(nb)) layoutInvalidated();
  ScrollView::setFrame(f);
}

void CollectionView::contentOffsetDidChange() {
  if (loaded_) tile(false);
}

void CollectionView::touchesBegan(const Touch& t) {
  touchItem_.reset();
  if (!allowsSelection_) return;
  // The item under the touch is remembered and highlighted unless the delegate refuses the
  // highlight.
  auto ip = indexPathForItemAtPoint(t.locationIn(this));
  if (!ip) return;
  auto self = shared_from_this();
  if (auto d = delegate_.lock(); d && !d->shouldHighlightItemAtIndexPath(*this, *ip)) return;
  touchItem_ = ip;
  if (auto c = cellForItemAtIndexPath(*ip)) c->setHighlighted(true);
}

void CollectionView::touchesEnded(const Touch&) { endTouch(true); }

void CollectionView::touchesCancelled(const Touch&) { endTouch(false); }

void CollectionView::endTouch(bool select) {
  auto ip = touchItem_;
  touchItem_.reset();
  if (!ip) return;
  auto self = shared_from_this();
  if (auto c = cellForItemAtIndexPath(*ip)) c->setHighlighted(false);
  // A cancelled touch, or an item that has disappeared since, only loses its highlight.
  if (!select || !isValid(*ip)) return;
  auto d = delegate_.lock();
  // In multiple selection a second tap on a selected item deselects it without asking
  // shouldSelect.
  if (allowsMultiple_ && selected_.count(*ip)) {
    deselectItemAtIndexPath(*ip, false);
    if (d) d->didDeselectItemAtIndexPath(*this, *ip);
    return;
  }
  if (d && !d->shouldSelectItemAtIndexPath(*this, *ip)) return;
  // In single selection, other items are deselected with a didDeselect each before the tapped item
  // is selected.
  if (!allowsMultiple_) {
    for (auto s : std::set<IndexPath>(selected_)) {
      if (s == *ip) continue;
      deselectItemAtIndexPath(s, false);
      if (d) d->didDeselectItemAtIndexPath(*this, s);
    }
  }
  selected_.insert(*ip);
  if (auto c = cellForItemAtIndexPath(*ip)) c->setSelected(true);
  if (d) d->didSelectItemAtIndexPath(*this, *ip);
}

}  // namespace plat::ui
