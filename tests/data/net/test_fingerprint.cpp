// The fingerprint cookie: the cipher's constants against OpenSSL's SM4, the variant checked
// by its own definition, and the cookie opened by the stand-in service.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "net/HXAFingerprintUtil.h"
#include "plat/context.h"
#include "plat/json.h"
#include "plat/log.h"
#include "plat/settings.h"
#include "plat/strings.h"
#include "plat/tracking.h"
#include "plat_test/test_platform.h"
#include "service/codecs.h"

namespace codec = vexo::service::codec;

namespace {

// A left rotation. The callers pass only 2, 10, 13, 18, 23 and 24, so neither shift reaches 32
// bits.
std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// The SM4 standard built from the app's tables: it must match OpenSSL if the tables are right.
std::string standardSm4WithAppTables(const std::string& key, const std::string& block) {
  // tau runs each of the word's four bytes through the app's S-box on its own, keeping the byte
  // positions.
  const auto& s = HXAFingerprintUtil::sbox();
  auto tau = [&](std::uint32_t a) {
    return std::uint32_t{s[a >> 24]} << 24 | std::uint32_t{s[(a >> 16) & 0xff]} << 16 |
           std::uint32_t{s[(a >> 8) & 0xff]} << 8 | s[a & 0xff];
  };
  // Reads the i-th 32-bit word of the string big-endian, bytes 4i to 4i+3.
  auto word = [](const std::string& b, int i) {
    return std::uint32_t{static_cast<std::uint8_t>(b[4 * i])} << 24 | std::uint32_t{static_cast<std::uint8_t>(b[4 * i + 1])} << 16 |
           std::uint32_t{static_cast<std::uint8_t>(b[4 * i + 2])} << 8 | static_cast<std::uint8_t>(b[4 * i + 3]);
  };
  // k holds the four masked key words followed by the 32 derived ones. x holds the four block
  // words followed by the 32 round outputs.
  std::uint32_t k[36], x[36], rk[32];
  for (int i = 0; i < 4; ++i) k[i] = word(key, i) ^ HXAFingerprintUtil::fk()[i];
  for (int i = 0; i < 32; ++i) {
    const std::uint32_t b = tau(k[i + 1] ^ k[i + 2] ^ k[i + 3] ^ HXAFingerprintUtil::ck(i));
    // The key schedule rotates by 13 and 23. Round key i is the new word k[i+4].
    rk[i] = k[i + 4] = k[i] ^ b ^ rotl(b, 13) ^ rotl(b, 23);
  }
  for (int i = 0; i < 4; ++i) x[i] = word(block, i);
  for (int i = 0; i < 32; ++i) {
    const std::uint32_t b = tau(x[i + 1] ^ x[i + 2] ^ x[i + 3] ^ rk[i]);
    // The rounds rotate by 2, 10, 18 and 24. Each round reads the three words before it plus its
    // round key.
    x[i + 4] = x[i] ^ b ^ rotl(b, 2) ^ rotl(b, 10) ^ rotl(b, 18) ^ rotl(b, 24);
  }
  std::string out;
  // The result is the last four words in reverse order, x[35] down to x[32], each written
  // big-endian.
  for (int i = 35; i >= 32; --i) {
    for (int sh = 24; sh >= 0; sh -= 8) out.push_back(static_cast<char>(x[i] >> sh));
  }
  return out;
}

// Encrypts one 16-byte block in ECB mode with padding off, so len comes back as 16. The 32-byte
// buffer is then cut down to it.
std::string opensslSm4(const std::string& key, const std::string& block) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  std::string out(32, '\0');
  int len = 0;
  EVP_EncryptInit_ex(ctx, EVP_sm4_ecb(), nullptr, reinterpret_cast<const unsigned char*>(key.data()), nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &len,
                    reinterpret_cast<const unsigned char*>(block.data()), 16);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(static_cast<std::size_t>(len));
  return out;
}

