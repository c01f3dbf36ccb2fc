#pragma once
// The light or dark theme of the interface, independent of the system appearance. The mode is
// kept in the preferences under "HXAThemeMode"; every change posts
// "HXAThemeDidChangeNotification", on which screens recolour themselves.
#include <cstdint>
#include <memory>
#include <string>

#include "plat/object.h"

class HXAThemeManager : public plat::Object {
 public:
  static constexpr const char* kThemeDidChangeNotification = "HXAThemeDidChangeNotification";
  static constexpr const char* kThemeModeKey = "HXAThemeMode";

  // The shared instance of the current context. Making it reads the stored mode and applies it,
  // which posts "HXAThemeDidChangeNotification" once the instance is in place (so observers
  // that ask for the shared instance get this one).
  static std::shared_ptr<HXAThemeManager> sharedManager();
  // init without the announcement: reads the stored mode and sets the dark flag.
  static std::shared_ptr<HXAThemeManager> create();

  std::string className() const override { return "HXAThemeManager"; }

  bool isDarkMode() const { return isDarkMode_; }
  // 0 light, 1 dark; other stored values are kept as they are and count as light.
  std::int64_t themeMode() const { return themeMode_; }

  // Stores the mode (synchronised) and applies it; nothing when it is the current mode.
  void setThemeMode(std::int64_t mode);
  // Dark flag from the mode, then "HXAThemeDidChangeNotification".
  void updateTheme();
  // 0 ↔ 1; any other stored mode is left alone.
  void toggleThemeMode();
  // "🌙" in dark mode (mode 1), else "☀️".
  std::string currentThemeEmoji() const;

 private:
  std::int64_t themeMode_ = 0;
  bool isDarkMode_ = false;
};
