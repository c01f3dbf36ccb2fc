#pragma once
// The table view: sections of rows with headers and footers, in plain or grouped style. Only
// the rows on screen exist as cells; cells that leave the screen go to a reuse pool per
// identifier and come back through dequeue (after prepareForReuse). Heights come from the
// delegate or from the table's fixed values; the content size is their sum. A tap highlights
// the row (when the delegate allows) and selects it on release; a pan cancels the tap.
#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "plat/ui/controls.h"
#include "plat/ui/scroll_view.h"

namespace plat::ui {

struct IndexPath {
  std::int64_t section = 0;
  std::int64_t row = 0;
  static IndexPath forRow(std::int64_t row, std::int64_t section) { return {section, row}; }
  static IndexPath forItem(std::int64_t item, std::int64_t section) { return {section, item}; }
  std::int64_t item() const { return row; }
  auto operator<=>(const IndexPath&) const = default;
};

enum class TableViewStyle { Plain, Grouped, InsetGrouped };
enum class TableViewScrollPosition { None, Top, Middle, Bottom };
enum class TableViewRowAnimation { Fade, Right, Left, Top, Bottom, None, Middle, Automatic };
enum class TableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class TableViewCellSelectionStyle { None, Blue, Gray, Default };
enum class TableViewCellSeparatorStyle { None, SingleLine };
enum class TableViewCellAccessoryType { None, DisclosureIndicator, DetailDisclosureButton, Checkmark, DetailButton };
enum class TableViewCellEditingStyle { None, Delete, Insert };

class TableView;

class TableViewCell : public View {
 public:
  std::string className() const override { return "TableViewCell"; }
  // initWithStyle:reuseIdentifier:
  static std::shared_ptr<TableViewCell> create(TableViewCellStyle style = TableViewCellStyle::Default,
                                               std::string reuseIdentifier = {});
  // The set-up of a new cell (content view, labels). Subclasses that build their views here
  // call the base first; the table's factory runs it for registered classes without their
  // own create(style, identifier).
  virtual void initWithStyle(TableViewCellStyle style, const std::string& reuseIdentifier);

  const std::string& reuseIdentifier() const { return reuseId_; }
  TableViewCellStyle style() const { return style_; }
  const ViewPtr& contentView() const { return content_; }
  // The style's label and image views join the content view when first asked for, so cells
  // that build their own views carry none of them.
  const LabelPtr& textLabel() const;
  const LabelPtr& detailTextLabel() const;
  const ImageViewPtr& imageView() const;
  const ViewPtr& backgroundView() const { return backgroundView_; }
  void setBackgroundView(ViewPtr v);
  const ViewPtr& selectedBackgroundView() const { return selectedBackgroundView_; }
  void setSelectedBackgroundView(ViewPtr v);
  TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
  void setSelectionStyle(TableViewCellSelectionStyle s) { changeDrawn(selectionStyle_, s); }
  TableViewCellAccessoryType accessoryType() const { return accessory_; }
  void setAccessoryType(TableViewCellAccessoryType a) { changeDrawn(accessory_, a); }
  EdgeInsets separatorInset() const { return separatorInset_; }
  void setSeparatorInset(EdgeInsets i) { changeDrawn(separatorInset_, i); }

  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected, bool animated = false);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted, bool animated = false);
  bool isEditing() const { return editing_; }
  virtual void setEditing(bool editing, bool animated = false);

  // Called when the cell comes out of the reuse pool: the base clears selection and highlight.
  virtual void prepareForReuse();
  void layoutSubviews() override;

 private:
  friend class TableView;
  std::string reuseId_;
  // The table that showed this cell first (counts each cell once).
  const void* shownBy_ = nullptr;
  TableViewCellStyle style_ = TableViewCellStyle::Default;
  // Puts a style view into the content view below the cell's own views, in the order image,
  // text, detail.
  void addStyleView(const ViewPtr& v) const;
  ViewPtr content_, backgroundView_, selectedBackgroundView_;
  mutable LabelPtr textLabel_, detailLabel_;
  mutable ImageViewPtr imageView_;
  TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Default;
  TableViewCellAccessoryType accessory_ = TableViewCellAccessoryType::None;
  EdgeInsets separatorInset_{0, 15, 0, 0};
  bool selected_ = false, highlighted_ = false, editing_ = false, initialised_ = false;
};
using TableViewCellPtr = std::shared_ptr<TableViewCell>;

