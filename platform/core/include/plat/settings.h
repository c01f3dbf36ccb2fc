#pragma once
// Deployment values: what a real deployment supplies (mirror base URLs, analytics app key,
// store lookup and page addresses, store identifier, contact address, fingerprint salt). They
// are read from one JSON settings file; none is compiled in.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plat/json_fwd.h"

namespace plat {

class Settings {
 public:
  Settings();
  ~Settings();
  Settings(const Settings&);
  Settings& operator=(const Settings&);

  // VEXO_SETTINGS when set; else the user's config folder ("vexo/settings.json") when the file
  // exists; else the bundle's "settings.default.json".
  static std::filesystem::path resolvePath(const std::filesystem::path& bundleRoot);
  // Reads the file; a missing or malformed file gives empty settings and a log line.
  static Settings load(const std::filesystem::path& file);
  static Settings fromJson(const Json& values);

  std::optional<std::string> string(const std::string& key) const;
  std::vector<std::string> strings(const std::string& key) const;
  const Json& raw() const;
  const std::filesystem::path& source() const { return source_; }

  // The keys the app reads.
  static constexpr const char* kMirrors = "mirrors";
  static constexpr const char* kAnalyticsAppKey = "analytics_app_key";
  static constexpr const char* kStoreLookupUrl = "store_lookup_url";
  static constexpr const char* kStorePageUrl = "store_page_url";
  static constexpr const char* kStoreWebUrl = "store_web_url";
  static constexpr const char* kAppStoreId = "app_store_id";
  static constexpr const char* kContactEmail = "contact_email";
  static constexpr const char* kFingerprintSalt = "fingerprint_salt";

 private:
  std::unique_ptr<Json> values_;
  std::filesystem::path source_;
};

}  // namespace plat
