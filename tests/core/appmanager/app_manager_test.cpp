/*
 * Exercises the shared HXAAppManager on a test platform. It covers account token and profile
 * storage, guest state, logout and user switching, the device-code fallback, version comparison
 * and the update prompt, usage-limit popups, the consent alert and the filter catalogue. The
 * fixture takes the shared instance and installs a RecordingUI that captures toasts, alerts and
 * opened URLs instead of showing them. Each test drives the manager and then inspects what the UI
 * received. Preferences are reached through the platform context, so tests can write or corrupt
 * stored entries directly. restart() on the platform acts as a relaunch, after which
 * sharedInstance is fetched again.
 */
#include <gtest/gtest.h>

#include "HXAApiKeyManager.h"
#include "HXAAppManager.h"
#include "HXALocalizationManager.h"
#include "plat/json.h"
#include "plat/tracking.h"
#include "plat_test/test_platform.h"

using plat::Json;

namespace {

// Builds a profile from JSON through HXAUserProfile::fromJson so the test tables stay short.
std::shared_ptr<HXAUserProfile> profile(const Json& j) { return HXAUserProfile::fromJson(j); }

// Records every UI request the manager makes so tests can assert on it afterwards; canOpen decides
// what canOpenURL reports, and an empty URL always reports false.
class RecordingUI : public HXAAppManagerUI {
 public:
  void showMsg(const std::string& text) override { toasts.push_back(text); }
  void showAlert(const Alert& alert) override { alerts.push_back(alert); }
  void openURL(const std::string& url) override { opened.push_back(url); }
  bool canOpenURL(const std::string& url) override { return canOpen && !url.empty(); }
  // Tap an action of the last alert by title.
  void tap(const std::string& title) {
    // Matches either the raw key or its localized text, so tests can name buttons by localization
    // key; only the most recent alert is searched and the first matching action runs.
    for (auto& a : alerts.back().actions)
      if (a.title == title || a.title == HXALocalized(title)) {
        // An action without a handler still counts as tapped and does nothing.
        if (a.handler) a.handler();
        return;
      }
    // No action of that alert matched, so the test fails naming the title it looked for.
    FAIL() << "no action " << title;
  }
  std::vector<std::string> toasts, opened;
  std::vector<Alert> alerts;
  bool canOpen = false;
};

class AppManagerTest : public ::testing::Test {
 protected:
  // Members, including the TestPlatform, are constructed before SetUp runs, so the shared instance
  // is taken from the test platform's context and gets the recording UI before each test body.
  void SetUp() override {
    m = HXAAppManager::sharedInstance();
    m->setUI(ui);
  }
  // Gives direct access to the preference store the manager reads, so tests can plant or corrupt
  // entries without going through the manager.
  plat::Preferences& prefs() { return p.ctx().preferences(); }
  plat_test::TestPlatform p;
  std::shared_ptr<HXAAppManager> m;
  std::shared_ptr<RecordingUI> ui = std::make_shared<RecordingUI>();
};

// Being logged in requires both a token and a profile that decodes; the share id comes from the
// profile's share_code and is empty whenever no readable profile exists.
TEST_F(AppManagerTest, LoggedInNeedsBothTokenAndReadableProfile) {
  EXPECT_FALSE(m->isLoggedIn());
  m->saveAuthToken("tok");
  EXPECT_FALSE(m->isLoggedIn());  // token without profile
  m->clearAuthToken();
  m->saveUserInfo(profile(Json{{"username", "u"}, {"share_code", "S1"}}));
  EXPECT_FALSE(m->isLoggedIn());  // profile without token
  m->saveAuthToken("tok");
  EXPECT_TRUE(m->isLoggedIn());
  EXPECT_EQ(m->getShareId(), "S1");

  m->saveAuthToken("");  // an empty token keeps the valid one
  // A nullopt likewise leaves the stored token in place, as the check below confirms.
  m->saveAuthToken(std::nullopt);
  EXPECT_EQ(m->getAuthToken(), "tok");

  prefs().setData(HXAAppManager::kUserInfo, plat::Bytes{'{', 'x'});  // unreadable profile
  EXPECT_EQ(m->getUserInfo(), nullptr);
  EXPECT_FALSE(m->isLoggedIn());
  EXPECT_EQ(m->getShareId(), "");
}

// Uses userInfoDecodes to show the stored entry is parsed once per distinct value. Profiles this
// state saves itself are kept as the value read back, while bytes written straight into
// preferences, or found after a restart, cost exactly one decode however many reads follow.
TEST_F(AppManagerTest, TheStoredProfileIsDecodedOnceForEachValueItsEntryTakes) {
  HXAAccountState account;
  // Writes raw bytes under the profile key, bypassing the account state, as a previous launch or
  // another writer would.
  auto written = [&](const std::string& text) {
    prefs().setData(HXAAccountState::kUserInfo, plat::Bytes(text.begin(), text.end()));
  };
  struct Step {
    const char* name;
    std::function<void()> change;
    std::optional<std::string> username;  // of the profile read back; none without one
    bool loggedIn;
    std::uint64_t decodes;  // what the change costs across all the reads after it
  };
  // Worked trace: after the direct write of "{x", the first read decodes once and fails, and the
  // 49 reads after it reuse that result, giving 1; removing the entry leaves nothing to decode,
  // giving 0.
  const Step steps[] = {
      {"written directly, as a launch finds it", [&] { written(R"({"username":"a"})"); account.saveAuthToken("t"); },
       "a", true, 1},
      // What this state saves is kept as the value read back: nothing to decode.
      {"profile update", [&] { account.saveUserInfo(profile(Json{{"username", "b"}, {"share_code", "S"}})); }, "b",
       true, 0},
      {"logout", [&] { account.logout(); }, std::nullopt, false, 0},
      {"login", [&] { account.saveAuthToken("t"); account.saveUserInfo(profile(Json{{"username", "c"}})); }, "c",
       true, 0},
      {"another user", [&] { account.savePersistUserId("8"); account.saveUserInfo(profile(Json{{"username", "d"}})); },
       "d", true, 0},
      {"unreadable, written directly", [&] { written("{x"); }, std::nullopt, false, 1},
      {"readable again, written directly", [&] { written(R"({"username":"e"})"); }, "e", true, 1},
      {"removed directly", [&] { prefs().remove(HXAAccountState::kUserInfo); }, std::nullopt, false, 0},
      {"a relaunch", [&] { account.saveUserInfo(profile(Json{{"username", "f"}})); p.restart(); account.saveAuthToken("t"); },
       "f", true, 1},
      // Text that is not UTF-8 cannot be written as JSON: nothing is stored, the last profile stays.
      {"not writable as JSON", [&] { account.saveUserInfo(profile(Json{{"username", std::string("g\xff")}})); }, "f",
       true, 0},
      {"relaunched after it", [&] { p.restart(); account.saveAuthToken("t"); }, "f", true, 1},
  };
  // Each step is followed by 50 reads, so any decoding done per read would push the count above
  // the step's expected value; SCOPED_TRACE names the failing step.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    const std::uint64_t before = account.userInfoDecodes();
    step.change();
    for (int i = 0; i < 50; ++i) {
      const auto read = account.getUserInfo();
      // An absent profile compares as a nullopt username, so the table's std::nullopt means no
      // profile at all.
      EXPECT_EQ(read ? read->username : std::nullopt, step.username);
      EXPECT_EQ(account.isLoggedIn(), step.loggedIn);
      // The share id must follow the profile read back: it is empty when the profile or its
      // share_code is missing.
      EXPECT_EQ(account.getShareId(), read && read->share_code ? *read->share_code : "");
    }
    EXPECT_EQ(account.userInfoDecodes() - before, step.decodes);
  }
}