// A reusable section header or footer with a title label.
class TableViewHeaderFooterView : public View {
 public:
  std::string className() const override { return "TableViewHeaderFooterView"; }
  // initWithReuseIdentifier:
  static std::shared_ptr<TableViewHeaderFooterView> create(std::string reuseIdentifier = {});
  virtual void initWithReuseIdentifier(const std::string& reuseIdentifier);
  const std::string& reuseIdentifier() const { return reuseId_; }
  const ViewPtr& contentView() const { return content_; }
  const LabelPtr& textLabel() const { return textLabel_; }
  virtual void prepareForReuse() {}
  void layoutSubviews() override;

 private:
  std::string reuseId_;
  ViewPtr content_;
  LabelPtr textLabel_;
  bool initialised_ = false;
};
using TableViewHeaderFooterViewPtr = std::shared_ptr<TableViewHeaderFooterView>;

class TableViewDataSource {
 public:
  virtual ~TableViewDataSource() = default;
  virtual std::int64_t numberOfSectionsInTableView(TableView&) { return 1; }
  // tableView:numberOfRowsInSection:
  virtual std::int64_t numberOfRowsInSection(TableView&, std::int64_t section) = 0;
  // tableView:cellForRowAtIndexPath:
  virtual TableViewCellPtr cellForRowAtIndexPath(TableView&, IndexPath indexPath) = 0;
  // tableView:titleForHeaderInSection: / titleForFooterInSection:
  virtual std::optional<std::string> titleForHeaderInSection(TableView&, std::int64_t) { return std::nullopt; }
  virtual std::optional<std::string> titleForFooterInSection(TableView&, std::int64_t) { return std::nullopt; }
  // tableView:canEditRowAtIndexPath:
  virtual bool canEditRowAtIndexPath(TableView&, IndexPath) { return true; }
  // tableView:commitEditingStyle:forRowAtIndexPath:
  virtual void commitEditingStyle(TableView&, TableViewCellEditingStyle, IndexPath) {}
};

// Heights answer none when the delegate leaves them to the table's fixed values.
class TableViewDelegate : public virtual ScrollViewDelegate {
 public:
  // tableView:heightForRowAtIndexPath:
  virtual std::optional<double> heightForRowAtIndexPath(TableView&, IndexPath) { return std::nullopt; }
  virtual std::optional<double> heightForHeaderInSection(TableView&, std::int64_t) { return std::nullopt; }
  virtual std::optional<double> heightForFooterInSection(TableView&, std::int64_t) { return std::nullopt; }
  virtual ViewPtr viewForHeaderInSection(TableView&, std::int64_t) { return nullptr; }
  virtual ViewPtr viewForFooterInSection(TableView&, std::int64_t) { return nullptr; }
  // tableView:willDisplayCell:forRowAtIndexPath:
  virtual void willDisplayCell(TableView&, const TableViewCellPtr&, IndexPath) {}
  virtual void didEndDisplayingCell(TableView&, const TableViewCellPtr&, IndexPath) {}
  virtual bool shouldHighlightRowAtIndexPath(TableView&, IndexPath) { return true; }
  // tableView:willSelectRowAtIndexPath: — none refuses the selection.
  virtual std::optional<IndexPath> willSelectRowAtIndexPath(TableView&, IndexPath ip) { return ip; }
  virtual void didSelectRowAtIndexPath(TableView&, IndexPath) {}
  virtual void didDeselectRowAtIndexPath(TableView&, IndexPath) {}
  virtual TableViewCellEditingStyle editingStyleForRowAtIndexPath(TableView&, IndexPath) {
    return TableViewCellEditingStyle::Delete;
  }
};

class TableView : public ScrollView {
 public:
  TableView();
  ~TableView() override;
  std::string className() const override { return "TableView"; }
  // initWithFrame:style:
  static std::shared_ptr<TableView> create(Rect frame = {}, TableViewStyle style = TableViewStyle::Plain);
  TableViewStyle style() const { return style_; }

