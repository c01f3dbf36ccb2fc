#pragma once
// The configuration row, table "app": the running app's name, contact address, user-agent
// token, cache sizes, play-error text and the JSON texts of the bootstrap's object members.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "plat/json_fwd.h"
#include "plat/store/record.h"

class HXAAppModel : public plat::store::Record {
 public:
  using Ptr = std::shared_ptr<HXAAppModel>;

  static const plat::store::Schema& storeSchema();
  const plat::store::Schema& schema() const override { return storeSchema(); }
  std::string className() const override { return "HXAAppModel"; }

  // The built-in values of a first launch, by field name (every field but hotsearch); the
  // contact address is the deployment value "contact_email".
  static plat::Json defaultConfig();
  // A row made from a dictionary keyed by field name (setValueForField for each member).
  static Ptr fromDictionary(const plat::Json& values);

  // The JSON object or array of a text; null for none, "" or text that is not JSON (logged
  // as "JSON 解析失败: …").
  static plat::Json parseJsonString(const std::optional<std::string>& text);
  plat::Json payload() const;
  plat::Json cacheRules() const;
  plat::Json urls() const;
  plat::Json shareConfig() const;
  plat::Json reward() const;
  plat::Json upgradePopup() const;
  plat::Json rateLimitPopup() const;
  plat::Json playLimitPopup() const;
  plat::Json downloadLimitPopup() const;
  plat::Json popupNotices() const;
  plat::Json chatGreetings() const;

  // Field name → value for every field that has one (texts; removeAdTime as a number).
  plat::Json dictionaryForm() const;
  // Sets a field from a JSON value, converted to the field's type: a number or boolean
  // becomes text for text fields, an object or array becomes its JSON text for the "_json"
  // fields, a numeric text becomes the integer of removeAdTime. Null and values that do not
  // fit leave the field as it was and answer false, as does an unknown field.
  bool setValueForField(const std::string& field, const plat::Json& value);
  static bool isField(const std::string& field);

  std::optional<std::string> name;
  std::optional<std::string> email;
  std::optional<std::string> ua;
  std::optional<std::string> feedback_url;
  std::optional<std::string> hotsearch;
  std::optional<std::string> notice_date;
  std::optional<std::string> notice_renewal_code;
  std::optional<std::string> comment_voice_max_seconds;
  std::optional<std::string> cache_size;
  std::optional<std::string> sync_interval;
  std::optional<std::string> play_error_msg;
  std::optional<std::string> payload_json;
  std::optional<std::string> cache_rules_json;
  std::optional<std::string> urls_json;
  std::optional<std::string> share_config_json;
  std::optional<std::string> reward_json;
  std::optional<std::string> upgrade_popup_json;
  std::optional<std::string> rate_limit_popup_json;
  std::optional<std::string> play_limit_popup_json;
  std::optional<std::string> download_limit_popup_json;
  std::optional<std::string> popup_notices_json;
  std::optional<std::string> chat_greetings_json;
  std::int64_t removeAdTime = 0;  // seconds since 1970, 0 = none
};
