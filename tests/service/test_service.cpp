// The stand-in service over loopback HTTP, checked with the app's own envelope code.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "net/HXABootstrapEnvelope.h"
#include "net/HXACryptoUtil.h"
#include "net/HXAFingerprintUtil.h"
#include "plat/json.h"
#include "plat/settings.h"
#include "plat_test/test_platform.h"
#include "service/codecs.h"
#include "service/stand_in_service.h"

using plat::Json;
using namespace vexo::service;

namespace {

// Holds what one request returned, with a status of 0 when the client got no response at all,
// which the drop and refused cases check for. json() parses with exceptions off (third argument
// false), so a body that is not JSON gives a discarded value that tests can check with
// is_discarded() instead of throwing.
struct Reply {
  int status = 0;  // 0: no answer (transport error)
  std::string body;
  httplib::Headers headers;
  Json json() const { return Json::parse(body, nullptr, false); }
};

// Each test gets its own fixture and so its own service. The control object changes the service's
// behaviour in-process, while the helpers reach it over loopback HTTP the way the app does.
class ServiceTest : public ::testing::Test {
 protected:
  // The service is started before every test body, so the helpers can use svc.port() at once.
  void SetUp() override { svc.start(); }

  // A new client is built for each request against the service's current port, and the five-second
  // connect and read timeouts stop a hung handler from stalling a test without end.
  httplib::Client client() {
    httplib::Client c("127.0.0.1", svc.port());
    c.set_connection_timeout(5);
    c.set_read_timeout(5);
    return c;
  }
  // The headers are passed on unchanged. When the client returns no response, the default Reply
  // (status 0, empty body) comes back instead of a dereference of the empty result.
  Reply get(const std::string& path, const httplib::Headers& h = {}) {
    auto r = client().Get(path.c_str(), h);
    return r ? Reply{r->status, r->body, r->headers} : Reply{};
  }
  // The JSON is sent as its dump. The bearer header is added only for a non-empty token, which
  // lets the endpoint loop repeat an authenticated call without one and expect 401.
  Reply post(const std::string& path, const Json& body, const std::string& token = "") {
    httplib::Headers h;
    if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
    auto r = client().Post(path.c_str(), h, body.dump(), "application/json");
    return r ? Reply{r->status, r->body, r->headers} : Reply{};
  }
  // A request envelope made by the app's code, as the request pipeline sends it.
  Reply postSealed(const std::string& path, const Json& body, const std::string& token, int version,
                   const std::string& headerVersion = "") {
    // The body is sealed with the key the service holds right now and the requested version,
    // through the same config and crypto calls the app uses.
    auto config = HXAPayloadConfig::create(svc.control().payloadKeyHex(), version);
    auto sealed = HXACryptoUtil::encryptRequest(body.dump(), *config);
    // The header normally repeats the sealing version. A non-empty headerVersion overrides it, so
    // a test can seal at version 2 and still send a header of "1".
    httplib::Headers h{{"X-Payload-Version", headerVersion.empty() ? std::to_string(version) : headerVersion}};
    if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
    // The envelope goes as text/plain, not application/json like post().
    auto r = client().Post(path.c_str(), h, *sealed, "text/plain");
    return r ? Reply{r->status, r->body, r->headers} : Reply{};
  }
  // This logs in with the demo account unless told otherwise. It returns auth_token, or an empty
  // string when the answer has none, because value() falls back to its default; callers check for
  // emptiness.
  std::string login(const std::string& account = "demo", const std::string& password = "demo1234") {
    return post("/api/login", {{"account", account}, {"password", password}}).json().value("auth_token", "");
  }

  StandInService svc;
};

}  // namespace

// The settings the app would read must point at this instance: five mirrors (the first and last
// checked by path), the store lookup URL and a ten-character fingerprint salt. They must also load
// through the app's own Settings.
TEST_F(ServiceTest, SettingsPointTheAppAtThisInstance) {
  Json s = svc.appSettings();
  ASSERT_EQ(s["mirrors"].size(), 5u);
  EXPECT_EQ(s["mirrors"][0], svc.baseUrl() + "/m1/qzrwm");
  EXPECT_EQ(s["mirrors"][4], svc.baseUrl() + "/b2");
  EXPECT_EQ(s["store_lookup_url"], svc.baseUrl() + "/lookup");
  EXPECT_EQ(s["fingerprint_salt"].get<std::string>().size(), 10u);
  auto settings = plat::Settings::fromJson(s);
  EXPECT_EQ(settings.strings(plat::Settings::kMirrors).size(), 5u);
}

TEST_F(ServiceTest, MirrorsAnswerADocumentTheAppOpensAndAccepts) {
  // Each of the five mirror paths must serve a document that the app's envelope code both decrypts
  // and checks with nothing skipped or dropped. The document carries the service's payload key and
  // the album detail URL built on the base URL.
  for (const std::string mirror : {"/m1/qzrwm", "/m2/qzrwm", "/m3/qzrwm", "/b1", "/b2"}) {
    auto r = get(mirror + "/1.1.1.json");
    ASSERT_EQ(r.status, 200) << mirror;
    auto doc = HXABootstrapEnvelope::decryptHeadJson(r.json());
    ASSERT_TRUE(doc) << mirror;
    auto checked = HXABootstrapEnvelope::checkDocument(*doc, true);
    EXPECT_TRUE(checked.skipped.empty());
    EXPECT_TRUE(checked.droppedEntries.empty());
    EXPECT_EQ((*doc)["payload"]["key"], svc.control().payloadKeyHex());
    EXPECT_EQ((*doc)["urls"]["album_detail"], svc.baseUrl() + "/api/album/");
  }
  // The PKCS#1 key form opens too, and every answer carries a fresh AES key.
  svc.control().setDocument("ua", Json());
  // A null "ua" set through the control shows up as a null member in the decrypted document, and
  // two fetches of the same mirror give different bodies.
  auto a = get("/m1/qzrwm/1.1.1.json").body;
  auto b = get("/m1/qzrwm/1.1.1.json").body;
  EXPECT_NE(a, b);
  EXPECT_TRUE((*HXABootstrapEnvelope::decryptHeadJson(Json::parse(a)))["ua"].is_null());
  // After the key form is switched over the control endpoint, a document fetched from mirror 2
  // still opens.
  EXPECT_EQ(post("/_control/key_form", {{"form", "pkcs1"}}).status, 200);
  EXPECT_TRUE(HXABootstrapEnvelope::decryptHeadJson(get("/m2/qzrwm/1.1.1.json").json()));
}

