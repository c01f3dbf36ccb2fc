/*
 * Builds and runs the registration page: six input boxes in a fixed order, a three-way gender
 * choice, a register button and a link back to login, on a scrolling page made with the shared
 * account-form helpers. kFields drives both creating and restyling the boxes, so fields_[i] always
 * matches kFields[i] and has tag kFirstBoxTag + i. Registering sends the field texts and the
 * selected gender to flow_ after privacy consent. accountFlowDidRegister then hands the
 * credentials to the login page below in the navigation stack and returns to it, where
 * viewDidAppear fills them in.
 */
#include "HXARegisterViewController.h"

#include "HXAAccountFormViews.h"
#include "HXAAppManager.h"
#include "HXALocalizationManager.h"
#include "HXALoginViewController.h"
#include "HXAPalette.h"
#include "HXAScreens.h"
#include "HXAUIHelpers.h"
#include "plat/context.h"

using namespace plat::ui;

namespace {

// The keyboard kinds of the platform's text input traits.
constexpr int kKeyboardEmailAddress = 7;
constexpr int kKeyboardPhonePad = 5;
constexpr double kFieldStep = 72;
constexpr double kGenderGap = 12;
constexpr double kBottomMargin = 40;

// Pairs the localization key for a box's placeholder with the icon name for that box.
struct FieldSpec {
  const char* placeholderKey;
  const char* icon;
};
// In form order; the tag is 1000 + the position, the offset Y0 + 72 × the position.
constexpr FieldSpec kFields[] = {
    {"register.account", "person.circle"}, {"register.username", "person"},  {"register.password", "lock"},
    {"register.confirm_password", "lock.fill"}, {"register.email", "envelope"}, {"register.phone", "phone"},
};
// Indexed by gender tag 0–2. The same value is stored in selectedGender_ and put into the register
// form.
constexpr const char* kGenderTitles[] = {"common.male", "common.female", "common.unknown"};

}  // namespace

void HXARegisterViewController::viewDidLoad() {
  // The undisclosed gender is chosen before the form is built.
  selectedGender_ = HXAAccountFlow::kGenderUndisclosed;
  HXAAccountFormViewController::viewDidLoad();
}

std::shared_ptr<TextField> HXARegisterViewController::createTextField(const std::string& placeholderKey,
                                                                      const std::string& iconName, double yOffset,
                                                                      std::int64_t tag) {
  const double width = view()->bounds().width();
  // The delegate is held weakly, so the input box does not keep the controller alive.
  std::weak_ptr<TextFieldDelegate> delegate = std::static_pointer_cast<HXARegisterViewController>(shared_from_this());
  return account_form::makeInputBox(contentView_,
                                    {account_form::kInset, yOffset, width - 2 * account_form::kInset, account_form::kBoxHeight},
                                    tag, iconName, placeholderKey, delegate);
}

ButtonPtr HXARegisterViewController::createGenderButton(const std::string& titleKey, std::int64_t tag, Rect frame) {
  auto button = Button::create(ButtonType::Custom);
  button->setFrame(frame);
  button->setTitle(HXALocalized(titleKey));
  button->titleLabel()->setFont(Font::system(15));
  button->layer().setCornerRadius(account_form::kCornerRadius);
  button->layer().setBorderWidth(1.5);
  button->layer().setBorderColor(palette::kAccent.resolve());
  // The tag is the gender value 0, 1 or 2. genderButtonClicked and updateGenderButtonColors read
  // it back.
  button->setTag(tag);
  // Every button starts with the unselected look. setupUI then marks the selected one.
  resetGenderButton(button);
  std::weak_ptr<HXARegisterViewController> weak = std::static_pointer_cast<HXARegisterViewController>(shared_from_this());
  // Both pointers are weak because the action lives on the button itself. A strong capture would
  // form a cycle. If either object is gone, the tap is ignored.
  std::weak_ptr<Button> weakButton = button;
  button->addAction(ControlEvent::TouchUpInside, [weak, weakButton] {
    auto s = weak.lock();
    auto b = weakButton.lock();
    if (s && b) s->genderButtonClicked(b);
  });
  return button;
}

