/*
 * Opens libcurl at run time and fills a CurlLibrary table of function pointers, recording any
 * failure in its error string instead of stopping the program. openCurlLibrary tries each name in
 * turn, resolves every symbol, and runs curl_global_init only when all symbols were found.
 * curlLibrary keeps one table in a function-local static. keptCurlLibrary opens a new table on
 * each call and keeps every table in a list, so each returned reference stays valid for the life
 * of the process.
 */
#include "curl_library.h"

#include <dlfcn.h>

#include <list>
#include <mutex>
#include <type_traits>

#include "plat/lazy_library.h"

#ifndef VEXO_CURL_SONAME
#define VEXO_CURL_SONAME "libcurl.so.4"
#endif

namespace plat::net {

CurlLibrary openCurlLibrary(const std::vector<std::string>& names) {
  CurlLibrary lib;
  void* handle = nullptr;
  std::string why;
  plat::awaitLibraryOpens();
  for (const auto& name : names) {
    // RTLD_LOCAL: curl's symbols (and its libraries') stay out of the global scope.
    if ((handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL))) break;
    // dlerror is read after each failed dlopen, so only the last name's message survives: if names
    // {"a", "b"} both fail, the error reports b's message.
    if (const char* e = dlerror()) why = e;
  }
  if (!handle) {
    // An empty names list leaves handle null and why empty, so the error then carries no ": "
    // suffix.
    lib.error = "the network library (libcurl) could not be loaded" + (why.empty() ? std::string() : ": " + why);
    return lib;
  }
  std::string missing;
  // resolve casts dlsym's void* to the member's own pointer type. A symbol that is not found
  // leaves its member null and adds its name to a comma-separated list, e.g. "curl_multi_assign,
  // curl_multi_cleanup".
  auto resolve = [&](auto& member, const char* symbol) {
    member = reinterpret_cast<std::remove_reference_t<decltype(member)>>(dlsym(handle, symbol));
    if (!member) missing += (missing.empty() ? "" : ", ") + std::string(symbol);
  };
  resolve(lib.global_init, "curl_global_init");
  resolve(lib.easy_strerror, "curl_easy_strerror");
  resolve(lib.easy_init, "curl_easy_init");
  resolve(lib.easy_setopt, "curl_easy_setopt");
  resolve(lib.easy_getinfo, "curl_easy_getinfo");
  resolve(lib.easy_reset, "curl_easy_reset");
  resolve(lib.easy_cleanup, "curl_easy_cleanup");
  resolve(lib.multi_init, "curl_multi_init");
  resolve(lib.multi_setopt, "curl_multi_setopt");
  resolve(lib.multi_assign, "curl_multi_assign");
  resolve(lib.multi_add_handle, "curl_multi_add_handle");
  resolve(lib.multi_remove_handle, "curl_multi_remove_handle");
  resolve(lib.multi_socket_action, "curl_multi_socket_action");
  resolve(lib.multi_info_read, "curl_multi_info_read");
  resolve(lib.multi_cleanup, "curl_multi_cleanup");
  resolve(lib.slist_append, "curl_slist_append");
  resolve(lib.slist_free_all, "curl_slist_free_all");
  if (!missing.empty()) {
    lib.error = "the network library (libcurl) lacks " + missing;
  } else if (const CURLcode code = lib.global_init(CURL_GLOBAL_DEFAULT); code != CURLE_OK) {
    lib.error = std::string("the network library (libcurl) could not start: ") + lib.easy_strerror(code);
  }
  return lib;
}

const CurlLibrary& keptCurlLibrary(const std::vector<std::string>& names) {
  static std::mutex mu;
  static std::list<CurlLibrary> kept;
  std::lock_guard lock(mu);
  // A std::list never moves its earlier elements when one is added, so references from earlier
  // calls stay valid. The mutex also keeps two calls from running curl_global_init at once.
  return kept.emplace_back(openCurlLibrary(names));
}

const CurlLibrary& curlLibrary() {
  // A function-local static: opened once, whatever the thread; curl_global_init runs inside it,
  // so never twice at once.
  static const CurlLibrary library = openCurlLibrary({VEXO_CURL_SONAME, "libcurl.so"});
  return library;
}

}  // namespace plat::net
