/*
 * Implements opening a mirror's bootstrap answer with OpenSSL, plus the member check of the
 * resulting document. decryptHeadJson drives the steps in a fixed order: base64url decoding, the
 * two-byte big-endian key length, PEM import, a raw RSA operation on one key-sized block, AES key
 * and IV from that block's last 48 bytes, AES-CBC on the rest, padding removal, a UTF-8 check and
 * JSON parsing. Each failure logs one line and returns none. checkDocument then copies only
 * members of acceptable type into a fresh object, filtering url entries and popup buttons through
 * the platform's address rule.
 */
#include "net/HXABootstrapEnvelope.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <array>

#include "plat/json.h"
#include "plat/json_depth.h"
#include "plat/log.h"
#include "plat/net/url_policy.h"
#include "plat/strings.h"

namespace HXABootstrapEnvelope {
namespace {

// The 32-byte AES key followed by the 16-byte IV.
constexpr std::size_t kKeyIvBytes = 48;

// Owns the EVP_PKEY it wraps and frees it on destruction, so holders of the shared_ptr share one
// key.
class OpenSslKey final : public PublicKey {
 public:
  explicit OpenSslKey(EVP_PKEY* k) : key_(k) {}
  ~OpenSslKey() override { EVP_PKEY_free(key_); }
  // For RSA this is the modulus length in bytes, e.g. 256 for a 2048-bit key.
  std::size_t blockSize() const override { return static_cast<std::size_t>(EVP_PKEY_get_size(key_)); }
  EVP_PKEY* get() const { return key_; }

 private:
  EVP_PKEY* key_;
};

// One deleter type serves both OpenSSL context kinds through overloads.
struct CtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// Returns false so callers can write "return fail(...), std::nullopt": the comma operator logs
// first and then yields the empty value.
bool fail(const std::string& line) {
  plat::log(line);
  return false;
}

}  // namespace

std::optional<std::string> decodeBase64Url(const std::string& text) {
  std::string s = text;
  for (char& c : s) {
    if (c == '-') c = '+';
    else if (c == '_') c = '/';
  }
  while (s.size() % 4 != 0) s.push_back('=');
  return plat::str::base64Decode(s);
}

std::shared_ptr<PublicKey> loadPublicKeyFromPEM(const std::string& pem) {
  std::string body = pem;
  for (const char* armour : {"-----BEGIN PUBLIC KEY-----", "-----END PUBLIC KEY-----",
                             "-----BEGIN RSA PUBLIC KEY-----", "-----END RSA PUBLIC KEY-----"}) {
    // Armour lines are removed wherever they occur; only CR and LF are stripped afterwards, so
    // other whitespace stays in the base64 text.
    body = plat::str::replaceAll(body, armour, "");
  }
  body = plat::str::replaceAll(body, "\n", "");
  body = plat::str::replaceAll(body, "\r", "");
  auto der = plat::str::base64Decode(body);
  if (!der || der->empty()) return nullptr;
  const auto* p = reinterpret_cast<const unsigned char*>(der->data());
  // The SubjectPublicKeyInfo form is tried first; d2i may advance p, so it is reset before the
  // PKCS#1 RSAPublicKey attempt.
  EVP_PKEY* key = d2i_PUBKEY(nullptr, &p, static_cast<long>(der->size()));
  if (!key) {
    p = reinterpret_cast<const unsigned char*>(der->data());
    key = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(der->size()));
  }
  if (!key) return nullptr;
  // A key that imports but is not RSA is freed and refused.
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
    EVP_PKEY_free(key);
    return nullptr;
  }
  return std::make_shared<OpenSslKey>(key);
}

std::optional<std::string> rsaRawPublicDecrypt(const PublicKey& key, const std::string& block) {
  // Only keys made by loadPublicKeyFromPEM are accepted, and the block must be exactly as long as
  // the modulus.
  const auto* k = dynamic_cast<const OpenSslKey*>(&key);
  if (!k || block.size() != k->blockSize()) return std::nullopt;
  std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new(k->get(), nullptr));
  // The public-key "decryption" is done with EVP_PKEY_encrypt, since the raw RSA public operation
  // is the same either way; without padding the output is a full block.
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) <= 0) {
    return std::nullopt;
  }
  std::size_t outLen = 0;
  const auto* in = reinterpret_cast<const unsigned char*>(block.data());
  // The first call, with a null buffer, only asks for the output size.
  if (EVP_PKEY_encrypt(ctx.get(), nullptr, &outLen, in, block.size()) <= 0) return std::nullopt;
  std::string out(outLen, '\0');
  if (EVP_PKEY_encrypt(ctx.get(), reinterpret_cast<unsigned char*>(out.data()), &outLen, in, block.size()) <= 0) {
    return std::nullopt;
  }
  out.resize(outLen);
  return out;
}

