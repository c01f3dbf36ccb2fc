#pragma once
// libcurl opened at its first use (dlopen) instead of linked. libcurl brings about two dozen
// libraries of its own (TLS, HTTP/2 and HTTP/3, SSH, LDAP, Kerberos, IDN, compression) that
// every launch would otherwise map and relocate before main, while the first request can wait
// for them. The client calls curl through one table of function pointers, resolved once.
#include <curl/curl.h>

#include <string>
#include <vector>

namespace plat::net {

struct CurlLibrary {
  // Each member has the type of the libcurl function it names.
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_reset) easy_reset = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_multi_init) multi_init = nullptr;
  decltype(&::curl_multi_setopt) multi_setopt = nullptr;
  decltype(&::curl_multi_assign) multi_assign = nullptr;
  decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&::curl_multi_socket_action) multi_socket_action = nullptr;
  decltype(&::curl_multi_info_read) multi_info_read = nullptr;
  decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;

  // Empty when the library opened, every function was found and curl_global_init succeeded;
  // otherwise why libcurl cannot be used (the functions above are then not to be called).
  std::string error;
  bool usable() const { return error.empty(); }
};

// Opens the first of `names` that opens, resolves the table and initialises curl. The library
// stays open for the life of the process.
CurlLibrary openCurlLibrary(const std::vector<std::string>& names);

// openCurlLibrary's table, kept for the life of the process (as the library itself is: a
// transfer may outlive the client that opened it).
const CurlLibrary& keptCurlLibrary(const std::vector<std::string>& names);

// The installed libcurl, opened at the first call from any thread (once; later callers wait
// for the first).
const CurlLibrary& curlLibrary();

}  // namespace plat::net