// Guest profile and token never reach preferences. The profile is visible only while guest mode is
// on, the token regardless of mode, and guest data alone never counts as logged in.
TEST_F(AppManagerTest, GuestStateLivesInMemoryOnly) {
  m->saveGuestUserInfo(profile(Json{{"username", "guest"}}));
  m->saveGuestAuthToken("g");
  EXPECT_EQ(m->getGuestUserInfo(), nullptr);  // mode off
  m->setGuestMode(true);
  ASSERT_NE(m->getGuestUserInfo(), nullptr);
  EXPECT_EQ(m->getGuestUserInfo()->username, "guest");
  m->setGuestMode(false);
  EXPECT_EQ(m->getGuestUserInfo(), nullptr);
  EXPECT_EQ(m->getGuestAuthToken(), "g");  // independent of the mode
  EXPECT_FALSE(m->isLoggedIn());
  // After the relaunch, anything held only in memory is gone, so the fresh shared instance has no
  // guest token.
  p.restart();
  auto fresh = HXAAppManager::sharedInstance();
  EXPECT_EQ(fresh->getGuestAuthToken(), std::nullopt);
}

// Logout wipes the token, profile, guest mode and guest token, invalidates the cache stamps of
// keys 2011 and 2014 but not 6000, and fires the per-user response-cache seam once; the persisted
// user id and device code survive.
TEST_F(AppManagerTest, LogoutClearsAccountAndPerUserListsButKeepsDeviceState) {
  int responseCacheCleared = 0;
  // The seam replaces the real cache clearing, so only the number of calls is observed.
  m->seams().clearPerUserResponseCache = [&] { responseCacheCleared++; };
  m->saveAuthToken("tok");
  m->saveUserInfo(profile(Json{{"username", "u"}}));
  m->savePersistUserId("7");
  std::string code = m->getDeviceCode();
  m->setGuestMode(true);
  m->saveGuestAuthToken("g");
  // The same page parameters are used for stamping and for the validity checks, because validity
  // is looked up with both the key and the parameters.
  Json page{{"page", 1}, {"size", 100}};
  HXAApiKeyManager::updateCacheTimestampForApiKey(2011, page);
  HXAApiKeyManager::updateCacheTimestampForApiKey(2014, page);
  HXAApiKeyManager::updateCacheTimestampForApiKey(6000, Json::object());

  m->logout();
  EXPECT_FALSE(m->isLoggedIn());
  EXPECT_EQ(m->getAuthToken(), std::nullopt);
  EXPECT_EQ(m->getUserInfo(), nullptr);
  EXPECT_FALSE(m->isGuestMode());
  EXPECT_EQ(m->getGuestAuthToken(), std::nullopt);
  EXPECT_EQ(m->getPersistUserId(), "7");
  EXPECT_EQ(m->getDeviceCode(), code);
  // The per-user lists cannot answer the next account from the cache; shared caches stay.
  EXPECT_FALSE(HXAApiKeyManager::isCacheValidForApiKey(2011, page));
  EXPECT_FALSE(HXAApiKeyManager::isCacheValidForApiKey(2014, page));
  EXPECT_TRUE(HXAApiKeyManager::isCacheValidForApiKey(6000, Json::object()));
  EXPECT_EQ(responseCacheCleared, 1);
}

