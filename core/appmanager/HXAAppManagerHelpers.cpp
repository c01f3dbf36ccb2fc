// The app manager's small helpers: cached models, the configuration row's time stamp, screen
// size, date texts and the notice alert.
#include <cstdio>
#include <ctime>

#include "HXAAppManager.h"
#include "HXALocalizationManager.h"
#include "plat/context.h"
#include "plat/json.h"
#include "vexo/config/HXAAppConfigStore.h"
#include "vexo/models/mapper.h"

namespace {

plat::Preferences& prefs() { return plat::Context::current().preferences(); }

// Wall-clock milliseconds are divided by 1000, which truncates to whole seconds.
std::int64_t nowSeconds() { return plat::Context::current().clock().wallMs() / 1000; }

std::string formatLocal(std::int64_t seconds, const char* format) {
  auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  // strftime returns 0 when the text does not fit in 64 bytes, which gives an empty string.
  std::size_t n = std::strftime(buf, sizeof buf, format, &tm);
  return std::string(buf, n);
}

// A "yyyy-MM-dd HH:mm:ss" local time as seconds since 1970; none for any other text.
std::optional<std::int64_t> parseLocal(const std::string& text) {
  std::tm tm{};
  int consumed = 0;
  // %n is not counted in sscanf's result, so a full match still returns 6. Comparing consumed with
  // the text length rejects trailing characters.
  if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &tm.tm_year, &tm.tm_mon, &tm.tm_mday, &tm.tm_hour,
                  &tm.tm_min, &tm.tm_sec, &consumed) != 6 ||
      static_cast<std::size_t>(consumed) != text.size())
    return std::nullopt;
  // A day of 31 passes for any month. mktime then rolls a day that lies beyond the month into the
  // next month.
  if (tm.tm_mon < 1 || tm.tm_mon > 12 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 ||
      tm.tm_sec > 60)
    return std::nullopt;
  tm.tm_year -= 1900;
  tm.tm_mon -= 1;
  // With -1, mktime decides for itself whether daylight saving applies.
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<std::int64_t>(t);
}

}  // namespace

void HXAAppManager::saveCachedObject(const plat::ObjectPtr& object, const std::string& key,
                                     const std::string& modelClass, const std::string&) {
  // A null object, an unknown model class, or a failed serialisation stores nothing. Otherwise the
  // JSON text is written as bytes and flushed.
  if (!object) return;
  const auto* mapping = vexo::models::mappingForClass(modelClass);
  if (!mapping) return;
  std::string text;
  try {
    text = vexo::models::jsonForm(*object, *mapping).dump();
  } catch (const std::exception&) {
    return;
  }
  prefs().setData(key, plat::Bytes(text.begin(), text.end()));
  prefs().synchronize();
}

plat::ObjectPtr HXAAppManager::getCachedObjectForKey(const std::string& key, const std::string& modelClass,
                                                      const std::string& logName) const {
  auto j = getCachedDictionaryForKey(key, logName);
  // Null is returned unless the stored value reads as a JSON object.
  if (!j || !j->is_object()) return nullptr;
  return vexo::models::modelFromJson(modelClass, *j);
}

bool HXAAppManager::saveCurrentTime() {
  // The current time in seconds is stamped under "removeAdTime". The result is always true.
  HXAAppConfigStore::setConfigWithKey("removeAdTime", nowSeconds());
  return true;
}

bool HXAAppManager::resetAppDbModel() { return saveCurrentTime(); }

bool HXAAppManager::checkIsSmallScreen() { return plat::Context::current().profile().width <= 320; }

std::int64_t HXAAppManager::pleaseInsertStarTime(const std::string& startTime, const std::string& endTime) {
  auto start = parseLocal(startTime);
  auto end = parseLocal(endTime);
  // The result is in seconds: 10:00:00 to 10:01:30 on one day gives 90. It is negative when end
  // comes before start, and 0 when either text fails to parse.
  if (!start || !end) return 0;
  return *end - *start;
}

std::string HXAAppManager::currentDateStr() { return formatLocal(nowSeconds(), "%Y-%m-%d %H:%M:%S"); }

void HXAAppManager::showNotice(const std::string& text, const std::string& code) {
  // The flag is never reset here, so a manager shows at most one notice. Confirming forces a
  // version check.
  if (isShowNotic_) return;
  isShowNotic_ = true;
  HXAAppManagerUI::Alert alert;
  alert.title = localized("common.notification");
  alert.message = text;
  alert.cornerRadius = 8;
  auto weak = weakAs<HXAAppManager>();
  alert.actions.push_back({localized("common.confirm"), false, [weak] {
                             if (auto self = weak.lock()) self->checkVersion(true);
                           }});
  // The code and today's date are stored before the alert, even when there is no UI to show it.
  HXAAppConfigStore::setFields({{"notice_renewal_code", code},
                                {"notice_date", formatLocal(nowSeconds(), "%Y-%m-%d")}});
  if (ui_) ui_->showAlert(alert);
}
