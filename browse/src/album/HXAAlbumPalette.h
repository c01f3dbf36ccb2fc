#pragma once
// The album page's colours in the current theme, each read at its use: the shared palette's
// pairs, and the few that only this page uses.
#include "HXAPalette.h"
#include "HXAThemeManager.h"
#include "MyColor.h"
#include "plat/ui/color.h"

namespace album_palette {

inline bool dark() { return HXAThemeManager::sharedManager()->isDarkMode(); }

inline plat::ui::Color pageBackground() { return palette::kPage.resolve(); }
inline plat::ui::Color navBar() { return palette::kNavigationBar.resolve(); }
inline plat::ui::Color accent() { return palette::kAccent.resolve(); }
inline plat::ui::Color primaryText() { return palette::kTextPrimary.resolve(); }
inline plat::ui::Color secondaryText() { return palette::kTextSecondary.resolve(); }
inline plat::ui::Color rowBackground() { return palette::kSurface.resolve(); }
inline plat::ui::Color playedRowBackground() { return plat::ui::Color::white(dark() ? 0.25 : 0.9); }
inline plat::ui::Color ongoing() { return colorFromHexString("#388D5A"); }
inline plat::ui::Color completed() { return colorFromHexString("#5B96C5"); }
// Skeletons: placeholder, base, and the shimmer's bright band.
inline plat::ui::Color placeholder() { return plat::ui::Color::white(dark() ? 0.2 : 0.85); }
inline plat::ui::Color skeletonBase() { return plat::ui::Color::white(dark() ? 0.25 : 0.9); }
inline plat::ui::Color shimmerBand() { return plat::ui::Color::white(dark() ? 0.3 : 0.95); }
inline plat::ui::Color systemGreen() { return plat::ui::Color::rgb255(52, 199, 89); }

}  // namespace album_palette