// Saving the same persisted user id again leaves the per-user cache and the seam untouched; a
// different id invalidates key 2011 and fires the seam once.
TEST_F(AppManagerTest, AnotherUserIdClearsThePerUserListsTheSameOneDoesNot) {
  int cleared = 0;
  m->seams().clearPerUserResponseCache = [&] { cleared++; };
  Json page{{"page", 1}, {"size", 100}};
  m->savePersistUserId("7");
  HXAApiKeyManager::updateCacheTimestampForApiKey(2011, page);
  m->savePersistUserId("7");
  EXPECT_TRUE(HXAApiKeyManager::isCacheValidForApiKey(2011, page));
  EXPECT_EQ(cleared, 0);
  m->savePersistUserId("8");
  EXPECT_FALSE(HXAApiKeyManager::isCacheValidForApiKey(2011, page));
  EXPECT_EQ(cleared, 1);
}

// The device code prefers the advertising identifier, then the vendor identifier, and otherwise
// falls back to a random 36-character code stored under kDeviceCode.
TEST_F(AppManagerTest, DeviceCodeFallsBackInOrder) {
  std::optional<std::string> idfa, idfv;
  auto& tracking = plat::TrackingService::of(p.ctx());
  // The prompt answers Authorized, and runUntilIdle lets that asynchronous request finish before
  // any identifiers are supplied.
  tracking.setPrompt([](plat::TrackingService::Completion answer) { answer(plat::TrackingAuthorizationStatus::Authorized); });
  tracking.requestAuthorization([](plat::TrackingAuthorizationStatus) {});
  p.runUntilIdle();
  // The provider reads idfa on every call, so changing idfa per row changes what the manager sees;
  // a nullopt reaches it as an empty string.
  tracking.setAdvertisingIdentifierProvider([&] { return idfa.value_or(""); });
  struct Row {
    std::optional<std::string> idfa, idfv;
    std::string expected;  // "stored" for the persisted random code
  };
  const Row rows[] = {
      {"AAAA-1", "VVVV-1", "AAAA-1"},
      {"00000000-0000-0000-0000-000000000000", "VVVV-1", "VVVV-1"},  // tracking denied
      {"", "VVVV-1", "VVVV-1"},
      {std::nullopt, "", "stored"},
      {"00000000-0000-0000-0000-000000000000", std::nullopt, "stored"},
  };
  for (const auto& r : rows) {
    idfa = r.idfa;
    tracking.setVendorIdentifier(r.idfv);
    std::string code = m->getDeviceCode();
    // The stored code is random, so only its length and its match with the preference are checked.
    if (r.expected == "stored") {
      EXPECT_EQ(code.size(), 36u);
      EXPECT_EQ(prefs().stringForKey(HXAAppManager::kDeviceCode), code);
    } else {
      EXPECT_EQ(code, r.expected);
    }
  }
  // Identifiers are never stored; the random code stays the same across calls and launches.
  std::string stored = *prefs().stringForKey(HXAAppManager::kDeviceCode);
  // After the restart the vendor identifier is cleared, so the fallback reaches the stored code,
  // which must equal the value kept before the relaunch.
  p.restart();
  plat::TrackingService::of(p.ctx()).setVendorIdentifier(std::nullopt);
  EXPECT_EQ(HXAAppManager::sharedInstance()->getDeviceCode(), stored);
}

