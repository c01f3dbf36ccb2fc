#pragma once
// The steps behind the login and registration screens, without any view: the privacy gate,
// the form checks on trimmed text, the bootstrap wait, the requests, what is stored after a
// login (and removed again when a later step fails), the user-switch clearing and the sync.
// Each screen owns one flow and hears back through HXAAccountFlowDelegate; the screens only
// read their fields, hand the texts over and show what they are told.
//
// Secrets: passwords pass through here only as arguments of the request; they are never kept,
// logged or written. The token is stored only through the app manager ("HXA_AUTH_TOKEN").
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "plat/json_fwd.h"
#include "plat/object.h"

class HXAAccountFlowDelegate {
 public:
  virtual ~HXAAccountFlowDelegate() = default;
  virtual void accountFlowShowLoading() {}
  virtual void accountFlowHideLoading() {}
  virtual void accountFlowShowMessage(const std::string& text) { (void)text; }
  // An account or guest login went through; called half a second after the success toast.
  virtual void accountFlowSwitchToMain() {}
  // A registration went through with these trimmed credentials.
  virtual void accountFlowDidRegister(const std::string& account, const std::string& password) {
    (void)account;
    (void)password;
  }
};

class HXAAccountFlow : public plat::Object {
 public:
  // Genders of the registration form.
  static constexpr std::int64_t kGenderMale = 0;
  static constexpr std::int64_t kGenderFemale = 1;
  static constexpr std::int64_t kGenderUndisclosed = 2;
  // Seconds between the success toast and the switch to the main screens.
  static constexpr double kSwitchDelay = 0.5;

  struct RegisterForm {
    std::string account, username, password, confirmPassword, email, phone;
    std::int64_t gender = kGenderUndisclosed;
  };

  static std::shared_ptr<HXAAccountFlow> create(std::weak_ptr<HXAAccountFlowDelegate> delegate);
  std::string className() const override { return "HXAAccountFlow"; }

  // Runs body at once when the privacy policy is agreed to, else after the listener agrees in
  // the consent alert; a refusal runs nothing.
  static void withPrivacyConsent(std::function<void()> body);

  // The account login with the fields' raw texts (they are trimmed here).
  void login(const std::string& account, const std::string& password);
  void guestLogin();
  // The registration with the form's raw texts.
  void registerAccount(const RegisterForm& form);
  // True while a sequence waits for an answer; a second submission is ignored meanwhile.
  bool isRunning() const { return running_; }

  // ---- pure steps ----
  // White space and line breaks removed at both ends (U+3000 included).
  static std::string trimmed(const std::string& text);
  // The localisation key of the first failing login check, or none.
  static std::optional<std::string> loginFormError(const std::string& account, const std::string& password);
  // Every field trimmed.
  static RegisterForm trimmedForm(const RegisterForm& form);
  // The localisation key of the first failing check of a trimmed form, or none. Lengths are
  // counted in UTF-16 units.
  static std::optional<std::string> registerFormError(const RegisterForm& form);
  static std::string genderText(std::int64_t gender);
  // A user id as text: a text as it is, a whole number as its decimal text; none when absent,
  // empty or of another kind.
  static std::optional<std::string> userIdText(const plat::Json& value);
  // When the id differs from the persisted one (an absent id always does): the local marks
  // are cleared and the persisted id replaced (removed for an absent id).
  static void checkUserIdChange(const plat::Json& userId);
  // "%@：%@" of the looked-up failure key and the detail.
  static std::string failureText(const std::string& key, const std::string& detail);

  // The texts of the local failures.
  static constexpr const char* kNoAuthorization = "未获取到授权信息";
  static constexpr const char* kBadAnswer = "返回数据格式错误";

 private:
  void finish(const std::string& message);
  void fail(const std::string& key, const std::string& detail) { finish(failureText(key, detail)); }
  void whenConfigured(std::function<void()> next);
  // The answer's non-empty "auth_token"; otherwise the failure is shown and none returned.
  std::optional<std::string> tokenOf(const plat::Json& answer);
  void fetchAccountProfile(const plat::Json& answer);
  void fetchGuestProfile();
  // The common end of an account or guest login: toast, notification, (sync), switch later.
  void announceLogin(bool startSync);
  std::shared_ptr<HXAAccountFlowDelegate> delegate() const { return delegate_.lock(); }

  std::weak_ptr<HXAAccountFlowDelegate> delegate_;
  bool running_ = false;
};
