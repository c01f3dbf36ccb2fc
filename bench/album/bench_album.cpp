// The album page opening an album of 5 000 chapters — a local album row with played and
// downloaded pools, "album_detail" and "chapters_list" answered by the stand-in service on
// loopback — until its first rows are drawn, beside parsing the same two answers alone in the
// same run. Prints the ratio, the main loop's busy time while opening (its longest turn and its
// sum) and the cells the list made.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

#include "HXAAlbumViewController.h"
#include "HXAAppManager.h"
#include "HXAApiKeyManager.h"
#include "HXAThemeManager.h"
#include "plat/context.h"
#include "plat/json.h"
#include "plat/kits/nav_bar.h"
#include "plat/net/reachability.h"
#include "plat/store/object_store.h"
#include "plat/thread_dispatcher.h"
#include "plat/ui/ui.h"
#include "plat_test/test_platform.h"
#include "service/codecs.h"
#include "service/stand_in_service.h"
#include "vexo/db/HXADatabaseManager.h"

namespace {

constexpr const char* kAlbum = "123";
constexpr std::size_t kChapters = 5000;

// CPU time of this (the main) thread: waiting for answers costs none.
double cpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Fixture {
  vexo::service::StandInService service;
  std::filesystem::path root = plat_test::TestPlatform::makeTempDir("vexo-bench-album");
  std::shared_ptr<plat::ThreadDispatcher> dispatcher = std::make_shared<plat::ThreadDispatcher>(2);
  std::unique_ptr<plat::Context> ctx;
  std::shared_ptr<plat::ui::Window> window;
  std::shared_ptr<plat::kits::NavBarNavigationController> nav;
  std::string albumText, chaptersText;

  Fixture() {
    service.start();
    plat::Context::Options o;
    o.dispatcher = dispatcher;
    o.sandbox = plat::Sandbox::underRoot(root);
    o.settings = plat::Settings::fromJson(service.appSettings());
    ctx = std::make_unique<plat::Context>(std::move(o));
    ctx->install();
    plat::ui::Runtime::of(*ctx);
    auto db = HXADatabaseManager::sharedManager();
    db->initializeDatabase();
    db->saveDatabaseVersion(HXADatabaseManager::kCurrentVersion);
    auto m = HXAAppManager::sharedInstance();
    m->initializeApp();
    plat::net::reachability(*ctx).setStatus(plat::net::ReachabilityStatus::ViaWiFi);
    m->processHeadJsonData(service.control().document());
    HXAThemeManager::sharedManager();

    // The local row: half the chapters played, a fifth downloaded, the last played near the end.
    auto row = std::make_shared<HXADBAlbumModel>();
    row->album_id = kAlbum;
    row->ascending = true;
    std::vector<std::int64_t> played, downloaded;
    for (std::int64_t i = 1; i <= static_cast<std::int64_t>(kChapters); ++i) {
      if (i % 2) played.push_back(i);
      if (i % 5 == 0) downloaded.push_back(i);
    }
    row->played_pool = played;
    row->downloaded_pool = downloaded;
    row->played_index = 4990;
    plat::store::ObjectStore::shared().saveOrUpdate(*row);

    // The two answers as the app receives them, opened when they come in an envelope.
    httplib::Client client("127.0.0.1", service.port());
    auto plain = [&](const std::string& path) {
      auto res = client.Get(path);
      std::string body = res ? res->body : "";
      auto json = plat::Json::parse(body, nullptr, false);
      if (json.is_object() && json.contains("payload") && json["payload"].is_string())
        if (auto opened = vexo::service::codec::openResponse(json["payload"].get<std::string>(),
                                                             *vexo::service::codec::fromHex(service.control().payloadKeyHex())))
          return *opened;
      return body;
    };
    albumText = plain(std::string("/api/album/") + kAlbum);
    chaptersText = plain(std::string("/api/chapters/") + kAlbum);

    window = plat::ui::Window::create(plat::ui::Rect{0, 0, ctx->profile().width, ctx->profile().height});
    nav = plat::kits::NavBarNavigationController::create(plat::ui::ViewController::create());
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    dispatcher->runMainOnce(0);
  }
  ~Fixture() {
    window.reset();
    nav.reset();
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

void BM_ParseAnswers(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    auto a = plat::Json::parse(f.albumText);
    auto c = plat::Json::parse(f.chaptersText);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(c);
  }
}

double longestTurnMs = 0, busyMs = 0, cellsMade = 0;

// Pushes a new page and runs the main loop until its first rows are on screen.
void BM_OpenAlbumPage(benchmark::State& state) {
  auto& f = fixture();
  double longest = 0, busy = 0, cells = 0;
  for (auto _ : state) {
    state.PauseTiming();
    HXAApiKeyManager::clearAllCacheTimestamps();  // both answers come from the service
    f.nav->popToRootViewControllerAnimated(false);
    f.dispatcher->runMainOnce(0);
    state.ResumeTiming();
    auto page = HXAAlbumViewController::initWithAlbumId(kAlbum);
    double t = cpuMs();
    f.nav->pushViewController(page, false);
    double turn = cpuMs() - t;
    double iterationBusy = turn, iterationLongest = turn;
    for (int turns = 0; turns < 100000; ++turns) {
      if (page->model().sortedchapters.size() >= 100 && !page->tableView()->visibleCells().empty()) break;
      const double start = cpuMs();
      f.dispatcher->runMainOnce(0.005);
      const double spent = cpuMs() - start;
      iterationBusy += spent;
      iterationLongest = std::max(iterationLongest, spent);
    }
    if (page->tableView()->visibleCells().empty()) state.SkipWithError("no rows were drawn");
    busy += iterationBusy;
    longest = std::max(longest, iterationLongest);
    cells = static_cast<double>(page->tableView()->cellsCreated());
  }
  longestTurnMs = longest;
  busyMs = busy / static_cast<double>(state.iterations());
  cellsMade = cells;
}

BENCHMARK(BM_ParseAnswers)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_OpenAlbumPage)->Unit(benchmark::kMillisecond)->Iterations(20);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& r : runs) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  double time(const std::string& prefix) const {
    for (const auto& [name, t] : times_)
      if (name.rfind(prefix, 0) == 0) return t;
    return 0;
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  fixture();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double base = reporter.time("BM_ParseAnswers");
  const double ours = reporter.time("BM_OpenAlbumPage");
  if (base > 0 && ours > 0)
    std::printf("album page to first rows / parsing the two answers, %zu chapters: %.3f ms / %.3f ms = %.2fx (target <= 4x)\n",
                kChapters, ours, base, ours / base);
  std::printf("main loop while opening: longest turn %.3f ms (target < 16 ms), busy %.3f ms in all\n", longestTurnMs,
              busyMs);
  const double visible = fixture().ctx->profile().height / HXAAlbumViewController::kRowHeight;
  std::printf("cells made: %.0f (about %.0f rows fit on the screen)\n", cellsMade, visible);
  benchmark::Shutdown();
  return 0;
}
