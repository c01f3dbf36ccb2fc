#pragma once
// Payload envelopes of the service API.
//
// Request bodies that the bootstrap document's "payload" selects are sealed with AES-256-GCM
// under the payload key and sent as lower-case hex text:
//   version byte (2 = reversed, else 1) | 12-byte nonce | ciphertext ‖ tag (reversed for 2)
// Answers may carry a "payload" hex text sealed with XChaCha20-Poly1305 (IETF):
//   version byte (2 = reversed, any other = plain) | 24-byte nonce | ciphertext ‖ tag
// Byte strings are std::string; an empty optional stands for a missing value (nil).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plat/json_fwd.h"
#include "plat/object.h"

// Settings of one request envelope.
class HXAPayloadConfig : public plat::Object {
 public:
  // initWithKeyHex:version:
  static std::shared_ptr<HXAPayloadConfig> create(std::string keyHex, std::int64_t version);
  std::string className() const override { return "HXAPayloadConfig"; }

  const std::string& keyHex() const { return keyHex_; }
  void setKeyHex(std::string v) { keyHex_ = std::move(v); }
  std::int64_t version() const { return version_; }
  void setVersion(std::int64_t v) { version_ = v; }

 private:
  std::string keyHex_;
  std::int64_t version_ = 1;
};

// The two request envelopes of one body: "encrypted" (random nonce, sent) and "cacheKey"
// (twelve zero bytes as nonce, stable for equal bodies; used only to find cached answers).
struct HXAEncryptedRequest {
  std::string encrypted;
  std::string cacheKey;
};

class HXACryptoUtil {
 public:
  // No key (or an empty one): false. No URL list (or an empty one): true. Otherwise true when
  // the URL contains one of the listed texts.
  static bool shouldEncryptURL(const std::string& url, const std::vector<std::string>& payloadUrls,
                               const std::string& keyHex);

  static std::optional<HXAEncryptedRequest> encryptRequestWithCacheKey(const std::optional<std::string>& body,
                                                                       const HXAPayloadConfig& config);
  static std::optional<std::string> encryptRequest(const std::optional<std::string>& body,
                                                   const HXAPayloadConfig& config);
  static std::optional<std::string> encryptRequestWithNonce(const std::optional<std::string>& body,
                                                            const HXAPayloadConfig& config,
                                                            const std::optional<std::string>& nonce);
  // Ciphertext followed by the 16-byte tag; key 32 bytes, nonce 12 bytes.
  static std::optional<std::string> aesGCMEncrypt(const std::optional<std::string>& plaintext,
                                                  const std::optional<std::string>& key,
                                                  const std::optional<std::string>& nonce);

  static std::optional<std::string> decryptResponse(const std::optional<std::string>& payloadHex,
                                                    const std::optional<std::string>& keyHex);
  static std::optional<std::string> xChaCha20Poly1305Decrypt(const std::optional<std::string>& ciphertext,
                                                             const std::optional<std::string>& nonce,
                                                             const std::optional<std::string>& key);

  // Pairs of hex digits from the start; none for none, an empty text, an odd length or a
  // character that is not a hex digit.
  static std::optional<std::string> hexToBytes(const std::optional<std::string>& text);
  static std::string bytesToHex(const std::optional<std::string>& data);
  static std::optional<std::string> reverseBytes(const std::optional<std::string>& data);
};

// Opening an answer's "payload" (the request pipeline's decryptPayload operations forward here).
struct HXAPayloadError {
  std::string domain = "HXARequestTool";
  std::int64_t code = -1;
  std::string description;
  std::string failureReason;
};

namespace HXAPayload {

// The parsed plaintext, or none with *error set.
std::optional<plat::Json> decryptPayload(const plat::Json& payload, const plat::Json& keyHex, HXAPayloadError* error);
// None without an error when the answer is not an object or has no non-empty text "payload".
std::optional<plat::Json> decryptPayloadFromResponse(const plat::Json& response, const plat::Json& keyHex,
                                                     HXAPayloadError* error);

}  // namespace HXAPayload
