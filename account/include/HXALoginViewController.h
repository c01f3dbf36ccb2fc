#pragma once
// The login screen: account and password, guest entry, the link to the registration form and
// a theme toggle. It is the root of the window's navigation stack while nobody is logged in,
// and is pushed (with a back button) by features that need an account. The steps behind its
// buttons live in HXAAccountFlow; the screen reads its fields and shows what it is told.
#include <memory>
#include <optional>
#include <string>

#include "HXAAccountFormViewController.h"
#include "plat/ui/ui.h"

class HXALoginViewController : public HXAAccountFormViewController {
 public:
  // Posted on the main thread (no object, no user info) once for each successful account or
  // guest login; never on a failure or a logout. Screens that show per-user data reload on it.
  static constexpr const char* kUserLoginStateDidChangeNotification = "HXAUserLoginStateDidChangeNotification";
  // Tags of the two input boxes.
  static constexpr std::int64_t kAccountBoxTag = 1000;
  static constexpr std::int64_t kPasswordBoxTag = 1001;

  static std::shared_ptr<HXALoginViewController> create() { return std::make_shared<HXALoginViewController>(); }
  std::string className() const override { return "HXALoginViewController"; }

  // Pushed over another screen (a feature that needs an account), the login screen shows a
  // back button and pops itself after a login; as the root of the login stack it does not.
  void setShowBackButton(bool show) { showBackButton_ = show; }
  bool showBackButton() const { return showBackButton_; }
  // Credentials handed back by the registration form; shown once, at the next appearance.
  // The password is kept in memory only until then.
  void setPrefillAccount(std::optional<std::string> account) { prefillAccount_ = std::move(account); }
  void setPrefillPassword(std::optional<std::string> password);
  const std::optional<std::string>& prefillAccount() const { return prefillAccount_; }
  bool hasPrefillPassword() const { return prefillPassword_.has_value(); }

  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void updateThemeColors() override;
  void updateLanguageText() override;

  void setupUI() override;
  std::vector<std::shared_ptr<plat::ui::TextField>> formFields() const override {
    return {accountTextField_, passwordTextField_};
  }
  void updateThemeToggleButton();
  void toggleTheme();
  void registerAction();
  void loginAction() { performLoginAction(); }
  void guestLoginAction() { performGuestLoginAction(); }
  void performLoginAction();
  void performGuestLoginAction();
  // Pops back to the screen that pushed this one, or makes the tab bar the window's root.
  void switchToMainViewController();

  // plat::ui::TextFieldDelegate
  bool textFieldShouldReturn(plat::ui::TextField& field) override;
  // HXAAccountFlowDelegate
  void accountFlowSwitchToMain() override { switchToMainViewController(); }

  const plat::ui::ButtonPtr& themeToggleButton() const { return themeToggleButton_; }
  const plat::ui::LabelPtr& welcomeLabel() const { return welcomeLabel_; }
  const plat::ui::LabelPtr& subtitleLabel() const { return subtitleLabel_; }
  const std::shared_ptr<plat::ui::TextField>& accountTextField() const { return accountTextField_; }
  const std::shared_ptr<plat::ui::TextField>& passwordTextField() const { return passwordTextField_; }
  const plat::ui::ButtonPtr& registerButton() const { return registerButton_; }
  const plat::ui::ButtonPtr& loginButton() const { return loginButton_; }
  const plat::ui::ButtonPtr& guestLoginButton() const { return guestLoginButton_; }

 private:
  bool showBackButton_ = false;
  std::optional<std::string> prefillAccount_;
  std::optional<std::string> prefillPassword_;
  plat::ui::ButtonPtr themeToggleButton_;
  plat::ui::LabelPtr welcomeLabel_, subtitleLabel_;
  std::shared_ptr<plat::ui::TextField> accountTextField_, passwordTextField_;
  plat::ui::ButtonPtr registerButton_, loginButton_, guestLoginButton_;
};
