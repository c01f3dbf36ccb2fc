#pragma once
// The base of the app's full screens: light status bar, theme-coloured page, hooks for language
// and theme changes, the appearance announcement the shell places the mini player on, and the
// toast and busy-indicator helpers.
// Its base is the navigation-bar kit's controller, which draws the screen's own bar; this class
// only sets the kit up.
#include <memory>
#include <string>

#include "plat/kits/nav_bar.h"
#include "plat/ui/alert.h"
#include "plat/ui/controller.h"

class HXABaseViewController : public plat::kits::NavBarViewController {
 public:
  static constexpr const char* kViewControllerDidAppearNotification = "HXAViewControllerDidAppearNotification";
  // Share of the view's width, from the left edge, in which the back swipe may start.
  static constexpr double kBackSwipeRatio = 0.1;

  static std::shared_ptr<HXABaseViewController> create() { return std::make_shared<HXABaseViewController>(); }
  ~HXABaseViewController() override;
  std::string className() const override { return "HXABaseViewController"; }

  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewDidLoad() override;

  void handleLanguageChange();
  // Hook: screens read their texts again. Empty here.
  virtual void updateLanguageText() {}
  void handleThemeChange();
  // Hook: the page background here; screens recolour their own views and call this.
  virtual void updateThemeColors();

  // A 2-second text toast on the screen's view, 120 points above the middle of the tab bar's
  // place (H/2 − T/2 − 120 below the centre); touches pass through it.
  std::shared_ptr<plat::ui::Toast> showMsg(const std::string& text);
  // The same toast on the key window, moved down by H/2 − T/2 − offsetY (H and T of this screen).
  std::shared_ptr<plat::ui::Toast> showMsgInWindow(const std::string& text, double offsetY);
  // Hides every busy indicator on the view (toasts keep their own life), then shows a new one.
  void showLoading();
  // Hides, fading it out, the most recent HUD (busy indicator or toast) of the view that is not
  // already hiding; nothing without one.
  void hideHud();

  // The app's 2-second text toast on any view (the window's toast of the app manager uses it
  // too): bezel and text in the colours of the theme in force, centre moved down by downBy.
  static std::shared_ptr<plat::ui::Toast> toastOn(const plat::ui::ViewPtr& host, const std::string& text,
                                                  double downBy);

 private:
  double tabBarHeight() const;
};
