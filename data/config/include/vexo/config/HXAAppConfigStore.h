#pragma once
// The configuration row as the app manager holds it: loaded from table "app" (the defaults
// are written at the first launch), read by key and written field by field. Every write
// saves the row and replaces the held row by a fresh read.
//
// Readers on any thread (the data sync) get an immutable snapshot: a write never changes a
// row object that a reader holds, it swaps in a new one.
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "plat/json_fwd.h"
#include "vexo/config/HXAAppModel.h"

// Raised for a name that is not a field of the row (a programming error of the caller);
// never caught.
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
  // setUpConfigModel: reads the row; an empty table gets the defaults row, saved. When the
  // database fails, the held row stays (or the defaults are held, unsaved, at the first load).
  static void setUp();
  // saveConfigModel: saves the held row and reads it back.
  static bool save();
  // Deletes the row and forgets the held one: the next setUp writes the defaults again.
  static void deleteAllRows();
  // Runs `swap`, which puts a new database file in the store's place of one that cannot be kept
  // (a damaged file), and, when it did, writes the held row into the new file: the API
  // addresses, the payload settings and the cache rules stay what they were, where an empty
  // table would give the defaults. Readers wait for the row meanwhile. Nothing is carried when
  // no row of the file in use was held (the next reader loads the new file). Answers `swap`'s
  // result.
  static bool carryAcross(const std::function<bool()>& swap);

  // The held row (loaded on first use). Never changed once handed out.
  static std::shared_ptr<const HXAAppModel> model();

  // "payload", "urls", "cache_rules", "share_config", "reward", "upgrade_popup",
  // "rate_limit_popup", "play_limit_popup", "download_limit_popup", "popup_notices",
  // "chat_greetings": the parsed JSON (null when the text is empty or not JSON). Any field
  // name: its value (text, or a number for "removeAdTime"); a field without a value answers
  // its default ("播放错误了" for "play_error_msg", else the defaults' value, else "").
  // Other names raise HXAConfigKeyError "获取App配置项错误".
  static plat::Json getConfig(const std::string& key);
  // Sets one field (converted as HXAAppModel::setValueForField) and saves the row; a value
  // that does not fit leaves the field as it was. A name that is not a field raises
  // HXAConfigKeyError "设置App配置项错误".
  static void setConfigWithKey(const std::string& key, const plat::Json& value);
  // Sets several fields and saves the row once (the bootstrap copy). Unknown names, null and
  // values that do not fit are skipped, so every field keeps a value.
  static void setFields(const std::map<std::string, plat::Json>& values);
};
