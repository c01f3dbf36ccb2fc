// The curl client and the JSON session against a loopback server.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "hostile_fixtures.h"
#include "loopback_server.h"
#include "plat/json.h"
#include "plat/net/http_client.h"
#include "plat/net/http_session.h"
#include "plat/strings.h"
#include "plat_test/test_platform.h"

using namespace plat::net;
using plat::Json;

namespace {

// Records what one completion delivered: how many times it ran, the response and error it was
// given, and whether it ran on the main queue.
struct Done {
  int calls = 0;
  HttpResponse response;
  std::optional<NetError> error;
  bool onMain = false;
};

class HttpClientTest : public ::testing::Test {
 protected:
  net_test::LoopbackServer server;
  plat_test::TestPlatform p;
  // Members are initialised in declaration order, so this reference is taken only after the
  // platform `p` above it exists.
  HttpClient& client = httpClient(p.ctx());

  // The callback captures `d` by reference. That holds only because `runUntilIdle` drives the
  // platform until nothing is left, so the callback has already run, or never will, before `d` is
  // returned.
  Done run(HttpRequest req) {
    Done d;
    client.start(std::move(req), [&](HttpResponse r, std::optional<NetError> e) {
      ++d.calls;
      d.response = std::move(r);
      d.error = std::move(e);
      d.onMain = p.ctx().dispatcher().main().isCurrent();
    });
    p.runUntilIdle();
    return d;
  }
};

TEST_F(HttpClientTest, EachMethodReachesTheServerWithItsBody) {
  struct Case {
    const char* method;
    std::string body;
    bool expectBodyBack;
  } cases[] = {{"GET", "", true}, {"POST", "{\"a\":1}", true}, {"PUT", "put-body", true},
               {"PATCH", "patch-body", true}, {"DELETE", "", true}, {"HEAD", "", false}};
  // One echo handler per method, answering "METHOD:body", so each case can check both the method
  // and the body that arrived.
  for (const char* m : {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE"})
    server.on(m, "/echo", [](const net_test::Request& r) {
      return net_test::Reply{200, r.method + ":" + r.body, "text/plain"};
    });
  // HEAD is last among the methods but fifth in the cases; a HEAD answer carries no body, so its
  // expected echo is empty.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    HttpRequest req;
    req.method = c.method;
    req.url = server.url("/echo");
    req.body = c.body;
    auto d = run(req);
    ASSERT_EQ(d.calls, 1);
    EXPECT_FALSE(d.error);
    EXPECT_TRUE(d.onMain);
    EXPECT_EQ(d.response.status, 200);
    if (c.expectBodyBack) EXPECT_EQ(d.response.body, std::string(c.method) + ":" + c.body);
    else EXPECT_EQ(d.response.body, "");
    EXPECT_EQ(server.requests().back().method, c.method);
  }
  // After every completion has run, the client holds no task.
  EXPECT_EQ(client.activeCount(), 0u);
}

// An id put into a fixed path as one segment reaches the server as that one literal segment:
// the client resolves no dot segment it was encoded from, and squashes nothing around it.
TEST_F(HttpClientTest, AnIdInAPathReachesTheServerAsOneLiteralSegment) {
  // `target` is the raw request target the server saw, byte for byte. For example, ".." encodes to
  // "%2E%2E" and must not be resolved away to "/items/tail", and the empty id leaves "//"
  // unsquashed.
  struct Case {
    const char* id;
    const char* target;
  } cases[] = {
      {".", "/items/%2E/tail"},
      {"..", "/items/%2E%2E/tail"},
      {"...", "/items/.../tail"},
      {"a/..", "/items/a%2F../tail"},
      {"%2e%2e", "/items/%252e%252e/tail"},
      {"", "/items//tail"},
      {"42", "/items/42/tail"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    HttpRequest req;
    // Only the id is encoded; the fixed path pieces around it are joined as they are.
    req.url = server.url("/items/") + plat::str::percentEncode(c.id, true) + "/tail";
    auto d = run(req);
    ASSERT_EQ(d.calls, 1);
    ASSERT_FALSE(server.requests().empty());
    EXPECT_EQ(server.requests().back().target, c.target);
  }
}

// Requests run one after another on the handles the client keeps: none carries the method,
// body or fields of the one before it.
TEST_F(HttpClientTest, EachRequestCarriesNothingOfTheOneBeforeIt) {
  // The server matches header names in lower case, so the "X-Token" sent by a case is found as
  // "x-token"; "-" marks a request without one.
  for (const char* m : {"GET", "HEAD", "POST", "PUT"})
    server.on(m, "/echo", [](const net_test::Request& r) {
      const auto token = r.headers.find("x-token");
      return net_test::Reply{200, r.method + ":" + r.body + ":" + (token == r.headers.end() ? "-" : token->second),
                             "text/plain"};
    });
  struct Case {
    const char* method;
    std::string body;
    HeaderList headers;
    // A GET following the POST that carried a body and a token must echo "GET::-". Any leftover
    // from the handle's previous request would show up in that string.
    std::string expected;  // the echoed answer
  } cases[] = {{"POST", "a-body", {{"X-Token", "t1"}}, "POST:a-body:t1"},
               {"GET", "", {}, "GET::-"},
               {"PUT", "put-body", {}, "PUT:put-body:-"},
               {"GET", "", {}, "GET::-"},
               {"HEAD", "", {{"X-Token", "t2"}}, ""},
               {"GET", "", {}, "GET::-"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.expected);
    HttpRequest req;
    req.method = c.method;
    req.url = server.url("/echo");
    req.body = c.body;
    req.headers = c.headers;
    auto d = run(req);
    ASSERT_EQ(d.calls, 1);
    EXPECT_FALSE(d.error);
    EXPECT_EQ(d.response.status, 200);
    EXPECT_EQ(d.response.body, c.expected);
    EXPECT_EQ(server.requests().back().method, c.method);
  }
}

// The server answers 302 on /old with a Location pointing at /new. The client must end with the
// second answer, and `response.url` must name the final address, not the one asked for.
TEST_F(HttpClientTest, RedirectsAreFollowed) {
  server.on("GET", "/old", [&](const net_test::Request&) {
    net_test::Reply r{302, ""};
    r.headers = {{"Location", server.url("/new")}};
    return r;
  });
  server.on("GET", "/new", [](const net_test::Request&) { return net_test::Reply{200, "moved"}; });
  HttpRequest req;
  req.url = server.url("/old");
  auto d = run(req);
  ASSERT_EQ(d.calls, 1);
  EXPECT_EQ(d.response.status, 200);
  EXPECT_EQ(d.response.body, "moved");
  EXPECT_EQ(d.response.url, server.url("/new"));
}

// RawCapture keeps the raw bytes of the request. The checks are that the empty User-Agent goes out
// as a bare "User-Agent:" line, that header order is kept, and that no Expect header is added.
TEST_F(HttpClientTest, HeadersAreSentInOrderAndAnEmptyUserAgentStaysEmpty) {
  net_test::RawCapture capture;
  HttpRequest req;
  req.url = capture.url("/h");
  req.headers = {{"User-Agent", ""}, {"X-Token", "abc"}};
  auto d = run(req);
  ASSERT_EQ(d.calls, 1);
  const auto raw = capture.raw();
  EXPECT_NE(raw.find("\r\nUser-Agent:\r\n"), std::string::npos) << raw;
  EXPECT_LT(raw.find("User-Agent:"), raw.find("X-Token: abc"));
  EXPECT_EQ(raw.find("Expect:"), std::string::npos);
}

TEST_F(HttpClientTest, TransportFailuresAreReportedOnceWithTheirCodes) {
  server.on("GET", "/stall", [](const net_test::Request&) {
    net_test::Reply r{200, std::string(100, 'x')};
    r.stallAfter = 10;
    return r;
  });
  HttpRequest refused;
  // An address nothing listens on: the failure comes before any answer, so the status stays 0.
  refused.url = net_test::refusedURL("/x");
  auto d1 = run(refused);
  ASSERT_EQ(d1.calls, 1);
  ASSERT_TRUE(d1.error);
  EXPECT_EQ(d1.error->code, kURLErrorCannotConnectToHost);
  EXPECT_EQ(d1.response.status, 0);

  // The stalling handler sends 10 of its 100 bytes and then stops, so only the 0.3-second timeout
  // can end the request.
  HttpRequest slow;
  slow.url = server.url("/stall");
  slow.timeout = 0.3;
  auto d2 = run(slow);
  ASSERT_EQ(d2.calls, 1);
  ASSERT_TRUE(d2.error);
  EXPECT_TRUE(d2.error->isTimeout());
}

// Every request has a limit on its decoded body: a gzip answer that inflates past it, an endless
// body and a declared length over it all fail with the size error and no partial body.
TEST_F(HttpClientTest, BodiesOverTheirLimitFailWithTheSizeError) {
  // 64 MiB once inflated, while the assertion below keeps the compressed form under 1 MiB. This
  // case therefore exercises the decoded size, not the transfer size.
  const std::string bomb = net_test::gzipBomb(64u << 20);
  ASSERT_LT(bomb.size(), 1u << 20);
  server.on("GET", "/bomb", [&](const net_test::Request&) {
    net_test::Reply r{200, bomb, "application/octet-stream"};
    r.headers = {{"Content-Encoding", "gzip"}};
    return r;
  });
  server.on("GET", "/endless", [](const net_test::Request&) {
    net_test::Reply r{200, "", "application/json"};
    r.endless = true;
    return r;
  });
  server.on("GET", "/declared", [](const net_test::Request&) {
    return net_test::Reply{200, std::string(3u << 20, 'x'), "text/plain"};
  });
  server.on("GET", "/fits", [](const net_test::Request&) {
    return net_test::Reply{200, std::string(1u << 20, 'x'), "text/plain"};
  });
  struct Case {
    const char* path;
    // The limit is applied only when non-zero. /fits sends exactly 1 MiB against a 1 MiB limit and
    // succeeds, so a body equal to its limit passes. /declared sends 3 MiB against 2 MiB and
    // fails.
    std::int64_t limit;  // 0: the default
    bool fails;
  } cases[] = {{"/bomb", 0, true}, {"/endless", 0, true}, {"/declared", 2 << 20, true},
               {"/fits", 1 << 20, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.limit));
    HttpRequest req;
    req.url = server.url(c.path);
    req.timeout = 30;
    if (c.limit) req.maxBodyBytes = c.limit;
    auto d = run(req);
    ASSERT_EQ(d.calls, 1);
    if (!c.fails) {
      EXPECT_FALSE(d.error);
      continue;
    }
    ASSERT_TRUE(d.error);
    EXPECT_EQ(d.error->code, kURLErrorDataLengthExceedsMaximum);
    // On the size error nothing read before the limit is handed back.
    EXPECT_TRUE(d.response.body.empty());
  }
}

TEST_F(HttpClientTest, CancelEndsTheTaskOnceWithACancelledError) {
  server.on("GET", "/stall", [](const net_test::Request&) {
    net_test::Reply r{200, std::string(100, 'x')};
    r.stallAfter = 10;
    return r;
  });
  int calls = 0;
  std::optional<NetError> error;
  HttpRequest req;
  req.url = server.url("/stall");
  // `cancel` is called before the platform runs at all, so the task ends with the cancelled error
  // rather than any transfer result.
  auto task = client.start(req, [&](HttpResponse, std::optional<NetError> e) {
    ++calls;
    error = e;
  });
  task->cancel();
  p.runUntilIdle();
  task->cancel();  // a second cancel after the end does nothing
  p.runUntilIdle();
  EXPECT_EQ(calls, 1);
  ASSERT_TRUE(error);
  EXPECT_TRUE(error->isCancelled());
  EXPECT_TRUE(task->isFinished());
}

// All 200 tasks are started before the platform runs once. The `i` captured by value ties each
// completion to its own slot, and each slot must be hit exactly once with its own index echoed
// back from the query.
TEST_F(HttpClientTest, TwoHundredParallelGetsShareOneWorkerAndAllFinish) {
  server.on("GET", "/n", [](const net_test::Request& r) { return net_test::Reply{200, r.query.at("i")}; });
  constexpr int kCount = 200;
  std::vector<int> calls(kCount, 0);
  std::vector<std::string> bodies(kCount);
  for (int i = 0; i < kCount; ++i) {
    HttpRequest req;
    req.url = server.url("/n?i=" + std::to_string(i));
    client.start(req, [&, i](HttpResponse r, std::optional<NetError> e) {
      ++calls[i];
      if (!e) bodies[i] = r.body;
    });
  }
  p.runUntilIdle();
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(calls[i], 1) << i;
    EXPECT_EQ(bodies[i], std::to_string(i)) << i;
  }
  EXPECT_EQ(client.activeCount(), 0u);
  EXPECT_EQ(server.count("/n"), static_cast<std::size_t>(kCount));
}

// Without libcurl each transfer, started while the client tries to open it (at its first
// transfer) or after, ends once on its queue with an error that names the library; nothing is
// sent and a partial download stays for a resume.
TEST_F(HttpClientTest, WithoutTheLibraryEveryTransferFailsOnceSayingSo) {
  server.on("GET", "/echo", [](const net_test::Request&) { return net_test::Reply{200, "ok", "text/plain"}; });
  CurlOptions options;
  // A library name that no system provides, so opening libcurl fails.
  options.libraryNames = {"libvexo-absent-curl.so.4"};
  auto missing = makeCurlHttpClient(p.ctx().dispatcher(), options);
  // A three-byte partial file beside the destination, shaped as a resume would find it. It must
  // survive both failed rounds untouched.
  const auto dest = p.ctx().sandbox().documents() / "chapter.mp3";
  const auto part = dest.string() + ".download";
  std::filesystem::create_directories(dest.parent_path());
  std::FILE* f = std::fopen(part.c_str(), "wb");
  ASSERT_TRUE(f);
  std::fputs("abc", f);
  std::fclose(f);
  // Round 0 starts its transfers while the client first tries to open the library; round 1 starts
  // them after that attempt has failed. Both rounds must fail the same way.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    Done request;
    HttpRequest req;
    req.url = server.url("/echo");
    missing->start(req, [&](HttpResponse r, std::optional<NetError> e) {
      ++request.calls;
      request.response = std::move(r);
      request.error = std::move(e);
      request.onMain = p.ctx().dispatcher().main().isCurrent();
    });
    int downloads = 0;
    std::optional<NetError> downloadError;
    std::optional<std::filesystem::path> file;
    DownloadRequest dl;
    dl.url = server.url("/echo");
    dl.destination = dest;
    dl.resume = true;
    // `resume` is set, so a working client would build on the ".download" file. Here the download
    // must fail without a path and without touching that file.
    missing->download(dl, nullptr, [&](std::optional<std::filesystem::path> path, long, std::optional<NetError> e) {
      ++downloads;
      file = path;
      downloadError = e;
    });
    p.runUntilIdle();
    ASSERT_EQ(request.calls, 1);
    ASSERT_TRUE(request.error);
    EXPECT_NE(request.error->description.find("libcurl"), std::string::npos) << request.error->description;
    EXPECT_FALSE(request.error->isCancelled());
    EXPECT_EQ(request.response.status, 0);
    EXPECT_TRUE(request.onMain);
    ASSERT_EQ(downloads, 1);
    ASSERT_TRUE(downloadError);
    EXPECT_NE(downloadError->description.find("libcurl"), std::string::npos) << downloadError->description;
    EXPECT_FALSE(file);
  }
  EXPECT_EQ(missing->activeCount(), 0u);
  // The server never saw a request, and no destination file was made.
  EXPECT_EQ(server.count("/echo"), 0u);
  EXPECT_FALSE(std::filesystem::exists(dest));
  std::FILE* kept = std::fopen(part.c_str(), "rb");
  ASSERT_TRUE(kept);
  // Zero-filled, so three bytes read leave a terminated string to compare; reading exactly 3 bytes
  // also shows the file did not grow.
  char text[8] = {0};
  EXPECT_EQ(std::fread(text, 1, sizeof text, kept), 3u);
  std::fclose(kept);
  EXPECT_STREQ(text, "abc");
}