TEST_F(ServiceTest, EveryFailingMirrorModeFailsTheOpening) {
  // Each named mode on mirror 2 still answers 200, but with a body the app cannot open. Mirror 1
  // is checked in the same round, which shows that a mode affects only the mirror it was set on.
  for (const char* mode : {"no_data", "bad_base64", "long_key_len", "short_block", "bad_key", "bad_padding", "not_utf8",
                           "not_json", "array"}) {
    svc.control().setMirror(2, *mirrorModeFromName(mode));
    auto r = get("/m2/qzrwm/1.1.1.json");
    EXPECT_EQ(r.status, 200) << mode;
    EXPECT_FALSE(HXABootstrapEnvelope::decryptHeadJson(r.json())) << mode;
    EXPECT_TRUE(HXABootstrapEnvelope::decryptHeadJson(get("/m1/qzrwm/1.1.1.json").json())) << mode;
  }
  // Mirror indices are one-based in settings order, so 3 is /m3 and 4 is /b1. A Status mirror
  // answers with the bare status, /b1 in Slow mode still serves an openable document, and the
  // request log counts the single /m3 fetch under mirror3.
  svc.control().setMirror(3, MirrorMode::Status, 503);
  EXPECT_EQ(get("/m3/qzrwm/1.1.1.json").status, 503);
  svc.control().setMirror(4, MirrorMode::Slow, 500, 150);
  EXPECT_TRUE(HXABootstrapEnvelope::decryptHeadJson(get("/b1/1.1.1.json").json()));
  EXPECT_EQ(svc.control().requestCount("mirror3"), 1);

  // Refused moves mirror 1's settings URL off the base URL onto another local port, and a direct
  // GET there gets no response.
  svc.control().setMirror(1, MirrorMode::Refused);
  const std::string refused = svc.appSettings()["mirrors"][0];
  EXPECT_EQ(refused.find(svc.baseUrl() + "/"), std::string::npos);
  const auto hostPort = refused.substr(7, refused.find('/', 7) - 7);
  httplib::Client c("127.0.0.1", std::stoi(hostPort.substr(hostPort.find(':') + 1)));
  c.set_connection_timeout(2);
  EXPECT_FALSE(c.Get("/m1/qzrwm/1.1.1.json"));
}

// A logged-in request sealed at version 1 opens on the server. The call log records it as
// encrypted, together with its version byte and the user id behind the token.
TEST_F(ServiceTest, EncryptedRequestsOpenAndWrongEnvelopesAreRefused) {
  const std::string token = login();
  ASSERT_FALSE(token.empty());
  auto r = postSealed("/api/subscribe/status", {{"album_id", "101"}}, token, 1);
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.json()["subscribed"], 1);
  auto last = svc.control().log()["user_subscribe_status"]["last"];
  EXPECT_TRUE(last["encrypted"].get<bool>());
  EXPECT_EQ(last["version_byte"], 1);
  EXPECT_EQ(last["user"], "1");

  // Once the document's payload version is 2, only a version-2 envelope with a matching header
  // passes. A version-1 envelope, or a header of "1" on a version-2 envelope, gets 400.
  svc.control().setDocument("payload.version", 2);
  EXPECT_EQ(postSealed("/api/subscribe/status", {{"album_id", 101}}, token, 2).status, 200);
  EXPECT_EQ(svc.control().log()["user_subscribe_status"]["last"]["version_byte"], 2);
  // Header and version byte must agree with the document's version.
  EXPECT_EQ(postSealed("/api/subscribe/status", {{"album_id", 101}}, token, 1).status, 400);
  EXPECT_EQ(postSealed("/api/subscribe/status", {{"album_id", 101}}, token, 2, "1").status, 400);
  // After a rotation, an envelope sealed with a fixed key of 64 'a' characters instead of the
  // service's current key is refused with 400, and the refusal carries a detail member.
  svc.control().rotateKey();
  auto config = HXAPayloadConfig::create(std::string(64, 'a'), 2);
  httplib::Headers h{{"X-Payload-Version", "2"}, {"Authorization", "Bearer " + token}};
  auto wrongKey = client().Post("/api/subscribe/status", h, *HXACryptoUtil::encryptRequest(std::string("{}"), *config), "text/plain");
  ASSERT_TRUE(wrongKey);
  EXPECT_EQ(wrongKey->status, 400);
  EXPECT_TRUE(Json::parse(wrongKey->body).contains("detail"));
}

// With each envelope version from 0 to 3 set as a fault on filters, the response still opens with
// decryptPayloadFromResponse and the current key, and the opened filters contain categories.
TEST_F(ServiceTest, ResponseEnvelopesOpenInTheAppAndEachEnvelopeFaultFails) {
  const std::string key = svc.control().payloadKeyHex();
  for (int version : {0, 1, 2, 3}) {
    Fault f;
    f.envelope = version;
    svc.control().setFault("filters", f);
    auto r = get("/api/filters");
    auto opened = HXAPayload::decryptPayloadFromResponse(r.json(), key, nullptr);
    ASSERT_TRUE(opened) << version;
    EXPECT_TRUE((*opened).contains("categories"));
  }
  // Each malformed envelope must fail to open with its own error code: NotJson gives -2 and the
  // other four give -1. The error object is filled only because its address is passed in.
  struct Case {
    EnvelopeFault fault;
    std::int64_t code;
  };
  for (auto c : {Case{EnvelopeFault::OddHex, -1}, Case{EnvelopeFault::NonHex, -1}, Case{EnvelopeFault::WrongTag, -1},
                 Case{EnvelopeFault::Empty41, -1}, Case{EnvelopeFault::NotJson, -2}}) {
    Fault f;
    f.envelopeFault = c.fault;
    svc.control().setFault("filters", f);
    HXAPayloadError error;
    EXPECT_FALSE(HXAPayload::decryptPayloadFromResponse(get("/api/filters").json(), key, &error));
    EXPECT_EQ(error.code, c.code);
  }
}

