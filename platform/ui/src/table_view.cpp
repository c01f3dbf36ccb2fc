/*
 * Implements table cells, header and footer views, and a table view that lays out rows from a data
 * source inside a scroll view. Geometry is computed up front: each section stores its top, its
 * header and footer heights, and an index into one flat array of row tops, which holds one extra
 * entry per section for where its rows end. tile then shows only the rows and supplementary views
 * that meet the bounds. Cells leaving the screen go back to pools keyed by reuse identifier, for
 * the data source to dequeue again. Selection is a set of index paths kept apart from the cells
 * and pushed onto each cell as it is shown. Edits reload the geometry, and inside beginUpdates and
 * endUpdates they wait until the outermost end.
 */
#include "plat/ui/table_view.h"

#include "cell_backgrounds.h"

#include <algorithm>
#include <cmath>

#include "plat/log.h"
#include "plat/ui/runtime.h"

namespace plat::ui {

// Cell ---------------------------------------------------------------------------------------------

std::shared_ptr<TableViewCell> TableViewCell::create(TableViewCellStyle style, std::string reuseIdentifier) {
  auto c = std::make_shared<TableViewCell>();
  c->initWithStyle(style, reuseIdentifier);
  return c;
}

void TableViewCell::initWithStyle(TableViewCellStyle style, const std::string& reuseIdentifier) {
  // Style and identifier are updated on every call, but the views are built only the first time,
  // so calling this again on a reused cell does not add a second content view.
  style_ = style;
  reuseId_ = reuseIdentifier;
  if (initialised_) return;
  initialised_ = true;
  // The default cell size and white background, set before the content view is made so the content
  // view starts at full size.
  setFrame({0, 0, 320, 44});
  setBackgroundColor(Color::whiteColor());
  content_ = View::create(bounds());
  content_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
  addSubview(content_);
}

void TableViewCell::addStyleView(const ViewPtr& v) const {
  std::size_t below = 0;
  // The three style views sit at the bottom of the content view in a fixed order: image, text,
  // detail. The insertion index counts those already made that come before v. Creating the text
  // label when only the detail label exists gives index 0, which puts it below the detail label
  // and below any views the user added.
  for (const View* made : {static_cast<const View*>(imageView_.get()), static_cast<const View*>(textLabel_.get()),
                           static_cast<const View*>(detailLabel_.get())}) {
    if (made == v.get()) break;
    if (made) ++below;
  }
  content_->insertSubview(v, below);
  // The lazy accessors that call this are const, so the const_cast is needed to mark the cell for
  // layout.
  const_cast<TableViewCell*>(this)->setNeedsLayout();
}

const ImageViewPtr& TableViewCell::imageView() const {
  // Returns an empty pointer until the cell has been initialised, because there is no content view
  // to hold the image view.
  if (!imageView_ && content_) {
    imageView_ = ImageView::create();
    addStyleView(imageView_);
  }
  return imageView_;
}

const LabelPtr& TableViewCell::textLabel() const {
  if (!textLabel_ && content_) {
    textLabel_ = Label::create();
    textLabel_->setFont(Font::system(17));
    addStyleView(textLabel_);
  }
  return textLabel_;
}

const LabelPtr& TableViewCell::detailTextLabel() const {
  if (!detailLabel_ && content_) {
    detailLabel_ = Label::create();
    // The size is chosen once, when the label is made. A later change of style does not resize it.
    detailLabel_->setFont(Font::system(style_ == TableViewCellStyle::Subtitle ? 12 : 17));
    detailLabel_->setTextColor(Color::gray());
    addStyleView(detailLabel_);
  }
  return detailLabel_;
}

void TableViewCell::setBackgroundView(ViewPtr v) { detail::replaceCellBackground(*this, backgroundView_, std::move(v), 0); }

void TableViewCell::setSelectedBackgroundView(ViewPtr v) {
  // Goes above the background view when there is one, at index 1.
  detail::replaceCellBackground(*this, selectedBackgroundView_, std::move(v), backgroundView_ ? 1 : 0);
  detail::showCellSelection(selectedBackgroundView_, selected_, highlighted_);
}

void TableViewCell::setSelected(bool selected, bool animated) {
  (void)animated;
  selected_ = selected;
  detail::showCellSelection(selectedBackgroundView_, selected_, highlighted_);
}

void TableViewCell::setHighlighted(bool highlighted, bool animated) {
  (void)animated;
  highlighted_ = highlighted;
  detail::showCellSelection(selectedBackgroundView_, selected_, highlighted_);
}

void TableViewCell::setEditing(bool editing, bool animated) {
  (void)animated;
  editing_ = editing;
  setNeedsLayout();
}

void TableViewCell::prepareForReuse() {
  // Clears the state left over from the last row. tile sets the selection again from the table's
  // own set when the cell is shown.
  setSelected(false);
  setHighlighted(false);
}

void TableViewCell::layoutSubviews() {
  Rect b = bounds();
  detail::fillCell(b, content_, backgroundView_, selectedBackgroundView_);
  // A cell that has never asked for a style view lays out only its backgrounds and content view.
  if (!textLabel_ && !detailLabel_ && !imageView_) return;
  double x = 15;
  if (imageView_ && imageView_->image()) {
    Size s = imageView_->image()->size();
    imageView_->setFrame({15, (b.height() - s.height) / 2, s.width, s.height});
    // Text starts after the image and a 15-point gap. A 40-wide image gives x = 70, and a 320-wide
    // cell leaves w = 320 - 70 - 15 = 235.
    x = 15 + s.width + 15;
  } else if (imageView_) {
    imageView_->setFrame({});
  }
  double w = std::max(0.0, b.width() - x - 15);
  // A detail label with empty text counts as no detail, so the text label gets the whole row.
  bool hasDetail = detailLabel_ && !detailLabel_->text().empty();
  Rect text{x, 0, w, b.height()};
  if (style_ == TableViewCellStyle::Subtitle && hasDetail) {
    // Subtitle: a 21-high text line just above the middle and a 15-high detail line just below it.
    text = {x, b.height() / 2 - 21, w, 21};
    detailLabel_->setFrame({x, b.height() / 2, w, 15});
  } else if (hasDetail) {
    // Any other style with detail splits the width in half, with the detail right-aligned in the
    // right half.
    text = {x, 0, w / 2, b.height()};
    detailLabel_->setFrame({x + w / 2, 0, w / 2, b.height()});
    detailLabel_->setTextAlignment(TextAlignment::Right);
  } else if (detailLabel_) {
    detailLabel_->setFrame({});
  }
  if (textLabel_) textLabel_->setFrame(text);
}

// Header / footer view ------------------------------------------------------------------------------

std::shared_ptr<TableViewHeaderFooterView> TableViewHeaderFooterView::create(std::string reuseIdentifier) {
  auto v = std::make_shared<TableViewHeaderFooterView>();
  v->initWithReuseIdentifier(reuseIdentifier);
  return v;
}

void TableViewHeaderFooterView::initWithReuseIdentifier(const std::string& reuseIdentifier) {
  reuseId_ = reuseIdentifier;
  // As for cells, a repeated init only changes the identifier.
  if (initialised_) return;
  initialised_ = true;
  content_ = View::create();
  textLabel_ = Label::create();
  textLabel_->setFont(Font::system(13));
  textLabel_->setTextColor(Color::gray());
  addSubview(content_);
  content_->addSubview(textLabel_);
}

void TableViewHeaderFooterView::layoutSubviews() {
  Rect b = bounds();
  if (content_) content_->setFrame(b);
  // The title is inset 15 points on each side.
  if (textLabel_) textLabel_->setFrame({15, 0, std::max(0.0, b.width() - 30), b.height()});
}

// Table view ----------------------------------------------------------------------------------------

namespace {

template <class T>
void growTo(std::vector<T>& v, std::size_t n) {
  // Only reserves; the vector's size is unchanged. With a capacity of 100 and a need of 120, it
  // reserves 200.
  if (v.capacity() < n) v.reserve(std::max(n, v.capacity() * 2));
}

}  // namespace

// A table scrolls vertically even when its rows do not fill it.
TableView::TableView() { setAlwaysBounceVertical(true); }

TableView::~TableView() = default;

std::shared_ptr<TableView> TableView::create(Rect frame, TableViewStyle style) {
  auto t = std::make_shared<TableView>();
  t->style_ = style;
  if (style != TableViewStyle::Plain) {
    // Styles other than plain give every section an 18-point header and footer by default.
    t->headerHeight_ = 18;
    t->footerHeight_ = 18;
  }
  t->setFrame(frame);
  t->didMoveToWindow();
  return t;
}

void TableView::setDelegate(std::weak_ptr<TableViewDelegate> d) {
  delegate_ = d;
  if (auto s = d.lock()) {
    // The same object serves as the scroll view's delegate, so scroll callbacks reach it too.
    ScrollView::setDelegate(std::weak_ptr<ScrollViewDelegate>(std::static_pointer_cast<ScrollViewDelegate>(s)));
  } else {
    ScrollView::setDelegate({});
  }
}

void TableView::setTableHeaderView(ViewPtr v) {
  if (tableHeader_) tableHeader_->removeFromSuperview();
  tableHeader_ = std::move(v);
  if (tableHeader_) addSubview(tableHeader_);
  // Before the first load there is no geometry to shift. Once loaded, tile(true) gives every row
  // and header a fresh place below the new header.
  if (loaded_) {
    recomputeGeometry();
    tile(true);
  }
}

void TableView::setTableFooterView(ViewPtr v) {
  if (tableFooter_) tableFooter_->removeFromSuperview();
  tableFooter_ = std::move(v);
  if (tableFooter_) addSubview(tableFooter_);
  if (loaded_) {
    recomputeGeometry();
    tile(true);
  }
}

void TableView::setBackgroundView(ViewPtr v) {
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = std::move(v);
  // Kept at the back at index 0; tile inserts cells at index 1 when it is present.
  if (backgroundView_) insertSubview(backgroundView_, 0);
  setNeedsLayout();
}

void TableView::registerCellFactory(const std::string& reuseIdentifier, CellFactory factory) {
  cellFactories_[reuseIdentifier] = std::move(factory);
}

void TableView::registerHeaderFooterFactory(const std::string& reuseIdentifier, HeaderFooterFactory factory) {
  headerFactories_[reuseIdentifier] = std::move(factory);
}

TableViewCellPtr TableView::dequeueReusableCellWithIdentifier(const std::string& reuseIdentifier) {
  auto& pool = pool_[reuseIdentifier];
  if (!pool.empty()) {
    // The pool is last in, first out. A pooled cell is reset before it is handed out again.
    auto c = pool.back();
    pool.pop_back();
    c->prepareForReuse();
    return c;
  }
  auto f = cellFactories_.find(reuseIdentifier);
  // With no pooled cell and no factory, the result is empty.
  if (f == cellFactories_.end()) return nullptr;
  auto c = f->second(reuseIdentifier);
  // Stamped with the identifier, so recycle files the cell back in the right pool.
  if (c) c->reuseId_ = reuseIdentifier;
  return c;
}

TableViewCellPtr TableView::dequeueReusableCellWithIdentifier(const std::string& reuseIdentifier, IndexPath) {
  if (auto c = dequeueReusableCellWithIdentifier(reuseIdentifier)) return c;
  plat::log("TableView: no class registered for the reuse identifier \"" + reuseIdentifier + "\"");
  // This overload always returns a cell: it logs and falls back to a default-style cell. The index
  // path is not used.
  return TableViewCell::create(TableViewCellStyle::Default, reuseIdentifier);
}

TableViewHeaderFooterViewPtr TableView::dequeueReusableHeaderFooterViewWithIdentifier(const std::string& reuseIdentifier) {
  auto& pool = headerPool_[reuseIdentifier];
  if (!pool.empty()) {
    auto v = pool.back();
    pool.pop_back();
    v->prepareForReuse();
    return v;
  }
  auto f = headerFactories_.find(reuseIdentifier);
  if (f == headerFactories_.end()) return nullptr;
  // Unlike cells, a view from a factory is returned as made, without its reuse identifier being
  // set here.
  return f->second(reuseIdentifier);
}

std::int64_t TableView::numberOfRowsInSection(std::int64_t section) const {
  if (section < 0 || section >= numberOfSections()) return 0;
  return sections_[static_cast<std::size_t>(section)].rows();
}

std::int64_t TableView::totalRows() const { return totalRows_; }

bool TableView::isValid(IndexPath ip) const {
  return ip.section >= 0 && ip.section < numberOfSections() && ip.row >= 0 && ip.row < numberOfRowsInSection(ip.section);
}

double TableView::headerFor(std::int64_t s, TableViewDelegate* d, TableViewDataSource* ds) {
  if (d) {
    // A height from the delegate wins, floored at zero.
    if (auto h = d->heightForHeaderInSection(*this, s)) return std::max(0.0, *h);
  }
  if (style_ != TableViewStyle::Plain) return headerHeight_;
  // A plain table gives a header room only when the section has a title or a view. Asking the
  // delegate for the view here can cost a view just to test it.
  bool has = (ds && ds->titleForHeaderInSection(*this, s)) || (d && d->viewForHeaderInSection(*this, s));
  return has ? headerHeight_ : 0;
}

double TableView::footerFor(std::int64_t s, TableViewDelegate* d, TableViewDataSource* ds) {
  if (d) {
    if (auto h = d->heightForFooterInSection(*this, s)) return std::max(0.0, *h);
  }
  if (style_ != TableViewStyle::Plain) return footerHeight_;
  bool has = (ds && ds->titleForFooterInSection(*this, s)) || (d && d->viewForFooterInSection(*this, s));
  return has ? footerHeight_ : 0;
}

void TableView::recomputeGeometry() {
  // Set first, so the tile calls that follow do not come back here.
  loaded_ = true;
  auto self = shared_from_this();
  auto ds = dataSource_.lock();
  auto d = delegate_.lock();
  // The arrays keep their capacity from the last reload: a list that grew by a page reuses it.
  sections_.clear();
  rowTops_.clear();
  totalRows_ = 0;
  // Sections start below the table header view, at its current height.
  double y = tableHeader_ ? tableHeader_->bounds().height() : 0;
  sectionsTop_ = y;
  std::int64_t n = ds ? std::max<std::int64_t>(0, ds->numberOfSectionsInTableView(*this)) : 0;
  // Grown by doubling, not to the exact count: a list growing a page at a time would otherwise get
  // fresh memory (and touch fresh pages) on every reload.
  growTo(sections_, static_cast<std::size_t>(n));
  growTo(rowTops_, static_cast<std::size_t>(n) * 2);
  // With no data source n is 0, so the loop never runs.
  for (std::int64_t s = 0; s < n; ++s) y = appendSection(s, y, d.get(), *ds);
  // The table footer view is placed at sectionsEnd_ by layoutTableViews.
  sectionsEnd_ = y;
  if (tableFooter_) y += tableFooter_->bounds().height();
  setContentSize({bounds().width(), y});
}

double TableView::appendSection(std::int64_t s, double y, TableViewDelegate* d, TableViewDataSource& ds) {
  Section sec;
  sec.top = y;
  sec.headerHeight = headerFor(s, d, &ds);
  y += sec.headerHeight;
  // Negative row counts from the data source are treated as zero.
  std::int64_t rows = std::max<std::int64_t>(0, ds.numberOfRowsInSection(*this, s));
  sec.firstTop = rowTops_.size();
  sec.rowCount = rows;
  for (std::int64_t r = 0; r < rows; ++r) {
    rowTops_.push_back(y);
    std::optional<double> h = d ? d->heightForRowAtIndexPath(*this, {s, r}) : std::nullopt;
    // Rows with no height from the delegate use rowHeight_, and negative heights count as zero.
    // For a section at y = 0 with an 18-point header and two 44-point rows, the tops are 18 and
    // 62.
    y += std::max(0.0, h.value_or(rowHeight_));
  }
  // The extra entry records where the rows end, so row r always spans from entry r to entry r + 1.
  // In the example it is 106, and an 18-point footer then puts the next section at 124.
  rowTops_.push_back(y);
  totalRows_ += rows;
  sec.footerHeight = footerFor(s, d, &ds);
  y += sec.footerHeight;
  sections_.push_back(sec);
  return y;
}

bool TableView::appendSections(const std::set<std::int64_t>& sections) {
  if (!loaded_ || sections.empty()) return false;
  const auto before = static_cast<std::int64_t>(sections_.size());
  const auto added = static_cast<std::int64_t>(sections.size());
  // Only sections added after the last one (a set holds each once, so first and last tell).
  if (*sections.begin() != before || *sections.rbegin() != before + added - 1) return false;
  auto self = shared_from_this();
  auto ds = dataSource_.lock();
  auto d = delegate_.lock();
  // The data source must already report the new count; otherwise the append is refused.
  if (!ds || ds->numberOfSectionsInTableView(*this) != before + added) return false;
  growTo(sections_, static_cast<std::size_t>(before + added));
  double y = sectionsEnd_;
  for (std::int64_t s = before; s < before + added; ++s) y = appendSection(s, y, d.get(), *ds);
  sectionsEnd_ = y;
  if (tableFooter_) y += tableFooter_->bounds().height();
  setContentSize({bounds().width(), y});
  // Not forced: the cells on screen stay and only newly visible rows are asked for.
  tile(false);
  layoutTableViews();
  notifyReloadData();
  return true;
}

Rect TableView::rectForSection(std::int64_t section) const {
  if (section < 0 || section >= numberOfSections()) return {};
  auto& s = sections_[static_cast<std::size_t>(section)];
  double end = rowsEnd(s) + s.footerHeight;
  return {0, s.top, bounds().width(), end - s.top};
}

Rect TableView::rectForHeaderInSection(std::int64_t section) const {
  if (section < 0 || section >= numberOfSections()) return {};
  auto& s = sections_[static_cast<std::size_t>(section)];
  return {0, s.top, bounds().width(), s.headerHeight};
}

Rect TableView::rectForFooterInSection(std::int64_t section) const {
  if (section < 0 || section >= numberOfSections()) return {};
  auto& s = sections_[static_cast<std::size_t>(section)];
  return {0, rowsEnd(s), bounds().width(), s.footerHeight};
}

Rect TableView::rectForRowAtIndexPath(IndexPath ip) const {
  if (!isValid(ip)) return {};
  auto& s = sections_[static_cast<std::size_t>(ip.section)];
  const double top = rowTop(s, ip.row);
  // The height is the next entry minus this one, which works for the last row thanks to the end
  // entry.
  return {0, top, bounds().width(), rowTop(s, ip.row + 1) - top};
}

std::pair<std::size_t, std::size_t> TableView::sectionsMeeting(double y0, double y1) const {
  // Sections follow each other down the table: each spans from its top to the next one's top,
  // so the first that can meet the band is the last one starting at or above y0.
  auto after = std::upper_bound(sections_.begin(), sections_.end(), y0,
                                [](double y, const Section& sec) { return y < sec.top; });
  // The range is half-open, [first, last). With tops 0, 124 and 248 and a band from 130 to 200,
  // upper_bound finds index 2, so first is 1. lower_bound finds the first top at or below... at or
  // after 200, index 2. The range is therefore section 1 alone.
  std::size_t first = after == sections_.begin() ? 0 : static_cast<std::size_t>(after - sections_.begin()) - 1;
  auto below = std::lower_bound(sections_.begin(), sections_.end(), y1,
                                [](const Section& sec, double y) { return sec.top < y; });
  std::size_t last = static_cast<std::size_t>(below - sections_.begin());
  // An empty band still gives a range whose end is not before its start.
  return {first, std::max(first, last)};
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) const {
  if (p.x < 0 || p.x >= bounds().width()) return std::nullopt;
  // A band of zero width would miss a section whose top is exactly p.y, since lower_bound would
  // stop on that section. Widening the band to the next double includes it.
  auto [first, last] = sectionsMeeting(p.y, std::nextafter(p.y, INFINITY));
  for (std::size_t s = first; s < last; ++s) {
    auto& sec = sections_[s];
    if (sec.rows() == 0 || p.y < rowTop(sec, 0) || p.y >= rowsEnd(sec)) continue;
    auto begin = rowTops_.begin() + static_cast<std::ptrdiff_t>(sec.firstTop);
    // With row tops 18, 62 and 106, a point at 70 finds the entry 106 at position 2, which gives
    // row 1.
    auto it = std::upper_bound(begin, begin + sec.rows() + 1, p.y);
    auto r = static_cast<std::int64_t>(it - begin) - 1;
    if (r >= 0 && r < sec.rows()) return IndexPath{static_cast<std::int64_t>(s), r};
  }
  return std::nullopt;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell) const {
  // A linear scan over the visible rows only; a cell not on screen gives no index path.
  for (auto& [ip, c] : visible_) {
    if (c.get() == cell) return ip;
  }
  return std::nullopt;
}

TableViewCellPtr TableView::cellForRowAtIndexPath(IndexPath ip) const {
  auto it = visible_.find(ip);
  return it == visible_.end() ? nullptr : it->second;
}

std::size_t TableView::cellsCreated(const std::string& reuseIdentifier) const {
  auto it = cellsCreatedById_.find(reuseIdentifier);
  // Counts the cells that this table showed for the first time under each identifier (see tile),
  // not cells taken from the pool.
  return it == cellsCreatedById_.end() ? 0 : it->second;
}

std::vector<TableViewCellPtr> TableView::visibleCells() const {
  std::vector<TableViewCellPtr> out;
  for (auto& [ip, c] : visible_) out.push_back(c);
  return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
  std::vector<IndexPath> out;
  for (auto& [ip, c] : visible_) out.push_back(ip);
  return out;
}

ViewPtr TableView::headerViewForSection(std::int64_t section) const {
  auto it = supplementary_.find({section, true});
  return it == supplementary_.end() ? nullptr : it->second;
}

ViewPtr TableView::footerViewForSection(std::int64_t section) const {
  auto it = supplementary_.find({section, false});
  return it == supplementary_.end() ? nullptr : it->second;
}

void TableView::recycle(IndexPath ip) {
  auto it = visible_.find(ip);
  if (it == visible_.end()) return;
  auto cell = it->second;
  visible_.erase(it);
  // During a tiling pass the cell stays in the view tree until the pass ends. A cell dequeued
  // again in the same pass is then never removed and re-added.
  if (tiling_) {
    leaving_.push_back(cell);
  } else {
    cell->removeFromSuperview();
  }
  if (auto d = delegate_.lock()) d->didEndDisplayingCell(*this, cell, ip);
  // Cells with an empty identifier are not pooled, so they are dropped once nothing else holds
  // them.
  if (!cell->reuseIdentifier().empty()) pool_[cell->reuseIdentifier()].push_back(cell);
}

void TableView::recycleAll() {
  std::vector<IndexPath> ips;
  // The paths are collected first because recycle erases entries from visible_.
  for (auto& [ip, c] : visible_) ips.push_back(ip);
  for (auto& ip : ips) recycle(ip);
  for (auto& [key, v] : supplementary_) {
    v->removeFromSuperview();
    // Only header and footer views with a reuse identifier go back to the pool. Other views from
    // the delegate are just removed.
    if (auto hf = std::dynamic_pointer_cast<TableViewHeaderFooterView>(v); hf && !hf->reuseIdentifier().empty())
      headerPool_[hf->reuseIdentifier()].push_back(hf);
  }
  supplementary_.clear();
}

void TableView::placeSupplementary(std::int64_t section, bool header, Rect visible) {
  Rect r = header ? rectForHeaderInSection(section) : rectForFooterInSection(section);
  std::pair<std::int64_t, bool> key{section, header};
  auto it = supplementary_.find(key);
  // A header with no height, or one off screen, is taken down and pooled as in recycleAll.
  bool shows = r.height() > 0 && r.intersects(visible);
  if (!shows) {
    if (it != supplementary_.end()) {
      auto v = it->second;
      supplementary_.erase(it);
      v->removeFromSuperview();
      if (auto hf = std::dynamic_pointer_cast<TableViewHeaderFooterView>(v); hf && !hf->reuseIdentifier().empty())
        headerPool_[hf->reuseIdentifier()].push_back(hf);
    }
    return;
  }
  if (it != supplementary_.end()) {
    // A header already shown is only moved, so the delegate is not asked again while it stays on
    // screen.
    it->second->setFrame(r);
    return;
  }
  ViewPtr v;
  auto d = delegate_.lock();
  if (d) v = header ? d->viewForHeaderInSection(*this, section) : d->viewForFooterInSection(*this, section);
  if (!v) {
    auto ds = dataSource_.lock();
    std::optional<std::string> title;
    if (ds) title = header ? ds->titleForHeaderInSection(*this, section) : ds->titleForFooterInSection(*this, section);
    // With neither a view nor a title, the section shows nothing, even if it was given a height.
    if (!title) return;
    auto hf = TableViewHeaderFooterView::create();
    hf->textLabel()->setText(*title);
    v = hf;
  }
  v->setFrame(r);
  addSubview(v);
  supplementary_[key] = v;
}

void TableView::tile(bool force) {
  // Changes to the offset and layout made during a pass call tile again. The flag turns those
  // calls into no-ops, and Guard clears it on every way out.
  if (tiling_) return;
  tiling_ = true;
  struct Guard {
    bool& b;
    ~Guard() { b = false; }
  } guard{tiling_};
  // Keeps the table alive through the data source and delegate calls below.
  auto self = shared_from_this();
  if (!loaded_) recomputeGeometry();
  if (force) recycleAll();
  Rect b = bounds();
  Rect visible{b.x(), b.y(), b.width(), b.height()};
  // Rows that left the screen go back to the pool first, so the new ones can reuse them.
  std::vector<IndexPath> gone;
  for (auto& [ip, c] : visible_) {
    Rect r = rectForRowAtIndexPath(ip);
    // Rows whose index path no longer exists after a reload go too, not only those off screen.
    if (!isValid(ip) || !(r.y() < visible.maxY() && r.maxY() > visible.y())) gone.push_back(ip);
  }
  for (auto& ip : gone) recycle(ip);
  auto ds = dataSource_.lock();
  // Only the sections on screen are looked at: the work of a pass does not grow with the list.
  const auto [firstShown, lastShown] = sectionsMeeting(visible.y(), visible.maxY());
  // A table with no height or no data source shows no rows.
  if (b.height() > 0 && ds) {
    for (std::size_t s = firstShown; s < lastShown; ++s) {
      auto& sec = sections_[s];
      if (sec.rows() == 0 || rowsEnd(sec) <= visible.y() || rowTop(sec, 0) >= visible.maxY()) continue;
      auto begin = rowTops_.begin() + static_cast<std::ptrdiff_t>(sec.firstTop);
      auto it = std::upper_bound(begin, begin + sec.rows() + 1, visible.y());
      // Starts at the row containing the top of the bounds, found by binary search, rather than at
      // row 0.
      auto first = std::max<std::int64_t>(0, static_cast<std::int64_t>(it - begin) - 1);
      for (std::int64_t r = first; r < sec.rows(); ++r) {
        double top = rowTop(sec, r), bottom = rowTop(sec, r + 1);
        // Rows below the bounds end the section.
        if (top >= visible.maxY()) break;
        if (bottom <= visible.y()) continue;
        IndexPath ip{static_cast<std::int64_t>(s), r};
        Rect frame{0, top, b.width(), bottom - top};
        // A row already on screen keeps its cell and is only moved.
        if (auto c = cellForRowAtIndexPath(ip)) {
          c->setFrame(frame);
          continue;
        }
        auto cell = ds->cellForRowAtIndexPath(*this, ip);
        if (!cell) {
          plat::log("TableView: the data source gave no cell for a row");
          continue;
        }
        // Counts a cell only the first time this table shows it. A cell taken from the pool keeps
        // its mark and is not counted again.
        if (cell->shownBy_ != this) {
          cell->shownBy_ = this;
          ++cellsCreated_;
          ++cellsCreatedById_[cell->reuseIdentifier()];
        }
        cell->setFrame(frame);
        cell->setSelected(selected_.count(ip) > 0);
        if (cell->isEditing() != editing_) cell->setEditing(editing_, false);
        std::size_t index = backgroundView_ ? 1 : 0;
        // Above the background view, and below the headers and footers, which are added on top
        // with addSubview.
        insertSubview(cell, index);
        // A shown row is laid out for its new content (also one that never left this table).
        cell->setNeedsLayout();
        visible_[ip] = cell;
        // The cell is laid out before willDisplayCell, so the delegate sees its final frames.
        cell->layoutIfNeeded();
        if (auto d = delegate_.lock()) d->willDisplayCell(*this, cell, ip);
      }
    }
  }
  // Headers and footers of sections that left the screen go first, then those on screen are placed.
  std::vector<std::pair<std::int64_t, bool>> left;
  for (const auto& [key, view] : supplementary_) {
    // Headers and footers outside the range of shown sections are passed to placeSupplementary,
    // which takes them down, because they no longer meet the bounds.
    if (key.first < static_cast<std::int64_t>(firstShown) || key.first >= static_cast<std::int64_t>(lastShown))
      left.push_back(key);
  }
  for (const auto& [section, header] : left) placeSupplementary(section, header, visible);
  for (std::size_t s = firstShown; s < lastShown; ++s) {
    placeSupplementary(static_cast<std::int64_t>(s), true, visible);
    placeSupplementary(static_cast<std::int64_t>(s), false, visible);
  }
  // Rows recycled in this pass and not shown again leave the table now.
  auto leaving = std::move(leaving_);
  // Clearing after the move guarantees the member is empty for the next pass.
  leaving_.clear();
  for (auto& cell : leaving) {
    // A cell recycled and then dequeued again in this pass is back in visible_ and stays.
    bool shown = std::any_of(visible_.begin(), visible_.end(), [&](const auto& v) { return v.second == cell; });
    if (!shown && cell->superview().get() == this) cell->removeFromSuperview();
  }
}

void TableView::layoutTableViews() {
  Rect b = bounds();
  // The header and footer views keep their own heights and span the table's width. The footer sits
  // where the last section ends.
  if (tableHeader_) tableHeader_->setFrame({0, 0, b.width(), tableHeader_->bounds().height()});
  if (tableFooter_) tableFooter_->setFrame({0, sectionsEnd_, b.width(), tableFooter_->bounds().height()});
  if (backgroundView_) backgroundView_->setFrame(b);
}

void TableView::reloadData() {
  recomputeGeometry();
  // Forced, so every cell goes back to the pool and every row is asked for again.
  tile(true);
  layoutTableViews();
  notifyReloadData();
}

void TableView::reloadRowsAtIndexPaths(const std::vector<IndexPath>& rows, TableViewRowAnimation animation) {
  lastAnimation_ = animation;
  // Inside a batch only the animation is recorded; the reload at the outermost endUpdates covers
  // the rows.
  if (updateDepth_ > 0) return;
  recomputeGeometry();
  // Recycling these rows after the geometry update makes the unforced tile ask the data source for
  // them again, while other rows keep their cells.
  for (auto& ip : rows) recycle(ip);
  tile(false);
  layoutTableViews();
  notifyReloadData();
}

void TableView::reloadSections(const std::set<std::int64_t>& sections, TableViewRowAnimation animation) {
  lastAnimation_ = animation;
  if (updateDepth_ > 0) return;
  recomputeGeometry();
  std::vector<IndexPath> ips;
  for (auto& [ip, c] : visible_) {
    if (sections.count(ip.section)) ips.push_back(ip);
  }
  for (auto& ip : ips) recycle(ip);
  tile(true);
  layoutTableViews();
  notifyReloadData();
}

void TableView::shiftSelection(std::int64_t section, std::int64_t from, std::int64_t by) {
  std::set<IndexPath> out;
  for (auto ip : selected_) {
    if (ip.section == section && ip.row >= from) {
      // The rows removed are [from, from - by). With rows 2 and 5 selected, deleting row 2 drops 2
      // and moves 5 to 4, while inserting at 2 moves them to 3 and 6.
      if (by < 0 && ip.row < from - by) continue;  // a deleted row
      ip.row += by;
    }
    out.insert(ip);
  }
  selected_ = std::move(out);
}

void TableView::insertRowsAtIndexPaths(const std::vector<IndexPath>& rows, TableViewRowAnimation animation) {
  auto sorted = rows;
  // Ascending, so each later insertion's row is already in the numbering after the earlier
  // insertions.
  std::sort(sorted.begin(), sorted.end());
  for (auto& ip : sorted) shiftSelection(ip.section, ip.row, 1);
  lastAnimation_ = animation;
  if (updateDepth_ == 0) reloadData();
}

void TableView::deleteRowsAtIndexPaths(const std::vector<IndexPath>& rows, TableViewRowAnimation animation) {
  auto sorted = rows;
  // Descending, so deleting a later row never renumbers an earlier one still to be processed.
  std::sort(sorted.rbegin(), sorted.rend());
  for (auto& ip : sorted) shiftSelection(ip.section, ip.row, -1);
  lastAnimation_ = animation;
  if (updateDepth_ == 0) reloadData();
}

void TableView::insertSections(const std::set<std::int64_t>& sections, TableViewRowAnimation animation) {
  lastAnimation_ = animation;
  // Sections added at the end leave the others where they are: only the new ones are asked for
  // their heights, the rows on screen keep their cells and the selection stays.
  if (updateDepth_ == 0 && appendSections(sections)) return;
  // Any other change to the sections drops the whole selection, since index paths cannot be mapped
  // across it.
  selected_.clear();
  if (updateDepth_ == 0) reloadData();
}

void TableView::deleteSections(const std::set<std::int64_t>&, TableViewRowAnimation animation) {
  selected_.clear();
  lastAnimation_ = animation;
  if (updateDepth_ == 0) reloadData();
}

void TableView::beginUpdates() { ++updateDepth_; }

void TableView::endUpdates() {
  // An unmatched end is ignored. Only the end closing the outermost batch reloads.
  if (updateDepth_ == 0) return;
  if (--updateDepth_ == 0) reloadData();
}

void TableView::performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion) {
  beginUpdates();
  if (updates) updates();
  endUpdates();
  // The completion is always reported as finished, and it runs on a later delivery, not inside
  // this call.
  if (completion) Runtime::current().deliver([completion] { completion(true); });
}

