#pragma once
// The root of the window for a logged-in user: four tabs (home, discover, profile, settings),
// each a navigation stack over a screen made from its class name. The bar follows the theme and
// the tab titles follow the interface language.
#include <memory>
#include <string>

#include "plat/ui/controller.h"

class HXASysTabBarController : public plat::ui::TabBarController, public plat::ui::TabBarControllerDelegate {
 public:
  struct Tab {
    const char* controller;  // class made by name
    const char* title;       // localisation key
    const char* image;       // "tab_<image>" and "tab_<image>_s"
  };
  static constexpr Tab kTabs[] = {
      {"HXAHomeViewController", "tab.home", "home"},
      {"HXATypeViewController", "tab.discover", "cat"},
      {"HXAUserViewController", "tab.profile", "user"},
      {"HXASettingViewController", "tab.settings", "set"},
  };

  // init
  static std::shared_ptr<HXASysTabBarController> create();
  ~HXASysTabBarController() override;
  std::string className() const override { return "HXASysTabBarController"; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;

  void setupTabBar();
  void setupChildViewControllers();
  void handleThemeChange();
  void handleLanguageChange();
  // tabBarController:shouldSelectViewController: / tabBarController:didSelectViewController:
  bool shouldSelectViewController(plat::ui::TabBarController& tabBarController,
                                  const plat::ui::ViewControllerPtr& viewController) override;
  void didSelectViewController(plat::ui::TabBarController& tabBarController,
                               const plat::ui::ViewControllerPtr& viewController) override;
  void updateTabBarAppearance();

 private:
  void applyAppearance();
};