// --- the JSON session

class HttpSessionTest : public HttpClientTest {
 protected:
  // The session sends through the fixture's client and delivers its completions on the main queue.
  HttpSession session{client, p.ctx().dispatcher().main()};

  struct Result {
    int calls = 0;
    std::shared_ptr<const Json> object;
    std::optional<NetError> error;
  };
  // `headers` is optional; when given, its fields go with the request alongside the session's
  // defaults.
  Result call(const std::string& method, const std::string& path, const Json& params,
              const HeaderList* headers = nullptr) {
    Result r;
    session.dataTask(method, server.url(path), params, headers,
                     [&](std::shared_ptr<const Json> o, const HttpResponse&, std::optional<NetError> e) {
                       ++r.calls;
                       r.object = o;
                       r.error = e;
                     });
    p.runUntilIdle();
    return r;
  }
};

TEST_F(HttpSessionTest, ParametersGoIntoTheQueryOrTheJsonBody) {
  server.on("GET", "/q", [](const net_test::Request& r) { return net_test::Reply{200, Json{{"target", r.target}}.dump()}; });
  server.on("POST", "/q", [](const net_test::Request& r) {
    return net_test::Reply{200, Json{{"body", r.body}, {"type", r.header("content-type")}}.dump()};
  });
  auto get = call("GET", "/q", Json{{"b", "x y"}, {"a", 1}, {"list", {1, 2}}, {"flag", true}});
  ASSERT_TRUE(get.object);
  // Query keys come out in sorted order whatever order the parameters were given in. The space
  // becomes %20, true becomes 1, and each array element repeats the key with "[]" encoded as
  // %5B%5D.
  EXPECT_EQ((*get.object)["target"], "/q?a=1&b=x%20y&flag=1&list%5B%5D=1&list%5B%5D=2");
  auto post = call("POST", "/q", Json{{"k", "v"}});
  ASSERT_TRUE(post.object);
  // The body is compared as parsed JSON, so spacing or key order in the sent text does not matter.
  EXPECT_EQ(Json::parse((*post.object)["body"].get<std::string>()), (Json{{"k", "v"}}));
  EXPECT_EQ((*post.object)["type"], "application/json");
}