std::optional<std::string> rsaRawPublicDecrypt(const std::string& keyText, const std::string& encryptedData) {
  auto key = loadPublicKeyFromPEM(keyText);
  if (!key) return std::nullopt;
  return rsaRawPublicDecrypt(*key, encryptedData);
}

std::optional<std::string> aesDecrypt(const std::string& data, const std::string& key, const std::string& iv) {
  // Padding is turned off below, so a length that is not whole blocks is refused here instead of
  // failing inside OpenSSL.
  if (key.size() != 32 || iv.size() != 16 || data.size() % 16 != 0) return std::nullopt;
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return std::nullopt;
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  const auto* v = reinterpret_cast<const unsigned char*>(iv.data());
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, k, v) != 1) return std::nullopt;
  // With padding off, Final yields nothing more and any padding bytes stay in the output for
  // removePKCS7Padding.
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  // 16 bytes of headroom beyond the input, trimmed to the real total at the end.
  std::string out(data.size() + 16, '\0');
  int len = 0;
  int total = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  if (EVP_DecryptUpdate(ctx.get(), o, &len, reinterpret_cast<const unsigned char*>(data.data()),
                        static_cast<int>(data.size())) != 1) {
    return std::nullopt;
  }
  total = len;
  if (EVP_DecryptFinal_ex(ctx.get(), o + total, &len) != 1) return std::nullopt;
  total += len;
  out.resize(static_cast<std::size_t>(total));
  return out;
}

std::string removePKCS7Padding(const std::string& data) {
  if (data.empty()) return data;
  const auto n = static_cast<unsigned char>(data.back());
  // e.g. a text ending in three 0x03 bytes loses them; a last byte of 0 or above 16, or longer
  // than the data, leaves it unchanged.
  if (n < 1 || n > 16 || n > data.size()) return data;
  for (std::size_t i = data.size() - n; i < data.size(); ++i) {
    if (static_cast<unsigned char>(data[i]) != n) return data;
  }
  return data.substr(0, data.size() - n);
}

std::optional<plat::Json> decryptHeadJson(const plat::Json& answer) {
  if (!answer.is_object()) return fail("❌ 配置响应格式错误"), std::nullopt;
  auto it = answer.find("data");
  if (it == answer.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
    return fail("❌ 配置响应缺少 data"), std::nullopt;
  }
  auto bytes = decodeBase64Url(it->get<std::string>());
  if (!bytes) return fail("❌ 配置 Base64 解码失败"), std::nullopt;
  if (bytes->size() < 2) return fail("❌ 配置数据过短"), std::nullopt;
  // Big-endian, e.g. the bytes 0x01 0xC3 give 451.
  const std::size_t keyLen = (static_cast<unsigned char>((*bytes)[0]) << 8) | static_cast<unsigned char>((*bytes)[1]);
  // size() is at least 2 here, so size() - 2 cannot wrap.
  if (keyLen > bytes->size() - 2) return fail("❌ 公钥长度超出数据"), std::nullopt;
  auto key = loadPublicKeyFromPEM(bytes->substr(2, keyLen));
  if (!key) return fail("❌ 公钥导入失败"), std::nullopt;
  const std::size_t blockAt = 2 + keyLen;
  const std::size_t block = key->blockSize();
  // keyLen <= size() - 2 makes blockAt <= size(), so this subtraction cannot wrap either.
  if (bytes->size() - blockAt < block) return fail("❌ RSA 数据块不足"), std::nullopt;
  auto opened = rsaRawPublicDecrypt(*key, bytes->substr(blockAt, block));
  if (!opened || opened->size() < kKeyIvBytes) return fail("❌ RSA 解密失败"), std::nullopt;
  // Only the last 48 bytes of the RSA output are used; e.g. with B = 256 the key is bytes 208 to
  // 239 and the IV bytes 240 to 255.
  const std::string aesKey = opened->substr(opened->size() - kKeyIvBytes, 32);
  const std::string iv = opened->substr(opened->size() - 16);
  // Everything after the block is ciphertext; an empty remainder passes aesDecrypt and gives an
  // empty text, which then fails as JSON.
  auto plain = aesDecrypt(bytes->substr(blockAt + block), aesKey, iv);
  if (!plain) return fail("❌ AES 解密失败"), std::nullopt;
  // Inconsistent padding leaves the text as it is, so stray trailing bytes then fail the UTF-8 or
  // JSON checks.
  const std::string text = removePKCS7Padding(*plain);
  if (!plat::str::isValidUtf8(text)) return fail("❌ 配置不是 UTF-8 文本"), std::nullopt;
  // The JSON reader stops at a NUL byte; a text holding one is not JSON.
  plat::Json doc = text.find('\0') == std::string::npos ? plat::parseJson(text)
                                                          : plat::Json(plat::Json::value_t::discarded);
  if (doc.is_discarded()) return fail("❌ 配置不是 JSON"), std::nullopt;
  if (!doc.is_object()) return fail("❌ 配置不是 JSON 对象"), std::nullopt;
  return doc;
}

