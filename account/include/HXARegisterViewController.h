#pragma once
// The sign-up form: account, user name, password and its confirmation, e-mail, phone and a
// gender choice. Pushed by the login screen; a successful registration hands the trimmed
// account and password back to the login screen below and pops. It does not log in.
#include <cstdint>
#include <memory>
#include <string>

#include "HXAAccountFormViewController.h"
#include "plat/ui/ui.h"

class HXARegisterViewController : public HXAAccountFormViewController {
 public:
  // Tags of the six input boxes, in form order.
  static constexpr std::int64_t kFirstBoxTag = 1000;
  static constexpr std::int64_t kLastBoxTag = 1005;

  static std::shared_ptr<HXARegisterViewController> create() { return std::make_shared<HXARegisterViewController>(); }
  std::string className() const override { return "HXARegisterViewController"; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void updateThemeColors() override;
  void updateLanguageText() override;

  void setupUI() override;
  std::vector<std::shared_ptr<plat::ui::TextField>> formFields() const override { return fields_; }
  void registerAction();
  void goToLoginAction();
  void genderButtonClicked(const plat::ui::ButtonPtr& button);
  void resetGenderButton(const plat::ui::ButtonPtr& button);
  void updateGenderButtonColors();

  // plat::ui::TextFieldDelegate
  bool textFieldShouldReturn(plat::ui::TextField& field) override;
  // HXAAccountFlowDelegate
  void accountFlowDidRegister(const std::string& account, const std::string& password) override;

  std::int64_t selectedGender() const { return selectedGender_; }
  // The six fields in form order: account, user name, password, confirmation, e-mail, phone.
  const std::vector<std::shared_ptr<plat::ui::TextField>>& fields() const { return fields_; }
  // Male, female, undisclosed (tags 0, 1, 2).
  const std::vector<plat::ui::ButtonPtr>& genderButtons() const { return genderButtons_; }
  const plat::ui::LabelPtr& genderLabel() const { return genderLabel_; }
  const plat::ui::ButtonPtr& registerButton() const { return registerButton_; }
  const plat::ui::ButtonPtr& loginButton() const { return loginButton_; }

 private:
  std::shared_ptr<plat::ui::TextField> createTextField(const std::string& placeholderKey, const std::string& iconName,
                                                       double yOffset, std::int64_t tag);
  plat::ui::ButtonPtr createGenderButton(const std::string& titleKey, std::int64_t tag, plat::ui::Rect frame);
  void applySelectedLook(const plat::ui::ButtonPtr& button);

  std::int64_t selectedGender_ = HXAAccountFlow::kGenderUndisclosed;
  plat::ui::ViewPtr genderRow_;
  plat::ui::LabelPtr genderLabel_;
  std::vector<std::shared_ptr<plat::ui::TextField>> fields_;
  std::vector<plat::ui::ButtonPtr> genderButtons_;
  plat::ui::ButtonPtr registerButton_, loginButton_;
};
