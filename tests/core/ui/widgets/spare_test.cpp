/*
 * Drives custom widgets on a test platform and checks their geometry and callbacks. The widgets
 * are a tab bar that splits its width among buttons and reports selection changes to a delegate,
 * and the controller that hosts it inside the platform bar. They also include two waterfall
 * collection layouts fed by a small data source and a height delegate, a corner ribbon view, and a
 * button that places its image beside or above its title. Each test constructs its TestPlatform
 * before any view.
 */
#include <gtest/gtest.h>

#include <numbers>

#include "HXAControllerFactory.h"
#include "HXATabBarController.h"
#include "HXAThemeManager.h"
#include "SpareViews.h"
#include "plat/ui/ui.h"
#include "plat_test/robot.h"
#include "plat_test/test_platform.h"

namespace {

using namespace plat::ui;

// Splits 0xRRGGBB into bytes: for 0x121624, red 0x12, green (0x121624 >> 8) & 255 = 0x16, blue
// 0x24.
Color hex(int rgb) { return Color::rgb255(rgb >> 16, (rgb >> 8) & 255, rgb & 255); }

// Custom tab bar ----------------------------------------------------------------------------------

struct Selections : HXATabBarDelegate {
  // Every (from, to) pair the bar reported, in order.
  std::vector<std::pair<std::int64_t, std::int64_t>> calls;
  void didSelectedButtonFrom(HXATabBar&, std::int64_t from, std::int64_t to) override { calls.emplace_back(from, to); }
};

// Four buttons on a 375-point bar each get 375 / 4 = 93.75 points at x = 93.75 × index, and carry
// their index as tag.
TEST(HXATabBarTest, ButtonsShareTheWidthAndTapsReportFromAndTo) {
  plat_test::TestPlatform p;
  auto bar = HXATabBar::create({0, 0, 375, 49});
  EXPECT_TRUE(bar->backgroundColor()->near(Color::whiteColor()));
  auto selections = std::make_shared<Selections>();
  bar->setDelegate(selections);
  for (const char* title : {"首页", "发现", "我的", "设置"}) bar->addTabBarButtonWithTabBarItem(TabBarItem{title, nullptr, nullptr, 0, {}});
  bar->layoutIfNeeded();
  ASSERT_EQ(bar->tabbarBtnArray().size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    const auto& b = bar->tabbarBtnArray()[i];
    EXPECT_EQ(b->frame(), (Rect{93.75 * static_cast<double>(i), 0, 93.75, 49})) << i;
    EXPECT_EQ(b->tag(), static_cast<std::int64_t>(i));
  }
  // Tab 0 starts selected; a tap on the selected tab reports the same index twice.
  EXPECT_EQ(bar->selectedButton(), bar->tabbarBtnArray()[0]);
  EXPECT_EQ(selections->calls, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 0}}));
  bar->tabBarBtnClick(bar->tabbarBtnArray()[2]);
  bar->tabBarBtnClick(bar->tabbarBtnArray()[2]);
  EXPECT_EQ(selections->calls, (std::vector<std::pair<std::int64_t, std::int64_t>>{{0, 0}, {0, 2}, {2, 2}}));
  // Selection moves the tint: the chosen button takes 0x4681F2 and the others light grey.
  EXPECT_TRUE(bar->tabbarBtnArray()[2]->isSelected());
  EXPECT_FALSE(bar->tabbarBtnArray()[0]->isSelected());
  EXPECT_TRUE(bar->tabbarBtnArray()[2]->tintColor().near(hex(0x4681F2)));
  EXPECT_TRUE(bar->tabbarBtnArray()[0]->tintColor().near(Color::lightGray()));

  // Image in the upper 60 %, title below.
  auto& b = *bar->tabbarBtnArray()[1];
  // A 50-high content rect splits at 0.6 × 50 = 30 for the image, leaving 20 for the title.
  EXPECT_EQ(b.imageRectForContentRect({0, 0, 100, 50}), (Rect{0, 0, 100, 30}));
  EXPECT_EQ(b.titleRectForContentRect({0, 0, 100, 50}), (Rect{0, 30, 100, 20}));

  // After theme mode 1 and updateThemeColor, the background becomes 0x121624 and unselected tints
  // white, while the selected tint keeps 0x4681F2.
  HXAThemeManager::sharedManager()->setThemeMode(1);
  bar->updateThemeColor();
  EXPECT_TRUE(bar->backgroundColor()->near(hex(0x121624)));
  EXPECT_TRUE(bar->tabbarBtnArray()[0]->tintColor().near(Color::whiteColor()));
  EXPECT_TRUE(bar->tabbarBtnArray()[2]->tintColor().near(hex(0x4681F2)));
}

