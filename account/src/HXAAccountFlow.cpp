/*
 * Runs the login, guest login and registration sequences for a form screen and reports every step
 * to a weakly held delegate. Each sequence trims and checks its input, then waits for the app
 * configuration, then issues requests through HXARequestTool and stores tokens and profiles
 * through HXAAppManager. running_ is set once the configuration wait begins, and any new sequence
 * is ignored until it is cleared. Every callback captures a weak pointer, so a released flow stops
 * quietly. A successful login posts the login state notification and asks the delegate to switch
 * to the main screen after kSwitchDelay.
 */
#include "HXAAccountFlow.h"

#include <cmath>

#include "HXAAppManager.h"
#include "HXADataSyncManager.h"
#include "HXALocalizationManager.h"
#include "HXALoginViewController.h"
#include "HXARequestTool.h"
#include "plat/context.h"
#include "plat/json.h"
#include "plat/strings.h"

namespace {

std::shared_ptr<HXAAppManager> manager() { return HXAAppManager::sharedInstance(); }

// A member of an answer as text: a text as it is, a whole number as its decimal text.
std::optional<std::string> textOf(const plat::Json& value) {
  // Numbers written as whole floats are accepted only below 9e15, where a double still holds every
  // integer exactly. For example, 42.0 gives "42", while 42.5, true or an object give none.
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return value.dump();
  if (value.is_number_float()) {
    double d = value.get<double>();
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15) return std::to_string(static_cast<std::int64_t>(d));
  }
  return std::nullopt;
}

// A missing key yields a shared static null, so callers always receive a reference that stays
// valid.
const plat::Json& member(const plat::Json& answer, const char* key) {
  static const plat::Json kNull;
  auto it = answer.find(key);
  return it == answer.end() ? kNull : *it;
}

}  // namespace

// The delegate is held weakly, so the flow never keeps its screen alive.
std::shared_ptr<HXAAccountFlow> HXAAccountFlow::create(std::weak_ptr<HXAAccountFlowDelegate> delegate) {
  auto flow = std::make_shared<HXAAccountFlow>();
  flow->delegate_ = std::move(delegate);
  return flow;
}

// ---- pure steps ----

std::string HXAAccountFlow::trimmed(const std::string& text) { return plat::str::trim(text); }

// Returns a localization key for the first empty field only; callers pass values that are already
// trimmed.
std::optional<std::string> HXAAccountFlow::loginFormError(const std::string& account, const std::string& password) {
  if (account.empty()) return std::string("login.error.account");
  if (password.empty()) return std::string("login.error.password");
  return std::nullopt;
}

// Only the six text fields are trimmed; gender is copied unchanged.
HXAAccountFlow::RegisterForm HXAAccountFlow::trimmedForm(const RegisterForm& form) {
  RegisterForm t = form;
  for (std::string* field : {&t.account, &t.username, &t.password, &t.confirmPassword, &t.email, &t.phone}) {
    *field = trimmed(*field);
  }
  return t;
}

// Checks run in order and stop at the first failure. The length is counted in UTF-16 units after
// trimming, so "abc" fails and a single emoji counts as two.
std::optional<std::string> HXAAccountFlow::registerFormError(const RegisterForm& form) {
  if (form.account.empty()) return std::string("register.error.account");
  if (form.username.empty()) return std::string("register.error.username");
  if (form.password.empty()) return std::string("register.error.password");
  if (plat::str::utf16Length(form.password) < 4) return std::string("register.error.password_length");
  if (form.password != form.confirmPassword) return std::string("register.error.password_mismatch");
  return std::nullopt;
}

// Any value other than the two constants, including 0, maps to the third text.
std::string HXAAccountFlow::genderText(std::int64_t gender) {
  if (gender == kGenderMale) return "男";
  if (gender == kGenderFemale) return "女";
  return "不愿透露";
}

std::optional<std::string> HXAAccountFlow::userIdText(const plat::Json& value) {
  auto text = textOf(value);
  if (!text || text->empty()) return std::nullopt;
  return text;
}