void TableView::scrollToRowAtIndexPath(IndexPath ip, TableViewScrollPosition position, bool animated) {
  if (!loaded_) recomputeGeometry();
  if (!isValid(ip)) {
    plat::log("TableView: scroll to a row outside the table ignored");
    return;
  }
  Rect r = rectForRowAtIndexPath(ip);
  Rect b = bounds();
  // Uses the plain content inset, not the adjusted one used by scrollRectToVisible.
  EdgeInsets in = contentInset();
  Point o = contentOffset();
  switch (position) {
    case TableViewScrollPosition::Top:
      o.y = r.y() - in.top;
      break;
    case TableViewScrollPosition::Middle:
      // Centres the row in the space between the insets. A row whose middle is at 500 in a
      // 400-high table with no insets gives an offset of 300.
      o.y = r.midY() - (b.height() - in.top - in.bottom) / 2 - in.top;
      break;
    case TableViewScrollPosition::Bottom:
      o.y = r.maxY() - b.height() + in.bottom;
      break;
    case TableViewScrollPosition::None:
      // None scrolls only as far as needed, to the nearer edge. A row already fully visible leaves
      // the offset unchanged.
      if (r.y() < o.y + in.top) o.y = r.y() - in.top;
      else if (r.maxY() > o.y + b.height() - in.bottom) o.y = r.maxY() - b.height() + in.bottom;
      break;
  }
  Point lo = minContentOffset(), hi = maxContentOffset();
  // Only the vertical offset is set and clamped; the horizontal one stays as it is.
  o.y = std::clamp(o.y, lo.y, hi.y);
  setContentOffset(o, animated);
}

