// The profile tab's sheets and account actions: the edit form, the password form, the logout,
// the switch to the login screen and the account deletion.
#include "HXAAlert.h"
#include "HXAAppManager.h"
#include "HXALocalizationManager.h"
#include "HXALoginViewController.h"
#include "HXAPalette.h"
#include "HXAScreens.h"
#include "HXAUserViewController.h"
#include "plat/kits/nav_bar.h"
#include "vexo/models/models.h"

using namespace plat::ui;
using plat::kits::AlertSheetActionStyle;

namespace {

// The platform's keyboard and clear-button values.
constexpr int kKeyboardEmailAddress = 7;
constexpr int kKeyboardPhonePad = 5;
constexpr int kClearButtonWhileEditing = 1;

// Fields sit 16 points in from each side, so their width is the sheet width less 32. For example,
// a 335-point sheet gives 303-point fields.
constexpr double kFieldX = 16;
constexpr double kFieldHeight = 40;
// The gender buttons' selected look.
constexpr const char* kGenderHex = "#4681F2";

// The sheets are as wide as the screen less 40 points.
double sheetWidth() { return mainScreenBounds().width() - 40; }

// The scroller gets the frame height and scrolls over contentHeight. The empty content view is
// passed back through `container` so callers can add fields to it. The edit sheet uses 250 over
// 255, a 5-point scroll. The password sheet uses 220 over 175, where only the always-on vertical
// bounce lets it move.
ScrollViewPtr makeSheetScroller(double width, double height, double contentHeight, ViewPtr& container) {
  auto scroller = ScrollView::create(Rect{0, 0, width, height});
  scroller->setShowsVerticalScrollIndicator(true);
  scroller->setAlwaysBounceVertical(true);
  scroller->setBackgroundColor(Color::clear());
  scroller->setContentSize({width, contentHeight});
  container = View::create(Rect{0, 0, width, contentHeight});
  container->setBackgroundColor(Color::clear());
  scroller->addSubview(container);
  return scroller;
}

// Each field is locked in turn, and fields that are already gone are skipped. The sheet actions
// call this first so that no keyboard stays up after the sheet's buttons are used.
void resignAll(const std::vector<std::weak_ptr<TextField>>& fields) {
  for (const auto& weak : fields)
    if (auto f = weak.lock()) f->resignFirstResponder();
}

}  // namespace

// ---- shared pieces of the sheets ----

std::shared_ptr<Toolbar> HXAUserViewController::doneToolbar(double width, const std::weak_ptr<TextField>& field) {
  // The toolbar is 44 points tall. The flexible space pushes the Done item to the right edge.
  auto bar = Toolbar::create(Rect{0, 0, width, 44});
  bar->setBarStyle(0);
  BarButtonItem done;
  done.kind = BarButtonItem::Kind::Title;
  done.title = HXALocalized("profile.done");
  done.style = 2;
  // Done holds the field only weakly, so this toolbar, set as the field's accessory, does not keep
  // its own field alive.
  done.action = [field] {
    if (auto f = field.lock()) f->resignFirstResponder();
  };
  bar->setItems({BarButtonItem::flexibleSpace(), done});
  return bar;
}

// Callers place rows at y 15, 65 and 115. Each 40-point row is followed by a 10-point gap.
std::shared_ptr<TextField> HXAUserViewController::makeSheetField(const ViewPtr& container, double y, double width,
                                                                 const std::string& placeholderKey) {
  auto field = TextField::create(Rect{kFieldX, y, width - 2 * kFieldX, kFieldHeight});
  field->setPlaceholder(HXALocalized(placeholderKey));
  field->setFont(Font::system(15));
  field->setClearButtonMode(kClearButtonWhileEditing);
  // The toolkit's rounded-rectangle field: its surface, border, text and placeholder follow
  // the appearance of the window (the theme).
  field->setBorderStyle(TextBorderStyle::RoundedRect);
  // The field converts to a weak_ptr here, so the toolbar's Done action only resigns it while it
  // exists.
  field->setInputAccessoryView(doneToolbar(width, field));
  container->addSubview(field);
  return field;
}

// ---- the edit sheet ----

