// The library list queries on a database of 2 000 albums and 100 000 chapters, each through
// the object store and as the same statements run directly on the sqlite3 API. Prints both
// times and the ratio; the store should add at most 1.5x and no list query take over 5 times the
// reference work timed in the same run (support/reference_work.h; about 50 ms).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "../support/ratio_reporter.h"
#include "library_db.h"
#include "plat/store/object_store.h"
#include "plat_test/test_platform.h"
#include "vexo/db/HXADBAlbumModel.h"
#include "vexo/db/HXADatabaseManager.h"

namespace {

using library_db::albumId;
using library_db::check;
using library_db::Plain;

}  // namespace

int main(int argc, char** argv) {
  plat_test::TestPlatform platform;
  library_db::fillStore();
  auto& store = plat::store::ObjectStore::shared();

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
  bench::RatioReporter reporter;
  // The queries are timed by the monotonic clock, and so is the reference work beside them.
  bench::ReferenceWork reference(bench::ReferenceWork::Clock::Wall);
  reference.measure();
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reference.measure();
  const bool ok = reporter.pairTable("query", "store", {"history", "favourites", "downloads", "album_chapters"}, 1.5,
                                     &reference, 5);
  benchmark::Shutdown();
  sqlite3_close(plain.db);
  return ok ? 0 : 1;
}
