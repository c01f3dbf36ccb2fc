#pragma once
// The configuration row "app" as the app manager reads and writes it: built-in defaults at the
// first launch, then values taken over from the bootstrap document. getConfig answers parsed
// JSON for the object-valued keys and the stored value for the others.
#include <map>
#include <stdexcept>
#include <string>

#include "plat/json_fwd.h"

// Raised for a key that is not a field holding a value; never caught.
class HXAConfigKeyError : public std::runtime_error {
 public:
  HXAConfigKeyError(std::string name, std::string reason)
      : std::runtime_error(name + ": " + reason), name_(std::move(name)), reason_(std::move(reason)) {}
  const std::string& name() const { return name_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string name_, reason_;
};

class HXAAppConfigStore {
 public:
  static void setUp();
  static void deleteAllRows();
  static plat::Json getConfig(const std::string& key);
  static void setConfigWithKey(const std::string& key, const plat::Json& value);
  // Sets several fields at once and saves the row once.
  static void setFields(const std::map<std::string, plat::Json>& fields);
};