// Local album and chapter data is cleared unless both ids are present and equal. For example,
// stored "7" against answer 7 keeps the data; a missing id clears it and stores none.
void HXAAccountFlow::checkUserIdChange(const plat::Json& userId) {
  auto id = userIdText(userId);
  auto stored = manager()->getPersistUserId();
  if (id && stored && *id == *stored) return;
  HXADataSyncManager::sharedInstance()->clearLocalAlbumAndChapterData();
  manager()->savePersistUserId(id);
}

std::string HXAAccountFlow::failureText(const std::string& key, const std::string& detail) {
  return plat::str::fmt("%@：%@", HXALocalized(key), detail);
}

// ---- sequences ----

void HXAAccountFlow::withPrivacyConsent(std::function<void()> body) {
  // When consent is still needed, the body runs only if the user agrees; declining drops it.
  auto m = manager();
  if (m->hasAgreedPrivacyPolicy()) {
    body();
    return;
  }
  m->showPrivacyPolicyDisclaimer([body = std::move(body)](bool agreed) {
    if (agreed) body();
  });
}

void HXAAccountFlow::finish(const std::string& message) {
  running_ = false;
  if (auto d = delegate()) {
    d->accountFlowHideLoading();
    d->accountFlowShowMessage(message);
  }
}

// running_ stays true through next(), so the request that next() issues is still covered by the
// guard.
void HXAAccountFlow::whenConfigured(std::function<void()> next) {
  running_ = true;
  if (auto d = delegate()) d->accountFlowShowLoading();
  auto weak = weakAs<HXAAccountFlow>();
  manager()->requestAppInfoWithSmartDelay("login", [weak, next = std::move(next)](bool ok) {
    auto self = weak.lock();
    if (!self) return;
    if (!ok) return self->fail("login.failed", kNoAuthorization);
    next();
  });
}

// The message, the notification and the optional sync come first; loading is then hidden and
// running_ cleared. The switch comes later and goes through a weak pointer, so a released flow
// never switches.
void HXAAccountFlow::announceLogin(bool startSync) {
  auto d = delegate();
  if (d) d->accountFlowShowMessage(HXALocalized("login.success"));
  plat::Context::current().notifications().post(HXALoginViewController::kUserLoginStateDidChangeNotification);
  if (startSync) HXADataSyncManager::sharedInstance()->syncAfterLogin(nullptr);
  running_ = false;
  if (d) d->accountFlowHideLoading();
  auto weak = weakAs<HXAAccountFlow>();
  plat::Context::current().dispatcher().main().after(kSwitchDelay, [weak] {
    if (auto self = weak.lock())
      if (auto d = self->delegate()) d->accountFlowSwitchToMain();
  });
}

// Any failure is reported here, so a caller that receives none simply returns.
std::optional<std::string> HXAAccountFlow::tokenOf(const plat::Json& answer) {
  if (!answer.is_object()) {
    fail("login.failed", kBadAnswer);
    return std::nullopt;
  }
  const plat::Json& token = member(answer, "auth_token");
  if (!token.is_string() || token.get<std::string>().empty()) {
    fail("login.failed", kNoAuthorization);
    return std::nullopt;
  }
  return token.get<std::string>();
}

// A field of spaces trims to empty and is reported without ever showing loading.
void HXAAccountFlow::login(const std::string& rawAccount, const std::string& rawPassword) {
  if (running_) return;
  const std::string account = trimmed(rawAccount);
  const std::string password = trimmed(rawPassword);
  if (auto error = loginFormError(account, password)) {
    if (auto d = delegate()) d->accountFlowShowMessage(HXALocalized(*error));
    return;
  }
  auto weak = weakAs<HXAAccountFlow>();
  whenConfigured([weak, account, password] {
    HXARequestTool::issueLogin(
        account, password,
        [weak](const plat::Json& answer) {
          auto self = weak.lock();
          if (!self) return;
          auto token = self->tokenOf(answer);
          if (!token) return;
          manager()->saveAuthToken(*token);
          self->fetchAccountProfile(answer);
        },
        [weak](const std::string& message, const std::string&) {
          if (auto self = weak.lock()) self->fail("login.failed", message);
        });
  });
}

