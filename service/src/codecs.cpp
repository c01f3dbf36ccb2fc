/*
 * Provides the service's byte codecs and envelope formats: hex and Base64 conversion, random
 * bytes, an RSA key wrapper whose raw no-padding operations carry an AES-CBC key in the bootstrap
 * envelope, AES-GCM request envelopes, XChaCha20-Poly1305 response envelopes, and a fingerprint
 * cookie encrypted with a self-contained SM4 block cipher. The envelope functions come in
 * seal/open pairs that share one byte layout: a version byte or length prefix, then nonce or key
 * material, then ciphertext, with version 2 reversing the sealed bytes. RsaKeyPair owns its
 * EVP_PKEY through a pimpl and is handed out as a shared_ptr. The cookie key is derived per date
 * from a salt, so encode and decode must agree on both.
 */
#include "service/codecs.h"

#include <openssl/core_names.h>
#include <openssl/decoder.h>
#include <openssl/encoder.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>
#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace vexo::service::codec {
namespace {

// Deleter so unique_ptr releases the public-key context on every early return in rsaRaw.
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX* c) const { EVP_PKEY_CTX_free(c); }
};
// Deleter so the AES functions free their cipher context on every early return or throw.
struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};

// Views string bytes as unsigned char for OpenSSL and libsodium; the non-const overload lets those
// libraries write into a pre-sized string buffer.
const unsigned char* u8(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* u8(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

// Runs one raw RSA operation with no padding: privateOp selects the private-key (decrypt)
// primitive, otherwise the public-key (encrypt) primitive. With RSA_NO_PADDING the input must be
// exactly the modulus size and numerically below the modulus; any OpenSSL failure yields nullopt
// rather than an exception.
std::optional<std::string> rsaRaw(EVP_PKEY* key, const std::string& in, bool privateOp) {
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new(key, nullptr));
  if (!ctx) return std::nullopt;
  if ((privateOp ? EVP_PKEY_decrypt_init(ctx.get()) : EVP_PKEY_encrypt_init(ctx.get())) <= 0) return std::nullopt;
  if (EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_NO_PADDING) <= 0) return std::nullopt;
  // The output buffer is sized to the modulus length; len is then updated to the bytes actually
  // written.
  std::size_t len = static_cast<std::size_t>(EVP_PKEY_get_size(key));
  std::string out(len, '\0');
  const int rc = privateOp ? EVP_PKEY_decrypt(ctx.get(), u8(out), &len, u8(in), in.size())
                           : EVP_PKEY_encrypt(ctx.get(), u8(out), &len, u8(in), in.size());
  if (rc <= 0) return std::nullopt;
  out.resize(len);
  return out;
}

