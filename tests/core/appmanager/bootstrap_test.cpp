// Bootstrap rounds on the virtual clock, with a scripted mirror fetch.
#include <gtest/gtest.h>

#include <map>

#include "HXAAppManager.h"
#include "plat/json.h"
#include "plat_test/test_platform.h"
#include "plat/net/reachability.h"

using plat::Json;

namespace {

// Adds five mirrors to the test settings; a round that fails tries all five, which is why the
// all-down cases expect five requests per round.
plat_test::TestOptions withMirrors() {
  plat_test::TestOptions o;
  Json s = plat_test::TestPlatform::testSettings().raw();
  s["mirrors"] = Json::array({"http://m1/qzrwm", "http://m2/qzrwm", "http://m3/qzrwm", "http://b1", "http://b2"});
  o.settings = plat::Settings::fromJson(s);
  return o;
}

// The decrypted document the "ok" mirror returns; on success its members are copied into the
// config row and the whole document is stored.
const Json kDocument = {
    {"ua", "test_ua"},
    {"cache_size", "300"},
    {"payload", {{"key", std::string(64, 'a')}, {"version", 1}, {"urls", Json::array({"/api/"})}}},
    {"urls", {{"album_detail", "https://h/api/album/"}}},
    {"cache_rules", {{"album_detail_minutes", 5}}},
};

// Mirrors answer on the next main-loop turn: "ok" gives the document, "refuse" a transport
// error, "bad" an envelope that does not open, "array" a document that is an array.
class BootstrapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m = HXAAppManager::sharedInstance();
    auto& seams = m->seams();
    // Mode is chosen by URL prefix: when several prefixes match, the last one in the map's sorted
    // order wins, and a URL matching none is refused.
    seams.fetch = [this](const std::string& url, HXABootstrapSeams::FetchCallback cb) {
      // Times are taken in seconds of the virtual steady clock so round starts compare to whole
      // numbers.
      double at = p.clock().steadyMs() / 1000.0;
      requests.push_back({url, at});
      std::string mode = "refuse";
      for (const auto& [host, md] : modes)
        if (url.rfind(host, 0) == 0) mode = md;
      p.ctx().dispatcher().main().async([cb, mode] {
        if (mode == "refuse") cb(Json(), true);
        else if (mode == "ok") cb(Json{{"doc", kDocument}}, false);
        else if (mode == "array") cb(Json{{"doc", Json::array({1})}}, false);
        else cb(Json{{"data", "!!"}}, false);
      });
    };
    // Replaces decryption: an answer with a doc member opens to it, and anything else, such as the
    // "bad" mode's data, fails to open.
    seams.decryptHeadJson = [](const Json& answer) -> std::optional<Json> {
      if (answer.contains("doc")) return answer["doc"];
      return std::nullopt;
    };
    // Counts precache runs and completes at once so the bootstrap can go on.
    seams.precache = [this](std::function<void()> done) {
      precached++;
      if (done) done();
    };
  }
  // Plants a stored document whose ua differs from kDocument's, so a replayed copy can be told
  // apart from a fetched one.
  void storeCopy() {
    p.ctx().preferences().setData(HXAAppManager::kHeadJsonCache,
                                  [] { std::string t = Json{{"ua", "stored_ua"}}.dump(); return plat::Bytes(t.begin(), t.end()); }());
  }
  // Every round begins with the first mirror, so the times of m1 requests mark the round starts.
  std::vector<double> roundStarts() const {
    std::vector<double> starts;
    for (const auto& r : requests)
      if (r.url.rfind("http://m1/", 0) == 0) starts.push_back(r.at);
    return starts;
  }

  struct Request {
    std::string url;
    double at;
  };
  plat_test::TestPlatform p{withMirrors()};
  std::shared_ptr<HXAAppManager> m;
  std::map<std::string, std::string> modes;
  std::vector<Request> requests;
  int precached = 0;
};

