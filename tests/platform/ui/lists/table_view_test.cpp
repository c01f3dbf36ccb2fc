#include <gtest/gtest.h>

#include <map>
#include <numeric>
#include <set>
#include <string>
#include <vector>

#include "lists_fixture.h"

using namespace plat::ui;
using lists_fixture::Screen;

namespace {

class CountingCell : public TableViewCell {
 public:
  std::string className() const override { return "CountingCell"; }
  int reuses = 0;
  int windowMoves = 0;
  void prepareForReuse() override {
    TableViewCell::prepareForReuse();
    ++reuses;
  }
  void didMoveToWindow() override { ++windowMoves; }
};

// Rows with varying heights; records what the table asks.
class Rows : public TableViewDataSource, public TableViewDelegate {
 public:
  std::vector<std::int64_t> counts{10000};
  // Cells made by the data source itself (the identifier has no registered class) instead of the
  // table's factory.
  bool ownCells = false;
  std::vector<std::string> events;
  std::optional<IndexPath> noHighlight;
  std::int64_t numberOfSectionsInTableView(TableView&) override { return static_cast<std::int64_t>(counts.size()); }
  std::int64_t numberOfRowsInSection(TableView&, std::int64_t s) override { return counts[static_cast<std::size_t>(s)]; }
  TableViewCellPtr cellForRowAtIndexPath(TableView& t, IndexPath ip) override {
    TableViewCellPtr c;
    if (ownCells) {
      c = t.dequeueReusableCellWithIdentifier("Own");
      if (!c) {
        auto made = std::make_shared<CountingCell>();
        made->initWithStyle(TableViewCellStyle::Default, "Own");
        c = made;
      }
    } else {
      c = t.dequeueReusableCellWithIdentifier("Row", ip);
    }
    c->textLabel()->setText("row " + std::to_string(ip.section) + "." + std::to_string(ip.row));
    return c;
  }
  // How many row heights the table asked for.
  int heightAsks = 0;
  std::optional<double> heightForRowAtIndexPath(TableView&, IndexPath ip) override {
    ++heightAsks;
    return 40.0 + (ip.row % 3) * 10;
  }
  bool shouldHighlightRowAtIndexPath(TableView&, IndexPath ip) override { return !(noHighlight && *noHighlight == ip); }
  void didSelectRowAtIndexPath(TableView&, IndexPath ip) override {
    events.push_back("select " + std::to_string(ip.section) + "." + std::to_string(ip.row));
  }
  void didDeselectRowAtIndexPath(TableView&, IndexPath ip) override {
    events.push_back("deselect " + std::to_string(ip.section) + "." + std::to_string(ip.row));
  }
};

double rowsHeight(std::int64_t n) {
  double h = 0;
  for (std::int64_t r = 0; r < n; ++r) h += 40.0 + (r % 3) * 10;
  return h;
}

struct Table {
  Screen s;
  std::shared_ptr<Rows> rows = std::make_shared<Rows>();
  TableViewPtr table = TableView::create({0, 0, 390, 844});
  explicit Table(std::vector<std::int64_t> counts = {10000}, TableViewStyle style = TableViewStyle::Plain,
                 bool ownCells = false) {
    table = TableView::create({0, 0, 390, 844}, style);
    rows->counts = std::move(counts);
    rows->ownCells = ownCells;
    table->registerClass<CountingCell>("Row");
    table->setDataSource(rows);
    table->setDelegate(rows);
    s.root->addSubview(table);
    table->reloadData();
    s.p.runUntilIdle();
  }
};

}  // namespace