TEST_F(ServiceTest, FaultSwitchesChangeTheAnswer) {
  // Each call builds a fresh default Fault, applies one change and sets it under the name
  // feedback_types_url, which serves the path /api/feedback/types.
  auto set = [&](const std::function<void(Fault&)>& change) {
    Fault f;
    change(f);
    svc.control().setFault("feedback_types_url", f);
  };
  set([](Fault& f) { f.status = 503; f.detail = "维护中"; });
  // A status fault with a detail answers with that status, and the JSON body carries the detail
  // text.
  auto r = get("/api/feedback/types");
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(r.json()["detail"], "维护中");
  set([](Fault& f) { f.body = FaultBody::NotJson; });
  // NotJson gives a body that the tolerant parse marks discarded, Array gives a JSON array, and
  // Empty gives a zero-length body.
  EXPECT_TRUE(get("/api/feedback/types").json().is_discarded());
  set([](Fault& f) { f.body = FaultBody::Array; });
  EXPECT_TRUE(get("/api/feedback/types").json().is_array());
  set([](Fault& f) { f.body = FaultBody::Empty; });
  EXPECT_EQ(get("/api/feedback/types").body, "");
  set([](Fault& f) { f.status201 = true; });
  // status201 turns the success status into 201, and statusCodeField adds a _statusCode member
  // holding 200.
  EXPECT_EQ(get("/api/feedback/types").status, 201);
  set([](Fault& f) { f.statusCodeField = true; });
  EXPECT_EQ(get("/api/feedback/types").json()["_statusCode"], 200);
  set([](Fault& f) { f.delayMs = 100; });
  // A 100 ms delay still ends in 200 well inside the five-second read timeout. Drop gets no
  // response at all, so Reply's status stays 0.
  EXPECT_EQ(get("/api/feedback/types").status, 200);
  set([](Fault& f) { f.drop = true; });
  EXPECT_EQ(get("/api/feedback/types").status, 0);
  set([](Fault& f) { f.status = 500; f.count = 1; });
  // With count 1, the 500 applies to exactly one request and the next is back to 200. clearFaults
  // then restores the normal answer with three feedback types.
  EXPECT_EQ(get("/api/feedback/types").status, 500);
  EXPECT_EQ(get("/api/feedback/types").status, 200);
  svc.control().clearFaults();
  EXPECT_EQ(get("/api/feedback/types").json()["items"].size(), 3u);
}

// For each limit form, a limit of one play and one download lets the first of each through and
// refuses the second with the form's status: 498 and 499 for Code, 429 for both otherwise.
TEST_F(ServiceTest, PlayAndDownloadLimitsAnswerInEachForm) {
  const std::string token = login();
  struct Case {
    LimitForm form;
    int playStatus, downloadStatus;
    const char* playWord;
    const char* downloadWord;
  };
  for (auto c : {Case{LimitForm::Code, 498, 499, "", ""}, Case{LimitForm::Keyword, 429, 429, "收听", "下载"},
                 Case{LimitForm::Neutral, 429, 429, "", ""}}) {
    // Each round resets the service and logs in again, so that every form starts with unused
    // limits.
    svc.control().reset();
    const std::string t = login();
    // Designated initializers set both limits to one and choose the form; any fields left out keep
    // their defaults.
    svc.control().setLimits({.play = 1, .download = 1, .form = c.form});
    auto ok = post("/api/play", {{"album_id", "101"}, {"chapter_idx", "2"}}, t);
    ASSERT_EQ(ok.status, 200);
    EXPECT_EQ(ok.json()["play_url"], svc.baseUrl() + "/media/101/2.wav");
    // album_id is accepted both as a number and as a string. Here chapter 3 is refused because the
    // single play is used up.
    auto refused = post("/api/play", {{"album_id", 101}, {"chapter_idx", "3"}}, t);
    EXPECT_EQ(refused.status, c.playStatus);
    // The detail must contain the form's word. For an empty word, find() returns 0, so the check
    // passes for Code and Neutral, and Neutral must also contain neither of the two listed words.
    const std::string detail = refused.json()["detail"];
    EXPECT_NE(detail.find(c.playWord), std::string::npos);
    if (c.form == LimitForm::Neutral) {
      EXPECT_EQ(detail.find("播放"), std::string::npos);
      EXPECT_EQ(detail.find("收听"), std::string::npos);
    }
    // Downloads are counted apart from plays, so the first download still succeeds after a play
    // was refused.
    EXPECT_EQ(post("/api/download", {{"album_id", "101"}, {"chapter_idx", 2}}, t).status, 200);
    auto dl = post("/api/download", {{"album_id", "101"}, {"chapter_idx", 2}}, t);
    EXPECT_EQ(dl.status, c.downloadStatus);
    EXPECT_NE(dl.json()["detail"].get<std::string>().find(c.downloadWord), std::string::npos);
  }
  (void)token;
}

