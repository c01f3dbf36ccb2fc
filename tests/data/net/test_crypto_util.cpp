// Payload envelopes: the app's libsodium side against the stand-in service's OpenSSL side.
#include <gtest/gtest.h>

#include <algorithm>

#include "net/HXACryptoUtil.h"
#include "plat/json.h"
#include "plat_test/test_platform.h"
#include "service/codecs.h"

namespace codec = vexo::service::codec;

namespace {

// Sixty-four hex digits, so a 32-byte key. The app's functions take it in this hex form, while the
// codec functions take raw bytes through key().
const std::string kKeyHex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
// The raw 32-byte form of kKeyHex, for the codec side (openRequest, sealResponse).
std::string key() { return *codec::fromHex(kKeyHex); }

// Matches by substring against every line captured so far, so a caller can give just the fixed
// part of a message whose tail carries values. The log fills up over a test, so a match may come
// from any earlier call in it.
bool logged(plat_test::TestPlatform& p, const std::string& text) {
  auto lines = p.ctx().log().captured();
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// Each test gets a fresh TestPlatform, so the captured log holds only that test's messages.
class CryptoUtilTest : public ::testing::Test {
 protected:
  // Capture is switched on before any test body runs, so messages from the first call into the
  // crypto code are kept too.
  CryptoUtilTest() { p.ctx().log().setCapture(true); }
  plat_test::TestPlatform p;
};

}  // namespace

TEST_F(CryptoUtilTest, SealedRequestsOpenInTheServiceForBothLayouts) {
  for (int version : {1, 2, 0, 3}) {
    auto config = HXAPayloadConfig::create(kKeyHex, version);
    const std::string body = R"({"album_id":"7","chapter_idx":"3"})";
    auto hex = HXACryptoUtil::encryptRequest(body, *config);
    ASSERT_TRUE(hex) << version;
    // The overhead is 29 bytes: the version byte, the 12-byte nonce, and the 16 bytes the sealed
    // run carries beyond the body. This body is 34 bytes, so the result is (29 + 34) * 2 = 126 hex
    // digits.
    EXPECT_EQ(hex->size(), 58 + 2 * body.size());
    auto opened = codec::openRequest(*hex, key());
    ASSERT_TRUE(opened.ok) << opened.error;
    EXPECT_EQ(opened.versionByte, version == 2 ? 2 : 1);
    EXPECT_FALSE(opened.zeroNonce);
    EXPECT_EQ(opened.plaintext, body);
  }
}

// "{}" is 2 bytes, so the result is (29 + 2) * 2 = 62 digits. The first two digits are the version
// byte in hex.
TEST_F(CryptoUtilTest, EmptyObjectBodyGivesSixtyTwoHexDigits) {
  for (auto [version, prefix] : {std::pair{1, "01"}, std::pair{2, "02"}}) {
    auto hex = HXACryptoUtil::encryptRequest(std::string("{}"), *HXAPayloadConfig::create(kKeyHex, version));
    ASSERT_TRUE(hex);
    EXPECT_EQ(hex->size(), 62u);
    EXPECT_EQ(hex->substr(0, 2), prefix);
  }
}

// Two seals of the same body under the same config get the same cacheKey, but different encrypted
// text. The cacheKey is a full envelope with the same version byte and a zero nonce, and the
// service can open it.
TEST_F(CryptoUtilTest, CacheKeyIsStableAndDiffersOnlyInNonceAndSealedBytes) {
  auto config = HXAPayloadConfig::create(kKeyHex, 2);
  auto a = HXACryptoUtil::encryptRequestWithCacheKey(std::string(R"({"page":1})"), *config);
  auto b = HXACryptoUtil::encryptRequestWithCacheKey(std::string(R"({"page":1})"), *config);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->cacheKey, b->cacheKey);
  EXPECT_NE(a->encrypted, b->encrypted);
  EXPECT_EQ(a->cacheKey.size(), a->encrypted.size());
  EXPECT_EQ(a->cacheKey.substr(0, 2), a->encrypted.substr(0, 2));
  // Digits 2 to 25 are bytes 1 to 12, which is the nonce.
  EXPECT_EQ(a->cacheKey.substr(2, 24), std::string(24, '0'));
  auto opened = codec::openRequest(a->cacheKey, key());
  ASSERT_TRUE(opened.ok);
  EXPECT_TRUE(opened.zeroNonce);
  // A different body gives a different cache key.
  auto c = HXACryptoUtil::encryptRequestWithCacheKey(std::string(R"({"page":2})"), *config);
  // The cache key depends on the body, not only on the config.
  EXPECT_NE(c->cacheKey, a->cacheKey);
}

