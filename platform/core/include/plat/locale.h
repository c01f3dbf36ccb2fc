#pragma once
// The system's language as the bundle's tables know it: the process locale for messages, the
// table that stands for a locale, and a key's text in that table.
#include <string>
#include <string_view>

namespace plat {

class Bundle;

// The process locale for messages: LC_ALL, else LC_MESSAGES, else LANG (first non-empty).
std::string processLocale();
// The table the bundle reads for a locale name such as "zh_TW.UTF-8": "zh-Hans", "zh-Hant",
// "en", or empty for the base table.
std::string languageForLocale(std::string_view locale);
// The key's text in the table of the process locale, else in the base table, else the key;
// "" for an empty key.
std::string systemLocalizedString(const Bundle& bundle, const std::string& key);

}  // namespace plat
