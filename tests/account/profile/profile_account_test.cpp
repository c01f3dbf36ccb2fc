// The profile tab's account actions through the Robot against the stand-in service: the edit
// sheet and its request chain, the password sheet, the logout and the account deletion.
#include <gtest/gtest.h>

#include "HXALocalizationManager.h"
#include "HXAPlayViewController.h"
#include "HXATabBarPlayView.h"
#include "plat/kits/nav_bar.h"
#include "plat/media_fakes.h"
#include "plat/store/object_store.h"
#include "profile_test_support.h"
#include "vexo/db/HXADBAlbumModel.h"
#include "vexo/models/models.h"

using plat::Json;
using namespace plat::ui;
using vexo::service::Fault;

namespace {

const Color kSelected = colorFromHexString("#4681F2");

// The fixed metrics the tests use, keeping the longest text laid out.
struct LongestMeasurer final : TextMeasurer {
  FixedTextMeasurer fixed;
  mutable std::size_t longest = 0;
  const std::string& seen(const std::string& t) const {
    longest = std::max(longest, t.size());
    return t;
  }
  double lineHeight(const Font& f) const override { return fixed.lineHeight(f); }
  double width(const std::string& t, const Font& f) const override { return fixed.width(seen(t), f); }
  Size boundingSize(const std::string& t, const Font& f, double w, int lines) const override {
    return fixed.boundingSize(seen(t), f, w, lines);
  }
  std::vector<std::size_t> lineStarts(const std::string& t, const Font& f, double w) const override {
    return fixed.lineStarts(seen(t), f, w);
  }
  std::vector<double> caretOffsets(const std::string& t, const Font& f) const override {
    return fixed.caretOffsets(seen(t), f);
  }
};

class ProfileAccountTest : public profile_test::ProfileTest {
 protected:
  // The text fields now on screen whose placeholder is the looked-up key.
  std::shared_ptr<TextField> field(const std::string& placeholderKey) const {
    for (const auto& f : robot().findAllOf<TextField>())
      if (f->placeholder() == L(placeholderKey)) return f;
    return nullptr;
  }
  // Whether the window's root is a fresh login stack (a login screen without a back button).
  bool onLoginRoot() const {
    auto nav = std::dynamic_pointer_cast<plat::kits::NavBarNavigationController>(robot().window()->rootViewController());
    if (!nav || nav->viewControllers().size() != 1) return false;
    auto login = std::dynamic_pointer_cast<HXALoginViewController>(nav->viewControllers().front());
    return login && !login->showBackButton();
  }
  bool onTabBar() const { return rootClassName() == "HXASysTabBarController"; }
  std::shared_ptr<const HXAUserProfile> stored() const { return HXAAppManager::sharedInstance()->getUserInfo(); }

