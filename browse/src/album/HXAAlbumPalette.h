#pragma once
// The album page's colours in the current theme, each read at its use.
#include "HXAThemeManager.h"
#include "MyColor.h"
#include "plat/ui/color.h"

namespace album_palette {

inline bool dark() { return HXAThemeManager::sharedManager()->isDarkMode(); }
inline plat::ui::Color pick(const char* darkHex, const char* lightHex) {
  return colorFromHexString(dark() ? darkHex : lightHex);
}

inline plat::ui::Color pageBackground() { return pick("#1C1C1E", "#F7F9FB"); }
inline plat::ui::Color navBar() { return pick("#12161F", "#4681F2"); }
inline plat::ui::Color accent() { return colorFromHexString("#4681F2"); }
inline plat::ui::Color primaryText() { return pick("#FFFFFF", "#333333"); }
inline plat::ui::Color secondaryText() { return pick("#999999", "#A1A0AB"); }
inline plat::ui::Color rowBackground() { return pick("#2C2C2E", "#FFFFFF"); }
inline plat::ui::Color playedRowBackground() { return plat::ui::Color::white(dark() ? 0.25 : 0.9); }
inline plat::ui::Color ongoing() { return colorFromHexString("#388D5A"); }
inline plat::ui::Color completed() { return colorFromHexString("#5B96C5"); }
// Skeletons: placeholder, base, and the shimmer's bright band.
inline plat::ui::Color placeholder() { return plat::ui::Color::white(dark() ? 0.2 : 0.85); }
inline plat::ui::Color skeletonBase() { return plat::ui::Color::white(dark() ? 0.25 : 0.9); }
inline plat::ui::Color shimmerBand() { return plat::ui::Color::white(dark() ? 0.3 : 0.95); }
inline plat::ui::Color systemGreen() { return plat::ui::Color::rgb255(52, 199, 89); }

}  // namespace album_palette