TEST(TableView, TenThousandRowsKeepABoundedSetOfCellsToTheEnd) {
  // The same with cells from the registered class and with cells the data source makes itself:
  // both are counted once, under their identifier, and reused.
  for (const bool ownCells : {false, true}) {
    SCOPED_TRACE(ownCells ? "cells made by the data source" : "cells made by the factory");
    Table t({10000}, TableViewStyle::Plain, ownCells);
    auto& table = *t.table;
    const std::string id = ownCells ? "Own" : "Row";
    EXPECT_NEAR(table.contentSize().height, rowsHeight(10000), 1e-6);
    // Only the rows on screen exist: 844 points of rows at least 40 high.
    const std::size_t bound = 844 / 40 + 2;
    EXPECT_LE(table.cellsCreated(), bound);
    EXPECT_EQ(table.visibleCells().size(), table.cellsCreated());
    EXPECT_EQ(table.cellsCreated(id), table.cellsCreated());
    EXPECT_EQ(table.cellsCreated(ownCells ? "Row" : "Own"), 0u);
    EXPECT_EQ(table.cellForRowAtIndexPath({0, 40}), nullptr);  // off screen: no cell

    ASSERT_TRUE(plat_test::scrollToEnd(t.s.robot, t.table));
    EXPECT_NEAR(table.contentOffset().y, rowsHeight(10000) - 844, 1e-6);
    EXPECT_LE(table.cellsCreated(), bound + 1);
    EXPECT_GE(table.cellsCreated(), table.visibleCells().size());
    EXPECT_LE(table.visibleCells().size(), bound);
    ASSERT_NE(table.cellForRowAtIndexPath({0, 9999}), nullptr);
    EXPECT_EQ(table.cellForRowAtIndexPath({0, 9999})->textLabel()->text(), "row 0.9999");
    EXPECT_EQ(table.cellForRowAtIndexPath({0, 0}), nullptr);
    int reuses = 0;
    for (auto& c : table.visibleCells()) reuses += std::static_pointer_cast<CountingCell>(c)->reuses;
    EXPECT_GT(reuses, 0);
    // Shown cells sit at their rows' rectangles.
    auto last = table.cellForRowAtIndexPath({0, 9999});
    EXPECT_TRUE(near(last->frame(), table.rectForRowAtIndexPath({0, 9999})));

    // A jump far away replaces every row in one pass: the rows are reused in place, never
    // leaving the window, and no recycled row stays behind in the table.
    std::map<const TableViewCell*, int> moves;
    for (auto& c : table.visibleCells()) moves[c.get()] = std::static_pointer_cast<CountingCell>(c)->windowMoves;
    table.setContentOffset({0, rowsHeight(5000)});
    t.s.p.runUntilIdle();
    ASSERT_NE(table.cellForRowAtIndexPath({0, 5000}), nullptr);
    EXPECT_EQ(table.cellForRowAtIndexPath({0, 5000})->textLabel()->text(), "row 0.5000");
    std::size_t cellViews = 0;
    for (auto& v : table.subviews()) cellViews += std::dynamic_pointer_cast<TableViewCell>(v) ? 1 : 0;
    EXPECT_EQ(cellViews, table.visibleCells().size());
    for (auto& c : table.visibleCells()) {
      auto it = moves.find(c.get());
      if (it != moves.end()) {
        EXPECT_EQ(std::static_pointer_cast<CountingCell>(c)->windowMoves, it->second);
      }
    }
  }
}

TEST(TableView, SectionsHeadersAndFootersInBothStyles) {
  class Titled : public Rows {
   public:
    std::optional<std::string> titleForHeaderInSection(TableView&, std::int64_t s) override {
      if (s == 1) return "Second";
      return std::nullopt;
    }
    std::optional<double> heightForFooterInSection(TableView&, std::int64_t s) override {
      if (s == 0) return 0.1;
      return std::nullopt;
    }
  };
  Screen s;
  auto rows = std::make_shared<Titled>();
  rows->counts = {2, 3};
  for (auto style : {TableViewStyle::Plain, TableViewStyle::Grouped}) {
    auto table = TableView::create({0, 0, 390, 844}, style);
    table->registerClass<CountingCell>("Row");
    table->setDataSource(rows);
    table->setDelegate(rows);
    s.root->addSubview(table);
    table->reloadData();
    bool plain = style == TableViewStyle::Plain;
    // Plain: headers only where there is a title; grouped: the section values.
    double h0 = plain ? 0 : 18, h1 = plain ? 28 : 18, f1 = plain ? 0 : 18;
    EXPECT_NEAR(table->rectForHeaderInSection(0).height(), h0, 1e-9);
    EXPECT_NEAR(table->rectForRowAtIndexPath({1, 0}).y(), h0 + rowsHeight(2) + 0.1 + h1, 1e-9);
    EXPECT_NEAR(table->contentSize().height, h0 + rowsHeight(2) + 0.1 + h1 + rowsHeight(3) + f1, 1e-9);
    auto header = std::dynamic_pointer_cast<TableViewHeaderFooterView>(table->headerViewForSection(1));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->textLabel()->text(), "Second");
    table->removeFromSuperview();
  }
}

