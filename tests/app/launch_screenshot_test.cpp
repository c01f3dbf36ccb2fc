// Screenshots of the launched app: the logged-out launch and the logged-in tab bar in the light
// and the dark theme, rendered to PNG with real text metrics after the launch animation, then
// read back from the files. Set VEXO_SCREENSHOT_DIR to keep the pictures in that folder.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "../core/shell/env_guard.h"
#include "AppDelegate.h"
#include "HXAAppManager.h"
#include "HXASysTabBarController.h"
#include "HXAThemeManager.h"
#include "MyColor.h"
#include "plat/json.h"
#include "plat/kits/nav_bar.h"
#include "plat/render/cairo_renderer.h"
#include "plat/render/pango_measurer.h"
#include "plat/ui/ui.h"
#include "plat_test/robot.h"
#include "plat_test/test_platform.h"
#include "png_image.h"
#include "vexo/db/HXADatabaseManager.h"

namespace {

using namespace plat::ui;
using vexo_test::describe;
using vexo_test::Png;

constexpr double kLaunchAnimationEnd = 2.3;

// What one launch left on screen, in points, read while the app was still running.
struct Shot {
  std::filesystem::path png;
  Size screen;
  double scale = 0;
  Rect tabBar;        // empty when the root is not the tab bar
  Rect navBar;        // the top screen's kit bar, empty when there is none
  Color navBarColor;  // its background
  std::string rootClass, topClass;
};

// Launches the app on a fresh platform (logged in or out, in a theme mode), lets the launch
// animation end and writes the screen to `png`.
Shot launchAndShoot(bool loggedIn, std::int64_t themeMode, const std::filesystem::path& png) {
  EnvGuard env;
  useLocale(env, "C");
  plat_test::TestPlatform p;
  plat_test::Robot robot{p};
  plat::render::installPangoTextMeasurer(Runtime::current());
  // No network for the bootstrap fetch; the database at its current version.
  HXAAppManager::sharedInstance()->seams().fetch = [](const std::string&, HXABootstrapSeams::FetchCallback cb) {
    cb(plat::Json(), true);
  };
  auto db = HXADatabaseManager::sharedManager();
  db->initializeDatabase();
  db->saveDatabaseVersion(HXADatabaseManager::kCurrentVersion);
  if (loggedIn) {
    auto manager = HXAAppManager::sharedInstance();
    manager->saveAuthToken(std::string("token"));
    auto profile = std::make_shared<HXAUserProfile>();
    profile->user_id = "7";
    manager->saveUserInfo(profile);
  }
  HXAThemeManager::sharedManager()->setThemeMode(themeMode);

  auto delegate = robot.launchApp<AppDelegate>();
  p.advance(kLaunchAnimationEnd + 0.5);

  Shot shot;
  shot.png = png;
  shot.screen = Size{p.ctx().profile().width, p.ctx().profile().height};
  shot.scale = p.ctx().profile().scale;
  auto root = delegate->window->rootViewController();
  shot.rootClass = root ? root->className() : "";
  ViewControllerPtr top;
  if (auto tabs = std::dynamic_pointer_cast<HXASysTabBarController>(root)) {
    shot.tabBar = tabs->tabBar()->convertRectTo(tabs->tabBar()->bounds(), nullptr);
    top = tabs->selectedViewController();
  } else {
    top = root;
  }
  if (auto nav = std::dynamic_pointer_cast<NavigationController>(top)) top = nav->topViewController();
  if (top) shot.topClass = top->className();
  if (auto screen = std::dynamic_pointer_cast<plat::kits::NavBarViewController>(top);
      screen && !screen->isNavBarHidden() && !screen->navBar()->isHidden()) {
    auto bar = screen->navBar();
    shot.navBar = bar->convertRectTo(bar->bounds(), nullptr);
    shot.navBarColor = bar->backgroundColor().value_or(Color::clear());
  }
  EXPECT_TRUE(plat::render::writeScreenshot(png)) << png;
  robot.app().setDelegate(nullptr);
  return shot;
}

class LaunchScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* keep = std::getenv("VEXO_SCREENSHOT_DIR");
    if (keep && *keep) {
      dir_ = keep;
      keep_ = true;
      std::filesystem::create_directories(dir_);
    } else {
      dir_ = plat_test::TestPlatform::makeTempDir("vexo-launch-shots");
    }
  }
  void TearDown() override {
    if (!keep_) std::filesystem::remove_all(dir_);
  }
  // The file exists and decodes at the profile's size × scale.
  static void expectDecodes(const Shot& shot, const Png& png) {
    ASSERT_TRUE(std::filesystem::exists(shot.png)) << shot.png;
    ASSERT_TRUE(png.ok()) << shot.png;
    EXPECT_EQ(png.width(), static_cast<int>(shot.screen.width * shot.scale));
    EXPECT_EQ(png.height(), static_cast<int>(shot.screen.height * shot.scale));
  }

  std::filesystem::path dir_;
  bool keep_ = false;
};

