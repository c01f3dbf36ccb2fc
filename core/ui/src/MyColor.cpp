/*
 * Parses hex colour text into platform colours and builds light and dark colour pairs. Both
 * parsers turn the UTF-8 text into UTF-16 so lengths count UTF-16 units, uppercase ASCII letters,
 * and branch on length. colorFromHexString takes 3, 4, 6 or 8 digits, with alpha first in the 4-
 * and 8-digit forms; colorWithHexString takes exactly six digits after an optional prefix.
 * effectiveInterfaceStyle finds a view's style by walking up its superviews.
 */
#include "MyColor.h"

#include <cstdint>
#include <string>

#include "plat/strings.h"
#include "plat/ui/controller.h"

using plat::ui::Color;

namespace {

// The text as UTF-16 units, so lengths count the way the platform's strings count them.
std::u16string toUtf16(std::string_view s) {
  std::u16string out;
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    char32_t cp;
    std::size_t n;
    if (c < 0x80) {
      cp = c, n = 1;
    } else if ((c >> 5) == 0x6) {
      cp = c & 0x1F, n = 2;
    } else if ((c >> 4) == 0xE) {
      cp = c & 0x0F, n = 3;
    } else if ((c >> 3) == 0x1E) {
      cp = c & 0x07, n = 4;
    } else {
      // A byte that cannot start a sequence becomes U+FFFD and consumes only itself.
      cp = 0xFFFD, n = 1;
    }
    // A sequence cut off at the end uses only the bytes that remain.
    if (i + n > s.size()) n = s.size() - i;
    // Continuation bytes add their low six bits without being checked.
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += n;
    // Code points above U+FFFF become a surrogate pair: U+1F600 gives D83D DE00.
    if (cp > 0xFFFF) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

int hexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// Hex digits from the start (after an optional "0X"/"0x" prefix) up to the first non-digit.
std::uint64_t scanHex(std::u16string_view s) {
  if (s.size() >= 2 && s[0] == u'0' && (s[1] == u'X' || s[1] == u'x')) s.remove_prefix(2);
  std::uint64_t v = 0;
  for (char16_t c : s) {
    int d = hexDigit(c);
    if (d < 0) break;
    v = (v << 4) | static_cast<std::uint64_t>(d);
  }
  return v;
}

void upperAscii(std::u16string& s) {
  for (auto& c : s) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  }
}

std::u16string removeAll(std::u16string s, std::u16string_view what) {
  std::u16string out;
  for (std::size_t i = 0; i < s.size();) {
    // Removes every non-overlapping occurrence, scanning left to right.
    if (s.compare(i, what.size(), what) == 0) {
      i += what.size();
    } else {
      out.push_back(s[i++]);
    }
  }
  return out;
}

}  // namespace

Color colorFromHexString(std::string_view text) {
  if (text.empty()) return Color::clear();
  // Every "#" and lowercase "0x" anywhere in the text is removed before the length is checked.
  std::u16string s = removeAll(removeAll(toUtf16(text), u"#"), u"0x");
  upperAscii(s);
  switch (s.size()) {
    case 3: {
      // Each digit is a channel from 0 to 15: "F80" gives red 1, green 8/15 ≈ 0.533, blue 0,
      // opaque.
      auto v = static_cast<std::uint32_t>(scanHex(s));
      return {((v >> 8) & 15) / 15.0, ((v >> 4) & 15) / 15.0, (v & 15) / 15.0, 1.0};
    }
    case 4: {
      auto v = static_cast<std::uint32_t>(scanHex(s));
      // The first digit is alpha: "8F00" gives red 1 with alpha 8/15.
      return {((v >> 8) & 15) / 15.0, ((v >> 4) & 15) / 15.0, (v & 15) / 15.0, ((v >> 12) & 15) / 15.0};
    }
    case 6: {
      auto v = static_cast<std::uint32_t>(scanHex(s));
      return {((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0, 1.0};
    }
    case 8: {
      std::uint64_t v = scanHex(s);
      // Alpha comes from the top byte: "80FF0000" is red with alpha 128/255.
      return {((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0, ((v >> 24) & 255) / 255.0};
    }
    default:
      return Color::clear();
  }
}

namespace MyColor {

Color colorWithHexString(std::string_view text) {
  std::u16string s = toUtf16(plat::str::trim(text));
  upperAscii(s);
  // Fewer than six units is clear before any prefix is removed.
  if (s.size() < 6) return Color::clear();
  if (s.starts_with(u"0X")) s.erase(0, 2);
  if (s.starts_with(u"#")) s.erase(0, 1);
  // After dropping one "0X" and then one "#", exactly six must remain: "#FF8000" and "0xff8000"
  // pass, "#0XFF8000" does not.
  if (s.size() != 6) return Color::clear();
  auto channel = [&](std::size_t at) {
    std::u16string_view pair(s.data() + at, 2);
    // A pair never holds a prefix; read its digits plainly.
    unsigned v = 0;
    for (char16_t c : pair) {
      int d = hexDigit(c);
      if (d < 0) break;
      v = v * 16 + static_cast<unsigned>(d);
    }
    // Computed in float and then widened: "80" gives 128/255 ≈ 0.502.
    return static_cast<double>(static_cast<float>(v) / 255.0f);
  };
  return {channel(0), channel(2), channel(4), 1.0};
}

plat::ui::InterfaceStyle DynamicColor::effectiveInterfaceStyle(const plat::ui::View& view) {
  using plat::ui::InterfaceStyle;
  const plat::ui::View* v = &view;
  plat::ui::ViewPtr held;
  while (v) {
    // A view's own override beats its controller's, and the nearest view beats its ancestors.
    if (v->overrideUserInterfaceStyle() != InterfaceStyle::Unspecified) return v->overrideUserInterfaceStyle();
    if (auto vc = v->viewController(); vc && vc->overrideUserInterfaceStyle() != InterfaceStyle::Unspecified)
      return vc->overrideUserInterfaceStyle();
    // held keeps the superview alive while v points at it.
    held = v->superview();
    v = held.get();
  }
  return InterfaceStyle::Light;
}

DynamicColor dynamicColorWithLightColor(Color light, Color dark) { return {light, dark}; }

DynamicColor dynamicColorWithLightHex(std::string_view lightHex, std::string_view darkHex) {
  return {colorWithHexString(lightHex), colorWithHexString(darkHex)};
}

}  // namespace MyColor
