// The app manager's parts, each built alone (no manager, no interface).
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

#include "HXAAppManagerParts.h"
#include "plat/context.h"
#include "plat/json.h"
#include "plat/tracking.h"
#include "plat_test/test_platform.h"

namespace {

using plat::Json;

// A profile with user id 7; the share code is set only when given a non-empty one.
std::shared_ptr<HXAUserProfile> profile(const std::string& shareCode) {
  auto p = std::make_shared<HXAUserProfile>();
  p->user_id = "7";
  if (!shareCode.empty()) p->share_code = shareCode;
  return p;
}

// Records what a part asks of the interface.
class RecordingUI : public HXAAppManagerUI {
 public:
  void showMsg(const std::string& text) override { toasts.push_back(text); }
  void showAlert(const Alert& alert) override { alerts.push_back(alert); }
  void openURL(const std::string& url) override { opened.push_back(url); }
  // Whether the store application can open, switched by the test.
  bool canOpenURL(const std::string&) override { return storeApp; }
  std::vector<std::string> toasts, opened;
  std::vector<Alert> alerts;
  bool storeApp = false;
};

class PartsTest : public ::testing::Test {
 protected:
  // Every part below is built from links, so the recording UI is set before any of them.
  void SetUp() override { links.ui = ui; }
  plat_test::TestPlatform p;
  std::shared_ptr<RecordingUI> ui = std::make_shared<RecordingUI>();
  HXAAppManagerLinks links;
};

TEST_F(PartsTest, AccountState) {
  int changes = 0;
  // The constructor's callback is counted to see which steps report a change.
  HXAAccountState account([&] { changes++; });
  struct Case {
    const char* name;
    std::optional<std::string> token;
    bool withProfile;
    bool loggedIn;
  } cases[] = {
      {"token and profile", "t", true, true},
      {"token only", "t", false, false},
      {"profile only", std::nullopt, true, false},
      {"empty token keeps nothing", "", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from no token and no profile. Being logged in needs a non-empty token and a
    // profile, while the share id comes from the profile alone.
    account.clearAuthToken();
    account.clearUserInfo();
    account.saveAuthToken(c.token);
    if (c.withProfile) account.saveUserInfo(profile("S1"));
    EXPECT_EQ(account.isLoggedIn(), c.loggedIn);
    EXPECT_EQ(account.getShareId(), c.withProfile ? "S1" : "");
  }
  account.saveAuthToken(std::string("good"));
  // An empty token is not stored and leaves the earlier one in place.
  account.saveAuthToken(std::string(""));
  EXPECT_EQ(account.getAuthToken(), "good");

  account.saveGuestUserInfo(profile(""));
  account.saveGuestAuthToken(std::string("g"));
  EXPECT_FALSE(account.getGuestUserInfo());  // guest mode off
  account.setGuestMode(true);
  EXPECT_TRUE(account.getGuestUserInfo());

  account.savePersistUserId(std::string("7"));
  account.savePersistUserId(std::string("7"));
  // Saving a persist id where none was set, and saving the same id again, report no change.
  EXPECT_EQ(changes, 0);
  account.logout();
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(account.isLoggedIn());
  EXPECT_FALSE(account.isGuestMode());
  EXPECT_EQ(account.getGuestAuthToken(), std::nullopt);
  // Logging out reports one change and clears login and guest state but keeps the persist id.
  EXPECT_EQ(account.getPersistUserId(), "7");
  account.savePersistUserId(std::string("8"));
  account.savePersistUserId(std::nullopt);
  // Replacing 7 with 8 and then removing it report one change each, three in all.
  EXPECT_EQ(changes, 3);
  EXPECT_EQ(account.getPersistUserId(), std::nullopt);
}

TEST_F(PartsTest, DeviceIdentityFallsBackInOrder) {
  auto& tracking = plat::TrackingService::of(p.ctx());
  // The prompt answers Authorized and the request is run to the end, so the advertising identifier
  // is read in the cases below.
  tracking.setPrompt([](plat::TrackingService::Completion answer) { answer(plat::TrackingAuthorizationStatus::Authorized); });
  tracking.requestAuthorization([](plat::TrackingAuthorizationStatus) {});
  p.runUntilIdle();
  std::optional<std::string> idfa;
  // An unset identifier is offered as an empty string.
  tracking.setAdvertisingIdentifierProvider([&] { return idfa.value_or(""); });
  // The rows check the order: advertising identifier, then vendor identifier, then a kept random
  // code; empty values count as absent.
  struct Case {
    const char* name;
    std::optional<std::string> idfa, idfv;
    std::string want;  // "stored": the kept random code
  } cases[] = {
      {"advertising identifier", "AD-1", "V-1", "AD-1"},
      {"tracking denied", "00000000-0000-0000-0000-000000000000", "V-1", "V-1"},
      {"no identifier", std::nullopt, std::nullopt, "stored"},
      {"empty identifiers", "", "", "stored"},
  };
  std::string stored;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    idfa = c.idfa;
    tracking.setVendorIdentifier(c.idfv);
    std::string code = HXADeviceIdentity::getDeviceCode();
    if (c.want != "stored") {
      EXPECT_EQ(code, c.want);
      continue;
    }
    // The first row that falls back captures the kept code; the next must return it again, 36
    // characters long.
    if (stored.empty()) stored = code;
    EXPECT_EQ(code, stored);
    EXPECT_EQ(code.size(), 36u);
  }
}

// Requests read the guest session and the device code on worker threads while the main thread
// logs in, out or asks for the code itself.
TEST_F(PartsTest, GuestSessionAndDeviceCodeHoldAcrossThreads) {
  HXAAccountState account;
  // Two long values: any read that is neither whole value counts as torn.
  const std::string a(300, 'a'), b(300, 'b');
  account.saveGuestAuthToken(a);
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int i = 0; i < 3; ++i)
    readers.emplace_back([&] {
      while (!stop) {
        auto token = account.getGuestAuthToken();
        if (token && *token != a && *token != b) ++torn;
        (void)account.isGuestMode();
        (void)account.getGuestUserInfo();
      }
    });
  // The main thread flips token, guest mode and profile 20000 times while the readers loop; every
  // hundredth pass also clears the profile.
  for (int i = 0; i < 20000; ++i) {
    account.saveGuestAuthToken(i % 2 ? a : b);
    account.setGuestMode(i % 2 == 0);
    account.saveGuestUserInfo(i % 3 ? profile("") : nullptr);
    if (i % 100 == 0) account.clearGuestUserInfo();
  }
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(torn, 0);

