#pragma once
// Text helpers that behave as the app's platform does: lengths in UTF-16 units, white-space
// trimming that includes U+3000, lenient number reading and the "%@" runtime formatter.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace plat::str {

// Code points of a UTF-8 text, read leniently: a bad byte counts as one U+FFFD.
std::u32string decodeUtf8(std::string_view s);
// The UTF-8 bytes of one code point.
std::string encodeUtf8(char32_t cp);

std::size_t utf16Length(std::string_view s);
// The longest prefix of at most n UTF-16 units that does not split a character.
std::string utf16Prefix(std::string_view s, std::size_t n);
// Removes white space and line breaks (ASCII, U+0085, U+00A0, U+1680, U+2000–U+200A, U+2028,
// U+2029, U+202F, U+205F, U+3000) from both ends.
std::string trim(std::string_view s);
bool isBlank(std::string_view s);

// Leading white space, an optional sign, then digits; anything else stops. No number → 0.
std::int64_t integerValue(std::string_view s);
double doubleValue(std::string_view s);
bool boolValue(std::string_view s);
// Numbers as the platform prints them: integers without a fraction, others without trailing zeros.
std::string numberText(double v);

using FormatArg = std::variant<std::int64_t, std::uint64_t, double, std::string>;
// Runtime formatter for formats that come from tables: %@ %d %i %u %ld %lld %lu %llu %x %s %f
// %.Nf, widths and zero padding (%02ld), positions (%1$@) and %%. A missing argument prints nothing.
std::string format(std::string_view fmt, const std::vector<FormatArg>& args);
inline FormatArg arg(int v) { return std::int64_t{v}; }
inline FormatArg arg(long v) { return std::int64_t{v}; }
inline FormatArg arg(long long v) { return std::int64_t{v}; }
inline FormatArg arg(unsigned v) { return std::uint64_t{v}; }
inline FormatArg arg(unsigned long v) { return std::uint64_t{v}; }
inline FormatArg arg(unsigned long long v) { return std::uint64_t{v}; }
inline FormatArg arg(double v) { return v; }
inline FormatArg arg(std::string v) { return v; }
inline FormatArg arg(const char* v) { return std::string(v); }
template <class... A>
std::string fmt(std::string_view f, A&&... a) {
  return format(f, std::vector<FormatArg>{arg(std::forward<A>(a))...});
}

std::string base64Encode(std::string_view bytes);
// Strict decoding: none on any character outside the alphabet or a bad length.
std::optional<std::string> base64Decode(std::string_view text);
std::string base64UrlEncode(std::string_view bytes, bool pad = false);
std::optional<std::string> base64UrlDecode(std::string_view text);
std::string hex(std::string_view bytes, bool upper = false);
std::optional<std::string> unhex(std::string_view text);
// Percent-encodes everything outside the URL-query allowed set; with pathSegment, '/' '?' '&' '='
// and '+' are encoded too, and so are the dots of "." and "..", so that the text stays one
// literal segment.
std::string percentEncode(std::string_view s, bool pathSegment = false);
std::string lower(std::string_view s);
std::string upper(std::string_view s);
bool startsWith(std::string_view s, std::string_view prefix);
bool endsWith(std::string_view s, std::string_view suffix);
std::vector<std::string> split(std::string_view s, std::string_view sep);
std::string replaceAll(std::string s, std::string_view from, std::string_view to);
bool isValidUtf8(std::string_view s);
// The text as valid UTF-8: each run of bytes that are not (a stray or missing continuation
// byte, an overlong form, a surrogate, a value past U+10FFFF) becomes one U+FFFD.
std::string validUtf8(std::string_view s);
// The length of the longest prefix of at most n bytes that ends between code points.
std::size_t utf8PrefixLength(std::string_view s, std::size_t n);
// Upper-case random UUID (version 4).
std::string uuid();

}  // namespace plat::str
