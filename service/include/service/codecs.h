#pragma once
// The stand-in service's side of every envelope, written independently of the app's code so a
// fault shared by both sides cannot hide: the bootstrap envelope (raw RSA private operation,
// AES-256-CBC with padding), request envelopes opened with OpenSSL EVP AES-256-GCM, response
// envelopes sealed with XChaCha20-Poly1305, and the decryption of the fingerprint cookie.
// Byte strings are std::string.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vexo::service::codec {

std::string randomBytes(std::size_t n);
std::string toHex(const std::string& bytes);
std::optional<std::string> fromHex(const std::string& hex);
std::string base64(const std::string& bytes);
// Base64url without "=" padding.
std::string base64Url(const std::string& bytes);
std::optional<std::string> fromBase64(const std::string& text);
// PBKDF2-HMAC-SHA256 of a password with a salt: 32 bytes.
std::string pbkdf2Sha256(const std::string& password, const std::string& salt, int iterations);

enum class PemForm { Spki, Pkcs1 };

// An RSA key pair made in memory. Only the service's state folder keeps it (privatePem).
class RsaKeyPair {
 public:
  static std::shared_ptr<RsaKeyPair> generate(int bits);
  // The pair read back from privatePem(); none when the text holds no RSA private key.
  static std::shared_ptr<RsaKeyPair> fromPrivatePem(const std::string& pem);
  // The private key as PKCS#8 PEM text.
  std::string privatePem() const;
  ~RsaKeyPair();
  std::string publicPem(PemForm form) const;
  std::size_t blockSize() const;
  // The raw private operation (no padding) on a block smaller than the modulus.
  std::optional<std::string> privateRaw(const std::string& block) const;
  // The raw public operation, for checks.
  std::optional<std::string> publicRaw(const std::string& block) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  RsaKeyPair();
};

std::optional<std::string> aesCbcEncrypt(const std::string& plain, const std::string& key, const std::string& iv,
                                         bool pad);
std::optional<std::string> aesCbcDecrypt(const std::string& cipher, const std::string& key, const std::string& iv);

// Envelope bytes: u16be(len(pem)) ‖ pem ‖ RSA-private(0 ‖ random ‖ K ‖ IV) ‖ AES-256-CBC(plain).
// With pad false the plaintext goes in unpadded (its length must then be a multiple of 16).
std::string sealBootstrap(const RsaKeyPair& keys, PemForm form, const std::string& plain, bool pad = true);
// The inverse, for tests of the service itself.
std::optional<std::string> openBootstrap(const std::string& envelope);

// Request envelope (hex text): byte 2 = reversed, else plain; 12-byte nonce; GCM ct ‖ tag.
struct OpenedRequest {
  bool ok = false;
  int versionByte = -1;
  bool zeroNonce = false;
  std::string plaintext;
  std::string error;
};
OpenedRequest openRequest(const std::string& hex, const std::string& key);
// The app's direction, for tests of the service: AES-256-GCM sealed with EVP.
std::string sealRequest(const std::string& plain, const std::string& key, int versionByte,
                        const std::string& nonce);

// Response envelope (lower-case hex): version byte, 24-byte nonce, XChaCha20-Poly1305 ct ‖ tag,
// reversed as a whole when the byte is 2.
std::string sealResponse(const std::string& plain, const std::string& key, int versionByte);
std::optional<std::string> openResponse(const std::string& hex, const std::string& key);

// The fingerprint cipher: SM4 tables; the app's variant (plain shifts in L, the round
// transform in the key schedule) or, with standard true, the SM4 standard itself.
struct Sm4 {
  bool standard = false;
  void encryptBlock(const std::uint8_t key[16], const std::uint8_t in[16], std::uint8_t out[16]) const;
  void decryptBlock(const std::uint8_t key[16], const std::uint8_t in[16], std::uint8_t out[16]) const;
};

struct DecodedCookie {
  bool valid = false;
  std::string date;  // yyyyMMdd, from the base-36 prefix
  std::vector<std::string> fields;
  std::string error;
};
// "f-<base36 date>:f-<base64>"; the day key is SHA-256("salt|date")[0..16).
DecodedCookie decodeFingerprintCookie(const std::string& value, const std::string& salt);
// The inverse, for tests of the service and for checking the app's cookie.
std::string encodeFingerprintCookie(const std::string& plaintext, const std::string& date, const std::string& salt);

}  // namespace vexo::service::codec
