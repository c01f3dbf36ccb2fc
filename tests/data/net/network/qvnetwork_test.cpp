// QVNetwork against a loopback server: the cache policies, cache keys, the encrypted POST,
// live tasks and the defaults.
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include <fstream>
#include <map>

#include "QVNetwork.h"
#include "hostile_fixtures.h"
#include "loopback_server.h"
#include "plat/json.h"
#include "plat/json_depth.h"
#include "plat/net/disk_cache.h"
#include "plat/net/http_session.h"
#include "plat/net/image_loader.h"
#include "plat/net/reachability.h"
#include "plat/net/util.h"
#include "plat_test/test_platform.h"

using plat::Json;

namespace {

// One callback as the tests record it; the defaulted == lets whole call sequences be compared with
// EXPECT_EQ.
struct Call {
  std::string object;  // "nil" or the "v" field of the object (or its dump)
  bool isCache;
  bool error;
  bool operator==(const Call&) const = default;
};
// Prints a call so that a failed comparison shows which callback differed.
std::ostream& operator<<(std::ostream& os, const Call& c) {
  return os << "(" << c.object << ", " << (c.isCache ? "YES" : "NO") << ", " << (c.error ? "error" : "nil") << ")";
}

// Reduces a response to a short tag: null gives "nil", an object with "v" gives that value, and
// anything else gives its dump, so the array answer reads "[1,2]".
std::string tag(const QVResponseObject& o) {
  if (!o) return "nil";
  if (o->is_object() && o->contains("v")) return (*o)["v"].get<std::string>();
  return o->dump();
}

// Each test gets a fresh loopback server and test platform. The asserted callbacks are awaited by
// p.runUntilIdle(), which is why most requests below are followed by it.
class QVNetworkTest : public ::testing::Test {
 protected:
  net_test::LoopbackServer server;
  plat_test::TestPlatform p;

  void SetUp() override {
    // Starts each test reachable over Wi-Fi; the reachability test changes this later.
    plat::net::reachability(p.ctx()).setStatus(plat::net::ReachabilityStatus::ViaWiFi);
    server.on("GET", "/api", [](const net_test::Request&) { return net_test::Reply{200, R"({"v":"net"})"}; });
    // /enc answers by request body: "fail" gives a 500 with an object body, "array" gives a 200
    // with a JSON array, and anything else gives an object that echoes the body after "enc:".
    server.on("POST", "/enc", [](const net_test::Request& r) {
      if (r.body == "fail") return net_test::Reply{500, R"({"v":"err","detail":"boom"})"};
      if (r.body == "array") return net_test::Reply{200, "[1,2]"};
      return net_test::Reply{200, Json{{"v", "enc:" + r.body}}.dump()};
    });
  }