// SM4 tables (GB/T 32907-2016).
constexpr std::uint8_t kS[256] = {
    0xd6, 0x90, 0xe9, 0xfe, 0xcc, 0xe1, 0x3d, 0xb7, 0x16, 0xb6, 0x14, 0xc2, 0x28, 0xfb, 0x2c, 0x05, 0x2b, 0x67, 0x9a,
    0x76, 0x2a, 0xbe, 0x04, 0xc3, 0xaa, 0x44, 0x13, 0x26, 0x49, 0x86, 0x06, 0x99, 0x9c, 0x42, 0x50, 0xf4, 0x91, 0xef,
    0x98, 0x7a, 0x33, 0x54, 0x0b, 0x43, 0xed, 0xcf, 0xac, 0x62, 0xe4, 0xb3, 0x1c, 0xa9, 0xc9, 0x08, 0xe8, 0x95, 0x80,
    0xdf, 0x94, 0xfa, 0x75, 0x8f, 0x3f, 0xa6, 0x47, 0x07, 0xa7, 0xfc, 0xf3, 0x73, 0x17, 0xba, 0x83, 0x59, 0x3c, 0x19,
    0xe6, 0x85, 0x4f, 0xa8, 0x68, 0x6b, 0x81, 0xb2, 0x71, 0x64, 0xda, 0x8b, 0xf8, 0xeb, 0x0f, 0x4b, 0x70, 0x56, 0x9d,
    0x35, 0x1e, 0x24, 0x0e, 0x5e, 0x63, 0x58, 0xd1, 0xa2, 0x25, 0x22, 0x7c, 0x3b, 0x01, 0x21, 0x78, 0x87, 0xd4, 0x00,
    0x46, 0x57, 0x9f, 0xd3, 0x27, 0x52, 0x4c, 0x36, 0x02, 0xe7, 0xa0, 0xc4, 0xc8, 0x9e, 0xea, 0xbf, 0x8a, 0xd2, 0x40,
    0xc7, 0x38, 0xb5, 0xa3, 0xf7, 0xf2, 0xce, 0xf9, 0x61, 0x15, 0xa1, 0xe0, 0xae, 0x5d, 0xa4, 0x9b, 0x34, 0x1a, 0x55,
    0xad, 0x93, 0x32, 0x30, 0xf5, 0x8c, 0xb1, 0xe3, 0x1d, 0xf6, 0xe2, 0x2e, 0x82, 0x66, 0xca, 0x60, 0xc0, 0x29, 0x23,
    0xab, 0x0d, 0x53, 0x4e, 0x6f, 0xd5, 0xdb, 0x37, 0x45, 0xde, 0xfd, 0x8e, 0x2f, 0x03, 0xff, 0x6a, 0x72, 0x6d, 0x6c,
    0x5b, 0x51, 0x8d, 0x1b, 0xaf, 0x92, 0xbb, 0xdd, 0xbc, 0x7f, 0x11, 0xd9, 0x5c, 0x41, 0x1f, 0x10, 0x5a, 0xd8, 0x0a,
    0xc1, 0x31, 0x88, 0xa5, 0xcd, 0x7b, 0xbd, 0x2d, 0x74, 0xd0, 0x12, 0xb8, 0xe5, 0xb4, 0xb0, 0x89, 0x69, 0x97, 0x4a,
    0x0c, 0x96, 0x77, 0x7e, 0x65, 0xb9, 0xf1, 0x09, 0xc5, 0x6e, 0xc6, 0x84, 0x18, 0xf0, 0x7d, 0xec, 0x3a, 0xdc, 0x4d,
    0x20, 0x79, 0xee, 0x5f, 0x3e, 0xd7, 0xcb, 0x39, 0x48};
// XORed into the four key words before the round keys are expanded.
constexpr std::uint32_t kFK[4] = {0xA3B1BAC6u, 0x56AA3350u, 0x677D9197u, 0xB27022DCu};

// Circular left shift; callers only pass n between 2 and 24, so the 32 - n shift stays defined.
std::uint32_t rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Replaces each of the four bytes of a through kS independently, keeping byte positions: the top
// byte of a indexes kS and the result lands back in the top byte.
std::uint32_t tau(std::uint32_t a) {
  std::uint32_t r = 0;
  for (int shift = 24; shift >= 0; shift -= 8) r |= std::uint32_t{kS[(a >> shift) & 0xffu]} << shift;
  return r;
}

// Round function: substitution, then a linear mix. With standard set the mix uses rotations;
// otherwise plain left shifts whose high bits fall off, so the two modes give different
// ciphertexts and a key must use the same mode in both directions.
std::uint32_t roundT(std::uint32_t a, bool standard) {
  const std::uint32_t b = tau(a);
  if (standard) return b ^ rotl(b, 2) ^ rotl(b, 10) ^ rotl(b, 18) ^ rotl(b, 24);
  return b ^ (b << 2) ^ (b << 10) ^ (b << 18) ^ (b << 24);
}

// Key-schedule transform; with standard set it uses its own rotation amounts 13 and 23, while the
// other mode reuses the shifted round mix.
std::uint32_t keyT(std::uint32_t a, bool standard) {
  if (!standard) return roundT(a, false);
  const std::uint32_t b = tau(a);
  return b ^ rotl(b, 13) ^ rotl(b, 23);
}