  // Through the password sheet: the three fields filled, then its confirm action.
  void submitPasswordChange(const std::string& oldPassword, const std::string& newPassword) {
    ASSERT_TRUE(tapCard("profile.change_password"));
    robot().settle();
    auto oldField = field("profile.old_password");
    auto newField = field("profile.new_password");
    auto confirmField = field("profile.confirm_password");
    ASSERT_TRUE(oldField && newField && confirmField);
    retype(oldField, oldPassword);
    retype(newField, newPassword);
    retype(confirmField, newPassword);
    ASSERT_TRUE(tapSheetAction(L("common.confirm")));
  }
  // Through both deletion alerts with that password.
  void submitDeletion(const std::string& password) {
    ASSERT_TRUE(tapCard("profile.delete_account"));
    robot().settle();
    ASSERT_TRUE(tapSheetAction(L("common.confirm")));
    ASSERT_TRUE(sheet() && sheet()->textFields().size() == 1u);
    robot().type(sheet()->textFields().front(), password);
    ASSERT_TRUE(tapSheetAction(L("common.confirm")));
  }
};

// ---- the edit sheet ----

TEST_F(ProfileAccountTest, EditSheetSendsItsChainAndStoresWhatTheServiceAnswers) {
  struct Row {
    const char* name;
    const char* registeredGender;  // "" logs in as demo (male)
    std::function<void(HXAUserViewController::EditForm&)> fill;
    const char* action;  // the sheet action tapped
    std::optional<Fault> updateFault;
    std::string toast;
    int updates, extras;   // requests of 2001 and 2002
    Json extraParams;      // what 2002 received, when sent
    std::string shownName; // the page's name afterwards
    std::string sentName;  // what 2001 received, when sent
  };
  auto tapGender = [this](HXAUserViewController::EditForm& form, std::int64_t tag) {
    for (const auto& b : form.genderButtons)
      if (b->tag() == tag) ASSERT_TRUE(robot().tap(b));
  };
  const Row rows[] = {
      {"cancel", "", [&](auto& f) { retype(f.nameField, "Other"); }, "common.cancel", std::nullopt, "", 0, 0, nullptr,
       "演示用户", ""},
      {"2001 fails", "", [&](auto& f) { retype(f.nameField, "Other"); }, "common.confirm",
       Fault{.status = 500, .detail = "名称不可用"},
       HXAProfileFlow::failureText("profile.update_failed", "名称不可用"), 1, 0, nullptr, "演示用户", "Other"},
      {"stored gender 0 is sent unchanged", "不愿透露", nullptr, "common.confirm", std::nullopt,
       L("profile.update_success"), 1, 1, Json{{"email", "z@example.invalid"}, {"phone", "555"}, {"gender", 0}},
       "zed name", "zed name"},
      {"female then male", "", [&](auto& f) {
         tapGender(f, 2);
         tapGender(f, 1);
         // Only the last tapped shows the selected look.
         for (const auto& b : f.genderButtons)
           EXPECT_EQ(b->backgroundColor(), b->tag() == 1 ? kSelected : Color::whiteColor()) << b->tag();
       },
       "common.confirm", std::nullopt, L("profile.update_success"), 1, 1,
       Json{{"email", "demo@example.invalid"}, {"phone", "13800000000"}, {"gender", 1}}, "演示用户", "演示用户"},
      {"full chain, trimmed", "", [&](auto& f) {
         retype(f.nameField, "  New Name \n");
         retype(f.emailField, " new@example.invalid ");
         retype(f.phoneField, "");
         tapGender(f, 2);
       },
       "common.confirm", std::nullopt, L("profile.update_success"), 1, 1,
       Json{{"email", "new@example.invalid"}, {"phone", ""}, {"gender", 2}}, "New Name", "New Name"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    std::shared_ptr<HXAUserViewController> s;
    if (*row.registeredGender) {
      ASSERT_TRUE(registerAccount("zed", "zed123", row.registeredGender, "z@example.invalid", "555"));
      s = logInThroughScreen("zed", "zed123");
    } else {
      s = logInThroughScreen("demo", "demo1234");
    }
    ASSERT_TRUE(s);
    if (row.updateFault) service().control().setFault("profile_update", *row.updateFault);
    const int profileReads = requestCount("profile");

    ASSERT_TRUE(robot().tap(s->editButton()));
    robot().settle();
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheet()->titleText(), L("profile.edit_info"));
    auto form = s->editForm();
    ASSERT_TRUE(form);
    // The form starts from the stored profile; a gender other than 1 and 2 selects "unknown".
    EXPECT_EQ(form->nameField->text(), stored()->username.value_or(""));
    EXPECT_EQ(form->emailField->text(), stored()->email.value_or(""));
    const std::int64_t startTag = HXAProfileFlow::selectedGenderButton(stored()->gender);
    for (const auto& b : form->genderButtons)
      EXPECT_EQ(b->backgroundColor(), b->tag() == startTag ? kSelected : Color::whiteColor()) << b->tag();
    if (row.fill) row.fill(*form);
    ASSERT_TRUE(tapSheetAction(L(row.action)));
    EXPECT_FALSE(sheet());
    EXPECT_FALSE(s->editForm());

    if (!row.toast.empty()) ASSERT_TRUE(waitFor([&] { return hasToast(row.toast); })) << ::testing::PrintToString(toastTexts());
    EXPECT_TRUE(waitFor([&] { return hudGone(); }));
    EXPECT_EQ(requestCount("profile_update"), row.updates);
    EXPECT_EQ(requestCount("profile_extra"), row.extras);
    if (!row.extraParams.is_null()) EXPECT_EQ(lastRequest("profile_extra")["params"], row.extraParams);
    if (row.extras > 0) {
      // The refresh replaces the stored profile with the service's values and reloads the page.
      ASSERT_TRUE(waitFor([&] { return requestCount("profile") == profileReads + 1 && s->usernameLabel()->text() == row.shownName; }));
      EXPECT_EQ(stored()->username, row.shownName);
      EXPECT_EQ(stored()->email, row.extraParams["email"].get<std::string>());
      EXPECT_EQ(stored()->gender, row.extraParams["gender"].get<std::int64_t>());
    } else {
      runUntilIdle();
      EXPECT_EQ(requestCount("profile"), profileReads);
    }
    EXPECT_EQ(s->usernameLabel()->text(), row.shownName);
    if (row.updates) EXPECT_EQ(lastRequest("profile_update")["params"], (Json{{"username", row.sentName}}));
  }
}

// A name of 3 MB from the service with an e-mail longer than a field holds, or a name of one
// letter under 35,000 combining marks: the page lays out only what its labels can show, and the
// edit sheet, whose fields hold at most 64 KiB, confirmed without a change sends back what the
// service had (untouched fields are not trimmed either).
TEST_F(ProfileAccountTest, AHugeNameShowsCutAndTheUntouchedSheetSendsItBackWhole) {
  std::string huge;
  while (huge.size() < 3'000'000) huge += "长名字 Long name ";
  huge += "终";
  std::string marked = "U";
  for (int i = 0; i < 35'000; ++i) marked += "\u0301";
  struct Row {
    const char* name;
    std::string username, email;
  };
  const Row rows[] = {
      {"3 MB name, 100 KB e-mail", huge, std::string(100'000, 'm') + "@example.invalid"},
      {"a letter under 35,000 marks", marked, "m@example.invalid"},
      {"blanks around the name and the e-mail", " 名字 ", " m@example.invalid "},
  };
  // A line of the page shows well under a hundred characters: what is laid out of any text
  // stays within a few kilobytes, however long the name.
  constexpr std::size_t kLaidOutMost = 4096;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    ASSERT_TRUE(registerAccount("big", "big123", "男", row.email, "555", row.username));
    setConsent(true);
    storeBootstrapDocument();
    logInAs("big", "big123");
    launch();
    auto measuring = std::make_unique<LongestMeasurer>();
    const LongestMeasurer& m = *measuring;
    Runtime::current().setTextMeasurer(std::move(measuring));
    auto s = openProfileTab();
    ASSERT_TRUE(s);
    // Each label of the page drawn, as a frame draws it.
    auto drawPage = [&] {
      robot().settle();
      std::size_t drawn = 0;
      for (const auto& label : robot().findAllOf<Label>())
        for (const auto& c : label->display()) drawn = std::max(drawn, c.text.size());
      return drawn;
    };
    EXPECT_LE(drawPage(), kLaidOutMost);
    EXPECT_LE(m.longest, kLaidOutMost);
    EXPECT_TRUE(s->usernameLabel()->text() == row.username);

    ASSERT_TRUE(robot().tap(s->editButton()));
    robot().settle();
    auto form = s->editForm();
    ASSERT_TRUE(form);
    for (const auto& field : {form->nameField, form->emailField}) {
      const std::string& shown = field->editing().text();
      EXPECT_FALSE(shown.empty());
      EXPECT_LE(shown.size(), TextEditing::kMaxLineBytes);
      EXPECT_LE(field->drawnText().size(), kLaidOutMost);
    }
    EXPECT_LE(drawPage(), kLaidOutMost);
    EXPECT_LE(m.longest, kLaidOutMost);
    const int profileReads = requestCount("profile");
    ASSERT_TRUE(tapSheetAction(L("common.confirm")));
    ASSERT_TRUE(waitFor([&] { return hasToast(L("profile.update_success")); })) << ::testing::PrintToString(toastTexts());
    EXPECT_EQ(requestCount("profile_update"), 1);
    const Json update = lastRequest("profile_update")["params"];
    const Json extra = lastRequest("profile_extra")["params"];
    EXPECT_TRUE(update["username"] == row.username) << update["username"].dump().size() << " bytes sent";
    EXPECT_TRUE(extra["email"] == row.email) << extra["email"].dump().size() << " bytes sent";
    // The refresh reads the service's profile back: still whole there, and on the page.
    ASSERT_TRUE(waitFor([&] { return requestCount("profile") == profileReads + 1; }));
    runUntilIdle();
    EXPECT_TRUE(stored()->username == row.username);
    EXPECT_TRUE(s->usernameLabel()->text() == row.username);
    m.longest = 0;
    EXPECT_LE(drawPage(), kLaidOutMost);
    EXPECT_LE(m.longest, kLaidOutMost);
  }
}

// ---- the password sheet ----

TEST_F(ProfileAccountTest, PasswordSheetChecksTrimmedInputThenChangesAndLogsOut) {
  auto s = logInThroughScreen("demo", "demo1234");
  ASSERT_TRUE(s);
  struct Row {
    const char* name;
    const char* oldPassword;
    const char* newPassword;
    const char* confirmation;
    std::string toast;
    int changes;  // requests of 2003 so far
  };
  const Row rows[] = {
      {"five characters", "demo1234", "abcde", "abcde", L("profile.password_too_short"), 0},
      {"empty old and a short new", "   ", "abc", "abc", L("profile.old_password_empty"), 0},
      {"mismatch by one character", "demo1234", "abcdef", "abcdeg", L("profile.password_mismatch"), 0},
      {"wrong old password", "nope1234", "abcdef", "abcdef",
       L("profile.password_change_failed") + ": 原密码错误", 1},
      {"success", " demo1234 ", " abcdef\n", "abcdef", L("profile.password_changed"), 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_TRUE(tapCard("profile.change_password"));
    robot().settle();
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheet()->titleText(), L("profile.change_password"));
    auto oldField = field("profile.old_password");
    auto newField = field("profile.new_password");
    auto confirmField = field("profile.confirm_password");
    ASSERT_TRUE(oldField && newField && confirmField);
    EXPECT_TRUE(newField->isSecureTextEntry());
    retype(oldField, row.oldPassword);
    retype(newField, row.newPassword);
    retype(confirmField, row.confirmation);
    ASSERT_TRUE(tapSheetAction(L("common.confirm")));
    ASSERT_TRUE(waitFor([&] { return hasToast(row.toast); })) << ::testing::PrintToString(toastTexts());
    EXPECT_EQ(toastTexts().size(), 1u);
    EXPECT_EQ(requestCount("profile_password"), row.changes);
    EXPECT_TRUE(hudGone());
    EXPECT_TRUE(isLoggedIn());
    if (std::string(row.name) != "success") clearToasts();
  }
  EXPECT_EQ(lastRequest("profile_password")["params"], (Json{{"old_password", "demo1234"}, {"new_password", "abcdef"}}));
  // 1.5 s after the toast the logout, then the login root.
  advance(1.4 - sinceToast(L("profile.password_changed")));
  EXPECT_EQ(requestCount("logout"), 0);
  ASSERT_TRUE(advanceUntil([&] { return requestCount("logout") == 1; }, 0.2));
  ASSERT_TRUE(waitFor([&] { return !isLoggedIn(); }));
  ASSERT_TRUE(advanceUntil([&] { return onLoginRoot(); }, 0.6));
  EXPECT_TRUE(serviceLogsIn("demo", "abcdef"));
  EXPECT_FALSE(serviceLogsIn("demo", "demo1234"));
}

// ---- logout ----

TEST_F(ProfileAccountTest, LogoutClearsTheAccountButKeepsTheDeviceUnlessTheServiceRefuses) {
  for (bool fails : {true, false}) {
    SCOPED_TRACE(fails ? "2007 fails" : "success");
    TearDown();
    SetUp();
    auto s = logInThroughScreen("demo", "demo1234");
    ASSERT_TRUE(s);
    auto m = HXAAppManager::sharedInstance();
    const auto persisted = m->getPersistUserId();
    ASSERT_TRUE(persisted);
    // A guest session left in memory goes too.
    m->setGuestMode(true);
    m->saveGuestAuthToken("guest-token");
    auto miniPlayer = m->tabBarPlayView();
    miniPlayer->setHidden(false);
    if (fails) service().control().setFault("logout", {.status = 503, .detail = "稍后再试"});

    ASSERT_TRUE(tapCard("profile.logout"));
    EXPECT_FALSE(sheet());  // no confirmation step
    if (fails) {
      ASSERT_TRUE(waitFor([&] { return hasToast(HXAProfileFlow::failureText("profile.logout_failed", "稍后再试")); }));
      EXPECT_TRUE(hudGone());
      EXPECT_TRUE(isLoggedIn());
      EXPECT_TRUE(m->getAuthToken());
      EXPECT_TRUE(m->isGuestMode());
      EXPECT_FALSE(miniPlayer->isHidden());
      advance(1);
      EXPECT_TRUE(onTabBar());
      continue;
    }
    ASSERT_TRUE(waitFor([&] { return hasToast(L("profile.logout_success")); }));
    EXPECT_TRUE(hudGone());
    EXPECT_FALSE(ctx().preferences().has(HXAAppManager::kAuthToken));
    EXPECT_FALSE(m->getUserInfo());
    EXPECT_FALSE(m->isGuestMode());
    EXPECT_FALSE(m->getGuestAuthToken());
    EXPECT_EQ(m->getPersistUserId(), persisted);
    EXPECT_TRUE(miniPlayer->isHidden());
    advance(0.4);
    EXPECT_TRUE(onTabBar());
    ASSERT_TRUE(advanceUntil([&] { return onLoginRoot(); }, 0.2));
  }
}

// ---- a session the service has forgotten ----

// A 401 to the logout ends the session here (it is the way out); a 401 to a password change or
// an account deletion is a failure like any other: its toast, and the user stays logged in.
// An unreachable service changes nothing.
TEST_F(ProfileAccountTest, ASessionTheServiceForgotEndsHereOnlyOnLogout) {
  const std::string gone = "未登录或登录已过期";  // the service's detail of its 401 answers
  struct Row {
    const char* name;
    std::function<void()> act;
    bool sessionGone;          // the service forgot every session (401), else it answers 503
    std::string failureToast;  // "" when the action's own failure shows none
    bool endsSession;
  };
  const Row rows[] = {
      {"logout, 401", [this] { ASSERT_TRUE(tapCard("profile.logout")); }, true, "", true},
      {"logout, 503", [this] { ASSERT_TRUE(tapCard("profile.logout")); }, false,
       HXAProfileFlow::failureText("profile.logout_failed", "稍后再试"), false},
      {"password change, 401", [this] { submitPasswordChange("zed123", "abcdef"); }, true,
       L("profile.password_change_failed") + ": " + gone, false},
      {"password change, 503", [this] { submitPasswordChange("zed123", "abcdef"); }, false,
       L("profile.password_change_failed") + ": 稍后再试", false},
      {"deletion, 401", [this] { submitDeletion("zed123"); }, true,
       HXAProfileFlow::failureText("profile.delete_account_failed", gone), false},
      {"deletion, 503", [this] { submitDeletion("zed123"); }, false,
       HXAProfileFlow::failureText("profile.delete_account_failed", "稍后再试"), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    ASSERT_TRUE(registerAccount("zed", "zed123", "男", "", ""));
    auto s = logInThroughScreen("zed", "zed123");
    ASSERT_TRUE(s);
    auto m = HXAAppManager::sharedInstance();
    auto miniPlayer = m->tabBarPlayView();
    miniPlayer->setHidden(false);
    if (row.sessionGone) {
      service().control().forgetSessions();
    } else {
      for (const char* endpoint : {"logout", "profile_password", "delete_account"})
        service().control().setFault(endpoint, {.status = 503, .detail = "稍后再试"});
    }

    row.act();
    if (!row.failureToast.empty()) {
      ASSERT_TRUE(waitFor([&] { return hasToast(row.failureToast); })) << ::testing::PrintToString(toastTexts());
    }
    if (!row.endsSession) {
      EXPECT_TRUE(waitFor([&] { return hudGone(); }));
      advance(1);
      EXPECT_TRUE(isLoggedIn());
      EXPECT_TRUE(ctx().preferences().has(HXAAppManager::kAuthToken));
      EXPECT_TRUE(m->getUserInfo());
      EXPECT_FALSE(miniPlayer->isHidden());
      EXPECT_TRUE(onTabBar());
      EXPECT_FALSE(hasToast(L("profile.logout_success")));
      EXPECT_TRUE(s->view()->isUserInteractionEnabled());
      EXPECT_EQ(requestCount("logout"), row.name == std::string("logout, 503") ? 1 : 0);
      continue;
    }
    // As after a successful logout: cleared at once, the toast, the login screen 0.5 s later.
    ASSERT_TRUE(waitFor([&] { return hasToast(L("profile.logout_success")); })) << ::testing::PrintToString(toastTexts());
    EXPECT_TRUE(hudGone());
    EXPECT_FALSE(isLoggedIn());
    EXPECT_FALSE(ctx().preferences().has(HXAAppManager::kAuthToken));
    EXPECT_FALSE(m->getUserInfo());
    EXPECT_TRUE(miniPlayer->isHidden());
    EXPECT_EQ(requestCount("logout"), 1);
    ASSERT_TRUE(advanceUntil([&] { return onLoginRoot(); }, 0.6));
    // The account itself is untouched on the service: it logs in again.
    EXPECT_TRUE(serviceLogsIn("zed", "zed123"));
  }
}

// ---- the hand-over to the login screen ----

TEST_F(ProfileAccountTest, ThePageTakesNoTapsWhileItsHandOverIsPending) {
  struct Row {
    const char* name;
    std::function<void()> act;
    std::string toast;       // the success toast the hand-over starts from
    double handOver;         // seconds from it to the end of the hand-over
    bool logoutFails;        // the hand-over's logout answers 503: the page takes taps again
  };
  const Row rows[] = {
      {"password change", [this] { submitPasswordChange("zed123", "abcdef"); },
       L("profile.password_changed"), HXAProfileFlow::kLogoutAfterPasswordChange + HXAProfileFlow::kLoginScreenAfterLogout,
       false},
      {"password change, then the logout fails", [this] { submitPasswordChange("zed123", "abcdef"); },
       L("profile.password_changed"), HXAProfileFlow::kLogoutAfterPasswordChange, true},
      {"deletion", [this] { submitDeletion("zed123"); }, L("profile.delete_account_success"),
       HXAProfileFlow::kLoginScreenAfterDeletion, false},
      {"logout", [this] { ASSERT_TRUE(tapCard("profile.logout")); }, L("profile.logout_success"),
       HXAProfileFlow::kLoginScreenAfterLogout, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    ASSERT_TRUE(registerAccount("zed", "zed123", "男", "", ""));
    auto s = logInThroughScreen("zed", "zed123");
    ASSERT_TRUE(s);
    if (row.logoutFails) service().control().setFault("logout", {.status = 503, .detail = "稍后再试"});
    row.act();
    ASSERT_TRUE(waitFor([&] { return hasToast(row.toast); })) << ::testing::PrintToString(toastTexts());
    // Taps on the cards and the edit button land nowhere: no sheet, no pushed screen.
    const std::size_t depth = robot().navigationStack().size();
    EXPECT_FALSE(tapCard("profile.history"));
    EXPECT_FALSE(tapCard("profile.change_password"));
    EXPECT_FALSE(robot().tap(s->editButton()));
    EXPECT_FALSE(sheet());
    EXPECT_EQ(robot().navigationStack().size(), depth);
    advance(row.handOver - 0.1 - sinceToast(row.toast));
    EXPECT_FALSE(tapCard("profile.history"));
    EXPECT_EQ(robot().navigationStack().size(), depth);
    if (row.logoutFails) {
      ASSERT_TRUE(advanceUntil([&] { return hasToast(HXAProfileFlow::failureText("profile.logout_failed", "稍后再试")); },
                               0.5));
      EXPECT_TRUE(isLoggedIn());
      EXPECT_TRUE(tapCard("profile.history"));
      robot().settle();
      EXPECT_EQ(robot().navigationStack().size(), depth + 1);
      continue;
    }
    ASSERT_TRUE(advanceUntil([&] { return onLoginRoot(); }, 0.6));
  }
}

// ---- the chapter playing at the end of a session ----

// The login screen has no player controls: whatever ends the session on this device pauses the
// playing chapter and keeps its position before that screen shows.
TEST_F(ProfileAccountTest, EndingTheSessionPausesTheChapterAndKeepsItsPosition) {
  struct Row {
    const char* name;
    std::function<void()> act;
    bool sessionGone;  // the service forgot every session (its logout answers 401)
  };
  const Row rows[] = {
      {"logout", [this] { ASSERT_TRUE(tapCard("profile.logout")); }, false},
      {"logout, 401", [this] { ASSERT_TRUE(tapCard("profile.logout")); }, true},
      {"password change", [this] { submitPasswordChange("zed123", "abcdef"); }, false},
      {"deletion", [this] { submitDeletion("zed123"); }, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    auto media = plat::FakeMedia::install(ctx());
    service().control().setChapterAudio("102", 90, 8000);
    plat::FakeSource source;
    source.durationMs = 90000;
    media.engines->addSource(service().baseUrl() + "/media/102/1.wav", source);
    ASSERT_TRUE(registerAccount("zed", "zed123", "男", "", ""));
    auto s = logInThroughScreen("zed", "zed123");
    ASSERT_TRUE(s);
    auto a = std::make_shared<HXAAlbumModel>();
    a->album_id = "102";
    a->title = "九十秒长章";
    auto c = std::make_shared<HXAAlbumChapterItemModel>();
    c->chapter_id = 102501;
    c->index = 1;
    c->title = "第1集";
    auto player = HXAAppManager::sharedInstance()->playViewController();
    player->play(a, c, false);
    ASSERT_TRUE(advanceUntil([&] { return player->getIsPlaying(); }, 5));
    auto engine = media.engines->current();
    engine->setPosition(30000);
    if (row.sessionGone) service().control().forgetSessions();

    row.act();
    ASSERT_TRUE(advanceUntil([&] { return onLoginRoot(); }, 5));
    EXPECT_FALSE(isLoggedIn());
    EXPECT_FALSE(player->getIsPlaying());
    EXPECT_NE(engine->status(), plat::EngineStatus::Started);
    const std::int64_t at = engine->position();
    EXPECT_GE(at, 30000);
    auto stored = plat::store::ObjectStore::shared().findAs<HXADBAlbumChaptersModel>(
        {"where BG_album_id = ? and BG_chapter_id = ?", {std::string("102"), std::int64_t{102501}}});
    ASSERT_TRUE(stored && stored->size() == 1u);
    EXPECT_EQ(stored->front()->c_time, at);
    advance(5);
    EXPECT_EQ(engine->position(), at);
  }
}

// The desktop's media controls (the now-playing information and remote commands beneath MPRIS)
// let go of the logged-out account's chapter: no information is published, every command is
// refused without touching the engine or asking the service, until the next login's first play.
TEST_F(ProfileAccountTest, EndingTheSessionEndsRemoteControlUntilTheNextLoginPlays) {
  using plat::RemoteCommand;
  using plat::RemoteCommandStatus;
  struct Row {
    const char* name;
    bool sessionGone;  // the service forgot every session (its logout answers 401)
  };
  for (const Row row : {Row{"logout", false}, Row{"logout, 401", true}}) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    auto media = plat::FakeMedia::install(ctx());
    service().control().setChapterAudio("102", 90, 8000);
    for (int i = 1; i <= 2; ++i) {
      plat::FakeSource source;
      source.durationMs = 90000;
      media.engines->addSource(service().baseUrl() + "/media/102/" + std::to_string(i) + ".wav", source);
    }
    ASSERT_TRUE(registerAccount("zed", "zed123", "男", "", ""));
    ASSERT_TRUE(logInThroughScreen("zed", "zed123"));
    auto a = std::make_shared<HXAAlbumModel>();
    a->album_id = "102";
    a->title = "九十秒长章";
    auto chapter = [](std::int64_t index) {
      auto c = std::make_shared<HXAAlbumChapterItemModel>();
      c->chapter_id = 102500 + index;
      c->index = index;
      c->title = "第" + std::to_string(index) + "集";
      return c;
    };
    auto player = HXAAppManager::sharedInstance()->playViewController();
    player->play(a, chapter(1), false);
    ASSERT_TRUE(advanceUntil([&] { return player->getIsPlaying(); }, 5));
    bool listed = false;
    player->loadAllChaptersIfNeed([&] { listed = true; });
    ASSERT_TRUE(waitFor([&] { return listed; }));
    ASSERT_TRUE(media.nowPlaying->nowPlayingInfo());
    ASSERT_TRUE(media.remote->isReceivingRemoteControlEvents());
    if (row.sessionGone) service().control().forgetSessions();

    ASSERT_TRUE(tapCard("profile.logout"));
    ASSERT_TRUE(advanceUntil([&] { return onLoginRoot(); }, 5));
    EXPECT_FALSE(media.remote->isReceivingRemoteControlEvents());
    EXPECT_FALSE(media.nowPlaying->nowPlayingInfo()) << "the chapter's metadata stays published";
    auto engine = media.engines->current();
    engine->clearCalls();
    const int asked = requestCount("play_token");
    for (auto command : {RemoteCommand::Play, RemoteCommand::TogglePlayPause, RemoteCommand::NextTrack,
                         RemoteCommand::PreviousTrack, RemoteCommand::ChangePlaybackPosition}) {
      SCOPED_TRACE(static_cast<int>(command));
      EXPECT_EQ(media.remote->fire(command, 10), RemoteCommandStatus::NoSuchContent);
      advance(1);
    }
    EXPECT_FALSE(player->getIsPlaying());
    EXPECT_TRUE(engine->calls().empty()) << engine->calls().front();
    EXPECT_EQ(requestCount("play_token"), asked) << "a play request without authorization";
    EXPECT_FALSE(media.nowPlaying->nowPlayingInfo());

    // The next login alone changes nothing; its first play takes commands and publishes again.
    ASSERT_TRUE(submitLogin("zed", "zed123"));
    EXPECT_FALSE(media.remote->isReceivingRemoteControlEvents());
    EXPECT_FALSE(media.nowPlaying->nowPlayingInfo());
    player->play(a, chapter(1), true);
    ASSERT_TRUE(advanceUntil([&] { return player->getIsPlaying(); }, 5));
    EXPECT_TRUE(media.remote->isReceivingRemoteControlEvents());
    ASSERT_TRUE(media.nowPlaying->nowPlayingInfo());
    EXPECT_EQ(media.nowPlaying->nowPlayingInfo()->artist, std::string("第1集"));
    EXPECT_EQ(media.remote->fire(RemoteCommand::TogglePlayPause), RemoteCommandStatus::Success);
    runUntilIdle();
    EXPECT_FALSE(player->getIsPlaying());
    EXPECT_EQ(media.remote->fire(RemoteCommand::NextTrack), RemoteCommandStatus::Success);
    ASSERT_TRUE(advanceUntil([&] { return player->playIndex_s() == 2 && player->getIsPlaying(); }, 5));
  }
}

// ---- account deletion ----

TEST_F(ProfileAccountTest, DeletionAsksTwiceSendsThePasswordAndEndsOnTheLoginScreen) {
  struct Row {
    const char* name;
    std::function<void()> act;  // from the delete card's tap on
    std::string toast;          // "" for none
    int deletions;
    bool deleted;
    std::string sent;  // the password the request carried
  };
  std::string progressLabel;  // the label of the progress display the last confirmation showed
  auto confirmWith = [&](const std::string& password) {
    ASSERT_TRUE(tapSheetAction(L("common.confirm")));
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheet()->titleText(), L("profile.delete_account_confirm_title"));
    ASSERT_EQ(sheet()->textFields().size(), 1u);
    auto f = sheet()->textFields().front();
    EXPECT_TRUE(f->isSecureTextEntry());
    EXPECT_EQ(f->placeholder(), L("profile.delete_account_password_placeholder"));
    if (!password.empty()) robot().type(f, password);
    ASSERT_TRUE(tapSheetAction(L("common.confirm")));
  };
  const Row rows[] = {
      {"cancel at the warning", [&] { ASSERT_TRUE(tapSheetAction(L("common.cancel"))); }, "", 0, false, ""},
      {"cancel at the password", [&] {
         ASSERT_TRUE(tapSheetAction(L("common.confirm")));
         ASSERT_TRUE(tapSheetAction(L("common.cancel")));
       },
       "", 0, false, ""},
      {"empty password", [&] { confirmWith(""); }, L("profile.delete_account_password_empty"), 0, false, ""},
      {"blanks only", [&] { confirmWith("   "); }, L("profile.delete_account_password_empty"), 0, false, ""},
      {"wrong password", [&] { confirmWith("nope99"); },
       HXAProfileFlow::failureText("profile.delete_account_failed", "密码错误"), 1, false, "nope99"},
      {"its password with blanks around it, sent trimmed", [&] { confirmWith(" zed123 "); },
       L("profile.delete_account_success"), 1, true, "zed123"},
      {"its password", [&] { confirmWith("zed123"); }, L("profile.delete_account_success"), 1, true, "zed123"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    ASSERT_TRUE(registerAccount("zed", "zed123", "男", "", ""));
    auto s = logInThroughScreen("zed", "zed123");
    ASSERT_TRUE(s);
    // The progress display is seen at the end of any turn of the loop that shows it (it can
    // come and go within one step of the clock when the answer is quick).
    std::weak_ptr<View> page = s->view();
    platform().dispatcher().addTurnObserver([page, &progressLabel] {
      auto v = page.lock();
      if (!v) return;
      for (const auto& sub : v->subviews())
        if (auto hud = std::dynamic_pointer_cast<plat::kits::ProgressHUD>(sub)) progressLabel = hud->label()->text();
    });
    HXADBAlbumModel album;  // a local mark, which no deletion touches
    album.album_id = "101";
    album.subscribe = true;
    ASSERT_TRUE(plat::store::ObjectStore::shared().saveOrUpdate(album));

    ASSERT_TRUE(tapCard("profile.delete_account"));
    robot().settle();
    ASSERT_TRUE(sheet());
    EXPECT_EQ(sheet()->titleText(), L("profile.delete_account_warning"));
    EXPECT_EQ(sheet()->contentText(), L("profile.delete_account_warning_message"));
    progressLabel.clear();
    row.act();
    EXPECT_FALSE(sheet());
    // The labelled progress display while the request runs.
    EXPECT_EQ(progressLabel, row.deletions ? L("profile.delete_account_deleting") : "");
    if (!row.toast.empty()) ASSERT_TRUE(waitFor([&] { return hasToast(row.toast); })) << ::testing::PrintToString(toastTexts());
    EXPECT_TRUE(waitFor([&] { return hudGone(); }));
    EXPECT_EQ(requestCount("delete_account"), row.deletions);
    if (row.deletions) EXPECT_EQ(lastRequest("delete_account")["params"]["password"], row.sent);
    // Still logged in until 1.5 s after the success toast.
    advance(1.4 - (row.deleted ? sinceToast(row.toast) : 0));
    EXPECT_TRUE(isLoggedIn());
    EXPECT_TRUE(onTabBar());
    advance(0.2);
    EXPECT_EQ(isLoggedIn(), !row.deleted);
    EXPECT_EQ(onLoginRoot(), row.deleted);
    EXPECT_EQ(serviceLogsIn("zed", "zed123"), !row.deleted);
    EXPECT_TRUE(HXADBAlbumModel::getAlbumByAlbumId("101")->subscribe);
  }
}

}  // namespace
