// libFuzzer target over every envelope opening of vexo_crypto: the bootstrap envelope (as the
// decoded bytes and as the "data" text), the response payload and the padding removal.
#include <cstddef>
#include <cstdint>
#include <string>

#include "net/HXABootstrapEnvelope.h"
#include "net/HXACryptoUtil.h"
#include "plat/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const std::string keyHex(64, 'a');

  // The decoded envelope, wrapped the way a mirror sends it.
  std::string b64url;
  {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
      const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8 |
                         static_cast<unsigned char>(bytes[i + 2]);
      for (int s = 18; s >= 0; s -= 6) b64url.push_back(kAlphabet[(v >> s) & 63]);
    }
    if (i < bytes.size()) {
      unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
      if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
      b64url.push_back(kAlphabet[(v >> 18) & 63]);
      b64url.push_back(kAlphabet[(v >> 12) & 63]);
      if (i + 1 < bytes.size()) b64url.push_back(kAlphabet[(v >> 6) & 63]);
    }
  }
  (void)HXABootstrapEnvelope::decryptHeadJson(plat::Json{{"data", b64url}});
  // The raw input as the "data" text (base64url decoding errors).
  (void)HXABootstrapEnvelope::decryptHeadJson(plat::Json{{"data", bytes}});
  (void)HXABootstrapEnvelope::loadPublicKeyFromPEM(bytes);
  (void)HXABootstrapEnvelope::removePKCS7Padding(bytes);

  // Response payloads: the raw input as hex text, and the input bytes hex-encoded.
  HXAPayloadError error;
  (void)HXAPayload::decryptPayload(plat::Json(bytes), keyHex, &error);
  (void)HXAPayload::decryptPayload(plat::Json(HXACryptoUtil::bytesToHex(bytes)), keyHex, &error);
  (void)HXACryptoUtil::hexToBytes(bytes);
  return 0;
}