// Builds 32 round keys from a 16-byte key read big-endian as four words. Each step produces one
// round key from the last four words and slides the window, so rk[i] depends on every earlier key.
void expandKey(const std::uint8_t key[16], std::uint32_t rk[32], bool standard) {
  std::uint32_t k[4];
  for (int i = 0; i < 4; ++i) {
    k[i] = (std::uint32_t{key[4 * i]} << 24 | std::uint32_t{key[4 * i + 1]} << 16 | std::uint32_t{key[4 * i + 2]} << 8 |
            std::uint32_t{key[4 * i + 3]}) ^
           kFK[i];
  }
  for (int i = 0; i < 32; ++i) {
    std::uint32_t ck = 0;
    // Per-round constant built from bytes (4i+j)*7 mod 256; for i = 0 the bytes are 0, 7, 14, 21,
    // giving 0x00070E15, and for i = 1 they are 28, 35, 42, 49.
    for (int j = 0; j < 4; ++j) ck = ck << 8 | static_cast<std::uint32_t>((4 * i + j) * 7 & 0xff);
    const std::uint32_t next = k[0] ^ keyT(k[1] ^ k[2] ^ k[3] ^ ck, standard);
    rk[i] = next;
    k[0] = k[1];
    k[1] = k[2];
    k[2] = k[3];
    k[3] = next;
  }
}

// Encrypts or decrypts one 16-byte block; the same 32 rounds serve both ways, with reverse walking
// the round keys from rk[31] down to rk[0]. Since in is fully loaded into x before out is written,
// the two may point at the same buffer.
void crypt(const std::uint32_t rk[32], bool reverse, bool standard, const std::uint8_t in[16], std::uint8_t out[16]) {
  std::uint32_t x[4];
  for (int i = 0; i < 4; ++i) {
    x[i] = std::uint32_t{in[4 * i]} << 24 | std::uint32_t{in[4 * i + 1]} << 16 | std::uint32_t{in[4 * i + 2]} << 8 |
           std::uint32_t{in[4 * i + 3]};
  }
  for (int i = 0; i < 32; ++i) {
    const std::uint32_t key = rk[reverse ? 31 - i : i];
    const std::uint32_t next = x[0] ^ roundT(x[1] ^ x[2] ^ x[3] ^ key, standard);
    x[0] = x[1];
    x[1] = x[2];
    x[2] = x[3];
    x[3] = next;
  }
  // Writes the final four words in reverse order, big-endian, which is what lets the reversed
  // round keys undo encryption.
  for (int i = 0; i < 4; ++i) {
    const std::uint32_t w = x[3 - i];
    out[4 * i] = static_cast<std::uint8_t>(w >> 24);
    out[4 * i + 1] = static_cast<std::uint8_t>(w >> 16);
    out[4 * i + 2] = static_cast<std::uint8_t>(w >> 8);
    out[4 * i + 3] = static_cast<std::uint8_t>(w);
  }
}

// Derives the 16-byte cookie key as the first half of SHA-256 over salt, a bar and the date
// string, so "20" and "020" give different keys.
std::string dayKey(const std::string& salt, const std::string& date) {
  const std::string text = salt + "|" + date;
  unsigned char d[SHA256_DIGEST_LENGTH];
  SHA256(u8(text), text.size(), d);
  return std::string(reinterpret_cast<char*>(d), 16);
}

}  // namespace

// Fills n bytes from OpenSSL's generator and throws if it fails; n = 0 returns an empty string
// without calling it. n is narrowed to int for the call.
std::string randomBytes(std::size_t n) {
  std::string out(n, '\0');
  if (n && RAND_bytes(u8(out), static_cast<int>(n)) != 1) throw std::runtime_error("RAND_bytes failed");
  return out;
}

// Encodes each byte as two lowercase hex digits, high nibble first; 0xA5 becomes "a5".
std::string toHex(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

// Decodes hex in either case two digits at a time; odd length or any non-hex character returns
// nullopt, and empty input yields an empty string.
std::optional<std::string> fromHex(const std::string& hex) {
  if (hex.size() % 2) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int v = 0;
    for (int j = 0; j < 2; ++j) {
      const char c = hex[i + j];
      int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (d < 0) return std::nullopt;
      v = v * 16 + d;
    }
    out.push_back(static_cast<char>(v));
  }
  return out;
}

