/*
 * Builds and opens the encrypted bodies of HXA requests and responses with libsodium. A request
 * body is sealed with AES-256-GCM under the 32-byte key decoded from the config's hex key; for
 * config version 2 the sealed bytes are reversed. The result is framed as a version byte, the
 * 12-byte nonce and the sealed bytes, and returned as hex. A response takes the opposite path: the
 * hex is decoded, a version-2 tail is reversed back, and the rest is opened with
 * XChaCha20-Poly1305 under a 24-byte nonce. decryptPayload adds JSON parsing and error reporting
 * on top, and the crypto paths call ensureSodium, whose per-context flags sit behind a mutex.
 */
#include "net/HXACryptoUtil.h"

#include <sodium.h>

#include <algorithm>
#include <mutex>

#include "plat/context.h"
#include "plat/json.h"
#include "plat/json_depth.h"
#include "plat/log.h"
#include "plat/strings.h"

namespace {

constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kGcmNonceBytes = 12;
constexpr std::size_t kXNonceBytes = 24;
// Both AEADs used here append a 16-byte tag, so one constant serves the sealing sizes, the opening
// sizes and the length checks.
constexpr std::size_t kTagBytes = 16;

// The once-guards of the library set-up, one per direction, kept per context.
struct SodiumState {
  std::mutex mu;
  // Each flag is set before sodium_init runs, so even a failing init is attempted and logged only
  // once per direction in a context.
  bool encryptReady = false;
  bool decryptReady = false;
};

// sodium_init is itself idempotent and thread-safe; the guard only keeps the log lines to one.
void ensureSodium(bool decrypting) {
  plat::Context* ctx = plat::Context::currentOrNull();
  // With no current context there is nowhere to keep the flags, so init runs on every call and
  // only a failure is logged.
  if (!ctx) {
    if (sodium_init() < 0) plat::log("libsodium 初始化失败");
    return;
  }
  auto& st = ctx->state<SodiumState>();
  std::lock_guard lock(st.mu);
  // Encryption and decryption keep separate flags because they log differently: the decrypt side
  // logs success or failure, the encrypt side only failure.
  bool& ready = decrypting ? st.decryptReady : st.encryptReady;
  if (ready) return;
  ready = true;
  const bool ok = sodium_init() >= 0;
  if (decrypting) {
    plat::log(ok ? "✅ libsodium 初始化成功" : "❌ libsodium 初始化失败");
  } else if (!ok) {
    plat::log("libsodium 初始化失败");
  }
}

// Views the string's bytes as the unsigned char pointer libsodium takes; the viewed string must
// outlive the call.
const unsigned char* u8(std::string_view s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Opens XChaCha20-Poly1305 `ciphertext` (sealed text and tag) with `nonce` and `key`.
std::optional<std::string> openSealed(std::string_view ciphertext, std::string_view nonce, std::string_view key) {
  ensureSodium(true);
  if (key.size() != kKeyBytes) {
    plat::log(plat::str::fmt("❌ 密钥长度错误: %lu (期望 %d)", key.size(), static_cast<int>(kKeyBytes)));
    return std::nullopt;
  }
  if (nonce.size() != kXNonceBytes) {
    plat::log(plat::str::fmt("❌ Nonce 长度错误: %lu (期望 %d)", nonce.size(), static_cast<int>(kXNonceBytes)));
    return std::nullopt;
  }
  // A sealed text shorter than the tag cannot hold one, and this check also keeps the size
  // subtraction below from wrapping.
  if (ciphertext.size() < kTagBytes) {
    plat::log("❌ 密文长度不足");
    return std::nullopt;
  }
  // One spare byte keeps the buffer pointer valid when the plaintext is empty.
  std::string out(ciphertext.size() - kTagBytes + 1, '\0');
  unsigned long long outLen = 0;
  // The tag is verified before any plaintext is accepted, and a mismatch returns nullopt. Example:
  // a 40-byte ciphertext gets a 25-byte buffer and sets outLen to 24.
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(reinterpret_cast<unsigned char*>(out.data()), &outLen, nullptr,
                                                 u8(ciphertext), ciphertext.size(), nullptr, 0, u8(nonce),
                                                 u8(key)) != 0) {
    plat::log("❌ XChaCha20-Poly1305 解密失败");
    return std::nullopt;
  }
  // Drops the spare byte, so the result holds exactly outLen bytes.
  out.resize(static_cast<std::size_t>(outLen));
  return out;
}

// A response payload: hex of the version byte, the nonce and the sealed text (its bytes reversed
// in version 2). Answers run to megabytes, so the bytes are decoded once and the nonce and sealed
// text are read in place rather than copied out.
std::optional<std::string> openResponse(std::string_view payloadHex, std::string_view keyHex) {
  // An empty or non-hex payload gives no data. The length test then demands at least 41 bytes: the
  // version byte, 24 nonce bytes and a full 16-byte tag. Exactly 41 bytes opens to empty
  // plaintext.
  auto data = payloadHex.empty() ? std::nullopt : plat::str::unhex(payloadHex);
  if (!data || data->size() <= 1 + kXNonceBytes + kTagBytes - 1) {
    plat::log("密文长度不足");
    return std::nullopt;
  }
  auto key = keyHex.empty() ? std::nullopt : plat::str::unhex(keyHex);
  if (!key || key->size() != kKeyBytes) {
    plat::log("密钥长度错误");
    return std::nullopt;
  }
  // Any version other than 2 is read as unreversed; the byte is not otherwise checked.
  const auto version = static_cast<unsigned char>((*data)[0]);
  // Reverses only the sealed part after the version byte and nonce, in the decoded buffer itself,
  // so the megabyte text is not copied.
  if (version == 2) std::reverse(data->begin() + 1 + kXNonceBytes, data->end());
  const std::string_view bytes(*data);
  // Both views point into *data, which lives until openSealed returns.
  return openSealed(bytes.substr(1 + kXNonceBytes), bytes.substr(1, kXNonceBytes), *key);
}

}  // namespace

