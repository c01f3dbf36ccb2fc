#pragma once
// Opening the bootstrap envelope that a mirror answers with: {"data": base64url of}
//   u16be L | RSA public key as PEM (L bytes) | one RSA block (B bytes) | AES-256-CBC ciphertext
// The raw RSA public operation on the block gives B bytes whose last 48 are the AES key (32)
// and IV (16); the ciphertext is decrypted without padding handling, PKCS#7 padding is removed
// by hand when it is consistent, and the text must be UTF-8 JSON.
//
// The envelope carries its own public key and no MAC, so it proves nothing about its origin:
// only the transport (https with verification) protects the document. validateDocument checks
// member types and URL schemes before anything of the document is used.
#include <memory>
#include <optional>
#include <string>

#include "plat/json_fwd.h"

namespace HXABootstrapEnvelope {

// An imported RSA public key (opaque).
class PublicKey {
 public:
  virtual ~PublicKey() = default;
  // B: the block size of the key in bytes (128 for 1024 bits).
  virtual std::size_t blockSize() const = 0;
};

// "-" → "+", "_" → "/", "=" appended to a multiple of 4, strict base64. None on failure.
std::optional<std::string> decodeBase64Url(const std::string& text);
// Armour lines of the SubjectPublicKeyInfo or PKCS#1 form, CR and LF removed, base64 decoded,
// imported as an RSA public key. None when it does not import or is not RSA.
std::shared_ptr<PublicKey> loadPublicKeyFromPEM(const std::string& pem);
// Raw public operation without padding on exactly one block; none on any failure.
std::optional<std::string> rsaRawPublicDecrypt(const PublicKey& key, const std::string& block);
// The same with the key given as its PEM text.
std::optional<std::string> rsaRawPublicDecrypt(const std::string& keyText, const std::string& encryptedData);
// AES-256-CBC without padding handling; none for a wrong key or IV length, a length that is not
// a multiple of 16, or a cipher error.
std::optional<std::string> aesDecrypt(const std::string& data, const std::string& key, const std::string& iv);
// Drops n bytes when the last byte n is 1…16 and the last n bytes all equal n; else unchanged.
std::string removePKCS7Padding(const std::string& data);

// The whole opening of a mirror's answer object: the document (a JSON object), or none on any
// failure (a log line names it). A top-level JSON value other than an object is refused.
std::optional<plat::Json> decryptHeadJson(const plat::Json& answer);

// Whether this build accepts http:// addresses on the loopback hosts (127.0.0.1, ::1,
// localhost). It is a build option, never a settings value.
bool loopbackHttpAllowed();
// https always; http only for a loopback host and only when allowLoopbackHttp.
bool isAcceptableURL(const std::string& url, bool allowLoopbackHttp);
// Member types of the document ("name" … "comment_voice_max_seconds" texts; "payload",
// "cache_rules", "urls", "share_config", the popups and the rest objects; "payload.key" a text
// of 64 hex digits, "payload.urls" an array of texts, "payload.version" an integer) and the
// schemes of every address in "urls" and in the popup buttons. None when the document is fit
// to use, else the first problem found.
std::optional<std::string> validateDocument(const plat::Json& doc, bool allowLoopbackHttp);

}  // namespace HXABootstrapEnvelope