// Standard padded Base64 via EVP_EncodeBlock, which also writes a terminating NUL, hence the extra
// byte: 5 input bytes need 4*((5+2)/3) = 8 characters plus 1. The string is then trimmed to the
// returned length.
std::string base64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(u8(out), u8(bytes), static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// URL-safe variant: swaps + and / for - and _ and strips trailing = padding, so its output is not
// accepted by fromBase64, which requires a length divisible by 4.
std::string base64Url(const std::string& bytes) {
  std::string s = base64(bytes);
  for (char& c : s) {
    if (c == '+') c = '-';
    else if (c == '/') c = '_';
  }
  while (!s.empty() && s.back() == '=') s.pop_back();
  return s;
}

// Decodes padded Base64 only. EVP_DecodeBlock counts padding characters as zero bytes, so one byte
// is dropped per trailing =; for "QQ==" it returns 3 and the result is the single byte 'A'.
std::optional<std::string> fromBase64(const std::string& text) {
  if (text.size() % 4) return std::nullopt;
  std::string out(text.size() / 4 * 3 + 1, '\0');
  const int n = EVP_DecodeBlock(u8(out), u8(text), static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  std::size_t len = static_cast<std::size_t>(n);
  if (!text.empty() && text.back() == '=') --len;
  if (text.size() > 1 && text[text.size() - 2] == '=') --len;
  out.resize(len);
  return out;
}

// Owns the OpenSSL key; EVP_PKEY_free ignores null, so a pair whose key was never set still
// destroys cleanly.
struct RsaKeyPair::Impl {
  EVP_PKEY* key = nullptr;
  ~Impl() { EVP_PKEY_free(key); }
};

RsaKeyPair::RsaKeyPair() : impl_(std::make_unique<Impl>()) {}
RsaKeyPair::~RsaKeyPair() = default;

// Generates a fresh RSA key with a modulus of the given size in bits; failure throws, unlike
// fromPrivatePem, which returns null.
std::shared_ptr<RsaKeyPair> RsaKeyPair::generate(int bits) {
  std::shared_ptr<RsaKeyPair> kp(new RsaKeyPair());
  kp->impl_->key = EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", static_cast<std::size_t>(bits));
  if (!kp->impl_->key) throw std::runtime_error("RSA key generation failed");
  return kp;
}

// Parses a PEM private key and returns null on unreadable input or on any non-RSA key type,
// freeing the parsed key in that case.
std::shared_ptr<RsaKeyPair> RsaKeyPair::fromPrivatePem(const std::string& pem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
  if (!bio) return nullptr;
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
  if (!key) return nullptr;
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) {
    EVP_PKEY_free(key);
    return nullptr;
  }
  std::shared_ptr<RsaKeyPair> kp(new RsaKeyPair());
  kp->impl_->key = key;
  return kp;
}

// Serializes the private key as unencrypted PKCS#8 PEM; the returned string copies the memory
// BIO's contents before the BIO is freed.
std::string RsaKeyPair::privatePem() const {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
  if (!bio || PEM_write_bio_PKCS8PrivateKey(bio.get(), impl_->key, nullptr, nullptr, 0, nullptr, nullptr) != 1)
    throw std::runtime_error("private key encoding failed");
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(len));
}

// Encodes the public key as PEM, either SubjectPublicKeyInfo or the RSA type-specific structure. A
// context with no matching encoder counts as failure and throws; the context is freed before that
// check so no path leaks it.
std::string RsaKeyPair::publicPem(PemForm form) const {
  OSSL_ENCODER_CTX* ctx = OSSL_ENCODER_CTX_new_for_pkey(impl_->key, EVP_PKEY_PUBLIC_KEY, "PEM",
                                                        form == PemForm::Spki ? "SubjectPublicKeyInfo" : "type-specific",
                                                        nullptr);
  unsigned char* data = nullptr;
  std::size_t len = 0;
  const bool ok = ctx && OSSL_ENCODER_CTX_get_num_encoders(ctx) > 0 && OSSL_ENCODER_to_data(ctx, &data, &len) == 1;
  OSSL_ENCODER_CTX_free(ctx);
  if (!ok) throw std::runtime_error("public key encoding failed");
  std::string pem(reinterpret_cast<char*>(data), len);
  // OSSL_ENCODER_to_data allocated this buffer, so it is released with OPENSSL_free once copied.
  OPENSSL_free(data);
  return pem;
}

// Modulus length in bytes, e.g. 256 for a 2048-bit key; raw operations take and return blocks of
// this size.
std::size_t RsaKeyPair::blockSize() const { return static_cast<std::size_t>(EVP_PKEY_get_size(impl_->key)); }

