#pragma once
// What the data layer needs of the app: the configuration values, the bearer tokens and the
// login state, the device code and the user-agent token, the texts of the chosen language, and
// a place to report usage-limit answers. The request pipeline, the data sync and the backups
// read it; the app manager implements it and installs itself when it is made. The data layer
// never reaches the app manager, the language tables or any screen directly.
//
// Read from the thread that issues a request (the main thread, or the data sync's queue), so
// implementations answer from any thread.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "plat/json_fwd.h"

class HXARequestEnvironment {
 public:
  virtual ~HXARequestEnvironment() = default;

  // A configuration value ("urls", "cache_rules", "payload", "ua", …); null when absent.
  virtual plat::Json getConfig(const std::string& key) = 0;
  virtual std::optional<std::string> getAuthToken() const = 0;
  virtual bool isGuestMode() const = 0;
  virtual std::optional<std::string> getGuestAuthToken() const = 0;
  virtual std::string getDeviceCode() = 0;
  // Signed in to an account (not a guest). The default: an account token is held.
  virtual bool isLoggedIn() const;
  // The first component of every request's User-Agent: the configuration's "ua" text, or an
  // empty text when it has none.
  virtual std::string userAgent();
  // The text of a language-table key ("error.network", "backup.success") in the language the
  // user chose. The default reads the bundle's table of the system's language.
  virtual std::string localized(const std::string& key) const;

  // Usage limits. True when the failure (code, message) is a play- or download-limit answer;
  // the implementation tells the user (the app manager shows its popup). The wrappers then
  // report the failure with their limit codes.
  virtual bool checkPlayLimit(const std::string& code, const std::string& message) = 0;
  virtual bool checkDownloadLimit(const std::string& code, const std::string& message) = 0;

  // Fetches the bootstrap document again because an answer showed that the payload key in use
  // is stale; `done` runs on the main queue once that fetch has ended, whatever its outcome.
  // Called on the main thread. The default fetches nothing.
  virtual void refetchConfiguration(std::function<void()> done);

  // The environment of the current context. Before one is installed it is an empty one: no
  // configuration (so no endpoint), no tokens, no device code, no limits.
  static std::shared_ptr<HXARequestEnvironment> current();
  // Installs the provider of the current context's environment (called on every lookup).
  using Provider = std::function<std::shared_ptr<HXARequestEnvironment>()>;
  static void install(Provider provider);
  // Shorthand for current()->localized(key).
  static std::string localizedText(const std::string& key);
};