// A single round walks the mirrors in order and stops at the first usable document; each URL
// appends a file name to the mirror base.
TEST_F(BootstrapTest, FirstTwoMirrorsRefuseAndTheThirdAnswers) {
  modes = {{"http://m1", "refuse"}, {"http://m2", "bad"}, {"http://m3", "ok"}};
  std::vector<bool> answers;
  m->requestAppInfoWithSmartDelay("login", [&](bool ok) { answers.push_back(ok); });
  p.runUntilIdle();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].url, "http://m1/qzrwm/1.1.1.json");
  EXPECT_EQ(requests[2].url, "http://m3/qzrwm/1.1.1.json");
  for (const auto& r : requests) EXPECT_EQ(r.at, 0);  // no pause inside a round
  EXPECT_EQ(answers, std::vector<bool>{true});
  EXPECT_TRUE(m->hasSuccessfullyLoadedHeadJson());
  EXPECT_FALSE(m->isRequestingAppInfo());
  EXPECT_EQ(precached, 1);
  // Stored compactly and copied into the row.
  auto stored = m->getCachedDictionaryForKey(HXAAppManager::kHeadJsonCache, "");
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, kDocument);
  EXPECT_EQ(m->getConfig("ua"), "test_ua");
  EXPECT_EQ(m->getConfig("cache_size"), "300");
  EXPECT_EQ(m->getConfig("urls"), kDocument["urls"]);
  EXPECT_EQ(m->getConfig("play_error_msg"), "播放错误");  // absent member keeps the field
}

// An array document is refused even though it opens, and the round moves on to the next mirror.
TEST_F(BootstrapTest, AnArrayDocumentFailsThatMirrorOnly) {
  modes = {{"http://m1", "array"}, {"http://m2", "ok"}};
  m->requestAppInfoWithSmartDelay("login", nullptr);
  p.runUntilIdle();
  EXPECT_EQ(requests.size(), 2u);
  EXPECT_TRUE(m->hasSuccessfullyLoadedHeadJson());
}

// One row per scene, with every mirror refusing.
struct AllDownCase {
  const char* scene;
  bool storedCopy;
  std::vector<double> rounds;  // start of each round, seconds
  std::optional<bool> answer;  // the callback's answer (login only)
};

class BootstrapAllDownTest : public BootstrapTest, public ::testing::WithParamInterface<AllDownCase> {};

// Over 120 virtual seconds, login makes four rounds one second apart and answers false, but with a
// stored copy it answers true at once without fetching. Launch waits 2 s, then repeats every 10 s
// for six rounds, with or without a copy. A network change with consent starts at 1 s on the same
// spacing, and makes no request when a copy exists.
TEST_P(BootstrapAllDownTest, RoundsAndDelaysFollowTheScene) {
  const auto& c = GetParam();
  if (c.storedCopy) storeCopy();
  std::vector<bool> answers;
  std::string scene = c.scene;
  // The network scene needs consent before a status change can start a fetch.
  if (scene == "network") {
    m->updatePrivacyPolicyArgee(true);
    m->networkStatusChanged(2);
  } else {
    m->requestAppInfoWithSmartDelay(scene, [&](bool ok) { answers.push_back(ok); });
  }
  if (c.storedCopy && scene != "network") {
    EXPECT_EQ(m->getConfig("ua"), "stored_ua");  // replayed at once
  }
  p.advance(120);
  EXPECT_EQ(roundStarts(), c.rounds);
  // Each failed round tries all five mirrors before giving up.
  EXPECT_EQ(requests.size(), c.rounds.size() * 5);
  if (c.answer) {
    EXPECT_EQ(answers, std::vector<bool>{*c.answer});
  }
  EXPECT_FALSE(m->isRequestingAppInfo());
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, BootstrapAllDownTest,
    ::testing::Values(AllDownCase{"login", false, {0, 1, 2, 3}, false},
                      AllDownCase{"login", true, {}, true},  // the stored copy answers, no request
                      AllDownCase{"launch", false, {2, 12, 22, 32, 42, 52}, std::nullopt},
                      AllDownCase{"launch", true, {2, 12, 22, 32, 42, 52}, std::nullopt},
                      AllDownCase{"network", false, {1, 11, 21, 31, 41, 51}, std::nullopt},
                      AllDownCase{"network", true, {}, std::nullopt}));

// Each fetch answers 3 s later and only b2 succeeds, so the launch round starting at 2 s reaches
// b2 at 14 s and ends at 17 s. A login arriving at 3 s joins that round and is answered then, with
// no extra requests.
TEST_F(BootstrapTest, LoginDuringARoundIsAnsweredWhenThatRoundEnds) {
  // The launch round's mirrors answer only after 3 s each: the round runs from 2 s to 17 s.
  m->seams().fetch = [this](const std::string& url, HXABootstrapSeams::FetchCallback cb) {
    requests.push_back({url, p.clock().steadyMs() / 1000.0});
    bool ok = url.rfind("http://b2", 0) == 0;
    p.ctx().dispatcher().main().after(3, [cb, ok] { ok ? cb(Json{{"doc", kDocument}}, false) : cb(Json(), true); });
  };
  m->requestAppInfoWithSmartDelay("launch", nullptr);
  p.advance(3);
  ASSERT_TRUE(m->isRequestingAppInfo());
  std::vector<std::pair<bool, double>> answers;
  m->requestAppInfoWithSmartDelay("login", [&](bool ok) { answers.push_back({ok, p.clock().steadyMs() / 1000.0}); });
  p.advance(30);
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].first);
  EXPECT_EQ(answers[0].second, 17);
  EXPECT_EQ(requests.size(), 5u);  // the login request started no round of its own
}

