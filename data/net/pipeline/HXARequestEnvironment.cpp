/*
 * Supplies the request pipeline's view of the app. A provider installed per context returns the
 * environment, and current() falls back to a shared empty one whose config is null, whose tokens
 * are absent and whose limit checks are false. The base methods derive the user agent, the login
 * state and localized texts from that environment.
 */
#include "HXARequestEnvironment.h"

#include <mutex>

#include "plat/context.h"
#include "plat/json.h"
#include "plat/locale.h"

namespace {

class EmptyEnvironment final : public HXARequestEnvironment {
 public:
  plat::Json getConfig(const std::string&) override { return nullptr; }
  std::optional<std::string> getAuthToken() const override { return std::nullopt; }
  bool isGuestMode() const override { return false; }
  std::optional<std::string> getGuestAuthToken() const override { return std::nullopt; }
  std::string getDeviceCode() override { return {}; }
  bool checkPlayLimit(const std::string&, const std::string&) override { return false; }
  bool checkDownloadLimit(const std::string&, const std::string&) override { return false; }
};

struct EnvironmentSlot {
  std::mutex mu;
  HXARequestEnvironment::Provider provider;
};

}  // namespace

std::string HXARequestEnvironment::userAgent() {
  plat::Json ua = getConfig("ua");
  return ua.is_string() ? ua.get<std::string>() : std::string();
}

bool HXARequestEnvironment::isLoggedIn() const {
  auto token = getAuthToken();
  return token && !token->empty();
}

std::string HXARequestEnvironment::localized(const std::string& key) const {
  return plat::systemLocalizedString(plat::Context::current().bundle(), key);
}

// The base version fetches nothing; it only posts done to the main queue.
void HXARequestEnvironment::refetchConfiguration(std::function<void()> done) {
  plat::Context::current().dispatcher().main().async(std::move(done));
}

// The provider is copied under the lock and called after the lock is released, so a provider that
// itself calls install or current does not deadlock on the mutex. A null result from the provider
// also falls back to the empty environment.
std::shared_ptr<HXARequestEnvironment> HXARequestEnvironment::current() {
  auto& slot = plat::Context::current().state<EnvironmentSlot>();
  Provider provider;
  {
    std::lock_guard lock(slot.mu);
    provider = slot.provider;
  }
  if (provider)
    if (auto environment = provider()) return environment;
  static const auto empty = std::make_shared<EmptyEnvironment>();
  return empty;
}

void HXARequestEnvironment::install(Provider provider) {
  auto& slot = plat::Context::current().state<EnvironmentSlot>();
  std::lock_guard lock(slot.mu);
  slot.provider = std::move(provider);
}

std::string HXARequestEnvironment::localizedText(const std::string& key) { return current()->localized(key); }
