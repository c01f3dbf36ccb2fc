/*
 * Checks the palette's colour pairs and the layout metrics. Each pair keeps a dark and a light
 * hex, color(bool) parses one of them, and resolve picks one from the theme manager's mode. The
 * metrics case builds a platform for each device profile, makes a window key and visible, and
 * reads the status bar height and content top.
 */
#include "HXAPalette.h"

#include <gtest/gtest.h>

#include "HXAThemeManager.h"
#include "plat/ui/ui.h"
#include "plat_test/test_platform.h"

namespace {

using plat::ui::Color;

TEST(Palette, NamedPairsReadTheirHexThroughTheAppReader) {
  struct Case {
    const char* name;
    palette::ColorPair pair;
    Color dark, light;
  };
  const Color white = Color::whiteColor();
  const Case cases[] = {
      {"page", palette::kPage, Color::rgb255(0x1C, 0x1C, 0x1E), Color::rgb255(0xF7, 0xF9, 0xFB)},
      {"surface", palette::kSurface, Color::rgb255(0x2C, 0x2C, 0x2E), white},
      {"primary text", palette::kTextPrimary, white, Color::rgb255(0x33, 0x33, 0x33)},
      {"secondary text", palette::kTextSecondary, Color::rgb255(0x99, 0x99, 0x99), Color::rgb255(0xA1, 0xA0, 0xAB)},
      {"input placeholder", palette::kInputPlaceholder, Color::rgb255(0xEB, 0xEB, 0xEB, 0x4D / 255.0),
       Color::rgb255(0x99, 0x99, 0x99)},
      {"separator", palette::kSeparator, Color::rgb255(0x38, 0x38, 0x39), Color::rgb255(0xE6, 0xE6, 0xE6)},
      {"navigation bar", palette::kNavigationBar, Color::rgb255(0x12, 0x16, 0x1F), Color::rgb255(0x46, 0x81, 0xF2)},
      {"tab bar", palette::kTabBar, Color::rgb255(0x12, 0x16, 0x24), white},
      {"accent", palette::kAccent, Color::rgb255(0x46, 0x81, 0xF2), Color::rgb255(0x46, 0x81, 0xF2)},
      {"cover placeholder", palette::kCoverPlaceholder, Color::rgb255(0xE7, 0xEE, 0xF8), Color::rgb255(0xE7, 0xEE, 0xF8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Compared with near rather than exact equality.
    EXPECT_TRUE(c.pair.color(true).near(c.dark));
    EXPECT_TRUE(c.pair.color(false).near(c.light));
    // hex(true) returns the pair's dark string as stored.
    EXPECT_EQ(c.pair.hex(true), c.pair.dark);
  }
}

TEST(Palette, ResolveFollowsTheThemeManager) {
  plat_test::TestPlatform p;
  auto theme = HXAThemeManager::sharedManager();
  theme->setThemeMode(0);
  EXPECT_EQ(palette::kPage.resolve(), palette::kPage.color(false));
  theme->toggleThemeMode();
  // After toggling from 0, resolve picks the dark colour.
  EXPECT_EQ(palette::kPage.resolve(), palette::kPage.color(true));
}

TEST(Metrics, ContentTopByDevice) {
  struct Case {
    const char* name;
    plat::DeviceProfile profile;
    double statusBar;
    double contentTop;
  };
  auto hiddenNotched = plat::DeviceProfile::notchedPhone();
  hiddenNotched.statusBarHeight = 0;
  auto hiddenPlain = plat::DeviceProfile::plainPhone();
  hiddenPlain.statusBarHeight = 0;
  auto fractional = plat::DeviceProfile::notchedPhone();
  // 47.66 is cut down to 47, giving the same numbers as the notched phone.
  fractional.statusBarHeight = 47.66;
  auto hiddenTablet = plat::DeviceProfile::tablet();
  hiddenTablet.statusBarHeight = 0;
  hiddenTablet.safeArea.bottom = 0;
  // Content top is the status bar plus 44 on phones (47 + 44 = 91, 20 + 44 = 64) and plus 50 on
  // the tablet (20 + 50 = 70). With the bar hidden, 44 is used when there is a bottom inset and 20
  // otherwise.
  const Case cases[] = {
      {"notched phone", plat::DeviceProfile::notchedPhone(), 47, 91},
      {"plain phone", plat::DeviceProfile::plainPhone(), 20, 64},
      {"fraction cut", fractional, 47, 91},
      {"hidden bar, bottom inset", hiddenNotched, 44, 88},
      {"hidden bar, no bottom inset", hiddenPlain, 20, 64},
      {"hidden bar, tablet", hiddenTablet, 20, 70},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plat_test::TestOptions options;
    options.profile = c.profile;
    plat_test::TestPlatform p(options);
    auto window = plat::ui::Window::create();
    window->makeKeyAndVisible();
    EXPECT_DOUBLE_EQ(metrics::statusBarHeight(), c.statusBar);
    EXPECT_DOUBLE_EQ(metrics::contentTop(), c.contentTop);
  }
}

}  // namespace
