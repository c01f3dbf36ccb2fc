// The home children's base: no bar of its own, the page in the theme's colours (also while the
// home tab is hidden), the interface style from the app theme.
#include "HXAHomeContentSubViewController.h"

#include <gtest/gtest.h>

#include "HXAHomeDownloadViewController.h"
#include "HXAHomeFavoriteViewController.h"
#include "HXAHomeSubscribeViewController.h"
#include "HXAThemeManager.h"
#include "MyColor.h"
#include "plat/kits/nav_bar.h"
#include "plat/ui/ui.h"
#include "plat_test/test_platform.h"

namespace {

using namespace plat::ui;

TEST(HomeChildBase, HidesItsBarAndPaintsThePageInEachTheme) {
  plat_test::TestPlatform p;
  std::vector<std::shared_ptr<HXAHomeContentSubViewController>> children = {
      HXAHomeContentSubViewController::create(), HXAHomeSubscribeViewController::create(),
      HXAHomeFavoriteViewController::create(), HXAHomeDownloadViewController::create()};
  // Only the first child is on screen; the others have loaded their views but are not shown.
  auto window = Window::create();
  window->setRootViewController(plat::kits::NavBarNavigationController::create(children[0]));
  window->makeKeyAndVisible();
  for (const auto& c : children) c->view();
  p.runUntilIdle();

  auto theme = HXAThemeManager::sharedManager();
  struct Case {
    std::int64_t mode;
    const char* page;
    InterfaceStyle style;
  } cases[] = {{0, "#F7F9FB", InterfaceStyle::Light}, {1, "#1C1C1E", InterfaceStyle::Dark},
               {0, "#F7F9FB", InterfaceStyle::Light}};
  for (const auto& c : cases) {
    theme->setThemeMode(c.mode);
    p.runUntilIdle();
    for (const auto& child : children) {
      SCOPED_TRACE(child->className() + " mode " + std::to_string(c.mode));
      EXPECT_TRUE(child->isNavBarHidden());
      ASSERT_TRUE(child->view()->backgroundColor());
      EXPECT_TRUE(child->view()->backgroundColor()->near(colorFromHexString(c.page)));
      EXPECT_EQ(child->overrideUserInterfaceStyle(), c.style);
    }
  }
}

}  // namespace
