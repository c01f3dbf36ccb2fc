#pragma once
// The login screen: the root of the window's navigation stack while nobody is logged in.
// Its form and actions are not built yet.
#include <memory>
#include <string>

#include "HXABaseViewController.h"

class HXALoginViewController : public HXABaseViewController {
 public:
  // Posted on the main thread (no object, no user info) once for each successful account or
  // guest login; never on a failure or a logout. Screens that show per-user data reload on it.
  static constexpr const char* kUserLoginStateDidChangeNotification = "HXAUserLoginStateDidChangeNotification";

  static std::shared_ptr<HXALoginViewController> create() { return std::make_shared<HXALoginViewController>(); }
  std::string className() const override { return "HXALoginViewController"; }

  // Pushed over another screen (a feature that needs an account), the login screen shows a
  // back button; as the root of the login stack it does not.
  void setShowBackButton(bool show) { showBackButton_ = show; }
  bool showBackButton() const { return showBackButton_; }

 private:
  bool showBackButton_ = false;
};