  std::vector<Call> calls;
  // The returned callback appends to calls through this, so it must not run after the fixture is
  // gone.
  QVHttpRequest record() {
    return [this](QVResponseObject o, bool isCache, const QVError& e) { calls.push_back({tag(o), isCache, e.has_value()}); };
  }
  // Reads the response cache directly, without a request; "none" means there is no entry under
  // key.
  std::string stored(const std::string& key) {
    auto v = QVNetwork::responseCache().objectForKeySync(key);
    return v ? tag(v) : "none";
  }
};

// Each policy runs with a stored entry or none, against a server that answers or a refused URL.
// IgnoreCache never answers from the cache or stores. CacheOnly never fetches and reports a miss
// as nil from cache, without error. NetworkElseCache falls back to the entry only when the fetch
// fails. CacheThenNetwork calls back twice, cache first. A network answer that is stored replaces
// the entry; a failure leaves it.
TEST_F(QVNetworkTest, EveryPolicyGivesItsCallbacksAndCacheWrites) {
  struct Case {
    QVCachePolicy policy;
    bool filled;
    bool up;
    std::vector<Call> expect;
    std::string storedAfter;
  };
  // down is a failed fetch; miss is an empty cache answer with no error.
  const Call net{"net", false, false}, down{"nil", false, true}, hit{"cache", true, false}, miss{"nil", true, false};
  // The last case, the unknown policy 9, fetches but leaves the stored entry unchanged, as
  // IgnoreCache does.
  const std::vector<Case> cases = {
      {QVCachePolicyIgnoreCache, false, true, {net}, "none"},
      {QVCachePolicyIgnoreCache, true, true, {net}, "cache"},
      {QVCachePolicyIgnoreCache, false, false, {down}, "none"},
      {QVCachePolicyIgnoreCache, true, false, {down}, "cache"},
      {QVCachePolicyCacheOnly, false, true, {miss}, "none"},
      {QVCachePolicyCacheOnly, true, true, {hit}, "cache"},
      {QVCachePolicyCacheOnly, false, false, {miss}, "none"},
      {QVCachePolicyCacheOnly, true, false, {hit}, "cache"},
      {QVCachePolicyNetworkOnly, false, true, {net}, "net"},
      {QVCachePolicyNetworkOnly, true, true, {net}, "net"},
      {QVCachePolicyNetworkOnly, false, false, {down}, "none"},
      {QVCachePolicyNetworkOnly, true, false, {down}, "cache"},
      {QVCachePolicyCacheElseNetwork, false, true, {net}, "net"},
      {QVCachePolicyCacheElseNetwork, true, true, {hit}, "cache"},
      {QVCachePolicyCacheElseNetwork, false, false, {down}, "none"},
      {QVCachePolicyCacheElseNetwork, true, false, {hit}, "cache"},
      {QVCachePolicyNetworkElseCache, false, true, {net}, "net"},
      {QVCachePolicyNetworkElseCache, true, true, {net}, "net"},
      {QVCachePolicyNetworkElseCache, false, false, {miss}, "none"},
      {QVCachePolicyNetworkElseCache, true, false, {hit}, "cache"},
      {QVCachePolicyCacheThenNetwork, false, true, {miss, net}, "net"},
      {QVCachePolicyCacheThenNetwork, true, true, {hit, net}, "net"},
      {QVCachePolicyCacheThenNetwork, false, false, {miss, down}, "none"},
      {QVCachePolicyCacheThenNetwork, true, false, {hit, down}, "cache"},
      {static_cast<QVCachePolicy>(9), true, true, {net}, "cache"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "policy " << c.policy << (c.filled ? " filled" : " empty")
                                    << (c.up ? " up" : " down"));
    // The cache, the recorded callbacks and the request log are reset so that each case starts
    // from the same state.
    QVNetwork::removeAllHttpCache();
    calls.clear();
    server.clearLog();
    // A refused URL makes the fetch fail without reaching the server.
    const auto url = c.up ? server.url("/api") : net_test::refusedURL("/api");
    const Json params{{"id", 7}};
    if (c.filled) QVNetwork::setHttpCache(Json{{"v", "cache"}}, url, params);
    // Pumped so that the cache write has landed before the request reads it.
    p.runUntilIdle();
    QVNetwork::GETWithURL(url, params, Json(), c.policy, record());
    p.runUntilIdle();
    EXPECT_EQ(calls, c.expect);
    EXPECT_EQ(stored(QVNetwork::cacheKeyWithURLParameters(url, params)), c.storedAfter);
    // Only CacheOnly, and CacheElseNetwork with a stored entry, answer without a fetch. The count
    // is checked only when up, since a refused URL never reaches the server.
    const bool cacheOnly = c.policy == QVCachePolicyCacheOnly || (c.policy == QVCachePolicyCacheElseNetwork && c.filled);
    if (c.up) {
      EXPECT_EQ(server.count("/api"), cacheOnly ? 0u : 1u);
    }
  }
}

TEST_F(QVNetworkTest, CacheKeysFollowTheParametersAndIgnoreTimeAndTs) {
  QVNetwork::setFiltrationCacheKey({"time", "ts"});
  const auto url = server.url("/api");
  // With no parameters the key is the URL itself, while an empty object still appends "{}" before
  // hashing.
  EXPECT_EQ(QVNetwork::cacheKeyWithURLParameters(url, Json()), url);
  EXPECT_EQ(QVNetwork::cacheKeyWithURLParameters(url, Json::object()), plat::net::md5Hex(url + "{}"));
  EXPECT_EQ(QVNetwork::cacheKeyWithURLParameters(url, Json{{"a", 1}}), plat::net::md5Hex(url + R"({"a":1})"));
  // Key order does not matter and the filtered keys are dropped, so both forms reduce to a and b
  // alone; a different b changes the key.
  const auto key = QVNetwork::cacheKeyWithURLParameters(url, Json::parse(R"({"b":2,"a":1,"time":5})"));
  EXPECT_EQ(key, QVNetwork::cacheKeyWithURLParameters(url, Json::parse(R"({"a":1,"ts":9,"b":2})")));
  EXPECT_NE(key, QVNetwork::cacheKeyWithURLParameters(url, Json::parse(R"({"a":1,"b":3})")));

  // A request with other "time" and "ts" values is answered from the entry the first one stored.
  QVNetwork::GETWithURL(url, Json::parse(R"({"b":2,"a":1,"time":5})"), QVCachePolicyNetworkOnly, record());
  // The first request stores under the key of a=1, b=2. The second, sent with ts 6, finds that
  // entry, so the server sees only one request.
  p.runUntilIdle();
  QVNetwork::GETWithURL(url, Json::parse(R"({"a":1,"b":2,"ts":6})"), QVCachePolicyCacheElseNetwork, record());
  p.runUntilIdle();
  EXPECT_EQ(calls, (std::vector<Call>{{"net", false, false}, {"net", true, false}}));
  EXPECT_EQ(server.count("/api"), 1u);
}

// The cache key of an encrypted POST comes from the URL and the key body's text, not from the body
// that is sent.
TEST_F(QVNetworkTest, EncryptedPostsAreKeyedByTheirCacheKeyBody) {
  const auto url = server.url("/enc");
  EXPECT_EQ(QVNetwork::cacheKeyWithURLEncryptedBody(url, Json("abc")), plat::net::md5Hex(url + "abc"));
  // A binary key body that is not UTF-8 is still hashed, through the text form the expected value
  // shows.
  const std::vector<std::uint8_t> notUtf8{0xff, 0xfe, 0x00};
  EXPECT_EQ(QVNetwork::cacheKeyWithURLEncryptedBody(url, Json::binary(notUtf8)),
            plat::net::md5Hex(url + "//4A"));

  QVNetwork::POSTWithURL(url, Json("body-1"), Json("same-key"), Json(), QVCachePolicyNetworkOnly, record());
  p.runUntilIdle();
  // The body differs but the key body is the same, so the first reply answers and body-2 never
  // reaches the server.
  QVNetwork::POSTWithURL(url, Json("body-2"), Json("same-key"), Json(), QVCachePolicyCacheElseNetwork, record());
  p.runUntilIdle();
  EXPECT_EQ(calls, (std::vector<Call>{{"enc:body-1", false, false}, {"enc:body-1", true, false}}));
  EXPECT_EQ(server.count("/enc"), 1u);
  auto entry = QVNetwork::responseCache().objectForKeySync(QVNetwork::cacheKeyWithURLEncryptedBody(url, Json("same-key")));
  ASSERT_TRUE(entry);
  // The stored answer carries the HTTP status under _statusCode.
  EXPECT_EQ((*entry)["_statusCode"], 200);
}

// The body of an encrypted POST's error answer comes with the error and is stored, with its
// status, under the cache-key body, as every answer with an object is on this path.
TEST_F(QVNetworkTest, EncryptedAnswersCarryTheirStatusAndAreStoredWithIt) {
  const auto url = server.url("/enc");
  QVResponseObject object;
  QVError error;
  auto keep = [&](QVResponseObject o, bool, const QVError& e) {
    object = o;
    error = e;
  };
  // A 500 still hands over its body object with _statusCode added, next to an error that carries
  // the status, and the entry is stored as well.
  QVNetwork::POSTWithURL(url, Json("fail"), Json("k-fail"), Json(), QVCachePolicyNetworkOnly, keep);
  p.runUntilIdle();
  ASSERT_TRUE(object);
  EXPECT_EQ((*object)["_statusCode"], 500);
  EXPECT_EQ((*object)["detail"], "boom");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->httpStatus, 500);
  auto entry = QVNetwork::responseCache().objectForKeySync(QVNetwork::cacheKeyWithURLEncryptedBody(url, Json("k-fail")));
  ASSERT_TRUE(entry);
  EXPECT_EQ((*entry)["_statusCode"], 500);
  EXPECT_EQ((*entry)["detail"], "boom");