// Used as both key and plaintext in the known-answer check.
const std::string kVectorKey = *plat::str::unhex("0123456789abcdeffedcba9876543210");

// 2026-03-14 12:00 UTC in milliseconds.
constexpr std::int64_t kNoon = 1'773'489'600'000;

// With TZ fixed to UTC, the cookie's date and its time-zone field do not depend on the machine
// running the test.
class FingerprintTest : public ::testing::Test {
 protected:
  FingerprintTest() {
    setenv("TZ", "UTC", 1);
    tzset();
  }
  plat_test::TestPlatform p;
};

}  // namespace

TEST(FingerprintCipher, TablesReproduceTheStandardCipherOfOpenSSL) {
  // The expected ciphertext for the vector key encrypting itself. Both OpenSSL and the cipher
  // built from the app's tables have to produce it.
  const std::string expected = *plat::str::unhex("681edf34d206965e86b3e94f536e4246");
  EXPECT_EQ(opensslSm4(kVectorKey, kVectorKey), expected);
  EXPECT_EQ(standardSm4WithAppTables(kVectorKey, kVectorKey), expected);
  // The service's standard-mode switch reproduces it too; its variant does not.
  std::uint8_t out[16];
  const auto* k = reinterpret_cast<const std::uint8_t*>(kVectorKey.data());
  codec::Sm4{true}.encryptBlock(k, k, out);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 16), expected);
  HXAFingerprintUtil::sm4_encrypt_block(k, k, out);
  // The app's own block function is the variant, so it must not reproduce the standard answer.
  EXPECT_NE(std::string(reinterpret_cast<char*>(out), 16), expected);
}

TEST(FingerprintCipher, VariantFollowsItsOwnDefinition) {
  // T uses plain shifts: the bits shifted out are dropped.
  for (std::uint32_t a : {0u, 1u, 0x01234567u, 0xffffffffu}) {
    const auto& s = HXAFingerprintUtil::sbox();
    const std::uint32_t b = std::uint32_t{s[a >> 24]} << 24 | std::uint32_t{s[(a >> 16) & 0xff]} << 16 |
                            std::uint32_t{s[(a >> 8) & 0xff]} << 8 | s[a & 0xff];
    // The shifts drop high bits. For a = 0xffffffff, b << 24 keeps only b's low byte, in the top
    // position.
    EXPECT_EQ(HXAFingerprintUtil::sm4_t(a), b ^ (b << 2) ^ (b << 10) ^ (b << 18) ^ (b << 24));
  }
  // The key schedule uses the same T: rk(i) = K(i) ^ T(K(i+1) ^ K(i+2) ^ K(i+3) ^ CK(i)).
  std::uint32_t rk[32];
  const auto* key = reinterpret_cast<const std::uint8_t*>(kVectorKey.data());
  HXAFingerprintUtil::sm4_setkey(key, rk);
  // The vector key's four big-endian words, XORed with constants written out here rather than read
  // through fk().
  std::uint32_t k[4] = {0x01234567u ^ 0xA3B1BAC6u, 0x89abcdefu ^ 0x56AA3350u, 0xfedcba98u ^ 0x677D9197u,
                        0x76543210u ^ 0xB27022DCu};
  EXPECT_EQ(rk[0], k[0] ^ HXAFingerprintUtil::sm4_t(k[1] ^ k[2] ^ k[3] ^ 0x00070e15u));
  EXPECT_EQ(HXAFingerprintUtil::ck(31), 0x646b7279u);
  // The service's separate implementation agrees, and decrypting with reversed round keys
  // gives the plaintext back.
  const std::string block = "sixteen byte blk";
  std::uint8_t a[16], b[16], back[16];
  HXAFingerprintUtil::sm4_encrypt_block(key, reinterpret_cast<const std::uint8_t*>(block.data()), a);
  codec::Sm4{}.encryptBlock(key, reinterpret_cast<const std::uint8_t*>(block.data()), b);
  // The service's default Sm4 is the variant, and it produces the same bytes as the app.
  EXPECT_TRUE(std::equal(a, a + 16, b));
  codec::Sm4{}.decryptBlock(key, a, back);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 16), block);
}