  // Without identifiers, threads that ask at once all get the one random code that is kept.
  plat::TrackingService::of(p.ctx()).setVendorIdentifier(std::nullopt);
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    // Each round deletes the kept code so the eight threads all find none and race to create it.
    p.ctx().preferences().remove(HXADeviceIdentity::kDeviceCode);
    std::atomic<int> ready{0};
    std::vector<std::string> codes(8);
    std::vector<std::thread> askers;
    for (std::size_t i = 0; i < codes.size(); ++i)
      askers.emplace_back([&, i] {
        // Every thread waits until all eight have started, so the calls overlap.
        ++ready;
        while (ready < static_cast<int>(codes.size())) std::this_thread::yield();
        codes[i] = HXADeviceIdentity::getDeviceCode();
      });
    for (auto& t : askers) t.join();
    for (const auto& code : codes) EXPECT_EQ(code, codes.front());
    // All threads got the same code, and that code is the one stored.
    EXPECT_EQ(p.ctx().preferences().stringForKey(HXADeviceIdentity::kDeviceCode), codes.front());
  }
}

TEST_F(PartsTest, BootstrapRounds) {
  std::vector<std::string> asked;
  std::map<std::string, bool> answers;  // mirror → answers with a document
  // Fake fetch: a mirror whose address prefix is marked good answers a wrapped document, and any
  // other fails with an empty value.
  links.seams.fetch = [&](const std::string& url, HXABootstrapSeams::FetchCallback cb) {
    asked.push_back(url);
    bool ok = false;
    for (const auto& [host, good] : answers)
      if (url.rfind(host, 0) == 0) ok = good;
    cb(ok ? Json{{"doc", {{"ua", "from " + url}}}} : Json(), !ok);
  };
  // Unwraps the "doc" member; anything else fails to decode.
  links.seams.decryptHeadJson = [](const Json& a) -> std::optional<Json> {
    if (a.is_object() && a.contains("doc")) return a["doc"];
    return std::nullopt;
  };
  int precached = 0;
  // Counts precache calls; after the three cases it is 2, one for each round that succeeded.
  links.seams.precache = [&](std::function<void()>) { precached++; };
  bool consent = false;
  auto rounds = std::make_shared<HXABootstrapRounds>(links, std::vector<std::string>{"http://a", "http://b"},
                                                     [&] { return consent; });
  EXPECT_EQ(HXABootstrapRounds::headJsonURL("http://a"), "http://a/1.1.1.json");
  struct Case {
    const char* name;
    bool a, b;
    std::optional<bool> answer;  // the login callback's answer
    std::size_t requests;
  } cases[] = {
      {"first mirror answers", true, false, true, 1},
      {"second mirror answers", false, true, true, 2},
      {"every mirror fails, four rounds", false, false, false, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    asked.clear();
    answers = {{"http://a", c.a}, {"http://b", c.b}};
    // The stored copy is removed so every case has to fetch.
    p.ctx().preferences().remove(HXABootstrapRounds::kHeadJsonCache);
    std::optional<bool> got;
    // Mirrors are tried in order and the first answer ends the round. With both failing, retries 0
    // to 3 make four rounds of two requests, 8 in all, and the callback gets false.
    rounds->requestAppInfoWithRetry(0, 3, "login", [&](bool ok) { got = ok; });
    // Advances the clock far enough for the delayed retries to run.
    p.advance(5);
    EXPECT_EQ(got, c.answer);
    EXPECT_EQ(asked.size(), c.requests);
    // The in-progress flag is cleared after success and after giving up.
    EXPECT_FALSE(rounds->isRequestingAppInfo());
  }
  EXPECT_EQ(precached, 2);
  // With a stored copy a "login" scene answers at once, without a request.
  HXAPreferenceJson::save(Json{{"ua", "stored"}}, HXABootstrapRounds::kHeadJsonCache);
  asked.clear();
  std::optional<bool> got;
  rounds->requestAppInfoWithSmartDelay("login", [&](bool ok) { got = ok; });
  // The callback ran before the call returned.
  EXPECT_EQ(got, true);
  EXPECT_TRUE(asked.empty());

  // A network change starts a round only with consent, before any success, without a copy.
  p.ctx().preferences().remove(HXABootstrapRounds::kHeadJsonCache);
  answers = {{"http://a", true}};
  auto fresh = std::make_shared<HXABootstrapRounds>(links, std::vector<std::string>{"http://a"}, [&] { return consent; });
  // Status 2 without consent starts nothing, and with consent status 0 starts nothing. Status 1
  // fetches once and marks success, after which a later change asks no more.
  fresh->networkStatusChanged(2);
  p.advance(2);
  EXPECT_TRUE(asked.empty());
  consent = true;
  fresh->networkStatusChanged(0);  // no connection
  p.advance(2);
  EXPECT_TRUE(asked.empty());
  fresh->networkStatusChanged(1);
  p.advance(2);
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_TRUE(fresh->hasSuccessfullyLoadedHeadJson());
  fresh->networkStatusChanged(2);
  p.advance(2);
  EXPECT_EQ(asked.size(), 1u);
}

TEST_F(PartsTest, VersionCheck) {
  // The test bundle's version is 1.0.0.
  Json answer;
  bool fail = false;
  links.seams.fetch = [&](const std::string&, HXABootstrapSeams::FetchCallback cb) { cb(answer, fail); };
  auto check = std::make_shared<HXAVersionCheck>(links);
  struct Case {
    const char* name;
    Json answer;
    bool fail, userAsked;
    std::size_t alerts;
    std::vector<std::string> toasts;
  } cases[] = {
      {"newer in the store", Json{{"results", {{{"version", "1.3"}, {"releaseNotes", "n"}}}}}, false, false, 1, {}},
      {"same, asked", Json{{"results", {{{"version", "1.0"}}}}}, false, true, 0, {"已是最新版本"}},
      {"same, automatic", Json{{"results", {{{"version", "1.0"}}}}}, false, false, 0, {}},
      {"no app, asked", Json{{"results", Json::array()}}, false, true, 0, {"暂未获取到新版本信息"}},
      {"lookup failed", Json(), true, true, 0, {}},
  };
  // Store version 1.3 beats the bundle's 1.0.0 and raises one alert, while 1.0 counts as equal to
  // 1.0.0. Toasts appear only when the user asked, and a failed lookup shows nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui->alerts.clear();
    ui->toasts.clear();
    answer = c.answer;
    fail = c.fail;
    check->checkVersionWithShowMsg(c.userAsked);
    EXPECT_EQ(ui->alerts.size(), c.alerts);
    EXPECT_EQ(ui->toasts, c.toasts);
  }
  // The automatic check runs once per process unless forced.
  int lookups = 0;
  links.seams.fetch = [&](const std::string&, HXABootstrapSeams::FetchCallback) { lookups++; };
  check->checkVersion(false);
  check->checkVersion(false);
  check->checkVersion(true);
  // Two automatic checks make one lookup; the forced check makes another.
  EXPECT_EQ(lookups, 2);
  // The store page: the store application when it can open, else the web page.
  check->openAppStoreWithAppId("0");
  ui->storeApp = true;
  check->openAppStoreWithAppId("0");
  ASSERT_EQ(ui->opened.size(), 2u);
  // The store application and the web page use different addresses.
  EXPECT_NE(ui->opened[0], ui->opened[1]);
}

