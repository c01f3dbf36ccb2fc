// The request pipeline, the bootstrap round and the wrappers against the stand-in service on
// loopback: real HTTP (curl), real envelopes, real response cache.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>

#include "HXAApiKeyManager.h"
#include "HXAAppManager.h"
#include "HXALocalizationManager.h"
#include "HXARequestTool.h"
#include "QVNetwork.h"
#include "loopback_server.h"
#include "plat/json.h"
#include "vexo/models/mapper.h"
#include "plat/net/reachability.h"
#include "plat_test/test_platform.h"
#include "service/stand_in_service.h"

using plat::Json;
using vexo::service::StandInService;

namespace {

// Records what the app manager would show instead of drawing it. The usage-limit test counts the
// recorded alerts.
class RecordingUI : public HXAAppManagerUI {
 public:
  void showMsg(const std::string& text) override { toasts.push_back(text); }
  void showAlert(const Alert& alert) override { alerts.push_back(alert); }
  std::vector<std::string> toasts;
  std::vector<Alert> alerts;
};

// Collects what a request's callbacks delivered. Each counter counts one path, json and model hold
// the last payload, and done() turns true as soon as any callback has run.
struct Outcome {
  int succeed = 0, cache = 0, failed = 0;
  std::string message, code;
  Json json;
  plat::ObjectPtr model;
  bool done() const { return succeed + cache + failed > 0; }
};

// One service serves the whole suite: it starts once in SetUpTestSuite and has its control state
// reset before each test. Each test builds its own platform and app manager through boot().
// TearDown releases the manager first, then the platform. Tests that boot several times in a loop
// call TearDown themselves before the next pass.
class PipelineE2ETest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    svc = new StandInService();
    svc->start();
  }
  static void TearDownTestSuite() {
    delete svc;
    svc = nullptr;
  }
  // Clears faults, mirror modes, document changes and request counts left by the previous test.
  void SetUp() override { svc->control().reset(); }
  void TearDown() override {
    m.reset();
    p.reset();
  }

  // A fresh app over the service's settings (mirror modes must be set before).
  void boot(bool consent = false) {
    plat_test::TestOptions o;
    // The app's settings come from the service. Mirror modes and document changes set on the
    // service's control before boot therefore apply to this app.
    o.settings = plat::Settings::fromJson(svc->appSettings());
    p = std::make_unique<plat_test::TestPlatform>(o);
    // The consent flag must be in preferences before initializeApp. With it, the launch round
    // starts by itself, which the launch test relies on.
    if (consent) p->ctx().preferences().setBool(HXAAppManager::kPrivacyAgreed, true);
    m = HXAAppManager::sharedInstance();
    m->setUI(ui);
    m->initializeApp();
    // The HTTP helper monitors reachability; keep the machine's state out of the tests.
    plat::net::reachability(p->ctx()).setStatus(plat::net::ReachabilityStatus::NotReachable);
  }
  // Boots and fetches the bootstrap document through a "login" round.
  void bootAndFetch(bool consent = false) {
    boot(consent);
    std::optional<bool> ok;
    // A "login" round fetches the document on demand. Its callback reports success, which must be
    // true before any test goes on.
    m->requestAppInfoWithSmartDelay("login", [&](bool r) { ok = r; });
    ASSERT_TRUE(waitFor([&] { return ok.has_value(); }));
    ASSERT_TRUE(*ok);
    // Let the warm-up requests end before the test counts requests.
    waitFor([&] { return svc->control().requestCount("rank_recommend_novel") > 0; });
    p->runUntilIdle();
    // Start every test with cold cache rules (the warm-up stamped three keys).
    HXAApiKeyManager::clearAllCacheTimestamps();
  }
  template <class F>
  bool waitFor(F done, int turns = 400) {
    // Each turn runs the platform until idle, for up to turns turns (400 by default), stopping
    // early once done is true. The final check makes a timeout return false, which callers assert.
    for (int i = 0; i < turns && !done(); ++i) p->runUntilIdle();
    return done();
  }
  void guestLogin() {
    Outcome o;
    // The guest token is saved and guest mode is set, so later calls that need a user carry it.
    HXARequestTool::issueGuestLogin([&](const Json& a) { o.succeed++, o.json = a; }, failedInto(o));
    ASSERT_TRUE(waitFor([&] { return o.done(); }));
    ASSERT_EQ(o.succeed, 1) << o.message;
    m->setGuestMode(true);
    m->saveGuestAuthToken(o.json.value("auth_token", ""));
  }
  static HXAFailedBlock failedInto(Outcome& o) {
    // The block keeps a reference to o, so o must outlive the request. run() keeps it on its own
    // stack until done() holds.
    return [&o](const std::string& message, const std::string& code) {
      o.failed++;
      o.message = message;
      o.code = code;
    };
  }
  // counter picks the Outcome field to bump, for example &Outcome::cache for a cache block, so one
  // helper serves both paths.
  static HXAJsonBlock jsonInto(Outcome& o, int Outcome::*counter) {
    return [&o, counter](const Json& a) {
      o.*counter += 1;
      o.json = a;
    };
  }
  template <class M>
  static HXAModelBlock<M> modelInto(Outcome& o, int Outcome::*counter) {
    // The typed model is kept as a plain object pointer. Tests cast it back where they read its
    // fields.
    return [&o, counter](std::shared_ptr<M> model) {
      o.*counter += 1;
      o.model = model;
    };
  }
  // Starts the call with a fresh Outcome and waits for a callback. It then drains the queue once
  // more, so work queued after the callback has run before the test reads the result.
  Outcome run(std::function<void(Outcome&)> call) {
    Outcome o;
    call(o);
    EXPECT_TRUE(waitFor([&] { return o.done(); }));
    p->runUntilIdle();
    return o;
  }
  // The service logs each endpoint's last request with fields such as path, params, encrypted,
  // user_agent, dfp and user.
  Json lastRequest(const std::string& endpoint) { return svc->control().log()[endpoint]["last"]; }
  // The localised text the pipeline reports for a network failure that brings no usable detail.
  std::string networkError() { return HXALocalized("error.network"); }

  static StandInService* svc;
  std::unique_ptr<plat_test::TestPlatform> p;
  std::shared_ptr<HXAAppManager> m;
  std::shared_ptr<RecordingUI> ui = std::make_shared<RecordingUI>();
};

StandInService* PipelineE2ETest::svc = nullptr;

// ---- bootstrap ----

