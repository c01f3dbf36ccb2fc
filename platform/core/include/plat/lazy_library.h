#pragma once
// A shared library opened at the first call into it (dlopen) instead of at process start, for
// big libraries a launch does not need (libmpv and its codecs until something plays, SDL until a
// window opens). A wrapper file defines the library's functions under their own names with
// PLAT_LAZY_FUNCTION / PLAT_LAZY_PROCEDURE; each forwards to the library's function, found once.
// When the library or a function is missing, functions answer their fallback value and
// procedures do nothing, so callers see the library's own "could not start" answer.
// Thread-safe: dlopen and dlsym are, and each function's lookup is a static local.
#include <dlfcn.h>

#include <chrono>
#include <initializer_list>

namespace plat {

// Library opens held back while a launch builds its first screen. dlopen keeps the loader's
// thread-storage lock while it maps and relocates a library and the ones it needs, and every
// thread start (pthread_create) takes that lock: an open of a big library on another thread
// (libcurl and its thirty libraries, libpulse and its own) stalls each thread the launching
// thread starts meanwhile, and a launch starts dozens (the font machinery starts two per new
// font), and draws its first frame with new fonts again (the text at the screen's scale). The
// launching thread holds opens; others wait in awaitLibraryOpens until it releases them or
// kLibraryOpenHoldLimit has passed since the hold began, and its own opens never wait.
inline constexpr std::chrono::milliseconds kLibraryOpenHoldLimit{1000};
void holdLibraryOpens(std::chrono::milliseconds limit = kLibraryOpenHoldLimit);
void releaseLibraryOpens();
void awaitLibraryOpens();
// How many threads wait in awaitLibraryOpens now.
int libraryOpensWaiting();

class LazyLibrary {
 public:
  // Opens the first of the names that opens (the SONAME first). Made as a function-local static
  // of the wrapper file, so it opens at the first call, once, whatever the thread.
  LazyLibrary(std::initializer_list<const char*> names) {
    awaitLibraryOpens();
    // RTLD_LOCAL: the library's symbols stay out of the global scope (the wrappers hold them).
    for (const char* name : names) {
      if ((handle_ = dlopen(name, RTLD_NOW | RTLD_LOCAL))) break;
    }
  }
  LazyLibrary(const LazyLibrary&) = delete;
  LazyLibrary& operator=(const LazyLibrary&) = delete;

  bool isOpen() const { return handle_ != nullptr; }

  template <class F>
  F* symbol(const char* name) const {
    return handle_ ? reinterpret_cast<F*>(dlsym(handle_, name)) : nullptr;
  }

 private:
  void* handle_ = nullptr;
};

}  // namespace plat

// Defines `plat::LazyLibrary& accessor()`, the library opened under the first name that opens.
#define PLAT_LAZY_LIBRARY(accessor, ...)           \
  plat::LazyLibrary& accessor() {                  \
    static plat::LazyLibrary library{__VA_ARGS__}; \
    return library;                                \
  }

// `library` names the accessor defined by PLAT_LAZY_LIBRARY.
#define PLAT_LAZY_FUNCTION(library, ret, name, params, args, fallback) \
  ret name params {                                                   \
    static auto* const fn = library().symbol<decltype(name)>(#name);  \
    if (!fn) return fallback;                                         \
    return fn args;                                                   \
  }

#define PLAT_LAZY_PROCEDURE(library, name, params, args)              \
  void name params {                                                  \
    static auto* const fn = library().symbol<decltype(name)>(#name);  \
    if (fn) fn args;                                                  \
  }
