// Every fetch passes one address check in the platform's HTTP client: https always, plain http
// only for loopback in builds made for it, redirects never from https to http and never with
// credentials to another origin.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "plat/json.h"
#include "plat/net/http_client.h"
#include "plat/net/url_policy.h"
#include "plat/strings.h"
#include "plat_test/test_platform.h"
#include "service/stand_in_service.h"

using namespace plat::net;
using plat::Json;
using vexo::service::StandInService;

namespace {

TEST(AddressCheck, HttpsAlwaysAndPlainHttpOnlyForLoopbackWhenTheBuildAllowsIt) {
  struct Case {
    const char* url;
    bool withLoopback, withoutLoopback;
  };
  for (const auto& c : std::vector<Case>{{"https://api.example/x", true, true},
                                         {"HTTPS://API.example:8443/x", true, true},
                                         {"http://127.0.0.1:8080/api", true, false},
                                         {"http://[::1]:80/api", true, false},
                                         {"http://localhost/x", true, false},
                                         {"http://127.0.0.1.evil.example/x", false, false},
                                         {"http://user@127.0.0.1/x", false, false},
                                         {"http://example.com/x", false, false},
                                         {"ftp://127.0.0.1/x", false, false},
                                         {"file:///etc/passwd", false, false},
                                         {"javascript:alert(1)", false, false},
                                         {"https://", false, false},
                                         {"", false, false}}) {
    EXPECT_EQ(isAllowedURL(c.url, true), c.withLoopback) << c.url;
    EXPECT_EQ(isAllowedURL(c.url, false), c.withoutLoopback) << c.url;
  }
  // This test build is made with the loopback allowance.
  EXPECT_TRUE(loopbackHttpAllowed());
  // An allowed URL gives no error. A refused one gives the secure-connection-required code.
  EXPECT_FALSE(checkURL("http://127.0.0.1:1/x"));
  EXPECT_EQ(checkURL("http://example.com/x")->code, kURLErrorAppTransportSecurityRequiresSecureConnection);
  // A redirect may move from loopback http to https, but never from https down to http, even to
  // loopback.
  EXPECT_FALSE(isAllowedRedirect("https://a.example/x", "http://127.0.0.1/x"));
  EXPECT_TRUE(isAllowedRedirect("http://127.0.0.1/x", "https://a.example/x"));
  EXPECT_EQ(originOf("HTTPS://Host:443/p?q"), originOf("https://host/other"));
  EXPECT_NE(originOf("http://127.0.0.1:80/"), originOf("http://localhost/"));
}

// One plain http service and one https service are shared by every test in the suite. They are
// started once and deleted at teardown, while each test has its own platform.
class TransportTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    plain = new StandInService();
    plain->start();
    vexo::service::Options o;
    o.https = true;
    tls = new StandInService(o);
    tls->start();
  }
  static void TearDownTestSuite() {
    delete plain;
    delete tls;
    plain = tls = nullptr;
  }

  struct Result {
    int calls = 0;
    HttpResponse response;
    std::optional<NetError> error;
  };
  // The completion captures r by reference, so it has to run inside runUntilIdle, before r is
  // returned. The callers check that it ran exactly once.
  Result get(HttpClient& client, const std::string& url, HeaderList headers = {}) {
    Result r;
    HttpRequest req;
    req.url = url;
    req.headers = std::move(headers);
    req.timeout = 10;
    client.start(req, [&](HttpResponse response, std::optional<NetError> error) {
      ++r.calls;
      r.response = std::move(response);
      r.error = std::move(error);
    });
    p.runUntilIdle();
    return r;
  }
  static std::string redirect(StandInService& from, const std::string& to) {
    return from.baseUrl() + "/redirect?to=" + plat::str::percentEncode(to, true);
  }
  // The plain service's record of the latest /pages request, including the headers it received.
  static Json lastPage() { return plain->control().log()["pages"]["last"]; }
  // Counts only the plain service's page requests, so rows served by the https service expect 0.
  static int pageCount() { return plain->control().requestCount("pages"); }

  static StandInService* plain;
  static StandInService* tls;
  plat_test::TestPlatform p;
};

StandInService* TransportTest::plain = nullptr;
StandInService* TransportTest::tls = nullptr;

