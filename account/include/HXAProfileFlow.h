#pragma once
// The steps behind the profile tab, without any view: what the page shows for the login state
// in force, the option cards' table, the share text, the password checks, and the request
// chains of the profile edit, the password change, the logout and the account deletion with
// their timed hand-over to the login screen. The screen owns one flow and hears back through
// HXAProfileFlowDelegate.
//
// Form input is trimmed of white space and line breaks at both ends before it is checked and
// sent, passwords included (the account deletion's as well), so a new password is exactly what a
// later login sends. Lengths are counted in UTF-16 units. Passwords pass through here only as
// request arguments: they are never kept, logged or written.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "plat/json_fwd.h"
#include "plat/object.h"

class HXAUserProfile;

// What the page shows, read from the app manager at each load.
struct HXAProfileContent {
  enum class State { LoggedIn, Guest, LoggedOut };
  State state = State::LoggedOut;
  std::string name, followingLine, followersLine, emailLine, phoneLine, genderLine;
  // The avatar address to load; empty keeps the current image.
  std::string avatarURL;

  bool showsAllCards() const { return state == State::LoggedIn; }
  bool showsHistoryCard() const { return state != State::LoggedOut; }

  // What the page is made from, as the app manager holds it. The stored profile is shared and
  // replaced, never changed in place, when the stored one changes: equal sources make equal
  // content.
  struct Sources {
    bool loggedIn = false;
    std::shared_ptr<const HXAUserProfile> profile;
    bool guestMode = false;
    std::shared_ptr<const HXAUserProfile> guestProfile;
    bool operator==(const Sources&) const = default;
  };
  static Sources currentSources();

  // From the stored profile, the guest profile and the two flags.
  static HXAProfileContent make(bool loggedIn, const std::shared_ptr<const HXAUserProfile>& profile, bool guestMode,
                                const std::shared_ptr<const HXAUserProfile>& guestProfile);
  static HXAProfileContent make(const Sources& sources) {
    return make(sources.loggedIn, sources.profile, sources.guestMode, sources.guestProfile);
  }
  // From the app manager now.
  static HXAProfileContent current() { return make(currentSources()); }
};

class HXAProfileFlowDelegate {
 public:
  virtual ~HXAProfileFlowDelegate() = default;
  // The loading indicator of a request.
  virtual void profileFlowShowLoading() {}
  // Hides the indicator (or the labelled progress display) again.
  virtual void profileFlowHideLoading() {}
  // The labelled progress display of long work (the deletion).
  virtual void profileFlowShowProgress(const std::string& label) { (void)label; }
  virtual void profileFlowShowMessage(const std::string& text) { (void)text; }
  // The stored profile was replaced: the page reads it again.
  virtual void profileFlowProfileDidChange() {}
  // A logout went through on the service (or the service no longer knew the session), or the
  // deleted account leaves this device; the local state is cleared right after.
  virtual void profileFlowWillLogOut() {}
  // false from the start of a timed hand-over to the login screen (the page takes no taps
  // until it has run); true again when the hand-over's logout failed.
  virtual void profileFlowSetAcceptsTaps(bool accepts) { (void)accepts; }
  // The account is gone from this device: a fresh login screen takes the window.
  virtual void profileFlowSwitchToLogin() {}
};

class HXAProfileFlow : public plat::Object {
 public:
  // Seconds from the password-changed toast to the logout.
  static constexpr double kLogoutAfterPasswordChange = 1.5;
  // Seconds from the logout toast to the login screen.
  static constexpr double kLoginScreenAfterLogout = 0.5;
  // Seconds from the deletion toast to the local logout and the login screen.
  static constexpr double kLoginScreenAfterDeletion = 1.5;
  static constexpr std::size_t kMinimumPasswordLength = 6;

  enum class Card { PlayHistory, ChangePassword, Backup, Restore, DeleteAccount, Logout };
  struct OptionCard {
    Card card;
    const char* titleKey;
    const char* emoji;
  };
  // The six option cards in their fixed order, top to bottom.
  static const std::array<OptionCard, 6>& optionCards();
  // The emoji of the first card whose looked-up title equals the text; "" when none does.
  static std::string emojiForTitle(const std::string& lookedUpTitle);

  static std::shared_ptr<HXAProfileFlow> create(std::weak_ptr<HXAProfileFlowDelegate> delegate);
  std::string className() const override { return "HXAProfileFlow"; }

  // ---- pure steps ----
  static std::string trimmed(const std::string& text);
  // The configured share text with every "{share_id}" filled; none without a share
  // configuration or without a "text" in it.
  static std::optional<std::string> shareText(const plat::Json& shareConfig, const std::string& shareId);
  // The alert's content: the looked-up "profile.share_copied" with the text in its placeholder.
  static std::string shareAlertText(const std::string& copied);
  // The localisation key of the first failing check of the trimmed password fields, or none.
  static std::optional<std::string> passwordFormError(const std::string& oldPassword, const std::string& newPassword,
                                                      const std::string& confirmation);
  // The gender value the edit form starts from: 1 and 2 as they are, anything else 0.
  static std::int64_t selectedGenderButton(std::int64_t storedGender);
  // "%@：%@" of the looked-up key and the detail.
  static std::string failureText(const std::string& key, const std::string& detail);

  // ---- request chains ----
  // API 2001 with the name, then API 2002 with the rest, then the profile refresh; the texts go
  // as given (the edit sheet trims what the person typed).
  void updateProfile(const std::string& username, const std::string& email, const std::string& phone,
                     std::int64_t gender);
  // API 2000; the answer replaces the stored profile. Nothing changes on a failure.
  void refreshProfile();
  // API 2003 with the (already checked) passwords, then the logout 1.5 s after success. Any
  // failure, a 401 included, shows its toast and leaves the user logged in.
  void changePassword(const std::string& oldPassword, const std::string& newPassword);
  // API 2007, then the local logout and the login screen; a 401 answer counts as success, any
  // other failure changes nothing.
  void logout();
  // API 2008 with the (trimmed) password; on success the local logout and the login screen.
  // Any failure, a 401 included, shows its toast and leaves the user logged in.
  void deleteAccount(const std::string& password);
  // What a successful logout does on this device: the mini player hidden, token, profile and
  // guest state cleared, the logout toast, and 0.5 s later the login screen.
  void endSessionLocally();

 private:
  std::shared_ptr<HXAProfileFlowDelegate> delegate() const { return delegate_.lock(); }
  std::weak_ptr<HXAProfileFlowDelegate> delegate_;
};
