// The data sync of the "many" account (250 subscriptions in three pages, 250 "album_detail"
// answers, an empty favourite list) from the call to its notification, beside the same
// requests through the request wrappers without the database, each from an empty database and
// an empty response cache, against the stand-in service on loopback. Prints both, the ratio
// and the commits one sync costs (each one syncs the file to the disk). Then the same sync as a
// launch makes it after the profile's refresh, with what it costs the preferences file (how often
// it is replaced, the bytes written) and the longest stretch the main thread is busy, for the
// account's usual profile and for a profile of a 3 MB name and a 3 MB e-mail.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <cmath>
#include <map>
#include <poll.h>
#include <memory>

#include "../support/ratio_reporter.h"
#include "../support/reference_work.h"
#include "../support/summary.h"
#include "HXAApiKeyManager.h"
#include "HXAAppManager.h"
#include "HXADataSyncManager.h"
#include "HXARequestTool.h"
#include "QVNetwork.h"
#include "plat/context.h"
#include "plat/json.h"
#include "plat/net/disk_cache.h"
#include "plat/net/reachability.h"
#include "plat/store/object_store.h"
#include "plat/thread_dispatcher.h"
#include "plat_test/test_platform.h"
#include "service/stand_in_service.h"
#include "vexo/db/HXADBAlbumModel.h"
#include "vexo/db/HXADatabaseManager.h"
#include "vexo/models/models.h"

namespace {

struct Fixture {
  vexo::service::StandInService service;
  std::filesystem::path root = plat_test::TestPlatform::makeTempDir("vexo-bench-sync");
  std::shared_ptr<plat::ThreadDispatcher> dispatcher = std::make_shared<plat::ThreadDispatcher>(2);
  std::unique_ptr<plat::Context> ctx;

  Fixture() {
    service.start();
    plat::Context::Options o;
    o.dispatcher = dispatcher;
    o.sandbox = plat::Sandbox::underRoot(root);
    o.settings = plat::Settings::fromJson(service.appSettings());
    ctx = std::make_unique<plat::Context>(std::move(o));
    ctx->install();
    auto db = HXADatabaseManager::sharedManager();
    db->initializeDatabase();
    db->saveDatabaseVersion(HXADatabaseManager::kCurrentVersion);
    auto m = HXAAppManager::sharedInstance();
    m->initializeApp();
    plat::net::reachability(*ctx).setStatus(plat::net::ReachabilityStatus::ViaWiFi);
    m->processHeadJsonData(service.control().document());

    // Logged in as "many", as a login stores it.
    httplib::Client client("127.0.0.1", service.port());
    auto login = plat::Json::parse(
        client.Post("/api/login", plat::Json{{"account", "many"}, {"password", "many1234"}}.dump(), "application/json")->body);
    const std::string token = login.value("auth_token", "");
    httplib::Headers auth{{"Authorization", "Bearer " + token}};
    auto profile = client.Post("/api/profile", auth, "{}", "application/json");
    m->saveAuthToken(token);
    profileJson = plat::Json::parse(profile->body);
    m->saveUserInfo(HXAUserProfile::fromJson(profileJson));
  }
  plat::Json profileJson;
  ~Fixture() {
    ctx.reset();
    dispatcher.reset();
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
  }

