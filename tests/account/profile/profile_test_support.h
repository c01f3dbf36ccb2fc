#pragma once
// What the profile tab's screen tests share: the app against the stand-in service, opened on
// the third tab, with helpers to reach the page, its cards and the service's accounts.
#include <httplib.h>

#include <memory>
#include <string>

#include "HXAAppManager.h"
#include "HXALoginViewController.h"
#include "HXAUserViewController.h"
#include "app_service_fixture.h"
#include "plat/json.h"
#include "plat/kits/progress_hud.h"

namespace profile_test {

class ProfileTest : public vexo_test::AppServiceTest {
 protected:
  static constexpr std::size_t kProfileTab = 2;

  // Launched as that account (stored like a login), on the profile tab.
  std::shared_ptr<HXAUserViewController> launchOnProfile(const std::string& account, const std::string& password) {
    setConsent(true);
    storeBootstrapDocument();
    logInAs(account, password);
    launch();
    return openProfileTab();
  }
  // Launched logged out (consent given, configuration stored), then logged in through the login
  // screen as that account, on the profile tab.
  std::shared_ptr<HXAUserViewController> logInThroughScreen(const std::string& account, const std::string& password) {
    setConsent(true);
    storeBootstrapDocument();
    launch();
    if (!submitLogin(account, password)) return nullptr;
    return openProfileTab();
  }
  // Fills the login screen on top and taps its button; true once the tab bar is the root (or,
  // for a pushed login screen, once it has popped).
  bool submitLogin(const std::string& account, const std::string& password) {
    auto login = std::dynamic_pointer_cast<HXALoginViewController>(robot().topController());
    if (!login) return false;
    retype(login->accountTextField(), account);
    retype(login->passwordTextField(), password);
    robot().tap(login->loginButton());
    if (!waitFor([&] { return isLoggedIn(); })) return false;
    advance(0.6);  // the success toast, then the switch
    robot().settle();
    return robot().topController() != login;
  }
  std::shared_ptr<HXAUserViewController> openProfileTab() {
    robot().tapTab(kProfileTab);
    robot().settle();
    return screen();
  }
  std::shared_ptr<HXAUserViewController> screen() const {
    return std::dynamic_pointer_cast<HXAUserViewController>(robot().findController("HXAUserViewController"));
  }
  // Taps the card of that title key through hit testing.
  bool tapCard(const std::string& titleKey) {
    auto card = screen()->optionCard(titleKey);
    return card && robot().tap(card);
  }
  // Titles of the cards that show, top to bottom.
  std::vector<std::string> shownCards() const {
    std::vector<std::string> keys;
    auto s = screen();
    const auto& table = HXAProfileFlow::optionCards();
    for (std::size_t i = 0; i < s->optionCards().size(); ++i)
      if (!s->optionCards()[i]->isHidden()) keys.push_back(table[i].titleKey);
    return keys;
  }
  bool hudGone() const {
    auto s = screen();
    return !s || !plat::kits::ProgressHUD::HUDForView(s->view());
  }
  // Seconds since the visible toast of that text appeared (its life is 2 s); 0 without one.
  double sinceToast(const std::string& text) const {
    for (const auto& toast : robot().toasts())
      if (toast->text() == text) return 2.0 - toast->remainingLife();
    return 0;
  }
  // Lets the toasts of the last step fade so the next one is seen alone.
  void clearToasts() { advance(2.5); }
  // Types into a field, replacing what it held.
  void retype(const std::shared_ptr<plat::ui::TextField>& field, const std::string& text) {
    field->setText("");
    if (!text.empty()) robot().type(field, text);
  }

  // ---- the service's accounts, straight through its API ----
  static plat::Json callService(const std::string& path, const plat::Json& body, const std::string& token = "") {
    httplib::Client client("127.0.0.1", service().port());
    httplib::Headers headers;
    if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
    auto res = client.Post(path, headers, body.dump(), "application/json");
    if (!res) return plat::Json{{"status", 0}};
    plat::Json answer = plat::Json::parse(res->body, nullptr, false);
    if (answer.is_discarded() || !answer.is_object()) answer = plat::Json::object();
    answer["status"] = res->status;
    return answer;
  }
  // Registers an account (named "<account> name" unless a name is given); false when the
  // service refuses it.
  static bool registerAccount(const std::string& account, const std::string& password, const std::string& gender,
                              const std::string& email, const std::string& phone, const std::string& username = "") {
    auto answer = callService("/api/register", {{"account", account},
                                                {"username", username.empty() ? account + " name" : username},
                                                {"password", password},
                                                {"confirm_password", password},
                                                {"gender", gender},
                                                {"email", email},
                                                {"phone", phone}});
    return answer["status"] == 200;
  }
  // Whether the service lets the account log in with that password.
  static bool serviceLogsIn(const std::string& account, const std::string& password) {
    return callService("/api/login", {{"account", account}, {"password", password}})["status"] == 200;
  }
};

}  // namespace profile_test
