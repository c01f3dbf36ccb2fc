#pragma once
// A context of a benchmark's own: its folders under `root`, its main loop and workers on
// `dispatcher`, the given settings; installed as the current context.
#include <filesystem>
#include <memory>
#include <utility>

#include "plat/context.h"
#include "plat/json.h"
#include "plat/thread_dispatcher.h"

namespace bench {

inline std::unique_ptr<plat::Context> installContext(const std::filesystem::path& root,
                                                     std::shared_ptr<plat::ThreadDispatcher> dispatcher,
                                                     const plat::Json& settings = plat::Json::object()) {
  plat::Context::Options o;
  o.dispatcher = std::move(dispatcher);
  o.sandbox = plat::Sandbox::underRoot(root);
  o.settings = plat::Settings::fromJson(settings);
  auto ctx = std::make_unique<plat::Context>(std::move(o));
  ctx->install();
  return ctx;
}

}  // namespace bench