TEST_F(PipelineE2ETest, LaunchRoundTriesMirrorsInOrderStoresTheDocumentAndWarmsTheCaches) {
  // Mirror 1 refuses the connection and mirror 2 answers 503, so the round must get as far as
  // mirror 3.
  svc->control().setMirror(1, vexo::service::MirrorMode::Refused);
  svc->control().setMirror(2, vexo::service::MirrorMode::Status, 503);
  boot(/*consent=*/true);
  // With consent, the round starts on its own after a delay. After 1.9 s of clock no request has
  // reached mirror 2; after 2.1 s one has.
  p->advance(1.9);
  EXPECT_EQ(svc->control().requestCount("mirror2"), 0);
  p->advance(0.2);
  ASSERT_TRUE(waitFor([&] { return m->hasSuccessfullyLoadedHeadJson(); }));
  EXPECT_EQ(svc->control().requestCount("mirror2"), 1);
  EXPECT_EQ(svc->control().requestCount("mirror3"), 1);
  // Mirror 3 answered, so mirror 4 is never asked.
  EXPECT_EQ(svc->control().requestCount("mirror4"), 0);

  // Stored, copied into the configuration row.
  auto stored = m->getCachedDictionaryForKey(HXAAppManager::kHeadJsonCache, "");
  ASSERT_TRUE(stored);
  Json document = svc->control().document();
  // The stored document must equal the served one member for member.
  EXPECT_EQ(*stored, document);
  EXPECT_EQ(m->getConfig("urls"), document["urls"]);
  EXPECT_EQ(m->getConfig("payload"), document["payload"]);
  EXPECT_EQ(m->getConfig("ua"), document["ua"]);

  // The three warm-up requests.
  auto& prefs = p->ctx().preferences();
  // The warm-ups run once the document is stored. Ads, filters and the novel recommend list each
  // go out once. Filters also posts its loaded notification once and leaves a filter model with
  // categories.
  ASSERT_TRUE(waitFor([&] { return prefs.has(HXAAppManager::kFilterInfo) && prefs.has(HXAAppManager::kRecommendNovelInfo); }));
  EXPECT_EQ(svc->control().requestCount("ads_url"), 1);
  EXPECT_EQ(svc->control().requestCount("filters"), 1);
  EXPECT_EQ(svc->control().requestCount("rank_recommend_novel"), 1);
  EXPECT_EQ(p->ctx().notifications().postCount(HXAAppManager::kFilterDataLoaded), 1u);
  ASSERT_TRUE(m->getFilterModel());
  EXPECT_TRUE(m->getFilterModel()->categories.has_value());
  auto novel = m->getCachedDictionaryForKey(HXAAppManager::kRecommendNovelInfo, "");
  ASSERT_TRUE(novel);
  EXPECT_TRUE(novel->contains("latest"));
}

TEST_F(PipelineE2ETest, EachEnvelopeFailureMovesToTheNextMirror) {
  using vexo::service::MirrorMode;
  // Every way an envelope can be bad. Each must cost mirror 1 exactly one request and then move on
  // to mirror 2.
  const MirrorMode modes[] = {MirrorMode::Status,     MirrorMode::NoData,     MirrorMode::BadBase64,
                              MirrorMode::LongKeyLen, MirrorMode::ShortBlock, MirrorMode::BadKey,
                              MirrorMode::BadPadding, MirrorMode::NotUtf8,    MirrorMode::NotJson,
                              MirrorMode::Array};
  for (auto mode : modes) {
    SCOPED_TRACE(static_cast<int>(mode));
    // Reset before setting the mode, so the previous pass's mode and counts do not carry over.
    svc->control().reset();
    svc->control().setMirror(1, mode);
    bootAndFetch();
    EXPECT_EQ(svc->control().requestCount("mirror1"), 1);
    EXPECT_EQ(svc->control().requestCount("mirror2"), 1);
    EXPECT_TRUE(m->hasSuccessfullyLoadedHeadJson());
    // bootAndFetch builds a new platform on each pass, so the previous one is dropped here.
    TearDown();
  }
}