// With the nonce fixed, versions 1 and 2 can be compared byte for byte. Byte 0 is the version,
// bytes 1 to 12 are the nonce, and everything from byte 13 on is the sealed run.
TEST_F(CryptoUtilTest, VersionTwoReversesOnlyTheSealedRun) {
  const std::string nonce = "abcdefghijkl";
  auto v1 = HXACryptoUtil::encryptRequestWithNonce(std::string("{\"a\":1}"), *HXAPayloadConfig::create(kKeyHex, 1), nonce);
  auto v2 = HXACryptoUtil::encryptRequestWithNonce(std::string("{\"a\":1}"), *HXAPayloadConfig::create(kKeyHex, 2), nonce);
  auto b1 = *codec::fromHex(*v1);
  auto b2 = *codec::fromHex(*v2);
  EXPECT_EQ(b1[0], 1);
  EXPECT_EQ(b2[0], 2);
  EXPECT_EQ(b1.substr(1, 12), nonce);
  EXPECT_EQ(b2.substr(1, 12), nonce);
  std::string sealed = b1.substr(13);
  std::reverse(sealed.begin(), sealed.end());
  // Version 2 stores the sealed run reversed, while the version byte and the nonce stay in their
  // normal order.
  EXPECT_EQ(b2.substr(13), sealed);
}

// decryptResponse takes the key as hex and opens responses sealed with any of the four version
// values.
TEST_F(CryptoUtilTest, ServiceSealedResponsesOpenForEveryVersionByte) {
  for (int version : {0, 1, 2, 3}) {
    const std::string hex = codec::sealResponse(R"({"play_url":"x"})", key(), version);
    auto plain = HXACryptoUtil::decryptResponse(hex, kKeyHex);
    ASSERT_TRUE(plain) << version;
    EXPECT_EQ(*plain, R"({"play_url":"x"})");
  }
}

TEST_F(CryptoUtilTest, OpeningPayloadsGivesAnyJsonValueOrTheSpecifiedError) {
  // Changes one hex digit of the final byte, so the text stays valid hex of the same length but no
  // longer authenticates.
  std::string flipped = codec::sealResponse("{}", key(), 1);
  flipped.back() = flipped.back() == '0' ? '1' : '0';
  struct Case {
    const char* name;
    plat::Json payload;
    std::optional<plat::Json> value;
    std::int64_t code;
    std::string description;
  };
  // A success may be any JSON value, not only an object. Code -2 is used only when the payload
  // decrypts but is not JSON. An empty plaintext (a 41-byte sealed response) still counts as -1. A
  // 40-byte input, bad hex and a wrong tag all give -1 with the same description. An empty string
  // or a non-string payload gets the "invalid parameter" description instead.
  const std::vector<Case> cases = {
      {"number", codec::sealResponse("5", key(), 2), plat::Json(5), 0, ""},
      {"array", codec::sealResponse("[1,2]", key(), 0), plat::Json{1, 2}, 0, ""},
      {"text", codec::sealResponse("\"hi\"", key(), 3), plat::Json("hi"), 0, ""},
      {"41 bytes, empty plaintext", codec::sealResponse("", key(), 1), std::nullopt, -1, "payload 解密失败"},
      {"not JSON", codec::sealResponse("not json", key(), 1), std::nullopt, -2,
       "payload 解密失败：加密算法不匹配，请使用 libsodium"},
      {"wrong tag", flipped, std::nullopt, -1, "payload 解密失败"},
      {"odd hex", std::string("abc"), std::nullopt, -1, "payload 解密失败"},
      {"non-hex", std::string(100, 'z'), std::nullopt, -1, "payload 解密失败"},
      {"40 bytes", std::string(80, '0'), std::nullopt, -1, "payload 解密失败"},
      {"empty", std::string(""), std::nullopt, -1, "payload 参数无效"},
      {"not a text", plat::Json(12), std::nullopt, -1, "payload 参数无效"},
  };
  for (const auto& c : cases) {
    HXAPayloadError error;
    auto value = HXAPayload::decryptPayload(c.payload, kKeyHex, &error);
    if (c.value) {
      ASSERT_TRUE(value) << c.name;
      EXPECT_EQ(*value, *c.value) << c.name;
    } else {
      EXPECT_FALSE(value) << c.name;
      EXPECT_EQ(error.code, c.code) << c.name;
      EXPECT_EQ(error.description, c.description) << c.name;
      // Every failure case reports the same domain, whatever its code.
      EXPECT_EQ(error.domain, "HXARequestTool");
    }
  }
  HXAPayloadError error;
  // A key that is not a string is refused with its own description, separate from the payload
  // errors.
  EXPECT_FALSE(HXAPayload::decryptPayload(codec::sealResponse("{}", key(), 1), plat::Json(), &error));
  EXPECT_EQ(error.description, "keyHex 参数无效");
  HXAPayloadError notJson;
  HXAPayload::decryptPayload(codec::sealResponse("nope", key(), 1), kKeyHex, &notJson);
  // The "not JSON" path also fills failureReason; only its presence is checked.
  EXPECT_FALSE(notJson.failureReason.empty());
}

