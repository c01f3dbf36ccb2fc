/*
 * Builds and runs the login page: account and password boxes, a theme toggle, a register link, and
 * login and guest-login buttons on a scrolling page made with the shared account-form helpers.
 * setupUI places each view below the previous one's frame, fits the scroll content, then applies
 * text and colours. Theme and language changes re-run updateThemeColors and updateLanguageText on
 * the same views. Login actions pass through privacy consent to flow_. A register page can hand
 * over an account and password through setPrefillAccount and setPrefillPassword, which
 * viewDidAppear puts into the fields once and then clears.
 */
#include "HXALoginViewController.h"

#include <algorithm>

#include "HXAAccountFormViews.h"
#include "HXAAppManager.h"
#include "HXALocalizationManager.h"
#include "HXAPalette.h"
#include "HXARegisterViewController.h"
#include "HXAScreens.h"
#include "HXASysTabBarController.h"
#include "HXAThemeManager.h"
#include "HXAUIHelpers.h"
#include "plat/context.h"

using namespace plat::ui;

namespace {

constexpr double kToggleSize = 40;
constexpr double kBottomMargin = 50;

// Creates a button with its frame and title font and adds it to content. Callers set the colours
// and actions.
ButtonPtr makeButton(const ViewPtr& content, Rect frame, ButtonType type, Font font) {
  auto button = Button::create(type);
  button->setFrame(frame);
  button->titleLabel()->setFont(font);
  content->addSubview(button);
  return button;
}

}  // namespace

void HXALoginViewController::setPrefillPassword(std::optional<std::string> password) {
  // The old password's bytes are zero-filled before the value is replaced, so a used or replaced
  // prefill does not stay in the string's buffer.
  if (prefillPassword_) std::fill(prefillPassword_->begin(), prefillPassword_->end(), '\0');
  prefillPassword_ = std::move(password);
}

