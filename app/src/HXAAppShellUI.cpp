/*
 * Presents an alert as an action sheet on the controller visible from the key window's root,
 * styled by the dark-mode alert helper or by palette colours for the current theme, and returns
 * the app delegate's window.
 */
#include "HXAAppShellUI.h"

#include "AppDelegate.h"
#include "HXAAlert.h"
#include "HXAPalette.h"
#include "HXAThemeManager.h"
#include "MyColor.h"
#include "plat/kits/alert_sheet.h"

using namespace plat::ui;
using plat::kits::AlertSheet;
using plat::kits::AlertSheetActionStyle;

void HXAAppShellUI::showAlert(const Alert& alert) {
  auto window = getKeyWindow();
  auto presenter = window ? visibleController(window->rootViewController()) : nullptr;
  // Without a key window or a visible controller, the alert is dropped and its handlers never run.
  if (!presenter) return;
  std::shared_ptr<AlertSheet> sheet;
  if (alert.darkModeStyle) {
    sheet = HXAAlert::alertWithDarkMode(alert.title, alert.message);
    sheet->setCornerRadius(alert.cornerRadius);
  } else {
    bool dark = HXAThemeManager::sharedManager()->isDarkMode();
    sheet = AlertSheet::alert();
    sheet->setHeaderColor(palette::kSurface.color(dark));
    sheet->setTitle(alert.title, palette::kTextPrimary.color(dark));
    sheet->setContent(alert.message, palette::kTextSecondary.color(dark));
  }
  // Actions keep the alert's order, and only the cancel flag picks between the two styles.
  for (const auto& action : alert.actions) {
    sheet->addAction(action.title, action.cancel ? AlertSheetActionStyle::Cancel : AlertSheetActionStyle::Default,
                     action.handler);
  }
  sheet->show(presenter);
}

WindowPtr HXAAppShellUI::delegateWindow() {
  auto delegate = AppDelegate::current();
  return delegate ? delegate->window : nullptr;
}