  // An array answer comes back unchanged, with no status field added and no error.
  QVNetwork::POSTWithURL(url, Json("array"), Json("k-array"), Json(), QVCachePolicyNetworkOnly, keep);
  p.runUntilIdle();
  ASSERT_TRUE(object);
  EXPECT_EQ(*object, Json::parse("[1,2]"));
  EXPECT_FALSE(error);

  // Wrong body types end the call and send nothing; the failure comes on the main thread, as
  // every other answer does, also for a call made on another thread.
  server.clearLog();
  struct Case {
    Json body, keyBody;
    const char* description;
  } cases[] = {{Json{{"not", "text"}}, Json("k"), "Invalid body data type"},
               {Json("x"), Json(42), "Invalid cache key body data type"}};
  // Each bad call is made on another thread. After join its callback has not yet run; it runs
  // during runUntilIdle, on the main thread.
  const auto mainThread = std::this_thread::get_id();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    error.reset();
    std::optional<std::thread::id> calledOn;
    std::thread caller([&] {
      QVNetwork::POSTWithURL(url, c.body, c.keyBody, Json(), QVCachePolicyNetworkOnly,
                             [&](QVResponseObject o, bool cached, const QVError& e) {
                               calledOn = std::this_thread::get_id();
                               keep(std::move(o), cached, e);
                             });
    });
    caller.join();
    EXPECT_FALSE(calledOn);
    p.runUntilIdle();
    ASSERT_TRUE(calledOn);
    EXPECT_EQ(*calledOn, mainThread);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, "QVNetwork");
    EXPECT_EQ(error->code, -1);
    EXPECT_EQ(error->description, c.description);
  }
  // Neither bad call sent a request, counting from clearLog.
  EXPECT_EQ(server.count("/enc"), 0u);
}

