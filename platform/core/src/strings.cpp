/*
 * String helpers for UTF-8 byte strings: decoding and UTF-16 length counting, trimming Unicode
 * whitespace, lenient number and bool parsing, a printf-style formatter over typed arguments,
 * base64, hex and percent encoding, ASCII case mapping, splitting, validation and repair, and
 * random UUIDs. Most text helpers walk the string with nextCodePoint. Its decoding never fails: a
 * malformed byte becomes U+FFFD and moves on by one, so every loop makes progress. Validation uses
 * the stricter validCharacterLength, which also rejects overlong forms, surrogates and values past
 * U+10FFFF.
 */
#include "plat/strings.h"

#include <sodium.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plat::str {

namespace {

// Decodes one UTF-8 character at s[i]; returns its code point and advances i. Invalid bytes
// count as one character each (U+FFFD).
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
  auto b = static_cast<unsigned char>(s[i]);
  // The lead byte gives the length: 0xxxxxxx is 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4.
  // Continuation bytes and 0xF8 upward give 0; for example, 0xE2 >> 4 is 14, so 3 bytes.
  int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  // A sequence cut off by the end of the string also becomes U+FFFD and advances one byte.
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (int k = 1; k < len; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c >> 6) != 2) {
      // Only the lead byte is consumed; the bytes after it are decoded again on their own.
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  i += len;
  return cp;
}

bool isSpace(char32_t c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int b64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

std::string_view skipLeadingSpace(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    std::size_t j = i;
    // j is scratch, so i stays at the first non-space character when the loop stops.
    if (!isSpace(nextCodePoint(s, j))) break;
    i = j;
  }
  return s.substr(i);
}

}  // namespace

std::u32string decodeUtf8(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) out.push_back(nextCodePoint(s, i));
  return out;
}

// The byte count follows the magnitude: U+20AC is below 0x10000, so it gives the three bytes 0xE2
// 0x82 0xAC.
std::string encodeUtf8(char32_t cp) {
  std::string ch;
  if (cp < 0x80) {
    ch.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    ch = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
  } else if (cp < 0x10000) {
    ch = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
          static_cast<char>(0x80 | (cp & 0x3F))};
  } else {
    ch = {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
          static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
  }
  return ch;
}

std::size_t utf16Length(std::string_view s) {
  std::size_t n = 0;
  // Code points above U+FFFF need a surrogate pair and count 2, so "a" followed by U+1F600 is 3
  // units; malformed bytes count 1 each.
  for (std::size_t i = 0; i < s.size();) n += nextCodePoint(s, i) > 0xFFFF ? 2 : 1;
  return n;
}

std::string utf16Prefix(std::string_view s, std::size_t n) {
  std::size_t units = 0, i = 0;
  while (i < s.size()) {
    std::size_t j = i;
    std::size_t w = nextCodePoint(s, j) > 0xFFFF ? 2 : 1;
    // Never splits a pair: with n = 2, "a" followed by U+1F600 would need units 1 to 3, so only
    // "a" is returned.
    if (units + w > n) break;
    units += w;
    i = j;
  }
  return std::string(s.substr(0, i));
}

std::string trim(std::string_view s) {
  std::size_t start = 0, end = 0, i = 0;
  bool seen = false;
  while (i < s.size()) {
    std::size_t before = i;
    char32_t c = nextCodePoint(s, i);
    if (!isSpace(c)) {
      if (!seen) {
        start = before;
        seen = true;
      }
      end = i;
    }
  }
  // start is the byte offset of the first non-space character and end the byte after the last one,
  // so inner spaces stay; empty or all-space input gives "".
  return seen ? std::string(s.substr(start, end - start)) : std::string();
}

bool isBlank(std::string_view s) { return trim(s).empty(); }

std::int64_t integerValue(std::string_view s) {
  // Leading whitespace and one sign are allowed, and digits stop at the first non-digit: " -42abc"
  // gives -42, "abc" gives 0.
  s = skipLeadingSpace(s);
  std::size_t i = 0;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  std::int64_t v = 0;
  bool overflow = false;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    int d = s[i] - '0';
    // v * 10 + d exceeds INT64_MAX exactly when v > (INT64_MAX - d) / 10, so the check runs before
    // multiplying and the result saturates instead of wrapping.
    if (v > (INT64_MAX - d) / 10) {
      overflow = true;
      break;
    }
    v = v * 10 + d;
  }
  // "-9223372036854775808" overflows as a positive run and so lands on INT64_MIN; its positive
  // form gives INT64_MAX.
  if (overflow) return neg ? INT64_MIN : INT64_MAX;
  return neg ? -v : v;
}