void HXARegisterViewController::setupUI() {
  const double width = view()->bounds().width();
  const double inner = width - 2 * account_form::kInset;
  // Every vertical position counts from y0. The six boxes have their tops at y0 through y0 + 360.
  const double y0 = metrics::contentTop() + 20;
  std::weak_ptr<HXARegisterViewController> weak = std::static_pointer_cast<HXARegisterViewController>(shared_from_this());

  makeScrollingPage();

  for (std::size_t i = 0; i < std::size(kFields); ++i) {
    fields_.push_back(createTextField(kFields[i].placeholderKey, kFields[i].icon, y0 + kFieldStep * static_cast<double>(i),
                                      kFirstBoxTag + static_cast<std::int64_t>(i)));
  }
  // These indices follow kFields: 0 is the account, 2 and 3 are the passwords, 4 is the email, 5
  // is the phone. Reordering kFields means changing these lines too.
  fields_[0]->setAutocapitalizationType(0);
  fields_[2]->setSecureTextEntry(true);
  fields_[3]->setSecureTextEntry(true);
  fields_[4]->setKeyboardType(kKeyboardEmailAddress);
  fields_[4]->setAutocapitalizationType(0);
  fields_[5]->setKeyboardType(kKeyboardPhonePad);

  // The caption sits at y0 + 448, which is 88 points below the top of the last box.
  genderLabel_ = Label::create({account_form::kInset, y0 + 448, inner, 20});
  genderLabel_->setFont(Font::system(15));
  // The caption keeps the colour it is made with; a theme change restyles the boxes, fields and
  // gender buttons only.
  genderLabel_->setTextColor(palette::kTextSecondary.resolve());
  contentView_->addSubview(genderLabel_);

  genderRow_ = View::create({account_form::kInset, y0 + 476, inner, 48});
  contentView_->addSubview(genderRow_);
  // Three equal buttons fit with two 12-point gaps. On a 390-point-wide view w is 102, giving x 0,
  // 114 and 228 inside the row.
  const double w = (width - 84) / 3;
  for (std::int64_t tag = 0; tag < 3; ++tag) {
    auto button = createGenderButton(kGenderTitles[tag], tag, {static_cast<double>(tag) * (w + kGenderGap), 0, w, 48});
    genderRow_->addSubview(button);
    genderButtons_.push_back(button);
  }
  // selectedGender_ indexes the button list here, so it must be 0, 1 or 2.
  applySelectedLook(genderButtons_[static_cast<std::size_t>(selectedGender_)]);

  registerButton_ = Button::create(ButtonType::Custom);
  registerButton_->setFrame({account_form::kInset, y0 + 548, inner, account_form::kBoxHeight});
  registerButton_->titleLabel()->setFont(Font::system(17, FontWeight::Semibold));
  registerButton_->setTitleColor(Color::whiteColor());
  registerButton_->setBackgroundColor(palette::kAccent.resolve());
  registerButton_->layer().setCornerRadius(account_form::kCornerRadius);
  registerButton_->addAction(ControlEvent::TouchUpInside, [weak] {
    if (auto s = weak.lock()) s->registerAction();
  });
  contentView_->addSubview(registerButton_);

  // The link gets no frame here. updateLanguageText sets it from the width of its title.
  loginButton_ = Button::create(ButtonType::System);
  loginButton_->titleLabel()->setFont(Font::system(15));
  loginButton_->setTitleColor(palette::kAccent.resolve());
  loginButton_->addAction(ControlEvent::TouchUpInside, [weak] {
    if (auto s = weak.lock()) s->goToLoginAction();
  });
  contentView_->addSubview(loginButton_);

  updateLanguageText();
  updateThemeColors();
  // This call comes after updateLanguageText because fitContent measures the login link, whose
  // frame that call sets.
  account_form::fitContent(scrollView_, contentView_, loginButton_, kBottomMargin);
}

void HXARegisterViewController::viewWillAppear(bool animated) {
  HXAAccountFormViewController::viewWillAppear(animated);
  setNavBarHidden(false);
  setTitle(HXALocalized("app.name"));
  HXAScreens::current().setMiniPlayerHidden(true);
}

void HXARegisterViewController::updateThemeColors() {
  HXAAccountFormViewController::updateThemeColors();
  if (!contentView_) return;
  account_form::updatePageColors(view(), contentView_);
  // Boxes are found by their tags, from kFirstBoxTag to kLastBoxTag.
  account_form::updateBoxColors(contentView_, kFirstBoxTag, kLastBoxTag);
  for (std::size_t i = 0; i < fields_.size(); ++i) account_form::updateTextFieldColors(fields_[i], kFields[i].placeholderKey);
  // Only unselected buttons are reset, so the selected button keeps its accent fill.
  updateGenderButtonColors();
}