// When the answer is not an object with a non-empty string "payload", nothing is returned and the
// error is left as it was. This covers arrays, objects without the key, empty or numeric payloads,
// and bare strings.
TEST_F(CryptoUtilTest, AnswersWithoutPayloadPassThroughWithoutError) {
  for (const plat::Json& answer : {plat::Json::array({1}), plat::Json{{"a", 1}}, plat::Json{{"payload", ""}},
                                   plat::Json{{"payload", 3}}, plat::Json("text")}) {
    HXAPayloadError error;
    // The preset 99 shows afterwards that the error was never written.
    error.code = 99;
    EXPECT_FALSE(HXAPayload::decryptPayloadFromResponse(answer, kKeyHex, &error)) << answer.dump();
    EXPECT_EQ(error.code, 99);
  }
  // A null error pointer is accepted on the success path.
  auto opened = HXAPayload::decryptPayloadFromResponse(
      plat::Json{{"payload", codec::sealResponse(R"({"detail":"x"})", key(), 2)}}, kKeyHex, nullptr);
  ASSERT_TRUE(opened);
  EXPECT_EQ((*opened)["detail"], "x");
}

TEST_F(CryptoUtilTest, WrongKeyLengthFailsInBothDirections) {
  // 62 and 66 digits give 31- and 33-byte keys, one byte either side of 32.
  for (std::size_t digits : {62u, 66u}) {
    const std::string badKey = std::string(digits, 'a');
    EXPECT_FALSE(HXACryptoUtil::encryptRequestWithCacheKey(std::string("{}"), *HXAPayloadConfig::create(badKey, 1)));
    EXPECT_FALSE(HXACryptoUtil::decryptResponse(codec::sealResponse("{}", key(), 1), badKey));
    HXAPayloadError error;
    HXAPayload::decryptPayload(codec::sealResponse("{}", key(), 1), badKey, &error);
    // decryptPayload reports a wrong key length with the same generic failure description as bad
    // ciphertext.
    EXPECT_EQ(error.description, "payload 解密失败");
  }
  // The log is checked once, after both key lengths. Sealing the cache key logs both a key-length
  // message and its own failure line.
  EXPECT_TRUE(logged(p, "密钥长度错误"));
  EXPECT_TRUE(logged(p, "❌ 生成缓存 Key 加密体失败"));
}

