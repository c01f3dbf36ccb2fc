// 1 000 sequential small GETs on loopback: through QVNetwork (curl multi on its worker thread,
// completion posted to the main queue) beside the same requests with one plain curl easy
// handle, and through the platform's HTTP client alone. Prints the ratio of the first two.
#include <curl/curl.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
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
constexpr int kWarm = 1000;      // per side, before the clock starts
constexpr int kMeasured = 5000;  // per side, taken in turn with the others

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

// The CPUs this process may run on.
std::vector<int> allowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &set)) cpus.push_back(c);
  return cpus;
}

// Keeps the calling thread, and the threads it starts from now on, on one CPU.
void pinTo(int cpu) {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(cpu, &one);
  sched_setaffinity(0, sizeof one, &one);
}

}  // namespace

// The server's threads run on one CPU and the client's (the main thread, and the HTTP client's
// worker, which the first request starts) on another, the same two for every side. Left to the
// scheduler, each side's figure depended on which CPUs its threads landed on and on how long an
// idle virtual CPU took to wake: blocks of the same side differed by up to 40% within one run.
// The sides then take turns request by request, in an order shuffled for each turn, so that a
// machine that slows down or speeds up weighs on all of them alike and no side always follows the
// same other side; each side's figure is its total, scaled to kRequests requests.
int main() {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const auto cpus = allowedCpus();
  const bool pinned = cpus.size() >= 2;
  if (pinned) pinTo(cpus[0]);
  const auto url = server().url("/small");
  if (pinned) pinTo(cpus[1]);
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
    double totalMs = 0;
  };
  std::vector<Side> sides = {{"plain curl", plain}, {"QVNetwork", qv}, {"platform client", plat}};
  // Connections, libraries and caches are warm on every side before the clock starts.
  for (auto& side : sides)
    for (int i = 0; i < kWarm; ++i) side.get();
  std::mt19937 shuffle(53);
  std::vector<std::size_t> order(sides.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  for (int i = 0; i < kMeasured; ++i) {
    std::shuffle(order.begin(), order.end(), shuffle);
    for (std::size_t k : order) {
      const double start = nowMs();
      sides[k].get();
      sides[k].totalMs += nowMs() - start;
    }
  }
  if (failures > 0) {
    std::printf("%d requests failed\n", failures);
    return 1;
  }
  const double scale = static_cast<double>(kRequests) / kMeasured;
  std::printf("%d sequential small GETs on loopback (%d per side taken in turn, %s):\n", kRequests, kMeasured,
              pinned ? "server and client on a CPU each" : "one CPU");
  for (const auto& side : sides) std::printf("  %-16s %8.1f ms\n", side.name, side.totalMs * scale);
  const double ours = sides[1].totalMs * scale, base = sides[0].totalMs * scale;
  const std::string what = "QVNetwork / plain curl, " + std::to_string(kRequests) + " sequential GETs";
  std::printf("%s: %.3f ms / %.3f ms = %.2fx (target <= 1.1x)\n", what.c_str(), ours, base, ours / base);
  bench::summaryRatio(what, ours, base, "ms", 1.1);
  return 0;
}
