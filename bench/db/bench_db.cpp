// The library list queries on a database of 2 000 albums and 100 000 chapters, each through
// the object store and as the same statements run directly on the sqlite3 API. Prints both
// times and the ratio; the store should add at most 1.5x and no list query take over 50 ms.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "library_db.h"
#include "plat/store/object_store.h"
#include "plat_test/test_platform.h"
#include "vexo/db/HXADBAlbumModel.h"
#include "vexo/db/HXADatabaseManager.h"

namespace {

using library_db::albumId;
using library_db::check;
using library_db::generate;
using library_db::Plain;

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs)
      if (r.run_type == Run::RT_Iteration) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
  }
  bool summary() const {
    bool ok = true;
    std::printf("\n%-16s %12s %12s %8s\n", "query", "store (us)", "plain (us)", "ratio");
    for (const char* q : {"history", "favourites", "downloads", "album_chapters"}) {
      auto s = times_.find(std::string("store/") + q);
      auto p = times_.find(std::string("plain/") + q);
      if (s == times_.end() || p == times_.end()) continue;
      const double ratio = s->second / p->second;
      const bool pass = ratio <= 1.5 && s->second <= 50'000;
      ok = ok && pass;
      std::printf("%-16s %12.1f %12.1f %7.2fx %s\n", q, s->second, p->second, ratio, pass ? "ok" : "OVER TARGET");
    }
    return ok;
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  plat_test::TestPlatform platform;
  HXADatabaseManager::sharedManager()->initializeDatabase();
  auto& store = plat::store::ObjectStore::shared();
  generate(store.databasePath().string());
  // A first write prepares the tables as the app's first write of a launch does.
  auto first = HXADBAlbumModel::getAlbumByAlbumId(albumId(1));
  store.saveOrUpdate(*first);

  Plain plain;
  check(sqlite3_open(store.databasePath().c_str(), &plain.db), plain.db, "open");
  const std::string oneAlbum = albumId(1234);

  auto reg = [](const char* name, auto fn) {
    benchmark::RegisterBenchmark(name, [fn](benchmark::State& state) {
      for (auto _ : state) benchmark::DoNotOptimize(fn());
    })->Unit(benchmark::kMicrosecond);
  };
  reg("store/history", [] { return HXADBAlbumModel::getAllAlbumPlayedHistoryWithChapters().size(); });
  reg("plain/history", [&] { return plain.history(); });
  reg("store/favourites", [] { return HXADBAlbumModel::getAllAlbumWithFavoritedChapters(50).size(); });
  reg("plain/favourites", [&] { return plain.grouped("BG_follow", 50); });
  reg("store/downloads", [] { return HXADBAlbumModel::getAllAlbumWithDownloadedChapters(50).size(); });
  reg("plain/downloads", [&] { return plain.grouped("BG_download", 50); });
  reg("store/album_chapters", [&] {
    return store.findAs<HXADBAlbumChaptersModel>({"where BG_album_id=?", {oneAlbum}})->size();
  });
  reg("plain/album_chapters", [&] { return plain.query("select * from chapter where BG_album_id=?", {oneAlbum}).size(); });

  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const bool ok = reporter.summary();
  benchmark::Shutdown();
  sqlite3_close(plain.db);
  return ok ? 0 : 1;
}