// Every route the app calls must answer 200 and, where a key is named, carry it in its JSON. Every
// authenticated POST is then repeated without a token and must answer 401.
TEST_F(ServiceTest, EveryEndpointTheAppCallsAnswers) {
  const std::string token = login();
  struct Case {
    const char* method;
    const char* path;
    Json body;
    bool auth;
    const char* expectKey;
  };
  const std::vector<Case> cases = {
      {"GET", "/api/filters", {}, false, "sorts"},
      {"GET", "/api/category/types/11/1/hot/p1", {}, false, "data"},
      {"GET", "/api/category/categories/2/comprehensive/p1", {}, false, "pages"},
      {"GET", "/api/category/album_list/comprehensive/p1", {}, false, "data"},
      {"GET", "/api/rank/recommend_novel", {}, false, "items"},
      {"GET", "/api/rank/recommend_pingshu", {}, false, "items"},
      {"GET", "/api/rank?types=play", {}, false, "play"},
      {"GET", "/api/album/101", {}, false, "title"},
      {"GET", "/api/json_album/101", {}, false, "title"},
      {"GET", "/api/album/o%27brien", {}, false, "title"},
      {"GET", "/api/chapters/101", {}, false, "chapters"},
      {"GET", "/api/ads", {}, false, "types"},
      {"GET", "/api/feedback/types", {}, false, "items"},
      {"POST", "/api/guest", Json::object(), false, "auth_token"},
      {"POST", "/api/register",
       {{"account", "new"}, {"username", "n"}, {"password", "p"}, {"confirm_password", "p"}, {"gender", "不愿透露"},
        {"email", ""}, {"phone", ""}, {"device_code", "D"}},
       false, nullptr},
      {"POST", "/api/profile", Json::object(), true, "username"},
      {"POST", "/api/profile/update", {{"username", "x"}}, true, nullptr},
      {"POST", "/api/profile/extra", {{"email", "e@x"}, {"phone", "1"}, {"gender", 2}}, true, nullptr},
      {"POST", "/api/subscribe", {{"album_id", "102"}, {"subscribe", true}}, true, nullptr},
      {"POST", "/api/subscribe/list", {{"page", 1}, {"size", 100}}, true, "items"},
      {"POST", "/api/subscribe/status", {{"album_id", "102"}}, true, "subscribed"},
      {"POST", "/api/favorite", {{"album_id", "102"}, {"chapter_idx", "3"}, {"favorite", 1}}, true, nullptr},
      {"POST", "/api/favorite/list", {{"page", 1}, {"size", 100}}, true, "items"},
      {"POST", "/api/favorite/status", {{"album_id", 102}, {"chapter_idx", 3}}, true, "favorited"},
      {"POST", "/api/search", {{"keyword", "评书"}, {"page", 1}}, false, "results"},
      {"POST", "/api/play", {{"album_id", "novel-abc"}, {"chapter_idx", "1"}}, true, "play_url"},
      {"POST", "/api/download", {{"album_id", "o'brien"}, {"chapter_idx", 1}}, true, "download_url"},
      {"POST", "/api/backup/upload", {{"database", "AAEC"}, {"size", 3}, {"timestamp", 1.5}}, true, "backup_id"},
      {"POST", "/api/feedback", {{"cause_id", 1}, {"message", "m"}}, false, nullptr},
  };
  for (const auto& c : cases) {
    // GETs always send the token, even on routes that need none, while POSTs send it only for
    // authenticated cases.
    Reply r = std::string(c.method) == "GET" ? get(c.path, {{"Authorization", "Bearer " + token}})
                                             : post(c.path, c.body, c.auth ? token : "");
    EXPECT_EQ(r.status, 200) << c.path << " " << r.body;
    if (c.expectKey) {
      EXPECT_TRUE(r.json().contains(c.expectKey)) << c.path << " " << r.body;
    }
    // The tokenless repeat runs after the authenticated call, so any change of state a route makes
    // has already been applied once.
    if (c.auth && std::string(c.method) == "POST") {
      EXPECT_EQ(post(c.path, c.body).status, 401) << c.path;
    }
  }
  // The favourite status request was logged with chapter_idx as the integer 3 from the case list.
  // The next call sends album and chapter as strings and still finds the favourite set by the
  // earlier case.
  EXPECT_EQ(svc.control().log()["user_favorite_status"]["last"]["params"]["chapter_idx"], 3);
  EXPECT_EQ(post("/api/favorite/status", {{"album_id", "102"}, {"chapter_idx", "3"}}, token).json()["favorited"], 1);
  // An unknown album, a twice-encoded id and an id with a .json suffix all answer 404.
  EXPECT_EQ(get("/api/album/999").status, 404);
  EXPECT_EQ(get("/api/album/o%2527brien").status, 404);  // decoded once only
  EXPECT_EQ(get("/api/json_album/101.json").status, 404);
  // A wrong password gives 401, and registering the existing demo account gives 409.
  EXPECT_EQ(post("/api/login", {{"account", "demo"}, {"password", "wrong"}}).status, 401);
  EXPECT_EQ(post("/api/register", {{"account", "demo"}, {"password", "p"}, {"confirm_password", "p"}}).status, 409);
  // A backup uploaded with the token is fetched back by its id with the same database text, while
  // an unknown id gives 404.
  auto id = post("/api/backup/upload", {{"database", "AAEC"}, {"size", 3}, {"timestamp", 2}}, token).json()["backup_id"];
  EXPECT_EQ(post("/api/backup/download", {{"backup_id", id}}, token).json()["database"], "AAEC");
  EXPECT_EQ(post("/api/backup/download", {{"backup_id", "nope"}}, token).status, 404);
  // A wrong old password gives 400. After logout the token no longer works, so the profile call
  // gives 401.
  EXPECT_EQ(post("/api/profile/password", {{"old_password", "bad"}, {"new_password", "n"}}, token).status, 400);
  EXPECT_EQ(post("/api/logout", Json::object(), token).status, 200);
  EXPECT_EQ(post("/api/profile", Json::object(), token).status, 401);
}

// The account "many" has 250 subscriptions spread over pages one to three of size 100, with page
// four empty. Every listed album must also open on the detail route.
TEST_F(ServiceTest, SubscriptionListsPageThroughTheLargeUser) {
  const std::string token = login("many", "many1234");
  std::size_t total = 0;
  for (int page = 1; page <= 4; ++page) {
    auto items = post("/api/subscribe/list", {{"page", page}, {"size", 100}}, token).json()["items"];
    if (page < 4) {
      EXPECT_GT(items.size(), 0u) << page;
    } else {
      EXPECT_EQ(items.size(), 0u);
    }
    total += items.size();
    for (const auto& item : items) {
      // album_id comes back as an integer and is turned into text to build the detail path.
      const std::string id = std::to_string(item["album_id"].get<std::int64_t>());
      ASSERT_EQ(get("/api/album/" + id).status, 200) << id;
    }
  }
  EXPECT_EQ(total, 250u);
  // A guest has its own empty state.
  auto guest = post("/api/guest", Json::object()).json()["auth_token"].get<std::string>();
  EXPECT_TRUE(post("/api/subscribe/list", {{"page", 1}, {"size", 100}}, guest).json()["items"].empty());
}