double doubleValue(std::string_view s) {
  auto t = std::string(skipLeadingSpace(s));
  if (t.empty()) return 0;
  char* end = nullptr;
  double d = std::strtod(t.c_str(), &end);
  // Text without a leading number gives 0, and so do infinities and NaN, whether spelled out as
  // "inf" or reached by overflow such as "1e999".
  if (end == t.c_str()) return 0;
  return std::isfinite(d) ? d : 0;
}

bool boolValue(std::string_view s) {
  auto t = skipLeadingSpace(s);
  if (t.empty()) return false;
  char c = t[0];
  // An initial Y, y, T or t means true. Otherwise the value is true when a nonzero digit follows
  // an optional sign and leading zeros: "007" is true, "-0" and "0.5" false.
  if (c == 'Y' || c == 'y' || c == 'T' || c == 't') return true;
  std::size_t i = 0;
  if (t[i] == '+' || t[i] == '-') ++i;
  while (i < t.size() && t[i] == '0') ++i;
  return i < t.size() && t[i] >= '1' && t[i] <= '9';
}

std::string numberText(double v) {
  if (!std::isfinite(v)) return std::isnan(v) ? "nan" : (v > 0 ? "inf" : "-inf");
  // Whole values below 1e15 print without a decimal point and others with 15 significant digits:
  // 3.0 gives "3", 0.1 gives "0.1", 1e15 gives "1e+15".
  if (v == std::floor(v) && std::fabs(v) < 1e15) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
  }
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

std::string format(std::string_view f, const std::vector<FormatArg>& args) {
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') {
      out += f[i];
      continue;
    }
    std::size_t start = i++;
    if (i >= f.size()) {
      out += '%';
      break;
    }
    if (f[i] == '%') {
      out += '%';
      continue;
    }
    // Optional position "N$".
    std::size_t index = next;
    std::size_t j = i;
    while (j < f.size() && f[j] >= '0' && f[j] <= '9') ++j;
    // A digit run ending in '$' picks argument N counted from 1: "%2$s" uses args[1]. Positional
    // directives leave the sequential counter alone.
    bool positional = j < f.size() && f[j] == '$' && j > i;
    if (positional) {
      index = static_cast<std::size_t>(std::atoi(std::string(f.substr(i, j - i)).c_str())) - 1;
      i = j + 1;
    }
    std::string spec = "%";
    while (i < f.size() && std::strchr("-+ #0", f[i])) spec += f[i++];
    while (i < f.size() && ((f[i] >= '0' && f[i] <= '9') || f[i] == '.')) spec += f[i++];
    while (i < f.size() && (f[i] == 'l' || f[i] == 'h' || f[i] == 'q' || f[i] == 'z')) ++i;
    if (i >= f.size()) {
      // A directive cut off by the end of the format string is copied as written.
      out += std::string(f.substr(start));
      break;
    }
    char conv = f[i];
    if (!positional) ++next;
    // An index past the argument list drops the directive from the output.
    if (index >= args.size()) continue;
    const FormatArg& a = args[index];
    auto asInt = [&]() -> long long {
      if (auto p = std::get_if<std::int64_t>(&a)) return *p;
      if (auto p = std::get_if<std::uint64_t>(&a)) return static_cast<long long>(*p);
      if (auto p = std::get_if<double>(&a)) return static_cast<long long>(*p);
      // String arguments are parsed leniently, so text given for %d yields its leading integer or
      // 0.
      return integerValue(std::get<std::string>(a));
    };
    auto asDouble = [&]() -> double {
      if (auto p = std::get_if<double>(&a)) return *p;
      if (auto p = std::get_if<std::int64_t>(&a)) return static_cast<double>(*p);
      if (auto p = std::get_if<std::uint64_t>(&a)) return static_cast<double>(*p);
      return doubleValue(std::get<std::string>(a));
    };
    char buf[128];
    switch (conv) {
      case '@':
      // %@ and %s print any argument as text, so flags and width collected in spec do not apply.
      case 's': {
        std::string text;
        if (auto p = std::get_if<std::string>(&a)) {
          text = *p;
        } else if (auto q = std::get_if<double>(&a)) {
          text = numberText(*q);
        } else if (auto r = std::get_if<std::int64_t>(&a)) {
          text = std::to_string(*r);
        } else {
          text = std::to_string(std::get<std::uint64_t>(a));
        }
        out += text;
        break;
      }
      case 'd':
      case 'i':
        // Length modifiers were dropped and ll is added back, so every argument width fits: "%05d"
        // with 42 becomes "%05lld" and prints 00042.
        std::snprintf(buf, sizeof buf, (spec + "lld").c_str(), asInt());
        out += buf;
        break;
      case 'u':
        // The cast wraps, so -1 printed with %u gives 18446744073709551615.
        std::snprintf(buf, sizeof buf, (spec + "llu").c_str(), static_cast<unsigned long long>(asInt()));
        out += buf;
        break;
      case 'x':
      case 'X':
        std::snprintf(buf, sizeof buf, (spec + "ll" + conv).c_str(), static_cast<unsigned long long>(asInt()));
        out += buf;
        break;
      case 'f':
      case 'F':
      case 'g':
      case 'e':
        std::snprintf(buf, sizeof buf, (spec + conv).c_str(), asDouble());
        out += buf;
        break;
      default:
        // Unknown conversions are copied through as written, including their flags and position.
        out += std::string(f.substr(start, i - start + 1));
        break;
    }
  }
  return out;
}

