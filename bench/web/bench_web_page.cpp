// The web page's cost of showing a 4 MiB page of links (fetch, reading off the main thread,
// laying out what is drawn) beside a page of the same text without links. Prints the ratio.
#include <benchmark/benchmark.h>

#include <string>

#include "../support/ratio_reporter.h"
#include "loopback_server.h"
#include "plat/ui/runtime.h"
#include "plat/web_view.h"
#include "plat_test/test_platform.h"

namespace {

// The same words either way; `links` wraps each in a link.
std::string page(bool links) {
  std::string out = "<html><body>";
  for (std::size_t i = 0; out.size() < (4u << 20); ++i) {
    const auto n = std::to_string(i);
    out += links ? "<a href=\"/p" + n + "\">link " + n + "</a> " : "<span>link " + n + "</span> ";
    if (i % 50 == 49) out += "<p>paragraph " + n + "</p>";
  }
  return out + "</body></html>";
}

// Sent as it is: the server compresses whole bodies (brotli at its slowest), which would make
// the benchmark measure the server.
net_test::Reply html(const std::string& body) {
  net_test::Reply r{200, body, "text/html"};
  r.chunkSize = 1 << 20;
  return r;
}

net_test::LoopbackServer& server() {
  static net_test::LoopbackServer s;
  static const bool routed = [] {
    static const std::string withLinks = page(true), plain = page(false);
    s.on("GET", "/links", [](const net_test::Request&) { return html(withLinks); });
    s.on("GET", "/plain", [](const net_test::Request&) { return html(plain); });
    return true;
  }();
  (void)routed;
  return s;
}

void show(benchmark::State& state, const char* path) {
  plat_test::TestPlatform p;
  plat::ui::Runtime::of(p.ctx());
  auto web = plat::WebView::create({0, 0, 390, 700}, {});
  const auto url = server().url(path);
  for (auto _ : state) {
    web->loadRequest(url);
    p.runUntilIdle();
    if (web->pageState() != plat::WebView::PageState::Document) state.SkipWithError("the page was not shown");
  }
  state.counters["views"] = static_cast<double>(web->pageViewCount());
}

void BM_PageOfLinks(benchmark::State& state) { show(state, "/links"); }
void BM_PlainPage(benchmark::State& state) { show(state, "/plain"); }
BENCHMARK(BM_PageOfLinks)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PlainPage)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  server();
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatio("4 MiB page of links / the same text without links", "BM_PageOfLinks", "BM_PlainPage", 2.0);
  benchmark::Shutdown();
  return 0;
}