// The four novel lists and the single pingshu hot list hold 120 albums each. Putting the ids into
// a set and counting 600 shows that no id repeats across lists.
TEST_F(ServiceTest, RankListsGiveEachListItsOwnAlbumsAndCanBeChanged) {
  std::set<std::string> seen;
  auto collect = [&](const Json& list) {
    EXPECT_EQ(list.size(), 120u);
    // dump() keeps each id's JSON form, so 101 and "101" would count as two different ids.
    for (const auto& a : list) seen.insert(a["id"].dump());
  };
  auto novel = get("/api/rank/recommend_novel").json()["items"];
  for (const char* name : {"latest", "hot", "recommend", "serial"}) collect(novel[name]);
  auto pingshu = get("/api/rank/recommend_pingshu").json()["items"];
  collect(pingshu["hot"]);
  EXPECT_EQ(seen.size(), 600u);  // no album in two lists
  // A list album opens like any other, but stays out of the category pages.
  const std::string first = novel["latest"][0]["id"].dump();
  EXPECT_EQ(get("/api/album/" + first).status, 200);
  EXPECT_EQ(get("/api/chapters/" + first).json()["chapters"].size(), 5u);
  auto page = get("/api/category/categories/1/1/p1");
  ASSERT_EQ(page.status, 200);
  EXPECT_EQ(page.body.find("榜单专辑"), std::string::npos);

  // Changed at run time: ids, a value that is no array, a removed list; reset restores them.
  svc.control().setRankList("rank_recommend_novel", "hot", Json::array({101, 102}));
  svc.control().setRankList("rank_recommend_novel", "recommend", "not a list");
  svc.control().setRankList("rank_recommend_novel", "serial", nullptr);
  novel = get("/api/rank/recommend_novel").json()["items"];
  EXPECT_EQ(novel["latest"].size(), 120u);
  ASSERT_EQ(novel["hot"].size(), 2u);
  EXPECT_EQ(novel["hot"][1]["title"], "山海异闻录");
  EXPECT_EQ(novel["recommend"], "not a list");
  EXPECT_FALSE(novel.contains("serial"));
  // Naming the filters endpoint instead of a rank endpoint throws invalid_argument, and reset
  // brings serial back with 120 entries.
  EXPECT_THROW(svc.control().setRankList("filters", "hot", Json::array()), std::invalid_argument);
  svc.control().reset();
  EXPECT_EQ(get("/api/rank/recommend_novel").json()["items"]["serial"].size(), 120u);
}

TEST_F(ServiceTest, SearchSortsByUpdateTimeAndCountAndFiltersOngoingOrNot) {
  // The result ids are collected as JSON dumps, so numeric ids come out as text like 104 without
  // quotes.
  auto ids = [&](const Json& params) {
    std::vector<std::string> out;
    const Json answer = post("/api/search", params).json();
    for (const auto& a : answer["results"]) out.push_back(a["id"].dump());
    return out;
  };
  using V = std::vector<std::string>;
  struct Case {
    Json params;
    V want;
  } cases[] = {
      {{{"keyword", "先生"}}, V{"104", "105", "106"}},
      {{{"keyword", "先生"}, {"sort_by", "updated_at"}, {"sort_order", "desc"}}, V{"104", "106", "105"}},
      {{{"keyword", "先生"}, {"sort_by", "count"}, {"sort_order", "asc"}}, V{"106", "105", "104"}},
      {{{"keyword", "先生"}, {"status", 1}}, V{"105"}},
      {{{"keyword", "先生"}, {"status", 0}}, V{"104", "106"}},  // the catalogue marks completed albums 2
      // Update times tie in threes; the count (all equal) keeps catalogue order within them.
      {{{"keyword", "生成专辑"}, {"sort_by", "updated_at,count"}, {"sort_order", "desc,asc"}},
       V{"2001", "2004", "2007", "2010", "2013", "2016", "2019", "2022", "2025", "2028"}},
  };
  // Each failing case prints its params dump, so the mismatching sort or filter is visible.
  for (const auto& c : cases) EXPECT_EQ(ids(c.params), c.want) << c.params.dump();
  // A plain page-one search for the keyword matches the three albums above, so has_more is false.
  // updated_at comes back as a number.
  const Json first = post("/api/search", {{"keyword", "先生"}, {"page", 1}}).json();
  EXPECT_EQ(first["results"][0]["updated_at"], 1767052800);
  EXPECT_FALSE(first["has_more"].get<bool>());

  // The hot ranking's day list can be replaced verbatim.
  const Json day = Json::array({{{"id", 101}}, "not an object", {{"title", "no id"}}});
  svc.control().setRankList("rank", "day", day);
  const Json rank = get("/api/rank?types=play").json();
  EXPECT_EQ(rank["play"]["day"], day);
  EXPECT_TRUE(rank["play"]["week"].is_array());
  EXPECT_EQ(rank["play"]["week"][0]["count"], 5);  // episodes of the most played album
}

// The WAV answer has RIFF at offset 0 and WAVE at offset 8, advertises byte ranges, and gives a
// Content-Length equal to the body size.
TEST_F(ServiceTest, AudioServesByteRangesInWavAndMp3) {
  auto whole = get("/media/101/1.wav");
  ASSERT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body.substr(0, 4), "RIFF");
  EXPECT_EQ(whole.body.substr(8, 4), "WAVE");
  auto headers = whole.headers;
  EXPECT_EQ(headers.find("Accept-Ranges")->second, "bytes");
  EXPECT_EQ(std::stoul(headers.find("Content-Length")->second), whole.body.size());
  // bytes=100-199 is inclusive, so 100 bytes come back with status 206 and a Content-Range naming
  // the full length.
  auto part = get("/media/101/1.wav", {{"Range", "bytes=100-199"}});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, whole.body.substr(100, 100));
  EXPECT_EQ(part.headers.find("Content-Range")->second, "bytes 100-199/" + std::to_string(whole.body.size()));
  auto mp3 = get("/media/101/1.mp3");
  ASSERT_EQ(mp3.status, 200);
  ASSERT_GT(mp3.body.size(), 1000u);
  // The MP3 body must open with a frame sync: a first byte of 0xff and the top three bits of the
  // second byte set.
  EXPECT_EQ(static_cast<unsigned char>(mp3.body[0]), 0xff);
  EXPECT_EQ(static_cast<unsigned char>(mp3.body[1]) & 0xe0, 0xe0);
  // A chapter past the album's end gives 404, and an m3u8 request returns the same bytes as the
  // WAV.
  EXPECT_EQ(get("/media/101/99.wav").status, 404);
  EXPECT_EQ(get("/media/101/1.m3u8").body, whole.body);
  // setPlayFormat switches the extension that play_url hands out from wav to mp3.
  svc.control().setPlayFormat("mp3");
  EXPECT_EQ(post("/api/play", {{"album_id", "101"}, {"chapter_idx", "1"}}, login()).json()["play_url"],
            svc.baseUrl() + "/media/101/1.mp3");
}