// Member by member: one odd member of the document keeps only its own field; the others apply
// and the next API call works wherever its address is good.
TEST_F(PipelineE2ETest, BootstrapDocumentAppliesMemberByMember) {
  // The popup-button row uses this title, and the check below recognises that row by it.
  const std::string popupTitle = "次数已用完";
  struct Row {
    const char* name;
    std::vector<std::pair<std::string, Json>> changes;  // document paths and values
    std::vector<std::string> kept;                      // configuration keys that keep the default row's value
    std::vector<std::string> droppedUrls;               // "urls" entries left out
  };
  // Each row changes the served document before boot. A wrongly typed member (ua as a boolean,
  // reward as a number) keeps the default row's value. A bad urls entry (empty, or http to another
  // host) is dropped on its own. A 62-digit payload key is still applied, but it makes encrypted
  // calls fail.
  const std::vector<Row> rows{
      {"all good", {}, {}, {}},
      {"empty web-page address", {{"urls.vip_url", ""}}, {}, {"vip_url"}},
      {"text member that is a boolean", {{"ua", true}}, {"ua"}, {}},
      {"reward not an object", {{"reward", 5}}, {"reward"}, {}},
      {"62-digit payload key", {{"payload.key", std::string(62, 'a')}}, {}, {}},
      {"http to another host in urls", {{"urls.search", "http://example.com/api/search"}}, {}, {"search"}},
      {"http to another host in a popup button",
       {{"play_limit_popup",
         Json{{"title", popupTitle},
              {"buttons", {{{"label", "开通会员"}, {"url", "http://example.com/vip"}}, {{"label", "知道了"}}}}}}},
       {},
       {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    svc->control().reset();
    // Paths are dotted member names in the document, for example "urls.search".
    for (const auto& [path, value] : row.changes) svc->control().setDocument(path, value);
    boot();
    // The default row, before any document.
    std::map<std::string, Json> before;
    // The configuration as initializeApp left it, before any document arrives.
    for (const char* key : {"ua", "reward", "urls", "payload", "cache_size", "share_config", "play_limit_popup"})
      before[key] = m->getConfig(key);
    std::optional<bool> ok;
    m->requestAppInfoWithSmartDelay("login", [&](bool r) { ok = r; });
    ASSERT_TRUE(waitFor([&] { return ok.has_value(); }));
    EXPECT_TRUE(*ok);
    // The first mirror's document was taken: an odd member never moves to the next mirror.
    EXPECT_EQ(svc->control().requestCount("mirror2"), 0);
    waitFor([&] { return svc->control().requestCount("rank_recommend_novel") > 0; });
    p->runUntilIdle();
    // The warm-ups stamped timestamps. Clearing them makes the calls below go to the network.
    HXAApiKeyManager::clearAllCacheTimestamps();

    const Json document = svc->control().document();
    for (const auto& [key, old] : before) {
      SCOPED_TRACE(key);
      const bool kept = std::find(row.kept.begin(), row.kept.end(), key) != row.kept.end();
      // A kept key must still hold its old value. Every other key must equal the document's
      // member, minus any dropped urls entries.
      Json expected = kept ? old : document[key];
      if (key == "urls")
        for (const auto& name : row.droppedUrls) expected.erase(name);
      // Only the popup row carries this title. Its button with an http address on another host is
      // removed, and the button without an address remains.
      if (key == "play_limit_popup" && document[key]["title"] == popupTitle)
        expected["buttons"] = Json::array({{{"label", "知道了"}}});
      EXPECT_EQ(m->getConfig(key), expected);
    }

    // The next call: a plain GET and an encrypted POST.
    auto filters = run([&](Outcome& o) {
      HXARequestTool::issueGetFilters(modelInto<HXAFilterModel>(o, &Outcome::succeed), nullptr, failedInto(o));
    });
    const bool badKey = std::string(row.name) == "62-digit payload key";
    EXPECT_EQ(filters.succeed, 1) << filters.message;
    const int searches = svc->control().requestCount("search");
    // searches is read before the call, so the checks below can tell whether the search reached
    // the service.
    auto search = run([&](Outcome& o) {
      HXARequestTool::issueApkSearch(Json{{"keyword", "a"}, {"page", 1}}, modelInto<HXASearchModel>(o, &Outcome::succeed),
                                     nullptr, failedInto(o));
    });
    if (badKey) {
      // Nothing goes out unencrypted: the request fails before it is sent.
      EXPECT_EQ(search.message, "请求加密失败");
      EXPECT_EQ(search.code, "-1");
      EXPECT_EQ(svc->control().requestCount("search"), searches);
      // An encrypted answer cannot be opened with that key either.
      vexo::service::Fault sealed;
      // Envelope 1 makes the service seal its filters answer. The timestamps are cleared so that
      // the call goes to the network rather than to the cache stamped by the first filters call.
      sealed.envelope = 1;
      svc->control().setFault("filters", sealed);
      HXAApiKeyManager::clearAllCacheTimestamps();
      auto opened = run([&](Outcome& o) { HXARequestTool::issueGetFilters(nullptr, nullptr, failedInto(o)); });
      EXPECT_EQ(opened.message, "payload 解密失败");
      EXPECT_EQ(opened.code, "-1");
    } else if (!row.droppedUrls.empty() && row.droppedUrls[0] == "search") {
      EXPECT_EQ(search.message, "未找到端点");
      EXPECT_EQ(svc->control().requestCount("search"), searches);
    } else {
      EXPECT_EQ(search.succeed, 1) << search.message;
      // With a good key, the search POST goes out encrypted.
      EXPECT_TRUE(lastRequest("search")["encrypted"].get<bool>());
    }
    TearDown();
  }
}

// ---- pipeline edge cases ----

TEST_F(PipelineE2ETest, MissingEndpointFailsAtOnceOnTheCallersThread) {
  bootAndFetch();
  Json urls = m->getConfig("urls");
  urls.erase("search");
  // The search address is taken out of the configuration. Key 6008 never has an address, and 3000
  // must fail the same way now that the search entry is gone.
  m->setConfigWithKey("urls_json", urls.dump());
  struct Row {
    std::int64_t key;
  };
  for (std::int64_t key : {std::int64_t{6008}, std::int64_t{3000}}) {
    Outcome o;
    // o is checked right after the call without running the loop, so the failure must be delivered
    // before requestWithMethod returns.
    HXARequestTool::requestWithMethod(key, Json::object(), true, std::nullopt, std::nullopt, nullptr, nullptr,
                                      failedInto(o));
    EXPECT_EQ(o.failed, 1);  // synchronously
    EXPECT_EQ(o.message, "未找到端点");
    EXPECT_EQ(o.code, "-1");
  }
  EXPECT_EQ(svc->control().requestCount("search"), 0);
}

// A stored entry that maps to no model is a miss: the request goes to the network and ends in
// exactly one callback.
TEST_F(PipelineE2ETest, ACachedEntryWithoutAModelIsAMissThatGoesToTheNetwork) {
  bootAndFetch();
  const std::string url = m->getConfig("urls")["filters"];
  // An empty array and a dictionary carrying its own 500 status: neither maps to a filter model.
  for (const Json& entry : {Json::array(), Json{{"_statusCode", 500}, {"detail", "old"}}}) {
    SCOPED_TRACE(entry.dump());
    auto first = run([&](Outcome& o) {
      HXARequestTool::issueGetFilters(modelInto<HXAFilterModel>(o, &Outcome::succeed), nullptr, failedInto(o));
    });
    ASSERT_EQ(first.succeed, 1) << first.message;
    // The first call stamped the timestamp, so the next call would read the cache.
    ASSERT_EQ(HXAApiKeyManager::cachePolicyForApiKey(HXAApiKeyFilters, Json::object()), QVCachePolicyCacheElseNetwork);
    // Overwrites the stored answer for the filters address. The write lands only after the queue
    // runs.
    QVNetwork::setHttpCache(entry, url, Json::object());
    p->runUntilIdle();
    const int requests = svc->control().requestCount("filters");
    auto o = run([&](Outcome& o) {
      HXARequestTool::issueGetFilters(modelInto<HXAFilterModel>(o, &Outcome::succeed),
                                      modelInto<HXAFilterModel>(o, &Outcome::cache), failedInto(o));
    });
    // Both a success block and a cache block are given. The bad entry must reach neither, and
    // exactly one callback, the network success, must run.
    EXPECT_EQ(o.succeed + o.cache + o.failed, 1);
    EXPECT_EQ(o.succeed, 1) << o.message;
    EXPECT_EQ(svc->control().requestCount("filters"), requests + 1);
    // The fresh answer replaced the entry: the next request is answered from the cache.
    auto cached = run([&](Outcome& o) {
      HXARequestTool::issueGetFilters(nullptr, modelInto<HXAFilterModel>(o, &Outcome::cache), failedInto(o));
    });
    EXPECT_EQ(cached.cache, 1);
    EXPECT_EQ(svc->control().requestCount("filters"), requests + 1);
    // Clears the stamp so the next pass starts from the network again.
    HXAApiKeyManager::clearAllCacheTimestamps();
  }
}

// What the answer's mapping on the worker queue sees of the caller's blocks.
struct MappingWitness {
  std::weak_ptr<void> probe;
  long useCountWhileMapping = -1;
  bool mappedOnMain = true;
};
MappingWitness witness;

class TestProbeModel : public HXAJsonModel<TestProbeModel> {
 public:
  // Built once. The fix-up runs while an answer is mapped and fills in the witness.
  static const vexo::models::Mapping& mapping() {
    static const vexo::models::Mapping m = vexo::models::MappingBuilder<TestProbeModel>("TestProbeModel")
                                               .field("id", &TestProbeModel::id)
                                               .fixUp([](TestProbeModel&) {
                                                 witness.useCountWhileMapping = witness.probe.use_count();
                                                 witness.mappedOnMain = plat::Context::current().dispatcher().isMainThread();
                                               })
                                               .build();
    return m;
  }
  std::optional<std::string> id;
};

// The caller's blocks stay on the main thread: the worker that decrypts and maps the answer
// holds no copy of them, and they are run and released on the main thread.
TEST_F(PipelineE2ETest, BlocksAreReleasedOnTheMainThreadWhenTheRequestCompletes) {
  bootAndFetch();
  vexo::models::registerModelClass<TestProbeModel>();
  // Records on destruction whether the last owner let go on the main thread.
  struct Probe {
    plat::Dispatcher* dispatcher;
    std::vector<bool>* releasedOnMain;
    ~Probe() { releasedOnMain->push_back(dispatcher->isMainThread()); }
  };
  vexo::service::Fault sealed;
  // Envelope 2 makes the service seal the album answer, so decryption and mapping happen on the
  // worker.
  sealed.envelope = 2;
  svc->control().setFault("album_detail", sealed);
  std::vector<bool> releasedOnMain;
  Outcome o;
  long heldAfterSending = 0;
  {
    auto probe = std::make_shared<Probe>(&p->ctx().dispatcher(), &releasedOnMain);
    // The witness holds only a weak pointer, so it adds nothing to the count it measures.
    witness = MappingWitness{probe};
    // "TestProbeModel" names the class registered above. Each of the three blocks captures its own
    // copy of probe.
    HXARequestTool::requestWithMethod(
        HXAApiKeyAlbumDetail, Json{{"album_id", "102"}}, true, std::nullopt, std::string("TestProbeModel"),
        [probe, &o](const HXARequestResult& r) {
          o.succeed++;
          o.model = r.object;
        },
        [probe, &o](const HXARequestResult&) { o.cache++; },
        [probe, &o](const std::string& message, const std::string&) {
          o.failed++;
          o.message = message;
        });
    // Subtracting the local probe leaves 3: one copy per block.
    heldAfterSending = probe.use_count() - 1;
  }
  EXPECT_TRUE(releasedOnMain.empty());  // the request holds the blocks until it ends
  // The local probe has gone out of scope, so the blocks' copies are its only owners. A count of 3
  // during mapping shows the worker took no copy of its own.
  ASSERT_TRUE(waitFor([&] { return o.done(); }));
  EXPECT_EQ(o.succeed, 1) << o.message;
  EXPECT_FALSE(witness.mappedOnMain);
  // One copy of each of the three blocks, the parked one; none went to the worker.
  EXPECT_EQ(heldAfterSending, 3);
  EXPECT_EQ(witness.useCountWhileMapping, 3);
  p->runUntilIdle();
  // When the request ends, its blocks are dropped on the main thread, releasing the probe exactly
  // once.
  EXPECT_EQ(releasedOnMain, std::vector<bool>{true});
}

TEST_F(PipelineE2ETest, StaticPathsCarryTheIdAndNoQuery) {
  bootAndFetch();
  std::string base = svc->baseUrl();
  struct Row {
    const char* urlsEntry;  // urls.album_detail, or null to keep the document's
    std::string albumId;
    std::optional<std::string> path;  // none: the request must not reach another endpoint
    bool mapped;
  };
  // The id is appended to the album address as a path segment with no query: "101" gives
  // "/api/album/101". With the json_album address, id "101.json" is logged as
  // "/api/json_album/101". "../filters" must not reach the filters endpoint, and "." and ".." must
  // not map.
  const Row rows[] = {
      {nullptr, "101", "/api/album/101", true},
      {"/api/json_album/", "101.json", "/api/json_album/101", true},
      {nullptr, "o'brien", "/api/album/o'brien", true},
      {nullptr, "../filters", std::nullopt, false},
      // Dot segments reach the album endpoint as the id itself (no such album), never a path
      // the client resolved them into.
      {nullptr, "..", "/api/album/..", false},
      {nullptr, ".", "/api/album/.", false},
  };
  const Json documentUrls = m->getConfig("urls");
  for (const auto& r : rows) {
    SCOPED_TRACE(r.albumId);
    Json urls = documentUrls;
    // Each row starts from the document's addresses and replaces album_detail only where the row
    // gives an entry.
    if (r.urlsEntry) urls["album_detail"] = base + r.urlsEntry;
    m->setConfigWithKey("urls_json", urls.dump());
    // Filters requests are counted to show that no id escapes into that endpoint.
    int filters = svc->control().requestCount("filters");
    auto o = run([&](Outcome& o) {
      HXARequestTool::issueGetAlbumMeta(r.albumId, modelInto<HXAAlbumModel>(o, &Outcome::succeed), nullptr,
                                        failedInto(o));
    });
    // The path is checked only where the row names one.
    if (r.path) {
      EXPECT_EQ(lastRequest("album_detail")["path"], *r.path);
    }
    EXPECT_EQ(svc->control().requestCount("filters"), filters);
    EXPECT_EQ(o.succeed, r.mapped ? 1 : 0) << o.message;
  }
  auto o = run([&](Outcome& o) {
    // Category parameters also become path segments: cat_id 1 and page 2 give
    // ".../categories/1/comprehensive/p2".
    HXARequestTool::issueGetCategory(Json{{"cat_id", "1"}, {"page", 2}},
                                     modelInto<HXAFilterCategoryListModel>(o, &Outcome::succeed), nullptr,
                                     failedInto(o));
  });
  EXPECT_EQ(o.succeed, 1) << o.message;
  EXPECT_EQ(lastRequest("category_page")["path"], "/api/category/categories/1/comprehensive/p2");
}

TEST_F(PipelineE2ETest, FailuresReportTheirMessageAndCode) {
  bootAndFetch();
  // Guest login gives a token to the calls that need a user.
  guestLogin();
  struct Row {
    const char* endpoint;
    vexo::service::Fault fault;
    std::function<void(Outcome&)> call;
    std::string message;  // "" = the localised network error
    std::string code;
  };
  auto search = [](Outcome& o) {
    HXARequestTool::issueApkSearch(Json{{"keyword", "a"}, {"page", 1}}, nullptr, nullptr, failedInto(o));
  };
  auto filters = [](Outcome& o) { HXARequestTool::issueGetFilters(nullptr, nullptr, failedInto(o)); };
  auto subscribeStatus = [](Outcome& o) { HXARequestTool::issueCheckSubscribeStatus("101", nullptr, failedInto(o)); };
  vexo::service::Fault boom;
  boom.status = 500;
  boom.detail = "boom";
  vexo::service::Fault notJson;
  notJson.body = vexo::service::FaultBody::NotJson;
  vexo::service::Fault wrongTag;
  wrongTag.envelope = 1;
  wrongTag.envelopeFault = vexo::service::EnvelopeFault::WrongTag;
  vexo::service::Fault array;
  array.body = vexo::service::FaultBody::Array;
  const Row rows[] = {
      {"search", boom, search, "boom", "500"},              // encrypted POST: the detail arrives
      {"filters", boom, filters, "", "500"},                // plain GET: no body on the general path
      {"user_subscribe_status", boom, subscribeStatus, "boom", "500"},
      {"search", wrongTag, search, "", "-1"},               // payload that does not open
      {"filters", array, filters, "", "0"},                 // no model
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.endpoint);
    // Each row clears earlier faults and timestamps, so its call goes to the network and meets
    // only its own fault.
    svc->control().clearFaults();
    svc->control().setFault(r.endpoint, r.fault);
    HXAApiKeyManager::clearAllCacheTimestamps();
    auto o = run(r.call);
    EXPECT_EQ(o.failed, 1);
    // Code -1 marks failures found on the device. Their text is only checked to be non-empty here.
    if (r.code == "-1") {
      EXPECT_FALSE(o.message.empty());
    } else {
      EXPECT_EQ(o.message, r.message.empty() ? networkError() : r.message);
    }
    EXPECT_EQ(o.code, r.code);
  }
}

TEST_F(PipelineE2ETest, StatusCodeInsideAFreshAnswerFailsWithItsDetail) {
  bootAndFetch();
  // A separate loopback server answers the filters GET with a body that carries its own status
  // code.
  net_test::LoopbackServer own;
  own.on("GET", "/filters", [](const net_test::Request&) {
    net_test::Reply r;
    // The failure comes from the _statusCode member inside the body. It reports the body's detail,
    // and code "0" rather than 403.
    r.body = R"({"_statusCode": 403, "detail": "forbidden here", "categories": []})";
    return r;
  });
  Json urls = m->getConfig("urls");
  // Points the filters address at this server.
  urls["filters"] = own.url("/filters");
  m->setConfigWithKey("urls_json", urls.dump());
  auto o = run([&](Outcome& o) {
    HXARequestTool::issueGetFilters(modelInto<HXAFilterModel>(o, &Outcome::succeed), nullptr, failedInto(o));
  });
  EXPECT_EQ(o.failed, 1);
  EXPECT_EQ(o.message, "forbidden here");
  EXPECT_EQ(o.code, "0");
  EXPECT_FALSE(HXAApiKeyManager::isCacheValidForApiKey(1001, Json::object()));  // a failure renews nothing
}

TEST_F(PipelineE2ETest, EncryptedAnswersOpenAndMap) {
  bootAndFetch();
  // Each envelope version from 0 to 3 the service can seal with must open and map to the album
  // asked for.
  for (int version : {0, 1, 2, 3}) {
    SCOPED_TRACE(version);
    svc->control().clearFaults();
    vexo::service::Fault f;
    f.envelope = version;
    svc->control().setFault("album_detail", f);
    // Timestamps are cleared so that each version is fetched from the network, not read from the
    // previous pass's cache.
    HXAApiKeyManager::clearAllCacheTimestamps();
    auto o = run([&](Outcome& o) {
      HXARequestTool::issueGetAlbumMeta("102", modelInto<HXAAlbumModel>(o, &Outcome::succeed), nullptr, failedInto(o));
    });
    ASSERT_EQ(o.succeed, 1) << o.message;
    EXPECT_EQ(std::static_pointer_cast<HXAAlbumModel>(o.model)->album_id, "102");
  }
}

TEST_F(PipelineE2ETest, CacheRuleMinutesDecideBetweenCacheAndNetwork) {
  // Set in the document before boot, so the album lifetime is 5 minutes, that is 300 s.
  svc->control().setDocument("cache_rules.album_detail_minutes", 5);
  bootAndFetch();
  auto fetch = [&] {
    return run([&](Outcome& o) {
      HXARequestTool::issueGetAlbumMeta("103", modelInto<HXAAlbumModel>(o, &Outcome::succeed),
                                        modelInto<HXAAlbumModel>(o, &Outcome::cache), failedInto(o));
    });
  };
  auto first = fetch();
  EXPECT_EQ(first.succeed, 1) << first.message;
  std::string key = HXAApiKeyManager::cacheKeyForApiKey(3002, Json{{"album_id", "103"}});
  // Keeps the stamp written by the first network answer, for comparison later.
  double stamp = p->ctx().preferences().doubleForKey(key);
  int requests = svc->control().requestCount("album_detail");

  // 299 s later the stamp is 299 s old, below 300, so the cache answers.
  p->advance(299);
  auto cached = fetch();
  EXPECT_EQ(cached.cache, 1);
  EXPECT_EQ(cached.succeed, 0);
  EXPECT_EQ(svc->control().requestCount("album_detail"), requests);
  EXPECT_EQ(p->ctx().preferences().doubleForKey(key), stamp);  // a cached answer renews nothing

  // One more second makes the age 300 s, no longer valid, so the album goes to the network.
  p->advance(1);
  auto fresh = fetch();
  EXPECT_EQ(fresh.succeed, 1);
  EXPECT_EQ(svc->control().requestCount("album_detail"), requests + 1);
}

TEST_F(PipelineE2ETest, SortedParametersShareATimestampAndLogoutClearsThemAll) {
  bootAndFetch();
  Outcome login = run([&](Outcome& o) { HXARequestTool::issueLogin("demo", "demo1234", jsonInto(o, &Outcome::succeed), failedInto(o)); });
  ASSERT_EQ(login.succeed, 1) << login.message;
  // The saved token lets the subscribe list call authenticate.
  m->saveAuthToken(login.json.value("auth_token", ""));

  // a and b hold the same pairs, inserted in opposite orders.
  Json a = Json::object();
  a["page"] = 1;
  a["size"] = 100;
  Json b = Json::object();
  b["size"] = 100;
  b["page"] = 1;
  auto list = [&](const Json& params) {
    return run([&](Outcome& o) {
      HXARequestTool::issueGetUserSubscribeList(params, jsonInto(o, &Outcome::succeed), jsonInto(o, &Outcome::cache),
                                                failedInto(o));
    });
  };
  EXPECT_EQ(list(a).succeed, 1);
  auto second = list(b);
  // b hit a's timestamp and stored answer, so only one request reached the service.
  EXPECT_EQ(second.cache, 1);
  EXPECT_EQ(svc->control().requestCount("user_subscribe_list"), 1);
  EXPECT_TRUE(second.json.contains("items"));

  auto logout = run([&](Outcome& o) { HXARequestTool::issueLogout(jsonInto(o, &Outcome::succeed), failedInto(o)); });
  EXPECT_EQ(logout.succeed, 1) << logout.message;
  // After the logout wrapper succeeds, no key with the timestamp prefix remains.
  for (const auto& k : p->ctx().preferences().allKeys()) EXPECT_NE(k.rfind("api_cache_timestamp_", 0), 0u) << k;
}

TEST_F(PipelineE2ETest, PerUserListsDoNotReachTheNextAccount) {
  bootAndFetch();
  auto loginAs = [&](const char* account, const char* password, const char* id) {
    Outcome o = run([&](Outcome& o) { HXARequestTool::issueLogin(account, password, jsonInto(o, &Outcome::succeed), failedInto(o)); });
    ASSERT_EQ(o.succeed, 1) << o.message;
    m->saveAuthToken(o.json.value("auth_token", ""));
    // The user id is saved along with the token for each account.
    m->savePersistUserId(id);
  };
  auto firstPage = [&] {
    return run([&](Outcome& o) {
      HXARequestTool::issueGetUserSubscribeList(Json{{"page", 1}, {"size", 100}}, jsonInto(o, &Outcome::succeed),
                                                jsonInto(o, &Outcome::cache), failedInto(o));
    });
  };
  loginAs("demo", "demo1234", "1");
  auto demo = firstPage();
  ASSERT_EQ(demo.succeed, 1);
  // The app manager's logout (no server call) and another account on the same device.
  m->logout();
  loginAs("many", "many1234", "2");
  auto many = firstPage();
  // The second account's first page must come from the network, not from demo's stored list: two
  // requests in all and a different answer.
  EXPECT_EQ(many.cache, 0);
  EXPECT_EQ(many.succeed, 1);
  EXPECT_NE(many.json, demo.json);
  EXPECT_EQ(svc->control().requestCount("user_subscribe_list"), 2);
}

TEST_F(PipelineE2ETest, UsageLimitsTranslateTheirCodes) {
  bootAndFetch();
  guestLogin();
  struct Row {
    vexo::service::LimitForm form;
    bool play;
    std::string code;
  };
  // The Code and Keyword forms of a spent limit become -429 for play and -428 for download, and
  // show one alert. The Neutral form keeps 429 and shows none.
  const Row rows[] = {
      {vexo::service::LimitForm::Code, true, "-429"},     {vexo::service::LimitForm::Keyword, true, "-429"},
      {vexo::service::LimitForm::Neutral, true, "429"},   {vexo::service::LimitForm::Code, false, "-428"},
      {vexo::service::LimitForm::Keyword, false, "-428"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.code);
    vexo::service::Limits limits;
    limits.form = r.form;
    // A zero limit for play or download makes that call hit the limit.
    if (r.play) limits.play = 0;
    else limits.download = 0;
    svc->control().setLimits(limits);
    ui->alerts.clear();
    // Play sends chapter_idx as text and download sends it as a number.
    Json params{{"album_id", "101"}, {"chapter_idx", r.play ? Json("1") : Json(1)}};
    auto o = run([&](Outcome& o) {
      if (r.play) HXARequestTool::issuePlayChapterWithParam(params, nullptr, failedInto(o));
      else HXARequestTool::issueDownloadChapterWithParam(params, nullptr, failedInto(o));
    });
    EXPECT_EQ(o.failed, 1);
    EXPECT_EQ(o.code, r.code);
    // Only the negative codes raise an alert.
    EXPECT_EQ(ui->alerts.size(), r.code[0] == '-' ? 1u : 0u);
  }
}

// An answer that shows a stale payload key (the service started again with new keys, or seals
// for another payload version): the document is fetched again once and the request goes out
// once more with the new settings. Only an envelope that did not open fetches it (an answer's
// payload, or a 400 whose detail says the request's did not open); any other 400, as to a wrong
// password, fails at once and costs no pass over the mirrors. Only new payload settings send
// the request again, and only once.
TEST_F(PipelineE2ETest, AStalePayloadKeyFetchesTheDocumentAgainAndSendsTheRequestOnceMore) {
  auto search = [](Outcome& o) {
    HXARequestTool::issueApkSearch(Json{{"keyword", "a"}, {"page", 1}}, modelInto<HXASearchModel>(o, &Outcome::succeed),
                                   nullptr, failedInto(o));
  };
  auto album = [](Outcome& o) {
    HXARequestTool::issueGetAlbumMeta("102", modelInto<HXAAlbumModel>(o, &Outcome::succeed), nullptr, failedInto(o));
  };
  vexo::service::Fault sealed;
  sealed.envelope = 1;
  vexo::service::Fault wrongTag = sealed;
  wrongTag.envelopeFault = vexo::service::EnvelopeFault::WrongTag;
  vexo::service::Fault refused;
  refused.status = 400;
  refused.detail = "还是不行";
  struct Row {
    const char* name;
    const char* endpoint;
    std::function<void(Outcome&)> call;
    std::optional<vexo::service::Fault> fault;
    bool rotate;              // the service takes a new payload key first
    bool newVersion;          // the service seals for payload version 2 first
    int requests;             // reaching the endpoint
    bool refetched;           // the document was fetched again
    std::string message;      // "" = succeeds
    std::string code;
  };
  // In the first row the key is rotated first, so the search envelope sealed with the old key is
  // refused. The document is then fetched from mirror 1 once, the payload key updates, and the
  // search goes out again: 2 requests and a success. A same-key answer that does not open also
  // fetches the document, but sends nothing again, since the settings did not change.
  const Row rows[] = {
      {"request envelope under the old key", "search", search, std::nullopt, true, false, 2, true, "", ""},
      {"request sealed for the old payload version", "search", search, std::nullopt, false, true, 2, true, "", ""},
      {"answer sealed with the new key", "album_detail", album, sealed, true, false, 2, true, "", ""},
      {"answer that does not open, same key", "album_detail", album, wrongTag, false, false, 1, true, "payload 解密失败",
       "-1"},
      {"refused again after the new key", "search", search, refused, true, false, 2, true, "还是不行", "400"},
      {"refused for what was asked: no new document", "search", search, refused, false, false, 1, false, "还是不行",
       "400"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    svc->control().reset();
    // Consent lets the round fetch the document at launch.
    bootAndFetch(/*consent=*/true);
    // The key before any rotation, compared after the call.
    const Json oldKey = m->getConfig("payload")["key"];
    if (r.fault) svc->control().setFault(r.endpoint, *r.fault);
    if (r.rotate) svc->control().rotateKey();
    if (r.newVersion) svc->control().setDocument("payload.version", 2);
    // Mirror 1 requests are counted from here, so a refetch adds exactly one.
    const int mirror = svc->control().requestCount("mirror1");
    auto o = run(r.call);
    EXPECT_EQ(svc->control().requestCount(r.endpoint), r.requests);
    EXPECT_EQ(svc->control().requestCount("mirror1"), mirror + (r.refetched ? 1 : 0));  // at most once
    // The configuration takes the service's new key only when the key was rotated, and payload
    // version 2 only when the document changed.
    EXPECT_EQ(m->getConfig("payload")["key"], r.rotate ? Json(svc->control().payloadKeyHex()) : oldKey);
    EXPECT_EQ(m->getConfig("payload")["version"], r.newVersion ? 2 : 1);
    if (r.message.empty()) {
      EXPECT_EQ(o.succeed, 1) << o.message;
      EXPECT_EQ(o.failed, 0);
    } else {
      EXPECT_EQ(o.failed, 1);
      EXPECT_EQ(o.message, r.message);
      EXPECT_EQ(o.code, r.code);
    }
    TearDown();
  }
}

// Failures the pipeline finds itself (a payload that does not open, no endpoint, no envelope)
// read the same in all four languages.
TEST_F(PipelineE2ETest, FailuresThePipelineFindsItselfReadTheSameInEveryLanguage) {
  bootAndFetch();
  vexo::service::Fault wrongTag;
  wrongTag.envelope = 1;
  wrongTag.envelopeFault = vexo::service::EnvelopeFault::WrongTag;
  svc->control().setFault("album_detail", wrongTag);
  // The document's addresses and payload are restored at the start of each language, since the
  // previous pass left the 62-digit key in place.
  const Json urls = m->getConfig("urls");
  const Json payload = m->getConfig("payload");
  for (std::int64_t language : {0, 1, 2, 3}) {
    SCOPED_TRACE(language);
    HXALocalizationManager::sharedManager()->setCurrentLanguage(language);
    m->setConfigWithKey("urls_json", urls.dump());
    m->setConfigWithKey("payload_json", payload.dump());
    HXAApiKeyManager::clearAllCacheTimestamps();
    // First case: an album answer whose envelope does not open.
    auto undecryptable = run([&](Outcome& o) { HXARequestTool::issueGetAlbumMeta("102", nullptr, nullptr, failedInto(o)); });
    Json noSearch = urls;
    noSearch.erase("search");
    // Second case: search is removed, so there is no endpoint.
    m->setConfigWithKey("urls_json", noSearch.dump());
    auto noEndpoint = run([&](Outcome& o) { HXARequestTool::issueApkSearch(Json{{"keyword", "a"}}, nullptr, nullptr, failedInto(o)); });
    Json shortKey = payload;
    shortKey["key"] = std::string(62, 'a');
    m->setConfigWithKey("urls_json", urls.dump());
    // Third case: a 62-digit key the request cannot be sealed with, with urls put back so the
    // search has an address.
    m->setConfigWithKey("payload_json", shortKey.dump());
    auto unsealable = run([&](Outcome& o) { HXARequestTool::issueApkSearch(Json{{"keyword", "a"}}, nullptr, nullptr, failedInto(o)); });
    const std::pair<const Outcome*, const char*> expected[] = {
        {&undecryptable, "payload 解密失败"}, {&noEndpoint, "未找到端点"}, {&unsealable, "请求加密失败"}};
    // All three keep the same text and code -1 whatever the language.
    for (const auto& [outcome, text] : expected) {
      EXPECT_EQ(outcome->failed, 1) << text;
      EXPECT_EQ(outcome->message, text);
      EXPECT_EQ(outcome->code, "-1");
    }
  }
}

// ---- every wrapper the app calls ----

TEST_F(PipelineE2ETest, WrappersOfEveryCalledKeyAnswer) {
  bootAndFetch();
  // Guest login, so the wrappers that need a user carry a token.
  guestLogin();
  using Call = std::function<void(Outcome&)>;
  struct Row {
    const char* endpoint;
    Call call;
  };
  // S names the success counter for every row.
  auto S = &Outcome::succeed;
  const Row rows[] = {
      {"filters", [&](Outcome& o) { HXARequestTool::issueGetFilters(modelInto<HXAFilterModel>(o, S), nullptr, failedInto(o)); }},
      {"category_page", [&](Outcome& o) { HXARequestTool::issueGetCategory(Json{{"type_id", "11"}}, modelInto<HXAFilterCategoryListModel>(o, S), nullptr, failedInto(o)); }},
      {"rank_recommend_novel", [&](Outcome& o) { HXARequestTool::issueGetRankRecommendNovel(jsonInto(o, S), nullptr, failedInto(o)); }},
      {"rank_recommend_pingshu", [&](Outcome& o) { HXARequestTool::issueGetRankRecommendPingshu(jsonInto(o, S), nullptr, failedInto(o)); }},
      {"profile", [&](Outcome& o) { HXARequestTool::issueGetMeProfile(modelInto<HXAUserProfile>(o, S), failedInto(o)); }},
      {"profile_update", [&](Outcome& o) { HXARequestTool::issueMeProfileUpdate(Json{{"username", "g"}}, jsonInto(o, S), failedInto(o)); }},
      {"profile_extra", [&](Outcome& o) { HXARequestTool::issueMeProfileExtra(Json{{"email", "e@x.invalid"}, {"phone", "1"}, {"gender", 1}}, jsonInto(o, S), failedInto(o)); }},
      {"register", [&](Outcome& o) { HXARequestTool::issueRegister("newacct", "n", "pw123456", "pw123456", std::nullopt, std::nullopt, std::nullopt, jsonInto(o, S), failedInto(o)); }},
      {"login", [&](Outcome& o) { HXARequestTool::issueLogin("demo", "demo1234", jsonInto(o, S), failedInto(o)); }},
      {"user_subscribe", [&](Outcome& o) { HXARequestTool::issueSubscribeAlbum("101", true, jsonInto(o, S), failedInto(o)); }},
      {"user_subscribe_list", [&](Outcome& o) { HXARequestTool::issueGetUserSubscribeList(Json{{"page", 1}, {"size", 100}}, jsonInto(o, S), nullptr, failedInto(o)); }},
      {"user_subscribe_status", [&](Outcome& o) { HXARequestTool::issueCheckSubscribeStatus("101", jsonInto(o, S), failedInto(o)); }},
      {"user_favorite", [&](Outcome& o) { HXARequestTool::issueFavoriteChapter("101", Json("2"), true, jsonInto(o, S), failedInto(o)); }},
      {"user_favorite_list", [&](Outcome& o) { HXARequestTool::issueGetUserFavoriteList(Json{{"page", 1}, {"size", 100}}, jsonInto(o, S), nullptr, failedInto(o)); }},
      {"user_favorite_status", [&](Outcome& o) { HXARequestTool::issueCheckFavoriteStatus("101", Json(2), jsonInto(o, S), failedInto(o)); }},
      {"search", [&](Outcome& o) { HXARequestTool::issueApkSearch(Json{{"keyword", "演"}, {"page", 1}}, modelInto<HXASearchModel>(o, S), nullptr, failedInto(o)); }},
      {"rank", [&](Outcome& o) { HXARequestTool::issueGetHotSearch(Json{{"types", "play"}}, jsonInto(o, S), nullptr, failedInto(o)); }},
      {"album_detail", [&](Outcome& o) { HXARequestTool::issueGetAlbumMeta("novel-abc", modelInto<HXAAlbumModel>(o, S), nullptr, failedInto(o)); }},
      {"chapters_list", [&](Outcome& o) { HXARequestTool::issueGetAlbumChapters("101", modelInto<HXAAlbumChapterModel>(o, S), nullptr, failedInto(o)); }},
      {"play_token", [&](Outcome& o) { HXARequestTool::issuePlayChapterWithParam(Json{{"album_id", "101"}, {"chapter_idx", "1"}}, jsonInto(o, S), failedInto(o)); }},
      {"download_token", [&](Outcome& o) { HXARequestTool::issueDownloadChapterWithParam(Json{{"album_id", "101"}, {"chapter_idx", 1}}, jsonInto(o, S), failedInto(o)); }},
      {"backup_upload", [&](Outcome& o) { HXARequestTool::issueUploadDatabase(std::string("SQLite\0db", 9), jsonInto(o, S), failedInto(o)); }},
      {"feedback_url", [&](Outcome& o) { HXARequestTool::issueSubmitFeedback(Json{{"cause_id", 1}, {"message", "m"}}, jsonInto(o, S), nullptr, failedInto(o)); }},
      {"feedback_types_url", [&](Outcome& o) { HXARequestTool::issueGetFeedbackTypes(jsonInto(o, S), nullptr, failedInto(o)); }},
      {"profile_password", [&](Outcome& o) { HXARequestTool::issueChangePassword("wrong", "x", nullptr, failedInto(o)); }},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.endpoint);
    int before = svc->control().requestCount(r.endpoint);
    auto o = r.call ? run(r.call) : Outcome{};
    // Each wrapper must reach its own endpoint exactly once.
    EXPECT_EQ(svc->control().requestCount(r.endpoint), before + 1);
    if (std::string(r.endpoint) == "profile_password") {
      EXPECT_EQ(o.failed, 1);  // a guest has no password; the service's detail arrives
      EXPECT_FALSE(o.message.empty());
    } else {
      EXPECT_EQ(o.succeed, 1) << o.message << " " << o.code;
    }
  }
  // Parameters as the wrappers build them.
  Json reg = lastRequest("register")["params"];
  // The register wrapper fills the optional fields left empty: gender "不愿透露", an empty email, and
  // the device code.
  EXPECT_EQ(reg["gender"], "不愿透露");
  EXPECT_EQ(reg["email"], "");
  EXPECT_EQ(reg["device_code"], m->getDeviceCode());
  // The favorite wrapper sends chapter_idx as the text "2" it was given. The subscribe and
  // favorite flags go out as booleans.
  EXPECT_EQ(lastRequest("user_favorite")["params"]["chapter_idx"], "2");
  EXPECT_EQ(lastRequest("user_subscribe")["params"]["subscribe"], true);
  EXPECT_EQ(lastRequest("user_favorite")["params"]["favorite"], true);

  // A POST without parameters goes out plain even though every POST is to be encrypted.
  Outcome plain = run([&](Outcome& o) {
    HXARequestTool::requestWithMethod(HXAApiKeyGuest, Json(), true, std::nullopt, std::nullopt,
                                      [&o](const HXARequestResult&) { o.succeed++; }, nullptr, failedInto(o));
  });
  EXPECT_EQ(plain.succeed, 1) << plain.message;
  // The guest call without parameters went plain, while login, which had parameters, went
  // encrypted.
  EXPECT_FALSE(lastRequest("guest")["encrypted"].get<bool>());
  EXPECT_TRUE(lastRequest("login")["encrypted"].get<bool>());

  // The bearer token, the fingerprint cookie and the user agent went with them.
  Json last = lastRequest("user_subscribe_status");
  EXPECT_EQ(last["user_agent"], svc->control().document()["ua"]);
  EXPECT_TRUE(last["dfp"]["valid"].get<bool>()) << last.dump();
  EXPECT_FALSE(last["user"].is_null());
  EXPECT_TRUE(lastRequest("search")["encrypted"].get<bool>());

  // Backups round-trip as bytes.
  Outcome up = run([&](Outcome& o) { HXARequestTool::issueUploadDatabase(std::string("SQLite\0x", 8), jsonInto(o, S), failedInto(o)); });
  ASSERT_EQ(up.succeed, 1);
  std::string got;
  Outcome down = run([&](Outcome& o) {
    HXARequestTool::issueDownloadDatabase(up.json["backup_id"], [&o, &got](const std::string& data) { o.succeed++, got = data; },
                                          failedInto(o));
  });
  ASSERT_EQ(down.succeed, 1) << down.message;
  EXPECT_EQ(got, std::string("SQLite\0x", 8));
}

}  // namespace
