#pragma once
// The app manager's interface hooks as the app installs them: the shell's toasts, address
// opening and root reset, with the app's own dialogs: the theme-aware alert for the consent,
// version and notice alerts, and the plain themed popup for the usage limits.
#include <memory>

#include "HXAShellAppManagerUI.h"

class HXAAppShellUI : public HXAShellAppManagerUI {
 public:
  static std::shared_ptr<HXAAppShellUI> create() { return std::make_shared<HXAAppShellUI>(); }
  // Shown over the screen the user sees; each action closes the dialog, then runs its handler.
  // Nothing without a key window.
  void showAlert(const Alert& alert) override;

 protected:
  // The window that AppDelegate built.
  plat::ui::WindowPtr delegateWindow() override;
};
