/*
 * Hashes bytes with MD5 through OpenSSL's one-shot EVP_Digest and returns the digest as hex text.
 */
#include "plat/net/util.h"

#include <openssl/evp.h>

#include "plat/strings.h"

namespace plat::net {

std::string md5Hex(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr);
  return plat::str::hex(std::string_view(reinterpret_cast<const char*>(digest), len));
}

}  // namespace plat::net