TEST_F(LaunchScreenshotTest, LoggedOutLaunchShowsTheLoginScreenOnItsOwnPage) {
  Shot shot = launchAndShoot(false, 0, dir_ / "launch-logged-out.png");
  Png png(shot.png);
  expectDecodes(shot, png);
  EXPECT_EQ(shot.topClass, "HXALoginViewController");
  EXPECT_TRUE(shot.tabBar.isEmpty());
  // The login stack's root hides its bar: the top of the screen, left of the theme toggle, is
  // the page itself.
  EXPECT_TRUE(shot.navBar.isEmpty());
  const Color page = colorFromHexString("#F7F9FB");
  EXPECT_GT(png.shareNear({2, 2, shot.screen.width - 80, 60}, shot.scale, page), 0.95)
      << "pixel " << describe(png.pixel(5, 5));
}

TEST_F(LaunchScreenshotTest, TabBarIsDrawnInEachThemesColours) {
  struct Case {
    std::int64_t mode;
    const char* file;
    Color background;
    Color normalItem;
  } cases[] = {
      {0, "tabbar-light.png", Color::whiteColor(), Color::lightGray()},
      {1, "tabbar-dark.png", colorFromHexString("#121624"), Color::whiteColor()},
  };
  const Color selectedItem = colorFromHexString("#4681F2");
  const Color defaultTint = colorFromHexString("#007AFF");
  Color barPixel[2];
  for (int i = 0; i < 2; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.file);
    Shot shot = launchAndShoot(true, c.mode, dir_ / c.file);
    Png png(shot.png);
    expectDecodes(shot, png);
    EXPECT_EQ(shot.rootClass, "HXASysTabBarController");
    ASSERT_FALSE(shot.tabBar.isEmpty());
    EXPECT_DOUBLE_EQ(shot.tabBar.maxY(), shot.screen.height);
    EXPECT_DOUBLE_EQ(shot.tabBar.width(), shot.screen.width);
    // Below the buttons (the home-indicator area) and between the first two: only the bar.
    Rect safeArea{0, shot.screen.height - 30, shot.screen.width, 28};
    EXPECT_GT(png.shareNear(safeArea, shot.scale, c.background), 0.98)
        << "pixel " << describe(png.pixel(shot.screen.width * shot.scale / 2, (shot.screen.height - 10) * shot.scale));
    Rect gap{shot.screen.width / 4 - 2, shot.tabBar.minY() + 4, 4, 6};
    EXPECT_GT(png.shareNear(gap, shot.scale, c.background), 0.98);
    // Each of the four tabs draws its item (icon) in its slot of the bar.
    for (int tab = 0; tab < 4; ++tab) {
      Rect slot{shot.screen.width / 4 * tab, shot.tabBar.minY(), shot.screen.width / 4, 49};
      EXPECT_LT(png.shareNear(slot, shot.scale, c.background), 0.99) << "tab " << tab << " draws nothing";
      // Icon above title: the upper band holds the icon, the lower band the title, both in the
      // item's colour (the first tab is selected); the default tint appears nowhere.
      Color want = tab == 0 ? selectedItem : c.normalItem;
      Color other = tab == 0 ? c.normalItem : selectedItem;
      Rect icon{slot.minX(), slot.minY() + 2, slot.width(), 26};
      Rect title{slot.minX(), slot.minY() + 31, slot.width(), 14};
      EXPECT_GT(png.shareNear(icon, shot.scale, want, 0.03), 0.02) << "tab " << tab << " icon";
      EXPECT_GT(png.shareNear(title, shot.scale, want, 0.03), 0.005) << "tab " << tab << " title";
      EXPECT_LT(png.shareNear(slot, shot.scale, other, 0.03), 0.001) << "tab " << tab << " other state's colour";
      EXPECT_LT(png.shareNear(slot, shot.scale, defaultTint, 0.05), 0.001) << "tab " << tab << " default tint";
    }
    // The grey hairline along the bar's top edge.
    Rect hairline{0, shot.tabBar.minY(), shot.screen.width, 1 / shot.scale};
    EXPECT_GT(png.shareNear(hairline, shot.scale, Color::gray(), 0.05), 0.95)
        << "pixel " << describe(png.pixel(10, static_cast<int>(shot.tabBar.minY() * shot.scale)));
    barPixel[i] = png.pixel(static_cast<int>(shot.screen.width * shot.scale / 2),
                            static_cast<int>((shot.screen.height - 10) * shot.scale));
  }
  EXPECT_FALSE(barPixel[0].near(barPixel[1], 0.1)) << describe(barPixel[0]) << " vs " << describe(barPixel[1]);
}

}  // namespace
