#pragma once
// Colours from hex texts. Most colours of the interface are a dark and a light hex text, one of
// which is picked by the theme at each use and read here.
#include <string_view>

// A colour with four channels in 0..1.
struct RGBAColor {
  double red = 0, green = 0, blue = 0, alpha = 0;

  static RGBAColor clear() { return {}; }
  bool isClear() const { return red == 0 && green == 0 && blue == 0 && alpha == 0; }
};

// The app-wide reader. Every "#" and then every "0x" is removed, the rest upper-cased; 3 (RGB),
// 4 (ARGB), 6 (RRGGBB) or 8 (AARRGGBB) characters give a colour, any other length or an empty
// text the clear colour. Digits are read from the start up to the first non-hex character (a
// leading "0X" is skipped as a prefix but still counts in the length).
RGBAColor colorFromHexString(std::string_view text);

namespace MyColor {
// The strict reader: trimmed and upper-cased, at least 6 characters, one leading "0X" and then
// one leading "#" dropped; exactly 6 characters left give an opaque RRGGBB colour (a pair that
// does not read counts 0), anything else the clear colour.
RGBAColor colorWithHexString(std::string_view text);
}  // namespace MyColor