void HXALoginViewController::setupUI() {
  const double width = view()->bounds().width();
  // The form starts below the status bar, and also below the navigation bar when the back button
  // shows it.
  double top = HXAAppManager::sharedInstance()->getStatusBarHight();
  if (showBackButton_) top += metrics::navigationBarHeight();
  const double inner = width - 2 * account_form::kInset;
  // The actions capture a weak pointer, so the buttons the controller owns do not keep it alive,
  // and a tap after it is gone does nothing. The same object is the delegate of both fields.
  std::weak_ptr<HXALoginViewController> weak = std::static_pointer_cast<HXALoginViewController>(shared_from_this());
  std::weak_ptr<TextFieldDelegate> fieldDelegate = weak.lock();

  makeScrollingPage();

  // This is a square in the top-right corner, 20 points from the edge. On a 390-point-wide view it
  // sits at x 330, 10 points below top. A corner radius of half its side makes it round.
  themeToggleButton_ = makeButton(contentView_, {width - 20 - kToggleSize, top + 10, kToggleSize, kToggleSize},
                                  ButtonType::Custom, Font::system(17));
  themeToggleButton_->layer().setCornerRadius(kToggleSize / 2);
  themeToggleButton_->setBackgroundColor(palette::kSurface.resolve());
  themeToggleButton_->addAction(ControlEvent::TouchUpInside, [weak] {
    if (auto s = weak.lock()) s->toggleTheme();
  });
  updateThemeToggleButton();

  welcomeLabel_ = Label::create({account_form::kInset, top + 80, inner, 40});
  welcomeLabel_->setFont(Font::bold(34));
  welcomeLabel_->setTextAlignment(TextAlignment::Left);
  contentView_->addSubview(welcomeLabel_);

  // Each row is placed from the previous view's maxY, so moving one row shifts every row below it.
  subtitleLabel_ = Label::create({account_form::kInset, welcomeLabel_->frame().maxY() + 8, inner, 24});
  subtitleLabel_->setFont(Font::system(17));
  subtitleLabel_->setTextAlignment(TextAlignment::Left);
  contentView_->addSubview(subtitleLabel_);

  Rect box{account_form::kInset, subtitleLabel_->frame().maxY() + 40, inner, account_form::kBoxHeight};
  accountTextField_ = account_form::makeInputBox(contentView_, box, kAccountBoxTag, "person",
                                                 "login.account.placeholder", fieldDelegate);
  accountTextField_->setAutocapitalizationType(0);
  // The password box reuses the same rect, moved 16 points below the account box. The register
  // link below takes its y from box, which at that point is the password box.
  box.origin.y = box.maxY() + 16;
  passwordTextField_ = account_form::makeInputBox(contentView_, box, kPasswordBoxTag, "lock",
                                                  "login.password.placeholder", fieldDelegate);
  passwordTextField_->setSecureTextEntry(true);

  // The register link is a 100-point button, right-aligned with the boxes' inner edge and 12
  // points under the password box.
  registerButton_ = makeButton(contentView_, {width - account_form::kInset - 100, box.maxY() + 12, 100, 30},
                               ButtonType::System, Font::system(15));
  registerButton_->setTitleColor(palette::kAccent.resolve());
  registerButton_->addAction(ControlEvent::TouchUpInside, [weak] {
    if (auto s = weak.lock()) s->registerAction();
  });

  loginButton_ = makeButton(contentView_, {account_form::kInset, registerButton_->frame().maxY() + 24, inner,
                                           account_form::kBoxHeight},
                            ButtonType::Custom, Font::system(17, FontWeight::Semibold));
  loginButton_->setTitleColor(Color::whiteColor());
  loginButton_->setBackgroundColor(palette::kAccent.resolve());
  loginButton_->layer().setCornerRadius(account_form::kCornerRadius);
  loginButton_->addAction(ControlEvent::TouchUpInside, [weak] {
    if (auto s = weak.lock()) s->loginAction();
  });

  guestLoginButton_ = makeButton(contentView_, {account_form::kInset, loginButton_->frame().maxY() + 16, inner,
                                                account_form::kBoxHeight},
                                 ButtonType::Custom, Font::system(17));
  guestLoginButton_->layer().setCornerRadius(account_form::kCornerRadius);
  guestLoginButton_->addAction(ControlEvent::TouchUpInside, [weak] {
    if (auto s = weak.lock()) s->guestLoginAction();
  });

  // The scroll content is sized to end kBottomMargin (50) below the guest button, which is the
  // lowest view.
  account_form::fitContent(scrollView_, contentView_, guestLoginButton_, kBottomMargin);
  // Text and colours are applied only after every view exists, because both methods touch all the
  // labels and buttons.
  updateLanguageText();
  updateThemeColors();
}

void HXALoginViewController::viewWillAppear(bool animated) {
  HXAAccountFormViewController::viewWillAppear(animated);
  HXAScreens::current().setMiniPlayerHidden(true);
  // Without a back button the navigation bar is hidden, which matches the shorter top offset in
  // setupUI.
  setNavBarHidden(!showBackButton_);
  if (showBackButton_) setTitle(HXALocalized("login.title"));
  // Guest login is offered only when the app is not already in guest mode.
  guestLoginButton_->setHidden(HXAAppManager::sharedInstance()->isGuestMode());
}

void HXALoginViewController::viewDidAppear(bool animated) {
  HXAAccountFormViewController::viewDidAppear(animated);
  // This runs only when a non-empty account was handed over. The fields are filled once, then both
  // prefills are cleared, so a later appearance neither refills them nor repeats the success
  // message.
  if (!prefillAccount_ || prefillAccount_->empty()) return;
  accountTextField_->setText(*prefillAccount_);
  passwordTextField_->setText(prefillPassword_.value_or(""));
  prefillAccount_.reset();
  setPrefillPassword(std::nullopt);
  showMsg(HXALocalized("register.success"));
}

void HXALoginViewController::updateThemeToggleButton() {
  themeToggleButton_->setTitle(HXAThemeManager::sharedManager()->currentThemeEmoji());
}