// Private-key raw operation; sealBootstrap uses it so the block can be recovered with the public
// key alone.
std::optional<std::string> RsaKeyPair::privateRaw(const std::string& block) const {
  return rsaRaw(impl_->key, block, true);
}

std::optional<std::string> RsaKeyPair::publicRaw(const std::string& block) const {
  return rsaRaw(impl_->key, block, false);
}

// Derives a 32-byte key with PBKDF2-HMAC-SHA256; throws on failure rather than returning an empty
// key.
std::string pbkdf2Sha256(const std::string& password, const std::string& salt, int iterations) {
  std::string out(32, '\0');
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), u8(salt), static_cast<int>(salt.size()),
                        iterations, EVP_sha256(), static_cast<int>(out.size()), u8(out)) != 1)
    throw std::runtime_error("password hashing failed");
  return out;
}

// AES-256-CBC encryption that reads 32 key bytes and 16 IV bytes from the given strings. With pad
// false the input length must be a multiple of 16 or the final step fails and nullopt is returned;
// the 32 spare bytes cover the block added when pad is true.
std::optional<std::string> aesCbcEncrypt(const std::string& plain, const std::string& key, const std::string& iv,
                                         bool pad) {
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, u8(key), u8(iv)) != 1) return std::nullopt;
  EVP_CIPHER_CTX_set_padding(ctx.get(), pad ? 1 : 0);
  std::string out(plain.size() + 32, '\0');
  int len = 0, total = 0;
  if (EVP_EncryptUpdate(ctx.get(), u8(out), &len, u8(plain), static_cast<int>(plain.size())) != 1) return std::nullopt;
  total = len;
  if (EVP_EncryptFinal_ex(ctx.get(), u8(out) + total, &len) != 1) return std::nullopt;
  out.resize(static_cast<std::size_t>(total + len));
  return out;
}

// Decrypts AES-256-CBC with padding checking on; a wrong key or IV or a damaged last block
// typically fails that check and yields nullopt.
std::optional<std::string> aesCbcDecrypt(const std::string& cipher, const std::string& key, const std::string& iv) {
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, u8(key), u8(iv)) != 1) return std::nullopt;
  std::string out(cipher.size() + 32, '\0');
  int len = 0, total = 0;
  if (EVP_DecryptUpdate(ctx.get(), u8(out), &len, u8(cipher), static_cast<int>(cipher.size())) != 1) return std::nullopt;
  total = len;
  if (EVP_DecryptFinal_ex(ctx.get(), u8(out) + total, &len) != 1) return std::nullopt;
  out.resize(static_cast<std::size_t>(total + len));
  return out;
}

// Builds the bootstrap envelope: a random AES key and IV encrypt plain, the pair goes into the
// last 48 bytes of a random modulus-sized block, and that block passes through the private-key
// operation so anyone holding the embedded public key can recover it. Layout: two-byte big-endian
// PEM length, PEM, RSA block, CBC ciphertext.
std::string sealBootstrap(const RsaKeyPair& keys, PemForm form, const std::string& plain, bool pad) {
  const std::string k = randomBytes(32);
  const std::string iv = randomBytes(16);
  auto ct = aesCbcEncrypt(plain, k, iv, pad);
  if (!ct) throw std::runtime_error("AES-CBC encryption failed");
  const std::size_t b = keys.blockSize();
  std::string m = randomBytes(b);
  m[0] = 0;  // keeps m below the modulus
  // Last 48 bytes are key (32) then IV (16); openBootstrap reads them back at the same offsets.
  // Needs a modulus of at least 48 bytes.
  m.replace(b - 48, 48, k + iv);
  auto s = keys.privateRaw(m);
  if (!s) throw std::runtime_error("RSA private operation failed");
  // The raw result may be shorter than B when it has leading zero bytes.
  std::string block = std::string(b - s->size(), '\0') + *s;
  const std::string pem = keys.publicPem(form);
  std::string out;
  // Length prefix is two big-endian bytes, e.g. a 451-byte PEM is written as 0x01 0xC3.
  out.push_back(static_cast<char>((pem.size() >> 8) & 0xff));
  out.push_back(static_cast<char>(pem.size() & 0xff));
  return out + pem + block + *ct;
}

