/*
 * Checks two hex-text colour parsers against tables of input text and expected channels.
 * colorFromHexString picks its form by the text's length in characters. Three or six digits give
 * opaque RGB, four or eight put alpha first, and any other length gives the clear colour. The
 * digits are read as one number whose bytes become the channels. MyColor::colorWithHexString trims
 * whitespace, takes a leading "0X" and then a "#", and accepts only six digits, reading each pair
 * on its own.
 */
#include <gtest/gtest.h>

#include "MyColor.h"

namespace {

// One table row: the input text and the colour it must produce.
struct Case {
  const char* text;
  plat::ui::Color expected;
};

// Scales a two-digit channel into 0..1, e.g. B(0x46) = 70 / 255 ≈ 0.2745.
constexpr double B(int v) { return v / 255.0; }
// Scales a one-digit channel into 0..1 as the four-digit form does: N(8) = 8 / 15 ≈ 0.533.
constexpr double N(int v) { return v / 15.0; }
const plat::ui::Color kClear{0, 0, 0, 0};
const plat::ui::Color kAccent{B(0x46), B(0x81), B(0xF2), 1};

// Compares each channel within 1e-6 and prints the input on a mismatch, so the failing table row
// can be found.
void expectColor(const plat::ui::Color& got, const plat::ui::Color& want, const std::string& text) {
  EXPECT_NEAR(got.r, want.r, 1e-6) << '"' << text << '"';
  EXPECT_NEAR(got.g, want.g, 1e-6) << '"' << text << '"';
  EXPECT_NEAR(got.b, want.b, 1e-6) << '"' << text << '"';
  EXPECT_NEAR(got.a, want.a, 1e-6) << '"' << text << '"';
}

// Traced rows: "#4DEBEBEB" gives alpha 0x4D = 77 and three 0xEB channels. "#12#34#56" shows every
// '#' is dropped, not just the first. "12G456" reads only 0x12, which lands in the lowest byte
// (blue), while its length still picks the opaque six-digit form.
TEST(ColorFromHexString, Table) {
  const Case cases[] = {
      {"#4681F2", kAccent},
      {"4681f2", kAccent},
      {"0x4681F2", kAccent},
      {"#FFF", {1, 1, 1, 1}},
      {"#fff", {1, 1, 1, 1}},
      {"#8FFF", {1, 1, 1, N(8)}},
      {"#4DEBEBEB", {B(0xEB), B(0xEB), B(0xEB), B(77)}},
      {"#FF0000FF", {0, 0, 1, 1}},
      {"#12345", kClear},
      {"", kClear},
      {"#1234567890", kClear},
      {"ZZZ", {0, 0, 0, 1}},        // no digit read: black
      {"ZZZZ", {0, 0, 0, 0}},       // no digit read: fully transparent
      {"ZZZZZZZZ", {0, 0, 0, 0}},
      {"#12#34#56", {B(0x12), B(0x34), B(0x56), 1}},
      {"12G456", {0, 0, B(0x12), 1}},  // reading stops at G
      {"0X4681F2", {B(0x46), B(0x81), B(0xF2), 0}},  // "0X" counts in the length, not as digits
      {"#0x1C1C1E", {B(0x1C), B(0x1C), B(0x1E), 1}},
  };
  for (const auto& c : cases) expectColor(colorFromHexString(c.text), c.expected, c.text);
}

// "#0X4681F2" is rejected because, once the '#' is taken, eight characters remain. "#461GF2" reads
// the pair "1G" as its leading digit only, giving 0x1.
TEST(ColorWithHexString, Table) {
  const Case cases[] = {
      {"#4681F2", kAccent},
      {"  #4681F2 \n", kAccent},
      {"4681f2", kAccent},
      {"2F6AB1", {B(0x2F), B(0x6A), B(0xB1), 1}},
      {"0X#4681F2", kAccent},
      {"0x4681F2", kAccent},
      {"#0X4681F2", kClear},
      {"#FFF", kClear},
      {"4681F2FF", kClear},
      {"#4681F", kClear},
      {"", kClear},
      {"#46G1F2", {B(0x46), 0, B(0xF2), 1}},  // an unreadable pair counts 0
      {"#461GF2", {B(0x46), B(0x1), B(0xF2), 1}},
  };
  for (const auto& c : cases) expectColor(MyColor::colorWithHexString(c.text), c.expected, c.text);
}

// Channels come from float division, so 1 / 255 must equal the float quotient widened to double
// exactly.
TEST(ColorWithHexString, ChannelsAreSinglePrecision) {
  auto c = MyColor::colorWithHexString("#010203");
  EXPECT_EQ(c.r, static_cast<double>(1.0f / 255.0f));
  EXPECT_EQ(c.b, static_cast<double>(3.0f / 255.0f));
}

TEST(ColorHex, LengthCountsCharactersNotBytes) {
  // Three characters, none a digit: opaque black, not the clear colour of a 9-byte text.
  expectColor(colorFromHexString("红绿蓝"), {0, 0, 0, 1}, "红绿蓝");
  // With the '#' taken, the fixed-length parser sees three characters, not six, and returns clear.
  expectColor(MyColor::colorWithHexString("#红绿蓝"), kClear, "#红绿蓝");
}

}  // namespace