TEST_F(AppManagerTest, VersionsCompareByNumericComponents) {
  struct Row {
    const char* store;
    const char* running;
    bool newer;
  };
  const Row rows[] = {
      {"1.2.10", "1.3.0", false}, {"1.3.0", "1.2.10", true}, {"1.10", "1.9.5", true}, {"1.9.5", "1.10", false},
      {"1.0.0", "1.0", false},    {"1.0.1", "1.0", true},    {"2", "1.99.99", true},  {"1.0.0", "1.0.0", false},
  };
  for (const auto& r : rows) EXPECT_EQ(HXAAppManager::isVersionNewer(r.store, r.running), r.newer) << r.store << " vs " << r.running;
}

TEST_F(AppManagerTest, VersionCheckOffersTheUpdateOrToasts) {
  Json answer;
  bool transportError = false;
  std::vector<std::string> urls;
  // Records each lookup URL and answers synchronously with the current answer and transportError,
  // so every checkVersionWithShowMsg call completes before the next line runs.
  m->seams().fetch = [&](const std::string& url, HXABootstrapSeams::FetchCallback cb) {
    urls.push_back(url);
    cb(answer, transportError);
  };
  // Store version 1.0.10 against the bundle's 1.0.0 is newer, so an alert shows the release notes.
  answer = Json{{"results", Json::array({{{"version", "1.0.10"}, {"releaseNotes", "notes"}}})}};
  m->checkVersionWithShowMsg(false);  // bundle version 1.0.0
  EXPECT_EQ(urls.back(), "http://127.0.0.1:9/lookup?id=0");
  ASSERT_EQ(ui->alerts.size(), 1u);
  EXPECT_EQ(ui->alerts[0].message, "notes");
  // While canOpen is false, confirming opens the plain web address; once canOpenURL reports true,
  // the same confirm opens the store scheme instead.
  ui->tap("common.confirm");
  EXPECT_EQ(ui->opened, std::vector<std::string>{"http://127.0.0.1:9/app"});
  ui->canOpen = true;
  ui->tap("common.confirm");
  EXPECT_EQ(ui->opened.back(), "itms-apps://itunes.example/app/id0");

  struct Row {
    Json answer;
    bool error, showMsg;
    std::vector<std::string> toasts;
  };
  // With showMsg false nothing toasts, whether the app is up to date or no results came back; an
  // empty results array and a top-level array both give the no-new-version toast, and a transport
  // error gives none.
  const Row rows[] = {
      {Json{{"results", Json::array({{{"version", "1.0.0"}}})}}, false, true, {HXALocalized("common.u_are_latest_version")}},
      {Json{{"results", Json::array({{{"version", "1.0.0"}}})}}, false, false, {}},
      {Json{{"results", Json::array()}}, false, true, {HXALocalized("common.no_available_new_version")}},
      {Json::array(), false, true, {HXALocalized("common.no_available_new_version")}},
      {Json{{"results", Json::array()}}, false, false, {}},
      {Json(), true, true, {}},  // a failed lookup shows nothing
  };
  for (const auto& r : rows) {
    ui->toasts.clear();
    answer = r.answer;
    transportError = r.error;
    m->checkVersionWithShowMsg(r.showMsg);
    EXPECT_EQ(ui->toasts, r.toasts) << r.answer.dump();
  }
  // No table row may raise a second alert; the update offer's alert is still the only one.
  EXPECT_EQ(ui->alerts.size(), 1u);
}