TEST_F(CryptoUtilTest, PrimitiveArgumentChecksLogAndGiveNothing) {
  const std::string k(32, 'k');
  struct Case {
    std::optional<std::string> a, key, nonce;
    const char* log;
  };
  // Each case has one bad argument. aesGCMEncrypt needs a 32-byte key and a 12-byte nonce, and its
  // message includes the actual length followed by the expected one.
  for (const auto& c : std::vector<Case>{{std::nullopt, k, std::string(12, 'n'), "加密参数为空"},
                                         {std::string("x"), std::string(31, 'k'), std::string(12, 'n'), "密钥长度错误: 31 (期望 32)"},
                                         {std::string("x"), k, std::string(24, 'n'), "Nonce 长度错误: 24 (期望 12)"}}) {
    EXPECT_FALSE(HXACryptoUtil::aesGCMEncrypt(c.a, c.key, c.nonce));
    EXPECT_TRUE(logged(p, c.log)) << c.log;
  }
  // Decryption needs a 32-byte key and a 24-byte nonce. Fifteen bytes of ciphertext fail the
  // length check, while twenty pass it and then fail authentication.
  for (const auto& c : std::vector<Case>{{std::string(20, 'c'), std::nullopt, std::string(24, 'n'), "❌ 解密参数为空"},
                                         {std::string(20, 'c'), std::string(33, 'k'), std::string(24, 'n'), "❌ 密钥长度错误: 33 (期望 32)"},
                                         {std::string(20, 'c'), k, std::string(12, 'n'), "❌ Nonce 长度错误: 12 (期望 24)"},
                                         {std::string(15, 'c'), k, std::string(24, 'n'), "❌ 密文长度不足"},
                                         {std::string(20, 'c'), k, std::string(24, 'n'), "❌ XChaCha20-Poly1305 解密失败"}}) {
    // The call passes c.a, c.nonce, c.key in that order, which differs from the field order of
    // Case.
    EXPECT_FALSE(HXACryptoUtil::xChaCha20Poly1305Decrypt(c.a, c.nonce, c.key));
    EXPECT_TRUE(logged(p, c.log)) << c.log;
  }
  // Argument order of the decryption primitive: ciphertext, nonce, key.
  EXPECT_TRUE(logged(p, "✅ libsodium 初始化成功"));
}

TEST_F(CryptoUtilTest, EncryptionDecision) {
  struct Case {
    std::string url;
    std::vector<std::string> urls;
    std::string key;
    bool expected;
  };
  // An empty key disables encryption whatever the list holds. An empty list encrypts every URL.
  // Otherwise a URL is encrypted only when it matches one of the listed paths.
  for (const auto& c : std::vector<Case>{{"http://h/api/play", {"/play"}, "", false},
                                         {"http://h/api/play", {}, kKeyHex, true},
                                         {"http://h/api/play", {"/play", "/download"}, kKeyHex, true},
                                         {"http://h/api/login", {"/play"}, kKeyHex, false}}) {
    EXPECT_EQ(HXACryptoUtil::shouldEncryptURL(c.url, c.urls, c.key), c.expected) << c.url;
  }
}

TEST_F(CryptoUtilTest, HexAndReverseHelpers) {
  // Both an absent and an empty input give nothing. Hex digits may be in either case on input, and
  // bytesToHex writes lowercase.
  EXPECT_FALSE(HXACryptoUtil::hexToBytes(std::nullopt));
  EXPECT_FALSE(HXACryptoUtil::hexToBytes(std::string()));
  EXPECT_EQ(*HXACryptoUtil::hexToBytes(std::string("00fFa0")), std::string("\x00\xff\xa0", 3));
  EXPECT_EQ(HXACryptoUtil::bytesToHex(std::nullopt), "");
  EXPECT_EQ(HXACryptoUtil::bytesToHex(std::string("\x01\xab", 2)), "01ab");
  EXPECT_FALSE(HXACryptoUtil::reverseBytes(std::nullopt));
  // Reversing an empty string gives an empty string, while an absent input gives nothing.
  EXPECT_EQ(*HXACryptoUtil::reverseBytes(std::string()), "");
  EXPECT_EQ(*HXACryptoUtil::reverseBytes(std::string("abc")), "cba");
}