TEST_F(ServiceTest, ChapterAudioPerAlbum) {
  // 16-bit mono WAV: a 44-byte header and two bytes a sample.
  svc.control().setChapterAudio("109", 20, 8000);
  // At 20 seconds and 8000 Hz the size is 44 + 20 × 8000 × 2 = 320044 bytes, and the chapter list
  // reports a duration of 20.
  EXPECT_EQ(get("/media/109/2.wav").body.size(), 44u + 20u * 8000u * 2u);
  EXPECT_EQ(get("/api/chapters/109").json()["chapters"][1]["duration"], 20);
  // The control endpoint does the same: 90 seconds gives 44 + 1440000 = 1440044 bytes. An unknown
  // album gives 400, and zero seconds throws.
  EXPECT_EQ(post("/_control/chapter_audio", {{"album", "102"}, {"seconds", 90}, {"sample_rate", 8000}}).status, 200);
  EXPECT_EQ(get("/media/102/1.wav").body.size(), 44u + 90u * 8000u * 2u);
  EXPECT_EQ(post("/_control/chapter_audio", {{"album", "nope"}, {"seconds", 9}}).status, 400);
  EXPECT_THROW(svc.control().setChapterAudio("109", 0), std::invalid_argument);
  // reset brings back the default chapter duration of 3 seconds.
  svc.control().reset();
  EXPECT_EQ(get("/api/chapters/109").json()["chapters"][1]["duration"], 3);
  // The demo program's lengths: one to six minutes, each album its own.
  svc.control().setDemoChapterLengths();
  // The o'brien id must be sent percent-encoded as o%27brien, and the id's first character picks
  // which form to use.
  for (const char* id : {"101", "109", "o'brien"}) {
    SCOPED_TRACE(id);
    const int seconds = get(std::string("/api/chapters/") + (id[0] == 'o' ? "o%27brien" : id)).json()["chapters"][0]["duration"];
    EXPECT_GE(seconds, 60);
    EXPECT_LE(seconds, 360);
  }
  // A second reset undoes the demo lengths in the same way.
  svc.control().reset();
  EXPECT_EQ(get("/api/chapters/109").json()["chapters"][1]["duration"], 3);
}

TEST_F(ServiceTest, ExpiredPlayAddressesAnswer403UntilGrantedAgain) {
  const std::string t = login();
  ASSERT_EQ(post("/api/play", {{"album_id", "101"}, {"chapter_idx", "2"}}, t).status, 200);
  // Expiry covers every address, so chapter 3, which was never granted, is refused too.
  EXPECT_EQ(post("/_control/expire_play_addresses", Json::object()).status, 200);
  EXPECT_EQ(get("/media/101/2.wav").status, 403);
  EXPECT_EQ(get("/media/101/3.wav").status, 403);
  // A new grant revives that chapter's address (the same text), and only that one.
  auto again = post("/api/play", {{"album_id", "101"}, {"chapter_idx", "2"}}, t);
  EXPECT_EQ(again.json()["play_url"], svc.baseUrl() + "/media/101/2.wav");
  EXPECT_EQ(get("/media/101/2.wav").status, 200);
  EXPECT_EQ(get("/media/101/3.wav").status, 403);
  // reset clears the expiry, and expirePlayAddresses on the control object has the same effect as
  // the HTTP route.
  svc.control().reset();
  EXPECT_EQ(get("/media/101/3.wav").status, 200);
  svc.control().expirePlayAddresses();
  EXPECT_EQ(get("/media/101/3.wav").status, 403);
}