  void setDataSource(std::weak_ptr<TableViewDataSource> d) { dataSource_ = std::move(d); }
  std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDelegate(std::weak_ptr<TableViewDelegate> d);
  std::shared_ptr<TableViewDelegate> delegate() const { return delegate_.lock(); }

  // Fixed heights used when the delegate answers none. Headers and footers without a height
  // of their own: plain style 0 (sectionHeaderHeight when there is a title or view), grouped
  // style the section values.
  double rowHeight() const { return rowHeight_; }
  void setRowHeight(double h) { rowHeight_ = h; }
  double sectionHeaderHeight() const { return headerHeight_; }
  void setSectionHeaderHeight(double h) { headerHeight_ = h; }
  double sectionFooterHeight() const { return footerHeight_; }
  void setSectionFooterHeight(double h) { footerHeight_ = h; }
  double estimatedRowHeight() const { return estimatedRowHeight_; }
  void setEstimatedRowHeight(double h) { estimatedRowHeight_ = h; }
  double sectionHeaderTopPadding() const { return headerTopPadding_; }
  void setSectionHeaderTopPadding(double p) { headerTopPadding_ = p; }

  TableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
  void setSeparatorStyle(TableViewCellSeparatorStyle s) { changeDrawn(separatorStyle_, s); }
  OptColor separatorColor() const { return separatorColor_; }
  void setSeparatorColor(OptColor c) { changeDrawn(separatorColor_, c); }
  EdgeInsets separatorInset() const { return separatorInset_; }
  void setSeparatorInset(EdgeInsets i) { changeDrawn(separatorInset_, i); }

  // Views above the first and below the last section (their heights count).
  const ViewPtr& tableHeaderView() const { return tableHeader_; }
  void setTableHeaderView(ViewPtr v);
  const ViewPtr& tableFooterView() const { return tableFooter_; }
  void setTableFooterView(ViewPtr v);
  const ViewPtr& backgroundView() const { return backgroundView_; }
  void setBackgroundView(ViewPtr v);

  // Registration and reuse -----------------------------------------------------------------------
  using CellFactory = std::function<TableViewCellPtr(const std::string& reuseIdentifier)>;
  using HeaderFooterFactory = std::function<TableViewHeaderFooterViewPtr(const std::string& reuseIdentifier)>;
  // registerClass:forCellReuseIdentifier: — T::create(style, identifier) when T declares it,
  // else a new T with initWithStyle.
  template <class T>
  void registerClass(const std::string& reuseIdentifier) {
    registerCellFactory(reuseIdentifier, [](const std::string& id) -> TableViewCellPtr {
      if constexpr (requires {
                      { T::create(TableViewCellStyle::Default, id) } -> std::same_as<std::shared_ptr<T>>;
                    }) {
        return T::create(TableViewCellStyle::Default, id);
      } else {
        auto c = std::make_shared<T>();
        c->initWithStyle(TableViewCellStyle::Default, id);
        return c;
      }
    });
  }
  void registerCellFactory(const std::string& reuseIdentifier, CellFactory factory);
  // registerClass:forHeaderFooterViewReuseIdentifier:
  template <class T>
  void registerHeaderFooterClass(const std::string& reuseIdentifier) {
    registerHeaderFooterFactory(reuseIdentifier, [](const std::string& id) -> TableViewHeaderFooterViewPtr {
      auto v = std::make_shared<T>();
      v->initWithReuseIdentifier(id);
      return v;
    });
  }
  void registerHeaderFooterFactory(const std::string& reuseIdentifier, HeaderFooterFactory factory);
  // A free cell of that identifier, or a new one of the registered class; none otherwise.
  TableViewCellPtr dequeueReusableCellWithIdentifier(const std::string& reuseIdentifier);
  // dequeueReusableCellWithIdentifier:forIndexPath: — always a cell (a plain one, logged, when
  // nothing is registered under the identifier).
  TableViewCellPtr dequeueReusableCellWithIdentifier(const std::string& reuseIdentifier, IndexPath indexPath);
  TableViewHeaderFooterViewPtr dequeueReusableHeaderFooterViewWithIdentifier(const std::string& reuseIdentifier);
  // Cells this table has shown that did not come out of its pool: made by its factories or
  // handed over new by the data source (tests and benchmarks of reuse). With an identifier, only
  // the cells of that identifier.
  std::size_t cellsCreated() const { return cellsCreated_; }
  std::size_t cellsCreated(const std::string& reuseIdentifier) const;

