#pragma once
// Colour pairs of the home tab (dark / light hex texts), picked by the theme at each use.
#include <string_view>

#include "HXAThemeManager.h"
#include "MyColor.h"

namespace home_colors {

struct Pair {
  std::string_view dark, light;
  plat::ui::Color color(bool isDark) const { return colorFromHexString(isDark ? dark : light); }
  plat::ui::Color resolve() const { return color(HXAThemeManager::sharedManager()->isDarkMode()); }
};

inline constexpr Pair kPage{"#1C1C1E", "#F7F9FB"};
inline constexpr Pair kSurface{"#2C2C2E", "#FFFFFF"};
inline constexpr Pair kHeader{"#12161F", "#4681F2"};
inline constexpr Pair kAccent{"#4681F2", "#4681F2"};
inline constexpr Pair kTextSecondary{"#999999", "#A1A0AB"};
inline constexpr Pair kSkeletonShape{"#E7EEF8", "#E7EEF8"};

}  // namespace home_colors
