/*
 * Looks up localized strings, images and other files under one root folder. String tables are JSON
 * objects in "<language>.lproj" folders. Each is loaded once per folder and name and kept in a
 * cache under a mutex, and a table that is missing or malformed is cached as absent too. A string
 * lookup tries the language's folder, then "Base.lproj", then gives back the key itself. Image,
 * resource and Info.json lookups go to the file system again on each call.
 */
#include "plat/bundle.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "plat/json.h"
#include "plat/json_depth.h"
#include "plat/log.h"

#ifndef VEXO_DEFAULT_BUNDLE
#define VEXO_DEFAULT_BUNDLE "resources"
#endif

namespace plat {

namespace {
// An empty language means the base folder: "" gives "Base.lproj" and "fr" gives "fr.lproj".
std::string folderFor(const std::string& language) { return language.empty() ? "Base.lproj" : language + ".lproj"; }

// Gives none when the file cannot be opened or parseJson rejects its text, which includes nesting
// deeper than parseJson's limit.
std::optional<Json> readJson(const std::filesystem::path& p) {
  std::ifstream in(p);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  auto j = parseJson(ss.str());
  if (j.is_discarded()) return std::nullopt;
  return j;
}
}  // namespace

Bundle::Bundle(std::filesystem::path root) : root_(std::move(root)) {}

std::filesystem::path Bundle::defaultRoot() {
  if (const char* v = std::getenv("VEXO_BUNDLE"); v && *v) return v;
  return VEXO_DEFAULT_BUNDLE;
}

// The cache key is "folder/name". Returns null when the table is missing or is not a JSON object.
const std::map<std::string, std::string>* Bundle::table(const std::string& folder, const std::string& name) const {
  std::lock_guard lock(mu_);
  auto key = folder + "/" + name;
  auto it = tables_.find(key);
  if (it == tables_.end()) {
    std::optional<std::map<std::string, std::string>> loaded;
    auto path = root_ / folder / (name + ".json");
    if (auto j = readJson(path)) {
      if (j->is_object()) {
        loaded.emplace();
        for (auto e = j->begin(); e != j->end(); ++e) {
          // Values that are not strings are dropped without a warning.
          if (e.value().is_string()) (*loaded)[e.key()] = e.value().get<std::string>();
        }
      } else {
        log("⚠️ 语言表格式错误: " + path.string());
      }
    }
    // An empty result is stored as well, so a missing file is not looked for again by this bundle.
    it = tables_.emplace(key, std::move(loaded)).first;
  }
  return it->second ? &*it->second : nullptr;
}

// For example, when key "ok" is in neither the language table nor the base table, the result is
// "ok".
std::string Bundle::localizedString(const std::string& key, const std::string& language, const std::string& name) const {
  if (!language.empty()) {
    if (auto* t = table(folderFor(language), name)) {
      if (auto it = t->find(key); it != t->end()) return it->second;
    }
  }
  if (auto* t = table(folderFor(""), name)) {
    if (auto it = t->find(key); it != t->end()) return it->second;
  }
  return key;
}

bool Bundle::hasLocalization(const std::string& language) const {
  std::error_code ec;
  return std::filesystem::is_directory(root_ / folderFor(language), ec);
}

std::vector<std::string> Bundle::localizations() const {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(root_, ec)) {
    auto n = e.path().filename().string();
    // The size check rules out a folder named only ".lproj". "en.lproj" gives "en"; "Base.lproj"
    // is left out.
    if (e.is_directory() && n.size() > 6 && n.ends_with(".lproj") && n != "Base.lproj") out.push_back(n.substr(0, n.size() - 6));
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<std::filesystem::path> Bundle::imagePath(const std::string& name) const {
  // Names that hold '/' or ".." are refused, so the name cannot leave the images folder.
  if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos) return std::nullopt;
  for (const char* suffix : {".png", "@2x.png", "@3x.png", ".svg", ".jpg"}) {
    auto p = root_ / "images" / (name + suffix);
    std::error_code ec;
    if (std::filesystem::is_regular_file(p, ec)) return p;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> Bundle::resourcePath(const std::string& name, const std::string& ext) const {
  // Unlike imagePath, '/' is allowed here, so a name can reach a file in a subfolder; only ".." is
  // refused.
  if (name.empty() || name.find("..") != std::string::npos) return std::nullopt;
  auto p = root_ / (ext.empty() ? name : name + "." + ext);
  std::error_code ec;
  if (std::filesystem::is_regular_file(p, ec)) return p;
  return std::nullopt;
}

std::string Bundle::info(const std::string& key) const {
  auto j = readJson(root_ / "Info.json");
  // A missing file, a top level that is not an object, or a value that is not a string all give
  // "".
  if (!j || !j->is_object() || !(*j)[key].is_string()) return {};
  return (*j)[key].get<std::string>();
}

std::string Bundle::shortVersion() const { return info("CFBundleShortVersionString"); }
std::string Bundle::bundleVersion() const { return info("CFBundleVersion"); }

}  // namespace plat