// A login queued at 2 s, while the launch's first round is running, shares that round's failure
// and gets false instead of waiting for later rounds.
TEST_F(BootstrapTest, LoginWaitingOnAFailedRoundGetsNo) {
  m->requestAppInfoWithSmartDelay("launch", nullptr);
  // Mirrors answer on the next turn; queue the login while the launch round is under way.
  std::vector<bool> answers;
  p.ctx().dispatcher().main().after(2, [&] {
    ASSERT_TRUE(m->isRequestingAppInfo());
    m->requestAppInfoWithSmartDelay("login", [&](bool ok) { answers.push_back(ok); });
  });
  p.advance(3);
  EXPECT_EQ(answers, std::vector<bool>{false});
}

// A reachability change fetches only with consent, only when reachable, and not once a document
// has been fetched; the posted notification acts like a direct call.
TEST_F(BootstrapTest, ReachabilityStartsNothingAfterSuccessOrWithoutConsent) {
  m->networkStatusChanged(2);  // no consent
  p.advance(5);
  EXPECT_TRUE(requests.empty());

  m->updatePrivacyPolicyArgee(true);
  modes = {{"http://m1", "ok"}};
  m->networkStatusChanged(0);  // not reachable
  p.advance(5);
  EXPECT_TRUE(requests.empty());
  p.ctx().notifications().post(HXAAppManager::kReachabilityNotification, nullptr,
                               Json{{HXAAppManager::kReachabilityStatusKey, 1}});
  p.advance(5);
  EXPECT_EQ(requests.size(), 1u);
  m->networkStatusChanged(2);  // a document was fetched in this process
  p.advance(5);
  EXPECT_EQ(requests.size(), 1u);
}

// Without consent, initializeApp fetches nothing even after a minute; once consent is stored and
// the platform restarts, initialization starts analytics at once and makes the first fetch at 2 s.
TEST_F(BootstrapTest, InitializeAppFetchesOnlyWithConsent) {
  m->initializeApp();
  p.advance(60);
  EXPECT_TRUE(requests.empty());

  int analytics = 0;
  m->seams().startAnalytics = [&] { analytics++; };
  m->updatePrivacyPolicyArgee(true);
  p.restart();
  // Runs SetUp again so the seams are installed on the shared instance fetched after the restart.
  SetUp();
  m->seams().startAnalytics = [&] { analytics++; };
  modes = {{"http://m1", "ok"}};
  m->initializeApp();
  // The HTTP helper now monitors reachability; keep the device's state out of this test.
  plat::net::reachability(p.ctx()).setStatus(plat::net::ReachabilityStatus::NotReachable);
  EXPECT_TRUE(m->hasAgreedPrivacyPolicy());
  EXPECT_EQ(analytics, 1);
  p.advance(1.9);
  EXPECT_TRUE(requests.empty());
  p.advance(0.2);
  EXPECT_EQ(requests.size(), 1u);
}

// Members are copied as given. Numbers go into text fields as decimal text, share_config is kept
// both as Json and as an indented text copy, unknown members are ignored, and fields not sent keep
// their defaults.
TEST_F(BootstrapTest, ProcessHeadJsonCopiesMembersAsTheyArrive) {
  m->processHeadJsonData(Json{{"name", "n"},
                              {"sync_interval", 60},
                              {"share_config", {{"text", "share {share_id}"}}},
                              {"play_limit_popup", {{"title", "t"}}},
                              {"ignored", 1}});
  EXPECT_EQ(m->getConfig("name"), "n");
  EXPECT_EQ(m->getConfig("sync_interval"), "60");  // a text field of the row
  EXPECT_EQ(m->getConfig("share_config"), (Json{{"text", "share {share_id}"}}));
  EXPECT_EQ(m->getConfig("share_config_json"), "{\n  \"text\": \"share {share_id}\"\n}");
  EXPECT_EQ(m->getConfig("play_limit_popup"), (Json{{"title", "t"}}));
  EXPECT_EQ(m->getConfig("cache_rules"), Json::object());  // untouched default
}

}  // namespace