// Recognition depends on both the code and the message text. 498 alone is a play limit and 499
// alone a download limit, while 429 counts only with a message the table pairs with that kind, and
// 498 is not a download limit; each recognised limit raises exactly one alert, anything else none.
TEST_F(AppManagerTest, UsageLimitsAreRecognisedAndShowThePopup) {
  struct Row {
    bool play;
    const char* code;
    const char* message;
    bool limit;
  };
  const Row rows[] = {
      {true, "498", "", true},          {true, "429", "今日收听已达上限", true}, {true, "429", "播放次数", true},
      {true, "429", "too many", false}, {true, "500", "播放", false},         {false, "499", "", true},
      {false, "429", "下载太多", true}, {false, "429", "播放", false},        {false, "498", "", false},
  };
  for (const auto& r : rows) {
    // Cleared for each row so the alert count reflects only this call.
    ui->alerts.clear();
    bool got = r.play ? m->checkPlayLimit(r.code, r.message) : m->checkDownloadLimit(r.code, r.message);
    EXPECT_EQ(got, r.limit) << r.code << " " << r.message;
    EXPECT_EQ(ui->alerts.size(), r.limit ? 1u : 0u);
  }
}

// Popup settings are JSON text stored through setConfigWithKey; with the default, the fixed
// default title and a single default button appear, and the message always comes from the caller.
TEST_F(AppManagerTest, LimitPopupReadsItsConfiguration) {
  // Default "{}": the default popup with the server's message.
  m->showPlayLimitPopup("服务器消息");
  ASSERT_EQ(ui->alerts.size(), 1u);
  EXPECT_EQ(ui->alerts[0].title, "提示");
  EXPECT_EQ(ui->alerts[0].message, "服务器消息");
  ASSERT_EQ(ui->alerts[0].actions.size(), 1u);
  EXPECT_EQ(ui->alerts[0].actions[0].title, "确定");

  m->setConfigWithKey("play_limit_popup_json",
                      Json{{"title", "上限"},
                           {"buttons", Json::array({{{"label", "开通"}, {"url", "http://h/vip"}},
                                                    {{"label", ""}, {"url", "http://h/x"}},
                                                    {{"label", "关闭"}}})}}.dump());
  // Buttons with an empty label are dropped, a labelled button with a url opens it when tapped,
  // and one without a url gets no handler.
  m->showPlayLimitPopup("m");
  const auto& a = ui->alerts.back();
  EXPECT_EQ(a.title, "上限");
  EXPECT_EQ(a.message, "m");
  ASSERT_EQ(a.actions.size(), 2u);  // the empty label is left out
  EXPECT_EQ(a.actions[0].title, "开通");
  ui->tap("开通");
  EXPECT_EQ(ui->opened, std::vector<std::string>{"http://h/vip"});
  EXPECT_FALSE(a.actions[1].handler);

  // Buttons without any label still give a way to close.
  m->setConfigWithKey("play_limit_popup_json", Json{{"buttons", Json::array({{{"url", "u"}}})}}.dump());
  m->showPlayLimitPopup("m");
  ASSERT_EQ(ui->alerts.back().actions.size(), 1u);
  EXPECT_EQ(ui->alerts.back().actions[0].title, "确定");

  // A broken configuration degrades to a toast of the message.
  m->setConfigWithKey("download_limit_popup_json", "not json");
  m->showDownloadLimitPopup("下载受限");
  EXPECT_EQ(ui->toasts, std::vector<std::string>{"下载受限"});
}