// Returns a fresh shared config holding the hex key and version exactly as given; neither is
// validated here.
std::shared_ptr<HXAPayloadConfig> HXAPayloadConfig::create(std::string keyHex, std::int64_t version) {
  auto c = std::make_shared<HXAPayloadConfig>();
  c->keyHex_ = std::move(keyHex);
  c->version_ = version;
  return c;
}

// No key means nothing is encrypted, and an empty list means every URL is encrypted. Otherwise a
// URL qualifies when any listed part occurs anywhere in it, e.g. part "/list" matches
// "/v1/list?page=2".
bool HXACryptoUtil::shouldEncryptURL(const std::string& url, const std::vector<std::string>& payloadUrls,
                                     const std::string& keyHex) {
  if (keyHex.empty()) return false;
  if (payloadUrls.empty()) return true;
  return std::any_of(payloadUrls.begin(), payloadUrls.end(),
                     [&](const std::string& part) { return url.find(part) != std::string::npos; });
}

std::optional<std::string> HXACryptoUtil::hexToBytes(const std::optional<std::string>& text) {
  // Null and empty text both give nullopt before unhex is reached.
  if (!text || text->empty()) return std::nullopt;
  return plat::str::unhex(*text);
}

std::string HXACryptoUtil::bytesToHex(const std::optional<std::string>& data) {
  // Null data yields an empty string rather than nullopt.
  if (!data) return "";
  return plat::str::hex(*data);
}

std::optional<std::string> HXACryptoUtil::reverseBytes(const std::optional<std::string>& data) {
  // Null passes through unchanged.
  if (!data) return data;
  return std::string(data->rbegin(), data->rend());
}

