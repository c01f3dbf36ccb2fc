/*
 * Computes what the profile page shows and runs the page's account requests, reporting their
 * progress to a delegate. HXAProfileContent::make turns the login state and stored profiles into
 * display lines, and currentSources gathers those inputs so callers can compare them.
 * HXAProfileFlow holds the fixed table of option cards, small pure checks and formatters, and
 * chains of requests whose callbacks drive the delegate through loading, messages, taps and the
 * switch to login. The delegate is held weakly while the request callbacks capture the flow
 * strongly, so a chain finishes even if the page goes away. Logging out and deleting the account
 * both end with a delayed switch to the login screen.
 */
#include "HXAProfileFlow.h"

#include "HXAApiKeyManager.h"
#include "HXAAppManager.h"
#include "HXALocalizationManager.h"
#include "HXARequestTool.h"
#include "plat/context.h"
#include "plat/json.h"
#include "plat/strings.h"
#include "vexo/models/models.h"

namespace {

std::shared_ptr<HXAAppManager> manager() { return HXAAppManager::sharedInstance(); }

void later(double seconds, std::function<void()> step) {
  // Runs the step on the main dispatcher after the given number of seconds.
  plat::Context::current().dispatcher().main().after(seconds, std::move(step));
}

// "<label>：<value>", built in place: a value of megabytes is copied once, into the line.
std::string detailLine(const char* labelKey, const std::optional<std::string>& value) {
  // A missing and an empty value both show the localized "not set" text.
  const bool set = value && !value->empty();
  const std::string notSet = set ? std::string() : HXALocalized("profile.not_set");
  // shown refers either to the caller's value or to the local notSet, both of which outlive its
  // use below.
  const std::string& shown = set ? *value : notSet;
  const std::string label = HXALocalized(labelKey);
  static constexpr std::string_view kColon = "：";
  std::string line;
  line.reserve(label.size() + kColon.size() + shown.size());
  line.append(label).append(kColon).append(shown);
  return line;
}

// The service answers 401 to a request whose session it no longer knows.
bool sessionIsGone(const std::string& code) { return code == "401"; }

}  // namespace

// ---- what the page shows ----

HXAProfileContent HXAProfileContent::make(bool loggedIn, const std::shared_ptr<const HXAUserProfile>& profile,
                                          bool guestMode,
                                          const std::shared_ptr<const HXAUserProfile>& guestProfile) {
  HXAProfileContent c;
  const std::string following = HXALocalized("profile.following");
  const std::string followers = HXALocalized("profile.followers");
  // The logged-in content needs both the flag and a stored profile; a logged-in flag without a
  // profile falls through to the guest or logged-out content.
  if (loggedIn && profile) {
    c.state = State::LoggedIn;
    c.name = profile->username ? *profile->username : HXALocalized("profile.guest_user");
    // The counts are cast to long to match the %ld directive.
    c.followingLine = plat::str::fmt("%@ %ld", following, static_cast<long>(profile->following_count));
    c.followersLine = plat::str::fmt("%@ %ld", followers, static_cast<long>(profile->followers_count));
    c.avatarURL = profile->avatar.value_or("");
    c.emailLine = detailLine("profile.email", profile->email);
    c.phoneLine = detailLine("profile.phone", profile->phone);
    // Gender 1 shows male, 2 female, and any other stored value unknown.
    const char* genderKey = profile->gender == 1 ? "common.male" : profile->gender == 2 ? "common.female" : "common.unknown";
    c.genderLine = plat::str::fmt("%@：%@", HXALocalized("profile.gender"), HXALocalized(genderKey));
    return c;
  }
  c.state = guestMode ? State::Guest : State::LoggedOut;
  // A guest's own name is used only in guest mode and only when the guest profile has one;
  // otherwise the generic guest name is shown.
  c.name = guestMode && guestProfile && guestProfile->username ? *guestProfile->username
                                                               : HXALocalized("profile.guest_user");
  // Without a logged-in profile, both counts show 0 and every detail line shows "not set", gender
  // included.
  c.followingLine = plat::str::fmt("%@ 0", following);
  c.followersLine = plat::str::fmt("%@ 0", followers);
  c.emailLine = detailLine("profile.email", std::nullopt);
  c.phoneLine = detailLine("profile.phone", std::nullopt);
  c.genderLine = detailLine("profile.gender", std::nullopt);
  return c;
}

HXAProfileContent::Sources HXAProfileContent::currentSources() {
  auto m = manager();
  // The fields are in the order of make's parameters, so the same four values can be compared to
  // tell whether the page needs filling again.
  return {m->isLoggedIn(), m->getUserInfo(), m->isGuestMode(), m->getGuestUserInfo()};
}

// ---- the option cards ----

