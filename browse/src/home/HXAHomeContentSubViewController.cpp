/*
 * Base for the home page's content tabs: hides the navigation bar once the view loads, and paints
 * the page background from the theme manager's dark flag, again on each theme update. paintPage
 * does nothing before the view is loaded.
 */
#include "HXAHomeContentSubViewController.h"

#include "HXAThemeManager.h"
#include "MyColor.h"

using namespace plat::ui;

void HXAHomeContentSubViewController::viewDidLoad() {
  HXABaseViewController::viewDidLoad();
  setNavBarHidden(true);
  paintPage();
}

InterfaceStyle HXAHomeContentSubViewController::overrideUserInterfaceStyle() const {
  return HXAThemeManager::sharedManager()->isDarkMode() ? InterfaceStyle::Dark : InterfaceStyle::Light;
}

void HXAHomeContentSubViewController::updateLanguageText() { HXABaseViewController::updateLanguageText(); }

void HXAHomeContentSubViewController::updateThemeColors() {
  HXABaseViewController::updateThemeColors();
  paintPage();
}

void HXAHomeContentSubViewController::paintPage() {
  if (!isViewLoaded()) return;
  bool dark = HXAThemeManager::sharedManager()->isDarkMode();
  view()->setBackgroundColor(colorFromHexString(dark ? "#1C1C1E" : "#F7F9FB"));
}