TEST(TableView, TapSelectsAPanCancelsAndHighlightCanBeRefused) {
  Table t({30});
  auto& table = *t.table;
  auto cell = table.cellForRowAtIndexPath({0, 2});
  ASSERT_NE(cell, nullptr);
  EXPECT_TRUE(t.s.robot.tap(cell));
  EXPECT_EQ(t.rows->events, (std::vector<std::string>{"select 0.2"}));
  EXPECT_TRUE(cell->isSelected());
  EXPECT_EQ(table.indexPathForSelectedRow(), (IndexPath{0, 2}));

  // Single selection: the next tap deselects the old row first.
  t.s.robot.tap(table.cellForRowAtIndexPath({0, 4}));
  EXPECT_EQ(t.rows->events, (std::vector<std::string>{"select 0.2", "deselect 0.2", "select 0.4"}));
  table.deselectRowAtIndexPath({0, 4}, true);
  EXPECT_FALSE(table.cellForRowAtIndexPath({0, 4})->isSelected());

  // A drag that starts on a row scrolls and selects nothing.
  t.rows->events.clear();
  plat_test::dragScroll(t.s.robot, t.table, -100);
  EXPECT_TRUE(t.rows->events.empty());
  EXPECT_FALSE(table.cellForRowAtIndexPath({0, 6})->isHighlighted());

  // A row whose highlight is refused is not selected.
  t.rows->noHighlight = IndexPath{0, 6};
  t.s.robot.tap(table.cellForRowAtIndexPath({0, 6}));
  EXPECT_TRUE(t.rows->events.empty());

  // Editing: no selection unless allowed during editing.
  table.setEditing(true, false);
  EXPECT_TRUE(table.cellForRowAtIndexPath({0, 7})->isEditing());
  t.s.robot.tap(table.cellForRowAtIndexPath({0, 7}));
  EXPECT_TRUE(t.rows->events.empty());
  table.setAllowsSelectionDuringEditing(true);
  table.setAllowsMultipleSelectionDuringEditing(true);
  t.s.robot.tap(table.cellForRowAtIndexPath({0, 7}));
  t.s.robot.tap(table.cellForRowAtIndexPath({0, 8}));
  EXPECT_EQ(table.indexPathsForSelectedRows(), (std::vector<IndexPath>{{0, 7}, {0, 8}}));
}

TEST(TableView, ScrollToRowPlacesItAtTopMiddleOrBottom) {
  Table t({200});
  auto& table = *t.table;
  table.setContentInset({0, 0, 124, 0});
  Rect r = table.rectForRowAtIndexPath({0, 100});
  struct Case {
    TableViewScrollPosition pos;
    double offset;
  };
  for (auto c : {Case{TableViewScrollPosition::Top, r.y()}, Case{TableViewScrollPosition::Middle, r.midY() - (844 - 124) / 2.0},
                 Case{TableViewScrollPosition::Bottom, r.maxY() - 844 + 124}}) {
    table.scrollToRowAtIndexPath({0, 100}, c.pos, false);
    EXPECT_NEAR(table.contentOffset().y, c.offset, 1e-6);
    EXPECT_NE(table.cellForRowAtIndexPath({0, 100}), nullptr);
  }
  // The last row cannot go to the top: the offset stops at the end of the content.
  table.scrollToRowAtIndexPath({0, 199}, TableViewScrollPosition::Top, false);
  EXPECT_NEAR(table.contentOffset().y, table.maxContentOffset().y, 1e-6);
  // Rows outside the table are ignored.
  double before = table.contentOffset().y;
  table.scrollToRowAtIndexPath({0, 200}, TableViewScrollPosition::Top, false);
  table.scrollToRowAtIndexPath({3, 0}, TableViewScrollPosition::Top, false);
  EXPECT_NEAR(table.contentOffset().y, before, 1e-9);
  // Animated: reaches the row after the animation.
  table.scrollToRowAtIndexPath({0, 10}, TableViewScrollPosition::Top, true);
  t.s.robot.advance(ScrollView::kScrollAnimationDuration + 0.02);
  EXPECT_NEAR(table.contentOffset().y, table.rectForRowAtIndexPath({0, 10}).y(), 1e-6);
}

