// The album page opening an album of 5 000 chapters — a local album row with played and
// downloaded pools, "album_detail" and "chapters_list" answered by the stand-in service on
// loopback — until its first rows are drawn, beside parsing the same two answers alone in the
// same run, interleaved. Prints the ratio of the main loop's busy time (its CPU time while opening;
// waiting for the answers does not count) to the parsing, its longest turn beside the reference
// work timed in the same run (support/reference_work.h), and the cells the list made.
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "../support/reference_work.h"
#include "../support/bench_app.h"
#include "HXAAlbumViewController.h"
#include "HXAApiKeyManager.h"
#include "plat/context.h"
#include "plat/json.h"
#include "plat/store/object_store.h"
#include "plat/ui/ui.h"
#include "service/codecs.h"
#include "service/stand_in_service.h"
#include "../support/summary.h"

namespace {

constexpr const char* kAlbum = "123";
constexpr std::size_t kChapters = 5000;

struct Fixture {
  vexo::service::StandInService service;
  std::unique_ptr<bench::AppAgainstService> app;
  std::string albumText, chaptersText;

  Fixture() {
    service.start();
    app = std::make_unique<bench::AppAgainstService>(service, "vexo-bench-album");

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
  }
};

// Parses the two answers once; the main thread's CPU time.
double parseAnswers(const Fixture& f) {
  const double t = bench::threadCpuMs();
  auto a = plat::Json::parse(f.albumText);
  auto c = plat::Json::parse(f.chaptersText);
  const double spent = bench::threadCpuMs() - t;
  if (a.is_discarded() || c.is_discarded() || c.empty()) std::fprintf(stderr, "an answer did not parse\n");
  return spent;
}

struct Opening {
  double busyMs = 0, longestTurnMs = 0, wallMs = 0;
  std::size_t chapterCells = 0, skeletonCells = 0, visibleRows = 0;
  bool drawn = false;
};

// Pushes a new page and runs the main loop until its first chapter rows are laid out on screen.
// Each turn's CPU time on the main thread counts; waiting for the answers (the loop asleep until
// work arrives, as in the app's own loop) does not.
Opening openPage(Fixture& f) {
  HXAApiKeyManager::clearAllCacheTimestamps();  // both answers come from the service
  f.app->nav->popToRootViewControllerAnimated(false);
  f.app->dispatcher->runMainOnce(0);

  Opening o;
  const auto wall0 = std::chrono::steady_clock::now();
  std::shared_ptr<HXAAlbumViewController> page;
  auto drawn = [&] {
    return !page->model().isLoadingChapters && page->model().sortedchapters.size() >= HXAAlbumPageModel::kBatchRows &&
           page->tableView()->cellsCreated(HXAAlbumViewController::kChapterCellId) > 0 && !page->tableView()->visibleCells().empty();
  };
  const auto busy = bench::measureMainLoop(
      *f.app->dispatcher,
      [&] {
        page = HXAAlbumViewController::initWithAlbumId(kAlbum);
        f.app->nav->pushViewController(page, false);
      },
      drawn);
  o.busyMs = busy.ms;
  o.longestTurnMs = busy.longestMs;
  o.wallMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count();
  o.drawn = busy.done;
  o.chapterCells = page->tableView()->cellsCreated(HXAAlbumViewController::kChapterCellId);
  o.skeletonCells = page->tableView()->cellsCreated(HXAAlbumViewController::kSkeletonCellId);
  o.visibleRows = page->tableView()->visibleCells().size();
  // The second batch and the answers still under way land before the next run.
  const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
  while (std::chrono::steady_clock::now() < settle) f.app->dispatcher->runMainOnce(0.01);
  return o;
}

}  // namespace

int main() {
  bench::ReferenceWork reference;
  reference.measure();
  constexpr int kRuns = 15;
  Fixture f;
  std::vector<double> parse, busy, longest, wall;
  std::size_t chapterCells = 0, skeletonCells = 0, visibleRows = 0;
  // Interleaved: each run parses the two answers, then opens the page; the first run warms up.
  for (int i = 0; i <= kRuns; ++i) {
    const double p = parseAnswers(f);
    const Opening o = openPage(f);
    if (!o.drawn) {
      std::fprintf(stderr, "the page drew no chapter rows (run %d)\n", i);
      return 1;
    }
    if (i == 0) continue;
    parse.push_back(p);
    busy.push_back(o.busyMs);
    longest.push_back(o.longestTurnMs);
    wall.push_back(o.wallMs);
    chapterCells = std::max(chapterCells, o.chapterCells);
    skeletonCells = std::max(skeletonCells, o.skeletonCells);
    visibleRows = o.visibleRows;
  }
  const double p = bench::median(parse), b = bench::median(busy);
  std::printf("album page to first rows, %zu chapters, median of %d: main-loop busy %.3f ms / parsing the two "
              "answers %.3f ms = %.2fx (target <= 4x)\n",
              kChapters, kRuns, b, p, p > 0 ? b / p : 0.0);
  std::printf("longest main-loop turn: median %.3f ms, worst %.3f ms (target <= 1.6x the reference work); wall time "
              "to first rows "
              "(waiting for the service included) median %.1f ms\n",
              bench::median(longest), *std::max_element(longest.begin(), longest.end()), bench::median(wall));
  bench::summaryRatio("album page to first rows / parsing its answers", b, p, "ms", 4);
  reference.measure();
  reference.summary("album page, longest main-loop turn", bench::median(longest), 1.6);
  std::printf("cells made: %zu chapter cells and %zu skeleton cells for %zu visible rows\n", chapterCells,
              skeletonCells, visibleRows);
  return 0;
}