void HXAUserViewController::editButtonClicked() {
  // With no signed-in profile, the login prompt is shown instead of the sheet.
  auto profile = HXAAppManager::sharedInstance()->getUserInfo();
  if (!profile) return showLoginPrompt();

  // `start` keeps the profile as it was when the sheet opened, so confirm can tell untouched
  // fields from edited ones.
  auto form = std::make_shared<EditForm>();
  form->start = profile;
  const double width = sheetWidth();
  ViewPtr container;
  auto scroller = makeSheetScroller(width, 250, 255, container);
  form->nameField = makeSheetField(container, 15, width, "profile.input_username");
  form->nameField->setText(profile->username.value_or(""));
  form->emailField = makeSheetField(container, 65, width, "profile.input_email");
  form->emailField->setText(profile->email.value_or(""));
  form->emailField->setKeyboardType(kKeyboardEmailAddress);
  form->phoneField = makeSheetField(container, 115, width, "profile.input_phone");
  form->phoneField->setText(profile->phone.value_or(""));
  form->phoneField->setKeyboardType(kKeyboardPhonePad);

  auto genderTitle = Label::create(Rect{16, 175, 60, 20});
  genderTitle->setText(HXALocalized("profile.gender"));
  genderTitle->setFont(Font::system(15));
  genderTitle->setTextColor(palette::kTextPrimary.resolve());
  container->addSubview(genderTitle);

  form->gender = profile->gender;
  // Each of the three buttons is as wide as the sheet less the two 16-point margins and two
  // 10-point gaps, divided by three. For a width of 335, p is (335 − 52) / 3 ≈ 94.33. That puts
  // the buttons at x 16, about 120.33 and about 224.67, and the last one ends 16 points before the
  // edge.
  const double p = (width - 32 - 20) / 3;
  struct GenderButton {
    const char* key;
    std::int64_t tag;
    double x;
  };
  // Each tag is the gender value a tap stores in the form: 1 for male, 2 for female, 0 for
  // unknown.
  const GenderButton buttons[] = {{"common.male", 1, 16}, {"common.female", 2, 26 + p}, {"common.unknown", 0, 36 + 2 * p}};
  // Only the button whose tag equals the selected value gets the filled look. If no tag matches,
  // all three stay unfilled.
  const std::int64_t selected = HXAProfileFlow::selectedGenderButton(form->gender);
  // The button and sheet actions capture only weak pointers, so an open sheet keeps neither the
  // screen nor the form alive.
  std::weak_ptr<HXAUserViewController> weak = sharedAs<HXAUserViewController>();
  std::weak_ptr<EditForm> weakForm = form;
  for (const auto& b : buttons) {
    auto button = createGenderButtonForAlert(HXALocalized(b.key), b.tag);
    button->setFrame({b.x, 205, p, 35});
    if (b.tag == selected) applyGenderSelectedLook(button);
    form->genderButtons.push_back(button);
    std::weak_ptr<Button> weakButton = button;
    // The button is captured weakly because it holds this action itself.
    button->addAction(ControlEvent::TouchUpInside, [weak, weakButton] {
      auto s = weak.lock();
      auto tapped = weakButton.lock();
      if (s && tapped) s->handleGenderButtonTap(tapped);
    });
    container->addSubview(button);
  }
  // The screen keeps the only strong hold on the form. handleGenderButtonTap reads it from here,
  // and cancel and confirm clear it.
  editForm_ = form;

  auto sheet = HXAAlert::actionsheetWithDarkMode();
  sheet->setTitle(HXALocalized("profile.edit_info"), palette::kTextPrimary.resolve());
  sheet->setCornerRadius(12);
  sheet->setCustomView(scroller);
  const std::vector<std::weak_ptr<TextField>> fields = {form->nameField, form->emailField, form->phoneField};
  sheet->addAction(HXALocalized("common.cancel"), AlertSheetActionStyle::Cancel, [weak, fields] {
    resignAll(fields);
    if (auto s = weak.lock()) s->editForm_.reset();
  });
  sheet->addAction(HXALocalized("common.confirm"), AlertSheetActionStyle::Default, [weak, weakForm, fields] {
    resignAll(fields);
    auto s = weak.lock();
    auto f = weakForm.lock();
    if (!s || !f) return;
    // Form input is trimmed; a field the person left as it was filled goes back unchanged.
    auto sent = [](const std::shared_ptr<TextField>& field, const std::optional<std::string>& start) {
      const std::string& text = field->text();
      // The raw text is compared with the stored value, and only edited text is trimmed. For
      // example, an untouched " Ann " goes back as " Ann ", while an edited " Bo " goes back as
      // "Bo".
      return text == start.value_or("") ? text : HXAProfileFlow::trimmed(text);
    };
    const std::string name = sent(f->nameField, f->start->username), email = sent(f->emailField, f->start->email),
                      phone = sent(f->phoneField, f->start->phone);
    // The locked `f` keeps the form alive, so all values are read before editForm_ is cleared and
    // the update is sent.
    const std::int64_t gender = f->gender;
    s->editForm_.reset();
    s->updateUserInfoWithUsername(name, email, phone, gender);
  });
  sheet->show(sharedAs<ViewController>());
}

