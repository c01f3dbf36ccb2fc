/*
 * Measures text for layout. TextMeasurer turns the widths from its width method into caret
 * offsets, wrapped sizes and line start offsets, and FixedTextMeasurer supplies those widths by
 * summing a per-code-point advance. boundingSize and lineStarts wrap by the same rule: they break
 * before a character that would overflow maxWidth, unless it is the first character on its line.
 * narrowestAdvance caches one value per font weight, the smallest positive width among a set of
 * narrow characters measured at size 64, and scales it to the font's size.
 */
#include "plat/ui/font.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "plat/strings.h"

namespace plat::ui {

std::u32string decodeUtf8(const std::string& s) { return str::decodeUtf8(s); }

TextMeasurer::TextMeasurer() {
  // fetch_add hands out distinct values even across threads, and the counter starts at 1, so no
  // measurer gets serial 0.
  static std::atomic<std::uint64_t> next{1};
  serial_ = next.fetch_add(1, std::memory_order_relaxed);
}

std::vector<double> TextMeasurer::caretOffsets(const std::string& text, const Font& font) const {
  // The result has one more entry than there are code points. out[0] is 0 and each later entry is
  // the x after that character, so "ab" with widths 5 and 7 gives {0, 5, 12}. Line breaks add an
  // entry but no width.
  std::vector<double> out{0};
  double x = 0;
  for (char32_t cp : decodeUtf8(text)) {
    if (cp != U'\n' && cp != U'\r') x += width(str::encodeUtf8(cp), font);
    out.push_back(x);
  }
  return out;
}

double TextMeasurer::narrowestAdvance(const Font& font) const {
  constexpr double kSize = 64;
  const auto weight = static_cast<std::size_t>(font.weight);
  // Weights past the end of the cache array are not measured and report 0.
  if (weight >= std::size(narrowest_)) return 0;
  double& narrowest = narrowest_[weight];
  // Measured lazily while the cached entry is not positive.
  if (narrowest <= 0) {
    // Spaces (the thin one too), the narrow letters and the narrow marks of Latin and Chinese.
    static const char* const kNarrow[] = {" ", "i", "l", "j", "I", "f", "t", "r", "1", ".", ",", ":", ";", "'", "|",
                                          "!", "(", ")", "[", "]", "`", "\u2009", "\u00A0", "\u3000", "\uFF0C", "\u3002"};
    double least = 0;
    for (const char* c : kNarrow) {
      // Every candidate is measured at the fixed size 64, so one cached value serves every size of
      // this weight.
      const double w = width(c, font.withSize(kSize));
      if (w > 0 && (least <= 0 || w < least)) least = w;
    }
    // -1 marks that no candidate had a positive width, and the return below then gives 0.
    narrowest = least > 0 ? least : -1;
  }
  // Scales linearly: a narrowest width of 16 at size 64 becomes 4 at size 16.
  return narrowest > 0 ? narrowest * font.size / kSize : 0;
}

std::vector<double> FixedTextMeasurer::caretOffsets(const std::string& text, const Font& font) const {
  std::vector<double> out{0};
  double x = 0;
  for (char32_t cp : decodeUtf8(text)) {
    // Does the same as the base version but takes advance directly, without encoding each code
    // point back to a string.
    if (cp != U'\n' && cp != U'\r') x += advance(cp, font);
    out.push_back(x);
  }
  return out;
}

double FixedTextMeasurer::width(const std::string& text, const Font& font) const {
  double w = 0;
  for (char32_t cp : decodeUtf8(text)) {
    // Line breaks add no width, so "a\nb" measures as a plus b.
    if (cp == U'\n' || cp == U'\r') continue;
    w += advance(cp, font);
  }
  return w;
}

Size TextMeasurer::boundingSize(const std::string& text, const Font& font, double maxWidth, int lines) const {
  // Wrap character by character with the measurer's own widths.
  const double lh = lineHeight(font);
  // Empty text is 0 by 0, not one line tall.
  if (text.empty()) return {0, 0};
  // Most texts are one line that fits: measured whole, they need no wrapping.
  if (text.find('\n') == std::string::npos) {
    const double whole = width(text, font);
    // A text without newlines returns its whole width here when there is no limit (maxWidth <= 0)
    // or when it fits. The 1e-9 tolerance keeps a text measured at exactly maxWidth from wrapping
    // through rounding.
    if (maxWidth <= 0 || whole <= maxWidth + 1e-9) return {std::ceil(whole), std::ceil(lh)};
  }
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
    ch = str::encodeUtf8(cp);
    double w = width(ch, font);
    // Breaks before a character that would overflow, but never before the first character of a
    // line, so a character wider than maxWidth still gets a line of its own. Example: maxWidth 10
    // and widths 4, 4, 4 give lines of 8 and 4.
    if (maxWidth > 0 && any && cur + w > maxWidth + 1e-9) {
      widths.push_back(cur);
      cur = 0;
    }
    cur += w;
    any = true;
  }
  widths.push_back(cur);
  std::size_t n = widths.size();
  // A positive lines caps how many lines count toward both width and height. Zero or less counts
  // them all.
  if (lines > 0) n = std::min<std::size_t>(n, static_cast<std::size_t>(lines));
  double w = 0;
  for (std::size_t i = 0; i < n; ++i) w = std::max(w, widths[i]);
  // Clamped because a single overwide character can make a line wider than maxWidth.
  if (maxWidth > 0) w = std::min(w, maxWidth);
  // Height is the line count times the line height, rounded up: 3 lines at 17.5 give 53.
  return {std::ceil(w), std::ceil(lh * static_cast<double>(n))};
}

}  // namespace plat::ui

namespace plat::ui {

std::vector<std::size_t> TextMeasurer::lineStarts(const std::string& text, const Font& font, double maxWidth) const {
  // The same character wrapping as boundingSize.
  std::vector<std::size_t> starts{0};
  double cur = 0;
  bool any = false;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t at = i;
    const auto lead = static_cast<unsigned char>(text[at]);
    // Byte length from the UTF-8 lead byte: 1 for ASCII, then 2, 3 or 4 by its high bits, and 1
    // for a continuation byte or any other invalid lead.
    std::size_t len = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 1;
    // A sequence cut short by the end of the text counts as a single byte.
    if (at + len > text.size()) len = 1;
    for (std::size_t k = 1; k < len; ++k) {
      // A bad byte counts as one character.
      if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) len = 1;
    }
    i += len;
    if (text[at] == '\n') {
      starts.push_back(i);
      cur = 0;
      any = false;
      continue;
    }
    const double w = width(text.substr(at, len), font);
    if (maxWidth > 0 && any && cur + w > maxWidth + 1e-9) {
      // A wrapped line starts at the first byte of the character that overflowed.
      starts.push_back(at);
      cur = 0;
    }
    cur += w;
    any = true;
  }
  return starts;
}

}  // namespace plat::ui
