#pragma once
// System fonts by size and weight, and the text-measurement interface. Tests use the fixed
// metrics; a renderer installs measurements from real fonts.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plat/ui/geometry.h"

namespace plat::ui {

enum class FontWeight { Light, Regular, Medium, Semibold, Bold, Heavy };

struct Font {
  double size = 17;
  FontWeight weight = FontWeight::Regular;

  static Font system(double size, FontWeight weight = FontWeight::Regular) { return {size, weight}; }
  static Font bold(double size) { return {size, FontWeight::Bold}; }
  Font withSize(double s) const { return {s, weight}; }
  bool operator==(const Font&) const = default;
};

class TextMeasurer {
 public:
  TextMeasurer();
  virtual ~TextMeasurer() = default;
  // Tells measurers apart for the life of the process (an address can be reused), so that a
  // layout kept for one is not taken for another's.
  std::uint64_t serial() const { return serial_; }
  virtual double lineHeight(const Font& font) const = 0;
  // Width of the text on one line (newlines ignored).
  virtual double width(const std::string& text, const Font& font) const = 0;
  // Size of the text wrapped at maxWidth (≤ 0: unbounded), at most `lines` lines (0: any).
  virtual Size boundingSize(const std::string& text, const Font& font, double maxWidth, int lines) const;
  // Byte offsets where the lines of the text start when it is wrapped at maxWidth (≤ 0: only
  // at line breaks): 0 first, then one after each break and each wrap.
  virtual std::vector<std::size_t> lineStarts(const std::string& text, const Font& font, double maxWidth) const;
  // The caret positions of a text laid out once on one line (newlines ignored, as in width()):
  // entry k is the x where the k-th code point starts (a bad byte is a code point of its own,
  // as decodeUtf8 counts), and one more entry the whole width. This measures a long text once
  // instead of once per prefix. By default, from the width of each code point.
  virtual std::vector<double> caretOffsets(const std::string& text, const Font& font) const;
  // A width no character of a usual text (a letter with its marks, a digit, a punctuation mark,
  // a space) is narrower than in the font: a line `w` wide holds at most about w / this of
  // them. Only characters drawn with next to no width (joiners, hair spaces, controls) are
  // narrower. By default the narrowest of a set of narrow characters as width() measures them,
  // once for each weight and scaled with the size.
  virtual double narrowestAdvance(const Font& font) const;

 private:
  std::uint64_t serial_;
  mutable double narrowest_[6] = {};
};

// Deterministic metrics: 0.5·size per ASCII character, 1.0·size per other character, line
// height 1.2·size, wrapping at character boundaries.
class FixedTextMeasurer final : public TextMeasurer {
 public:
  double lineHeight(const Font& font) const override { return font.size * 1.2; }
  double width(const std::string& text, const Font& font) const override;
  std::vector<double> caretOffsets(const std::string& text, const Font& font) const override;
  // Advance of one code point.
  static double advance(char32_t cp, const Font& font) { return cp < 0x80 ? font.size * 0.5 : font.size; }
};

// Decodes UTF-8 leniently (a bad byte counts as one character).
std::u32string decodeUtf8(const std::string& s);

}  // namespace plat::ui