TEST(TableView, ReloadInsertAndDeleteAskTheDataSourceAgain) {
  Table t({5});
  auto& table = *t.table;
  table.selectRowAtIndexPath(IndexPath{0, 3}, false, TableViewScrollPosition::None);
  EXPECT_TRUE(table.cellForRowAtIndexPath({0, 3})->isSelected());

  t.rows->counts = {6};
  table.insertRowsAtIndexPaths({{0, 1}}, TableViewRowAnimation::Fade);
  EXPECT_EQ(table.numberOfRowsInSection(0), 6);
  EXPECT_EQ(table.indexPathForSelectedRow(), (IndexPath{0, 4}));  // selection follows its row
  EXPECT_EQ(table.lastRowAnimation(), TableViewRowAnimation::Fade);
  EXPECT_TRUE(table.cellForRowAtIndexPath({0, 4})->isSelected());
  EXPECT_FALSE(table.cellForRowAtIndexPath({0, 3})->isSelected());

  t.rows->counts = {4};
  table.deleteRowsAtIndexPaths({{0, 4}, {0, 0}}, TableViewRowAnimation::None);
  EXPECT_EQ(table.numberOfRowsInSection(0), 4);
  EXPECT_FALSE(table.indexPathForSelectedRow());  // the selected row went
  EXPECT_EQ(table.visibleCells().size(), 4u);
  EXPECT_NEAR(table.contentSize().height, rowsHeight(4), 1e-9);

  // A reloaded row gets a fresh configuration from the data source.
  table.cellForRowAtIndexPath({0, 1})->textLabel()->setText("stale");
  table.reloadRowsAtIndexPaths({{0, 1}}, TableViewRowAnimation::None);
  EXPECT_EQ(table.cellForRowAtIndexPath({0, 1})->textLabel()->text(), "row 0.1");

  // Batch updates apply once and complete on the next turn.
  bool done = false;
  t.rows->counts = {0};
  table.performBatchUpdates([&] { table.deleteSections({0}, TableViewRowAnimation::Automatic); },
                            [&](bool finished) { done = finished; });
  EXPECT_EQ(table.totalRows(), 0);
  EXPECT_TRUE(table.visibleCells().empty());
  EXPECT_FALSE(done);
  t.s.p.runUntilIdle();
  EXPECT_TRUE(done);
}

