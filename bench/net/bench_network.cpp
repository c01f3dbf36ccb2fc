// 1 000 sequential small GETs on loopback: through QVNetwork (curl multi on its worker thread,
// completion posted to the main queue) beside the same requests with one plain curl easy
// handle. Prints the ratio of the two.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <cstdio>
#include <map>
#include <memory>

#include "../support/ratio_reporter.h"
#include "QVNetwork.h"
#include "loopback_server.h"
#include "plat/json.h"
#include "plat/net/reachability.h"
#include "plat_test/test_platform.h"

namespace {

constexpr int kRequests = 1000;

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

void BM_PlainCurl(benchmark::State& state) {
  const auto url = server().url("/small");
  CURL* easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // The same HTTP exchange as the client makes: compressed answers accepted.
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
  for (auto _ : state) {
    for (int i = 0; i < kRequests; ++i) {
      if (curl_easy_perform(easy) != CURLE_OK) state.SkipWithError("curl failed");
    }
  }
  curl_easy_cleanup(easy);
}

void BM_QVNetwork(benchmark::State& state) {
  const auto url = server().url("/small");
  plat_test::TestPlatform p;
  plat::net::reachability(p.ctx()).setStatus(plat::net::ReachabilityStatus::ViaWiFi);
  int ok = 0;
  for (auto _ : state) {
    for (int i = 0; i < kRequests; ++i) {
      QVNetwork::GETWithURL(url, plat::Json(), QVCachePolicyIgnoreCache,
                            [&ok](QVResponseObject o, bool, const QVError& e) { ok += (o && !e) ? 1 : 0; });
      p.runUntilIdle();
    }
  }
  if (ok != kRequests * static_cast<int>(state.iterations())) state.SkipWithError("a request failed");
}

void BM_PlatClient(benchmark::State& state) {
  const auto url = server().url("/small");
  plat_test::TestPlatform p;
  auto& client = plat::net::httpClient(p.ctx());
  for (auto _ : state) {
    for (int i = 0; i < kRequests; ++i) {
      plat::net::HttpRequest req;
      req.url = url;
      client.start(req, [](plat::net::HttpResponse, std::optional<plat::net::NetError>) {});
      p.runUntilIdle();
    }
  }
}
BENCHMARK(BM_PlatClient)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PlainCurl)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_QVNetwork)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_DEFAULT);
  benchmark::Initialize(&argc, argv);
  server();
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatio("QVNetwork / plain curl, " + std::to_string(kRequests) + " sequential GETs", "BM_QVNetwork",
                      "BM_PlainCurl", 1.1);
  benchmark::Shutdown();
  return 0;
}
