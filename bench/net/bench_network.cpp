// 1 000 sequential small GETs on loopback: through QVNetwork (curl multi on its worker thread,
// completion posted to the main queue) beside the same requests with one plain curl easy
// handle, and through the platform's HTTP client alone. Prints the ratio of the first two.
#include <curl/curl.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../support/summary.h"
#include "QVNetwork.h"
#include "loopback_server.h"
#include "plat/json.h"
#include "plat/net/http_client.h"
#include "plat/net/reachability.h"
#include "plat_test/test_platform.h"

namespace {

constexpr int kRequests = 1000;
constexpr int kBlock = 1000;
constexpr int kRounds = 5;
constexpr int kSettle = 250;

net_test::LoopbackServer& server() {
  // One server for the whole program run; it is made before the first benchmark.
  static net_test::LoopbackServer s;
  static const bool routed = [] {
    s.on("GET", "/small", [](const net_test::Request&) { return net_test::Reply{200, R"({"code":200,"v":"ok"})"}; });
    return true;
  }();
  (void)routed;
  return s;
}

size_t discard(char*, size_t size, size_t n, void*) { return size * n; }

// The three ways of making the same requests, each kept ready across rounds.
class PlainCurl {
 public:
  explicit PlainCurl(const std::string& url) : easy_(curl_easy_init()) {
    curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &discard);
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    // The same HTTP exchange as the client makes: compressed answers accepted.
    curl_easy_setopt(easy_, CURLOPT_ACCEPT_ENCODING, "");
  }
  ~PlainCurl() { curl_easy_cleanup(easy_); }
  bool get() { return curl_easy_perform(easy_) == CURLE_OK; }

 private:
  CURL* easy_;
};

double nowMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

// The sides take turns, a block of requests each per round, so that a machine that slows down
// or speeds up during the run weighs on all of them alike; each side's figure is the median of
// its rounds, scaled to kRequests requests.
int main() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const auto url = server().url("/small");
  plat_test::TestPlatform p;
  plat::net::reachability(p.ctx()).setStatus(plat::net::ReachabilityStatus::ViaWiFi);
  auto& client = plat::net::httpClient(p.ctx());
  PlainCurl curl(url);
  int failures = 0;
  auto qv = [&] {
    bool ok = false;
    QVNetwork::GETWithURL(url, plat::Json(), QVCachePolicyIgnoreCache,
                          [&ok](QVResponseObject o, bool, const QVError& e) { ok = o && !e; });
    p.runUntilIdle();
    failures += ok ? 0 : 1;
  };
  auto plat = [&] {
    plat::net::HttpRequest req;
    req.url = url;
    bool ok = false;
    client.start(req, [&ok](plat::net::HttpResponse, std::optional<plat::net::NetError> e) { ok = !e; });
    p.runUntilIdle();
    failures += ok ? 0 : 1;
  };
  auto plain = [&] { failures += curl.get() ? 0 : 1; };
  struct Side {
    const char* name;
    std::function<void()> get;
    std::vector<double> rounds;
  };
  std::vector<Side> sides = {{"plain curl", plain, {}}, {"QVNetwork", qv, {}}, {"platform client", plat, {}}};
  // One block of each first: connections, libraries and caches are warm on every side.
  for (auto& side : sides)
    for (int i = 0; i < kBlock; ++i) side.get();
  for (int r = 0; r < kRounds; ++r) {
    for (auto& side : sides) {
      // Each side talks to the server over its own connection, served by its own server thread.
      // After a switch the first hundred or so requests of whichever side comes next run slower
      // while the scheduler settles the threads that now take turns (seen on plain curl after
      // plain curl on another connection too); those requests are made before the clock starts.
      for (int i = 0; i < kSettle; ++i) side.get();
      const double start = nowMs();
      for (int i = 0; i < kBlock; ++i) side.get();
      side.rounds.push_back((nowMs() - start) * kRequests / kBlock);
    }
  }
  if (failures > 0) {
    std::printf("%d requests failed\n", failures);
    return 1;
  }
  std::printf("%d sequential small GETs on loopback, median of %d rounds of %d taken in turn:\n", kRequests, kRounds,
              kBlock);
  for (const auto& side : sides) std::printf("  %-16s %8.1f ms\n", side.name, median(side.rounds));
  const double ours = median(sides[1].rounds), base = median(sides[0].rounds);
  const std::string what = "QVNetwork / plain curl, " + std::to_string(kRequests) + " sequential GETs";
  std::printf("%s: %.3f ms / %.3f ms = %.2fx (target <= 1.1x)\n", what.c_str(), ours, base, ours / base);
  bench::summaryRatio(what, ours, base, "ms", 1.1);
  return 0;
}
