#include "net/HXABootstrapEnvelope.h"

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <array>

#include "plat/json.h"
#include "plat/log.h"
#include "plat/strings.h"

namespace HXABootstrapEnvelope {
namespace {

constexpr std::size_t kKeyIvBytes = 48;

class OpenSslKey final : public PublicKey {
 public:
  explicit OpenSslKey(EVP_PKEY* k) : key_(k) {}
  ~OpenSslKey() override { EVP_PKEY_free(key_); }
  std::size_t blockSize() const override { return static_cast<std::size_t>(EVP_PKEY_get_size(key_)); }
  EVP_PKEY* get() const { return key_; }

 private:
  EVP_PKEY* key_;
};

struct CtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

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
    body = plat::str::replaceAll(body, armour, "");
  }
  body = plat::str::replaceAll(body, "\n", "");
  body = plat::str::replaceAll(body, "\r", "");
  auto der = plat::str::base64Decode(body);
  if (!der || der->empty()) return nullptr;
  const auto* p = reinterpret_cast<const unsigned char*>(der->data());
  EVP_PKEY* key = d2i_PUBKEY(nullptr, &p, static_cast<long>(der->size()));
  if (!key) {
    p = reinterpret_cast<const unsigned char*>(der->data());
    key = d2i_PublicKey(EVP_PKEY_RSA, nullptr, &p, static_cast<long>(der->size()));
  }
  if (!key) return nullptr;
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
    EVP_PKEY_free(key);
    return nullptr;
  }
  return std::make_shared<OpenSslKey>(key);
}

std::optional<std::string> rsaRawPublicDecrypt(const PublicKey& key, const std::string& block) {
  const auto* k = dynamic_cast<const OpenSslKey*>(&key);
  if (!k || block.size() != k->blockSize()) return std::nullopt;
  std::unique_ptr<EVP_PKEY_CTX, CtxFree> ctx(EVP_PKEY_CTX_new(k->get(), nullptr));
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) <= 0 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) <= 0) {
    return std::nullopt;
  }
  std::size_t outLen = 0;
  const auto* in = reinterpret_cast<const unsigned char*>(block.data());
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
  if (key.size() != 32 || iv.size() != 16 || data.size() % 16 != 0) return std::nullopt;
  std::unique_ptr<EVP_CIPHER_CTX, CtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx) return std::nullopt;
  const auto* k = reinterpret_cast<const unsigned char*>(key.data());
  const auto* v = reinterpret_cast<const unsigned char*>(iv.data());
  if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, k, v) != 1) return std::nullopt;
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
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
  const std::size_t keyLen = (static_cast<unsigned char>((*bytes)[0]) << 8) | static_cast<unsigned char>((*bytes)[1]);
  if (keyLen > bytes->size() - 2) return fail("❌ 公钥长度超出数据"), std::nullopt;
  auto key = loadPublicKeyFromPEM(bytes->substr(2, keyLen));
  if (!key) return fail("❌ 公钥导入失败"), std::nullopt;
  const std::size_t blockAt = 2 + keyLen;
  const std::size_t block = key->blockSize();
  if (bytes->size() - blockAt < block) return fail("❌ RSA 数据块不足"), std::nullopt;
  auto opened = rsaRawPublicDecrypt(*key, bytes->substr(blockAt, block));
  if (!opened || opened->size() < kKeyIvBytes) return fail("❌ RSA 解密失败"), std::nullopt;
  const std::string aesKey = opened->substr(opened->size() - kKeyIvBytes, 32);
  const std::string iv = opened->substr(opened->size() - 16);
  auto plain = aesDecrypt(bytes->substr(blockAt + block), aesKey, iv);
  if (!plain) return fail("❌ AES 解密失败"), std::nullopt;
  const std::string text = removePKCS7Padding(*plain);
  if (!plat::str::isValidUtf8(text)) return fail("❌ 配置不是 UTF-8 文本"), std::nullopt;
  // The JSON reader stops at a NUL byte; a text holding one is not JSON.
  plat::Json doc = text.find('\0') == std::string::npos ? plat::Json::parse(text, nullptr, false)
                                                          : plat::Json(plat::Json::value_t::discarded);
  if (doc.is_discarded()) return fail("❌ 配置不是 JSON"), std::nullopt;
  if (!doc.is_object()) return fail("❌ 配置不是 JSON 对象"), std::nullopt;
  return doc;
}