void HXAAccountFlow::fetchAccountProfile(const plat::Json& answer) {
  auto weak = weakAs<HXAAccountFlow>();
  // Copied by value, because the reference into answer would not outlive this call.
  const plat::Json shareId = member(answer, "share_id");
  const plat::Json userId = member(answer, "user_id");
  // The profile request carries the token just stored. Should it fail, that token goes again:
  // a token without a profile is no login, and would be sent in place of a later guest token.
  auto failed = [weak](const std::string& message) {
    manager()->clearAuthToken();
    if (auto self = weak.lock()) self->fail("login.failed", message);
  };
  HXARequestTool::issueGetMeProfile(
      [weak, shareId, userId, failed](std::shared_ptr<HXAUserProfile> profile) {
        if (!profile) return failed(kBadAnswer);
        auto self = weak.lock();
        // share_id comes from the login answer, not from the profile request.
        profile->share_id = textOf(shareId);
        manager()->saveUserInfo(profile);
        checkUserIdChange(userId);
        // The profile is saved and the id checked even if the flow is gone; only the announcement
        // needs it.
        if (self) self->announceLogin(/*startSync=*/true);
      },
      [failed](const std::string& message, const std::string&) { failed(message); });
}

void HXAAccountFlow::guestLogin() {
  if (running_) return;
  auto weak = weakAs<HXAAccountFlow>();
  whenConfigured([weak] {
    HXARequestTool::issueGuestLogin(
        [weak](const plat::Json& answer) {
          auto self = weak.lock();
          if (!self) return;
          auto token = self->tokenOf(answer);
          if (!token) return;
          // Set before the profile request, so that it carries the guest token.
          manager()->setGuestMode(true);
          manager()->saveGuestAuthToken(*token);
          self->fetchGuestProfile();
        },
        [weak](const std::string& message, const std::string&) {
          if (auto self = weak.lock()) self->fail("login.failed", message);
        });
  });
}

void HXAAccountFlow::fetchGuestProfile() {
  auto weak = weakAs<HXAAccountFlow>();
  // A failed profile request ends the guest session it began: guest mode left on would hide
  // the guest button for good, with no guest profile behind it.
  auto failed = [weak](const std::string& message) {
    manager()->setGuestMode(false);
    manager()->saveGuestAuthToken(std::nullopt);
    if (auto self = weak.lock()) self->fail("login.failed", message);
  };
  HXARequestTool::issueGetMeProfile(
      [weak, failed](std::shared_ptr<HXAUserProfile> profile) {
        if (!profile) return failed(kBadAnswer);
        manager()->saveGuestUserInfo(profile);
        // Entering guest mode always clears the local album and chapter data, and no sync is
        // started.
        HXADataSyncManager::sharedInstance()->clearLocalAlbumAndChapterData();
        if (auto self = weak.lock()) self->announceLogin(/*startSync=*/false);
      },
      [failed](const std::string& message, const std::string&) { failed(message); });
}

void HXAAccountFlow::registerAccount(const RegisterForm& raw) {
  if (running_) return;
  const RegisterForm form = trimmedForm(raw);
  if (auto error = registerFormError(form)) {
    if (auto d = delegate()) d->accountFlowShowMessage(HXALocalized(*error));
    return;
  }
  auto weak = weakAs<HXAAccountFlow>();
  whenConfigured([weak, form] {
    HXARequestTool::issueRegister(
        form.account, form.username, form.password, form.confirmPassword, genderText(form.gender), form.email,
        form.phone,
        [weak, account = form.account, password = form.password](const plat::Json&) {
          auto self = weak.lock();
          if (!self) return;
          self->running_ = false;
          if (auto d = self->delegate()) {
            d->accountFlowHideLoading();
            d->accountFlowDidRegister(account, password);
          }
        },
        [weak](const std::string& message, const std::string&) {
          if (auto self = weak.lock()) self->fail("register.failed", message);
        });
  });
}
