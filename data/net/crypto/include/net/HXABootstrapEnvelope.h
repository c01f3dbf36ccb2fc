#pragma once
// Opening the bootstrap envelope that a mirror answers with: {"data": base64url of}
//   u16be L | RSA public key as PEM (L bytes) | one RSA block (B bytes) | AES-256-CBC ciphertext
// The raw RSA public operation on the block gives B bytes whose last 48 are the AES key (32)
// and IV (16); the ciphertext is decrypted without padding handling, PKCS#7 padding is removed
// by hand when it is consistent, and the text must be UTF-8 JSON.
//
// The envelope carries its own public key and no MAC, so it proves nothing about its origin:
// only the transport (https with verification) protects the document. checkDocument checks
// member types and addresses before anything of the document is used.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plat/json.h"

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

// The bootstrap document checked member by member: the members the app takes over that it can
// use. A member of the wrong type is left out (the configuration keeps that field's value):
// texts "name" … "comment_voice_max_seconds" (a number passes: it is stored as it came), objects
// "payload" … "chat_greetings" ("popup_notices" and "chat_greetings" may also be lists).
// Inside "urls" an entry whose address is empty, not a text or not accepted by the platform's
// address check is left out; in the popups' "buttons" an entry whose address is not accepted
// (a button without an address only closes its popup and stays). "payload" is taken as it
// comes when its "key" is a text (or absent): a key that is not 64 hex digits then fails each
// encrypted request and answer, and nothing is sent unencrypted.
struct DocumentCheck {
  plat::Json document;                      // the usable members (a JSON object)
  std::vector<std::string> skipped;         // members left out, by name
  std::vector<std::string> droppedEntries;  // "urls.vip_url", "play_limit_popup.buttons[1]"
};
DocumentCheck checkDocument(const plat::Json& doc, bool allowLoopbackHttp);
// With this build's address rule.
DocumentCheck checkDocument(const plat::Json& doc);

}  // namespace HXABootstrapEnvelope