// Hostile answers end in the failure path and leave nothing in the response cache: JSON nested
// too deeply is refused as it is read, bodies over the limit fail while they arrive.
TEST_F(QVNetworkTest, HostileAnswersFailAndAreNeverStored) {
  // 64u << 20 is 64 MiB of data once inflated, served gzip-encoded; the request must fail at the
  // body limit instead of reading it whole.
  const std::string bomb = net_test::gzipBomb(64u << 20);
  // 100000 nested brackets, far past plat::kMaxJsonDepth.
  server.on("GET", "/deep", [](const net_test::Request&) { return net_test::Reply{200, net_test::deepBrackets(100000)}; });
  // /deepish and /fits wrap brackets one level apart in the same object. The deeper one fails and
  // the other is read and stored, which pins the depth limit.
  server.on("GET", "/deepish", [](const net_test::Request&) {
    return net_test::Reply{200, "{\"d\":" + net_test::deepBrackets(plat::kMaxJsonDepth) + "}"};
  });
  server.on("GET", "/fits", [](const net_test::Request&) {
    return net_test::Reply{200, "{\"d\":" + net_test::deepBrackets(plat::kMaxJsonDepth - 1) + "}"};
  });
  server.on("GET", "/bomb", [&](const net_test::Request&) {
    net_test::Reply r{200, bomb, "application/octet-stream"};
    r.headers = {{"Content-Encoding", "gzip"}};
    return r;
  });
  // 64 KiB of spaces sent without end, so only the size limit can stop it.
  server.on("GET", "/endless", [](const net_test::Request&) {
    net_test::Reply r{200, std::string(1 << 16, ' '), "application/json"};
    r.endless = true;
    return r;
  });
  struct Case {
    const char* path;
    bool fails;
  } cases[] = {{"/deep", true}, {"/deepish", true}, {"/bomb", true}, {"/endless", true}, {"/fits", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto url = server.url(c.path);
    QVResponseObject object;
    QVError error;
    int callbacks = 0;
    QVNetwork::GETWithURL(url, Json::object(), Json(), QVCachePolicyNetworkOnly,
                          [&](QVResponseObject o, bool, const QVError& e) {
                            ++callbacks;
                            object = o;
                            error = e;
                          });
    p.runUntilIdle();
    // Every case, failing or not, gives exactly one callback.
    ASSERT_EQ(callbacks, 1);
    const auto key = QVNetwork::cacheKeyWithURLParameters(url, Json::object());
    if (!c.fails) {
      EXPECT_FALSE(error);
      EXPECT_NE(stored(key), "none");
      continue;
    }
    EXPECT_TRUE(error);
    EXPECT_FALSE(object);
    EXPECT_EQ(stored(key), "none");
  }
  // Peak memory under 1 GiB shows that the bomb and endless bodies were not held whole.
  EXPECT_LT(net_test::peakResidentBytes(), 1LL << 30);

  // A value built deeper than any reader allows is not encoded into the cache either.
  Json deep = Json::array();
  // Wrapping an empty array kMaxJsonDepth times gives kMaxJsonDepth + 1 levels, one past the
  // limit.
  for (std::size_t i = 0; i < plat::kMaxJsonDepth; ++i) deep = Json::array({std::move(deep)});
  const auto url = server.url("/built");
  QVNetwork::setHttpCache(deep, url, Json::object());
  p.runUntilIdle();
  EXPECT_EQ(stored(QVNetwork::cacheKeyWithURLParameters(url, Json::object())), "none");
}

TEST_F(QVNetworkTest, AStoredEntryTheValidatorRefusesGoesToTheNetwork) {
  const auto url = server.url("/api");
  // The entry is stored before the validator is set, so the check happens when the entry is read,
  // not when it is written.
  QVNetwork::setHttpCache(Json{{"v", "stale"}, {"_statusCode", 403}}, url, Json());
  p.runUntilIdle();
  // The stored 403 fails this validator, which treats a missing _statusCode as 200.
  // CacheElseNetwork therefore fetches and gives no cache callback.
  QVNetwork::setCacheValidator([](const std::string&, const Json& entry) { return entry.value("_statusCode", 200) == 200; });
  QVNetwork::GETWithURL(url, Json(), QVCachePolicyCacheElseNetwork, record());
  p.runUntilIdle();
  EXPECT_EQ(calls, (std::vector<Call>{{"net", false, false}}));
}

TEST_F(QVNetworkTest, LiveTasksAreListedAndCancelledWithOneCallbackEach) {
  server.on("GET", "/slow", [](const net_test::Request&) {
    net_test::Reply r{200, std::string(1000, ' ')};
    // The reply stalls, which keeps all three tasks open until they are cancelled.
    r.stallAfter = 1;
    return r;
  });
  QVNetwork::GETWithURL(server.url("/slow?a=1"), Json(), QVCachePolicyIgnoreCache, record());
  QVNetwork::GETWithURL(server.url("/slow?b=2"), Json(), QVCachePolicyIgnoreCache, record());
  QVNetwork::GETWithURL(server.url("/slow?c=3"), Json(), QVCachePolicyIgnoreCache, record());
  // Tasks are listed as soon as the calls return, before any pumping.
  EXPECT_EQ(QVNetwork::allSessionTask().size(), 3u);
  // nullopt cancels nothing, and the URL ending in "?b" matches only the b=2 task.
  QVNetwork::cancelRequestWithURL(std::nullopt);
  QVNetwork::cancelRequestWithURL(server.url("/slow?b"));
  EXPECT_EQ(QVNetwork::allSessionTask().size(), 2u);
  QVNetwork::cancelAllRequest();
  EXPECT_TRUE(QVNetwork::allSessionTask().empty());
  p.runUntilIdle();
  // Each cancelled task gives exactly one failed callback, nil and not from cache.
  EXPECT_EQ(calls, (std::vector<Call>(3, Call{"nil", false, true})));
  EXPECT_TRUE(QVNetwork::allSessionTask().empty());
}

TEST_F(QVNetworkTest, AnUnknownMethodEndsWithAnError) {
  // Method 6 is not a known method, so the call ends in an error and sends nothing.
  QVNetwork::HTTPWithMethod(6, server.url("/api"), Json(), QVCachePolicyNetworkOnly, record());
  p.runUntilIdle();
  EXPECT_EQ(calls, (std::vector<Call>{{"nil", false, true}}));
  EXPECT_EQ(server.count("/api"), 0u);
}

// Defaults set once reach later requests: the launch header and the per-call X-Extra both arrive,
// and the plain POST body is the parameters as JSON.
TEST_F(QVNetworkTest, LaunchDefaultsReachEveryRequest) {
  QVNetwork::setHeadr(Json{{"User-Agent", "vexo/1.0 (phone; iOS 17; Scale/3.00)"}});
  QVNetwork::setRequestTimeoutInterval(10);
  QVNetwork::setCostLimit(1000000000);
  QVNetwork::setLogEnabled(false);
  QVNetwork::POSTWithURL(server.url("/api2"), Json{{"k", 1}}, Json{{"X-Extra", "1"}}, QVCachePolicyIgnoreCache,
                         record());
  p.runUntilIdle();
  auto got = server.requests().back();
  EXPECT_EQ(got.header("user-agent"), "vexo/1.0 (phone; iOS 17; Scale/3.00)");
  EXPECT_EQ(got.header("x-extra"), "1");
  EXPECT_EQ(Json::parse(got.body), (Json{{"k", 1}}));
  // The session and the cache report back the values set above.
  EXPECT_EQ(QVNetwork::sessionManager().timeout(), 10);
  EXPECT_EQ(QVNetwork::responseCache().costLimit(), 1000000000);
}

TEST_F(QVNetworkTest, CacheSizeAndRemoval) {
  QVNetwork::setHttpCache(Json{{"v", std::string(300, 'x')}}, server.url("/api"), Json());
  p.runUntilIdle();
  // Greater than 300 because the stored value alone holds 300 characters.
  EXPECT_GT(QVNetwork::getAllHttpCacheSize(), 300);
  QVNetwork::removeAllHttpCache();
  EXPECT_EQ(QVNetwork::getAllHttpCacheSize(), 0);
}

// A cache version moves the response cache to a folder named with the version in parentheses,
// where the earlier entry is not seen. Turning versioning off returns to the plain folder, where
// that entry still is.
TEST_F(QVNetworkTest, AVersionedCacheIsASeparateFolder) {
  const auto caches = p.ctx().sandbox().caches();
  QVNetwork::setHttpCache(Json{{"v", "plain"}}, "u", Json());
  p.runUntilIdle();
  QVNetwork::setCacheVersion("2.1");
  EXPECT_EQ(QVNetwork::responseCache().folder(), caches / "QVNetworkResponseCache(2.1)");
  EXPECT_EQ(QVNetwork::getAllHttpCacheSize(), 0);
  QVNetwork::setCacheVersionEnabled(false);
  EXPECT_EQ(QVNetwork::responseCache().folder(), caches / "QVNetworkResponseCache");
  EXPECT_GT(QVNetwork::getAllHttpCacheSize(), 0);
}

TEST_F(QVNetworkTest, ReachabilityValuesOfTheBlock) {
  std::vector<QVNetworkStatus> seen;
  // The block receives each status change in order, delivered when the platform is pumped, while
  // the is* checks read the status at once.
  QVNetwork::getNetworkStatusWithBlock([&](QVNetworkStatus s) { seen.push_back(s); });
  auto& r = plat::net::reachability(p.ctx());
  r.setStatus(plat::net::ReachabilityStatus::NotReachable);
  EXPECT_FALSE(QVNetwork::isNetwork());
  r.setStatus(plat::net::ReachabilityStatus::ViaWWAN);
  EXPECT_TRUE(QVNetwork::isWWANNetwork());
  r.setStatus(plat::net::ReachabilityStatus::ViaWiFi);
  EXPECT_TRUE(QVNetwork::isWiFiNetwork());
  p.runUntilIdle();
  EXPECT_EQ(seen, (std::vector<QVNetworkStatus>{QVNetworkStatusNotReachable, QVNetworkStatusReachableViaWWAN,
                                                 QVNetworkStatusReachableViaWiFi}));
}

// Downloads are saved under Documents/QVDownloader by the last component of the URL path, with the
// query dropped.
TEST_F(QVNetworkTest, DownloadsLandInTheFolderUnderTheURLsLastComponent) {
  server.on("GET", "/files/track.mp3", [](const net_test::Request&) { return net_test::Reply{200, "ID3data", "audio/mpeg"}; });
  const auto folder = (p.ctx().sandbox().documents() / "QVDownloader").string();
  std::vector<std::optional<std::string>> paths;
  auto keep = [&](std::optional<std::string> path, const QVError& e) {
    EXPECT_FALSE(e);
    paths.push_back(path);
  };
  QVNetwork::downloadWithURL(server.url("/files/track.mp3?sig=1"), "", nullptr, keep);
  p.runUntilIdle();
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0], "file://" + folder + "/track.mp3");
  // Already there: answered at once with its path, nothing fetched.
  QVNetwork::downloadWithURL(server.url("/files/track.mp3"), "", nullptr, keep);
  // The second answer comes before any pumping, as a plain path without the scheme, and the server
  // count stays at 1.
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(paths[1], folder + "/track.mp3");
  EXPECT_EQ(server.count("/files/track.mp3"), 1u);
}

}  // namespace