TEST(TableView, SectionsAppendedAtTheEndAreTheOnlyOnesMeasured) {
  Table t(std::vector<std::int64_t>(1000, 1));
  auto& table = *t.table;
  table.setContentOffset(table.maxContentOffset());
  table.selectRowAtIndexPath(IndexPath{999, 0}, false, TableViewScrollPosition::None);
  const auto shown = table.visibleCells();
  ASSERT_FALSE(shown.empty());

  t.rows->heightAsks = 0;
  t.rows->counts.resize(1010, 1);
  std::set<std::int64_t> added;
  for (std::int64_t s = 1000; s < 1010; ++s) added.insert(s);
  table.insertSections(added, TableViewRowAnimation::None);
  EXPECT_EQ(t.rows->heightAsks, 10);
  EXPECT_EQ(table.numberOfSections(), 1010);
  EXPECT_EQ(table.totalRows(), 1010);
  EXPECT_NEAR(table.contentSize().height, 1010 * 40.0, 1e-9);
  EXPECT_NEAR(table.rectForRowAtIndexPath({1005, 0}).y(), 1005 * 40.0, 1e-9);
  // The rows on screen keep their cells, the selection stays; the new rows show when reached.
  EXPECT_EQ(table.visibleCells(), shown);
  EXPECT_EQ(table.indexPathForSelectedRow(), (IndexPath{999, 0}));
  table.setContentOffset(table.maxContentOffset());
  ASSERT_NE(table.cellForRowAtIndexPath({1009, 0}), nullptr);
  EXPECT_EQ(table.cellForRowAtIndexPath({1009, 0})->textLabel()->text(), "row 1009.0");
  EXPECT_EQ(table.indexPathForRowAtPoint({10, 1009 * 40.0 + 1}), (IndexPath{1009, 0}));

  // A section inserted anywhere else measures the whole table again.
  t.rows->heightAsks = 0;
  t.rows->counts.insert(t.rows->counts.begin(), 2);
  table.insertSections({0}, TableViewRowAnimation::None);
  EXPECT_EQ(t.rows->heightAsks, 1012);
  EXPECT_EQ(table.totalRows(), 1012);
  EXPECT_FALSE(table.indexPathForSelectedRow());
}

TEST(TableView, DequeueWithoutRegistrationAndTableHeaderView) {
  Screen s;
  auto table = TableView::create({0, 0, 390, 600});
  EXPECT_EQ(table->dequeueReusableCellWithIdentifier("Nothing"), nullptr);
  auto cell = table->dequeueReusableCellWithIdentifier("Nothing", {0, 0});
  ASSERT_NE(cell, nullptr);
  EXPECT_EQ(cell->reuseIdentifier(), "Nothing");

  auto rows = std::make_shared<Rows>();
  rows->counts = {3};
  table->registerClass<CountingCell>("Row");
  table->setDataSource(rows);
  table->setDelegate(rows);
  table->setTableHeaderView(View::create({0, 0, 390, 100}));
  s.root->addSubview(table);
  table->reloadData();
  EXPECT_NEAR(table->rectForRowAtIndexPath({0, 0}).y(), 100, 1e-9);
  EXPECT_NEAR(table->contentSize().height, 100 + rowsHeight(3), 1e-9);
}

TEST(TableView, RowsShownByALayoutPassLeaveNothingForTheNextPass) {
  // A layout pass that shows rows places and lays them out itself: adding their views leaves
  // no mark on the table for a later pass, whether the pass shows a new table's first rows or
  // the rows a taller table now has room for.
  const struct {
    const char* name;
    double heightAfter;  // the table's height for a second pass (0: one pass only)
  } cases[] = {{"first rows", 0}, {"grown table", 844}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Screen s;
    auto rows = std::make_shared<Rows>();
    rows->counts = {1000};
    auto table = TableView::create({0, 0, 390, 300});
    table->registerClass<CountingCell>("Row");
    table->setDataSource(rows);
    table->setDelegate(rows);
    s.root->addSubview(table);
    s.window->layoutIfNeeded();
    if (c.heightAfter > 0) {
      table->setFrame({0, 0, 390, c.heightAfter});
      s.window->layoutIfNeeded();
    }
    EXPECT_FALSE(table->needsLayout());
    // Every row meeting the table's bounds is shown, at its rectangle and laid out.
    const auto last = table->indexPathForRowAtPoint({1, table->bounds().maxY() - 1});
    ASSERT_TRUE(last);
    EXPECT_EQ(table->visibleCells().size(), static_cast<std::size_t>(last->row + 1));
    for (std::int64_t r = 0; r <= last->row; ++r) {
      auto cell = table->cellForRowAtIndexPath({0, r});
      ASSERT_NE(cell, nullptr) << r;
      EXPECT_TRUE(near(cell->frame(), table->rectForRowAtIndexPath({0, r}))) << r;
      EXPECT_FALSE(cell->needsLayout()) << r;
      EXPECT_EQ(cell->textLabel()->text(), "row 0." + std::to_string(r));
    }
  }
}