// Reverses sealBootstrap using only the public key carried inside the envelope: decodes it, runs
// the public raw operation on the next modulus-sized block, and decrypts the rest with the
// recovered key and IV. Truncation, an unreadable or non-RSA key, or a decryption failure gives
// nullopt.
std::optional<std::string> openBootstrap(const std::string& envelope) {
  if (envelope.size() < 2) return std::nullopt;
  const std::size_t l = static_cast<unsigned char>(envelope[0]) << 8 | static_cast<unsigned char>(envelope[1]);
  if (envelope.size() < 2 + l) return std::nullopt;
  const std::string pem = envelope.substr(2, l);
  EVP_PKEY* key = nullptr;
  OSSL_DECODER_CTX* dctx =
      OSSL_DECODER_CTX_new_for_pkey(&key, "PEM", nullptr, "RSA", EVP_PKEY_PUBLIC_KEY, nullptr, nullptr);
  const auto* data = u8(pem);
  std::size_t len = pem.size();
  const bool decoded = dctx && OSSL_DECODER_from_data(dctx, &data, &len) == 1;
  OSSL_DECODER_CTX_free(dctx);
  if (!decoded || !key) return std::nullopt;
  const std::size_t b = static_cast<std::size_t>(EVP_PKEY_get_size(key));
  std::optional<std::string> m;
  // When fewer than b bytes follow the PEM, m stays empty and the check below rejects the
  // envelope; the key is freed on both paths.
  if (envelope.size() >= 2 + l + b) m = rsaRaw(key, envelope.substr(2 + l, b), false);
  EVP_PKEY_free(key);
  if (!m || m->size() < 48) return std::nullopt;
  // Key is the 32 bytes starting 48 from the end and the IV is the last 16, matching where
  // sealBootstrap put them.
  return aesCbcDecrypt(envelope.substr(2 + l + b), m->substr(m->size() - 48, 32), m->substr(m->size() - 16));
}

// Opens an AES-256-GCM request: hex text holding a version byte, a 12-byte nonce, then ciphertext
// followed by a 16-byte tag, with the ciphertext-and-tag part byte-reversed when the version is 2.
// Failures are reported through r.error, ok is set true only after the tag verifies, and zeroNonce
// flags an all-zero nonce.
OpenedRequest openRequest(const std::string& hex, const std::string& key) {
  OpenedRequest r;
  auto bytes = fromHex(hex);
  if (!bytes) {
    r.error = "body is not hex text";
    return r;
  }
  // Needs 1 + 12 + 16 = 29 bytes: version, nonce and a full tag, even when the plaintext is empty.
  if (bytes->size() < 1 + 12 + 16) {
    r.error = "envelope too short";
    return r;
  }
  r.versionByte = static_cast<unsigned char>((*bytes)[0]);
  const std::string nonce = bytes->substr(1, 12);
  r.zeroNonce = nonce == std::string(12, '\0');
  std::string sealed = bytes->substr(13);
  if (r.versionByte == 2) std::reverse(sealed.begin(), sealed.end());
  // Tag is the last 16 bytes of the unreversed sealed part; with exactly 29 input bytes ct is
  // empty.
  const std::string tag = sealed.substr(sealed.size() - 16);
  const std::string ct = sealed.substr(0, sealed.size() - 16);
  if (key.size() != 32) {
    r.error = "payload key is not 32 bytes";
    return r;
  }
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  std::string out(ct.size() + 16, '\0');
  // Copied because the tag-setting control takes a mutable pointer.
  std::string tagCopy = tag;
  // The cipher is chosen first, the IV length set to 12, and only then are key and nonce loaded;
  // the expected tag must be set before the final call, which is where verification happens.
  bool ok = ctx && EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) == 1 &&
            EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, u8(key), u8(nonce)) == 1 &&
            EVP_DecryptUpdate(ctx.get(), u8(out), &len, u8(ct), static_cast<int>(ct.size())) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tagCopy.data()) == 1;
  int fin = 0;
  ok = ok && EVP_DecryptFinal_ex(ctx.get(), u8(out) + len, &fin) == 1;
  if (!ok) {
    r.error = "authentication failed";
    return r;
  }
  out.resize(static_cast<std::size_t>(len + fin));
  r.ok = true;
  r.plaintext = std::move(out);
  return r;
}

