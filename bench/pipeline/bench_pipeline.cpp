// "album_detail" + "chapters_list" for an album of 5 000 chapters through the whole request
// pipeline on loopback — encrypted answers, decryption and mapping on a global queue, the
// callbacks on the main queue — beside nlohmann's parse of the same decrypted JSON. Prints the
// ratio of the two and the main thread's CPU time per request beside the reference work timed in
// the same run (support/reference_work.h).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <time.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

#include "../support/reference_work.h"
#include "../support/ratio_reporter.h"
#include "HXAApiKeyManager.h"
#include "HXAAppManager.h"
#include "HXARequestTool.h"
#include "QVNetwork.h"
#include "loopback_server.h"
#include "plat/context.h"
#include "plat/json.h"
#include "plat/net/reachability.h"
#include "plat/thread_dispatcher.h"
#include "plat_test/test_platform.h"
#include "service/codecs.h"

namespace {

constexpr int kChapters = 5000;

double threadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Fixture {
  std::string key = vexo::service::codec::randomBytes(32);
  std::string albumJson, chaptersJson;
  net_test::LoopbackServer server;
  std::filesystem::path root = plat_test::TestPlatform::makeTempDir("vexo-bench-pipeline");
  std::shared_ptr<plat::ThreadDispatcher> dispatcher = std::make_shared<plat::ThreadDispatcher>(2);
  std::unique_ptr<plat::Context> ctx;

  Fixture() {
    plat::Json album{{"id", "5000"}, {"title", "长篇"}, {"author", "a"}, {"teller", "t"}, {"count", "5000"},
                     {"status", "1"}, {"cover_url", "http://127.0.0.1/img/c.png"}, {"synopsis", "s"}};
    plat::Json chapters = plat::Json::array();
    for (int i = 0; i < kChapters; ++i)
      chapters.push_back({{"id", 100000 + i}, {"index", i + 1}, {"title", "第" + std::to_string(i + 1) + "集"},
                          {"duration", 1800 + i % 60}, {"creator_type", "1"}, {"creator_id", "9"}});
    albumJson = album.dump();
    chaptersJson = plat::Json{{"id", "5000"}, {"available", true}, {"count", kChapters}, {"chapters", chapters}}.dump();
    std::string albumBody = plat::Json{{"payload", vexo::service::codec::sealResponse(albumJson, key, 1)}}.dump();
    std::string chaptersBody = plat::Json{{"payload", vexo::service::codec::sealResponse(chaptersJson, key, 2)}}.dump();
    server.on("GET", "/api/album/5000", [albumBody](const net_test::Request&) { return net_test::Reply{200, albumBody}; });
    server.on("GET", "/api/chapters/5000",
              [chaptersBody](const net_test::Request&) { return net_test::Reply{200, chaptersBody}; });

    plat::Context::Options o;
    o.dispatcher = dispatcher;
    o.sandbox = plat::Sandbox::underRoot(root);
    o.settings = plat_test::TestPlatform::testSettings();
    ctx = std::make_unique<plat::Context>(std::move(o));
    ctx->install();
    auto m = HXAAppManager::sharedInstance();
    m->initializeApp();
    plat::net::reachability(*ctx).setStatus(plat::net::ReachabilityStatus::ViaWiFi);
    // The loopback test server compresses at its slowest setting when the client accepts it,
    // which would measure the server; ask for the answers as they are.
    QVNetwork::setValue("identity", "Accept-Encoding");
    m->setConfigWithKey("urls_json", plat::Json{{"album_detail", server.url("/api/album/")},
                                                {"chapters_list", server.url("/api/chapters/")}}.dump());
    m->setConfigWithKey("payload_json", plat::Json{{"key", vexo::service::codec::toHex(key)},
                                                   {"version", 1},
                                                   {"urls", plat::Json::array()}}.dump());
  }
  ~Fixture() {
    ctx.reset();
    dispatcher.reset();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

void BM_NlohmannParse(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto a = plat::Json::parse(f.albumJson);
    auto c = plat::Json::parse(f.chaptersJson);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(c);
  }
}

size_t discard(char*, size_t size, size_t n, void*) { return size * n; }

// The transport alone: the same two answers fetched with one plain curl handle.
void BM_PlainCurlPair(benchmark::State& state) {
  auto& f = fixture();
  CURL* easy = curl_easy_init();
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  const std::string urls[] = {f.server.url("/api/album/5000"), f.server.url("/api/chapters/5000")};
  for (auto _ : state)
    for (const auto& url : urls) {
      curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
      if (curl_easy_perform(easy) != CURLE_OK) state.SkipWithError("curl failed");
    }
  curl_easy_cleanup(easy);
}

// One pair per iteration; the main thread's CPU time covers the sending steps, the main-queue
// turns (the HTTP completions and the callbacks) and nothing else, since waiting costs none.
void BM_PipelinePair(benchmark::State& state) {
  auto& f = fixture();
  double mainMs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    HXAApiKeyManager::clearAllCacheTimestamps();  // every pair goes to the network
    state.ResumeTiming();
    int done = 0;
    std::size_t chapters = 0;
    double t0 = threadCpuMs();
    HXARequestTool::issueGetAlbumMeta("5000", [&](std::shared_ptr<HXAAlbumModel>) { done++; }, nullptr,
                                      [&](const std::string&, const std::string&) { done++; });
    HXARequestTool::issueGetAlbumChapters(
        "5000",
        [&](std::shared_ptr<HXAAlbumChapterModel> m) {
          chapters = m && m->chapters ? m->chapters->size() : 0;
          done++;
        },
        nullptr, [&](const std::string&, const std::string&) { done++; });
    for (int turns = 0; done < 2 && turns < 2000; ++turns) f.dispatcher->runMainOnce(0.05);
    mainMs += threadCpuMs() - t0;
    if (chapters != static_cast<std::size_t>(kChapters)) state.SkipWithError("chapters were not mapped");
  }
  state.counters["main_cpu_ms_per_request"] =
      benchmark::Counter(mainMs / 2, benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond)->Iterations(4);
BENCHMARK(BM_PlainCurlPair)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_PipelinePair)->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  fixture();
  bench::RatioReporter reporter;
  bench::ReferenceWork reference;
  reference.measure();
  // The two sides of the ratio run in rounds taken in turn; the ratio is the median of the
  // rounds' ratios.
  reporter.runRounds("^BM_PlainCurlPair/", 1);
  reporter.runRounds("^BM_(PipelinePair|NlohmannParse)/", 5);
  reporter.printRatio("pipeline pair / nlohmann parse, " + std::to_string(kChapters) + " chapters", "BM_PipelinePair",
                      "BM_NlohmannParse", 3);
  reference.measure();
  reference.summary("pipeline, main-thread CPU per request", reporter.counter("main_cpu_ms_per_request"), 0.5);
  benchmark::Shutdown();
  return 0;
}
