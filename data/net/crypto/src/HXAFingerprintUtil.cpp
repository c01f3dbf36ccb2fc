/*
 * Builds the fingerprint cookie. A text of device fields is padded, encrypted block by block with
 * a 16-byte key and Base64-encoded, then paired with the date written in base 36.
 * buildFingerprintCookie drives this path: configuredSalt must accept the salt setting or no
 * cookie is made. The date string then feeds both deriveKey and the base-36 prefix. The block
 * cipher is assembled from the sbox, fk and ck tables through sm4_t, sm4_setkey and
 * sm4_encrypt_block, while per-context FingerprintState, behind its mutex, holds the device-code
 * provider and the once-only salt-report flag.
 */
#include "net/HXAFingerprintUtil.h"

#include <openssl/sha.h>
#include <sys/utsname.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "plat/context.h"
#include "plat/log.h"
#include "plat/settings.h"
#include "plat/strings.h"
#include "plat/tracking.h"

namespace {

// 256-entry substitution table read by sm4_t, one byte in and one byte out.
constexpr std::array<std::uint8_t, 256> kSbox = {
    0xd6, 0x90, 0xe9, 0xfe, 0xcc, 0xe1, 0x3d, 0xb7, 0x16, 0xb6, 0x14, 0xc2, 0x28, 0xfb, 0x2c, 0x05,
    0x2b, 0x67, 0x9a, 0x76, 0x2a, 0xbe, 0x04, 0xc3, 0xaa, 0x44, 0x13, 0x26, 0x49, 0x86, 0x06, 0x99,
    0x9c, 0x42, 0x50, 0xf4, 0x91, 0xef, 0x98, 0x7a, 0x33, 0x54, 0x0b, 0x43, 0xed, 0xcf, 0xac, 0x62,
    0xe4, 0xb3, 0x1c, 0xa9, 0xc9, 0x08, 0xe8, 0x95, 0x80, 0xdf, 0x94, 0xfa, 0x75, 0x8f, 0x3f, 0xa6,
    0x47, 0x07, 0xa7, 0xfc, 0xf3, 0x73, 0x17, 0xba, 0x83, 0x59, 0x3c, 0x19, 0xe6, 0x85, 0x4f, 0xa8,
    0x68, 0x6b, 0x81, 0xb2, 0x71, 0x64, 0xda, 0x8b, 0xf8, 0xeb, 0x0f, 0x4b, 0x70, 0x56, 0x9d, 0x35,
    0x1e, 0x24, 0x0e, 0x5e, 0x63, 0x58, 0xd1, 0xa2, 0x25, 0x22, 0x7c, 0x3b, 0x01, 0x21, 0x78, 0x87,
    0xd4, 0x00, 0x46, 0x57, 0x9f, 0xd3, 0x27, 0x52, 0x4c, 0x36, 0x02, 0xe7, 0xa0, 0xc4, 0xc8, 0x9e,
    0xea, 0xbf, 0x8a, 0xd2, 0x40, 0xc7, 0x38, 0xb5, 0xa3, 0xf7, 0xf2, 0xce, 0xf9, 0x61, 0x15, 0xa1,
    0xe0, 0xae, 0x5d, 0xa4, 0x9b, 0x34, 0x1a, 0x55, 0xad, 0x93, 0x32, 0x30, 0xf5, 0x8c, 0xb1, 0xe3,
    0x1d, 0xf6, 0xe2, 0x2e, 0x82, 0x66, 0xca, 0x60, 0xc0, 0x29, 0x23, 0xab, 0x0d, 0x53, 0x4e, 0x6f,
    0xd5, 0xdb, 0x37, 0x45, 0xde, 0xfd, 0x8e, 0x2f, 0x03, 0xff, 0x6a, 0x72, 0x6d, 0x6c, 0x5b, 0x51,
    0x8d, 0x1b, 0xaf, 0x92, 0xbb, 0xdd, 0xbc, 0x7f, 0x11, 0xd9, 0x5c, 0x41, 0x1f, 0x10, 0x5a, 0xd8,
    0x0a, 0xc1, 0x31, 0x88, 0xa5, 0xcd, 0x7b, 0xbd, 0x2d, 0x74, 0xd0, 0x12, 0xb8, 0xe5, 0xb4, 0xb0,
    0x89, 0x69, 0x97, 0x4a, 0x0c, 0x96, 0x77, 0x7e, 0x65, 0xb9, 0xf1, 0x09, 0xc5, 0x6e, 0xc6, 0x84,
    0x18, 0xf0, 0x7d, 0xec, 0x3a, 0xdc, 0x4d, 0x20, 0x79, 0xee, 0x5f, 0x3e, 0xd7, 0xcb, 0x39, 0x48};

// Four words XORed into the key words in sm4_setkey before the round keys are derived.
constexpr std::array<std::uint32_t, 4> kFk = {0xA3B1BAC6, 0x56AA3350, 0x677D9197, 0xB27022DC};

struct FingerprintState {
  std::mutex mu;
  // Supplier of the device-code field; until setDeviceCodeProvider sets it, that field is left
  // blank.
  std::function<std::string()> deviceCode;
  // The missing or malformed salt has been reported (once per context, not per request).
  bool saltReported = false;
};

// Reads four bytes as one big-endian word, e.g. bytes 01 02 03 04 give 0x01020304; storeBE writes
// the reverse.
std::uint32_t loadBE(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | std::uint32_t{p[3]};
}

void storeBE(std::uint32_t v, std::uint8_t* p) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}