TEST_F(HttpSessionTest, DefaultHeadersComeFirstAndRequestFieldsReplaceThem) {
  server.on("GET", "/h", [](const net_test::Request&) { return net_test::Reply{200, "{}"}; });
  session.setDefaultHeader("User-Agent", "vexo/1.0");
  session.setDefaultHeader("X-A", "default");
  // A lower-case "x-a" replaces the default "X-A": names are matched without case, and the count
  // of 1 shows the field was replaced, not added twice.
  HeaderList mine{{"x-a", "mine"}};
  call("GET", "/h", Json(), &mine);
  auto got = server.requests().back();
  EXPECT_EQ(got.header("user-agent"), "vexo/1.0");
  EXPECT_EQ(got.headers.count("x-a"), 1u);
  EXPECT_EQ(got.header("x-a"), "mine");
}

// The cases show the rules. A non-2xx answer reports its status but is still parsed when it can be
// (/500 gives an object and an error). A JSON array under text/plain is accepted. An empty 200
// gives neither object nor error. An unacceptable content type or unparsable text gives no object.
TEST_F(HttpSessionTest, AnswersAreCheckedAndParsed) {
  struct Case {
    const char* path;
    net_test::Reply reply;
    bool object;
    std::optional<std::int64_t> errorCode;
    long errorStatus;
  } cases[] = {
      {"/ok", {200, R"({"a":1})", "application/json"}, true, std::nullopt, 0},
      {"/array", {200, "[1,2]", "text/plain"}, true, std::nullopt, 0},
      {"/empty", {200, "", "application/json"}, false, std::nullopt, 0},
      {"/500", {500, R"({"detail":"boom"})", "application/json"}, true, kResponseBadStatus, 500},
      {"/404text", {404, "not json", "text/html"}, false, kResponseBadStatus, 404},
      {"/type", {200, "{}", "application/octet-stream"}, false, kResponseUnacceptableType, 200},
      {"/garbage", {200, "{nope", "application/json"}, false, kResponseCannotParse, 200},
  };
  for (const auto& c : cases) {
    server.on("GET", c.path, [reply = c.reply](const net_test::Request&) { return reply; });
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto r = call("GET", c.path, Json());
    ASSERT_EQ(r.calls, 1);
    EXPECT_EQ(static_cast<bool>(r.object), c.object);
    ASSERT_EQ(r.error.has_value(), c.errorCode.has_value());
    if (c.errorCode) {
      EXPECT_EQ(r.error->code, *c.errorCode);
      EXPECT_EQ(r.error->httpStatus, c.errorStatus);
    }
  }
}

