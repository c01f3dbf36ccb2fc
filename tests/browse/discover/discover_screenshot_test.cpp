// Screenshots of the discover root and the category list in the light and the dark theme,
// rendered with real text metrics against the stand-in service (cover requests failing), with
// the pixels that a wrong colour or a missing element would change. Set VEXO_SCREENSHOT_DIR to
// keep the pictures.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "HXAAppManager.h"
#include "HXAAlbumListTableViewCell.h"
#include "HXAThemeManager.h"
#include "HXATypeListViewController.h"
#include "HXATypeViewController.h"
#include "MyColor.h"
#include "plat/ui/ui.h"
#include "screenshot_support.h"

namespace {

using namespace plat::ui;
using Row = HXATypeListState::Row;

// Adds to the screenshot fixture a single route to the discover tab, which every test here starts
// from.
class DiscoverScreenshotTest : public vexo_test::ScreenshotTest {
 protected:
  // Logged in, in a theme and a language, every cover answering 404; the discover tab shown.
  std::shared_ptr<HXATypeViewController> openDiscover(bool dark, int language) {
    // The listed covers all answer NotFound before launch, so the sampled pixels fall on
    // placeholders rather than on loaded pictures.
    for (const char* id : {"101", "102", "103", "104", "105", "106", "107", "108", "109", "120", "121"})
      service().control().setFile(std::string("/img/cover_") + id + ".png", vexo::service::FileVariant::NotFound);
    setDarkTheme(dark);
    setLanguage(language);
    setConsent(true);
    logInAs("demo", "demo1234");
    launch();
    // Tab 1 is tapped only once the app manager holds a filter model; settle and runUntilIdle let
    // the push and queued layout finish before the top controller is read.
    EXPECT_TRUE(waitFor([] { return HXAAppManager::sharedInstance()->filterModel() != nullptr; }));
    EXPECT_TRUE(robot().tapTab(1));
    robot().settle();
    runUntilIdle();
    // Gives null when the top controller is of another type, which each caller catches with
    // ASSERT_TRUE.
    return std::dynamic_pointer_cast<HXATypeViewController>(robot().topController());
  }
};

TEST_F(DiscoverScreenshotTest, DiscoverRootInBothThemes) {
  // Each case pairs a theme with the page colour and the colours expected near each card's
  // gradient start.
  struct Case {
    bool dark;
    const char *background, *firstStart, *secondStart, *file;
  } cases[] = {{false, "#F7F9FB", "#E1F5FE", "#FFF3E0", "discover-light.png"},
               {true, "#1C1C1E", "#1A3A4A", "#4A3A1A", "discover-dark.png"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // The dark case tears down and rebuilds the fixture, so it launches fresh in the dark theme
    // instead of switching the running app.
    if (c.dark) {
      TearDown();
      SetUp();
    }
    auto root = openDiscover(c.dark, 1);
    ASSERT_TRUE(root);
    shoot(c.file);
    const auto first = root->novelCardView(), second = root->storytellingCardView();
    EXPECT_EQ(first->titleLabel()->text(), L("category.novel"));
    // Samples 8 points in from the left, at the height of the first card's y = 140 converted into
    // the root view, so the pixel lies on the page beside the card.
    expectColour(inWindow(root->view(), {8, first->convertPointTo({0, 140}, root->view().get()).y}), c.background,
                 "page beside the card");
    // The 0.03 tolerance allows for the gradient having moved a little from its start colour by x
    // = 6.
    expectColour(inWindow(first, {6, 30}), c.firstStart, "first card near its gradient start", 0.03);
    expectColour(inWindow(second, {6, 30}), c.secondStart, "second card near its gradient start", 0.03);
    // A tile's name is drawn: some pixel of its label differs from the card behind it.
    auto tileName = robot().findText("玄幻");
    ASSERT_TRUE(tileName);
    const Rect box = tileName->convertRectTo(tileName->bounds(), nullptr);
    int differing = 0;
    // Scans 34 points from the label's left edge along its middle and compares each pixel with the
    // one 30 points further left, on the card; more than 3 that differ count as drawn text.
    for (double x = box.minX(); x < box.minX() + 34; x += 1)
      if (!at({x, box.midY()}).near(at({box.minX() - 30, box.midY()}), 0.1)) ++differing;
    EXPECT_GT(differing, 3) << "no tile text drawn";
  }
}

TEST_F(DiscoverScreenshotTest, EnglishTakesTheSecondLookOnBothCards) {
  auto root = openDiscover(false, 2);
  ASSERT_TRUE(root);
  shoot("discover-english.png");
  EXPECT_EQ(root->navBar()->titleLabel()->text(), "Categories");
  EXPECT_EQ(root->novelCardView()->titleLabel()->text(), "Audio Novels");
  EXPECT_EQ(root->storytellingCardView()->titleLabel()->text(), "Storytelling");
  // In English both cards expect #FFF3E0, which in the Chinese light case is only the second
  // card's colour.
  expectColour(inWindow(root->novelCardView(), {6, 30}), "#FFF3E0", "first card, English", 0.03);
  expectColour(inWindow(root->storytellingCardView(), {6, 30}), "#FFF3E0", "second card, English", 0.03);
}

TEST_F(DiscoverScreenshotTest, CategoryListInBothThemes) {
  struct Case {
    bool dark;
    const char *background, *panel, *themedChip, *card, *file;
  } cases[] = {{false, "#F7F9FB", "#FFFFFF", "#FFFFFF", "#FFFFFF", "category-list-light.png"},
               {true, "#1C1C1E", "#2C2C2E", "#2C2C2E", "#2C2C2E", "category-list-dark.png"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    if (c.dark) {
      TearDown();
      SetUp();
    }
    openDiscover(c.dark, 1);
    ViewPtr tile = robot().findText("历史");
    while (tile && !std::dynamic_pointer_cast<CollectionViewCell>(tile)) tile = tile->superview();
    ASSERT_TRUE(robot().tap(tile));
    robot().settle();
    auto list = std::dynamic_pointer_cast<HXATypeListViewController>(robot().topController());
    ASSERT_TRUE(list);
    ASSERT_TRUE(waitFor([&] { return list->state().albumCount() == 2; }));
    advance(1);
    shoot(c.file);

    const auto& panel = list->filterContainerView();
    expectColour(inWindow(panel, {5, 5}), c.panel, "filter panel");
    // Before any theme change this unselected chip is white in both themes; only the switch at the
    // end gives it the dark panel colour.
    auto sortChip = list->buttons(Row::Sort)[1];  // "最热", not selected
    expectColour(inWindow(sortChip, {3, 15}), "#FFFFFF", "chip before a theme change");
    auto selected = list->buttons(Row::Sort)[0];
    ASSERT_TRUE(selected->isSelected());
    auto bar = selected->viewWithTag(HXATypeListViewController::kIndicatorTag);
    expectColour(inWindow(bar, {12.5, 1.5}), "#4681F2", "selected chip's bar");
    auto cell = std::dynamic_pointer_cast<HXAAlbumListTableViewCell>(
        list->tableView()->cellForRowAtIndexPath(IndexPath::forRow(0, 0)));
    ASSERT_TRUE(cell);
    const auto& card = cell->albumContentView()->cardBgView();
    // The card is sampled at its horizontal middle, 72 points down; the cover placeholder at (30,
    // 38).
    expectColour(inWindow(card, {card->bounds().midX(), 72}), c.card, "list card");
    expectColour(inWindow(card, {30, 38}), "#E7EEF8", "cover placeholder");
    // The page colour is read 5 points from the left and 40 below the table view's top.
    expectColour(inWindow(list->view(), {5, list->tableView()->frame().minY() + 40}), c.background, "page");
    EXPECT_EQ(cell->albumContentView()->titleLabel()->text(), "评书·隋唐英雄");

    // After a theme change (to the other theme and back) the chips take the theme's colours.
    auto theme = HXAThemeManager::sharedManager();
    // Switches to the other mode and back, for dark 0 then 1, so the theme ends where it began but
    // the chips receive a change.
    theme->setThemeMode(c.dark ? 0 : 1);
    theme->setThemeMode(c.dark ? 1 : 0);
    runUntilIdle();
    shoot(std::string("after-theme-change-") + c.file);
    expectColour(inWindow(sortChip, {3, 15}), c.themedChip, "chip after a theme change");
  }
}

}  // namespace