bool loopbackHttpAllowed() {
#ifdef VEXO_ALLOW_LOOPBACK_HTTP
  return true;
#else
  return false;
#endif
}

bool isAcceptableURL(const std::string& url, bool allowLoopbackHttp) {
  const std::string lower = plat::str::lower(url);
  if (plat::str::startsWith(lower, "https://")) return lower.size() > 8;
  if (!allowLoopbackHttp || !plat::str::startsWith(lower, "http://")) return false;
  std::string rest = lower.substr(7);
  const auto end = rest.find_first_of("/?#");
  std::string authority = rest.substr(0, end);
  if (authority.find('@') != std::string::npos) return false;
  std::string host;
  if (!authority.empty() && authority[0] == '[') {
    const auto close = authority.find(']');
    if (close == std::string::npos) return false;
    host = authority.substr(1, close - 1);
    const std::string after = authority.substr(close + 1);
    if (!after.empty() && after[0] != ':') return false;
  } else {
    host = authority.substr(0, authority.find(':'));
  }
  return host == "127.0.0.1" || host == "::1" || host == "localhost";
}

std::optional<std::string> validateDocument(const plat::Json& doc, bool allowLoopbackHttp) {
  if (!doc.is_object()) return "document is not an object";
  for (const char* name : {"name", "email", "ua", "cache_size", "sync_interval", "play_error_msg",
                           "comment_voice_max_seconds"}) {
    auto it = doc.find(name);
    if (it != doc.end() && !(it->is_string() || it->is_number() || it->is_null())) {
      return std::string("\"") + name + "\" is not a text";
    }
  }
  for (const char* name : {"payload", "cache_rules", "urls", "share_config", "reward", "upgrade_popup",
                           "rate_limit_popup", "play_limit_popup", "download_limit_popup", "popup_notices",
                           "chat_greetings"}) {
    auto it = doc.find(name);
    // popup_notices and chat_greetings may also be lists.
    const bool listOk = std::string(name) == "popup_notices" || std::string(name) == "chat_greetings";
    if (it != doc.end() && !(it->is_object() || it->is_null() || (listOk && it->is_array()))) {
      return std::string("\"") + name + "\" is not an object";
    }
  }
  if (auto p = doc.find("payload"); p != doc.end() && p->is_object()) {
    if (auto k = p->find("key"); k != p->end() && !k->is_null()) {
      if (!k->is_string()) return "\"payload.key\" is not a text";
      const auto& key = k->get_ref<const std::string&>();
      if (!key.empty() && (key.size() != 64 || !plat::str::unhex(key))) return "\"payload.key\" is not 64 hex digits";
    }
    if (auto v = p->find("version"); v != p->end() && !v->is_null() && !v->is_number_integer()) {
      return "\"payload.version\" is not an integer";
    }
    if (auto u = p->find("urls"); u != p->end() && !u->is_null()) {
      if (!u->is_array()) return "\"payload.urls\" is not a list";
      for (const auto& e : *u) {
        if (!e.is_string()) return "\"payload.urls\" holds a value that is not a text";
      }
    }
  }
  if (auto u = doc.find("urls"); u != doc.end() && u->is_object()) {
    for (auto it = u->begin(); it != u->end(); ++it) {
      if (it->is_null()) continue;
      if (!it->is_string()) return "\"urls." + it.key() + "\" is not a text";
      if (!isAcceptableURL(it->get<std::string>(), allowLoopbackHttp)) {
        return "\"urls." + it.key() + "\" is not an accepted address";
      }
    }
  }
  for (const char* popup : {"play_limit_popup", "download_limit_popup"}) {
    auto p = doc.find(popup);
    if (p == doc.end() || !p->is_object()) continue;
    auto b = p->find("buttons");
    if (b == p->end() || !b->is_array()) continue;
    for (const auto& button : *b) {
      if (!button.is_object()) continue;
      auto url = button.find("url");
      if (url == button.end() || url->is_null()) continue;
      if (!url->is_string()) return std::string("\"") + popup + "\" button address is not a text";
      const auto& text = url->get_ref<const std::string&>();
      if (!text.empty() && !isAcceptableURL(text, allowLoopbackHttp)) {
        return std::string("\"") + popup + "\" button address is not accepted";
      }
    }
  }
  return std::nullopt;
}

}  // namespace HXABootstrapEnvelope
