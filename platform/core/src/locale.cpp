/*
 * Maps the process locale to one of the app's languages and looks up strings for it.
 */
#include "plat/locale.h"

#include <cstdlib>

#include "plat/bundle.h"
#include "plat/strings.h"

namespace plat {

std::string processLocale() {
  // The first variable that is set and not empty wins, in this order.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const char* v = std::getenv(var); v && *v) return v;
  }
  return "";
}

// Only "en", "zh-Hans", "zh-Hant" or "" come out. For example, "zh_SG.UTF-8" gives "zh-Hans",
// "fr_FR" gives "" and a bare "zh" gives "".
std::string languageForLocale(std::string_view locale) {
  // "zh_TW.UTF-8@euro" → "zh_TW"; BCP 47 forms ("zh-Hant-TW") are read the same way.
  if (auto cut = locale.find_first_of(".@"); cut != std::string_view::npos) locale = locale.substr(0, cut);
  std::string name = str::replaceAll(std::string(locale), "-", "_");
  auto parts = str::split(name, "_");
  if (parts.empty()) return "";
  std::string lang = str::lower(parts[0]);
  if (lang == "en") return "en";
  if (lang != "zh") return "";
  // The first part that matches decides: "zh_Hant_CN" gives "zh-Hant" because "hant" comes before
  // "cn".
  for (std::size_t i = 1; i < parts.size(); ++i) {
    std::string p = str::lower(parts[i]);
    if (p == "hant" || p == "tw" || p == "hk" || p == "mo") return "zh-Hant";
    if (p == "hans" || p == "cn" || p == "sg") return "zh-Hans";
  }
  return "";
}

std::string systemLocalizedString(const Bundle& bundle, const std::string& key) {
  if (key.empty()) return "";
  // An unknown locale gives the language "", so only the base table is looked in.
  return bundle.localizedString(key, languageForLocale(processLocale()));
}

}  // namespace plat