std::string hardwareModel() {
  // The uname machine field, or empty text if uname fails; it fills two fields of the plaintext.
  utsname u{};
  if (uname(&u) != 0) return "";
  return u.machine;
}

// The IANA name of the local zone: TZ when set, else the target of /etc/localtime, else
// /etc/timezone, else "UTC".
std::string localTimeZoneName() {
  if (const char* tz = std::getenv("TZ"); tz && *tz) {
    std::string s = tz;
    // A leading ':' is dropped and everything up to "zoneinfo/" is cut, e.g.
    // ":/usr/share/zoneinfo/Asia/Tokyo" gives "Asia/Tokyo". TZ text without that part, such as
    // "UTC0", is returned as it stands.
    if (s[0] == ':') s.erase(0, 1);
    const auto at = s.find("zoneinfo/");
    return at == std::string::npos ? s : s.substr(at + 9);
  }
  std::error_code ec;
  // A link into a zoneinfo tree gives the part after "zoneinfo/"; any other target, or a regular
  // file, falls through to /etc/timezone.
  auto target = std::filesystem::read_symlink("/etc/localtime", ec);
  if (!ec) {
    const std::string s = target.string();
    const auto at = s.find("zoneinfo/");
    if (at != std::string::npos) return s.substr(at + 9);
  }
  std::ifstream f("/etc/timezone");
  std::string line;
  if (f && std::getline(f, line) && !plat::str::trim(line).empty()) return plat::str::trim(line);
  return "UTC";
}

}  // namespace

const std::array<std::uint8_t, 256>& HXAFingerprintUtil::sbox() { return kSbox; }
const std::array<std::uint32_t, 4>& HXAFingerprintUtil::fk() { return kFk; }

std::uint32_t HXAFingerprintUtil::ck(int i) {
  std::uint32_t v = 0;
  // Packs the four bytes ((4i+j)*7) mod 256 for j = 0..3, high byte first; e.g. ck(1) packs 28,
  // 35, 42 and 49 into 0x1C232A31.
  for (int j = 0; j < 4; ++j) v = (v << 8) | static_cast<std::uint32_t>(((4 * i + j) * 7) % 256);
  return v;
}

std::uint32_t HXAFingerprintUtil::sm4_t(std::uint32_t a) {
  // Each of the four bytes goes through kSbox, then the word is XORed with copies of itself
  // shifted left by 2, 10, 18 and 24 bits.
  const std::uint32_t b = (std::uint32_t{kSbox[(a >> 24) & 0xff]} << 24) | (std::uint32_t{kSbox[(a >> 16) & 0xff]} << 16) |
                          (std::uint32_t{kSbox[(a >> 8) & 0xff]} << 8) | std::uint32_t{kSbox[a & 0xff]};
  return b ^ (b << 2) ^ (b << 10) ^ (b << 18) ^ (b << 24);
}