// The custom bar must be the platform bar's single subview both before and after a selection, with
// four controllers and four buttons.
TEST(HXATabBarTest, ControllerShowsOnlyItsOwnBarAndRefusesTouchesOffScreen) {
  plat_test::TestPlatform p;
  plat_test::Robot robot{p};
  auto tabs = HXATabBarController::create();
  auto window = Window::create();
  window->setRootViewController(tabs);
  window->makeKeyAndVisible();
  p.runUntilIdle();

  const auto& platformBar = tabs->tabBar();
  ASSERT_TRUE(tabs->mainTabBar());
  EXPECT_EQ(platformBar->subviews(), std::vector<ViewPtr>{tabs->mainTabBar()});
  EXPECT_EQ(tabs->viewControllers().size(), 4u);
  EXPECT_EQ(tabs->mainTabBar()->tabbarBtnArray().size(), 4u);
  // A negative y puts the shadow above the bar, and clipping must stay off for it to draw outside
  // the bounds.
  EXPECT_EQ(platformBar->layer().shadowOffset(), (Size{0, -0.5}));
  EXPECT_FALSE(platformBar->clipsToBounds());

  // A tap on the third button selects the third tab.
  tabs->mainTabBar()->layoutIfNeeded();
  auto third = tabs->mainTabBar()->tabbarBtnArray()[2];
  // The robot's tap goes through hit-testing, so this also checks that the third button receives
  // the touch.
  ASSERT_TRUE(robot.tap(third));
  EXPECT_EQ(tabs->selectedIndex(), 2u);
  EXPECT_EQ(platformBar->subviews(), std::vector<ViewPtr>{tabs->mainTabBar()});

  // The bar takes touches on its buttons, none once its platform bar leaves the screen.
  Point inThird = third->frame().center();
  EXPECT_EQ(tabs->mainTabBar()->hitTest(inThird), third);
  Rect f = platformBar->frame();
  // Moving the platform bar down to the screen height takes it off screen, while the custom bar's
  // own frame stays unchanged, and hit-testing must then return nothing.
  platformBar->setFrame({f.x(), mainScreenBounds().height(), f.width(), f.height()});
  EXPECT_EQ(tabs->mainTabBar()->hitTest(inThird), nullptr);
  platformBar->setFrame(f);
  // An alpha of 0 on the platform bar also refuses the touch; each state is undone before the next
  // check.
  platformBar->setAlpha(0);
  EXPECT_EQ(tabs->mainTabBar()->hitTest(inThird), nullptr);
  platformBar->setAlpha(1);
  // A point outside the bar's bounds finds nothing even while the bar is visible.
  EXPECT_EQ(tabs->mainTabBar()->hitTest({-5, -5}), nullptr);
  window.reset();
}

// Layouts -----------------------------------------------------------------------------------------

struct Items : CollectionViewDataSource {
  // Items per section: one section of four by default, and tests assign more entries for more
  // sections.
  std::vector<std::int64_t> counts{4};
  std::int64_t numberOfSectionsInCollectionView(CollectionView&) override {
    return static_cast<std::int64_t>(counts.size());
  }
  std::int64_t numberOfItemsInSection(CollectionView&, std::int64_t s) override { return counts[s]; }
  CollectionViewCellPtr cellForItemAtIndexPath(CollectionView&, IndexPath) override { return CollectionViewCell::create(); }
};

