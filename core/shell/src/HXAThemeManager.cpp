#include "HXAThemeManager.h"

#include "plat/context.h"
#include "plat/ui/runtime.h"

std::shared_ptr<HXAThemeManager> HXAThemeManager::sharedManager() {
  auto& ctx = plat::Context::current();
  bool fresh = !ctx.hasShared<HXAThemeManager>();
  auto m = ctx.shared<HXAThemeManager>();
  // Applying the stored mode announces it; that happens once the instance is in its slot.
  if (fresh) m->updateTheme();
  return m;
}

std::shared_ptr<HXAThemeManager> HXAThemeManager::create() {
  auto m = std::make_shared<HXAThemeManager>();
  m->themeMode_ = plat::Context::current().preferences().integerForKey(kThemeModeKey);
  m->isDarkMode_ = m->themeMode_ == 1;
  return m;
}

void HXAThemeManager::setThemeMode(std::int64_t mode) {
  if (mode == themeMode_) return;
  themeMode_ = mode;
  auto& prefs = plat::Context::current().preferences();
  prefs.setInteger(kThemeModeKey, mode);
  prefs.synchronize();
  updateTheme();
}

void HXAThemeManager::updateTheme() {
  isDarkMode_ = themeMode_ == 1;
  // Screens answer their style from the theme: what every view draws can change.
  plat::ui::Runtime::current().noteEverythingDrawnChanged();
  plat::Context::current().notifications().post(kThemeDidChangeNotification);
}

void HXAThemeManager::toggleThemeMode() {
  if (themeMode_ == 0) {
    setThemeMode(1);
  } else if (themeMode_ == 1) {
    setThemeMode(0);
  }
}

std::string HXAThemeManager::currentThemeEmoji() const { return themeMode_ == 1 ? "🌙" : "☀️"; }