void HXAFingerprintUtil::sm4_setkey(const std::uint8_t key[16], std::uint32_t roundKeys[32]) {
  std::uint32_t k[36];
  // The four big-endian key words XORed with kFk seed the schedule. Each later word is k[i] XOR
  // sm4_t of the next three words and ck(i), and round key i is k[i+4].
  for (int i = 0; i < 4; ++i) k[i] = loadBE(key + 4 * i) ^ kFk[static_cast<std::size_t>(i)];
  for (int i = 0; i < 32; ++i) {
    k[i + 4] = k[i] ^ sm4_t(k[i + 1] ^ k[i + 2] ^ k[i + 3] ^ ck(i));
    roundKeys[i] = k[i + 4];
  }
}

void HXAFingerprintUtil::sm4_encrypt_block(const std::uint8_t key[16], const std::uint8_t input[16],
                                           std::uint8_t output[16]) {
  std::uint32_t rk[32];
  // Round keys are derived afresh for every block, which suits the short fingerprint text.
  sm4_setkey(key, rk);
  std::uint32_t x[36];
  for (int i = 0; i < 4; ++i) x[i] = loadBE(input + 4 * i);
  // Each of the 32 rounds makes one new word from the previous four and its round key, so x ends
  // with 36 words.
  for (int i = 0; i < 32; ++i) x[i + 4] = x[i] ^ sm4_t(x[i + 1] ^ x[i + 2] ^ x[i + 3] ^ rk[i]);
  // The output is the last four words in reverse order, with x[35] first.
  for (int i = 0; i < 4; ++i) storeBE(x[35 - i], output + 4 * i);
}

std::string HXAFingerprintUtil::getCurrentDateString() {
  std::int64_t ms = 0;
  if (auto* ctx = plat::Context::currentOrNull()) {
    ms = ctx->clock().wallMs();
  } else {
    // With no context the system time is used, in whole seconds.
    ms = static_cast<std::int64_t>(std::time(nullptr)) * 1000;
  }
  // Converts milliseconds to seconds rounding down for negative values too, e.g. -1500 ms gives -2
  // s rather than -1.
  std::time_t secs = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
  std::tm local{};
  localtime_r(&secs, &local);
  char buf[16];
  // Local calendar date as eight digits, YYYYMMDD.
  std::strftime(buf, sizeof buf, "%Y%m%d", &local);
  return buf;
}

void HXAFingerprintUtil::setDeviceCodeProvider(std::function<std::string()> provider) {
  // Stored per context; a new provider replaces any earlier one.
  auto& st = plat::Context::current().state<FingerprintState>();
  std::lock_guard lock(st.mu);
  st.deviceCode = std::move(provider);
}

std::string HXAFingerprintUtil::generateFingerprintPlaintext() {
  const std::string model = hardwareModel();
  std::string deviceCode;
  std::string systemVersion;
  std::string vendorId;
  if (auto* ctx = plat::Context::currentOrNull()) {
    // The vendor identifier the platform's tracking service gives (the device code's fall-back too).
    vendorId = plat::TrackingService::of(*ctx).vendorIdentifier().value_or("");
    std::function<std::string()> provider;
    {
      auto& st = ctx->state<FingerprintState>();
      std::lock_guard lock(st.mu);
      // The provider is copied out under the lock and called after release, so a provider that
      // reaches this state itself does not deadlock.
      provider = st.deviceCode;
    }
    if (provider) deviceCode = provider();
    systemVersion = ctx->profile().systemVersion;
  }
  // Eleven '|'-separated fields: fixed texts, the model twice, blanks, vendor id, device code,
  // system version, the zone name and a platform tag. Without a context, the vendor id, device
  // code and system version stay empty.
  return plat::str::fmt("%@|%@|%@|%@|%@|%@|%@|%@|%@|%@|%@", "Apple", model, model, "", vendorId, deviceCode,
                        systemVersion, "", "", localTimeZoneName(), "ios");
}

