/*
 * Checks how the tab bar colours its item buttons, picks their images and lays them out in three
 * cases: from a BarAppearance, from named overrides, and with no appearance at all. Bar builds a
 * window whose root is a two-tab controller; both items are titled "Tab" and use template icons,
 * and only the first has a selected image. look returns an opaque appearance with one colour for
 * normal items and kSelected for selected ones. Each test sets standardAppearance, then calls
 * applyAppearance or runs a layout pass, and reads the buttons' tint, title colour, font and
 * image, along with the hairline.
 */
#include <gtest/gtest.h>

#include "plat_test/test_platform.h"
#include "plat/ui/ui.h"

using namespace plat::ui;

namespace {

// The selected colour used by every look, so tests can tell selected items from normal ones
// whatever the theme.
const Color kSelected = Color::rgb255(70, 129, 242);

struct Bar {
  TabBarControllerPtr tabs = TabBarController::create();
  WindowPtr window = Window::create();
  // Both icons are template images, so the colour the tests check is the image view's tintColor,
  // not anything drawn into the image itself.
  ImagePtr icon = Image::withSize({24, 24}, 1, "icon")->withRenderingMode(RenderingMode::Template);
  ImagePtr iconSelected = Image::withSize({24, 24}, 1, "icon_s")->withRenderingMode(RenderingMode::Template);

  explicit Bar(plat_test::TestPlatform& p) {
    std::vector<ViewControllerPtr> vcs;
    for (int i = 0; i < 2; ++i) {
      auto vc = ViewController::create();
      vc->tabBarItem().title = "Tab";
      vc->tabBarItem().image = icon;
      // Only tab 0 gets a selected image; once it is deselected, its image view must go back to
      // icon.
      if (i == 0) vc->tabBarItem().selectedImage = iconSelected;
      vcs.push_back(vc);
    }
    tabs->setViewControllers(vcs);
    window->setRootViewController(tabs);
    window->makeKeyAndVisible();
    // Runs the platform until idle so the bar has built its buttons before a test reads them.
    p.runUntilIdle();
  }
  // The normal colour goes to both icon and title, selected items always use kSelected, the
  // selected title uses bold 11, and shadow sets the hairline's colour.
  BarAppearance look(Color normal, Color shadow) const {
    BarAppearance a = BarAppearance::opaqueBackground();
    a.shadowColor = shadow;
    a.stackedItem.iconColor = normal;
    a.stackedItem.titleColor = normal;
    a.stackedItem.selectedIconColor = kSelected;
    a.stackedItem.selectedTitleColor = kSelected;
    a.selectedItemTitleFont = Font::bold(11);
    return a;
  }
  ButtonPtr button(std::size_t i) const { return tabs->tabBar()->buttonAt(i); }
};

TEST(TabBarLooks, ItemsAreStackedAndDrawnInTheirStatesColoursUntilTheAppearanceChanges) {
  plat_test::TestPlatform p;
  Bar bar(p);
  auto& tabBar = *bar.tabs->tabBar();
  tabBar.standardAppearance = bar.look(Color::lightGray(), Color::gray());
  tabBar.applyAppearance();
  bar.window->layoutIfNeeded();

  struct Case {
    Color normal;
  } themes[] = {{Color::lightGray()}, {Color::whiteColor()}};
  // Each theme changes only the normal colour, and a layout pass alone, with no further
  // applyAppearance call, has to bring the buttons up to date.
  for (const Case& c : themes) {
    tabBar.standardAppearance = bar.look(c.normal, Color::gray());
    tabBar.setNeedsLayout();
    bar.window->layoutIfNeeded();
    auto selected = bar.button(0), normal = bar.button(1);
    EXPECT_TRUE(selected->imageView()->tintColor().near(kSelected));
    EXPECT_TRUE(selected->titleLabel()->textColor().near(kSelected));
    EXPECT_EQ(selected->titleLabel()->font(), Font::bold(11));
    EXPECT_EQ(selected->imageView()->image(), bar.iconSelected);
    EXPECT_TRUE(normal->imageView()->tintColor().near(c.normal));
    EXPECT_TRUE(normal->titleLabel()->textColor().near(c.normal));
    EXPECT_EQ(normal->imageView()->image(), bar.icon);
    // Icon above title, both centred in the slot.
    Rect img = normal->imageView()->frame(), title = normal->titleLabel()->frame();
    EXPECT_LE(img.maxY(), title.minY());
    EXPECT_NEAR(img.midX(), normal->bounds().midX(), 0.5);
    EXPECT_NEAR(title.midX(), normal->bounds().midX(), 0.5);
    ASSERT_FALSE(tabBar.hairline()->isHidden());
    EXPECT_TRUE(tabBar.hairline()->backgroundColor()->near(Color::gray()));
    // The hairline runs along the top edge of the bar across its full width.
    EXPECT_DOUBLE_EQ(tabBar.hairline()->frame().minY(), 0);
    EXPECT_DOUBLE_EQ(tabBar.hairline()->frame().width(), tabBar.bounds().width());
  }

  // Selecting the second tab swaps the looks.
  bar.tabs->userSelect(1);
  p.runUntilIdle();
  bar.window->layoutIfNeeded();
  EXPECT_TRUE(bar.button(1)->imageView()->tintColor().near(kSelected));
  EXPECT_TRUE(bar.button(0)->titleLabel()->textColor().near(Color::whiteColor()));
  EXPECT_EQ(bar.button(0)->imageView()->image(), bar.icon);
}

TEST(TabBarLooks, NamedValuesOverrideTheStructuredAppearance) {
  plat_test::TestPlatform p;
  Bar bar(p);
  auto& tabBar = *bar.tabs->tabBar();
  tabBar.standardAppearance = bar.look(Color::lightGray(), Color::gray());
  // A named value wins over the same field of standardAppearance: tab 1's icon turns red although
  // the structured normal colour is lightGray, while its title, which has no named value, keeps
  // lightGray.
  tabBar.appearance()["scrollEdge.stacked.normal.icon"] = Color::red();
  tabBar.appearance()["standard.stacked.selected.title"] = Color::black();
  tabBar.appearance()["standard.shadow"] = Color::darkGray();
  tabBar.applyAppearance();
  EXPECT_TRUE(bar.button(1)->imageView()->tintColor().near(Color::red()));
  EXPECT_TRUE(bar.button(1)->titleLabel()->textColor().near(Color::lightGray()));
  EXPECT_TRUE(bar.button(0)->titleLabel()->textColor().near(Color::black()));
  EXPECT_TRUE(bar.button(0)->imageView()->tintColor().near(kSelected));
  EXPECT_TRUE(tabBar.hairline()->backgroundColor()->near(Color::darkGray()));
}

// With no appearance set, only the selected tab 0 takes the bar's tintColor, and the hairline
// stays hidden.
TEST(TabBarLooks, WithoutAnAppearanceTheSelectedItemTakesTheTintAndNoHairlineShows) {
  plat_test::TestPlatform p;
  Bar bar(p);
  auto& tabBar = *bar.tabs->tabBar();
  tabBar.applyAppearance();
  EXPECT_TRUE(bar.button(0)->imageView()->tintColor().near(tabBar.tintColor()));
  EXPECT_FALSE(bar.button(1)->imageView()->tintColor().near(tabBar.tintColor()));
  EXPECT_TRUE(tabBar.hairline()->isHidden());
}

}  // namespace