void TableView::selectRowAtIndexPath(std::optional<IndexPath> ip, bool animated, TableViewScrollPosition position) {
  bool multiple = editing_ ? allowsMultipleEditing_ : allowsMultiple_;
  if (!ip) {
    // Iterates over a copy because deselecting erases from selected_. Selection made in code sends
    // no delegate callbacks.
    for (auto s : std::set<IndexPath>(selected_)) deselectRowAtIndexPath(s, animated);
    return;
  }
  if (!isValid(*ip)) return;
  if (!multiple) {
    for (auto s : std::set<IndexPath>(selected_)) {
      if (s != *ip) deselectRowAtIndexPath(s, animated);
    }
  }
  selected_.insert(*ip);
  // Rows off screen are only recorded; tile marks their cell when it is shown.
  if (auto c = cellForRowAtIndexPath(*ip)) c->setSelected(true, animated);
  if (position != TableViewScrollPosition::None) scrollToRowAtIndexPath(*ip, position, animated);
}

void TableView::deselectRowAtIndexPath(IndexPath ip, bool animated) {
  selected_.erase(ip);
  if (auto c = cellForRowAtIndexPath(ip)) c->setSelected(false, animated);
}

std::optional<IndexPath> TableView::indexPathForSelectedRow() const {
  if (selected_.empty()) return std::nullopt;
  // The set is ordered, so this is the first selected row by index path, not the latest one
  // selected.
  return *selected_.begin();
}