// The tag carries the gender value read back on tap. Every button starts in the unselected look.
ButtonPtr HXAUserViewController::createGenderButtonForAlert(const std::string& title, std::int64_t tag) {
  auto button = Button::create(ButtonType::Custom);
  button->setTitle(title);
  button->titleLabel()->setFont(Font::system(14));
  button->layer().setCornerRadius(16);
  button->layer().setBorderWidth(1);
  button->layer().setBorderColor(colorFromHexString(kGenderHex));
  button->setTag(tag);
  resetGenderButtonForAlert(button);
  return button;
}

void HXAUserViewController::resetGenderButtonForAlert(const ButtonPtr& button) {
  button->setBackgroundColor(Color::whiteColor());
  button->setTitleColor(colorFromHexString(kGenderHex));
}

void HXAUserViewController::applyGenderSelectedLook(const ButtonPtr& button) {
  button->setBackgroundColor(colorFromHexString(kGenderHex));
  button->setTitleColor(Color::whiteColor());
}

// A button that is not in the current form is ignored, for example one from a sheet whose form has
// since been cleared. Otherwise its tag becomes the form's gender, all buttons are reset, and only
// the tapped one is filled.
void HXAUserViewController::handleGenderButtonTap(const ButtonPtr& button) {
  auto form = editForm_;
  if (!form || !button) return;
  if (std::find(form->genderButtons.begin(), form->genderButtons.end(), button) == form->genderButtons.end()) return;
  form->gender = button->tag();
  for (const auto& b : form->genderButtons) resetGenderButtonForAlert(b);
  applyGenderSelectedLook(button);
}

// By this point the edit sheet has already trimmed the edited fields. This call only forwards the
// values to flow_.
void HXAUserViewController::updateUserInfoWithUsername(const std::string& username, const std::string& email,
                                                       const std::string& phone, std::int64_t gender) {
  flow_->updateProfile(username, email, phone, gender);
}

void HXAUserViewController::refreshUserProfile() { flow_->refreshProfile(); }

// ---- the password sheet ----

void HXAUserViewController::changePasswordAction() {
  // As with editing, a signed-out user gets the login prompt instead.
  if (!HXAAppManager::sharedInstance()->getUserInfo()) return showLoginPrompt();

  const double width = sheetWidth();
  ViewPtr container;
  auto scroller = makeSheetScroller(width, 220, 175, container);
  auto oldField = makeSheetField(container, 15, width, "profile.old_password");
  auto newField = makeSheetField(container, 65, width, "profile.new_password");
  auto confirmField = makeSheetField(container, 115, width, "profile.confirm_password");
  // All three password fields mask their input.
  for (const auto& f : {oldField, newField, confirmField}) f->setSecureTextEntry(true);

  auto sheet = HXAAlert::actionsheetWithDarkMode();
  sheet->setTitle(HXALocalized("profile.change_password"), palette::kTextPrimary.resolve());
  sheet->setCornerRadius(12);
  sheet->setCustomView(scroller);
  const std::vector<std::weak_ptr<TextField>> fields = {oldField, newField, confirmField};
  // Cancel only dismisses keyboards; nothing is stored for this sheet.
  sheet->addAction(HXALocalized("common.cancel"), AlertSheetActionStyle::Cancel, [fields] { resignAll(fields); });
  std::weak_ptr<HXAUserViewController> weak = sharedAs<HXAUserViewController>();
  sheet->addAction(HXALocalized("common.confirm"), AlertSheetActionStyle::Default, [weak, fields] {
    resignAll(fields);
    auto s = weak.lock();
    // The indices follow the order of `fields`: old, new, then confirmation. If any one is gone,
    // nothing is sent.
    auto o = fields[0].lock(), n = fields[1].lock(), c = fields[2].lock();
    if (!s || !o || !n || !c) return;
    const std::string oldPassword = HXAProfileFlow::trimmed(o->text());
    const std::string newPassword = HXAProfileFlow::trimmed(n->text());
    const std::string confirmation = HXAProfileFlow::trimmed(c->text());
    // passwordFormError returns a localization key when the trimmed input is rejected. That
    // message is shown and no change is sent.
    if (auto error = HXAProfileFlow::passwordFormError(oldPassword, newPassword, confirmation)) {
      s->showMsg(HXALocalized(*error));
      return;
    }
    s->performChangePassword(oldPassword, newPassword);
  });
  sheet->show(sharedAs<ViewController>());
}