// The digits are read as one decimal number and written in lowercase base 36, so leading zeros
// vanish: both "0" and "00000000" give "0", 35 gives "z" and 36 gives "10".
TEST_F(FingerprintTest, DateInBaseThirtySix) {
  struct Case {
    const char* date;
    const char* b36;
  };
  for (const auto& c : std::vector<Case>{{"20251210", "c21xm"}, {"0", "0"}, {"00000000", "0"}, {"35", "z"}, {"36", "10"}}) {
    EXPECT_EQ(HXAFingerprintUtil::encodeDateToBase36(c.date), c.b36);
  }
}

// Field 5 is the tracking service's vendor identifier, empty when the platform has none; the
// service's own decoder reads the cookie back.
TEST_F(FingerprintTest, PlaintextHasElevenFieldsWithTheVendorIdentifier) {
  // A fixed device code, so field index 5 can be checked exactly.
  HXAFingerprintUtil::setDeviceCodeProvider([] { return std::string("DEVICE-CODE-1"); });
  struct Case {
    std::optional<std::string> vendor;
    std::string field5;
  };
  for (const auto& c : std::vector<Case>{{"6F9619FF-8B86-4D01-B42D-00CF4FC964FF", "6F9619FF-8B86-4D01-B42D-00CF4FC964FF"},
                                         {std::nullopt, ""}}) {
    SCOPED_TRACE(c.field5);
    // Set again on each pass, so the empty case clears the value the first case left behind.
    plat::TrackingService::of(p.ctx()).setVendorIdentifier(c.vendor);
    const std::string plain = HXAFingerprintUtil::generateFingerprintPlaintext();
    // Ten separators mean eleven fields, even when field index 4 is empty.
    EXPECT_EQ(std::count(plain.begin(), plain.end(), '|'), 10);
    // Decoding works with "0123456789", which is the salt the fixture's platform builds the cookie
    // with.
    auto decoded = codec::decodeFingerprintCookie(HXAFingerprintUtil::buildFingerprintCookie(), "0123456789");
    ASSERT_TRUE(decoded.valid) << decoded.error;
    const auto& fields = decoded.fields;
    ASSERT_EQ(fields.size(), 11u);
    EXPECT_EQ(fields[0], "Apple");
    EXPECT_EQ(fields[1], fields[2]);
    EXPECT_FALSE(fields[1].empty());
    EXPECT_EQ(fields[3], "");
    EXPECT_EQ(fields[4], c.field5);
    EXPECT_EQ(fields[5], "DEVICE-CODE-1");
    EXPECT_EQ(fields[9], "UTC");
    EXPECT_EQ(fields[10], "ios");
  }
}

TEST_F(FingerprintTest, ThirtyTwoBytesPadToFortyEight) {
  // A full 32-byte input still gains a whole 16-byte block of 0x10. Three bytes gain 13 bytes of
  // 0x0d.
  EXPECT_EQ(HXAFingerprintUtil::pkcs7Pad(std::string(32, 'a')), std::string(32, 'a') + std::string(16, '\x10'));
  EXPECT_EQ(HXAFingerprintUtil::pkcs7Pad("abc"), "abc" + std::string(13, '\x0d'));
  // The 48 bytes left after padding come out as 64 characters.
  EXPECT_EQ(HXAFingerprintUtil::encryptFingerprint(std::string(32, 'a'), "20260314").size(), 64u);
}