bool HXAFingerprintUtil::hasSaltForm(const std::string& salt) {
  // Exactly kSaltLength characters of lowercase hex; uppercase hex digits fail.
  return salt.size() == kSaltLength && salt.find_first_not_of("0123456789abcdef") == std::string::npos;
}

std::optional<std::string> HXAFingerprintUtil::configuredSalt() {
  auto* ctx = plat::Context::currentOrNull();
  if (!ctx) return std::nullopt;
  const std::string salt = ctx->settings().string(plat::Settings::kFingerprintSalt).value_or("");
  if (hasSaltForm(salt)) return salt;
  auto& st = ctx->state<FingerprintState>();
  bool report = false;
  {
    std::lock_guard lock(st.mu);
    // The flag is set whether or not this call reports, so the warning appears once per context. A
    // salt made valid later is still accepted, because the form check above runs first.
    report = !st.saltReported;
    st.saltReported = true;
  }
  if (report) {
    plat::log(salt.empty() ? "⚠️ 未配置指纹盐 (fingerprint_salt)，不发送指纹 Cookie"
                           : "⚠️ 指纹盐 (fingerprint_salt) 不是 10 位十六进制数，不发送指纹 Cookie");
  }
  return std::nullopt;
}

std::string HXAFingerprintUtil::deriveKey(const std::string& date) {
  std::string salt;
  if (auto* ctx = plat::Context::currentOrNull()) {
    // The salt's form is not checked here; buildFingerprintCookie goes through configuredSalt
    // first. The key is the first 16 of the 32 SHA-256 bytes of "salt|date".
    salt = ctx->settings().string(plat::Settings::kFingerprintSalt).value_or("");
  }
  const std::string text = plat::str::fmt("%@|%@", salt, date);
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  return std::string(reinterpret_cast<const char*>(digest), 16);
}

std::string HXAFingerprintUtil::pkcs7Pad(const std::string& data) {
  // Always adds 1 to 16 bytes, each equal to the count: a 5-byte input gains 11 bytes of value 11,
  // and a 16-byte input gains a whole block of 16s.
  const std::size_t p = 16 - data.size() % 16;
  return data + std::string(p, static_cast<char>(p));
}

std::string HXAFingerprintUtil::encryptFingerprint(const std::string& plaintext, const std::string& date) {
  const std::string key = deriveKey(date);
  const std::string padded = pkcs7Pad(plaintext);
  std::string out(padded.size(), '\0');
  const auto* k = reinterpret_cast<const std::uint8_t*>(key.data());
  // Padding makes the length a multiple of 16, and each block is encrypted on its own with the
  // same key.
  for (std::size_t at = 0; at < padded.size(); at += 16) {
    sm4_encrypt_block(k, reinterpret_cast<const std::uint8_t*>(padded.data() + at),
                      reinterpret_cast<std::uint8_t*>(out.data() + at));
  }
  return plat::str::base64Encode(out);
}

std::string HXAFingerprintUtil::encodeDateToBase36(const std::string& date) {
  static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::int64_t v = plat::str::integerValue(date);
  // Text that integerValue reads as 0 yields "0". Otherwise the value is written in lowercase base
  // 36, e.g. 1000 gives "rs" (27*36 + 28).
  if (v == 0) return "0";
  const bool negative = v < 0;
  // Work on the magnitude as unsigned so the smallest 64-bit value does not overflow.
  std::uint64_t u = negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  std::string out;
  while (u > 0) {
    out.insert(out.begin(), kDigits[u % 36]);
    u /= 36;
  }
  return negative ? "-" + out : out;
}

std::string HXAFingerprintUtil::buildFingerprintCookie() {
  // A missing or malformed salt gives empty text, so no cookie is sent.
  if (!configuredSalt()) return "";
  // One date string feeds both the key and the prefix, so they agree even if the day changes
  // mid-call.
  const std::string date = getCurrentDateString();
  const std::string plaintext = generateFingerprintPlaintext();
  const std::string cipher = encryptFingerprint(plaintext, date);
  const std::string prefix = encodeDateToBase36(date);
  return plat::str::fmt("f-%@:f-%@", prefix, cipher);
}
