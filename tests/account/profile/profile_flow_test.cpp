// The profile tab's steps without views: what each login state shows, the card table and its
// emoji lookup, the share text and the password checks.
#include <gtest/gtest.h>

#include "HXALocalizationManager.h"
#include "HXAProfileFlow.h"
#include "plat/json.h"
#include "plat_test/test_platform.h"
#include "vexo/models/models.h"

using plat::Json;

namespace {

std::shared_ptr<HXAUserProfile> profileOf(const Json& json) { return HXAUserProfile::fromJson(json); }

// Expected texts are built from the same lookup the code uses, so the rows hold in whatever
// language is current.
std::string L(const std::string& key) { return HXALocalized(key); }
// Joins a label and its value with the full-width colon "：". For example, line("profile.phone",
// "555") gives L("profile.phone") + "：555".
std::string line(const std::string& labelKey, const std::string& value) { return L(labelKey) + "：" + value; }

// Table of inputs to HXAProfileContent::make: login flag, stored profile, guest flag and guest
// profile. Each row gives the state and every line the card should show. Missing counts read 0, a
// missing or empty field reads notSet, and a missing name reads profile.guest_user.
TEST(ProfileContent, EachLoginStateShowsItsOwnCard) {
  plat_test::TestPlatform p;
  const std::string notSet = L("profile.not_set");
  struct Row {
    const char* name;
    bool loggedIn;
    Json profile;
    bool guest;
    Json guestProfile;
    HXAProfileContent::State state;
    std::string userName, following, followers, email, phone, gender, avatar;
  };
  // Gender 1 maps to male, 2 to female and any other number to unknown. In the guest row the guest
  // profile's name is used, but its following_count of 9 still shows 0 and its other fields show
  // notSet. In the logged-out row the guest profile is ignored because the guest flag is false.
  const Row rows[] = {
      {"logged in",
       true,
       {{"username", "Ann"}, {"following_count", 12}, {"followers_count", 34}, {"email", "a@b.c"}, {"phone", "555"},
        {"gender", 1}, {"avatar", "http://127.0.0.1:1/img/a.png"}},
       false,
       nullptr,
       HXAProfileContent::State::LoggedIn,
       "Ann",
       L("profile.following") + " 12",
       L("profile.followers") + " 34",
       line("profile.email", "a@b.c"),
       line("profile.phone", "555"),
       line("profile.gender", L("common.male")),
       "http://127.0.0.1:1/img/a.png"},
      {"female, empty e-mail, no name, no avatar",
       true,
       {{"gender", 2}, {"email", ""}, {"phone", "555"}},
       false,
       nullptr,
       HXAProfileContent::State::LoggedIn,
       L("profile.guest_user"),
       L("profile.following") + " 0",
       L("profile.followers") + " 0",
       line("profile.email", notSet),
       line("profile.phone", "555"),
       line("profile.gender", L("common.female")),
       ""},
      {"any other gender", true, {{"username", "x"}, {"gender", 7}}, false, nullptr, HXAProfileContent::State::LoggedIn,
       "x", L("profile.following") + " 0", L("profile.followers") + " 0", line("profile.email", notSet),
       line("profile.phone", notSet), line("profile.gender", L("common.unknown")), ""},
      // A token without a readable profile is no login: the guest flag decides.
      {"guest", false, {{"username", "stored"}}, true, {{"username", "abc"}, {"following_count", 9}},
       HXAProfileContent::State::Guest, "abc", L("profile.following") + " 0", L("profile.followers") + " 0",
       line("profile.email", notSet), line("profile.phone", notSet), line("profile.gender", notSet), ""},
      {"guest without a name", false, nullptr, true, Json::object(), HXAProfileContent::State::Guest,
       L("profile.guest_user"), L("profile.following") + " 0", L("profile.followers") + " 0",
       line("profile.email", notSet), line("profile.phone", notSet), line("profile.gender", notSet), ""},
      {"logged out", false, nullptr, false, {{"username", "abc"}}, HXAProfileContent::State::LoggedOut,
       L("profile.guest_user"), L("profile.following") + " 0", L("profile.followers") + " 0",
       line("profile.email", notSet), line("profile.phone", notSet), line("profile.gender", notSet), ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A null row value passes nullptr, so make must handle a missing profile in every state.
    auto profile = row.profile.is_null() ? nullptr : profileOf(row.profile);
    auto guest = row.guestProfile.is_null() ? nullptr : profileOf(row.guestProfile);
    auto c = HXAProfileContent::make(row.loggedIn, profile, row.guest, guest);
    EXPECT_EQ(c.state, row.state);
    EXPECT_EQ(c.name, row.userName);
    EXPECT_EQ(c.followingLine, row.following);
    EXPECT_EQ(c.followersLine, row.followers);
    EXPECT_EQ(c.emailLine, row.email);
    EXPECT_EQ(c.phoneLine, row.phone);
    EXPECT_EQ(c.genderLine, row.gender);
    EXPECT_EQ(c.avatarURL, row.avatar);
    // All cards show only when logged in. The history card shows for a logged-in user and for a
    // guest, but not when logged out.
    EXPECT_EQ(c.showsAllCards(), row.state == HXAProfileContent::State::LoggedIn);
    EXPECT_EQ(c.showsHistoryCard(), row.state != HXAProfileContent::State::LoggedOut);
  }
}

// The lookup is keyed by the translated title, not by its key, so it must match in each of the
// three languages. emoji lists the expected emoji in the order of optionCards().
TEST(ProfileFlow, CardEmojiIsFoundByTheLookedUpTitleInEveryLanguage) {
  plat_test::TestPlatform p;
  const char* const emoji[] = {"📖", "🔐", "💾", "♻️", "🗑️", "🚪"};
  for (int language : {1, 2, 3}) {
    // The language is shared state. Later lookups in this loop read the language just set.
    HXALocalizationManager::sharedManager()->setCurrentLanguage(language);
    const auto& cards = HXAProfileFlow::optionCards();
    for (std::size_t i = 0; i < cards.size(); ++i) {
      EXPECT_EQ(HXAProfileFlow::emojiForTitle(L(cards[i].titleKey)), emoji[i]) << language << " " << cards[i].titleKey;
    }
    // A title that matches no card gives an empty string rather than failing.
    EXPECT_EQ(HXAProfileFlow::emojiForTitle("no such title"), "");
  }
}

// Every "{share_id}" is replaced by the id; an empty id simply removes it. printf-style directives
// are left as they are. There is no result when the configuration is null, lacks "text", or holds
// a "text" that is not a string.
TEST(ProfileFlow, ShareTextFillsEveryPlaceholderAndNeedsAText) {
  plat_test::TestPlatform p;
  struct Row {
    const char* name;
    Json config;
    std::string shareId;
    std::optional<std::string> text;
  };
  const Row rows[] = {
      {"placeholder", {{"text", "abc {share_id}"}}, "7", "abc 7"},
      {"twice, no profile", {{"text", "{share_id}-{share_id}"}}, "", "-"},
      {"format directives stay text", {{"text", "%@ %d {share_id}"}}, "x", "%@ %d x"},
      {"no configuration", nullptr, "7", std::nullopt},
      {"no text", {{"url", "https://example.invalid"}}, "7", std::nullopt},
      {"text not a text", {{"text", 5}}, "7", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(HXAProfileFlow::shareText(row.config, row.shareId), row.text);
  }
  // The copied text fills the alert's format as an argument.
  const std::string alert = HXAProfileFlow::shareAlertText("%@ %d 100%");
  // The check uses find rather than equality because the alert's wording around the text depends
  // on the language.
  EXPECT_NE(alert.find("%@ %d 100%"), std::string::npos) << alert;
}

// Length is counted in UTF-16 units, and six is the least that passes: "abcde" fails and "abcdef"
// passes. "密码密码密" is 5 units, so it is too short despite its 15 bytes. Each 😀 is a surrogate pair,
// so three of them make 6 units.
TEST(ProfileFlow, PasswordChecksRunInOrderAndCountUtf16Units) {
  struct Row {
    const char* oldPassword;
    const char* newPassword;
    const char* confirmation;
    std::optional<std::string> error;
  };
  // This row fails both the empty-old and the too-short checks. Only the first check's key is
  // returned.
  const Row rows[] = {
      {"", "abc", "abc", "profile.old_password_empty"},  // the first failing check only
      {"old", "abcde", "abcde", "profile.password_too_short"},
      {"old", "密码密码密", "密码密码密", "profile.password_too_short"},  // 5 characters, 15 bytes
      {"old", "😀😀😀", "😀😀😀", std::nullopt},                       // 3 characters, 6 UTF-16 units
      {"old", "abcdef", "abcdeg", "profile.password_mismatch"},
      {"old", "abcdef", "abcdef", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.oldPassword) + "/" + row.newPassword + "/" + row.confirmation);
    EXPECT_EQ(HXAProfileFlow::passwordFormError(row.oldPassword, row.newPassword, row.confirmation), row.error);
  }
  // Leading and trailing spaces, newlines, tabs and the ideographic space are stripped. The inner
  // space is kept.
  EXPECT_EQ(HXAProfileFlow::trimmed(" \n pass word\t　"), "pass word");
}

}  // namespace
