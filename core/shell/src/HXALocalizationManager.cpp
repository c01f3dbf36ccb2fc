/*
 * Keeps the chosen app language as an integer saved in preferences and turns it into a bundle
 * localization code. String lookups try that localization first, then fall back to the process
 * locale's table. Changing the language saves the value, rebuilds the code and posts a change
 * notification; both tab controllers observe it to retitle their tabs.
 */
#include "HXALocalizationManager.h"

#include "plat/context.h"
#include "plat/locale.h"

namespace {

struct LanguageEntry {
  const char* code;
  const char* displayName;
};

// Indexed by the language value; 0 (and every value outside 1 to 3) follows the system.
constexpr LanguageEntry kLanguages[] = {
    {"system", "跟随系统"},
    {"zh-Hans", "简体中文"},
    {"en", "English"},
    {"zh-Hant", "繁體中文"},
};

const LanguageEntry& entryFor(std::int64_t language) {
  // Guards the table index: -1 or 7 give the system entry, and 2 gives English.
  if (language < 1 || language > 3) return kLanguages[0];
  return kLanguages[language];
}

}  // namespace

std::shared_ptr<HXALocalizationManager> HXALocalizationManager::sharedManager() {
  return plat::Context::current().shared<HXALocalizationManager>();
}

std::shared_ptr<HXALocalizationManager> HXALocalizationManager::create() {
  auto m = std::make_shared<HXALocalizationManager>();
  // The saved value is read before the code is built, so both agree from the start.
  m->currentLanguage_ = plat::Context::current().preferences().integerForKey(kCurrentLanguageKey);
  m->updateLanguageBundle();
  return m;
}

void HXALocalizationManager::setCurrentLanguage(std::int64_t language) {
  // Setting the same value again does nothing: nothing is saved and no notification is posted.
  if (language == currentLanguage_) return;
  currentLanguage_ = language;
  auto& ctx = plat::Context::current();
  ctx.preferences().setInteger(kCurrentLanguageKey, language);
  ctx.preferences().synchronize();
  updateLanguageBundle();
  ctx.notifications().post(kLanguageDidChangeNotification);
}

void HXALocalizationManager::updateLanguageBundle() {
  std::string code = languageCodeForLanguage(currentLanguage_);
  // An empty languageBundle_ means follow the system. A chosen language the bundle lacks, such as
  // zh-Hant without that localization, falls back the same way.
  if (code == "system" || !plat::Context::current().bundle().hasLocalization(code)) {
    languageBundle_.clear();
  } else {
    languageBundle_ = code;
  }
}

std::string HXALocalizationManager::shownLanguage() const {
  if (!languageBundle_.empty()) return languageBundle_;
  const std::string system = plat::languageForLocale(plat::processLocale());
  if (!system.empty() && plat::Context::current().bundle().hasLocalization(system)) return system;
  // Used only when there is neither a chosen language nor a system language the bundle has.
  return "zh-Hans";
}

std::string HXALocalizationManager::languageCodeForLanguage(std::int64_t language) {
  return entryFor(language).code;
}

std::string HXALocalizationManager::localizedStringForKey(const std::string& key) const {
  if (key.empty()) return "";
  const auto& bundle = plat::Context::current().bundle();
  if (!languageBundle_.empty()) {
    std::string text = bundle.localizedString(key, languageBundle_);
    // The lookup gives back the key itself when the chosen table lacks it, so an unchanged key
    // means not found and the system table is tried.
    if (text != key) return text;
  }
  // The main bundle reads the table of the process locale.
  return plat::systemLocalizedString(bundle, key);
}

std::string HXALocalizationManager::currentLanguageDisplayName() const {
  return entryFor(currentLanguage_).displayName;
}

std::vector<std::string> HXALocalizationManager::supportedLanguages() {
  std::vector<std::string> names;
  // Names come in table order, starting with the follow-system entry, so position i matches
  // language value i.
  for (const auto& e : kLanguages) names.emplace_back(e.displayName);
  return names;
}

std::string HXALocalizationManager::languageCodeForLocale(std::string_view locale) {
  return plat::languageForLocale(locale);
}

std::string HXALocalizationManager::processLocale() { return plat::processLocale(); }

std::string HXALocalized(const std::string& key) {
  return HXALocalizationManager::sharedManager()->localizedStringForKey(key);
}
