// The data sync of the "many" account (250 subscriptions in three pages, 250 "album_detail"
// answers, an empty favourite list) from the call to its notification, beside the same
// requests through the request wrappers without the database, each from an empty database and
// an empty response cache, against the stand-in service on loopback. Prints both, the ratio
// and the commits one sync costs (each one syncs the file to the disk).
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

#include "../support/ratio_reporter.h"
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
    m->saveUserInfo(HXAUserProfile::fromJson(plat::Json::parse(profile->body)));
  }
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
  return 0;
}
