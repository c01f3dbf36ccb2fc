#pragma once
// The app's shared colours and metrics. Every colour shared by several screens is a named dark /
// light pair of hex texts; the screen picks one of the pair from the theme at the moment it
// colours a view and reads it through colorFromHexString:
//
//   view->setBackgroundColor(palette::kPage.resolve());          // the current theme
//   label->setTextColor(palette::kTextPrimary.color(isDark));     // an explicit flag
//
// A colour that only one screen uses stays where that screen uses it.
#include <string_view>

#include "HXAThemeManager.h"
#include "MyColor.h"
#include "plat/ui/color.h"

namespace palette {

struct ColorPair {
  std::string_view dark;
  std::string_view light;

  constexpr std::string_view hex(bool isDark) const { return isDark ? dark : light; }
  plat::ui::Color color(bool isDark) const { return colorFromHexString(hex(isDark)); }
  // The colour of the theme in force now.
  plat::ui::Color resolve() const { return color(HXAThemeManager::sharedManager()->isDarkMode()); }
};

// Page background: the root view of every full screen, the window.
inline constexpr ColorPair kPage{"#1C1C1E", "#F7F9FB"};
// Raised surfaces: cards, cells, alert and sheet headers, toast bezels, the list placeholder.
inline constexpr ColorPair kSurface{"#2C2C2E", "#FFFFFF"};
inline constexpr ColorPair kTextPrimary{"#FFFFFF", "#333333"};
inline constexpr ColorPair kTextSecondary{"#999999", "#A1A0AB"};
// Placeholder text of input fields (light grey at 30 % opacity in the dark theme).
inline constexpr ColorPair kInputPlaceholder{"#4DEBEBEB", "#999999"};
inline constexpr ColorPair kSeparator{"#383839", "#E6E6E6"};
inline constexpr ColorPair kNavigationBar{"#12161F", "#4681F2"};
inline constexpr ColorPair kTabBar{"#121624", "#FFFFFF"};
// Selected tab items, button titles and fills, tints, slider tracks.
inline constexpr ColorPair kAccent{"#4681F2", "#4681F2"};
// Shown while a cover image loads.
inline constexpr ColorPair kCoverPlaceholder{"#E7EEF8", "#E7EEF8"};

}  // namespace palette

namespace metrics {

// The root tab bar's height, and what stands in for it when the tab bar is missing or reports 0.
inline constexpr double kTabBarHeight = 49;
// The mini player: 12 from the window's sides, 62 high, 8 above its bottom reference line.
inline constexpr double kMiniPlayerMargin = 12;
inline constexpr double kMiniPlayerHeight = 62;
inline constexpr double kMiniPlayerGap = 8;
// The navigation bar below the status bar: 44, 50 on a tablet.
inline constexpr double kNavigationBarHeight = 44;
inline constexpr double kNavigationBarHeightPad = 50;
// The kit bar's item size and title font.
inline constexpr double kBarItemSize = 30;
inline constexpr double kBarTitleFontSize = 18;
// Toasts sit this far above the middle of the tab bar (or of the bottom reference).
inline constexpr double kToastLift = 120;
// The empty-list placeholder: tip font size and the spacing between image and tip.
inline constexpr double kPlaceholderTipFontSize = 16;
inline constexpr double kPlaceholderSpacing = 10;

// 44, or 50 on a tablet.
double navigationBarHeight();
// The status bar's height as the screens below the navigation bar count it: the status-bar
// frame's height cut to whole points (kept as it is on a tablet whose window has a bottom
// inset); when that is 0, 20 on a tablet, else 44 when the key window (or the first window) has
// a bottom safe-area inset and 20 when it has none.
double statusBarHeight();
// Content top below the navigation bar: statusBarHeight() + navigationBarHeight().
double contentTop();

}  // namespace metrics