// Cancel passes false and stores nothing; confirm passes true, stores kPrivacyAgreed, and starts
// analytics and the tracking request once each through the seams.
TEST_F(AppManagerTest, ConsentAlertStoresTheFlagOnlyOnConfirm) {
  int analytics = 0, tracking = 0;
  m->seams().startAnalytics = [&] { analytics++; };
  m->seams().requestTracking = [&] { tracking++; };
  std::vector<bool> answers;
  m->showPrivacyPolicyDisclaimer([&](bool ok) { answers.push_back(ok); });
  ui->tap("common.cancel");
  EXPECT_FALSE(prefs().has(HXAAppManager::kPrivacyAgreed));
  EXPECT_EQ(ui->alerts.back().title, HXALocalized("common.privacy_policy"));
  // The alert text must have its app-name placeholder filled in before it is shown.
  EXPECT_EQ(ui->alerts.back().message.find("{{APP_NAME}}"), std::string::npos);
  EXPECT_FALSE(m->hasAgreedPrivacyPolicy());
  m->showPrivacyPolicyDisclaimer([&](bool ok) { answers.push_back(ok); });
  ui->tap("common.confirm");
  EXPECT_EQ(answers, (std::vector<bool>{false, true}));
  EXPECT_TRUE(prefs().boolForKey(HXAAppManager::kPrivacyAgreed));
  EXPECT_TRUE(m->hasAgreedPrivacyPolicy());
  EXPECT_EQ(analytics, 1);
  EXPECT_EQ(tracking, 1);
}

// Categories with ids 2 and 1 get localized names whether the id arrives as a number or a string,
// the order is kept, and id 3 keeps its own name.
TEST_F(AppManagerTest, FilterCatalogueRenamesTheTwoKnownCategories) {
  EXPECT_EQ(m->getFilterModel(), nullptr);
  m->setFilterModel(HXAFilterModel::fromJson(Json{{"categories", Json::array({{{"id", 2}, {"name", "a"}},
                                                                               {{"id", "1"}, {"name", "b"}},
                                                                               {{"id", "3"}, {"name", "c"}}})}}));
  auto f = m->getFilterModel();
  ASSERT_TRUE(f && f->categories);
  EXPECT_EQ((*f->categories)[0]->name, HXALocalized("category.novel"));
  EXPECT_EQ((*f->categories)[1]->name, HXALocalized("category.storytelling"));
  EXPECT_EQ((*f->categories)[2]->name, "c");
}

}  // namespace
