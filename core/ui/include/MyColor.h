#pragma once
// Colours from hex texts. Most colours of the interface are a dark and a light hex text, one of
// which is picked by the theme at each use and read here.
#include <string_view>

#include "plat/ui/view.h"

#include "plat/ui/color.h"

// The app-wide reader. Every "#" and then every "0x" is removed, the rest upper-cased; 3 (RGB),
// 4 (ARGB), 6 (RRGGBB) or 8 (AARRGGBB) characters give a colour, any other length or an empty
// text the clear colour. Digits are read from the start up to the first non-hex character (a
// leading "0X" is skipped as a prefix but still counts in the length).
plat::ui::Color colorFromHexString(std::string_view text);

namespace MyColor {
// The strict reader: trimmed and upper-cased, at least 6 characters, one leading "0X" and then
// one leading "#" dropped; exactly 6 characters left give an opaque RRGGBB colour (a pair that
// does not read counts 0), anything else the clear colour.
plat::ui::Color colorWithHexString(std::string_view text);

// A colour that resolves each time it is used: to the dark colour when the interface style of
// where it is drawn is dark, else to the light one. It follows the platform's interface style
// (a view's or its controller's override, up the view tree), not the app's theme flag.
struct DynamicColor {
  plat::ui::Color light;
  plat::ui::Color dark;
  plat::ui::Color resolvedColor(plat::ui::InterfaceStyle style) const {
    return style == plat::ui::InterfaceStyle::Dark ? dark : light;
  }
  // Resolved for the view's effective interface style.
  plat::ui::Color resolvedColorFor(const plat::ui::View& view) const { return resolvedColor(effectiveInterfaceStyle(view)); }
  // The first override up the view tree (the view's, then its controller's, then the
  // superview's…); without one, the platform's style, which is light here.
  static plat::ui::InterfaceStyle effectiveInterfaceStyle(const plat::ui::View& view);
};
DynamicColor dynamicColorWithLightColor(plat::ui::Color light, plat::ui::Color dark);
// Both texts read by colorWithHexString.
DynamicColor dynamicColorWithLightHex(std::string_view lightHex, std::string_view darkHex);
}  // namespace MyColor