TEST_F(PartsTest, UsageLimits) {
  Json config;
  // The configuration provider ignores the code and returns the current config for every lookup.
  auto limits = std::make_shared<HXAUsageLimits>(links, [&](const std::string&) { return config; });
  struct Case {
    const char* code;
    const char* message;
    bool play, download;
  } cases[] = {
      {"498", "", true, false},    {"499", "", false, true},       {"429", "收听次数已用完", true, false},
      {"429", "播放太多", true, false}, {"429", "下载太多", false, true}, {"429", "太多", false, false},
      {"500", "播放", false, false},
  };
  // 498 and 499 mark play and download limits, and with 429 the message decides. 500 counts as
  // neither, even with a play word.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " " + c.message);
    EXPECT_EQ(HXAUsageLimits::isPlayLimit(c.code, c.message), c.play);
    EXPECT_EQ(HXAUsageLimits::isDownloadLimit(c.code, c.message), c.download);
  }
  // A broken configuration: the server's message as a toast.
  config = nullptr;
  // With a null configuration the check still reports the limit and shows the server's message as
  // a toast.
  EXPECT_TRUE(limits->checkPlayLimit("498", "limit reached"));
  EXPECT_EQ(ui->toasts, std::vector<std::string>{"limit reached"});
  // Title only: that title, the server's message and one "确定".
  config = Json{{"title", "T"}};
  EXPECT_TRUE(limits->checkDownloadLimit("499", "m"));
  ASSERT_EQ(ui->alerts.size(), 1u);
  EXPECT_EQ(ui->alerts[0].title, "T");
  EXPECT_EQ(ui->alerts[0].message, "m");
  ASSERT_EQ(ui->alerts[0].actions.size(), 1u);
  EXPECT_EQ(ui->alerts[0].actions[0].title, "确定");
  // Buttons: an empty label is left out; a button with an address opens it.
  config = Json{{"buttons", {{{"label", ""}}, {{"label", "详情"}, {"url", "https://x.example/a"}}, {{"label", "好"}}}}};
  // 429 with 太多 is not a play limit, so the popup is shown directly.
  EXPECT_FALSE(limits->checkPlayLimit("429", "太多"));
  limits->showPlayLimitPopup("m");
  ASSERT_EQ(ui->alerts.size(), 2u);
  const auto& actions = ui->alerts[1].actions;
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0].title, "详情");
  actions[0].handler();
  EXPECT_EQ(ui->opened, std::vector<std::string>{"https://x.example/a"});
  // The button with no address gets no handler.
  EXPECT_FALSE(actions[1].handler);
}

}  // namespace
