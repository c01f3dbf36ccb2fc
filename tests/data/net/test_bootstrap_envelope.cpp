// Bootstrap envelopes made by the stand-in service's code, opened by the app's code.
#include <gtest/gtest.h>

#include <algorithm>

#include "net/HXABootstrapEnvelope.h"
#include "plat/json.h"
#include "plat_test/test_platform.h"
#include "service/codecs.h"

namespace codec = vexo::service::codec;
namespace env = HXABootstrapEnvelope;

namespace {

// One 1024-bit pair, built on first call and reused by every test, so the key is generated only
// once.
const std::shared_ptr<codec::RsaKeyPair>& key1024() {
  static const auto k = codec::RsaKeyPair::generate(1024);  // immutable once made
  return k;
}

// Wraps raw envelope bytes as base64url under "data", the answer shape decryptHeadJson opens.
plat::Json answer(const std::string& bytes) { return plat::Json{{"data", codec::base64Url(bytes)}}; }

// Two-byte big-endian length prefix that precedes the PEM key in an envelope, e.g. 60000 gives
// bytes 0xEA 0x60.
std::string u16(std::size_t n) { return std::string{static_cast<char>(n >> 8), static_cast<char>(n & 0xff)}; }

}  // namespace

// Round trip for each size and PEM form. The 2048-bit pair is built fresh because only the
// 1024-bit one is cached.
TEST(BootstrapEnvelope, OpensDocumentsForBothKeyFormsAndSizes) {
  plat_test::TestPlatform p;
  const plat::Json doc = {{"ua", "vexo-test"}, {"payload", {{"key", std::string(64, 'a')}, {"version", 2}}}};
  for (int bits : {1024, 2048}) {
    // Only the 1024-bit pair comes from the shared cache.
    auto keys = bits == 1024 ? key1024() : codec::RsaKeyPair::generate(2048);
    for (auto form : {codec::PemForm::Spki, codec::PemForm::Pkcs1}) {
      auto opened = env::decryptHeadJson(answer(codec::sealBootstrap(*keys, form, doc.dump())));
      ASSERT_TRUE(opened) << bits;
      EXPECT_EQ(*opened, doc);
    }
  }
}

TEST(BootstrapEnvelope, RawPublicOperationInvertsThePrivateOne) {
  const auto& keys = *key1024();
  std::string m = codec::randomBytes(keys.blockSize());
  // A zero first byte keeps the message below the modulus, so the raw private operation is defined
  // for it.
  m[0] = 0;
  const std::string s = *keys.privateRaw(m);
  for (auto form : {codec::PemForm::Spki, codec::PemForm::Pkcs1}) {
    // Left-padding with zero bytes up to blockSize covers a result shorter than one block, giving
    // the full-width input the public operation expects.
    EXPECT_EQ(env::rsaRawPublicDecrypt(keys.publicPem(form), std::string(keys.blockSize() - s.size(), '\0') + s), m);
  }
  // A block one byte short is refused rather than padded.
  EXPECT_FALSE(env::rsaRawPublicDecrypt(keys.publicPem(codec::PemForm::Spki), s.substr(1)));
  EXPECT_FALSE(env::rsaRawPublicDecrypt(std::string("not a key"), s));
  EXPECT_FALSE(env::loadPublicKeyFromPEM(""));
}

