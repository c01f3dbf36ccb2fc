#pragma once
// The one address check of every fetch (requests, downloads, images, the media engine): https
// always; plain http only for a loopback host (127.0.0.1, ::1, localhost) and only in builds made
// with VEXO_ALLOW_LOOPBACK_HTTP (a build option, never a settings value). Every other scheme is
// refused. A refused address ends its fetch with refusedURLError before anything is sent.
#include <optional>
#include <string>
#include <string_view>

#include "plat/net/error.h"

namespace plat::net {

// Whether this build accepts plain http on the loopback hosts.
bool loopbackHttpAllowed();
// The rule above, with the loopback allowance given (tests check both forms).
bool isAllowedURL(std::string_view url, bool allowLoopbackHttp);
// The rule of this build.
bool isAllowedURL(std::string_view url);
// None when this build allows the address, else the error its fetch ends with.
std::optional<NetError> checkURL(std::string_view url);
NetError refusedURLError(std::string_view url);

// Whether a redirect from one address to the next may be followed: the next address passes the
// check and https never turns into http.
bool isAllowedRedirect(std::string_view from, std::string_view to);
// Scheme, host and port of an address ("https://h:443" and "https://h" are one origin); empty
// for an address that has none.
std::string originOf(std::string_view url);

}  // namespace plat::net
