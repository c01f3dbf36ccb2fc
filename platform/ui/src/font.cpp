#include "plat/ui/font.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace plat::ui {

std::u32string decodeUtf8(const std::string& s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    bool ok = true;
    for (int k = 1; k < n; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc >> 6) != 2) ok = false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if (!ok) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += n;
  }
  return out;
}

double FixedTextMeasurer::width(const std::string& text, const Font& font) const {
  double w = 0;
  for (char32_t cp : decodeUtf8(text)) {
    if (cp == U'\n' || cp == U'\r') continue;
    w += advance(cp, font);
  }
  return w;
}

Size TextMeasurer::boundingSize(const std::string& text, const Font& font, double maxWidth, int lines) const {
  // Wrap character by character with the measurer's own widths.
  const double lh = lineHeight(font);
  if (text.empty()) return {0, 0};
  std::vector<double> widths;
  double cur = 0;
  bool any = false;
  std::string ch;
  for (char32_t cp : decodeUtf8(text)) {
    if (cp == U'\n') {
      widths.push_back(cur);
      cur = 0;
      any = false;
      continue;
    }
    // Encode back to measure one character through the interface.
    ch.clear();
    if (cp < 0x80) {
      ch.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      ch.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      ch.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      ch.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      ch.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      ch.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      ch.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      ch.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      ch.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      ch.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
    double w = width(ch, font);
    if (maxWidth > 0 && any && cur + w > maxWidth + 1e-9) {
      widths.push_back(cur);
      cur = 0;
    }
    cur += w;
    any = true;
  }
  widths.push_back(cur);
  std::size_t n = widths.size();
  if (lines > 0) n = std::min<std::size_t>(n, static_cast<std::size_t>(lines));
  double w = 0;
  for (std::size_t i = 0; i < n; ++i) w = std::max(w, widths[i]);
  if (maxWidth > 0) w = std::min(w, maxWidth);
  return {std::ceil(w), std::ceil(lh * static_cast<double>(n))};
}

}  // namespace plat::ui
