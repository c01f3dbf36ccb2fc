// The cache screen's work on the benchmarks' library database: cleaning the play columns and
// the download columns of 2 000 albums and 100 000 chapters through the object store, beside the same
// statements run directly on the sqlite3 API, and measuring a play cache of 5 000 files,
// beside a plain std::filesystem walk. Prints each time, the ratio (target at most 1.5x) and
// the main-thread time of one tap on the "clean play cache" row's statements and sizes.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

#include "HXACacheCleaner.h"
#include "../db/library_db.h"
#include "../support/ratio_reporter.h"
#include "HXARequestTool.h"
#include "plat/context.h"
#include "plat/store/object_store.h"
#include "plat_test/test_platform.h"
#include "vexo/db/HXADBAlbumChaptersModel.h"
#include "vexo/db/HXADBAlbumModel.h"
#include "vexo/db/HXADatabaseManager.h"

namespace {

namespace fs = std::filesystem;

constexpr int kCacheFiles = 5000;
constexpr int kRounds = 7;
constexpr int kIterationsPerRound = 3;

using library_db::check;

// The same statements with the same bound values, straight on sqlite3 (one connection kept
// open, as a caller of the API would).
struct Plain {
  sqlite3* db = nullptr;
  // The store's text of an empty pool.
  plat::store::SqlValue emptyPool = plat::store::ObjectStore::columnValue(HXADBAlbumModel::storeSchema(), "played_pool",
                                                                          std::vector<std::int64_t>{});
  void run(const char* sql, const std::vector<plat::store::SqlValue>& args) {
    sqlite3_stmt* s = nullptr;
    check(sqlite3_prepare_v2(db, sql, -1, &s, nullptr), db, "prepare");
    int n = 1;
    for (const auto& v : args) {
      if (auto* i = std::get_if<std::int64_t>(&v)) sqlite3_bind_int64(s, n, *i);
      else if (auto* d = std::get_if<double>(&v)) sqlite3_bind_double(s, n, *d);
      else if (auto* t = std::get_if<std::string>(&v)) sqlite3_bind_text(s, n, t->c_str(), -1, SQLITE_TRANSIENT);
      else sqlite3_bind_null(s, n);
      ++n;
    }
    check(sqlite3_step(s), db, "step");
    sqlite3_finalize(s);
  }
  void cleanPlay() {
    run("UPDATE album set BG_played=?, BG_played_pool=?", {std::int64_t{0}, emptyPool});
    run("UPDATE chapter set BG_played=?, BG_play_url=?, BG_play_time=?, BG_c_time=?, BG_t_time=?",
        {std::int64_t{0}, std::string(), std::int64_t{0}, std::int64_t{0}, std::int64_t{0}});
  }
  void cleanDownloads() {
    run("UPDATE album SET BG_downloaded_pool=?", {emptyPool});
    run("UPDATE chapter SET BG_download=?, BG_download_path=?", {std::int64_t{0}, std::string()});
  }
};

std::int64_t walk(const fs::path& dir) {
  std::int64_t total = 0;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file(ec)) total += static_cast<std::int64_t>(it->file_size(ec));
  return total;
}

}  // namespace

int main(int argc, char** argv) {
  plat_test::TestPlatform platform;
  library_db::fillStore();
  auto& store = plat::store::ObjectStore::shared();

  const fs::path pche = platform.ctx().sandbox().documents() / "pche";
  for (int i = 0; i < kCacheFiles; ++i) {
    const fs::path file = pche / std::to_string(i % 50) / (std::to_string(i) + ".part");
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << std::string(static_cast<std::size_t>(100 + i % 400), 'x');
  }

  Plain plain;
  check(sqlite3_open(store.databasePath().c_str(), &plain.db), plain.db, "open");
  // Each work runs a few times per round, its app side and its plain side back to back; the
  // ratio is the median of the rounds' ratios. Both sides run the same statements on the same
  // file, and the machine's speed can change by more than half between one second and the next.
  auto reg = [](const char* name, auto fn) {
    benchmark::RegisterBenchmark(name, [fn](benchmark::State& state) {
      for (auto _ : state) fn();
    })->Unit(benchmark::kMicrosecond)->Iterations(kIterationsPerRound);
  };
  reg("app/clean_play", [] { cache_cleaner::clearPlayColumns(); });
  reg("plain/clean_play", [&] { plain.cleanPlay(); });
  reg("app/clean_downloads", [] { cache_cleaner::clearDownloadColumns(); });
  reg("plain/clean_downloads", [&] { plain.cleanDownloads(); });
  reg("app/play_size", [] { benchmark::DoNotOptimize(HXARequestTool::getPlayCacheSize()); });
  reg("plain/play_size", [&] { benchmark::DoNotOptimize(walk(pche)); });

  benchmark::Initialize(&argc, argv);
  bench::RatioReporter reporter;
  reporter.runRounds(".", kRounds);
  const bool ok = reporter.pairTable("work", "app", {"clean_play", "clean_downloads", "play_size"}, 1.5);

  // One tap on the play row, as the main thread runs it (without the folder removal, which
  // would leave the next measurement nothing to walk): the statements, then the three sizes.
  const auto start = std::chrono::steady_clock::now();
  cache_cleaner::clearPlayColumns();
  HXARequestTool::getNetworkCacheSize();
  HXARequestTool::getPlayCacheSize();
  HXARequestTool::getDownloadCacheSize();
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("main-thread time of one clean-play tap (statements and sizes): %.1f ms\n", ms);

  benchmark::Shutdown();
  sqlite3_close(plain.db);
  return ok ? 0 : 1;
}