void TableView::setEditing(bool editing, bool animated) {
  editing_ = editing;
  // Only visible cells are told; cells shown later pick up the mode in tile.
  for (auto& [ip, c] : visible_) c->setEditing(editing, animated);
}

void TableView::layoutSubviews() {
  ScrollView::layoutSubviews();
  const bool marked = needsLayout();
  tile(false);
  layoutTableViews();
  // The rows this pass showed or took away were placed and laid out by it, but adding and
  // removing their views marked the table again: during a layout pass that asks for no turn, so
  // the mark would leave a pass with nothing to do for whatever turn comes next.
  if (!marked) clearNeedsLayout();
}

void TableView::contentOffsetDidChange() {
  if (loaded_) tile(false);
}

void TableView::boundsSizeDidChange() {
  if (!loaded_) return;
  // A width change makes the content as wide as the table and stretches the rows on screen.
  setContentSize({bounds().width(), contentSize().height});
  for (auto& [ip, c] : visible_) c->setFrame(rectForRowAtIndexPath(ip));
  setNeedsLayout();
}

// Touches: highlight on touch-down, select on release; a pan that takes over cancels.

void TableView::touchesBegan(const Touch& t) {
  touchRow_.reset();
  // A touch that cannot select does not highlight either.
  bool can = editing_ ? allowsSelectionEditing_ : allowsSelection_;
  if (!can) return;
  auto ip = indexPathForRowAtPoint(t.locationIn(this));
  if (!ip) return;
  auto self = shared_from_this();
  // The delegate can refuse the highlight, and then the touch does not select either, since
  // touchRow_ stays empty.
  if (auto d = delegate_.lock(); d && !d->shouldHighlightRowAtIndexPath(*this, *ip)) return;
  touchRow_ = ip;
  if (auto c = cellForRowAtIndexPath(*ip)) c->setHighlighted(true);
}

