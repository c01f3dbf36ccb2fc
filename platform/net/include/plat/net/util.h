#pragma once
// Small helpers shared by the network modules.
#include <string>
#include <string_view>

namespace plat::net {

// MD5 digest of the bytes as 32 lower-case hexadecimal digits.
std::string md5Hex(std::string_view bytes);

}  // namespace plat::net