// Long plain string values are read by a faster path; the result (or the refusal) must be the
// reader's own for every shape around them.
TEST(HttpSessionParse, LongStringValuesReadAsTheJsonReaderReadsThem) {
  // Both strings are long enough to take the faster path. `big2` ends in '~' so that its last byte
  // differs from the run of letters before it.
  const std::string big(5000, 'a');
  const std::string big2 = std::string(4999, 'b') + "~";
  const std::vector<std::string> bodies = {
      R"({"payload":")" + big + R"("})",
      R"( [ ")" + big + R"(" , {"k": [")" + big2 + R"(", 1, -2.5e3, null]}, true ] )",
      R"({")" + big + R"(": ")" + big2 + R"("})",                        // a long key stays as it is
      R"({"a":")" + big + R"(","a":")" + big2 + R"("})",                  // the last duplicate wins
      R"({"s":")" + big + R"(\n", "t":")" + big2 + R"("})",               // escapes take the reader's path
      R"({"s":")" + big + "\xC3\xA9" + R"(", "t":")" + big2 + R"("})",     // non-ASCII too
      R"({"s":")" + big + "\x01" + R"("})",                                // a control character: refused
      R"({"s":")" + big + R"(" "t":1})",                                   // missing comma: refused
      R"({"s":")" + big + R"(")",                                          // unterminated object
      R"({"s":")" + big,                                                   // unterminated string
      R"({"s":")" + big + R"("} trailing)",
  };
  plat_test::TestPlatform p;
  auto& client = plat::net::httpClient(p.ctx());
  HttpSession session{client, p.ctx().dispatcher().main()};
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    SCOPED_TRACE(i);
    HttpResponse response;
    response.status = 200;
    response.headers = {{"Content-Type", "application/json"}};
    response.body = bodies[i];
    std::shared_ptr<const Json> object;
    std::optional<NetError> error;
    // `serialize` is called directly on a made-up response, with no network involved, so each
    // body's outcome comes from the parser alone.
    session.serialize(response, std::nullopt, object, error);
    // Parsed without a callback and without exceptions, so a body the reader refuses yields a
    // discarded value. That discarded value decides which outcome the session must match.
    const Json expected = Json::parse(bodies[i], nullptr, false);
    if (expected.is_discarded()) {
      EXPECT_FALSE(object);
      ASSERT_TRUE(error);
      EXPECT_EQ(error->code, kResponseCannotParse);
    } else {
      ASSERT_TRUE(object);
      EXPECT_FALSE(error);
      EXPECT_EQ(*object, expected);
    }
  }
}

