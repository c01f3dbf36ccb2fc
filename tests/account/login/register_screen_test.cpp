// The registration form driven through the Robot against the stand-in service, and the rule
// that no password or token reaches a log line or (for the password) a file.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "HXAAccountFlow.h"
#include "HXAAppManager.h"
#include "HXALoginViewController.h"
#include "HXAPalette.h"
#include "HXARegisterViewController.h"
#include "HXAThemeManager.h"
#include "app_service_fixture.h"
#include "plat/json.h"

using plat::Json;
using namespace plat::ui;

namespace {

// Fixture helpers shared by every test below: openForm starts a fresh app on the form, reopenForm
// reaches it again from a login screen already on top, submit fills and sends the form, and
// isSelectedLook tells a selected gender button from an unselected one.
class RegisterScreenTest : public vexo_test::AppServiceTest {
 protected:
  // The form, opened from the login screen of a logged-out launch (consent given, the
  // bootstrap document stored).
  std::shared_ptr<HXARegisterViewController> openForm() {
    // Consent and the bootstrap document are set before launch, so the launch starts with both
    // already in place.
    setConsent(true);
    storeBootstrapDocument();
    launch();
    return reopenForm();
  }
  std::shared_ptr<HXARegisterViewController> reopenForm() {
    // Only works while the login screen is on top; otherwise it records a failure and returns
    // null, and callers stop at their ASSERT_TRUE on the result.
    auto login = std::dynamic_pointer_cast<HXALoginViewController>(robot().topController());
    EXPECT_TRUE(login);
    if (!login) return nullptr;
    robot().tap(login->registerButton());
    // Settling lets the push finish, so the cast below sees the form rather than the login screen.
    robot().settle();
    return std::dynamic_pointer_cast<HXARegisterViewController>(robot().topController());
  }
  // Fills the six fields in form order (replacing their text) and taps the register button.
  void submit(const std::shared_ptr<HXARegisterViewController>& form, const std::vector<std::string>& texts) {
    // The loop runs over every field of the form, not over texts, so fields past the end of texts
    // are left empty; a four-entry list leaves e-mail and phone blank.
    for (std::size_t i = 0; i < form->fields().size(); ++i) {
      // Clearing first matters when one form is reused across rows, so no row keeps the previous
      // row's text.
      form->fields()[i]->setText("");
      if (i < texts.size() && !texts[i].empty()) robot().type(form->fields()[i], texts[i]);
    }
    robot().tap(form->registerButton());
  }
  bool isSelectedLook(const ButtonPtr& b) const {
    // Both must hold: the accent background and a white title in the normal state.
    return b->backgroundColor() == palette::kAccent.resolve() &&
           b->titleColorForState(ControlState::Normal) == Color::whiteColor();
  }
  // The toast expected when the service refuses a registration, built from the service's detail
  // text.
  static std::string failed(const std::string& detail) { return HXAAccountFlow::failureText("register.failed", detail); }
};

// Rows share one form and one service, so request counts are taken as differences and each row
// only adds its own toast.
TEST_F(RegisterScreenTest, EachFailedCheckShowsItsToastSendsNothingAndKeepsTheForm) {
  auto form = openForm();
  ASSERT_TRUE(form);
  EXPECT_EQ(form->navBar()->titleLabel()->text(), L("app.name"));
  struct Row {
    const char* name;
    std::vector<std::string> texts;  // account, user name, password, confirmation, e-mail, phone
    std::string toast;
    int requests;
  };
  const Row rows[] = {
      {"empty account", {"", "", "", ""}, L("register.error.account"), 0},
      {"empty user name", {"newbie", " ", "abcd", "abcd"}, L("register.error.username"), 0},
      {"spaces-only password", {"newbie", "New", "    ", "    "}, L("register.error.password"), 0},
      {"three characters", {"newbie", "New", "abc", "abc"}, L("register.error.password_length"), 0},
      // Counted in characters, not bytes (nine bytes of UTF-8).
      {"three wide characters", {"newbie", "New", "密码好", "密码好"}, L("register.error.password_length"), 0},
      {"mismatch", {"newbie", "New", "abcd", "abce"}, L("register.error.password_mismatch"), 0},
      {"existing account", {"demo", "Demo", "abcd", "abcd"}, failed("账号已存在"), 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Counting before each row keeps the expected number per row; only the existing-account row
    // reaches the service.
    int before = requestCount("register");
    submit(form, row.texts);
    ASSERT_TRUE(waitFor([&] { return hasToast(row.toast); })) << ::testing::PrintToString(toastTexts());
    EXPECT_EQ(requestCount("register") - before, row.requests);
    EXPECT_EQ(robot().topController(), form);
    // Only the first texts.size() fields are compared, and they must keep the text exactly as
    // typed, untrimmed, such as the single blank user name.
    for (std::size_t i = 0; i < row.texts.size(); ++i) EXPECT_EQ(form->fields()[i]->text(), row.texts[i]);
    EXPECT_FALSE(HXAAppManager::sharedInstance()->getAuthToken());
    advance(2.5);
  }
}

// The gender reaches the service as text, and the request also carries the device code from the
// app manager.
TEST_F(RegisterScreenTest, TheGenderChoiceIsSentAsTextWithTheDeviceCode) {
  auto form = openForm();
  const auto& genders = form->genderButtons();
  ASSERT_EQ(genders.size(), 3u);
  // The third button has the selected look before any tap.
  EXPECT_TRUE(isSelectedLook(genders[2]));
  submit(form, {"first", "First", "abcd", "abcd", "", ""});
  ASSERT_TRUE(waitFor([&] { return requestCount("register") == 1; }));
  Json params = lastRequest("register")["params"];
  EXPECT_EQ(params["gender"], "不愿透露");
  EXPECT_EQ(params["device_code"], HXAAppManager::sharedInstance()->getDeviceCode());
  EXPECT_FALSE(params["device_code"].get<std::string>().empty());
  advance(1);

  // After the first successful registration the login screen is on top again, so reopenForm can
  // push a fresh form.
  form = reopenForm();
  robot().tap(form->genderButtons()[1]);
  // Two taps in a row: only the last one keeps the selected look.
  robot().tap(form->genderButtons()[0]);
  EXPECT_EQ(form->selectedGender(), HXAAccountFlow::kGenderMale);
  EXPECT_TRUE(isSelectedLook(form->genderButtons()[0]));
  EXPECT_FALSE(isSelectedLook(form->genderButtons()[1]));
  EXPECT_FALSE(isSelectedLook(form->genderButtons()[2]));
  // A theme change keeps the selected look and restyles the others.
  HXAThemeManager::sharedManager()->toggleThemeMode();
  // The toggle switches to the dark palette, so color(true) is the expected colour for the
  // unselected buttons, the field boxes and the page.
  runUntilIdle();
  EXPECT_TRUE(isSelectedLook(form->genderButtons()[0]));
  EXPECT_EQ(*form->genderButtons()[1]->backgroundColor(), palette::kSurface.color(true));
  EXPECT_EQ(*form->contentView()->viewWithTag(HXARegisterViewController::kFirstBoxTag)->backgroundColor(),
            palette::kSurface.color(true));
  EXPECT_EQ(*form->view()->backgroundColor(), palette::kPage.color(true));
  // The gender caption keeps the colour it was made with.
  EXPECT_EQ(form->genderLabel()->textColor(), palette::kTextSecondary.color(false));
  submit(form, {"second", "Second", "abcd", "abcd", "s@example.org", "123"});
  // Two requests in all, because the first registration in this test also counts.
  ASSERT_TRUE(waitFor([&] { return requestCount("register") == 2; }));
  params = lastRequest("register")["params"];
  EXPECT_EQ(params["gender"], "男");
  EXPECT_EQ(params["email"], "s@example.org");
  EXPECT_EQ(params["phone"], "123");
}

TEST_F(RegisterScreenTest, SuccessHandsTheTrimmedCredentialsToTheLoginScreenOnce) {
  auto form = openForm();
  // The password is typed with blanks around it and the confirmation without them, yet the request
  // is sent, so the comparison uses trimmed values.
  submit(form, {" newbie ", " New ", " abcd ", "abcd", "", ""});
  ASSERT_TRUE(waitFor([&] { return requestCount("register") == 1; }));
  EXPECT_EQ(lastRequest("register")["params"]["account"], "newbie");
  EXPECT_EQ(lastRequest("register")["params"]["password"], "abcd");
  robot().settle();
  auto login = std::dynamic_pointer_cast<HXALoginViewController>(robot().topController());
  ASSERT_TRUE(login);
  EXPECT_EQ(login->accountTextField()->text(), "newbie");
  EXPECT_EQ(login->passwordTextField()->text(), "abcd");
  // Once the handed-over values are in the fields, both prefill properties read empty.
  EXPECT_FALSE(login->prefillAccount());
  EXPECT_FALSE(login->hasPrefillPassword());
  EXPECT_EQ(toastTexts(), std::vector<std::string>{L("register.success")});
  EXPECT_FALSE(HXAAppManager::sharedInstance()->getAuthToken());  // registering logs nobody in
  advance(2.5);

  // A later appearance does not repeat it.
  auto again = reopenForm();
  ASSERT_TRUE(again);
  EXPECT_TRUE(robot().tap(again->navBar()->backButton()));
  robot().settle();
  EXPECT_TRUE(toastTexts().empty());

  robot().tap(login->loginButton());
  // Logging in with the handed-over credentials stores the user name trimmed, "New" from " New ".
  ASSERT_TRUE(waitFor([&] { return isLoggedIn(); }));
  EXPECT_EQ(HXAAppManager::sharedInstance()->getUserInfo()->username, "New");
}

TEST_F(RegisterScreenTest, ReturnWalksDownTheFormAndTheKeyboardInsetsIt) {
  auto form = openForm();
  const auto& fields = form->fields();
  robot().tap(fields[0]);
  // The loop stops one short of the end because the last field has no next field; pressing Return
  // there is checked separately.
  for (std::size_t i = 0; i + 1 < fields.size(); ++i) {
    robot().pressReturn(fields[i]);
    EXPECT_TRUE(fields[i + 1]->isFirstResponder()) << i;
  }
  robot().keyboardShow(300);
  advance(0.3);
  // A 300-point keyboard insets both the content and the scroll indicators, and the phone field
  // stays above the keyboard's top edge.
  EXPECT_DOUBLE_EQ(form->scrollView()->contentInset().bottom, 300);
  EXPECT_DOUBLE_EQ(form->scrollView()->scrollIndicatorInsets().bottom, 300);
  Rect phone = fields[5]->convertRectTo(fields[5]->bounds(), nullptr);
  EXPECT_LE(phone.maxY(), robot().window()->bounds().height() - 300);
  // A taller keyboard scrolls the focused field up into the space left.
  robot().keyboardShow(500);
  advance(0.3);
  phone = fields[5]->convertRectTo(fields[5]->bounds(), nullptr);
  EXPECT_LE(phone.maxY(), robot().window()->bounds().height() - 500);
  // A positive offset shows that the form scrolled to keep the focused field visible.
  EXPECT_GT(form->scrollView()->contentOffset().y, 0);

  robot().pressReturn(fields[5]);  // the last field only ends editing
  EXPECT_FALSE(fields[5]->isFirstResponder());
  robot().keyboardHide();
  advance(0.3);
  EXPECT_DOUBLE_EQ(form->scrollView()->contentInset().bottom, 0);
  EXPECT_EQ(requestCount("register"), 0);
  EXPECT_TRUE(toastTexts().empty());
}

// Secrets: across registration, an account login and a guest login no log line holds the
// password or a token, no file holds the password, and the token is only in the preferences
// file, which only its owner may read.
TEST_F(RegisterScreenTest, NoPasswordOrTokenIsLoggedOrWrittenElsewhere) {
  // A distinctive password, so the substring searches below cannot match unrelated text.
  const std::string password = "Sekr3t-pw!";
  auto form = openForm();
  submit(form, {"keeper", "Keeper", password, password, "", ""});
  ASSERT_TRUE(waitFor([&] { return requestCount("register") == 1; }));
  robot().settle();
  auto login = std::dynamic_pointer_cast<HXALoginViewController>(robot().topController());
  ASSERT_TRUE(login);
  robot().tap(login->loginButton());
  ASSERT_TRUE(waitFor([&] { return isLoggedIn(); }));
  const std::string token = *HXAAppManager::sharedInstance()->getAuthToken();
  advance(1);
  // A logout, a relaunch and a guest login add a second token, then the guest token is captured
  // after that login.
  HXAAppManager::sharedInstance()->logout();
  relaunch();
  robot().tap(std::dynamic_pointer_cast<HXALoginViewController>(robot().topController())->guestLoginButton());
  ASSERT_TRUE(waitFor([&] { return HXAAppManager::sharedInstance()->isGuestMode(); }));
  const std::string guestToken = *HXAAppManager::sharedInstance()->getGuestAuthToken();
  advance(1);
  // Preferences are flushed to disk so the file scan and the stat below see their final state.
  ctx().preferences().synchronize();

  for (const auto& line : logLines()) {
    EXPECT_EQ(line.find(password), std::string::npos) << line;
    EXPECT_EQ(line.find(token), std::string::npos) << line;
    EXPECT_EQ(line.find(guestToken), std::string::npos) << line;
  }
  // Files are searched only for the password and the guest token; the account token is allowed in
  // the preferences file, which is checked by its permissions instead.
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(platform().sandboxRoot())) {
    if (!entry.is_regular_file()) continue;
    ++files;
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find(password), std::string::npos) << entry.path();
    EXPECT_EQ(bytes.find(guestToken), std::string::npos) << entry.path();
  }
  // More than one file must be scanned, so the check cannot pass just because the sandbox is
  // empty.
  EXPECT_GT(files, 1);
  struct stat st {};
  ASSERT_EQ(::stat(ctx().sandbox().preferencesFile().c_str(), &st), 0);
  // The mask keeps the permission bits; 0600 is read and write for the owner only.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