std::string base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Each 3-byte group becomes four 6-bit indices: "Man" (0x4D616E) gives "TWFu".
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                 static_cast<unsigned char>(bytes[i + 2]);
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
    out += kB64[v & 63];
  }
  // One leftover byte gives two characters plus "==", two leftover bytes give three plus "=".
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kB64[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
  // Only whole 4-character groups are accepted; base64UrlDecode pads before calling.
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int v[4];
    int pad = 0;
    for (int k = 0; k < 4; ++k) {
      char c = text[i + k];
      if (c == '=') {
        // Padding only at the very end, in the last one or two places.
        if (i + 4 != text.size() || k < 2) return std::nullopt;
        ++pad;
        v[k] = 0;
        continue;
      }
      // Data may not follow a '=' in the last group, so "QQ=A" is rejected.
      if (pad) return std::nullopt;
      v[k] = b64Value(c);
      if (v[k] < 0) return std::nullopt;
    }
    // Four 6-bit values form 24 bits, up to three bytes; each '=' drops one trailing byte.
    unsigned w = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
    out += static_cast<char>((w >> 16) & 0xFF);
    if (pad < 2) out += static_cast<char>((w >> 8) & 0xFF);
    if (pad < 1) out += static_cast<char>(w & 0xFF);
  }
  return out;
}

std::string base64UrlEncode(std::string_view bytes, bool pad) {
  auto s = base64Encode(bytes);
  for (auto& c : s) {
    if (c == '+') c = '-';
    else if (c == '/') c = '_';
  }
  if (!pad) {
    while (!s.empty() && s.back() == '=') s.pop_back();
  }
  return s;
}

std::optional<std::string> base64UrlDecode(std::string_view text) {
  std::string s(text);
  for (auto& c : s) {
    if (c == '-') c = '+';
    else if (c == '_') c = '/';
  }
  while (s.size() % 4 != 0) s += '=';
  return base64Decode(s);
}

std::string hex(std::string_view bytes, bool upperCase) {
  const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    // High nibble first: byte 0xA5 gives "a5", or "A5" in upper case.
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::optional<std::string> unhex(std::string_view text) {
  // An odd length cannot form whole bytes and is rejected before any work.
  if (text.size() % 2) return std::nullopt;
  // Digit values by byte, -1 for anything else: payloads of a megabyte go through here.
  static constexpr auto kValues = [] {
    std::array<signed char, 256> v{};
    for (auto& x : v) x = -1;
    for (int c = '0'; c <= '9'; ++c) v[c] = static_cast<signed char>(c - '0');
    for (int c = 'a'; c <= 'f'; ++c) v[c] = static_cast<signed char>(c - 'a' + 10);
    for (int c = 'A'; c <= 'F'; ++c) v[c] = static_cast<signed char>(c - 'A' + 10);
    return v;
  }();
  std::string out(text.size() / 2, '\0');
  int bad = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int h = kValues[static_cast<unsigned char>(text[2 * i])];
    const int l = kValues[static_cast<unsigned char>(text[2 * i + 1])];
    bad |= h | l;  // negative once any digit is not hex
    out[i] = static_cast<char>((h << 4) | (l & 15));
  }
  if (bad < 0) return std::nullopt;
  return out;
}

