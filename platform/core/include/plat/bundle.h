#pragma once
// The app bundle: localisation tables in one folder per language ("en.lproj", "zh-Hans.lproj",
// "zh-Hant.lproj", and "Base.lproj" as the fall-back), images by name and the version texts.
// Tables are JSON objects of key → text in "<lang>.lproj/<table>.json".
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace plat {

class Bundle {
 public:
  explicit Bundle(std::filesystem::path root);
  // VEXO_BUNDLE when set, else the resources folder this build was made from.
  static std::filesystem::path defaultRoot();

  const std::filesystem::path& root() const { return root_; }

  // Looks the key up in the language's table, then in the base table; a key found in neither
  // comes back as itself. An empty or unknown language reads the base table.
  std::string localizedString(const std::string& key, const std::string& language,
                              const std::string& table = "Localizable") const;
  bool hasLocalization(const std::string& language) const;
  std::vector<std::string> localizations() const;

  // "images/<name>.png" (or @2x/@3x, or .svg); none when the bundle has no such image.
  std::optional<std::filesystem::path> imagePath(const std::string& name) const;
  std::optional<std::filesystem::path> resourcePath(const std::string& name, const std::string& ext) const;

  std::string shortVersion() const;
  std::string bundleVersion() const;

 private:
  const std::map<std::string, std::string>* table(const std::string& folder, const std::string& table) const;
  std::string info(const std::string& key) const;

  std::filesystem::path root_;
  mutable std::mutex mu_;
  mutable std::map<std::string, std::optional<std::map<std::string, std::string>>> tables_;
};

}  // namespace plat