// The cases walk the opening stages in order: answer shape, base64url text, length prefix, key
// import, RSA block, block alignment, then UTF-8 and JSON of the plaintext. With pad false, the
// plaintext is sealed without padding being added.
TEST(BootstrapEnvelope, EveryBrokenEnvelopeFailsWithoutCrashing) {
  plat_test::TestPlatform p;
  const auto& keys = *key1024();
  const std::string pem = keys.publicPem(codec::PemForm::Spki);
  const std::string good = codec::sealBootstrap(keys, codec::PemForm::Spki, R"({"a":1})");
  const std::size_t b = keys.blockSize();
  auto withPlain = [&](const std::string& plain, bool pad) {
    return answer(codec::sealBootstrap(keys, codec::PemForm::Spki, plain, pad));
  };
  struct Case {
    const char* name;
    plat::Json answer;
  };
  // In "key does not import", the prefix 11 takes exactly "-----BEGIN ", so the key text is cut
  // short. In "block not below the modulus", all-0xff bytes are at least the modulus.
  const std::vector<Case> cases = {
      {"not an object", plat::Json::array({1})},
      {"no data", plat::Json::object()},
      {"data not a text", plat::Json{{"data", 5}}},
      {"empty data", plat::Json{{"data", ""}}},
      {"length 1 mod 4", plat::Json{{"data", "abcde"}}},
      {"foreign character", plat::Json{{"data", "ab*d"}}},
      {"one byte", answer("\x01")},
      {"key length past the data", answer(u16(60000) + pem)},
      {"key does not import", answer(u16(11) + "-----BEGIN " + std::string(b + 32, 'x'))},
      {"short RSA block", answer(u16(pem.size()) + pem + std::string(b - 1, '\x01'))},
      {"block not below the modulus", answer(u16(pem.size()) + pem + std::string(b, '\xff') + std::string(16, 'c'))},
      {"ciphertext not whole blocks", answer(good + "x")},
      {"not UTF-8", withPlain("\"\xff\xfe\"", true)},
      {"not JSON", withPlain("hello", true)},
      {"top-level array", withPlain("[1,2,3]", true)},
      {"inconsistent padding, not JSON", withPlain(std::string(R"({"a":1}      )") + "\x03\x02\x03", false)},
      {"last byte 0, not JSON", withPlain(std::string(R"({"a":1})") + std::string(9, '\0'), false)},
  };
  // Each case must yield an empty result, not a throw or crash.
  for (const auto& c : cases) EXPECT_FALSE(env::decryptHeadJson(c.answer)) << c.name;
}

// The '}' that ends the 16-byte text has a value above 16, so it cannot be a padding count, and
// the text is kept whole.
TEST(BootstrapEnvelope, InconsistentPaddingLeavesTheDataWhole) {
  plat_test::TestPlatform p;
  // 16 bytes ending in '}' (above 16): kept whole, and it is JSON.
  const std::string exact = R"({"k":"abcdefgh"})";
  ASSERT_EQ(exact.size(), 16u);
  auto opened = env::decryptHeadJson(answer(codec::sealBootstrap(*key1024(), codec::PemForm::Pkcs1, exact, false)));
  ASSERT_TRUE(opened);
  EXPECT_EQ((*opened)["k"], "abcdefgh");

  struct Case {
    std::string in, out;
  };
  // Stripping happens only when the last n bytes all equal n and n is 1..16 and no more than the
  // length. So "\x02\x02" goes, and a full block of 0x10 leaves "". "\x01\x02", a final 0, 0x11,
  // and a lone "\x05" are kept as they are.
  for (const auto& c : std::vector<Case>{{"ab\x02\x02", "ab"},
                                         {"ab\x01\x02", "ab\x01\x02"},
                                         {std::string("ab\0", 3), std::string("ab\0", 3)},
                                         {"ab\x11", "ab\x11"},
                                         {std::string(16, '\x10'), ""},
                                         {"\x05", "\x05"},
                                         {"", ""}}) {
    EXPECT_EQ(env::removePKCS7Padding(c.in), c.out);
  }
}

