/*
 * Decides which addresses the network layer may fetch: any https address, and plain http only to a
 * loopback host without credentials when the build allows it. Every check starts from parse, which
 * splits an address into a lower-cased scheme, host and port and drops the scheme's default port.
 * The same parse also drives the redirect check, the refusal error and origin strings.
 */
#include "plat/net/url_policy.h"

#include "plat/strings.h"

namespace plat::net {

namespace {

struct Parts {
  std::string scheme;  // lower case
  std::string host;    // lower case, IPv6 without brackets
  std::string port;    // empty: the scheme's default
  bool userInfo = false;
};

// Reads "scheme://[userinfo@]host[:port][/…]"; none when the address has no such authority.
std::optional<Parts> parse(std::string_view url) {
  const auto colon = url.find(':');
  // The first colon must start "://", so "mailto:x" and "host:80/path" give none.
  if (colon == std::string_view::npos || url.substr(colon, 3) != "://") return std::nullopt;
  Parts p;
  p.scheme = str::lower(url.substr(0, colon));
  std::string_view rest = url.substr(colon + 3);
  std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) {
    p.userInfo = true;
    authority = authority.substr(at + 1);
  }
  std::string_view portText;
  if (!authority.empty() && authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    p.host = str::lower(authority.substr(1, close - 1));
    std::string_view after = authority.substr(close + 1);
    // After ']' only a port may follow, so "[::1]x" gives none.
    if (!after.empty() && after.front() != ':') return std::nullopt;
    if (!after.empty()) portText = after.substr(1);
  } else {
    const auto c = authority.find(':');
    p.host = str::lower(authority.substr(0, c));
    if (c != std::string_view::npos) portText = authority.substr(c + 1);
  }
  if (p.host.empty()) return std::nullopt;
  for (char ch : portText)
    if (ch < '0' || ch > '9') return std::nullopt;
  p.port = std::string(portText);
  if ((p.scheme == "https" && p.port == "443") || (p.scheme == "http" && p.port == "80")) p.port.clear();
  return p;
}

bool isLoopbackHost(const std::string& host) { return host == "127.0.0.1" || host == "::1" || host == "localhost"; }

}  // namespace

bool loopbackHttpAllowed() {
#ifdef VEXO_ALLOW_LOOPBACK_HTTP
  return true;
#else
  return false;
#endif
}

bool isAllowedURL(std::string_view url, bool allowLoopbackHttp) {
  auto p = parse(url);
  if (!p) return false;
  // Any https address passes; every other scheme fails unless the plain-http conditions below all
  // hold.
  if (p->scheme == "https") return true;
  // Credentials in a plain-http address would travel in the clear.
  return p->scheme == "http" && allowLoopbackHttp && !p->userInfo && isLoopbackHost(p->host);
}

bool isAllowedURL(std::string_view url) { return isAllowedURL(url, loopbackHttpAllowed()); }

NetError refusedURLError(std::string_view url) {
  auto p = parse(url);
  // An address that does not parse gets the https-only message.
  std::string scheme = p ? p->scheme : std::string();
  std::string description = scheme == "http"
                                ? "The address was refused: plain http is allowed only for the loopback host in builds made for it."
                                : "The address was refused: only https addresses are fetched.";
  return NetError{kURLErrorDomain, kURLErrorAppTransportSecurityRequiresSecureConnection, description, 0};
}

std::optional<NetError> checkURL(std::string_view url) {
  if (isAllowedURL(url)) return std::nullopt;
  return refusedURLError(url);
}

bool isAllowedRedirect(std::string_view from, std::string_view to) {
  if (!isAllowedURL(to)) return false;
  auto a = parse(from);
  auto b = parse(to);
  // Refuses only a downgrade from https to another scheme; when `from` does not parse, the
  // target's own check decides.
  return !(a && b && a->scheme == "https" && b->scheme != "https");
}

std::string originOf(std::string_view url) {
  auto p = parse(url);
  if (!p) return {};
  std::string host = p->host.find(':') != std::string::npos ? "[" + p->host + "]" : p->host;
  return p->scheme + "://" + host + (p->port.empty() ? "" : ":" + p->port);
}

}  // namespace plat::net