TEST_F(ServiceTest, DownloadsImagesLookupAndPages) {
  // The default download body is larger than 100000 bytes. Exact100000 makes it exactly that size,
  // and NotFound turns it into 404.
  auto dl = get("/dl/101/2");
  ASSERT_EQ(dl.status, 200);
  EXPECT_GT(dl.body.size(), 100000u);
  svc.control().setFile("/dl/101/2", FileVariant::Exact100000);
  EXPECT_EQ(get("/dl/101/2").body.size(), 100000u);
  svc.control().setFile("/dl/101/2", FileVariant::NotFound);
  EXPECT_EQ(get("/dl/101/2").status, 404);
  auto png = get("/img/cover_101.png");
  // Cover images start with the eight-byte PNG file signature, and NotFound also works on image
  // paths.
  EXPECT_EQ(png.body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
  svc.control().setFile("/img/cover_101.png", FileVariant::NotFound);
  EXPECT_EQ(get("/img/cover_101.png").status, 404);
  // The store lookup reports version 1.0.0 by default, then the version set through
  // setLookupVersion, and with nullopt a result list that is empty.
  EXPECT_EQ(get("/lookup?id=100000001").json()["results"][0]["version"], "1.0.0");
  svc.control().setLookupVersion("9.9.9");
  EXPECT_EQ(get("/lookup?id=100000001").json()["results"][0]["version"], "9.9.9");
  svc.control().setLookupVersion(std::nullopt);
  EXPECT_EQ(get("/lookup?id=100000001").json(), Json::parse(R"({"resultCount":0,"results":[]})"));
  EXPECT_EQ(get("/pages/help").status, 200);
}

// Each control route drives the same switch as the matching control method, and what it changes
// can be seen through the normal routes.
TEST_F(ServiceTest, ControlEndpointDrivesTheSameSwitches) {
  EXPECT_EQ(post("/_control/fault", {{"endpoint", "filters"}, {"status", 502}, {"count", 1}}).status, 200);
  EXPECT_EQ(get("/api/filters").status, 502);
  EXPECT_EQ(post("/_control/mirror", {{"index", 5}, {"mode", "not_json"}}).status, 200);
  EXPECT_FALSE(HXABootstrapEnvelope::decryptHeadJson(get("/b2/1.1.1.json").json()));
  // Index 6 lies past the five mirrors and is refused with 400.
  EXPECT_EQ(post("/_control/mirror", {{"index", 6}, {"mode", "ok"}}).status, 400);
  // A play limit of zero refuses even the first play, with the keyword form's 429.
  EXPECT_EQ(post("/_control/limits", {{"play", 0}, {"form", "keyword"}}).status, 200);
  EXPECT_EQ(post("/api/play", {{"album_id", "101"}, {"chapter_idx", "1"}}, login()).status, 429);
  EXPECT_EQ(post("/_control/document", {{"path", "urls.album_detail"}, {"value", "x"}}).status, 200);
  EXPECT_EQ(svc.control().document()["urls"]["album_detail"], "x");
  // A path below ua is refused both over HTTP (400) and by setDocument (invalid_argument), and
  // mirror 1 still opens afterwards.
  EXPECT_EQ(post("/_control/document", {{"path", "ua.deeper"}, {"value", 1}}).status, 400);
  EXPECT_THROW(svc.control().setDocument("ua.deeper", 1), std::invalid_argument);
  EXPECT_TRUE(HXABootstrapEnvelope::decryptHeadJson(get("/m1/qzrwm/1.1.1.json").json()));
  const std::string before = svc.control().payloadKeyHex();
  // rotate_key answers with the new key, which must differ from the key read before.
  EXPECT_NE(post("/_control/rotate_key", Json::object()).json()["key"], before);
  EXPECT_EQ(post("/_control/file", {{"path", "/dl/101/1"}, {"variant", "not_found"}}).status, 200);
  EXPECT_EQ(get("/dl/101/1").status, 404);
  EXPECT_EQ(post("/_control/lookup", {{"empty", true}}).status, 200);
  EXPECT_EQ(get("/lookup?id=1").json()["resultCount"], 0);
  auto log = post("/_control/log", Json::object()).json();
  // The log counts requests per endpoint since start. Filters was called only once in this test,
  // by the 502 above.
  EXPECT_EQ(log["filters"]["count"], 1);
  // The HTTP reset undoes both the file variant and the document change, and an unknown control
  // route gives 404.
  EXPECT_EQ(post("/_control/reset", Json::object()).status, 200);
  EXPECT_EQ(get("/dl/101/1").status, 200);
  EXPECT_EQ(svc.control().document()["urls"]["album_detail"], svc.baseUrl() + "/api/album/");
  EXPECT_EQ(post("/_control/nonsense", Json::object()).status, 404);
}

// The generated video creatives last 2 s until the control sets another length (the HLS stream
// in one-second segments); reset goes back to 2 s.
TEST_F(ServiceTest, VideoCreativesTakeTheLengthTheControlSets) {
  // #EXTINF tags are counted, one per segment, by searching again one character past each match.
  auto segments = [&] {
    const std::string playlist = get("/hls/any/index.m3u8").body;
    int n = 0;
    for (std::size_t at = playlist.find("#EXTINF"); at != std::string::npos; at = playlist.find("#EXTINF", at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(segments(), 2);
  const std::size_t twoSeconds = get("/video/any.mp4").body.size();
  // Six seconds gives six segments, seg5 is served, and the MP4 grows to more than twice its
  // two-second size.
  EXPECT_EQ(post("/_control/video_seconds", {{"seconds", 6}}).status, 200);
  EXPECT_EQ(segments(), 6);
  EXPECT_EQ(get("/hls/any/seg5.ts").status, 200);
  EXPECT_GT(get("/video/any.mp4").body.size(), 2 * twoSeconds);
  // Zero, a negative value and 601 are refused both over HTTP and by setVideoSeconds, and the
  // length set before stays in force.
  for (const double bad : {0.0, -1.0, 601.0}) {
    EXPECT_EQ(post("/_control/video_seconds", {{"seconds", bad}}).status, 400) << bad;
    EXPECT_THROW(svc.control().setVideoSeconds(bad), std::invalid_argument) << bad;
  }
  EXPECT_EQ(segments(), 6);
  svc.control().reset();
  EXPECT_EQ(segments(), 2);
  EXPECT_EQ(get("/video/any.mp4").body.size(), twoSeconds);
}

// drop_member removes one member from a success answer, and emptyMember sets one to an empty
// string, each limited by count 1 to a single request.
TEST_F(ServiceTest, MemberFaultsDropOrEmptyOneMemberOfASuccessAnswer) {
  EXPECT_EQ(post("/_control/fault", {{"endpoint", "guest"}, {"drop_member", "auth_token"}, {"count", 1}}).status, 200);
  Json dropped = post("/api/guest", Json::object()).json();
  EXPECT_TRUE(dropped.is_object());
  EXPECT_FALSE(dropped.contains("auth_token"));
  // Designated initializers set only emptyMember and count, so every other switch of the Fault
  // stays at its default.
  svc.control().setFault("login", {.emptyMember = "auth_token", .count = 1});
  Json emptied = post("/api/login", {{"account", "demo"}, {"password", "demo1234"}}).json();
  EXPECT_EQ(emptied["auth_token"], "");
  EXPECT_FALSE(emptied["user_id"].is_null());  // the other members stay
  // Failures are left alone, and the faults were for one request only.
  svc.control().setFault("login", {.emptyMember = "detail"});
  EXPECT_EQ(post("/api/login", {{"account", "demo"}, {"password", "wrong"}}).json()["detail"], "账号或密码错误");
  // After clearFaults the guest answer carries its token again.
  svc.control().clearFaults();
  EXPECT_FALSE(post("/api/guest", Json::object()).json().value("auth_token", "").empty());
}

// A second platform is built from the service's own settings before the app's fingerprint code
// builds the cookie. The cookie is sent as dfp, and the service logs it as valid, with 11 fields,
// the app's current date string and the user agent that was sent.
TEST_F(ServiceTest, FingerprintCookieOfTheAppIsReadWithTheSalt) {
  plat_test::TestOptions o;
  o.settings = plat::Settings::fromJson(svc.appSettings());
  plat_test::TestPlatform p(o);
  const std::string cookie = HXAFingerprintUtil::buildFingerprintCookie();
  get("/api/filters", {{"Cookie", "dfp=" + cookie}, {"User-Agent", "vexo-standin/1.0"}});
  auto last = svc.control().log()["filters"]["last"];
  EXPECT_TRUE(last["dfp"]["valid"].get<bool>()) << last.dump();
  EXPECT_EQ(last["dfp"]["fields"].size(), 11u);
  EXPECT_EQ(last["dfp"]["date"], HXAFingerprintUtil::getCurrentDateString());
  EXPECT_EQ(last["user_agent"], "vexo-standin/1.0");
}

// With https on, the base URL uses https on loopback and the settings name a CA file. A client
// trusting that file gets an openable mirror document, a verifying client without it gets no
// response, and stop removes the file.
TEST(ServiceHttps, TestCaPassesAndAnUnknownCaFails) {
  Options o;
  o.https = true;
  StandInService svc(o);
  svc.start();
  // rfind with a start position of 0 checks only whether the URL begins with the prefix.
  ASSERT_EQ(svc.baseUrl().rfind("https://127.0.0.1:", 0), 0u);
  const std::string ca = svc.appSettings()["ca_file"];
  ASSERT_TRUE(std::filesystem::exists(ca));
  httplib::SSLClient trusted("127.0.0.1", svc.port());
  trusted.set_ca_cert_path(ca.c_str());
  trusted.enable_server_certificate_verification(true);
  auto r = trusted.Get("/m1/qzrwm/1.1.1.json");
  ASSERT_TRUE(r);
  EXPECT_TRUE(HXABootstrapEnvelope::decryptHeadJson(Json::parse(r->body)));
  httplib::SSLClient unknown("127.0.0.1", svc.port());
  unknown.enable_server_certificate_verification(true);
  unknown.set_connection_timeout(2);
  EXPECT_FALSE(unknown.Get("/m1/qzrwm/1.1.1.json"));
  svc.stop();
  EXPECT_FALSE(std::filesystem::exists(ca));
}

// start, not the constructor, rejects bad salts with invalid_argument. The examples are "12345"
// (five digits), "ABCDEF0123" (upper case), "0123456789a" (eleven characters) and "g123456789" (g
// is not a hex digit), while a valid salt shows up unchanged in the settings.
TEST(ServiceOptions, SaltMustBeTenLowerCaseHexDigits) {
  for (const char* salt : {"12345", "ABCDEF0123", "0123456789a", "g123456789"}) {
    Options o;
    o.salt = salt;
    StandInService svc(o);
    EXPECT_THROW(svc.start(), std::invalid_argument) << salt;
  }
  Options o;
  o.salt = "3fa85c0e91";
  StandInService svc(o);
  svc.start();
  EXPECT_EQ(svc.appSettings()["fingerprint_salt"], "3fa85c0e91");
}

namespace {

// The public key a mirror's envelope carries.
std::string mirrorPublicKey(int port) {
  // The envelope's data is turned from URL-safe base64 into the standard alphabet and padded to a
  // multiple of four, so 22 characters get two '='. The first two decoded bytes give a length, and
  // that many bytes after them are returned; any failure gives an empty string.
  httplib::Client c("127.0.0.1", port);
  auto r = c.Get("/m1/qzrwm/1.1.1.json");
  if (!r) return "";
  std::string data = Json::parse(r->body)["data"];
  std::replace(data.begin(), data.end(), '-', '+');
  std::replace(data.begin(), data.end(), '_', '/');
  while (data.size() % 4) data.push_back('=');
  auto bytes = codec::fromBase64(data);
  if (!bytes || bytes->size() < 2) return "";
  // The length is big-endian, so bytes 0x01 0x0f give 1 × 256 + 15 = 271.
  const std::size_t len = static_cast<unsigned char>((*bytes)[0]) << 8 | static_cast<unsigned char>((*bytes)[1]);
  return bytes->substr(2, len);
}

// This works like ServiceTest::post, but against any port, for tests that run their own service
// instances outside the fixture.
Reply postTo(int port, const std::string& path, const Json& body, const std::string& token = "") {
  httplib::Client c("127.0.0.1", port);
  httplib::Headers h;
  if (!token.empty()) h.emplace("Authorization", "Bearer " + token);
  auto r = c.Post(path.c_str(), h, body.dump(), "application/json");
  return r ? Reply{r->status, r->body, r->headers} : Reply{};
}

}  // namespace

// What the state folder keeps beyond the accounts (the script test covers those): the key pair,
// the payload key (also after a rotation), backups and the play counter. A file that breaks
// part-way (a session of an unknown user) is refused whole: none of its accounts is taken.
TEST(ServiceStateFolder, KeysBackupsAndCountersSurviveARestartAndABrokenFileIsRefusedWhole) {
  // A random six-byte hex suffix gives each run its own folder under the temp directory.
  const auto dir = std::filesystem::temp_directory_path() / ("vexo-state-" + codec::toHex(codec::randomBytes(6)));
  Options o;
  o.stateDir = dir;
  std::string publicKey, payloadKey, token, backupId;
  {
    // The first instance is destroyed at the end of its scope, before the second one opens the
    // same folder.
    StandInService first(o);
    first.start();
    EXPECT_TRUE(first.stateMessage().empty());
    publicKey = mirrorPublicKey(first.port());
    ASSERT_FALSE(publicKey.empty());
    // The key is rotated before it is read, so the stored payload key must be the rotated one.
    first.control().rotateKey();
    payloadKey = first.control().payloadKeyHex();
    token = postTo(first.port(), "/api/login", {{"account", "demo"}, {"password", "demo1234"}}).json()["auth_token"];
    // One play is recorded here. The second instance's limit of one then refuses the next play
    // with 498, which shows the counter was kept along with the token and the backup.
    EXPECT_EQ(postTo(first.port(), "/api/play", {{"album_id", 101}, {"chapter_idx", "1"}}, token).status, 200);
    auto upload = postTo(first.port(), "/api/backup/upload", {{"database", "ZGF0YQ=="}, {"size", 4}, {"timestamp", 1}}, token);
    backupId = upload.json().value("backup_id", "");
    ASSERT_FALSE(backupId.empty()) << upload.body;
  }
  {
    StandInService second(o);
    second.start();
    // stateMessage stays empty when the folder loads without trouble.
    EXPECT_TRUE(second.stateMessage().empty()) << second.stateMessage();
    EXPECT_EQ(mirrorPublicKey(second.port()), publicKey);
    EXPECT_EQ(second.control().payloadKeyHex(), payloadKey);
    EXPECT_EQ(postTo(second.port(), "/api/backup/download", {{"backup_id", backupId}}, token).json()["database"], "ZGF0YQ==");
    second.control().setLimits({.play = 1});
    EXPECT_EQ(postTo(second.port(), "/api/play", {{"album_id", 101}, {"chapter_idx", "2"}}, token).status, 498);
  }
  // The whole file, with one session that names no user.
  Json state = Json::parse(std::ifstream(dir / "state.json"));
  // The added token maps to a user name that no account has, and the file is written back whole.
  state["tokens"]["0badc0de"] = "nobody";
  std::ofstream(dir / "state.json") << state.dump();
  {
    StandInService third(o);
    third.start();
    // The third instance reports the broken session, starts with a new key pair and does not know
    // the earlier token, so the play gives 401.
    EXPECT_NE(third.stateMessage().find("a session names no known user"), std::string::npos) << third.stateMessage();
    EXPECT_NE(mirrorPublicKey(third.port()), publicKey);
    EXPECT_EQ(postTo(third.port(), "/api/play", {{"album_id", 101}, {"chapter_idx", "1"}}, token).status, 401);
  }
  // The refused file is kept beside the new state under a state.json.refused- prefix, and exactly
  // one such file must exist before the folder is removed. The bool result of each comparison is
  // added to the count.
  std::size_t aside = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    aside += e.path().filename().string().rfind("state.json.refused-", 0) == 0;
  EXPECT_EQ(aside, 1u);
  std::filesystem::remove_all(dir);
}