TEST(WaterfallLayoutTest, ThreeColumnsFillTheShortestColumnFirst) {
  plat_test::TestPlatform p;
  auto layout = std::make_shared<ThreeColumnWaterLayout>();
  auto items = std::make_shared<Items>();
  auto cv = CollectionView::create({0, 0, 375, 667}, layout);
  cv->setDataSource(items);
  cv->reloadData();
  layout->prepareLayout();
  // The test calls prepareLayout itself, and the empty rect still returns all four items.
  auto all = layout->layoutAttributesForElementsInRect({});
  ASSERT_EQ(all.size(), 4u);
  // Insets and gaps of 10 leave 375 − 4 × 10 = 335 points, so c = 335 / 3 ≈ 111.667 and h = c /
  // 0.75 + 20 ≈ 168.889.
  double c = 335.0 / 3, h = c / 0.75 + 20;
  const Rect expected[] = {{10, 10, c, h}, {10 + c + 10, 10, c, h}, {10 + 2 * (c + 10), 10, c, h}, {10, 10 + h + 10, c, h}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_NEAR(all[i]->frame.x(), expected[i].x(), 1e-9) << i;
    EXPECT_NEAR(all[i]->frame.y(), expected[i].y(), 1e-9) << i;
    EXPECT_NEAR(all[i]->frame.width(), 111.6667, 1e-4);
    EXPECT_NEAR(all[i]->frame.height(), 168.8889, 1e-4);
  }
  // The fourth item starts the second row: 10 + 168.889 + 10 = 188.889.
  EXPECT_NEAR(all[3]->frame.y(), 188.8889, 1e-4);
  // The content height is two rows with their gaps plus the bottom inset.
  EXPECT_NEAR(layout->collectionViewContentSize().height, 10 + h + 10 + h + 10, 1e-9);
}

struct Heights : TJWaterfallLayoutDelegate {
  // Item k is (k + 1) column widths high, so the columns end at different heights and the shortest
  // one can be told apart.
  std::optional<double> heightForWidth(CollectionView&, TJWaterfallLayout&, double w, IndexPath ip) override {
    return w * static_cast<double>(ip.item() + 1);
  }
  std::optional<Size> referenceSizeForHeaderInSection(CollectionView&, TJWaterfallLayout&, std::int64_t) override {
    // Every section gets a 375 × 40 header.
    return Size{375, 40};
  }
};

TEST(WaterfallLayoutTest, SectionsStackWithHeadersAndHeightsFromTheDelegate) {
  plat_test::TestPlatform p;
  auto layout = std::make_shared<TJWaterfallLayout>();
  auto items = std::make_shared<Items>();
  items->counts = {4, 1};
  auto cv = CollectionView::create({0, 0, 375, 667}, layout);
  cv->setDataSource(items);
  cv->reloadData();

  // Without a delegate every item is 0 high.
  auto plain = layout->layoutAttributesForElementsInRect({});
  // Four items plus one and no headers: the layout makes headers only when it has a delegate.
  ASSERT_EQ(plain.size(), 5u);
  for (const auto& a : plain) EXPECT_EQ(a->frame.height(), 0);
  // The layout asks for a rebuild on any bounds change, even an empty rect.
  EXPECT_TRUE(layout->shouldInvalidateLayoutForBoundsChange({}));

  auto heights = std::make_shared<Heights>();
  // The assigned delegate is used on the next query without another reloadData.
  layout->delegate = heights;
  auto all = layout->layoutAttributesForElementsInRect({});
  ASSERT_EQ(all.size(), 7u);  // header, 4 items, header, 1 item
  // The column width w = (375 − 20 − 20) / 3 ≈ 111.667.
  double w = (375.0 - 20 - 20) / 3;
  EXPECT_EQ(all[0]->representedElementKind, kCollectionElementKindSectionHeader);
  EXPECT_EQ(all[0]->frame, (Rect{0, 0, 375, 40}));
  // First row 10 below the header; the fourth item goes under the shortest (first) column.
  EXPECT_NEAR(all[1]->frame.y(), 50, 1e-9);
  EXPECT_NEAR(all[2]->frame.x(), 10 + w + 10, 1e-9);
  EXPECT_NEAR(all[4]->frame.x(), 10, 1e-9);
  // The fourth item goes to column 0, which held only the w-high first item: x = 10, y = 50 + w +
  // 10.
  EXPECT_NEAR(all[4]->frame.y(), 50 + w + 10, 1e-9);
  // The second section starts below the first one's tallest column (the fourth item, 4 w
  // high, under the first) and its footer place (inset bottom 10).
  double endOfFirst = 50 + w + 10 + 4 * w + 10;
  EXPECT_NEAR(all[5]->frame.y(), endOfFirst, 1e-9);
  // The second section's item sits below its 40-high header and the 10-point top inset.
  EXPECT_NEAR(all[6]->frame.y(), endOfFirst + 40 + 10, 1e-9);
  // The content ends after that w-high item and the 10-point bottom inset.
  EXPECT_NEAR(layout->collectionViewContentSize().height, endOfFirst + 40 + 10 + w + 10, 1e-9);
}