namespace {

bool isTextMember(const plat::Json& v) { return v.is_string() || v.is_number(); }

// The addresses of "urls": every entry must be a non-empty accepted address.
plat::Json usableUrls(const plat::Json& urls, bool allowLoopbackHttp, std::vector<std::string>& dropped) {
  plat::Json out = plat::Json::object();
  for (auto it = urls.begin(); it != urls.end(); ++it) {
    // Each accepted entry keeps its own key in the output object.
    const bool ok = it->is_string() && !it->get_ref<const std::string&>().empty() &&
                    plat::net::isAllowedURL(it->get_ref<const std::string&>(), allowLoopbackHttp);
    if (ok) out[it.key()] = *it;
    else dropped.push_back("urls." + it.key());
  }
  return out;
}

// A popup's buttons: an entry whose address is present but not accepted is left out.
plat::Json usablePopup(const std::string& name, const plat::Json& popup, bool allowLoopbackHttp,
                       std::vector<std::string>& dropped) {
  auto b = popup.find("buttons");
  // A popup without a "buttons" list is returned as it came.
  if (b == popup.end() || !b->is_array()) return popup;
  plat::Json out = popup;
  plat::Json buttons = plat::Json::array();
  for (std::size_t i = 0; i < b->size(); ++i) {
    const plat::Json& button = (*b)[i];
    bool ok = true;
    // A button that is not an object, or has no "url" or a null one, is kept; a url that is not a
    // text, e.g. a number, drops the button.
    if (button.is_object())
      if (auto url = button.find("url"); url != button.end() && !url->is_null()) {
        ok = url->is_string() && (url->get_ref<const std::string&>().empty() ||
                                  plat::net::isAllowedURL(url->get_ref<const std::string&>(), allowLoopbackHttp));
      }
    if (ok) buttons.push_back(button);
    else dropped.push_back(name + ".buttons[" + std::to_string(i) + "]");
  }
  // The kept buttons keep their order; the popup's other members are copied unchanged.
  out["buttons"] = std::move(buttons);
  return out;
}

}  // namespace

DocumentCheck checkDocument(const plat::Json& doc, bool allowLoopbackHttp) {
  DocumentCheck r;
  // The result is always an object; a non-object document gives an empty one with nothing listed
  // as skipped.
  r.document = plat::Json::object();
  if (!doc.is_object()) return r;
  for (const char* name : {"name", "email", "ua", "cache_size", "sync_interval", "play_error_msg",
                           "comment_voice_max_seconds"}) {
    auto it = doc.find(name);
    if (it == doc.end()) continue;
    if (isTextMember(*it)) r.document[name] = *it;
    else r.skipped.push_back(name);
  }
  // std::string loop variable, so the == comparisons below compare contents, not pointers.
  for (const std::string name : {"payload", "cache_rules", "urls", "share_config", "reward", "upgrade_popup",
                                 "rate_limit_popup", "play_limit_popup", "download_limit_popup", "popup_notices",
                                 "chat_greetings"}) {
    auto it = doc.find(name);
    if (it == doc.end()) continue;
    const bool listOk = name == "popup_notices" || name == "chat_greetings";
    bool ok = it->is_object() || (listOk && it->is_array());
    // A "key" that is present, not null and not a text, e.g. a number, makes the whole "payload"
    // member skipped.
    if (ok && name == "payload") {
      auto key = it->find("key");
      ok = key == it->end() || key->is_null() || key->is_string();
    }
    if (!ok) {
      r.skipped.push_back(name);
      continue;
    }
    // Only "urls" and the play- and download-limit popups are filtered; "upgrade_popup",
    // "rate_limit_popup" and the rest are copied as they came.
    if (name == "urls") r.document[name] = usableUrls(*it, allowLoopbackHttp, r.droppedEntries);
    else if (name == "play_limit_popup" || name == "download_limit_popup")
      r.document[name] = usablePopup(name, *it, allowLoopbackHttp, r.droppedEntries);
    else r.document[name] = *it;
  }
  return r;
}

// Takes the loopback rule from the platform's loopbackHttpAllowed().
DocumentCheck checkDocument(const plat::Json& doc) { return checkDocument(doc, plat::net::loopbackHttpAllowed()); }

}  // namespace HXABootstrapEnvelope
