#pragma once
// The interface language: follow the system, simplified Chinese, English or traditional
// Chinese. Turns localisation keys ("common.confirm") into text from the bundle's table of the
// chosen language; the choice is kept in the preferences under "HXACurrentLanguage".
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "plat/object.h"

class HXALocalizationManager : public plat::Object {
 public:
  static constexpr const char* kLanguageDidChangeNotification = "HXALanguageDidChangeNotification";
  static constexpr const char* kCurrentLanguageKey = "HXACurrentLanguage";

  // The shared instance of the current context, made on first use.
  static std::shared_ptr<HXALocalizationManager> sharedManager();
  // init: reads the stored language and selects its table.
  static std::shared_ptr<HXALocalizationManager> create();

  std::string className() const override { return "HXALocalizationManager"; }

  // 0 follow the system, 1 simplified Chinese, 2 English, 3 traditional Chinese.
  std::int64_t currentLanguage() const { return currentLanguage_; }
  // Stores, reselects the table and posts "HXALanguageDidChangeNotification"; nothing when the
  // value is the current one.
  void setCurrentLanguage(std::int64_t language);

  // The folder code of the table in use: "zh-Hans", "en", "zh-Hant", or empty for the main
  // bundle (follow the system, or a language whose folder is missing).
  const std::string& languageBundle() const { return languageBundle_; }
  void updateLanguageBundle();
  // The language the texts show in: "zh-Hans", "en" or "zh-Hant": the chosen table's, else the
  // system's, else that of the base table (simplified Chinese).
  std::string shownLanguage() const;

  // "system", "zh-Hans", "en" or "zh-Hant"; any value outside 1 to 3 is "system".
  static std::string languageCodeForLanguage(std::int64_t language);
  // The key's text in the chosen language, else in the main bundle's language, else the key;
  // "" for an empty key.
  std::string localizedStringForKey(const std::string& key) const;

  std::string currentLanguageDisplayName() const;
  static std::vector<std::string> supportedLanguages();

  // The table the main bundle reads for a locale name such as "zh_TW.UTF-8": "zh-Hans",
  // "zh-Hant", "en", or empty for the base table.
  static std::string languageCodeForLocale(std::string_view locale);
  // The process locale for messages: LC_ALL, else LC_MESSAGES, else LANG (first non-empty).
  static std::string processLocale();

 private:
  std::int64_t currentLanguage_ = 0;
  std::string languageBundle_;
};

// Shorthand for HXALocalizationManager::sharedManager()->localizedStringForKey(key).
std::string HXALocalized(const std::string& key);