TEST_F(FingerprintTest, CookieIsStableAllDayAndChangesAfterMidnight) {
  p.clock().setWall(kNoon);
  const std::string noon = HXAFingerprintUtil::buildFingerprintCookie();
  // 11 h 59 min after noon is 23:59 the same day.
  p.clock().setWall(kNoon + 11 * 3600 * 1000 + 59 * 60 * 1000);  // 23:59
  EXPECT_EQ(HXAFingerprintUtil::buildFingerprintCookie(), noon);
  // 12 h 1 min after noon is 00:01 the next day.
  p.clock().setWall(kNoon + 12 * 3600 * 1000 + 60 * 1000);  // 00:01 the next day
  const std::string next = HXAFingerprintUtil::buildFingerprintCookie();
  auto prefix = [](const std::string& c) { return c.substr(0, c.find(':')); };
  EXPECT_EQ(prefix(noon), "f-" + HXAFingerprintUtil::encodeDateToBase36("20260314"));
  EXPECT_EQ(prefix(next), "f-" + HXAFingerprintUtil::encodeDateToBase36("20260315"));
  // Beyond the date prefix, the part from ':' on changes across midnight as well.
  EXPECT_NE(noon.substr(noon.find(':')), next.substr(next.find(':')));
}

TEST_F(FingerprintTest, ServiceOpensTheCookieWithTheSameSalt) {
  p.clock().setWall(kNoon);
  HXAFingerprintUtil::setDeviceCodeProvider([] { return std::string("ABC"); });
  const std::string cookie = HXAFingerprintUtil::buildFingerprintCookie();
  auto decoded = codec::decodeFingerprintCookie(cookie, "0123456789");
  ASSERT_TRUE(decoded.valid) << decoded.error;
  EXPECT_EQ(decoded.date, "20260314");
  EXPECT_EQ(plat::str::split(HXAFingerprintUtil::generateFingerprintPlaintext(), "|"), decoded.fields);
  EXPECT_EQ(decoded.fields[5], "ABC");
  // Re-encoding the same plaintext, date and salt on the service side gives the identical cookie,
  // so the cookie is fixed by those three inputs.
  EXPECT_EQ(codec::encodeFingerprintCookie(HXAFingerprintUtil::generateFingerprintPlaintext(), "20260314", "0123456789"),
            cookie);
  // The same cookie does not decode with another salt.
  EXPECT_FALSE(codec::decodeFingerprintCookie(cookie, "9876543210").valid);
}

TEST(FingerprintSalt, OnlyTenHexDigitsMakeACookieAndAnUnusableSaltIsLoggedOnce) {
  struct Case {
    const char* salt;
    bool cookie;
  } cases[] = {
      {"", false}, {"0123456789", true}, {"5e0a91c3d7", true}, {"012345678", false},
      {"01234567890", false}, {"01234z6789", false}, {"5E0A91C3D7", false},
  };
  // Only exactly ten lowercase hex digits are accepted. Empty, nine or eleven digits, a non-hex
  // character and uppercase are all refused.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.salt);
    // Each case builds its own platform carrying its salt, so the once-only report is counted for
    // that platform alone.
    plat_test::TestOptions o;
    o.settings = plat::Settings::fromJson(plat::Json{{"fingerprint_salt", c.salt}});
    plat_test::TestPlatform p(o);
    p.ctx().log().setCapture(true);
    EXPECT_EQ(HXAFingerprintUtil::hasSaltForm(c.salt), c.cookie);
    for (int request = 0; request < 3; ++request) EXPECT_EQ(HXAFingerprintUtil::buildFingerprintCookie().empty(), !c.cookie);
    int reports = 0;
    for (const auto& line : p.ctx().log().captured()) reports += line.find("fingerprint_salt") != std::string::npos;
    EXPECT_EQ(reports, c.cookie ? 0 : 1);
  }
  // The bundle's default settings carry a salt of that form.
  plat_test::TestPlatform p;
  // The default settings shipped in the bundle must exist and carry a salt that passes
  // hasSaltForm.
  auto file = p.ctx().bundle().resourcePath("settings.default", "json");
  ASSERT_TRUE(file);
  const auto salt = plat::Settings::load(*file).string(plat::Settings::kFingerprintSalt);
  ASSERT_TRUE(salt);
  EXPECT_TRUE(HXAFingerprintUtil::hasSaltForm(*salt)) << *salt;
}
