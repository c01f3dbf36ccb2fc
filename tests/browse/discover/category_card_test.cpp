// The discover tab's category card and its horizontal grid layout.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "HXAHorizontalGridLayout.h"
#include "HXAThemeManager.h"
#include "HXATypeCategoryCardView.h"
#include "MyColor.h"
#include "plat/ui/ui.h"
#include "plat_test/robot.h"
#include "plat_test/test_platform.h"

namespace {

using namespace plat::ui;

// Types get the ids 101, 102, … and the names 类型1, 类型2, …. types is emplaced first, so zero types
// still leaves a present, empty list. The tile-tap test relies on the third type having the id
// 103.
std::shared_ptr<HXAFilterCategoryModel> category(std::string id, std::string name, int types) {
  auto c = std::make_shared<HXAFilterCategoryModel>();
  c->_id = std::move(id);
  c->name = std::move(name);
  c->types.emplace();
  for (int i = 1; i <= types; ++i) {
    auto t = std::make_shared<HXASimpleKVModel>();
    t->_id = std::to_string(100 + i);
    t->name = "类型" + std::to_string(i);
    c->types->push_back(t);
  }
  return c;
}

// A grid of n items in a collection view of that size.
struct Grid : CollectionViewDataSource {
  std::int64_t n = 0;
  std::shared_ptr<HXAHorizontalGridLayout> layout = HXAHorizontalGridLayout::create();
  CollectionViewPtr view;
  std::int64_t numberOfItemsInSection(CollectionView&, std::int64_t) override { return n; }
  CollectionViewCellPtr cellForItemAtIndexPath(CollectionView& cv, IndexPath ip) override {
    return cv.dequeueReusableCellWithReuseIdentifier("c", ip);
  }
};

std::shared_ptr<Grid> makeGrid(std::int64_t n, Rect frame) {
  auto g = std::make_shared<Grid>();
  g->n = n;
  g->view = CollectionView::create(frame, g->layout);
  g->view->registerClass<CollectionViewCell>("c");
  g->view->setDataSource(std::weak_ptr<CollectionViewDataSource>(g));
  // Loading and laying out here prepares the layout before any check reads it.
  g->view->reloadData();
  g->view->layoutIfNeeded();
  return g;
}

// In a 320×192 view the layout stacks five items per column, each 192/5 = 38.4 high and 320/2.5 =
// 128 wide, and fills a column top to bottom before the next. Seven items take two columns
// (content width 256), five take one (128) and none give 0; the height stays 192.
TEST(HXAHorizontalGridLayoutTest, ItemsFillColumnsTopToBottomTwoAndAHalfToTheWidth) {
  plat_test::TestPlatform p;
  struct Case {
    std::int64_t n;
    double contentWidth;
  } cases[] = {{7, 256}, {5, 128}, {0, 0}};
  for (const auto& c : cases) {
    auto g = makeGrid(c.n, {0, 0, 320, 192});
    EXPECT_DOUBLE_EQ(g->view->contentSize().width, c.contentWidth) << c.n;
    EXPECT_DOUBLE_EQ(g->view->contentSize().height, 192) << c.n;
    EXPECT_EQ(g->layout->layoutAttributesCache().size(), static_cast<std::size_t>(c.n));
  }
  auto g = makeGrid(7, {0, 0, 320, 192});
  for (std::int64_t i = 0; i < 7; ++i) {
    auto a = g->layout->layoutAttributesForItemAtIndexPath(IndexPath::forItem(i, 0));
    ASSERT_TRUE(a) << i;
    const double x = i < 5 ? 0 : 128, y = static_cast<double>(i % 5) * 38.4;
    EXPECT_DOUBLE_EQ(a->frame.x(), x) << i;
    EXPECT_NEAR(a->frame.y(), y, 1e-9) << i;
    EXPECT_DOUBLE_EQ(a->frame.width(), 128) << i;
    EXPECT_NEAR(a->frame.height(), 38.4, 1e-9) << i;
  }
  // An index past the last item has no attributes. The small rect at x 200 meets only item 5,
  // which spans x 128 to 256 and y 0 to 38.4.
  EXPECT_EQ(g->layout->layoutAttributesForItemAtIndexPath(IndexPath::forItem(7, 0)), nullptr);
  EXPECT_EQ(g->layout->layoutAttributesForElementsInRect({200, 0, 10, 10}).size(), 1u);
  EXPECT_EQ(g->layout->layoutAttributesForElementsInRect({0, 0, 320, 192}).size(), 7u);

  // Scrolling keeps the layout; a new size prepares it again with the new frames.
  const auto prepared = g->layout->preparations();
  g->view->setContentOffset({50, 0});
  g->view->layoutIfNeeded();
  EXPECT_EQ(g->layout->preparations(), prepared);
  EXPECT_FALSE(g->layout->shouldInvalidateLayoutForBoundsChange({80, 0, 320, 192}));
  EXPECT_TRUE(g->layout->shouldInvalidateLayoutForBoundsChange({0, 0, 400, 192}));
  EXPECT_TRUE(g->layout->shouldInvalidateLayoutForBoundsChange({0, 0, 320, 100}));
  g->view->setFrame({0, 0, 400, 100});
  g->view->layoutIfNeeded();
  EXPECT_GT(g->layout->preparations(), prepared);
  EXPECT_DOUBLE_EQ(g->layout->layoutAttributesForItemAtIndexPath(IndexPath::forItem(6, 0))->frame.x(), 160);
  EXPECT_DOUBLE_EQ(g->layout->layoutAttributesForItemAtIndexPath(IndexPath::forItem(6, 0))->frame.height(), 20);
}

TEST(HXATypeCategoryCardTest, LookTitleAndGradientFollowCategoryAndTheme) {
  plat_test::TestPlatform p;
  auto card = HXATypeCategoryCardView::create({0, 0, 350, 280});
  card->layoutIfNeeded();
  // Before a category: no title, no gradient colours, no tiles.
  EXPECT_EQ(card->titleLabel()->text(), "");
  EXPECT_TRUE(card->gradientLayer()->colors.empty());
  EXPECT_EQ(card->collectionView()->totalItems(), 0);
  EXPECT_EQ(card->titleLabel()->frame(), (Rect{20, 20, 310, 32}));
  EXPECT_EQ(card->collectionView()->frame(), (Rect{0, 68, 350, 192}));
  EXPECT_DOUBLE_EQ(card->cardView()->layer().cornerRadius(), 16);

  struct Case {
    std::string id, name;
    bool firstLook;
  } cases[] = {{"2", "有声小说", true}, {"7", "小说精选", true}, {"novel_id", "Stories", true},
               {"1", "评书", false},   {"2", "Audio Novels", false}};
  struct Theme {
    int mode;
    const char *first, *second, *end, *title;
  } themes[] = {{0, "#E1F5FE", "#FFF3E0", "#FFFFFF", "#333333"}, {1, "#1A3A4A", "#4A3A1A", "#2C2C2E", "#FFFFFF"}};
  // The first gradient colour follows the name, not the id: id "2" gets the first look as 有声小说 and
  // the second as Audio Novels. The second colour is the theme's card colour, and the gradient
  // runs from the top-left corner to the bottom-right.
  for (const auto& t : themes) {
    HXAThemeManager::sharedManager()->setThemeMode(t.mode);
    card->updateThemeColors();
    EXPECT_TRUE(card->titleLabel()->textColor().near(colorFromHexString(t.title)));
    for (const auto& c : cases) {
      card->setCategoryModel(category(c.id, c.name, 3));
      EXPECT_EQ(card->titleLabel()->text(), c.name);
      ASSERT_EQ(card->gradientLayer()->colors.size(), 2u);
      EXPECT_TRUE(card->gradientLayer()->colors[0].near(colorFromHexString(c.firstLook ? t.first : t.second)))
          << c.name << " mode " << t.mode;
      EXPECT_TRUE(card->gradientLayer()->colors[1].near(colorFromHexString(t.end)));
      EXPECT_EQ(card->gradientLayer()->startPoint, (Point{0, 0}));
      EXPECT_EQ(card->gradientLayer()->endPoint, (Point{1, 1}));
    }
  }
}

// The card is placed in a shown window so that taps are hit-tested. runUntilIdle lets the seven
// tiles lay out before the third is read.
TEST(HXATypeCategoryCardTest, ATileTapReportsCategoryTypeAndName) {
  plat_test::TestPlatform p;
  plat_test::Robot robot{p};
  auto window = Window::create();
  auto root = ViewController::create();
  window->setRootViewController(root);
  window->makeKeyAndVisible();
  auto card = HXATypeCategoryCardView::create({20, 100, 350, 280});
  root->view()->addSubview(card);
  card->setCategoryModel(category("2", "有声小说", 7));
  p.runUntilIdle();

  // The third tile is numbered "3" and named after the third type.
  auto third = card->collectionView()->cellForItemAtIndexPath(IndexPath::forItem(2, 0));
  ASSERT_TRUE(third);
  auto labels = findViewsOf<Label>(third->contentView());
  ASSERT_EQ(labels.size(), 2u);
  EXPECT_EQ(labels[0]->text(), "3");
  // The 20-pt number label is centred in the 38.4-pt row, at y = (38.4 - 20)/2 = 9.2; the name
  // label starts at 44 = 12 + 24 + 8.
  EXPECT_EQ(labels[0]->frame(), (Rect{12, (38.4 - 20) / 2, 24, 20}));
  EXPECT_EQ(labels[1]->text(), "类型3");
  EXPECT_EQ(labels[1]->frame().x(), 44);

  // No block: a tap does nothing.
  EXPECT_TRUE(robot.tap(third));
  std::vector<std::tuple<std::string, std::string, std::string>> taps;
  card->setItemTappedBlock([&](const std::string& c, const std::string& t, const std::string& n) { taps.emplace_back(c, t, n); });
  EXPECT_TRUE(robot.tap(card->collectionView()->cellForItemAtIndexPath(IndexPath::forItem(2, 0))));
  ASSERT_EQ(taps.size(), 1u);
  EXPECT_EQ(taps[0], std::make_tuple(std::string("2"), std::string("103"), std::string("类型3")));
  EXPECT_TRUE(card->collectionView()->indexPathsForSelectedItems().empty());
  window.reset();
}

}  // namespace