std::string percentEncode(std::string_view s, bool pathSegment) {
  // The URL-query allowed set: unreserved characters plus !$&'()*+,;=:@/?
  static const char* kQueryExtra = "!$&'()*+,;=:@/?";
  // Segments keep fewer reserved characters; '/', '?', '&', '+' and '=' are escaped, so the value
  // stays one segment and is not read as a query.
  static const char* kSegmentExtra = "!$'()*,;:@";
  const char* extra = pathSegment ? kSegmentExtra : kQueryExtra;
  // A segment of only "." or ".." would be resolved against the ones before it (".." takes the
  // path up a level): its dots are encoded, which no client resolves, so it stays one literal
  // segment.
  if (pathSegment && (s == "." || s == "..")) return s.size() == 1 ? "%2E" : "%2E%2E";
  std::string out;
  for (unsigned char c : s) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                c == '_' || c == '~' || (c != 0 && std::strchr(extra, c));
    if (keep) {
      out += static_cast<char>(c);
    } else {
      char buf[4];
      // Other bytes, each byte of a multi-byte character included, become %XX in upper-case hex: a
      // space gives %20.
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  return out;
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    // Only ASCII letters change; every other byte passes through untouched.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// substr clamps, so a prefix longer than s simply compares unequal.
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool endsWith(std::string_view s, std::string_view x) { return s.size() >= x.size() && s.substr(s.size() - x.size()) == x; }

std::vector<std::string> split(std::string_view s, std::string_view sep) {
  std::vector<std::string> out;
  // An empty separator returns the whole input as one piece.
  if (sep.empty()) {
    out.emplace_back(s);
    return out;
  }
  std::size_t start = 0;
  for (;;) {
    auto pos = s.find(sep, start);
    if (pos == std::string_view::npos) {
      // Adjacent or trailing separators give empty pieces: "a,,b," split on "," is {"a", "", "b",
      // ""}, and empty input gives one empty string.
      out.emplace_back(s.substr(start));
      return out;
    }
    out.emplace_back(s.substr(start, pos - start));
    start = pos + sep.size();
  }
}

std::string replaceAll(std::string s, std::string_view from, std::string_view to) {
  if (from.empty()) return s;
  std::size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    // The search resumes after the inserted text, so a replacement containing from is not
    // rescanned: "a" to "aa" in "aa" gives "aaaa".
    pos += to.size();
  }
  return s;
}

namespace {

// The length of the well-formed UTF-8 character at s[i], or 0 when none starts there.
std::size_t validCharacterLength(std::string_view s, std::size_t i) {
  auto b = static_cast<unsigned char>(s[i]);
  std::size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c >> 6) != 2) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return len;
}

}  // namespace

bool isValidUtf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t len = validCharacterLength(s, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string validUtf8(std::string_view s) {
  if (isValidUtf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size() + 2);
  bool bad = false;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t len = validCharacterLength(s, i);
    if (len == 0) {
      // A run of bad bytes becomes one U+FFFD, three bytes long: two stray 0x80 bytes between "a"
      // and "b" give "a", U+FFFD, "b".
      if (!bad) out += "\xEF\xBF\xBD";
      bad = true;
      ++i;
      continue;
    }
    bad = false;
    out.append(s.substr(i, len));
    i += len;
  }
  return out;
}

std::size_t utf8PrefixLength(std::string_view s, std::size_t n) {
  // The result is a byte count of at most n that ends on a character boundary: with "é" (C3 A9) at
  // bytes 1 and 2 and n = 2, it backs up to 1.
  if (n >= s.size()) return s.size();
  // Back over continuation bytes to the start of the character n falls in.
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return n;
}

std::string uuid() {
  unsigned char b[16];
  randombytes_buf(b, sizeof b);
  // Sets the version nibble to 4 and the variant bits to 10, as RFC 4122 specifies for random
  // UUIDs.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  auto h = hex(std::string_view(reinterpret_cast<char*>(b), 16), true);
  // The 32 upper-case hex digits are grouped 8-4-4-4-12.
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

}  // namespace plat::str