const std::array<HXAProfileFlow::OptionCard, 6>& HXAProfileFlow::optionCards() {
  // The order of this table is the order of the page's cards: the page pairs its i-th card view
  // with the i-th entry.
  static const std::array<OptionCard, 6> kCards = {{
      {Card::PlayHistory, "profile.history", "📖"},
      {Card::ChangePassword, "profile.change_password", "🔐"},
      {Card::Backup, "profile.backup", "💾"},
      {Card::Restore, "profile.restore", "♻️"},
      {Card::DeleteAccount, "profile.delete_account", "🗑️"},
      {Card::Logout, "profile.logout", "🚪"},
  }};
  return kCards;
}

std::string HXAProfileFlow::emojiForTitle(const std::string& lookedUpTitle) {
  for (const auto& card : optionCards()) {
    // Matching is by localized title, so the first card whose title reads the same in the current
    // language wins; no match gives an empty string.
    if (HXALocalized(card.titleKey) == lookedUpTitle) return card.emoji;
  }
  return "";
}

std::shared_ptr<HXAProfileFlow> HXAProfileFlow::create(std::weak_ptr<HXAProfileFlowDelegate> delegate) {
  auto flow = std::make_shared<HXAProfileFlow>();
  flow->delegate_ = std::move(delegate);
  return flow;
}

// ---- pure steps ----

std::string HXAProfileFlow::trimmed(const std::string& text) { return plat::str::trim(text); }

std::optional<std::string> HXAProfileFlow::shareText(const plat::Json& shareConfig, const std::string& shareId) {
  // No share text exists unless the config is an object with a string "text".
  if (!shareConfig.is_object()) return std::nullopt;
  auto text = shareConfig.find("text");
  if (text == shareConfig.end() || !text->is_string()) return std::nullopt;
  // Every "{share_id}" is replaced: "Join {share_id}" with id "ab1" gives "Join ab1".
  return plat::str::replaceAll(text->get<std::string>(), "{share_id}", shareId);
}

std::string HXAProfileFlow::shareAlertText(const std::string& copied) {
  // The copied text is an argument: a "%" in it is never read as a directive.
  return plat::str::format(HXALocalized("profile.share_copied"), {plat::str::arg(copied)});
}

std::optional<std::string> HXAProfileFlow::passwordFormError(const std::string& oldPassword,
                                                             const std::string& newPassword,
                                                             const std::string& confirmation) {
  // Returns a localization key, not the message, and checks in this order, so an empty old
  // password is reported before a short new one.
  if (oldPassword.empty()) return std::string("profile.old_password_empty");
  // Length is counted in UTF-16 units, so a character outside the basic plane counts as two
  // towards kMinimumPasswordLength.
  if (plat::str::utf16Length(newPassword) < kMinimumPasswordLength) return std::string("profile.password_too_short");
  if (confirmation != newPassword) return std::string("profile.password_mismatch");
  return std::nullopt;
}

std::int64_t HXAProfileFlow::selectedGenderButton(std::int64_t storedGender) {
  // Only 1 and 2 select a button; a stored 0, 3 or negative value selects none (0).
  return storedGender == 1 || storedGender == 2 ? storedGender : 0;
}

std::string HXAProfileFlow::failureText(const std::string& key, const std::string& detail) {
  return plat::str::fmt("%@：%@", HXALocalized(key), detail);
}

// ---- request chains ----

void HXAProfileFlow::updateProfile(const std::string& username, const std::string& email, const std::string& phone,
                                   std::int64_t gender) {
  if (auto d = delegate()) d->profileFlowShowLoading();
  auto self = sharedAs<HXAProfileFlow>();
  // One handler serves both requests, so a failure of either step hides the loading and shows the
  // same update-failed text.
  auto failed = [self](const std::string& message, const std::string&) {
    if (auto d = self->delegate()) {
      d->profileFlowHideLoading();
      d->profileFlowShowMessage(failureText("profile.update_failed", message));
    }
  };
  // The extra fields are sent only after the username update succeeds; if it fails they are not
  // sent.
  const plat::Json extra = {{"email", email}, {"phone", phone}, {"gender", gender}};
  HXARequestTool::issueMeProfileUpdate(
      plat::Json{{"username", username}},
      [self, extra, failed](const plat::Json&) {
        HXARequestTool::issueMeProfileExtra(
            extra,
            [self](const plat::Json&) {
              if (auto d = self->delegate()) {
                d->profileFlowHideLoading();
                d->profileFlowShowMessage(HXALocalized("profile.update_success"));
              }
              // The stored profile is fetched again so the page shows what the service now holds.
              self->refreshProfile();
            },
            failed);
      },
      failed);
}

