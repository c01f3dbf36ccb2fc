/*
 * Describes the "app" table row: a schema that binds each member to a stored column, the
 * first-launch defaults, and the conversions between the row and JSON. Rows are built from
 * dictionaries through setValueForField, which turns a JSON value into the member's type or
 * refuses it. dictionaryForm goes the other way, and the typed accessors parse the "_json" texts.
 * The schema is the one list of field names: isField, setValueForField and dictionaryForm all look
 * names up in it, so a member left out of it can be neither set by name nor read back.
 */
#include "vexo/config/HXAAppModel.h"

#include "plat/context.h"
#include "plat/json.h"
#include "plat/json_depth.h"
#include "plat/log.h"
#include "plat/strings.h"

using plat::Json;
using plat::store::Schema;
using plat::store::SchemaBuilder;

// Built once, on the first call, and shared by every row. Its field list decides which names
// isField accepts and the order in which dictionaryForm walks the members.
const Schema& HXAAppModel::storeSchema() {
  using M = HXAAppModel;
  static const Schema schema = SchemaBuilder<M>("HXAAppModel", "app")
                                   .field("name", &M::name)
                                   .field("email", &M::email)
                                   .field("ua", &M::ua)
                                   .field("feedback_url", &M::feedback_url)
                                   .field("hotsearch", &M::hotsearch)
                                   .field("notice_date", &M::notice_date)
                                   .field("notice_renewal_code", &M::notice_renewal_code)
                                   .field("comment_voice_max_seconds", &M::comment_voice_max_seconds)
                                   .field("cache_size", &M::cache_size)
                                   .field("sync_interval", &M::sync_interval)
                                   .field("play_error_msg", &M::play_error_msg)
                                   .field("payload_json", &M::payload_json)
                                   .field("cache_rules_json", &M::cache_rules_json)
                                   .field("urls_json", &M::urls_json)
                                   .field("share_config_json", &M::share_config_json)
                                   .field("reward_json", &M::reward_json)
                                   .field("upgrade_popup_json", &M::upgrade_popup_json)
                                   .field("rate_limit_popup_json", &M::rate_limit_popup_json)
                                   .field("play_limit_popup_json", &M::play_limit_popup_json)
                                   .field("download_limit_popup_json", &M::download_limit_popup_json)
                                   .field("popup_notices_json", &M::popup_notices_json)
                                   .field("chat_greetings_json", &M::chat_greetings_json)
                                   .field("removeAdTime", &M::removeAdTime)
                                   .build();
  return schema;
}

