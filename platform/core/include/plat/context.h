#pragma once
// The per-process context: owns the dispatcher, clocks, preferences, sandbox, bundle, settings,
// the notification centre, the device profile, every platform service and the slots of the
// app's shared managers. Tests make one per test, so no manager outlives its test.
#include <functional>
#include <memory>
#include <mutex>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "plat/bundle.h"
#include "plat/device.h"
#include "plat/dispatch.h"
#include "plat/log.h"
#include "plat/notification.h"
#include "plat/preferences.h"
#include "plat/sandbox.h"
#include "plat/settings.h"

namespace plat {

class Context {
 public:
  struct Options {
    std::shared_ptr<Dispatcher> dispatcher;  // required
    Sandbox sandbox;
    std::filesystem::path bundleRoot;        // empty: Bundle::defaultRoot()
    std::optional<Settings> settings;        // none: read from Settings::resolvePath
    DeviceProfile profile = DeviceProfile::notchedPhone();
  };

  explicit Context(Options options);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  // The installed context; throws std::logic_error when none is installed.
  static Context& current();
  static Context* currentOrNull();
  void install();
  void uninstall();

  Dispatcher& dispatcher() { return *dispatcher_; }
  Clock& clock() { return dispatcher_->clock(); }
  NotificationCenter& notifications() { return notifications_; }
  Preferences& preferences() { return *preferences_; }
  const Sandbox& sandbox() const { return sandbox_; }
  const Bundle& bundle() const { return *bundle_; }
  const Settings& settings() const { return settings_; }
  DeviceProfile& profile() { return profile_; }
  Log& log() { return log_; }

  // The shared instance of an app manager, made on first use (T::create() when T has one).
  template <class T>
  std::shared_ptr<T> shared() {
    std::lock_guard lock(sharedMu_);
    auto key = std::type_index(typeid(T));
    if (auto it = shared_.find(key); it != shared_.end()) return std::static_pointer_cast<T>(it->second);
    std::shared_ptr<T> made;
    if constexpr (requires { T::create(); }) {
      made = T::create();
    } else {
      made = std::make_shared<T>();
    }
    // A manager's creation may have reached its own shared instance already.
    if (auto it = shared_.find(key); it != shared_.end()) return std::static_pointer_cast<T>(it->second);
    shared_.emplace(key, made);
    sharedOrder_.push_back(made);
    return made;
  }
  template <class T>
  bool hasShared() const {
    std::lock_guard lock(sharedMu_);
    return shared_.count(std::type_index(typeid(T))) > 0;
  }

  // Platform services (HTTP client, media engine, …), installed by main or by the test platform.
  template <class T>
  void setService(std::shared_ptr<T> service) {
    std::lock_guard lock(sharedMu_);
    services_[std::type_index(typeid(T))] = service;
    serviceOrder_.push_back(service);
  }
  template <class T>
  std::shared_ptr<T> service() const {
    std::lock_guard lock(sharedMu_);
    auto it = services_.find(std::type_index(typeid(T)));
    return it == services_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }
  template <class T>
  T& require() const {
    auto s = service<T>();
    if (!s) throw std::logic_error(std::string("platform service not installed: ") + typeid(T).name());
    return *s;
  }

  // Class-level state of the app's class-operation services (QVNetwork, the API catalogue, …).
  template <class T>
  T& state() {
    std::lock_guard lock(sharedMu_);
    auto key = std::type_index(typeid(T));
    auto it = states_.find(key);
    if (it == states_.end()) {
      auto made = std::make_shared<T>();
      it = states_.emplace(key, made).first;
      stateOrder_.push_back(made);
    }
    return *std::static_pointer_cast<T>(it->second);
  }

  // Frees the app's managers and class-level state (newest first); services stay.
  void releaseShared();

 private:
  std::shared_ptr<Dispatcher> dispatcher_;
  Sandbox sandbox_;
  std::unique_ptr<Bundle> bundle_;
  Settings settings_;
  DeviceProfile profile_;
  Log log_;
  NotificationCenter notifications_;
  std::unique_ptr<Preferences> preferences_;

  mutable std::recursive_mutex sharedMu_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> shared_;
  std::vector<std::shared_ptr<void>> sharedOrder_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
  std::vector<std::shared_ptr<void>> stateOrder_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> services_;
  std::vector<std::shared_ptr<void>> serviceOrder_;
};

}  // namespace plat
