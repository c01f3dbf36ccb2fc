/*
 * Shows an alert on the controller visible from the key window's root. A dark-mode alert comes
 * from HXAAlert and takes the alert's corner radius; any other alert is coloured by the theme
 * manager's current dark flag. Every action is then added in the given order.
 */
#include "HXAAppShellUI.h"

#include "HXAAlert.h"
#include "HXAThemeManager.h"
#include "MyColor.h"
#include "plat/kits/alert_sheet.h"

using namespace plat::ui;
using plat::kits::AlertSheet;
using plat::kits::AlertSheetActionStyle;

void HXAAppShellUI::showAlert(const Alert& alert) {
  auto window = getKeyWindow();
  auto presenter = window ? visibleController(window->rootViewController()) : nullptr;
  // With no key window or no visible controller the alert is dropped and none of its handlers ever
  // runs.
  if (!presenter) return;
  std::shared_ptr<AlertSheet> sheet;
  if (alert.darkModeStyle) {
    sheet = HXAAlert::alertWithDarkMode(alert.title, alert.message);
    sheet->setCornerRadius(alert.cornerRadius);
  } else {
    bool dark = HXAThemeManager::sharedManager()->isDarkMode();
    sheet = AlertSheet::alert();
    sheet->setHeaderColor(dark ? colorFromHexString("#2C2C2E") : Color::whiteColor());
    sheet->setTitle(alert.title, colorFromHexString(dark ? "#FFFFFF" : "#333333"));
    sheet->setContent(alert.message, colorFromHexString(dark ? "#999999" : "#A1A0AB"));
  }
  for (const auto& action : alert.actions) {
    sheet->addAction(action.title, action.cancel ? AlertSheetActionStyle::Cancel : AlertSheetActionStyle::Default,
                     action.handler);
  }
  sheet->show(presenter);
}
