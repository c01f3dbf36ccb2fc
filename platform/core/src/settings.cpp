/*
 * Holds deployment settings as one JSON object behind a pointer. The object is loaded from the
 * file that resolvePath picks, or built from JSON, and it is read through typed lookups. A lookup
 * returns nothing for a key that is missing or of the wrong type. A failed load or non-object
 * input leaves the empty object built by the constructor. Copies duplicate the whole object.
 */
#include "plat/settings.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "plat/json.h"
#include "plat/json_depth.h"
#include "plat/log.h"

namespace plat {

Settings::Settings() : values_(std::make_unique<Json>(Json::object())) {}
Settings::~Settings() = default;
Settings::Settings(const Settings& o) : values_(std::make_unique<Json>(*o.values_)), source_(o.source_) {}
Settings& Settings::operator=(const Settings& o) {
  if (this != &o) {
    *values_ = *o.values_;
    source_ = o.source_;
  }
  return *this;
}

std::filesystem::path Settings::resolvePath(const std::filesystem::path& bundleRoot) {
  // VEXO_SETTINGS wins outright and is returned even when no file exists there.
  if (const char* v = std::getenv("VEXO_SETTINGS"); v && *v) return v;
  std::filesystem::path config;
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x && *x) {
    config = x;
  } else if (const char* h = std::getenv("HOME"); h && *h) {
    config = std::filesystem::path(h) / ".config";
  }
  if (!config.empty()) {
    auto user = config / "vexo" / "settings.json";
    std::error_code ec;
    // The user file counts only if it is a regular file; an error while checking counts as absent
    // and falls through to the bundled default.
    if (std::filesystem::is_regular_file(user, ec)) return user;
  }
  return bundleRoot / "settings.default.json";
}

Settings Settings::load(const std::filesystem::path& file) {
  Settings s;
  // The path is recorded even when reading fails.
  s.source_ = file;
  std::ifstream in(file);
  if (!in) {
    log("⚠️ 未找到部署设置文件: " + file.string());
    return s;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  auto j = parseJson(ss.str());
  if (!j.is_object()) {
    log("❌ 部署设置文件不是 JSON 对象: " + file.string());
    // A missing file or a document that is not an object yields empty settings, not an error, so
    // every lookup falls back to its caller's default.
    return s;
  }
  *s.values_ = std::move(j);
  return s;
}

Settings Settings::fromJson(const Json& values) {
  Settings s;
  if (values.is_object()) *s.values_ = values;
  return s;
}

std::optional<std::string> Settings::string(const std::string& key) const {
  auto it = values_->find(key);
  if (it == values_->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::vector<std::string> Settings::strings(const std::string& key) const {
  std::vector<std::string> out;
  auto it = values_->find(key);
  if (it == values_->end() || !it->is_array()) return out;
  for (const auto& v : *it) {
    // Elements that are not strings are skipped: ["a", 1, "b"] gives {"a", "b"}.
    if (v.is_string()) out.push_back(v.get<std::string>());
  }
  return out;
}

const Json& Settings::raw() const { return *values_; }

}  // namespace plat
