/*
 * Tests the collection view with its flow layout and with a custom layout, inside a test window.
 * Grid builds a 390 by 600 view on a flow layout, registers Tile cells and Header views, and makes
 * one Items object both data source and delegate. Each test changes Items or the layout, calls
 * reloadData, then compares frames, content size, visible cells or selection with hand-computed
 * values. Tile counts its reuses, so scrolling tests can show that cells were recycled. ColumnGrid
 * swaps the flow placement for frames it computes once in prepareLayout and caches.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "lists_fixture.h"

using namespace plat::ui;
using lists_fixture::Screen;

namespace {

// A cell that carries a label and counts how many times the collection view prepared it for reuse.
class Tile : public CollectionViewCell {
 public:
  std::string className() const override { return "Tile"; }
  LabelPtr label;
  int reuses = 0;
  // The base init runs first; then the label is added, so every dequeued Tile has a label that
  // cellForItemAtIndexPath can fill.
  void initWithFrame(Rect frame) override {
    CollectionViewCell::initWithFrame(frame);
    label = Label::create();
    contentView()->addSubview(label);
  }
  void prepareForReuse() override {
    CollectionViewCell::prepareForReuse();
    ++reuses;
  }
};

class Header : public CollectionReusableView {
 public:
  std::string className() const override { return "Header"; }
};

// One object answers both data and flow-size questions; counts holds one entry per section, by
// default one section of 20 items.
class Items : public CollectionViewDataSource, public CollectionViewDelegateFlowLayout {
 public:
  std::vector<std::int64_t> counts{20};
  // When empty, no per-item size is given, and the tests expect the flow's own itemSize to apply.
  std::optional<Size> size;
  std::vector<std::string> events;
  std::int64_t numberOfSectionsInCollectionView(CollectionView&) override { return static_cast<std::int64_t>(counts.size()); }
  std::int64_t numberOfItemsInSection(CollectionView&, std::int64_t s) override { return counts[static_cast<std::size_t>(s)]; }
  CollectionViewCellPtr cellForItemAtIndexPath(CollectionView& cv, IndexPath ip) override {
    // The static cast holds only because every test registers "Tile" with the Tile class.
    auto c = std::static_pointer_cast<Tile>(cv.dequeueReusableCellWithReuseIdentifier("Tile", ip));
    // The text is "section.item", for example "0.999", which the scrolling test reads back.
    c->label->setText(std::to_string(ip.section) + "." + std::to_string(ip.item()));
    return c;
  }
  CollectionReusableViewPtr viewForSupplementaryElementOfKind(CollectionView& cv, const std::string& kind,
                                                              IndexPath ip) override {
    return cv.dequeueReusableSupplementaryViewOfKind(kind, "Header", ip);
  }
  std::optional<Size> sizeForItemAtIndexPath(CollectionView&, CollectionViewLayout&, IndexPath) override { return size; }
  void didSelectItemAtIndexPath(CollectionView&, IndexPath ip) override {
    events.push_back("select " + std::to_string(ip.item()));
  }
};

// Added under the screen's root so that the view lays out in the key window.
struct Grid {
  Screen s;
  std::shared_ptr<Items> items = std::make_shared<Items>();
  CollectionViewFlowLayoutPtr flow = CollectionViewFlowLayout::create();
  CollectionViewPtr cv;
  Grid() {
    cv = CollectionView::create({0, 0, 390, 600}, flow);
    cv->registerClass<Tile>("Tile");
    cv->registerSupplementaryClass<Header>(kCollectionElementKindSectionHeader, "Header");
    cv->setDataSource(items);
    cv->setDelegate(items);
    s.root->addSubview(cv);
  }
};

}  // namespace

TEST(CollectionView, FlowLayoutPlacesLinesWithInsetsSpacingAndHeaders) {
  Grid g;
  g.flow->setSectionInset({8, 12, 0, 12});
  g.flow->setMinimumLineSpacing(8);
  g.flow->setMinimumInteritemSpacing(8);
  g.items->size = Size{390 - 24, 76};  // one card per line, as the sub-tab lists use
  g.items->counts = {4};
  g.cv->reloadData();
  for (std::int64_t i = 0; i < 4; ++i) {
    // Lines are 76 high with 8 between them, so item i starts at y = 8 + 84i and spans 390 - 12 -
    // 12 = 366.
    EXPECT_TRUE(near(g.cv->layoutAttributesForItemAtIndexPath({0, i})->frame, Rect{12, 8 + i * 84.0, 366, 76})) << i;
  }
  // Top inset 8, plus four 76-point items, plus three 8-point gaps, gives 336; the bottom inset is
  // 0.
  EXPECT_NEAR(g.cv->contentSize().height, 8 + 4 * 76 + 3 * 8, 1e-9);

  // Three 100-point items a line in 370 points: full lines spread, a lone item is centred.
  g.flow->setSectionInset({0, 10, 0, 10});
  g.flow->setHeaderReferenceSize({0, 30});
  g.items->size = std::nullopt;
  g.flow->setItemSize({100, 100});
  g.items->counts = {7};
  g.cv->reloadData();
  // 370 points minus 300 of items leaves 70, split into two gaps of 35, giving x = 10, 145, 280.
  // Lines start at 30 (under the header), 138 and 246. Item 6 sits alone and is centred: (390 -
  // 100) / 2 = 145.
  std::map<std::int64_t, Rect> want{{0, {10, 30, 100, 100}}, {1, {145, 30, 100, 100}}, {2, {280, 30, 100, 100}},
                                    {3, {10, 138, 100, 100}}, {6, {145, 246, 100, 100}}};
  for (auto& [i, r] : want) EXPECT_TRUE(near(g.cv->layoutAttributesForItemAtIndexPath({0, i})->frame, r)) << i;
  auto header = g.cv->supplementaryViewForElementKind(kCollectionElementKindSectionHeader, {0, 0});
  ASSERT_NE(std::dynamic_pointer_cast<Header>(header), nullptr);
  // The header spans the full view width at its reference height of 30.
  EXPECT_TRUE(near(header->frame(), Rect{0, 0, 390, 30}));
  EXPECT_NEAR(g.cv->contentSize().height, 30 + 3 * 100 + 2 * 8, 1e-9);

  // Horizontal: columns fill top to bottom, the content grows sideways.
  g.flow->setScrollDirection(CollectionViewScrollDirection::Horizontal);
  g.flow->setHeaderReferenceSize({});
  g.flow->setSectionInset({});
  g.flow->setItemSize({100, 290});
  g.items->counts = {5};
  g.cv->reloadData();
  // Two 290-high items fill a 600-high column, and the spare 20 goes between them, so item 1
  // starts at y = 310. Columns step 100 + 8 across.
  EXPECT_TRUE(near(g.cv->layoutAttributesForItemAtIndexPath({0, 1})->frame, Rect{0, 310, 100, 290}));
  EXPECT_TRUE(near(g.cv->layoutAttributesForItemAtIndexPath({0, 2})->frame, Rect{108, 0, 100, 290}));
  EXPECT_NEAR(g.cv->contentSize().width, 3 * 100 + 2 * 8, 1e-9);
}

// A brute-force intersection over every item's frame is the expected answer. The rects include a
// 0.5-high strip, a rect past the content and the whole content. Odd item counts leave lone items
// on the last lines.
TEST(CollectionView, FlowLayoutRectQueriesFindExactlyTheItemsThatMeetTheRect) {
  Grid g;
  g.flow->setSectionInset({4, 12, 8, 12});
  g.flow->setMinimumLineSpacing(8);
  g.flow->setMinimumInteritemSpacing(8);
  g.flow->setHeaderReferenceSize({390, 50});
  g.flow->setFooterReferenceSize({390, 20});
  g.items->size = Size{(390 - 24 - 12) / 2.0, 150};  // two cards a line
  g.items->counts = {9, 301};
  for (auto direction : {CollectionViewScrollDirection::Vertical, CollectionViewScrollDirection::Horizontal}) {
    g.flow->setScrollDirection(direction);
    g.cv->reloadData();
    const auto content = g.cv->contentSize();
    const Rect rects[] = {{0, 0, 390, 600},        {0, 1000, 390, 600},    {0, content.height - 300, 390, 600},
                          {0, 208, 390, 0.5},      {100, 900, 20, 20},     {0, 0, content.width, content.height},
                          {0, 5000, 390, 600},     {content.width - 200, 0, 600, 600}};
    for (const auto& r : rects) {
      SCOPED_TRACE(std::to_string(r.x()) + "," + std::to_string(r.y()));
      std::set<IndexPath> want, got;
      for (std::int64_t s = 0; s < 2; ++s)
        for (std::int64_t i = 0; i < g.items->counts[static_cast<std::size_t>(s)]; ++i)
          if (g.cv->layoutAttributesForItemAtIndexPath({s, i})->frame.intersects(r)) want.insert({s, i});
      // Headers and footers are also returned, so only cells are compared.
      for (const auto& a : g.flow->layoutAttributesForElementsInRect(r))
        if (a->representedElementCategory == CollectionElementCategory::Cell) got.insert(a->indexPath);
      EXPECT_EQ(got, want);
    }
  }
}

TEST(CollectionView, ScrollingReusesCellsWithoutRecomputingTheLayout) {
  Grid g;
  g.flow->setItemSize({390, 50});
  g.flow->setMinimumLineSpacing(0);
  g.items->counts = {1000};
  g.cv->reloadData();
  auto prepared = g.flow->preparations();
  // Twelve 50-point rows fill 600 exactly; one extra allows a partly visible row at offsets that
  // are not multiples of 50.
  std::size_t bound = 600 / 50 + 1;
  EXPECT_LE(g.cv->cellsCreated(), bound);
  ASSERT_TRUE(plat_test::scrollToEnd(g.s.robot, g.cv));
  EXPECT_LE(g.cv->cellsCreated(), bound + 1);
  // An unchanged count shows that scrolling only reuses cells and never prepares the layout again.
  EXPECT_EQ(g.flow->preparations(), prepared);
  auto last = std::static_pointer_cast<Tile>(g.cv->cellForItemAtIndexPath({0, 999}));
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->label->text(), "0.999");
  EXPECT_GT(last->reuses, 0);
  // After scrolling to the end, item 0 is off screen and has no cell.
  EXPECT_EQ(g.cv->cellForItemAtIndexPath({0, 0}), nullptr);

  // A new size prepares the layout again.
  g.cv->setFrame({0, 0, 300, 600});
  // The new frame takes effect only once the platform runs until idle.
  g.s.p.runUntilIdle();
  EXPECT_EQ(g.flow->preparations(), prepared + 1);
  EXPECT_NEAR(g.cv->contentSize().width, 300, 1e-9);
}

namespace {
// A column-major grid of R rows, two and a half columns to the width (as the category card's).
class ColumnGrid : public CollectionViewFlowLayout {
 public:
  std::int64_t rows = 5;
  std::map<IndexPath, LayoutAttributesPtr> cache;
  // For bounds of 400 by 250, w = 160 and h = 50. Item 7 is in column 7 / 5 = 1 and row 7 % 5 = 2,
  // giving {160, 100, 160, 50}.
  void prepareLayout() override {
    CollectionViewFlowLayout::prepareLayout();
    cache.clear();
    auto cv = collectionView();
    double w = cv->bounds().width() / 2.5, h = cv->bounds().height() / static_cast<double>(rows);
    for (std::int64_t i = 0; i < cv->numberOfItemsInSection(0); ++i) {
      auto a = CollectionViewLayoutAttributes::layoutAttributesForCellWithIndexPath({0, i});
      a->frame = {static_cast<double>(i / rows) * w, static_cast<double>(i % rows) * h, w, h};
      cache[{0, i}] = a;
    }
  }
  // A linear scan over the cache; results come out in IndexPath order.
  std::vector<LayoutAttributesPtr> layoutAttributesForElementsInRect(Rect r) override {
    std::vector<LayoutAttributesPtr> out;
    for (auto& [ip, a] : cache) {
      if (a->frame.intersects(r)) out.push_back(a);
    }
    return out;
  }
  LayoutAttributesPtr layoutAttributesForItemAtIndexPath(IndexPath ip) override {
    auto it = cache.find(ip);
    // Paths past the item count were never cached and give null.
    return it == cache.end() ? nullptr : it->second;
  }
  Size collectionViewContentSize() override {
    auto cv = collectionView();
    auto n = cv->numberOfItemsInSection(0);
    // Columns are rounded up: 23 items in rows of 5 make 5 columns, 800 wide. The height matches
    // the bounds, so nothing scrolls vertically.
    return {cv->bounds().width() / 2.5 * static_cast<double>((n + rows - 1) / rows), cv->bounds().height()};
  }
};
}  // namespace

TEST(CollectionView, CustomLayoutDecidesFramesAndTapsReportTheItem) {
  Screen s;
  auto items = std::make_shared<Items>();
  items->counts = {23};
  auto layout = std::make_shared<ColumnGrid>();
  auto cv = CollectionView::create({0, 100, 400, 250}, layout);
  cv->registerClass<Tile>("Tile");
  cv->setDataSource(items);
  cv->setDelegate(items);
  s.root->addSubview(cv);
  cv->reloadData();
  EXPECT_NEAR(cv->contentSize().width, 160 * 5, 1e-9);
  // Columns 0–2 show (the third half): 15 cells.
  EXPECT_EQ(cv->visibleCells().size(), 15u);
  EXPECT_TRUE(near(cv->cellForItemAtIndexPath({0, 7})->frame(), Rect{160, 100, 160, 50}));

  s.robot.tap(cv->cellForItemAtIndexPath({0, 7}));
  EXPECT_EQ(items->events, (std::vector<std::string>{"select 7"}));
  EXPECT_EQ(cv->indexPathsForSelectedItems(), (std::vector<IndexPath>{{0, 7}}));

  cv->scrollToItemAtIndexPath({0, 22}, CollectionViewScrollPosition::Right, false);
  // Item 22 is in column 4 (x 640 to 800); aligning its right edge with the 400-wide view gives
  // offset 400.
  EXPECT_NEAR(cv->contentOffset().x, 800 - 400, 1e-9);
  EXPECT_NE(cv->cellForItemAtIndexPath({0, 22}), nullptr);
  EXPECT_EQ(layout->preparations(), 1u);
}

TEST(CollectionView, BatchUpdatesApplyTogetherAndComplete) {
  Grid g;
  g.items->counts = {3};
  g.cv->reloadData();
  g.cv->selectItemAtIndexPath(IndexPath{0, 1}, false, CollectionViewScrollPosition::None);
  bool done = false;
  // Counts are raised before the update so the data source agrees with the two inserts: 3 + 2 = 5.
  g.items->counts = {5};
  g.cv->performBatchUpdates([&] { g.cv->insertItemsAtIndexPaths({{0, 0}, {0, 1}}); }, [&](bool f) { done = f; });
  EXPECT_EQ(g.cv->numberOfItemsInSection(0), 5);
  // The two inserts at the front shift the selected item 1 to item 3.
  EXPECT_EQ(g.cv->indexPathsForSelectedItems(), (std::vector<IndexPath>{{0, 3}}));
  EXPECT_TRUE(g.cv->cellForItemAtIndexPath({0, 3})->isSelected());
  EXPECT_FALSE(done);
  // The completion runs only when the platform runs until idle, not inside performBatchUpdates.
  g.s.p.runUntilIdle();
  EXPECT_TRUE(done);
}
