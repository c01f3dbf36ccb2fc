#include <gtest/gtest.h>

#include "plat/strings.h"

using namespace plat::str;

TEST(Strings, Utf16LengthAndPrefix) {
  EXPECT_EQ(utf16Length("abc"), 3u);
  EXPECT_EQ(utf16Length("中文"), 2u);
  EXPECT_EQ(utf16Length("a😀"), 3u);  // outside the BMP: two units
  EXPECT_EQ(utf16Prefix("中文字幕", 2), "中文");
  EXPECT_EQ(utf16Prefix("a😀b", 2), "a");  // never splits a character
  EXPECT_EQ(utf16Prefix("ab", 10), "ab");
}

TEST(Strings, TrimIncludesIdeographicSpaceAndLineBreaks) {
  EXPECT_EQ(trim("\u3000 hello\n\t\u00a0"), "hello");
  EXPECT_EQ(trim("\u2028a b\u3000"), "a b");
  EXPECT_EQ(trim(" \n\u3000"), "");
  EXPECT_TRUE(isBlank("\u3000\u3000"));
}

TEST(Strings, LenientNumbers) {
  struct Case {
    const char* text;
    std::int64_t integer;
    double real;
  } cases[] = {
      {"42", 42, 42}, {"  -7x", -7, -7}, {"3.9", 3, 3.9}, {"abc", 0, 0}, {"", 0, 0}, {"+5", 5, 5}, {"1e3", 1, 1000},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(integerValue(c.text), c.integer) << c.text;
    EXPECT_DOUBLE_EQ(doubleValue(c.text), c.real) << c.text;
  }
}

TEST(Strings, RuntimeFormatter) {
  EXPECT_EQ(fmt("%@|%@", "salt", "k7"), "salt|k7");
  EXPECT_EQ(fmt("%02ld:%02ld", 9, 5), "09:05");
  EXPECT_EQ(fmt("%.1fMB", 2.25), "2.2MB");
  EXPECT_EQ(fmt("%d%%", 50), "50%");
  EXPECT_EQ(fmt("%2$@ %1$@", "a", "b"), "b a");
  EXPECT_EQ(fmt("%@/%@.json", "http://h/qzrwm", "1.1.1"), "http://h/qzrwm/1.1.1.json");
  EXPECT_EQ(fmt("%@ and %@", "one"), "one and ");  // a missing argument prints nothing
  EXPECT_EQ(fmt("%lu items", 3u), "3 items");
}

TEST(Strings, Base64VariantsAreStrict) {
  EXPECT_EQ(base64Encode("hello"), "aGVsbG8=");
  EXPECT_EQ(base64Decode("aGVsbG8="), "hello");
  EXPECT_FALSE(base64Decode("aGVsbG8"));    // bad length
  EXPECT_FALSE(base64Decode("aGV$bG8="));   // outside the alphabet
  EXPECT_FALSE(base64Decode("aG=sbG8="));   // padding in the middle
  std::string bytes("\xfb\xff\xfe", 3);
  EXPECT_EQ(base64UrlEncode(bytes), "-__-");
  EXPECT_EQ(base64UrlDecode("-__-"), bytes);
  EXPECT_EQ(base64UrlDecode("aGVsbG8"), "hello");  // padding restored
}

// A text put into a path as one segment stays that one segment, literally: what would end it
// is encoded, and so are the dot segments ("." and "..") that a client resolves against the
// segments before them. Other texts with dots are left as they are.
TEST(Strings, PathSegmentsStayOneLiteralSegment) {
  struct Case {
    const char* text;
    const char* segment;
  } cases[] = {
      {".", "%2E"},           {"..", "%2E%2E"},    {"...", "..."},      {"a/..", "a%2F.."},
      {"%2e%2e", "%252e%252e"}, {"", ""},         {".hidden", ".hidden"}, {"1.5", "1.5"},
      {"abc-9_~", "abc-9_~"}, {"o'brien", "o'brien"}, {"a?b#c", "a%3Fb%23c"},
  };
  for (const auto& c : cases) EXPECT_EQ(percentEncode(c.text, true), c.segment) << c.text;
  EXPECT_EQ(percentEncode(".."), "..") << "a query value is no path segment";
}

TEST(Strings, EncodingHelpers) {
  EXPECT_EQ(percentEncode("a b&c=d"), "a%20b&c=d");
  EXPECT_EQ(percentEncode("a/b?c", true), "a%2Fb%3Fc");
  EXPECT_EQ(percentEncode("中"), "%E4%B8%AD");
  EXPECT_EQ(hex("\x01\xab"), "01ab");
  EXPECT_EQ(unhex("01AB"), "\x01\xab");
  EXPECT_EQ(unhex("ffFF00"), std::string("\xff\xff\x00", 3));
  EXPECT_EQ(unhex(""), "");
  for (const char* bad : {"abc", "0g", "g0", "0 ", "\xff" "0", "0:"}) EXPECT_FALSE(unhex(bad)) << bad;
  EXPECT_FALSE(isValidUtf8("\xc0\x80"));
  EXPECT_TRUE(isValidUtf8("中文"));
  auto u = uuid();
  EXPECT_EQ(u.size(), 36u);
  EXPECT_EQ(u[14], '4');
  EXPECT_EQ(u, upper(u));
  EXPECT_EQ(numberText(3.0), "3");
  EXPECT_EQ(numberText(0.75), "0.75");
}

TEST(Strings, Utf8CodePointsRoundTripAndBadBytesAreReplaced) {
  for (char32_t cp : {U'a', U'é', U'中', U'😀'}) EXPECT_EQ(decodeUtf8(encodeUtf8(cp)), std::u32string(1, cp));
  EXPECT_EQ(decodeUtf8("a\xff" "b"), (std::u32string{U'a', 0xFFFD, U'b'}));
  EXPECT_EQ(decodeUtf8("\xe4\xb8"), (std::u32string{0xFFFD, 0xFFFD}));  // cut-off character
}