void HXALoginViewController::updateThemeColors() {
  HXAAccountFormViewController::updateThemeColors();
  // Until setupUI has built the page (contentView_ is null) there are no views to colour, and only
  // the base-class part runs.
  if (!contentView_) return;
  account_form::updatePageColors(view(), contentView_);
  welcomeLabel_->setTextColor(palette::kTextPrimary.resolve());
  subtitleLabel_->setTextColor(palette::kTextSecondary.resolve());
  updateThemeToggleButton();
  account_form::updateBoxColors(contentView_, kAccountBoxTag, kPasswordBoxTag);
  // The placeholder key is passed here and in updateLanguageText, so both theme and language
  // changes restyle the placeholders.
  account_form::updateTextFieldColors(accountTextField_, "login.account.placeholder");
  account_form::updateTextFieldColors(passwordTextField_, "login.password.placeholder");
  guestLoginButton_->setBackgroundColor(palette::kSurface.resolve());
  guestLoginButton_->setTitleColor(palette::kTextSecondary.resolve());
}

void HXALoginViewController::updateLanguageText() {
  HXAAccountFormViewController::updateLanguageText();
  if (!contentView_) return;
  welcomeLabel_->setText(HXALocalized("login.welcome"));
  subtitleLabel_->setText(HXALocalized("login.subtitle"));
  account_form::updateTextFieldColors(accountTextField_, "login.account.placeholder");
  account_form::updateTextFieldColors(passwordTextField_, "login.password.placeholder");
  registerButton_->setTitle(HXALocalized("login.register"));
  loginButton_->setTitle(HXALocalized("login.button"));
  guestLoginButton_->setTitle(HXALocalized("login.guest"));
  if (showBackButton_) setTitle(HXALocalized("login.title"));
}

void HXALoginViewController::toggleTheme() {
  HXAThemeManager::sharedManager()->toggleThemeMode();
  updateThemeColors();
}

void HXALoginViewController::registerAction() {
  accountTextField_->resignFirstResponder();
  passwordTextField_->resignFirstResponder();
  if (auto nav = navigationController()) nav->pushViewController(HXARegisterViewController::create(), true);
}

void HXALoginViewController::performLoginAction() {
  std::weak_ptr<HXALoginViewController> weak = std::static_pointer_cast<HXALoginViewController>(shared_from_this());
  // The credentials are read from the fields when consent completes, not when the button is
  // tapped. Nothing happens if the controller is gone by then.
  HXAAccountFlow::withPrivacyConsent([weak] {
    if (auto s = weak.lock()) s->flow_->login(s->accountTextField_->text(), s->passwordTextField_->text());
  });
}

void HXALoginViewController::performGuestLoginAction() {
  std::weak_ptr<HXALoginViewController> weak = std::static_pointer_cast<HXALoginViewController>(shared_from_this());
  HXAAccountFlow::withPrivacyConsent([weak] {
    if (auto s = weak.lock()) s->flow_->guestLogin();
  });
}

void HXALoginViewController::switchToMainViewController() {
  const auto& screens = HXAScreens::current();
  auto window = screens.appWindow();
  auto nav = navigationController();
  // When shown pushed over another screen, the page returns to it. Otherwise the window's root
  // becomes a new tab bar controller.
  if (showBackButton_ && nav && nav->viewControllers().size() > 1) {
    nav->popViewControllerAnimated(true);
  } else if (window) {
    window->setRootViewController(HXASysTabBarController::create());
  }
  // The mini player is placed on both paths.
  screens.placeMiniPlayer("login");
}

bool HXALoginViewController::textFieldShouldReturn(TextField& field) {
  // Return in the account field moves focus to the password field. Return in the password field
  // ends editing and logs in. Any other field gets no action but still returns true.
  if (&field == accountTextField_.get()) {
    passwordTextField_->becomeFirstResponder();
  } else if (&field == passwordTextField_.get()) {
    passwordTextField_->resignFirstResponder();
    loginAction();
  }
  return true;
}