void HXAUserViewController::performChangePassword(const std::string& oldPassword, const std::string& newPassword) {
  flow_->changePassword(oldPassword, newPassword);
}

// ---- logout ----

void HXAUserViewController::logoutAction() { flow_->logout(); }

// The root is replaced with a new navigation controller holding a fresh login screen. With no app
// window, nothing happens.
void HXAUserViewController::switchToLoginViewController() {
  auto window = HXAScreens::current().appWindow();
  if (!window) return;
  window->setRootViewController(plat::kits::NavBarNavigationController::create(HXALoginViewController::create()));
}

// ---- account deletion ----

void HXAUserViewController::deleteAccountAction() {
  // Deletion takes two steps: this warning, then a password prompt opened from its confirm button.
  if (!HXAAppManager::sharedInstance()->getUserInfo()) return showLoginPrompt();
  auto alert = HXAAlert::alertWithDarkMode(HXALocalized("profile.delete_account_warning"),
                                           HXALocalized("profile.delete_account_warning_message"));
  alert->setCornerRadius(12);
  // Cancel has no handler, so it only closes the warning.
  alert->addAction(HXALocalized("common.cancel"), AlertSheetActionStyle::Cancel, nullptr);
  std::weak_ptr<HXAUserViewController> weak = sharedAs<HXAUserViewController>();
  alert->addAction(HXALocalized("common.confirm"), AlertSheetActionStyle::Default, [weak] {
    if (auto s = weak.lock()) s->showDeleteAccountPasswordConfirmation();
  });
  alert->show(sharedAs<ViewController>());
}

void HXAUserViewController::showDeleteAccountPasswordConfirmation() {
  auto alert = HXAAlert::alertWithDarkMode(HXALocalized("profile.delete_account_confirm_title"),
                                           HXALocalized("profile.delete_account_confirm_message"));
  alert->setCornerRadius(12);
  // The accessory toolbar spans the full screen width, unlike the sheet fields, which use
  // sheetWidth().
  const double width = mainScreenBounds().width();
  alert->addTextField([width](TextField& field) {
    field.setPlaceholder(HXALocalized("profile.delete_account_password_placeholder"));
    field.setSecureTextEntry(true);
    field.setClearButtonMode(kClearButtonWhileEditing);
    field.setFont(Font::system(15));
  });
  // The field added just above is the alert's first text field. The toolbar and both actions reach
  // it through this weak pointer.
  std::weak_ptr<TextField> field = alert->textFields().front();
  alert->textFields().front()->setInputAccessoryView(doneToolbar(width, field));
  // The single field is wrapped in a one-element list for resignAll.
  alert->addAction(HXALocalized("common.cancel"), AlertSheetActionStyle::Cancel, [field] { resignAll({field}); });
  std::weak_ptr<HXAUserViewController> weak = sharedAs<HXAUserViewController>();
  alert->addAction(HXALocalized("common.confirm"), AlertSheetActionStyle::Default, [weak, field] {
    resignAll({field});
    auto s = weak.lock();
    auto f = field.lock();
    if (!s || !f) return;
    // Trimmed like every form's input: blanks alone count as no password.
    const std::string password = HXAProfileFlow::trimmed(f->text());
    // Text made only of blanks trims to empty. For example, "   " shows the empty-password message
    // and nothing is deleted.
    if (password.empty()) {
      s->showMsg(HXALocalized("profile.delete_account_password_empty"));
      return;
    }
    s->performDeleteAccount(password);
  });
  alert->show(sharedAs<ViewController>());
}

// The password arrives trimmed and non-empty from the prompt's confirm action.
void HXAUserViewController::performDeleteAccount(const std::string& password) { flow_->deleteAccount(password); }