// Built anew on each call, so the contact address follows the current context's settings; with no
// context it is "". hotsearch has no entry, so a row made from these values has no hotsearch, and
// getConfig answers "" for it.
Json HXAAppModel::defaultConfig() {
  std::string email;
  if (auto* ctx = plat::Context::currentOrNull())
    email = ctx->settings().string(plat::Settings::kContactEmail).value_or("");
  return Json{{"name", "青柚坊"},
              {"email", email},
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

// A values argument that is not an object gives a row with every text field empty and removeAdTime
// 0. Members that are unknown or do not fit are dropped without notice, because the answer of
// setValueForField is not checked.
HXAAppModel::Ptr HXAAppModel::fromDictionary(const Json& values) {
  auto model = std::make_shared<HXAAppModel>();
  if (values.is_object())
    for (const auto& [key, value] : values.items()) model->setValueForField(key, value);
  return model;
}

// The depth check runs before Json::parse, so nesting beyond its limit is refused without being
// parsed. Only objects and arrays are accepted: a text such as "42" parses but still answers null,
// the same as a parse error caught below.
Json HXAAppModel::parseJsonString(const std::optional<std::string>& text) {
  if (!text || text->empty()) return nullptr;
  try {
    if (!plat::jsonDepthWithin(*text)) {
      plat::log(plat::str::fmt("JSON 解析失败: %@", "nested too deeply"));
      return nullptr;
    }
    Json parsed = Json::parse(*text);
    if (parsed.is_object() || parsed.is_array()) return parsed;
    plat::log(plat::str::fmt("JSON 解析失败: %@", "not an object or array"));
  } catch (const std::exception& e) {
    plat::log(plat::str::fmt("JSON 解析失败: %@", e.what()));
  }
  return nullptr;
}

// Each accessor parses its text again on every call and caches nothing, so repeated reads pay for
// the parse each time.
Json HXAAppModel::payload() const { return parseJsonString(payload_json); }
Json HXAAppModel::cacheRules() const { return parseJsonString(cache_rules_json); }
Json HXAAppModel::urls() const { return parseJsonString(urls_json); }
Json HXAAppModel::shareConfig() const { return parseJsonString(share_config_json); }
Json HXAAppModel::reward() const { return parseJsonString(reward_json); }
Json HXAAppModel::upgradePopup() const { return parseJsonString(upgrade_popup_json); }
Json HXAAppModel::rateLimitPopup() const { return parseJsonString(rate_limit_popup_json); }
Json HXAAppModel::playLimitPopup() const { return parseJsonString(play_limit_popup_json); }
Json HXAAppModel::downloadLimitPopup() const { return parseJsonString(download_limit_popup_json); }
Json HXAAppModel::popupNotices() const { return parseJsonString(popup_notices_json); }
Json HXAAppModel::chatGreetings() const { return parseJsonString(chat_greetings_json); }

// Members without a value are left out rather than written as null, which lets getConfig see a
// missing field and fall back to a default. removeAdTime is a plain integer, so it always appears,
// as 0 when unset.
Json HXAAppModel::dictionaryForm() const {
  Json out = Json::object();
  for (const auto& field : schema().fields) {
    auto value = field.get(*this);
    if (auto* s = std::get_if<std::string>(&value)) out[field.name] = *s;
    else if (auto* n = std::get_if<std::int64_t>(&value)) out[field.name] = *n;
  }
  return out;
}

bool HXAAppModel::isField(const std::string& field) { return storeSchema().field(field) != nullptr; }

// Every refusal returns before the field is touched, so an answer of false means the row is
// unchanged.
bool HXAAppModel::setValueForField(const std::string& fieldName, const Json& value) {
  const auto* field = storeSchema().field(fieldName);
  if (!field || value.is_null()) return false;
  plat::store::FieldValue converted;
  // A float is cut toward zero (1.9 becomes 1, -1.9 becomes -1), true and false become 1 and 0,
  // and a text goes through plat::str::integerValue.
  if (field->kind == plat::store::Kind::Integer) {
    if (value.is_number_integer()) converted = value.get<std::int64_t>();
    else if (value.is_number_unsigned()) converted = static_cast<std::int64_t>(value.get<std::uint64_t>());
    else if (value.is_number_float()) converted = static_cast<std::int64_t>(value.get<double>());
    else if (value.is_boolean()) converted = std::int64_t{value.get<bool>() ? 1 : 0};
    else if (value.is_string()) converted = plat::str::integerValue(value.get<std::string>());
    else return false;
  } else {
    // The suffix decides what happens to an object or array: a "_json" field stores its JSON text
    // indented by two spaces, and any other text field refuses it. A string is stored as it is,
    // even in a "_json" field, without checking that it parses; parseJsonString answers null for
    // it later.
    const bool jsonText = plat::str::endsWith(fieldName, "_json");
    if (value.is_string()) converted = value.get<std::string>();
    else if (value.is_number_integer()) converted = std::to_string(value.get<std::int64_t>());
    else if (value.is_number_unsigned()) converted = std::to_string(value.get<std::uint64_t>());
    else if (value.is_number_float()) converted = plat::str::numberText(value.get<double>());
    else if (value.is_boolean()) converted = std::string(value.get<bool>() ? "1" : "0");
    else if (jsonText) converted = value.dump(2);  // an object or array: its JSON text
    else return false;
  }
  field->set(*this, converted);
  return true;
}