// Member by member: an odd member is left out on its own, the rest stays usable.
TEST(BootstrapEnvelope, DocumentMembersAreCheckedOneByOne) {
  // A document that checkDocument accepts whole: only the unrecognised "unknown" member is
  // removed.
  const plat::Json good = {
      {"ua", "x"},
      {"cache_size", 200},
      {"payload", {{"key", std::string(64, 'b')}, {"version", 1}, {"urls", {"/api/"}}}},
      {"urls", {{"album_detail", "https://h/api/album/"}, {"help_url", "https://h/pages/help"}}},
      {"play_limit_popup",
       {{"title", "t"}, {"buttons", {{{"label", "go"}, {"url", "https://h/vip"}}, {{"label", "close"}, {"url", ""}}}}}},
      {"popup_notices", plat::Json::array()},
      {"unknown", true},
  };
  auto all = env::checkDocument(good, false);
  EXPECT_TRUE(all.skipped.empty());
  EXPECT_TRUE(all.droppedEntries.empty());
  plat::Json expected = good;
  expected.erase("unknown");
  EXPECT_EQ(all.document, expected);

  struct Case {
    const char* path;
    plat::Json value;
    std::vector<std::string> skipped, dropped;
  };
  // Each case swaps in one value through a JSON pointer. A top-level member of the wrong type is
  // skipped whole and named in skipped. A bad URL inside "urls" or a popup button is dropped on
  // its own, named by dotted path and index. Empty, javascript: and plain-http non-loopback URLs
  // are all dropped.
  for (const auto& c : std::vector<Case>{
           {"/ua", plat::Json::object(), {"ua"}, {}},
           {"/ua", true, {"ua"}, {}},
           {"/ua", nullptr, {"ua"}, {}},
           {"/payload", "text", {"payload"}, {}},
           {"/payload/key", 5, {"payload"}, {}},
           {"/payload/key", std::string(62, 'b'), {}, {}},  // kept: requests fail later, nothing goes out plain
           {"/urls", plat::Json::array(), {"urls"}, {}},
           {"/cache_rules", 12, {"cache_rules"}, {}},
           {"/urls/album_detail", 3, {}, {"urls.album_detail"}},
           {"/urls/album_detail", "", {}, {"urls.album_detail"}},
           {"/urls/album_detail", "http://h/api/album/", {}, {"urls.album_detail"}},
           {"/urls/album_detail", "javascript:alert(1)", {}, {"urls.album_detail"}},
           {"/play_limit_popup/buttons/0/url", "http://evil.example/", {}, {"play_limit_popup.buttons[0]"}},
       }) {
    SCOPED_TRACE(std::string(c.path) + " = " + c.value.dump());
    plat::Json doc = good;
    doc[plat::Json::json_pointer(c.path)] = c.value;
    auto r = env::checkDocument(doc, true);
    EXPECT_EQ(r.skipped, c.skipped);
    EXPECT_EQ(r.droppedEntries, c.dropped);
    // Everything else is applied as it came.
    for (const auto& [name, value] : good.items()) {
      if (name == "unknown" || std::find(c.skipped.begin(), c.skipped.end(), name) != c.skipped.end()) {
        EXPECT_FALSE(r.document.contains(name)) << name;
      } else if (name != "urls" && name != "play_limit_popup") {
        EXPECT_EQ(r.document[name], doc[name]) << name;
      }
    }
    if (!c.dropped.empty() && c.dropped[0] == "urls.album_detail") {
      EXPECT_EQ(r.document["urls"], (plat::Json{{"help_url", "https://h/pages/help"}}));
    }
    if (!c.dropped.empty() && c.dropped[0] == "play_limit_popup.buttons[0]") {
      EXPECT_EQ(r.document["play_limit_popup"]["buttons"], (plat::Json{{{"label", "close"}, {"url", ""}}}));
      EXPECT_EQ(r.document["play_limit_popup"]["title"], "t");
    }
  }
  // Loopback http depends on the build's allowance.
  plat::Json loopback = good;
  // With the second argument true, a loopback http URL is kept; with false, it is dropped like any
  // other http URL.
  loopback["urls"]["album_detail"] = "http://127.0.0.1:4000/api/album/";
  EXPECT_TRUE(env::checkDocument(loopback, true).droppedEntries.empty());
  EXPECT_EQ(env::checkDocument(loopback, false).droppedEntries, std::vector<std::string>{"urls.album_detail"});
}
