/*
 * Keeps the configuration row in the current context's state, as a JSON object of field name to
 * value. Every read and write calls setUp first, so a row cleared by deleteAllRows is refilled
 * with the defaults on next use. Object-valued keys are stored as text under the key plus "_json"
 * and parsed again on each read; every other key answers its stored value as it is.
 */
#include "HXAAppConfigStore.h"

#include "plat/context.h"
#include "plat/json.h"
#include "plat/log.h"
#include "plat/strings.h"

namespace {

// The row of the moment: field name → value; fields without a value are absent.
struct ConfigRow {
  // False until setUp fills the row; deleteAllRows sets it back so that the defaults return.
  bool present = false;
  plat::Json fields = plat::Json::object();
};

// The row lives in the current context's state, so a different context reads and writes a
// different row.
ConfigRow& row() { return plat::Context::current().state<ConfigRow>(); }

plat::Json defaults() {
  auto& ctx = plat::Context::current();
  return plat::Json{{"name", "青柚坊"},
                    {"email", ctx.settings().string(plat::Settings::kContactEmail).value_or("")},
                    {"ua", "pelrin_fm"},
                    {"feedback_url", ""},
                    {"notice_date", "0"},
                    {"notice_renewal_code", "0"},
                    {"comment_voice_max_seconds", "3600"},
                    {"cache_size", "500"},
                    {"sync_interval", "300"},
                    {"play_error_msg", "播放错误"},
                    {"payload_json", "{}"},
                    {"cache_rules_json", "{}"},
                    {"urls_json", "{}"},
                    {"share_config_json", "{}"},
                    {"reward_json", "{}"},
                    {"upgrade_popup_json", "{}"},
                    {"rate_limit_popup_json", "{}"},
                    {"play_limit_popup_json", "{}"},
                    {"download_limit_popup_json", "{}"},
                    {"popup_notices_json", "{}"},
                    {"chat_greetings_json", "{}"},
                    {"removeAdTime", 0}};
}

// Keys answered by parsing the field named key + "_json": getConfig("urls") parses the text of
// "urls_json", "{}" by default, into an empty object.
const char* const kObjectKeys[] = {"payload",         "urls",          "cache_rules",          "share_config",
                                   "reward",          "upgrade_popup", "rate_limit_popup",     "play_limit_popup",
                                   "download_limit_popup", "popup_notices", "chat_greetings"};

}  // namespace

void HXAAppConfigStore::setUp() {
  auto& r = row();
  if (!r.present) {
    r.fields = defaults();
    r.present = true;
  }
}

void HXAAppConfigStore::deleteAllRows() {
  auto& r = row();
  r.present = false;
  r.fields = plat::Json::object();
}

plat::Json HXAAppConfigStore::getConfig(const std::string& key) {
  setUp();
  const auto& fields = row().fields;
  for (const char* k : kObjectKeys) {
    if (key != k) continue;
    auto it = fields.find(key + "_json");
    // A missing, non-string or empty text answers null instead of throwing.
    if (it == fields.end() || !it->is_string() || it->get<std::string>().empty()) return nullptr;
    plat::Json j = plat::Json::parse(it->get<std::string>(), nullptr, false);
    if (j.is_discarded()) {
      plat::log(plat::str::fmt("JSON 解析失败: %@", "parse error"));
      return nullptr;
    }
    return j;
  }
  // Any other key answers its stored value, so asking for "urls_json" by its full name returns the
  // raw text.
  auto it = fields.find(key);
  if (it != fields.end()) return *it;
  if (key == "play_error_msg") return "播放错误了";
  // Reached by a key absent from the row, such as one erased by setFields; only "play_error_msg"
  // has a fallback.
  throw HXAConfigKeyError("获取App配置项错误", plat::str::fmt("键（%@）错误", key));
}

void HXAAppConfigStore::setConfigWithKey(const std::string& key, const plat::Json& value) {
  setUp();
  auto& fields = row().fields;
  // Only fields already in the row can be set; setFields is the way to add new keys.
  if (!fields.contains(key)) throw HXAConfigKeyError("设置App配置项错误", "键（key）错误");
  fields[key] = value;
}

void HXAAppConfigStore::setFields(const std::map<std::string, plat::Json>& values) {
  setUp();
  auto& fields = row().fields;
  for (const auto& [k, v] : values) {
    // A null value removes the field, so a later getConfig on it throws (or answers null for an
    // object key); any other value adds or replaces the field.
    if (v.is_null()) fields.erase(k);
    else fields[k] = v;
  }
}