  // Data --------------------------------------------------------------------------------------
  // Asks the data source again, drops the shown cells into the pool and shows the rows at the
  // current offset.
  void reloadData();
  void reloadRowsAtIndexPaths(const std::vector<IndexPath>& rows, TableViewRowAnimation animation);
  void reloadSections(const std::set<std::int64_t>& sections, TableViewRowAnimation animation);
  void insertRowsAtIndexPaths(const std::vector<IndexPath>& rows, TableViewRowAnimation animation);
  void deleteRowsAtIndexPaths(const std::vector<IndexPath>& rows, TableViewRowAnimation animation);
  // Sections added after the last one (a page appended to a list) are the only ones measured;
  // the shown rows keep their cells and the selection stays. Any other insertion reloads.
  void insertSections(const std::set<std::int64_t>& sections, TableViewRowAnimation animation);
  void deleteSections(const std::set<std::int64_t>& sections, TableViewRowAnimation animation);
  void beginUpdates();
  void endUpdates();
  void performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion = nullptr);
  // The animation of the last row or section change (recorded, drawn by a renderer).
  std::optional<TableViewRowAnimation> lastRowAnimation() const { return lastAnimation_; }

  std::int64_t numberOfSections() const { return static_cast<std::int64_t>(sections_.size()); }
  std::int64_t numberOfRowsInSection(std::int64_t section) const;
  std::int64_t totalRows() const;

  // Geometry (content coordinates) ----------------------------------------------------------------
  Rect rectForSection(std::int64_t section) const;
  Rect rectForHeaderInSection(std::int64_t section) const;
  Rect rectForFooterInSection(std::int64_t section) const;
  Rect rectForRowAtIndexPath(IndexPath ip) const;
  std::optional<IndexPath> indexPathForRowAtPoint(Point p) const;
  std::optional<IndexPath> indexPathForCell(const TableViewCell* cell) const;
  // The shown cell of a row; none when the row is off screen.
  TableViewCellPtr cellForRowAtIndexPath(IndexPath ip) const;
  std::vector<TableViewCellPtr> visibleCells() const;
  std::vector<IndexPath> indexPathsForVisibleRows() const;
  ViewPtr headerViewForSection(std::int64_t section) const;
  ViewPtr footerViewForSection(std::int64_t section) const;
  // Out-of-range rows are ignored (logged).
  void scrollToRowAtIndexPath(IndexPath ip, TableViewScrollPosition position, bool animated);

  // Selection and editing ------------------------------------------------------------------------
  bool allowsSelection() const { return allowsSelection_; }
  void setAllowsSelection(bool a) { allowsSelection_ = a; }
  bool allowsMultipleSelection() const { return allowsMultiple_; }
  void setAllowsMultipleSelection(bool a) { allowsMultiple_ = a; }
  bool allowsSelectionDuringEditing() const { return allowsSelectionEditing_; }
  void setAllowsSelectionDuringEditing(bool a) { allowsSelectionEditing_ = a; }
  bool allowsMultipleSelectionDuringEditing() const { return allowsMultipleEditing_; }
  void setAllowsMultipleSelectionDuringEditing(bool a) { allowsMultipleEditing_ = a; }
  // Programmatic selection: no delegate calls.
  void selectRowAtIndexPath(std::optional<IndexPath> ip, bool animated, TableViewScrollPosition position);
  void deselectRowAtIndexPath(IndexPath ip, bool animated);
  std::optional<IndexPath> indexPathForSelectedRow() const;
  std::vector<IndexPath> indexPathsForSelectedRows() const { return {selected_.begin(), selected_.end()}; }
  bool isEditing() const { return editing_; }
  virtual void setEditing(bool editing, bool animated = false);

  void layoutSubviews() override;
  void touchesBegan(const Touch& t) override;
  void touchesMoved(const Touch& t) override;
  void touchesEnded(const Touch& t) override;
  void touchesCancelled(const Touch& t) override;

 protected:
  void contentOffsetDidChange() override;
  void boundsSizeDidChange() override;

 private:
  // A section's rows keep their tops in rowTops_ from firstTop on: one top per row, then the end
  // of its rows (so a section without rows still has one entry). One flat array for the whole
  // table: a reload of thousands of sections makes no allocation per section.
  struct Section {
    double top = 0, headerHeight = 0, footerHeight = 0;
    std::size_t firstTop = 0;
    std::int64_t rowCount = 0;
    std::int64_t rows() const { return rowCount; }
  };
  struct Supplementary {
    ViewPtr view;
    bool header;
  };
  void recomputeGeometry();
  // Adds section s from y down (its header, rows and footer as the delegate gives them); returns
  // where the next section starts.
  double appendSection(std::int64_t s, double y, TableViewDelegate* d, TableViewDataSource& ds);
  // Sections inserted after the last one: only they are measured. False (nothing done) for any
  // other insertion or when the data source's count does not match.
  bool appendSections(const std::set<std::int64_t>& sections);
  double rowTop(const Section& s, std::int64_t row) const { return rowTops_[s.firstTop + static_cast<std::size_t>(row)]; }
  double rowsEnd(const Section& s) const { return rowTop(s, s.rowCount); }
  // The sections whose span (header to footer) can meet the band [y0, y1): [first, last).
  std::pair<std::size_t, std::size_t> sectionsMeeting(double y0, double y1) const;
  void tile(bool force);
  void recycle(IndexPath ip);
  void recycleAll();
  void placeSupplementary(std::int64_t section, bool header, Rect visible);
  double headerFor(std::int64_t s, TableViewDelegate* d, TableViewDataSource* ds);
  double footerFor(std::int64_t s, TableViewDelegate* d, TableViewDataSource* ds);
  void layoutTableViews();
  void endTouch(bool select);
  bool isValid(IndexPath ip) const;
  void shiftSelection(std::int64_t section, std::int64_t from, std::int64_t by);

  TableViewStyle style_ = TableViewStyle::Plain;
  std::weak_ptr<TableViewDataSource> dataSource_;
  std::weak_ptr<TableViewDelegate> delegate_;
  double rowHeight_ = 44, headerHeight_ = 28, footerHeight_ = 28, estimatedRowHeight_ = 0, headerTopPadding_ = 0;
  TableViewCellSeparatorStyle separatorStyle_ = TableViewCellSeparatorStyle::SingleLine;
  OptColor separatorColor_;
  EdgeInsets separatorInset_{0, 15, 0, 0};
  ViewPtr tableHeader_, tableFooter_, backgroundView_;
  std::map<std::string, CellFactory> cellFactories_;
  std::map<std::string, HeaderFooterFactory> headerFactories_;
  std::map<std::string, std::vector<TableViewCellPtr>> pool_;
  std::map<std::string, std::vector<TableViewHeaderFooterViewPtr>> headerPool_;
  std::map<IndexPath, TableViewCellPtr> visible_;
  std::map<std::pair<std::int64_t, bool>, ViewPtr> supplementary_;
  std::vector<Section> sections_;
  std::vector<double> rowTops_;
  std::int64_t totalRows_ = 0;
  double sectionsTop_ = 0, sectionsEnd_ = 0;
  bool loaded_ = false;
  std::size_t cellsCreated_ = 0;
  std::map<std::string, std::size_t> cellsCreatedById_;
  std::set<IndexPath> selected_;
  std::optional<IndexPath> touchRow_;
  bool allowsSelection_ = true, allowsMultiple_ = false, allowsSelectionEditing_ = false, allowsMultipleEditing_ = false;
  bool editing_ = false;
  int updateDepth_ = 0;
  std::optional<TableViewRowAnimation> lastAnimation_;
  bool tiling_ = false;
  // Rows recycled during a tiling pass: they stay subviews until its end, so a row reused for
  // another index in the same pass is moved, not taken out of the window and put back.
  std::vector<TableViewCellPtr> leaving_;
};
using TableViewPtr = std::shared_ptr<TableView>;

}  // namespace plat::ui