std::optional<std::string> HXACryptoUtil::aesGCMEncrypt(const std::optional<std::string>& plaintext,
                                                        const std::optional<std::string>& key,
                                                        const std::optional<std::string>& nonce) {
  ensureSodium(false);
  if (!plaintext || !key || !nonce) {
    plat::log("加密参数为空");
    return std::nullopt;
  }
  if (key->size() != kKeyBytes) {
    plat::log(plat::str::fmt("密钥长度错误: %lu (期望 %d)", key->size(), static_cast<int>(kKeyBytes)));
    return std::nullopt;
  }
  if (nonce->size() != kGcmNonceBytes) {
    plat::log(plat::str::fmt("Nonce 长度错误: %lu (期望 %d)", nonce->size(), static_cast<int>(kGcmNonceBytes)));
    return std::nullopt;
  }
  // libsodium's AES-256-GCM runs only where the CPU support it needs is present; without that
  // support encryption fails with no other cipher tried.
  if (crypto_aead_aes256gcm_is_available() == 0) {
    plat::log("当前 CPU 不支持 AES-GCM 硬件加速");
    return std::nullopt;
  }
  // The output is the plaintext length plus the 16-byte tag, e.g. a 10-byte body gives 26 bytes.
  std::string out(plaintext->size() + kTagBytes, '\0');
  unsigned long long outLen = 0;
  if (crypto_aead_aes256gcm_encrypt(reinterpret_cast<unsigned char*>(out.data()), &outLen, u8(*plaintext),
                                    plaintext->size(), nullptr, 0, nullptr, u8(*nonce), u8(*key)) != 0) {
    plat::log("AES-GCM 加密失败");
    return std::nullopt;
  }
  out.resize(static_cast<std::size_t>(outLen));
  return out;
}

std::optional<std::string> HXACryptoUtil::encryptRequestWithNonce(const std::optional<std::string>& body,
                                                                  const HXAPayloadConfig& config,
                                                                  const std::optional<std::string>& nonce) {
  // The key must decode to exactly 32 bytes before anything is sealed.
  auto key = hexToBytes(config.keyHex());
  if (!key || key->size() != kKeyBytes) {
    plat::log("密钥长度错误");
    return std::nullopt;
  }
  auto sealed = aesGCMEncrypt(body, key, nonce);
  if (!sealed) return std::nullopt;
  // Only version 2 reverses the sealed bytes; any other config version is framed with version byte
  // 1 and the bytes kept in order.
  const bool reversed = config.version() == 2;
  if (reversed) sealed = reverseBytes(sealed);
  std::string envelope;
  // nonce is non-null here because aesGCMEncrypt succeeded. Example: a 12-byte nonce and 26 sealed
  // bytes make a 39-byte envelope, which becomes 78 hex characters.
  envelope.reserve(1 + nonce->size() + sealed->size());
  envelope.push_back(static_cast<char>(reversed ? 2 : 1));
  envelope += *nonce;
  envelope += *sealed;
  return bytesToHex(envelope);
}

std::optional<std::string> HXACryptoUtil::encryptRequest(const std::optional<std::string>& body,
                                                         const HXAPayloadConfig& config) {
  // Init must come before randombytes_buf, so it runs here before the nonce is drawn.
  ensureSodium(false);
  std::string nonce(kGcmNonceBytes, '\0');
  // A fresh random nonce on each call makes two encryptions of the same body differ.
  randombytes_buf(nonce.data(), nonce.size());
  return encryptRequestWithNonce(body, config, nonce);
}

std::optional<HXAEncryptedRequest> HXACryptoUtil::encryptRequestWithCacheKey(const std::optional<std::string>& body,
                                                                             const HXAPayloadConfig& config) {
  // The cache-key envelope uses a fixed nonce, so the same body, key and version always yield the
  // same hex text, which serves as a stable lookup key. The body actually sent is encrypted
  // separately below with a random nonce.
  auto cacheKey = encryptRequestWithNonce(body, config, std::string(kGcmNonceBytes, '\0'));
  if (!cacheKey) {
    plat::log("❌ 生成缓存 Key 加密体失败");
    return std::nullopt;
  }
  auto encrypted = encryptRequest(body, config);
  if (!encrypted) {
    plat::log("❌ 生成实际加密体失败");
    return std::nullopt;
  }
  // The randomly sealed body comes first and the fixed-nonce cache key second.
  return HXAEncryptedRequest{std::move(*encrypted), std::move(*cacheKey)};
}