void TableView::touchesMoved(const Touch& t) { (void)t; }

void TableView::touchesEnded(const Touch& t) {
  (void)t;
  endTouch(true);
}

void TableView::touchesCancelled(const Touch& t) {
  (void)t;
  endTouch(false);
}

void TableView::endTouch(bool select) {
  auto ip = touchRow_;
  touchRow_.reset();
  if (!ip) return;
  auto self = shared_from_this();
  if (auto c = cellForRowAtIndexPath(*ip)) c->setHighlighted(false);
  // A cancelled touch only removes the highlight. A row that a reload removed meanwhile is not
  // selected.
  if (!select || !isValid(*ip)) return;
  auto d = delegate_.lock();
  // The delegate may select a different row or return none to refuse.
  std::optional<IndexPath> target = d ? d->willSelectRowAtIndexPath(*this, *ip) : ip;
  if (!target || !isValid(*target)) return;
  bool multiple = editing_ ? allowsMultipleEditing_ : allowsMultiple_;
  // With multiple selection, tapping a selected row deselects it.
  if (multiple && selected_.count(*target)) {
    deselectRowAtIndexPath(*target, false);
    if (d) d->didDeselectRowAtIndexPath(*this, *target);
    return;
  }
  if (!multiple) {
    // Single selection deselects every other row and reports each one before the new selection.
    for (auto s : std::set<IndexPath>(selected_)) {
      if (s == *target) continue;
      deselectRowAtIndexPath(s, false);
      if (d) d->didDeselectRowAtIndexPath(*this, s);
    }
  }
  selected_.insert(*target);
  if (auto c = cellForRowAtIndexPath(*target)) c->setSelected(true);
  if (d) d->didSelectRowAtIndexPath(*this, *target);
}

}  // namespace plat::ui
