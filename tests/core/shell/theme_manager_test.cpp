/*
 * Checks HXAThemeManager: mode 0 is light and 1 dark, stored under HXAThemeMode. Creating the
 * shared manager posts HXAThemeDidChangeNotification once, toggling and updateTheme post again,
 * and setting the current mode posts nothing. A stored mode outside 0 and 1 reads as light, and
 * toggling leaves it.
 */
#include "HXAThemeManager.h"

#include <gtest/gtest.h>

#include "plat_test/test_platform.h"

namespace {

constexpr const char* kThemeChanged = "HXAThemeDidChangeNotification";

TEST(ThemeManager, FirstLaunchIsLightAndAnnouncesOnce) {
  plat_test::TestPlatform p;
  auto m = HXAThemeManager::sharedManager();
  EXPECT_EQ(m->themeMode(), 0);
  EXPECT_FALSE(m->isDarkMode());
  EXPECT_EQ(m->currentThemeEmoji(), "☀️");
  EXPECT_EQ(p.ctx().notifications().postCount(kThemeChanged), 1u);
  // A later call posts nothing more.
  HXAThemeManager::sharedManager();
  EXPECT_EQ(p.ctx().notifications().postCount(kThemeChanged), 1u);
  // The launch sequence applies the theme once more.
  m->updateTheme();
  EXPECT_EQ(p.ctx().notifications().postCount(kThemeChanged), 2u);
}

TEST(ThemeManager, ObserverOfTheFirstAnnouncementSeesTheSharedInstance) {
  plat_test::TestPlatform p;
  p.ctx().preferences().setInteger("HXAThemeMode", 1);
  int calls = 0;
  bool dark = false;
  // The observer is registered before the manager exists and calls sharedManager from inside the
  // first post. That call must already return the instance and its stored dark mode.
  p.ctx().notifications().addObserver(kThemeChanged, nullptr, nullptr, [&](const plat::Notification&) {
    ++calls;
    dark = HXAThemeManager::sharedManager()->isDarkMode();
  });
  HXAThemeManager::sharedManager();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(dark);
}

TEST(ThemeManager, ToggleStoresAndAnnounces) {
  plat_test::TestPlatform p;
  auto m = HXAThemeManager::sharedManager();
  auto& nc = p.ctx().notifications();
  m->toggleThemeMode();
  EXPECT_EQ(m->themeMode(), 1);
  EXPECT_TRUE(m->isDarkMode());
  EXPECT_EQ(m->currentThemeEmoji(), "🌙");
  EXPECT_EQ(p.ctx().preferences().integerForKey("HXAThemeMode"), 1);
  // Two posts: one from creation, one from the toggle.
  EXPECT_EQ(nc.postCount(kThemeChanged), 2u);
  m->toggleThemeMode();
  EXPECT_EQ(m->themeMode(), 0);
  EXPECT_FALSE(m->isDarkMode());
  EXPECT_EQ(nc.postCount(kThemeChanged), 3u);
  m->setThemeMode(0);
  EXPECT_EQ(nc.postCount(kThemeChanged), 3u);

  m->toggleThemeMode();
  // The last toggle turns dark, which the stored mode carries through the restart.
  p.restart();
  EXPECT_TRUE(HXAThemeManager::sharedManager()->isDarkMode());
}

TEST(ThemeManager, StoredModeOutsideTheTableIsLightAndDoesNotToggle) {
  plat_test::TestPlatform p;
  p.ctx().preferences().setInteger("HXAThemeMode", 2);
  auto m = HXAThemeManager::sharedManager();
  EXPECT_EQ(m->themeMode(), 2);
  EXPECT_FALSE(m->isDarkMode());
  EXPECT_EQ(m->currentThemeEmoji(), "☀️");
  m->toggleThemeMode();
  EXPECT_EQ(m->themeMode(), 2);
  // Only the creation post: the failed toggle announces nothing.
  EXPECT_EQ(p.ctx().notifications().postCount(kThemeChanged), 1u);
}

}  // namespace