std::optional<std::string> HXACryptoUtil::xChaCha20Poly1305Decrypt(const std::optional<std::string>& ciphertext,
                                                                   const std::optional<std::string>& nonce,
                                                                   const std::optional<std::string>& key) {
  if (!ciphertext || !nonce || !key) {
    // Null input still runs the decrypt-side init, as openSealed would on the normal path.
    ensureSodium(true);
    plat::log("❌ 解密参数为空");
    return std::nullopt;
  }
  return openSealed(*ciphertext, *nonce, *key);
}

std::optional<std::string> HXACryptoUtil::decryptResponse(const std::optional<std::string>& payloadHex,
                                                          const std::optional<std::string>& keyHex) {
  // Null arguments become empty views, which openResponse rejects before any decoding.
  return openResponse(payloadHex ? std::string_view(*payloadHex) : std::string_view(),
                      keyHex ? std::string_view(*keyHex) : std::string_view());
}

namespace HXAPayload {

std::optional<plat::Json> decryptPayload(const plat::Json& payload, const plat::Json& keyHex, HXAPayloadError* error) {
  // Every failure returns nullopt and, when error is non-null, fills it with the source
  // "HXARequestTool", a code and texts. Code -1 marks bad input or failed decryption; code -2
  // marks plaintext that is not usable JSON.
  auto fail = [&](std::int64_t code, std::string description, std::string reason = {}) -> std::optional<plat::Json> {
    if (error) *error = HXAPayloadError{"HXARequestTool", code, std::move(description), std::move(reason)};
    return std::nullopt;
  };
  if (!payload.is_string() || payload.get_ref<const std::string&>().empty()) return fail(-1, "payload 参数无效");
  if (!keyHex.is_string() || keyHex.get_ref<const std::string&>().empty()) return fail(-1, "keyHex 参数无效");
  auto plain = openResponse(payload.get_ref<const std::string&>(), keyHex.get_ref<const std::string&>());
  // Empty plaintext is treated as a decryption failure too.
  if (!plain || plain->empty()) return fail(-1, "payload 解密失败");
  try {
    // The JSON reader stops at a NUL byte; a text holding one is not JSON.
    if (plain->find('\0') != std::string::npos) {
      return fail(-2, "payload 解密失败：加密算法不匹配，请使用 libsodium", "NUL byte in the plaintext");
    }
    // The nesting depth is checked before parsing, and text past jsonDepthWithin's limit is
    // refused with code -2.
    if (!plat::jsonDepthWithin(*plain)) {
      return fail(-2, "payload 解密失败：加密算法不匹配，请使用 libsodium", "nested too deeply");
    }
    // A parse error throws and is reported below as code -2 with the parser's message as the
    // reason.
    return plat::Json::parse(*plain);
  } catch (const plat::Json::exception& e) {
    return fail(-2, "payload 解密失败：加密算法不匹配，请使用 libsodium", e.what());
  }
}

std::optional<plat::Json> decryptPayloadFromResponse(const plat::Json& response, const plat::Json& keyHex,
                                                     HXAPayloadError* error) {
  // A response that is not an object, or that lacks a non-empty string "payload", returns nullopt
  // without touching error; only decryptPayload's failures fill it.
  if (!response.is_object()) return std::nullopt;
  auto it = response.find("payload");
  if (it == response.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) return std::nullopt;
  return decryptPayload(*it, keyHex, error);
}

}  // namespace HXAPayload