// Inverse of openRequest: encrypts with AES-256-GCM under a caller-supplied 12-byte nonce and
// 32-byte key, appends the 16-byte tag, reverses that part for version 2 and hex-encodes version,
// nonce and sealed bytes. Failures throw. The nonce is used as given, so keeping it unique per key
// rests with the caller.
std::string sealRequest(const std::string& plain, const std::string& key, int versionByte, const std::string& nonce) {
  std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree> ctx(EVP_CIPHER_CTX_new());
  std::string out(plain.size() + 16, '\0');
  int len = 0, fin = 0;
  std::string tag(16, '\0');
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1 ||
      EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, u8(key), u8(nonce)) != 1 ||
      EVP_EncryptUpdate(ctx.get(), u8(out), &len, u8(plain), static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), u8(out) + len, &fin) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, tag.data()) != 1) {
    throw std::runtime_error("AES-GCM encryption failed");
  }
  out.resize(static_cast<std::size_t>(len + fin));
  std::string sealed = out + tag;
  if (versionByte == 2) std::reverse(sealed.begin(), sealed.end());
  return toHex(std::string(1, static_cast<char>(versionByte)) + nonce + sealed);
}

// Seals a response with XChaCha20-Poly1305 under a fresh random 24-byte nonce; output is hex of
// version byte, nonce and ciphertext with its 16-byte tag, reversed for version 2. The key is read
// as the cipher's 32-byte key.
std::string sealResponse(const std::string& plain, const std::string& key, int versionByte) {
  if (sodium_init() < 0) throw std::runtime_error("libsodium unavailable");
  const std::string nonce = randomBytes(crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
  std::string sealed(plain.size() + crypto_aead_xchacha20poly1305_ietf_ABYTES, '\0');
  unsigned long long len = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(u8(sealed), &len, u8(plain), plain.size(), nullptr, 0, nullptr,
                                             u8(nonce), u8(key));
  sealed.resize(static_cast<std::size_t>(len));
  if (versionByte == 2) std::reverse(sealed.begin(), sealed.end());
  return toHex(std::string(1, static_cast<char>(versionByte)) + nonce + sealed);
}

// Inverse of sealResponse. A body under 41 bytes (1 version + 24 nonce + 16 tag) or a key that is
// not 32 bytes is rejected, and a failed authentication also gives nullopt.
std::optional<std::string> openResponse(const std::string& hex, const std::string& key) {
  if (sodium_init() < 0) return std::nullopt;
  auto bytes = fromHex(hex);
  if (!bytes || bytes->size() < 41 || key.size() != 32) return std::nullopt;
  std::string sealed = bytes->substr(25);
  if (static_cast<unsigned char>((*bytes)[0]) == 2) std::reverse(sealed.begin(), sealed.end());
  // Room for sealed minus the tag plus one, so an empty plaintext still has a non-empty buffer to
  // write into.
  std::string out(sealed.size() - 16 + 1, '\0');
  unsigned long long len = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(u8(out), &len, nullptr, u8(sealed), sealed.size(), nullptr, 0,
                                                 u8(bytes->substr(1, 24)), u8(key)) != 0) {
    return std::nullopt;
  }
  out.resize(static_cast<std::size_t>(len));
  return out;
}

// Expands the key on every call, so each block pays for the 32-step schedule; the standard member
// picks the mix used by both schedule and rounds.
void Sm4::encryptBlock(const std::uint8_t key[16], const std::uint8_t in[16], std::uint8_t out[16]) const {
  std::uint32_t rk[32];
  expandKey(key, rk, standard);
  crypt(rk, false, standard, in, out);
}

// Same schedule as encryptBlock, applied with the round keys reversed.
void Sm4::decryptBlock(const std::uint8_t key[16], const std::uint8_t in[16], std::uint8_t out[16]) const {
  std::uint32_t rk[32];
  expandKey(key, rk, standard);
  crypt(rk, true, standard, in, out);
}