// With a parse queue the answers are parsed there and the completions still come on the main
// queue.
TEST_F(HttpClientTest, SessionWithAParseQueueDeliversOnMain) {
  server.on("GET", "/n", [](const net_test::Request& r) { return net_test::Reply{200, Json{{"t", r.target}}.dump()}; });
  // The third argument is a serial parse queue; answers are parsed there, while the test checks
  // that completions still arrive on main.
  HttpSession session{client, p.ctx().dispatcher().main(), &p.ctx().dispatcher().serial("test.answers")};
  std::vector<std::string> order;
  for (int i = 0; i < 3; ++i) {
    session.dataTask("GET", server.url("/n"), Json{{"i", i}}, nullptr,
                     [&](std::shared_ptr<const Json> o, const HttpResponse&, std::optional<NetError> e) {
                       EXPECT_TRUE(p.ctx().dispatcher().main().isCurrent());
                       order.push_back(o && !e ? (*o)["t"].get<std::string>() : "error");
                     });
    // Running until idle inside the loop finishes each request before the next starts, so `order`
    // must follow i = 0, 1, 2.
    p.runUntilIdle();
  }
  EXPECT_EQ(order, (std::vector<std::string>{"/n?i=0", "/n?i=1", "/n?i=2"}));
}

}  // namespace
