#pragma once
// Colour pairs of the browsing views: one hex text for the dark and one for the light theme,
// picked by the theme manager's dark flag at each use.
#include <string_view>

#include "HXAThemeManager.h"
#include "MyColor.h"

namespace browse_colors {

inline bool isDark() { return HXAThemeManager::sharedManager()->isDarkMode(); }
inline plat::ui::Color pick(std::string_view dark, std::string_view light) {
  return colorFromHexString(isDark() ? dark : light);
}

}  // namespace browse_colors
