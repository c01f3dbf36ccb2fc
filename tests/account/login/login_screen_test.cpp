// The login screen driven through the Robot against the stand-in service: failures, the
// account and guest sequences with what they store, the two mended faults, the keyboard and
// the theme button.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "HXAAccountFlow.h"
#include "HXAAppManager.h"
#include "HXADataSyncManager.h"
#include "HXALocalizationManager.h"
#include "HXALoginViewController.h"
#include "HXARegisterViewController.h"
#include "HXAPalette.h"
#include "HXASysTabBarController.h"
#include "HXATabBarPlayView.h"
#include "HXAThemeManager.h"
#include "app_service_fixture.h"
#include "plat/json.h"
#include "plat/kits/progress_hud.h"
#include "plat/store/object_store.h"
#include "vexo/db/HXADBAlbumChaptersModel.h"
#include "vexo/db/HXADBAlbumModel.h"

using plat::Json;
using namespace plat::ui;
using vexo::service::Fault;
using vexo::service::FaultBody;
using vexo::service::MirrorMode;

namespace {

// Helpers on top of AppServiceTest. screen(), submit() and tapGuest() drive the login controller
// on top of the stack. hudGone() and expectNothingStored() check the outcome. record() appends
// notification names to posts in the order they are posted, so a test can compare the whole
// sequence.
class LoginScreenTest : public vexo_test::AppServiceTest {
 protected:
  std::shared_ptr<HXALoginViewController> screen() const {
    // dynamic_pointer_cast gives null when the top controller is not a login screen, for example
    // once the tab bar or the register form is showing. Callers that dereference the result assume
    // the login screen is still on top.
    return std::dynamic_pointer_cast<HXALoginViewController>(robot().topController());
  }
  // Types into both fields (replacing what they held) and taps the login button.
  void submit(const std::string& account, const std::string& password) {
    // ASSERT_TRUE inside a void helper returns only from submit itself, so the calling test keeps
    // running after a failure here.
    auto s = screen();
    ASSERT_TRUE(s);
    // The fields are emptied first so a table row never inherits the previous row's input,
    // whatever type() does with text already present. The failure table relies on this when it
    // compares the fields afterwards.
    s->accountTextField()->setText("");
    s->passwordTextField()->setText("");
    robot().type(s->accountTextField(), account);
    robot().type(s->passwordTextField(), password);
    ASSERT_TRUE(robot().tap(s->loginButton()));
  }
  // Requires a login screen on top, because screen() is dereferenced without a check.
  void tapGuest() { ASSERT_TRUE(robot().tap(screen()->guestLoginButton())); }
  // Gives false when no login screen is on top, so a wait on it cannot succeed merely because the
  // screen went away.
  bool hudGone() const {
    auto s = screen();
    return s && !plat::kits::ProgressHUD::HUDForView(s->view());
  }
  // Lets the toasts of the last step fade so the next one is seen alone.
  void clearToasts() { advance(2.5); }
  // Counts posts of a notification, in order with others.
  void record(const std::string& name) {
    // Register before acting, because posts made earlier, such as those during launch, are not
    // captured.
    ctx().notifications().addObserver(name, nullptr, nullptr, [this, name](const plat::Notification&) {
      posts.push_back(name);
    });
  }
  // Builds the expected toast with the app's own HXAAccountFlow formatter from the "login.failed"
  // key and the detail. The tests therefore follow the app's wording rather than copying it.
  static std::string failed(const std::string& detail) { return HXAAccountFlow::failureText("login.failed", detail); }
  std::vector<std::string> posts;
};

// Checks the in-memory token, the user info and the persisted id, and also the preferences key. A
// token written to disk but not to memory, or the reverse, still fails.
void expectNothingStored(plat::Context& ctx) {
  auto m = HXAAppManager::sharedInstance();
  EXPECT_FALSE(m->getAuthToken());
  EXPECT_FALSE(m->getUserInfo());
  EXPECT_FALSE(m->getPersistUserId());
  EXPECT_FALSE(ctx.preferences().has(HXAAppManager::kAuthToken));
}

// ---- failures ----

TEST_F(LoginScreenTest, EachFailureStoresNothingAndKeepsTheForm) {
  // Consent is given before launch, so no row is interrupted by the privacy alert that the next
  // test expects.
  setConsent(true);
  storeBootstrapDocument();
  launch();
  // loginRequests is how many login requests the row adds. It is 0 for the first two rows because
  // the form checks reject them before any request is sent.
  struct Row {
    const char* name;
    const char* account;
    const char* password;
    std::function<void()> arrange;
    std::string toast;
    int loginRequests;
  };
  // count is forced to 1 so the fault covers a single request and later rows meet normal answers.
  // The returned lambda captures endpoint and fault by value because it runs after this call has
  // returned.
  auto faultOnce = [](const std::string& endpoint, Fault f) {
    f.count = 1;
    return [endpoint, f] { service().control().setFault(endpoint, f); };
  };
  // Three spaces count as an empty account. The last three rows use the right password, so only
  // the arranged fault makes them fail. A missing token and an empty token must both give
  // kNoAuthorization.
  const Row rows[] = {
      {"spaces only", "   ", "demo1234", nullptr, L("login.error.account"), 0},
      {"no password", "demo", "  ", nullptr, L("login.error.password"), 0},
      {"wrong password", "demo", "nope", nullptr, failed("账号或密码错误"), 1},
      {"not a dictionary", "demo", "demo1234", faultOnce("login", {.body = FaultBody::Array}),
       failed(HXAAccountFlow::kBadAnswer), 1},
      {"no token", "demo", "demo1234", faultOnce("login", {.dropMember = "auth_token"}),
       failed(HXAAccountFlow::kNoAuthorization), 1},
      {"empty token", "demo", "demo1234", faultOnce("login", {.emptyMember = "auth_token"}),
       failed(HXAAccountFlow::kNoAuthorization), 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The login counter accumulates over the whole launch, so each row compares a difference.
    int before = requestCount("login");
    if (row.arrange) row.arrange();
    submit(row.account, row.password);
    // On failure, prints every toast currently shown so the wrong text is visible.
    ASSERT_TRUE(waitFor([&] { return hasToast(row.toast); })) << "toasts: " << ::testing::PrintToString(toastTexts());
    EXPECT_EQ(requestCount("login") - before, row.loginRequests);
    // No row reaches the profile step, because a failed login never sends that request.
    EXPECT_EQ(requestCount("profile"), 0);
    expectNothingStored(ctx());
    EXPECT_FALSE(HXAAppManager::sharedInstance()->isGuestMode());
    EXPECT_TRUE(hudGone());
    // The fields keep exactly what was typed, spaces included, so a failure neither clears nor
    // trims the form.
    EXPECT_EQ(screen()->accountTextField()->text(), row.account);
    EXPECT_EQ(screen()->passwordTextField()->text(), row.password);
    // The app is still on the launch navigation stack rather than the tab bar.
    EXPECT_EQ(rootClassName(), "NavBarNavigationController");
    clearToasts();
  }
}

// No setConsent here. Every action that would contact the service must first show the privacy
// alert, and cancelling must leave nothing sent.
TEST_F(LoginScreenTest, WithoutConsentTheAlertComesFirstAndCancelSendsNothing) {
  launch();
  struct Row {
    const char* name;
    std::function<void()> act;
  };
  const Row rows[] = {
      {"login with an empty form", [&] { robot().tap(screen()->loginButton()); }},
      {"guest", [&] { tapGuest(); }},
      {"register", [&] {
         // ASSERT_EQ inside this lambda returns only from the lambda. The row then goes on to
         // expect the alert raised by the register screen's own button.
         robot().tap(screen()->registerButton());
         robot().settle();
         ASSERT_EQ(robot().topController()->className(), "HXARegisterViewController");
         robot().tap(robot().findText(L("register.button")));
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    row.act();
    ASSERT_TRUE(sheet()) << "no consent alert";
    EXPECT_EQ(sheet()->titleText(), L("common.privacy_policy"));
    EXPECT_TRUE(toastTexts().empty());  // the consent comes before the form checks
    // Cancelling leaves the agreement unset, so each following row meets the alert again.
    ASSERT_TRUE(tapSheetAction(L("common.cancel")));
    EXPECT_FALSE(sheet());
    EXPECT_TRUE(toastTexts().empty());
    EXPECT_FALSE(HXAAppManager::sharedInstance()->hasAgreedPrivacyPolicy());
  }
  // After all three cancels, not even the first mirror has been contacted.
  for (const char* endpoint : {"mirror1", "login", "guest", "register", "profile"}) EXPECT_EQ(requestCount(endpoint), 0) << endpoint;
}

// The login submitted before agreeing is resumed by the confirm action, without a second tap, and
// it sends exactly one login request.
TEST_F(LoginScreenTest, AgreeingRunsTheLoginThatAskedForIt) {
  storeBootstrapDocument();
  launch();
  submit("demo", "demo1234");
  ASSERT_TRUE(tapSheetAction(L("common.confirm")));
  ASSERT_TRUE(waitFor([&] { return isLoggedIn(); }));
  EXPECT_TRUE(HXAAppManager::sharedInstance()->hasAgreedPrivacyPolicy());
  EXPECT_EQ(requestCount("login"), 1);
}

// No bootstrap document is stored and every mirror fails, so the login never gets an address to
// send to.
TEST_F(LoginScreenTest, AllMirrorsDownWithoutAStoredCopyFailsAfterFourRoundsASecondApart) {
  launch();
  // Mirrors are numbered 1 to 5, and each answers status 503.
  for (int i = 1; i <= 5; ++i) service().control().setMirror(i, MirrorMode::Status, 503);
  setConsent(true);
  // Launch has already run, so consent is also recorded on the running app manager. The submit
  // then goes straight to the mirror round instead of the privacy alert.
  HXAAppManager::sharedInstance()->updatePrivacyPolicyArgee(true);
  submit("demo", "demo1234");
  const std::string toast = failed(HXAAccountFlow::kNoAuthorization);
  // The first round has reached the last mirror, but there is no toast yet because further rounds
  // follow.
  ASSERT_TRUE(waitFor([&] { return requestCount("mirror5") == 1; }));
  EXPECT_FALSE(hasToast(toast));
  // 3.5 seconds covers three more rounds a second apart, about 3 seconds, with slack. Four
  // requests per mirror prove four rounds in all.
  EXPECT_TRUE(advanceUntil([&] { return hasToast(toast); }, 3.5));
  EXPECT_EQ(requestCount("mirror1"), 4);
  EXPECT_EQ(requestCount("mirror5"), 4);
  // Without an address the flow never sends the login itself.
  EXPECT_EQ(requestCount("login"), 0);
  EXPECT_TRUE(hudGone());
  expectNothingStored(ctx());
}

// A tap while the launch round is under way waits for that round, then goes on with its answer.
TEST_F(LoginScreenTest, ATapDuringTheLaunchRoundWaitsForIt) {
  struct Row {
    const char* name;
    bool mirrorsUp;
  };
  // Each row restarts the fixture, so mirror faults and request counts from the first row do not
  // carry over.
  for (const Row row : {Row{"round succeeds", true}, Row{"round fails", false}}) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    setConsent(true);  // the launch schedules its round two seconds in
    // Only the failing row makes all five mirrors answer 503.
    if (!row.mirrorsUp)
      for (int i = 1; i <= 5; ++i) service().control().setMirror(i, MirrorMode::Status, 503);
    // The launch animation is left running here and is advanced at the end of the row.
    launch(/*finishLaunchAnimation=*/false);
    // 1.9 seconds is just before the round scheduled at two seconds, and the zero mirror count
    // confirms it has not started yet.
    advance(1.9);
    ASSERT_EQ(requestCount("mirror1"), 0);
    auto s = screen();
    // setText fills the fields directly, with no typing, so nothing runs the loop before the timed
    // tap.
    s->accountTextField()->setText("demo");
    s->passwordTextField()->setText("demo1234");
    // At two seconds, right after the round has sent its first request: a tap through hit
    // testing, without running the loop.
    bool roundRunning = false;
    // Fires at 2.0 seconds, just after the round starts. It records whether the round is running,
    // then touches the login button's centre in window coordinates directly on the window.
    ctx().dispatcher().main().after(0.1, [&] {
      roundRunning = HXAAppManager::sharedInstance()->isRequestingAppInfo();
      auto window = robot().window();
      Point p = s->loginButton()->convertRectTo(s->loginButton()->bounds(), nullptr).center();
      window->touchBegan(p);
      window->touchEnded(p);
    });
    advance(0.1);
    // Either ending counts: a login, or any toast, once the HUD is gone.
    ASSERT_TRUE(waitFor([&] { return hudGone() && (isLoggedIn() || !toastTexts().empty()); }));
    EXPECT_TRUE(roundRunning);
    if (row.mirrorsUp) {
      EXPECT_TRUE(isLoggedIn());
      // One request to mirror1 shows the tap reused the launch round's answer.
      EXPECT_EQ(requestCount("mirror1"), 1);  // no round of its own
      EXPECT_TRUE(hasToast(L("login.success")));
    } else {
      EXPECT_TRUE(hasToast(failed(HXAAccountFlow::kNoAuthorization)));
      // The round's failure becomes the tap's failure, and no login request is sent.
      EXPECT_EQ(requestCount("login"), 0);
    }
    // Lets the launch animation finish before the next row tears down.
    advance(kLaunchAnimationSeconds);  // the launch animation ends
  }
}

// ---- the account login ----

TEST_F(LoginScreenTest, DemoFromTheLaunchStackStoresTheAccountAnnouncesItAndShowsTheTabBar) {
  setConsent(true);
  storeBootstrapDocument();
  launch();
  // A played chapter stored before the login, so the first login on the device has a local mark to
  // clear.
  HXADBAlbumChaptersModel played;
  played.album_id = "101";
  played.chapter_id = 1;
  played.title = "第一章";
  played.played = true;
  ASSERT_TRUE(plat::store::ObjectStore::shared().insert(played));
  record(HXALoginViewController::kUserLoginStateDidChangeNotification);
  record(HXADataSyncManager::kSyncStateDidCompleteNotification);

  // The account is padded and the password ends in a newline. The parameters checked below show
  // both were trimmed before sending.
  submit("  demo ", "demo1234\n");
  ASSERT_TRUE(waitFor([&] { return hasToast(L("login.success")); }));
  auto m = HXAAppManager::sharedInstance();
  ASSERT_TRUE(m->getAuthToken());
  EXPECT_EQ(lastRequest("login")["params"], (Json{{"account", "demo"}, {"password", "demo1234"}}));
  // The id the profile request was made for. It must become the persisted id and the base of
  // share_id ("share-" + id).
  const std::string userId = lastRequest("profile")["user"].get<std::string>();
  EXPECT_EQ(m->getPersistUserId(), userId);
  ASSERT_TRUE(m->getUserInfo());
  EXPECT_EQ(m->getUserInfo()->share_id, "share-" + userId);
  EXPECT_EQ(m->getUserInfo()->user_id, userId);
  EXPECT_TRUE(isLoggedIn());
  EXPECT_TRUE(hudGone());
  runUntilIdle();
  // The clearing of a new user's login announces itself (the lists reload), then the sync.
  EXPECT_EQ(posts, (std::vector<std::string>{HXALoginViewController::kUserLoginStateDidChangeNotification,
                                             HXADataSyncManager::kSyncStateDidCompleteNotification,
                                             HXADataSyncManager::kSyncStateDidCompleteNotification}));

  EXPECT_EQ(rootClassName(), "NavBarNavigationController");
  // The tab bar replaces the launch stack between 0.45 and 0.55 seconds after the login, so the
  // root is checked on both sides of that window.
  advance(0.45);
  EXPECT_EQ(rootClassName(), "NavBarNavigationController");
  advance(0.1);
  EXPECT_EQ(rootClassName(), "HXASysTabBarController");
  auto playView = m->tabBarPlayView();
  // The play view is attached directly to the window, not to a tab's view.
  EXPECT_EQ(playView->superview(), app()->window);
}

TEST_F(LoginScreenTest, ThePersistedIdDecidesWhetherLocalMarksStay) {
  setConsent(true);
  storeBootstrapDocument();
  launch();
  // An album that neither account subscribes on the service, so the sync after the login
  // leaves its mark alone.
  auto markAlbum = [&] {
    HXADBAlbumModel album;
    album.album_id = "102";
    album.subscribe = true;
    ASSERT_TRUE(plat::store::ObjectStore::shared().saveOrUpdate(album));
  };
  // Dereferences the lookup; album 102 exists because markAlbum saves it in every row.
  auto subscribed = [&] { return HXADBAlbumModel::getAlbumByAlbumId("102")->subscribe; };
  struct Row {
    const char* account;
    const char* password;
    bool marksKept;
  };
  // First login on the device: no stored id, a change. Then the same id, then another user.
  const Row rows[] = {{"demo", "demo1234", false}, {"demo", "demo1234", true}, {"many", "many1234", false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.account);
    // The mark is set again in every row, so each outcome depends only on that row's login.
    markAlbum();
    // From the second row on, the app is on the tab bar. Logging out and relaunching brings the
    // login screen back; the first row skips this.
    if (rootClassName() != "NavBarNavigationController") {
      HXAAppManager::sharedInstance()->logout();
      relaunch();
    }
    submit(row.account, row.password);
    ASSERT_TRUE(waitFor([&] { return isLoggedIn(); }));
    runUntilIdle();
    EXPECT_EQ(subscribed(), row.marksKept);
    // The persisted id follows the latest user, including the switch to "many".
    EXPECT_EQ(HXAAppManager::sharedInstance()->getPersistUserId(), lastRequest("profile")["user"].get<std::string>());
    // One second lets the root switch to the tab bar, so the next row's root check sees it.
    advance(1);
  }
}

TEST_F(LoginScreenTest, APushedLoginScreenPopsBackToTheScreenThatPushedIt) {
  setConsent(true);
  storeBootstrapDocument();
  launch();
  // A guest login gets the app onto the tab bar, from which the login screen is pushed.
  tapGuest();
  ASSERT_TRUE(waitFor([&] { return hasToast(L("login.success")); }));
  advance(1);
  auto tabs = std::dynamic_pointer_cast<HXASysTabBarController>(app()->window->rootViewController());
  ASSERT_TRUE(tabs);
  auto nav = std::dynamic_pointer_cast<NavigationController>(tabs->selectedViewController());
  // Pushed with a back button onto the selected tab's own navigation stack.
  auto pushed = HXALoginViewController::create();
  pushed->setShowBackButton(true);
  nav->pushViewController(pushed, true);
  robot().settle();
  ASSERT_EQ(screen(), pushed);
  EXPECT_FALSE(pushed->isNavBarHidden());
  EXPECT_EQ(pushed->navBar()->titleLabel()->text(), L("login.title"));
  // The content starts below the bar.
  EXPECT_GE(pushed->themeToggleButton()->frame().minY(), metrics::navigationBarHeight());
  EXPECT_TRUE(pushed->guestLoginButton()->isHidden());  // a guest logs in with an account only

  submit("demo", "demo1234");
  ASSERT_TRUE(waitFor([&] { return isLoggedIn(); }));
  advance(1);
  // The login pops back to the pushing stack. The root stays the same tab bar, and the tab's stack
  // is left with one controller.
  EXPECT_EQ(app()->window->rootViewController(), tabs);
  EXPECT_EQ(nav->viewControllers().size(), 1u);
  // Left as they were by an account login.
  EXPECT_TRUE(HXAAppManager::sharedInstance()->isGuestMode());
}

// ---- mended faults ----

TEST_F(LoginScreenTest, ATokenWithoutAProfileIsDroppedSoAGuestLoginActsAsAGuest) {
  // Two ways of leaving an account token without a profile. In both, the token must be gone by the
  // time the guest login runs.
  struct Row {
    const char* name;
    std::function<void()> arrange;  // ends on the launch login screen
  };
  const Row rows[] = {
      {"the login's profile request failed", [&] {
         launch();
         // A single profile failure with status 500, whose detail text must appear in the toast.
         service().control().setFault("profile", {.status = 500, .detail = "资料读取失败", .count = 1});
         submit("demo", "demo1234");
         ASSERT_TRUE(waitFor([&] { return hasToast(failed("资料读取失败")); }));
         EXPECT_TRUE(hudGone());
         clearToasts();
       }},
      {"the app was ended between the token and the profile", [&] {
         // A live token of the service, stored alone as a login cut short leaves it.
         launch();
         submit("demo", "demo1234");
         ASSERT_TRUE(waitFor([&] { return isLoggedIn(); }));
         const auto token = HXAAppManager::sharedInstance()->getAuthToken();
         ASSERT_TRUE(token);
         // Only the user info is removed, leaving the token alone. The relaunch must then drop
         // that token, as checked after arrange().
         HXAAppManager::sharedInstance()->clearUserInfo();
         relaunch();
         EXPECT_EQ(rootClassName(), "NavBarNavigationController");
       }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    setConsent(true);
    storeBootstrapDocument();
    // Each arrange ends on the launch login screen, which is where tapGuest() works.
    row.arrange();
    EXPECT_FALSE(ctx().preferences().has(HXAAppManager::kAuthToken));
    EXPECT_FALSE(HXAAppManager::sharedInstance()->getUserInfo());

    tapGuest();
    ASSERT_TRUE(waitFor([&] { return hasToast(L("login.success")); }));
    const std::string user = lastRequest("profile")["user"].get<std::string>();
    // rfind(prefix, 0) == 0 is a starts-with check on the guest user id.
    EXPECT_EQ(user.rfind("guest-", 0), 0u) << user;
    // value_or("?") turns a missing guest token into a mismatch instead of an exception.
    EXPECT_EQ(lastRequest("profile")["headers"].value("Authorization", ""),
              "Bearer " + HXAAppManager::sharedInstance()->getGuestAuthToken().value_or("?"));
    EXPECT_FALSE(HXAAppManager::sharedInstance()->getAuthToken());
  }
}

TEST_F(LoginScreenTest, AFailedGuestProfileRequestEndsGuestModeAndTheButtonComesBack) {
  setConsent(true);
  storeBootstrapDocument();
  launch();
  // One 503 on the profile request, so the second guest tap below meets a normal answer.
  service().control().setFault("profile", {.status = 503, .detail = "稍后再试", .count = 1});
  tapGuest();
  ASSERT_TRUE(waitFor([&] { return hasToast(failed("稍后再试")); }));
  auto m = HXAAppManager::sharedInstance();
  EXPECT_FALSE(m->isGuestMode());
  // The failed guest login also drops the guest token, not just the mode flag.
  EXPECT_FALSE(m->getGuestAuthToken());
  // The next appearance of the screen shows the guest button.
  robot().tap(screen()->registerButton());
  robot().settle();
  // The register screen is the last on the stack; popping it without animation brings the login
  // screen back after a single settle.
  robot().navigationStack().back()->navigationController()->popViewControllerAnimated(false);
  robot().settle();
  EXPECT_FALSE(screen()->guestLoginButton()->isHidden());
  clearToasts();
  // Succeeds because the profile fault was limited to one request.
  tapGuest();
  ASSERT_TRUE(waitFor([&] { return hasToast(L("login.success")); }));
  EXPECT_TRUE(m->isGuestMode());
}

// ---- guest ----

TEST_F(LoginScreenTest, AGuestLoginLivesInMemoryOnly) {
  setConsent(true);
  storeBootstrapDocument();
  launch();
  record(HXALoginViewController::kUserLoginStateDidChangeNotification);
  record(HXADataSyncManager::kSyncStateDidCompleteNotification);
  // A followed chapter that the guest login must clear.
  HXADBAlbumChaptersModel favourite;
  favourite.album_id = "101";
  favourite.chapter_id = 2;
  favourite.follow = true;
  ASSERT_TRUE(plat::store::ObjectStore::shared().insert(favourite));

  tapGuest();
  ASSERT_TRUE(waitFor([&] { return hasToast(L("login.success")); }));
  runUntilIdle();
  auto m = HXAAppManager::sharedInstance();
  EXPECT_TRUE(m->isGuestMode());
  ASSERT_TRUE(m->getGuestUserInfo());
  const Json profileCall = lastRequest("profile");
  // The guest profile request is made for the guest's user id, with the guest token as bearer.
  EXPECT_EQ(profileCall["user"], m->getGuestUserInfo()->user_id.value_or("?"));
  EXPECT_EQ(profileCall["headers"].value("Authorization", ""), "Bearer " + m->getGuestAuthToken().value_or("?"));
  // Announced, no sync; every guest login clears the marks, and the clearing's own announcement
  // reloads the library lists.
  EXPECT_EQ(posts, (std::vector<std::string>{HXALoginViewController::kUserLoginStateDidChangeNotification,
                                             HXADataSyncManager::kSyncStateDidCompleteNotification}));
  // The only stored chapter row is the one inserted above, so front() is that row.
  auto rows = plat::store::ObjectStore::shared().findAs<HXADBAlbumChaptersModel>();
  EXPECT_FALSE(rows->front()->follow);
  // Nothing is written for an account; the guest identity lives only in the app manager.
  expectNothingStored(ctx());
  advance(1);
  EXPECT_EQ(rootClassName(), "HXASysTabBarController");

  // A relaunch loses guest mode, so the login screen returns with the guest button visible.
  relaunch();
  EXPECT_EQ(rootClassName(), "NavBarNavigationController");
  EXPECT_FALSE(HXAAppManager::sharedInstance()->isGuestMode());
  EXPECT_FALSE(screen()->guestLoginButton()->isHidden());
}

// ---- keyboard, return key, theme ----

TEST_F(LoginScreenTest, TheKeyboardInsetsTheFormAndReturnFollowsIt) {
  setConsent(true);
  storeBootstrapDocument();
  launch();
  auto s = screen();
  robot().type(s->accountTextField(), "demo");
  // Return on the account field moves focus to the password field.
  robot().pressReturn(s->accountTextField());
  EXPECT_TRUE(s->passwordTextField()->isFirstResponder());

  // A 300-point keyboard. After its 0.3-second animation, both insets equal its height, and the
  // password field ends above the keyboard's top edge (window height minus 300).
  robot().keyboardShow(300);
  advance(0.3);
  EXPECT_DOUBLE_EQ(s->scrollView()->contentInset().bottom, 300);
  EXPECT_DOUBLE_EQ(s->scrollView()->scrollIndicatorInsets().bottom, 300);
  Rect field = s->passwordTextField()->convertRectTo(s->passwordTextField()->bounds(), nullptr);
  EXPECT_LE(field.maxY(), robot().window()->bounds().height() - 300);
  robot().keyboardHide();
  advance(0.3);
  EXPECT_DOUBLE_EQ(s->scrollView()->contentInset().bottom, 0);
  EXPECT_DOUBLE_EQ(s->scrollView()->scrollIndicatorInsets().bottom, 0);

  robot().type(s->passwordTextField(), "demo1234");
  // Return on the password field resigns focus and submits the form, which the wait confirms.
  robot().pressReturn(s->passwordTextField());
  EXPECT_FALSE(s->passwordTextField()->isFirstResponder());
  ASSERT_TRUE(waitFor([&] { return isLoggedIn(); }));
}

TEST_F(LoginScreenTest, TheThemeButtonRecoloursTheFormAndKeepsItsOwnBackground) {
  launch();
  auto s = screen();
  // Captured before the tap, to show that the toggle keeps its background across the theme change.
  const Color toggleBackground = *s->themeToggleButton()->backgroundColor();
  EXPECT_EQ(s->themeToggleButton()->currentTitle(), "☀️");
  ASSERT_TRUE(robot().tap(s->themeToggleButton()));
  EXPECT_TRUE(HXAThemeManager::sharedManager()->isDarkMode());
  // Selects the dark variant of each palette colour compared below.
  const bool dark = true;
  EXPECT_EQ(s->themeToggleButton()->currentTitle(), "🌙");
  EXPECT_EQ(*s->themeToggleButton()->backgroundColor(), toggleBackground);
  EXPECT_EQ(*s->view()->backgroundColor(), palette::kPage.color(dark));
  EXPECT_EQ(*s->contentView()->backgroundColor(), palette::kPage.color(dark));
  // The account and password boxes are found by tag inside contentView.
  for (auto tag : {HXALoginViewController::kAccountBoxTag, HXALoginViewController::kPasswordBoxTag})
    EXPECT_EQ(*s->contentView()->viewWithTag(tag)->backgroundColor(), palette::kSurface.color(dark));
  for (const auto& field : {s->accountTextField(), s->passwordTextField()}) {
    EXPECT_EQ(field->textColor(), palette::kTextPrimary.color(dark));
    EXPECT_EQ(*field->placeholderColor(), palette::kInputPlaceholder.color(dark));
  }
  EXPECT_EQ(s->welcomeLabel()->textColor(), palette::kTextPrimary.color(dark));
  EXPECT_EQ(*s->guestLoginButton()->backgroundColor(), palette::kSurface.color(dark));
  EXPECT_EQ(*s->guestLoginButton()->titleColorForState(ControlState::Normal), palette::kTextSecondary.color(dark));
  EXPECT_EQ(*s->loginButton()->backgroundColor(), palette::kAccent.color(dark));
}

TEST_F(LoginScreenTest, BothScreensFollowALanguageChange) {
  launch();
  auto s = screen();
  HXALocalizationManager::sharedManager()->setCurrentLanguage(2);  // English
  runUntilIdle();
  // The literal button title confirms language 2 really took effect, not just the string lookup.
  EXPECT_EQ(s->loginButton()->currentTitle(), "Log In");
  EXPECT_EQ(s->welcomeLabel()->text(), L("login.welcome"));
  EXPECT_EQ(s->accountTextField()->placeholder(), L("login.account.placeholder"));
  robot().tap(s->registerButton());
  robot().settle();
  auto form = std::dynamic_pointer_cast<HXARegisterViewController>(robot().topController());
  ASSERT_TRUE(form);
  HXALocalizationManager::sharedManager()->setCurrentLanguage(3);  // traditional Chinese
  runUntilIdle();
  EXPECT_EQ(form->registerButton()->currentTitle(), L("register.button"));
  EXPECT_EQ(form->fields()[1]->placeholder(), L("register.username"));
  // The login screen underneath the register form also updated its guest title.
  EXPECT_EQ(s->guestLoginButton()->currentTitle(), L("login.guest"));
  // After switching to language 3, the guest title no longer matches the English one.
  EXPECT_NE(L("login.guest"), "Continue as Guest");
}

}  // namespace