  // An empty database file and response cache.
  void emptyEverything() {
    auto& store = plat::store::ObjectStore::shared();
    store.close();
    std::error_code ec;
    std::filesystem::remove(HXADatabaseManager::sharedManager()->databasePath(), ec);
    store.setDatabaseName(HXADatabaseManager::kDatabaseName);
    HXAApiKeyManager::clearAllCacheTimestamps();
    QVNetwork::responseCache().removeAllObjects();
    dispatcher->runMainOnce(0);
  }
  void runUntil(const std::atomic<bool>& done) {
    while (!done) dispatcher->runMainOnce(0.005);
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// One sync from an empty database and response cache as a launch starts it, right after the
// profile's refresh stored the profile, until the preferences' last write after it: the file's
// replacements and bytes, the time, and the longest stretch of main-thread work (the storing of
// the profile included).
struct PrefsRun {
  int writes = 0;
  double megabytes = 0, seconds = 0, longestMs = 0, fileMB = 0;
};

PrefsRun syncWatchingPreferences(const plat::Json& profileJson) {
  auto& f = fixture();
  using Clock = std::chrono::steady_clock;
  auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
  std::atomic<int> writes{0};
  std::atomic<std::size_t> bytes{0}, lastSize{0};
  auto& prefs = f.ctx->preferences();
  prefs.setWriteObserver([&](std::size_t size) {
    ++writes;
    bytes += size;
    lastSize = size;
  });
  // The service's answer, decoded as the request pipeline hands it on.
  const auto profile = HXAUserProfile::fromJson(profileJson);
  PrefsRun run;
  std::atomic<bool> done{false};
  // From the first change (the emptied caches' time stamps) on.
  const auto start = Clock::now();
  f.emptyEverything();
  f.ctx->dispatcher().main().async([&] {
    HXAAppManager::sharedInstance()->saveUserInfo(profile);
    HXADataSyncManager::sharedInstance()->forceSyncAll(
        [&](bool, std::uint64_t, const std::optional<std::string>&) { done = true; });
  });
  // Each turn that ran work is a stretch; between them the loop waits for work.
  auto turn = [&] {
    const auto t0 = Clock::now();
    if (f.dispatcher->runMainOnce(0) > 0) {
      run.longestMs = std::max(run.longestMs, ms(Clock::now() - t0));
    } else {
      pollfd pfd{f.dispatcher->mainWakeFd(), POLLIN, 0};
      ::poll(&pfd, 1, 5);
    }
  };
  while (!done) turn();
  run.seconds = ms(Clock::now() - start) / 1000;
  // The write the last changes wait for comes within a second.
  for (const auto until = Clock::now() + std::chrono::milliseconds(1500); Clock::now() < until;) turn();
  prefs.setWriteObserver(nullptr);
  run.writes = writes;
  run.megabytes = static_cast<double>(bytes) / 1e6;
  run.fileMB = static_cast<double>(lastSize) / 1e6;
  return run;
}

double commitsPerSync = 0;
std::int64_t subscribedRows = 0;

void BM_SyncMany(benchmark::State& state) {
  auto& f = fixture();
  auto& store = plat::store::ObjectStore::shared();
  std::uint64_t commits = 0;
  for (auto _ : state) {
    state.PauseTiming();
    f.emptyEverything();
    const auto before = store.commitCount();
    state.ResumeTiming();
    std::atomic<bool> done{false};
    f.ctx->dispatcher().main().async([&] {
      HXADataSyncManager::sharedInstance()->forceSyncAll(
          [&](bool, std::uint64_t, const std::optional<std::string>&) { done = true; });
    });
    f.runUntil(done);
    state.PauseTiming();
    commits += store.commitCount() - before;
    subscribedRows = store.count(HXADBAlbumModel::storeSchema(), {"where BG_subscribe=1", {}}).value_or(-1);
    state.ResumeTiming();
  }
  commitsPerSync = static_cast<double>(commits) / static_cast<double>(state.iterations());
}

// The same requests without the database: the list's pages one after another, the albums all
// at once, then the favourite list.
void BM_WrappersOnly(benchmark::State& state) {
  auto& f = fixture();
  for (auto _ : state) {
    state.PauseTiming();
    f.emptyEverything();
    state.ResumeTiming();
    std::atomic<bool> done{false};
    auto albums = std::make_shared<std::vector<std::string>>();
    auto pending = std::make_shared<int>(0);
    auto favourites = [&done] {
      HXARequestTool::issueGetUserFavoriteList(
          plat::Json{{"page", 1}, {"size", 100}}, [&done](const plat::Json&) { done = true; }, nullptr,
          [&done](const std::string&, const std::string&) { done = true; });
    };
    auto details = [albums, pending, favourites] {
      *pending = static_cast<int>(albums->size());
      auto one = [pending, favourites] {
        if (--*pending == 0) favourites();
      };
      for (const auto& id : *albums)
        HXARequestTool::issueGetAlbumMeta(
            id, [one](std::shared_ptr<HXAAlbumModel>) { one(); }, nullptr,
            [one](const std::string&, const std::string&) { one(); });
    };
    auto page = std::make_shared<std::function<void(std::int64_t)>>();
    *page = [albums, details, page](std::int64_t p) {
      HXARequestTool::issueGetUserSubscribeList(
          plat::Json{{"page", p}, {"size", 100}},
          [albums, details, page, p](const plat::Json& answer) {
            auto items = answer.is_object() ? answer.find("items") : answer.end();
            if (items == answer.end() || !items->is_array() || items->empty()) return details();
            for (const auto& item : *items) albums->push_back(item.value("album_id", plat::Json()).dump());
            (*page)(p + 1);
          },
          nullptr, [details](const std::string&, const std::string&) { details(); });
    };
    f.ctx->dispatcher().main().async([page] { (*page)(1); });
    f.runUntil(done);
    state.PauseTiming();
    *page = nullptr;  // the chain holds itself
    state.ResumeTiming();
  }
}

BENCHMARK(BM_WrappersOnly)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_SyncMany)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  fixture();
  bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.printRatio("sync of \"many\" (call to notification) / the same requests without the database", "BM_SyncMany",
                      "BM_WrappersOnly", 2, 1);
  std::printf("commits per sync: %.0f; subscribed rows after it: %lld\n", commitsPerSync,
              static_cast<long long>(subscribedRows));

  plat::Json large = fixture().profileJson;
  for (const char* field : {"username", "email"}) large[field] = std::string(3 << 20, 'a');
  const PrefsRun usual = syncWatchingPreferences(fixture().profileJson);
  const PrefsRun huge = syncWatchingPreferences(large);
  bool ok = true;
  for (const auto& [what, run] : {std::pair{"usual profile", usual}, std::pair{"3 MB profile", huge}}) {
    std::printf("launch sync of \"many\", %s: %.2f s, preferences file (%.2f MB) replaced %d times, %.1f MB written; "
                "longest main-thread stretch %.1f ms\n",
                what, run.seconds, run.fileMB, run.writes, run.megabytes, run.longestMs);
    // At most one replacement a second while changes come, and the one after them.
    const double allowed = std::ceil(run.seconds) + 1;
    ok &= bench::summaryValue(std::string("launch of the many account, ") + what + ": preferences file replaced",
                              run.writes, "times", allowed);
    ok &= bench::summaryValue(std::string("launch of the many account, ") + what + ": bytes written to preferences",
                              run.megabytes, "MB", allowed * run.fileMB);
  }
  // Wall time on the main thread, beside the reference work timed the same way (a limit of
  // 100 ms at about 10 ms of reference work).
  bench::ReferenceWork reference(bench::ReferenceWork::Clock::Wall);
  reference.measure();
  ok &= reference.summary("launch of the many account, 3 MB profile: longest main-thread stretch", huge.longestMs, 10);
  return ok ? 0 : 1;
}
