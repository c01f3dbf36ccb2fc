#pragma once
// What the app manager asks of the interface, done with the UI toolkit: the window toast,
// alerts over the visible screen, opening addresses and the root reset.
#include <memory>

#include "HXAAppManager.h"
#include "plat/ui/window.h"

class HXAShellAppManagerUI : public HXAAppManagerUI {
 public:
  static std::shared_ptr<HXAShellAppManagerUI> create() { return std::make_shared<HXAShellAppManagerUI>(); }

  // A 2-second text toast on the key window, centred horizontally and moved down from the
  // window's centre by H/2 − (B + 49)/2 − 120 (H the window's height, B its bottom safe-area
  // inset); touches pass through. Nothing without a key window.
  void showMsg(const std::string& text) override;
  // An alert over the screen the user sees; each action closes it, then runs its handler.
  void showAlert(const Alert& alert) override;
  void openURL(const std::string& url) override;
  bool canOpenURL(const std::string& url) override;
  // Hands the database name to the object store again (a restore may have replaced the file),
  // then swaps a new root tab bar in with a 0.3 s cross-dissolve and makes the window key.
  void resetRootViewController() override;
  // As resetRootViewController, but the new tab bar shows the tab the old one showed.
  void rebuildTabs() override;
  // Both wait for a touch in progress to end before the swap.

  // The key window, or none.
  static plat::ui::WindowPtr getKeyWindow();

  plat::ui::WindowPtr keyWindow() override { return getKeyWindow(); }
  // The application delegate's window when its level is normal; otherwise the first window of
  // the normal level, or the delegate's window when there is none.
  plat::ui::WindowPtr viewControllerWindow() override;
  plat::ui::ViewControllerPtr currentVCFrom(const plat::ui::ViewControllerPtr& viewController) override;
  // The height of the status bar of the one scene; 0 while the application has no window.
  double statusBarHeight() override;

 protected:
  // The application delegate's window; the shell knows no delegate and answers the key window.
  virtual plat::ui::WindowPtr delegateWindow() { return getKeyWindow(); }

 private:
  static void swapInNewTabs(bool keepSelectedTab);
};