// Parses "f-<date in base 36>:f-<Base64 of SM4 ciphertext>", derives that date's key from salt,
// decrypts each 16-byte block independently, strips PKCS#7-style padding and splits the text on
// '|' into exactly 11 fields. Errors come back in r.error; date and fields may already be filled
// when a later step fails.
DecodedCookie decodeFingerprintCookie(const std::string& value, const std::string& salt) {
  DecodedCookie r;
  const auto colon = value.find(':');
  // Both the start of the value and the text right after the first colon must be "f-".
  if (value.rfind("f-", 0) != 0 || colon == std::string::npos || value.compare(colon + 1, 2, "f-") != 0) {
    r.error = "not of the form f-<date>:f-<cipher>";
    return r;
  }
  const std::string b36 = value.substr(2, colon - 2);
  std::uint64_t n = 0;
  // At most 12 base-36 digits keep n within 64 bits: 36^12 is about 4.7e18, below 2^64 of about
  // 1.8e19. Only lowercase letters are accepted.
  if (b36.empty() || b36.size() > 12) {
    r.error = "bad date prefix";
    return r;
  }
  for (char c : b36) {
    int d = (c >= '0' && c <= '9') ? c - '0' : (c >= 'a' && c <= 'z') ? c - 'a' + 10 : -1;
    if (d < 0) {
      r.error = "bad date prefix";
      return r;
    }
    n = n * 36 + static_cast<std::uint64_t>(d);
  }
  // Date becomes the decimal of the base-36 value, so "k" gives "20" and leading zeros vanish;
  // this exact string feeds dayKey.
  r.date = std::to_string(n);
  auto cipher = fromBase64(value.substr(colon + 3));
  // Ciphertext must be non-empty whole 16-byte blocks, which also makes plain.back() below valid.
  if (!cipher || cipher->empty() || cipher->size() % 16) {
    r.error = "bad cipher text";
    return r;
  }
  const std::string key = dayKey(salt, r.date);
  std::string plain(cipher->size(), '\0');
  const Sm4 sm4;
  for (std::size_t at = 0; at < cipher->size(); at += 16) {
    sm4.decryptBlock(reinterpret_cast<const std::uint8_t*>(key.data()),
                     reinterpret_cast<const std::uint8_t*>(cipher->data() + at),
                     reinterpret_cast<std::uint8_t*>(plain.data() + at));
  }
  // Last byte p gives the pad length and all p trailing bytes must equal p, e.g. a text ending in
  // 03 03 03 loses three bytes. A wrong salt or date decrypts to noise that nearly always fails
  // here.
  const auto p = static_cast<unsigned char>(plain.back());
  if (p < 1 || p > 16 || p > plain.size() ||
      std::any_of(plain.end() - p, plain.end(), [p](char c) { return static_cast<unsigned char>(c) != p; })) {
    r.error = "bad padding (wrong salt or date?)";
    return r;
  }
  plain.resize(plain.size() - p);
  // Splitting keeps empty fields, so "a||b" gives three fields and empty text gives one.
  std::size_t start = 0;
  for (;;) {
    const auto bar = plain.find('|', start);
    r.fields.push_back(plain.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  if (r.fields.size() != 11) {
    r.error = "expected 11 fields, got " + std::to_string(r.fields.size());
    return r;
  }
  r.valid = true;
  return r;
}

// Inverse of decodeFingerprintCookie: pads with 1 to 16 bytes of value p, so a 16-byte text gains
// a whole block of 0x10, encrypts each block with the date's key and prints the date in base 36.
std::string encodeFingerprintCookie(const std::string& plaintext, const std::string& date, const std::string& salt) {
  const std::string key = dayKey(salt, date);
  std::string padded = plaintext;
  const std::size_t p = 16 - padded.size() % 16;
  padded.append(p, static_cast<char>(p));
  std::string cipher(padded.size(), '\0');
  const Sm4 sm4;
  for (std::size_t at = 0; at < padded.size(); at += 16) {
    sm4.encryptBlock(reinterpret_cast<const std::uint8_t*>(key.data()),
                     reinterpret_cast<const std::uint8_t*>(padded.data() + at),
                     reinterpret_cast<std::uint8_t*>(cipher.data() + at));
  }
  // Parses date as decimal while the key above came from the date string itself, so the decoder
  // rebuilds the same key only when date is plain digits without leading zeros: "20" encodes as
  // "k" and decodes back to "20".
  std::uint64_t n = std::strtoull(date.c_str(), nullptr, 10);
  std::string b36;
  do {
    b36.insert(b36.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[n % 36]);
    n /= 36;
  } while (n);
  return "f-" + b36 + ":f-" + base64(cipher);
}

}  // namespace vexo::service::codec