TEST_F(TransportTest, EveryRequestAndRedirectHopPassesTheCheck) {
  // Only trusting is given the https service's CA file. plainClient fails the TLS handshake
  // against that service.
  auto trusting = makeCurlHttpClient(p.dispatcher(), {tls->appSettings()["ca_file"].get<std::string>()});
  auto plainClient = makeCurlHttpClient(p.dispatcher());
  const std::string loopback = plain->baseUrl();
  // The same plain server under another host name, so a redirect to it changes the origin.
  const std::string otherHost = "http://localhost:" + std::to_string(plain->port());
  // Sent on every row, to see whether they survive a redirect.
  const HeaderList credentials{{"Authorization", "Bearer secret"}, {"Cookie", "dfp=abc"}};

  enum class Expect { Ok, Refused, TlsFailure };
  struct Row {
    const char* name;
    HttpClient& client;
    std::string url;
    Expect expect;
    int pagesReached;                        // requests the plain service's pages saw
    std::optional<bool> credentialsArrived;  // checked on the page's request
  };
  // Refused rows reach no page. The https-to-http redirect is refused before the http hop. A
  // cross-origin redirect reaches the page without Authorization and Cookie, while a same-origin
  // redirect keeps both.
  const std::vector<Row> rows{
      {"http to loopback (this build allows it)", *plainClient, loopback + "/pages/a", Expect::Ok, 1, std::nullopt},
      {"http to another host", *plainClient, "http://vexo.invalid/pages/a", Expect::Refused, 0, std::nullopt},
      {"https with the test CA", *trusting, tls->baseUrl() + "/pages/a", Expect::Ok, 0, std::nullopt},
      {"https with an unknown CA", *plainClient, tls->baseUrl() + "/pages/a", Expect::TlsFailure, 0, std::nullopt},
      {"redirect https to http", *trusting, redirect(*tls, loopback + "/pages/b"), Expect::Refused, 0, std::nullopt},
      {"redirect to a non-loopback http host", *plainClient, redirect(*plain, "http://example.com/pages/b"),
       Expect::Refused, 0, std::nullopt},
      {"redirect to another host", *plainClient, redirect(*plain, otherHost + "/pages/c"), Expect::Ok, 1, false},
      {"redirect on the same host", *plainClient, redirect(*plain, loopback + "/pages/d"), Expect::Ok, 1, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The services live across tests, so only the change in page count during this row is
    // compared.
    const int pagesBefore = pageCount();
    auto r = get(row.client, row.url, credentials);
    // Refused and failed requests still complete exactly once.
    ASSERT_EQ(r.calls, 1);
    switch (row.expect) {
      case Expect::Ok:
        EXPECT_FALSE(r.error) << r.error->description;
        EXPECT_EQ(r.response.status, 200);
        break;
      case Expect::Refused:
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->code, kURLErrorAppTransportSecurityRequiresSecureConnection);
        break;
      case Expect::TlsFailure:
        ASSERT_TRUE(r.error);
        EXPECT_EQ(r.error->code, kURLErrorSecureConnectionFailed);
        break;
    }
    EXPECT_EQ(pageCount() - pagesBefore, row.pagesReached);
    if (row.credentialsArrived) {
      const Json headers = lastPage()["headers"];
      EXPECT_EQ(headers.contains("Authorization"), *row.credentialsArrived) << headers.dump();
      EXPECT_EQ(headers.contains("Cookie"), *row.credentialsArrived) << headers.dump();
    }
  }
}

// A refused download also completes once, with no file and the secure-connection-required code,
// and its destination is never created.
TEST_F(TransportTest, ARefusedDownloadEndsOnceAndLeavesNoFile) {
  auto dir = plat_test::TestPlatform::makeTempDir();
  DownloadRequest req;
  req.url = "http://vexo.invalid/dl/1/1";
  req.destination = dir / "one.wav";
  int calls = 0;
  std::optional<NetError> error;
  // No progress callback is given. The completion receives the file, a long, and the error.
  httpClient(p.ctx()).download(req, nullptr, [&](std::optional<std::filesystem::path> file, long, std::optional<NetError> e) {
    ++calls;
    EXPECT_FALSE(file);
    error = e;
  });
  p.runUntilIdle();
  EXPECT_EQ(calls, 1);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code, kURLErrorAppTransportSecurityRequiresSecureConnection);
  EXPECT_FALSE(std::filesystem::exists(req.destination));
  std::filesystem::remove_all(dir);
}

}  // namespace
