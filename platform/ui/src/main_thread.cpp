/*
 * Aborts with a message naming the call site when UI code runs off the main thread. With no
 * current context, nothing is checked.
 */
#include "plat/ui/main_thread.h"

#include <cstdio>
#include <cstdlib>

#include "plat/context.h"

namespace plat::ui {

void assertMainThread(const char* where) {
  auto* ctx = plat::Context::currentOrNull();
  if (!ctx || ctx->dispatcher().isMainThread()) return;
  std::fprintf(stderr, "UI toolkit called off the main thread: %s\n", where);
  std::fflush(stderr);
  std::abort();
}

}  // namespace plat::ui