void HXAProfileFlow::refreshProfile() {
  // Without stored user info there is nothing to refresh; the loading indicator a caller may have
  // shown is hidden here.
  if (!manager()->getUserInfo()) {
    if (auto d = delegate()) d->profileFlowHideLoading();
    return;
  }
  auto weak = weakAs<HXAProfileFlow>();
  HXARequestTool::issueGetMeProfile(
      [weak](std::shared_ptr<HXAUserProfile> profile) {
        if (!profile) return;
        manager()->saveUserInfo(profile);
        if (auto self = weak.lock())
          if (auto d = self->delegate()) d->profileFlowProfileDidChange();
      },
      nullptr);
}

void HXAProfileFlow::changePassword(const std::string& oldPassword, const std::string& newPassword) {
  if (auto d = delegate()) d->profileFlowShowLoading();
  auto self = sharedAs<HXAProfileFlow>();
  HXARequestTool::issueChangePassword(
      oldPassword, newPassword,
      [self](const plat::Json&) {
        if (auto d = self->delegate()) {
          d->profileFlowHideLoading();
          d->profileFlowShowMessage(HXALocalized("profile.password_changed"));
        }
        // The delayed step keeps the flow (and, through the screen's hold, the screen) alive;
        // the page takes no taps until it has run.
        auto holder = self->delegate();
        if (holder) holder->profileFlowSetAcceptsTaps(false);
        // After kLogoutAfterPasswordChange the new password takes effect through a full logout.
        later(kLogoutAfterPasswordChange, [self, holder] { self->logout(); });
      },
      [self](const std::string& message, const std::string&) {
        if (auto d = self->delegate()) {
          d->profileFlowHideLoading();
          d->profileFlowShowMessage(plat::str::fmt("%@: %@", HXALocalized("profile.password_change_failed"), message));
        }
      });
}

void HXAProfileFlow::logout() {
  if (auto d = delegate()) d->profileFlowShowLoading();
  auto self = sharedAs<HXAProfileFlow>();
  HXARequestTool::issueLogout(
      [self](const plat::Json&) {
        if (auto d = self->delegate()) d->profileFlowHideLoading();
        self->endSessionLocally();
      },
      [self](const std::string& message, const std::string& code) {
        auto d = self->delegate();
        if (d) d->profileFlowHideLoading();
        // A session the service has already forgotten ends here as a logout would: staying
        // logged in with it would leave every account action failing.
        if (sessionIsGone(code)) {
          HXAApiKeyManager::clearAllCacheTimestamps();
          self->endSessionLocally();
          return;
        }
        if (d) {
          // Taps are turned back on because a password change may have turned them off before this
          // logout.
          d->profileFlowSetAcceptsTaps(true);
          d->profileFlowShowMessage(failureText("profile.logout_failed", message));
        }
      });
}

void HXAProfileFlow::endSessionLocally() {
  auto d = delegate();
  if (d) {
    // Taps stay off from here until the switch to login, so nothing on the page can start another
    // request meanwhile.
    d->profileFlowSetAcceptsTaps(false);
    d->profileFlowWillLogOut();
  }
  // The player is stopped through profileFlowWillLogOut before the manager drops the session.
  manager()->logout();
  if (d) d->profileFlowShowMessage(HXALocalized("profile.logout_success"));
  auto self = sharedAs<HXAProfileFlow>();
  // The delegate is captured strongly, so the switch to login still reaches the page after
  // kLoginScreenAfterLogout.
  later(kLoginScreenAfterLogout, [self, d] {
    if (d) d->profileFlowSwitchToLogin();
  });
}

void HXAProfileFlow::deleteAccount(const std::string& password) {
  // A progress indicator with a label is shown here instead of the plain loading animation.
  if (auto d = delegate()) d->profileFlowShowProgress(HXALocalized("profile.delete_account_deleting"));
  auto self = sharedAs<HXAProfileFlow>();
  HXARequestTool::issueDeleteAccount(
      password,
      [self](const plat::Json&) {
        auto d = self->delegate();
        if (d) {
          d->profileFlowHideLoading();
          d->profileFlowSetAcceptsTaps(false);
          d->profileFlowShowMessage(HXALocalized("profile.delete_account_success"));
        }
        // Unlike endSessionLocally, the session is dropped only after kLoginScreenAfterDeletion,
        // right before the switch, and no logout request is sent.
        later(kLoginScreenAfterDeletion, [self, d] {
          if (d) d->profileFlowWillLogOut();
          manager()->logout();
          if (d) d->profileFlowSwitchToLogin();
        });
      },
      [self](const std::string& message, const std::string&) {
        if (auto d = self->delegate()) {
          d->profileFlowHideLoading();
          d->profileFlowShowMessage(failureText("profile.delete_account_failed", message));
        }
      });
}