// Ribbon and relayout button -----------------------------------------------------------------------

TEST(SJXSignTextViewTest, BandAndTextFollowTheCorner) {
  plat_test::TestPlatform p;
  auto v = SJXSignTextView::create({0, 0, 40, 40});
  // Defaults: direction 1, a red band and 8-point text.
  EXPECT_EQ(v->directionType, 1);
  EXPECT_TRUE(v->bgColor.near(Color::red()));
  EXPECT_EQ(v->textFont, 8);
  v->setText("新");
  struct Case {
    std::int64_t direction;
    std::vector<Point> band;
    Point textOrigin;
    double angle;
  };
  const double q = std::numbers::pi / 4;
  // Band corners and text placement per direction: direction 1 turns the text by +π/4 about its
  // shifted origin, and direction 0 by −π/4.
  const Case cases[] = {{1, {{20, 0}, {40, 20}, {40, 40}, {0, 0}}, {26, -12}, q},
                        {0, {{20, 0}, {40, 0}, {0, 40}, {0, 20}}, {-12, 14}, -q}};
  for (const auto& c : cases) {
    v->directionType = c.direction;
    auto drawn = v->display();
    EXPECT_EQ(v->bandLayer()->path.points, c.band);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].text, "新");
    // Centred in the 40 × 20 box, as a centred label draws it ("新" in bold 8 pt takes 8 × 10).
    EXPECT_EQ(drawn[0].rect, (Rect{16, 5, 8, 10}));
    // The transform's image of (0, 0) is where the text origin lands. Both it and the angle must
    // match the view's transform and the one recorded with the drawn text.
    Point o = v->textTransform().apply({0, 0});
    EXPECT_NEAR(o.x, c.textOrigin.x, 1e-9);
    EXPECT_NEAR(o.y, c.textOrigin.y, 1e-9);
    EXPECT_NEAR(v->textTransform().rotationAngle(), c.angle, 1e-9);
    // The text is recorded with that transform (moved, then turned).
    Point drawnOrigin = drawn[0].transform.apply({0, 0});
    EXPECT_NEAR(drawnOrigin.x, c.textOrigin.x, 1e-9);
    EXPECT_NEAR(drawnOrigin.y, c.textOrigin.y, 1e-9);
    EXPECT_NEAR(drawn[0].transform.rotationAngle(), c.angle, 1e-9);
  }
}

TEST(LQRelayoutButtonTest, ImageBesideOrAboveTheTitle) {
  plat_test::TestPlatform p;
  auto b = LQRelayoutButton::create();
  b->imageSize = {20, 16};
  // The cases use a 100 × 40 content rect, a 20 × 16 image and offset 4.
  b->offset = 4;
  const Rect content{0, 0, 100, 40};
  struct Case {
    std::int64_t type;
    Rect image, title;
  };
  // Type 1 puts the image at the right, at x = 100 − 20 − 4 = 76 and y = (40 − 16) / 2 = 12, with
  // the title in the 76 points left of it. Type 2 puts it on top at x = (100 − 20) / 2 = 40 and y
  // = 4, with the title in the lower 20 points.
  const Case cases[] = {{1, {76, 12, 20, 16}, {0, 0, 76, 40}}, {2, {40, 4, 20, 16}, {0, 20, 100, 20}}};
  for (const auto& c : cases) {
    b->setType(c.type);
    EXPECT_EQ(b->imageRectForContentRect(content), c.image) << c.type;
    EXPECT_EQ(b->titleRectForContentRect(content), c.title) << c.type;
    // Both types keep the title centred.
    EXPECT_EQ(b->titleLabel()->textAlignment(), TextAlignment::Center);
  }
}

}  // namespace