void HXARegisterViewController::updateLanguageText() {
  HXAAccountFormViewController::updateLanguageText();
  if (!contentView_) return;
  setTitle(HXALocalized("app.name"));
  for (std::size_t i = 0; i < fields_.size(); ++i) account_form::updateTextFieldColors(fields_[i], kFields[i].placeholderKey);
  genderLabel_->setText(HXALocalized("register.gender"));
  for (std::size_t i = 0; i < genderButtons_.size(); ++i) genderButtons_[i]->setTitle(HXALocalized(kGenderTitles[i]));
  registerButton_->setTitle(HXALocalized("register.button"));
  loginButton_->setTitle(HXALocalized("register.has_account"));
  // The link is placed by its centre and height: its width follows its title.
  const double width = view()->bounds().width();
  const double linkWidth = loginButton_->sizeThatFits({width, 30}).width;
  // The link is re-centred whenever its text changes. A 390-point view with a 150-point title
  // gives x 120. The y equals y0 + 620 in setupUI's terms.
  loginButton_->setFrame({(width - linkWidth) / 2, metrics::contentTop() + 20 + 620, linkWidth, 30});
}

void HXARegisterViewController::resetGenderButton(const ButtonPtr& button) {
  button->setBackgroundColor(palette::kSurface.resolve());
  button->setTitleColor(palette::kAccent.resolve());
  button->layer().setBorderColor(palette::kAccent.resolve());
}

void HXARegisterViewController::applySelectedLook(const ButtonPtr& button) {
  button->setBackgroundColor(palette::kAccent.resolve());
  button->setTitleColor(Color::whiteColor());
  button->layer().setBorderColor(palette::kAccent.resolve());
}

void HXARegisterViewController::updateGenderButtonColors() {
  for (const auto& button : genderButtons_) {
    if (button->tag() != selectedGender_) resetGenderButton(button);
  }
}

void HXARegisterViewController::genderButtonClicked(const ButtonPtr& button) {
  // The tag becomes the selection. Every button is reset before one is marked, so exactly one
  // shows the selected look.
  selectedGender_ = button->tag();
  for (const auto& b : genderButtons_) resetGenderButton(b);
  applySelectedLook(button);
}

void HXARegisterViewController::registerAction() {
  std::weak_ptr<HXARegisterViewController> weak = std::static_pointer_cast<HXARegisterViewController>(shared_from_this());
  // The field texts and the gender are read when consent completes, not when the button is tapped.
  HXAAccountFlow::withPrivacyConsent([weak] {
    auto s = weak.lock();
    if (!s) return;
    HXAAccountFlow::RegisterForm form;
    form.account = s->fields_[0]->text();
    form.username = s->fields_[1]->text();
    form.password = s->fields_[2]->text();
    form.confirmPassword = s->fields_[3]->text();
    form.email = s->fields_[4]->text();
    form.phone = s->fields_[5]->text();
    form.gender = s->selectedGender_;
    s->flow_->registerAccount(form);
  });
}

void HXARegisterViewController::goToLoginAction() {
  if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

bool HXARegisterViewController::textFieldShouldReturn(TextField& field) {
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i].get() != &field) continue;
    // Return moves focus to the next box in form order. The last box (phone) only closes the
    // keyboard and does not submit.
    if (i + 1 < fields_.size()) {
      fields_[i + 1]->becomeFirstResponder();
    } else {
      field.resignFirstResponder();
    }
    break;
  }
  return true;
}

void HXARegisterViewController::accountFlowDidRegister(const std::string& account, const std::string& password) {
  auto nav = navigationController();
  if (!nav) return;
  // Only the first login page found in the stack gets the credentials. If there is none, nothing
  // is prefilled but the pop still happens.
  for (const auto& screen : nav->viewControllers()) {
    if (auto login = std::dynamic_pointer_cast<HXALoginViewController>(screen)) {
      login->setPrefillAccount(account);
      login->setPrefillPassword(password);
      break;
    }
  }
  // Only this page is popped. The login page underneath fills its fields in viewDidAppear.
  nav->popViewControllerAnimated(true);
}
