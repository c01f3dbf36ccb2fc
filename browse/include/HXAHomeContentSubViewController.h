#pragma once
// The base of the home tab's four children (feed, subscriptions, favourites, downloads). The
// home root draws one header above all of them, so a child shows no navigation bar of its own;
// the base paints the page in the theme's colours and answers the interface style from the app
// theme, so system controls inside a child follow the app rather than the device.
// Children call the base first in viewDidLoad, updateThemeColors and updateLanguageText. The
// base gives no loading hook: each child reloads by its own appearance and notification rules.
#include <memory>
#include <string>

#include "HXABaseViewController.h"

class HXAHomeContentSubViewController : public HXABaseViewController {
 public:
  static std::shared_ptr<HXAHomeContentSubViewController> create() {
    return std::make_shared<HXAHomeContentSubViewController>();
  }
  std::string className() const override { return "HXAHomeContentSubViewController"; }

  void viewDidLoad() override;
  // Dark while the app theme is dark, light otherwise.
  plat::ui::InterfaceStyle overrideUserInterfaceStyle() const override;
  void updateLanguageText() override;
  void updateThemeColors() override;

 protected:
  // The page background: "#1C1C1E" dark, "#F7F9FB" light.
  void paintPage();
};
