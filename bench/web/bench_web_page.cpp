// The web page's cost of a 4 MiB page of links beside a page of the same text without links:
// the whole load (fetch, reading the HTML, which the app does off the main thread, and laying
// out what is drawn) and the main thread's part alone (laying the shown page out again, as a
// change of width does). Prints both ratios.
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
    if (web->pageState() != plat::WebView::PageState::Document) {
      state.SkipWithError(("the page was not shown: " + web->errorReason()).c_str());
      break;
    }
  }
  state.counters["views"] = static_cast<double>(web->pageViewCount());
}

// The main thread's work for a shown page: laying it out again at another width.
void layOut(benchmark::State& state, const char* path) {
  plat_test::TestPlatform p;
  plat::ui::Runtime::of(p.ctx());
  auto web = plat::WebView::create({0, 0, 390, 700}, {});
  web->loadRequest(server().url(path));
  p.runUntilIdle();
  if (web->pageState() != plat::WebView::PageState::Document) {
    state.SkipWithError("the page was not shown");
    return;
  }
  double width = 390;
  for (auto _ : state) {
    width = width == 390 ? 391 : 390;
    web->setFrame({0, 0, width, 700});
    web->layoutSubviews();
  }
  state.counters["layouts"] = static_cast<double>(web->layoutCount());
}

void BM_PageOfLinks(benchmark::State& state) { show(state, "/links"); }
void BM_PlainPage(benchmark::State& state) { show(state, "/plain"); }
void BM_PageOfLinksLayout(benchmark::State& state) { layOut(state, "/links"); }
void BM_PlainPageLayout(benchmark::State& state) { layOut(state, "/plain"); }
BENCHMARK(BM_PageOfLinks)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PlainPage)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_PageOfLinksLayout)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_PlainPageLayout)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  server();
  // The HTTP client opens libcurl at its first transfer; one load before the measured ones keeps
  // that once-per-process cost out of whichever benchmark happens to run first.
  {
    plat_test::TestPlatform p;
    plat::ui::Runtime::of(p.ctx());
    auto web = plat::WebView::create({0, 0, 390, 700}, {});
    web->loadRequest(server().url("/plain"));
    p.runUntilIdle();
  }
  bench::RatioReporter reporter;
  // Each side pair runs in rounds taken in turn; each ratio is the median of the rounds' ratios.
  reporter.runRounds("^BM_(PageOfLinks|PlainPage)/", 5);
  reporter.runRounds("^BM_(PageOfLinksLayout|PlainPageLayout)/", 5);
  reporter.printRatio("main thread: 4 MiB page of links / the same text without links", "BM_PageOfLinksLayout",
                      "BM_PlainPageLayout", 2.0);
  reporter.printRatio("whole load (reading off the main thread included)", "BM_PageOfLinks", "BM_PlainPage", 2.0);
  benchmark::Shutdown();
  return 0;
}
