#include "plat/context.h"

#include <atomic>
#include <stdexcept>

namespace plat {

namespace {
// The one process-wide pointer: which context is installed. Everything else hangs off it.
std::atomic<Context*> gCurrent{nullptr};
}  // namespace

Context::Context(Options options)
    : dispatcher_(std::move(options.dispatcher)),
      sandbox_(std::move(options.sandbox)),
      profile_(std::move(options.profile)) {
  if (!dispatcher_) throw std::invalid_argument("Context needs a dispatcher");
  auto bundleRoot = options.bundleRoot.empty() ? Bundle::defaultRoot() : options.bundleRoot;
  bundle_ = std::make_unique<Bundle>(bundleRoot);
  settings_ = options.settings ? *options.settings : Settings::load(Settings::resolvePath(bundleRoot));
  sandbox_.createAll();
  // Written on a queue of their own, coalesced: a change never writes the file on the thread
  // that makes it.
  preferences_ = std::make_unique<Preferences>(sandbox_.preferencesFile(), dispatcher_->serial("preferences"),
                                               dispatcher_->clock());
}

Context::~Context() {
  releaseShared();
  // The services leave the context before any of them is destroyed: their destructors (and the
  // views they free) may look services up again, and then find none.
  decltype(services_) services;
  decltype(serviceOrder_) order;
  {
    std::lock_guard lock(sharedMu_);
    services.swap(services_);
    order.swap(serviceOrder_);
  }
  services.clear();
  while (!order.empty()) order.pop_back();
  preferences_.reset();
  uninstall();
}

Context& Context::current() {
  auto* c = gCurrent.load();
  if (!c) throw std::logic_error("no platform context is installed");
  return *c;
}

Context* Context::currentOrNull() { return gCurrent.load(); }

void Context::install() { gCurrent.store(this); }

void Context::uninstall() {
  Context* self = this;
  gCurrent.compare_exchange_strong(self, nullptr);
}

void Context::releaseShared() {
  std::vector<std::shared_ptr<void>> managers, states;
  {
    std::lock_guard lock(sharedMu_);
    managers.swap(sharedOrder_);
    shared_.clear();
    states.swap(stateOrder_);
    states_.clear();
  }
  // Newest first, outside the lock: destructors may reach the context again.
  while (!managers.empty()) managers.pop_back();
  while (!states.empty()) states.pop_back();
}

}  // namespace plat