namespace {

// Uploads are multipart POSTs; parts are keyed by filename, or by name for plain fields.
TEST_F(QVNetworkTest, UploadsAreMultipartPostsOfTheFileAndTheImages) {
  server.on("POST", "/upload", [](const net_test::Request&) { return net_test::Reply{200, R"({"v":"up"})"}; });
  const auto file = p.ctx().sandbox().temporary() / "note.txt";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // upload reads it.
  std::ofstream(file) << "hello";
  std::vector<std::int64_t> progress;
  QVNetwork::uploadFileWithURL(server.url("/upload"), Json{{"k", "v"}}, "file", "file://" + file.string(),
                               [&](std::int64_t done, std::int64_t) { progress.push_back(done); }, record());
  p.runUntilIdle();
  using Part = net_test::Request::Part;
  // Reads only the latest request, so after the image upload sent holds just that upload's parts.
  auto parts = [&] {
    std::map<std::string, Part> byFile;
    const auto last = server.requests().back();
    for (const auto& part : last.parts) byFile[part.filename.empty() ? part.name : part.filename] = part;
    return byFile;
  };
  auto sent = parts();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent["k"].content, "v");
  EXPECT_EQ(sent["note.txt"].name, "file");
  EXPECT_EQ(sent["note.txt"].content, "hello");
  // The five-byte file gives a single progress report.
  EXPECT_EQ(progress.size(), 1u);

  // Two 2x2 images, each sent as a JPEG part named from the "photo" prefix and its index.
  auto red = std::make_shared<const plat::net::DecodedImage>(
      plat::net::DecodedImage{2, 2, std::vector<std::uint8_t>(16, 200)});
  QVNetwork::uploadImageURL(server.url("/upload"), Json(), {red, red}, "images", "photo", std::nullopt, nullptr,
                            record());
  p.runUntilIdle();
  sent = parts();
  ASSERT_EQ(sent.size(), 2u);
  for (const char* file : {"photo0.jpeg", "photo1.jpeg"}) {
    SCOPED_TRACE(file);
    EXPECT_EQ(sent[file].name, "images");
    EXPECT_EQ(sent[file].contentType, "image/jpeg");
    EXPECT_EQ(sent[file].content.substr(0, 2), "\xff\xd8");
  }

  // A missing file ends in a failed callback, which is recorded third.
  QVNetwork::uploadFileWithURL(server.url("/upload"), Json(), "file", "/no/such/file", nullptr, record());
  p.runUntilIdle();
  EXPECT_EQ(calls, (std::vector<Call>{{"up", false, false}, {"up", false, false}, {"nil", false, true}}));
}

}  // namespace
