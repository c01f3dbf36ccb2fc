// The four library lists opened on a database of 2 000 albums and 100 000 chapters (every album
// subscribed), each beside the same query run as plain sqlite3 statements, interleaved in the
// same run: favourites, downloads, the play history and the subscriptions, from the push of the
// screen until its rows are laid out. Covers come from the image memory cache (filled before),
// so no cover fetch is timed. Everything runs on the main thread of the simulated dispatcher;
// its CPU time counts. Prints the medians, the ratios (target <= 2x) and whether each list
// stays within 5 times the reference work timed in the same run (about 50 ms), and, with every
// group of a list expanded, the cells it made beside the rows on screen, and the cards the
// subscriptions grid made.
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "../support/reference_work.h"
#include "../support/bench_app.h"
#include "HXAAppManager.h"
#include "HXAHomeDownloadViewController.h"
#include "HXAHomeFavoriteViewController.h"
#include "HXAHomeSubscribeViewController.h"
#include "HXAThemeManager.h"
#include "HXAUserPlayHistoryViewController.h"
#include "library_db.h"
#include "plat/kits/nav_bar.h"
#include "plat/net/image_loader.h"
#include "plat/store/object_store.h"
#include "plat/ui/ui.h"
#include "plat_test/test_platform.h"
#include "service/stand_in_service.h"
#include "vexo/db/HXADatabaseManager.h"
#include "../support/summary.h"

namespace {

using namespace plat::ui;

struct Fixture {
  plat_test::TestPlatform p;
  std::shared_ptr<Window> window;
  std::shared_ptr<plat::kits::NavBarNavigationController> nav;
  library_db::Plain plain;

  Fixture() {
    Runtime::of(p.ctx());
    auto first = library_db::fillStore();
    auto& store = plat::store::ObjectStore::shared();
    // Every album subscribed, the newest subscriptions first in album order.
    store.execute("update album set BG_subscribe=1");
    library_db::check(sqlite3_open(store.databasePath().c_str(), &plain.db), plain.db, "open");

    // The one cover address of the fixture, in the image memory cache.
    auto& loader = plat::net::imageLoader(p.ctx());
    const std::string cover = first->cover_url.value_or("");
    loader.storeImageData(loader.cacheKeyForURL(cover), vexo::service::makePng(60, 80, 0x4681F2));
    loader.imageFromDiskCacheForKey(loader.cacheKeyForURL(cover));

    HXAAppManager::sharedInstance();
    HXAThemeManager::sharedManager();
    window = Window::create(Rect{0, 0, p.ctx().profile().width, p.ctx().profile().height});
    nav = plat::kits::NavBarNavigationController::create(ViewController::create());
    window->setRootViewController(nav);
    window->makeKeyAndVisible();
    p.runUntilIdle();
  }
  ~Fixture() { sqlite3_close(plain.db); }

  // Pushes the screen and runs the loop until it is idle; the main thread's CPU time.
  double open(const ViewControllerPtr& page) {
    const double t = bench::threadCpuMs();
    nav->pushViewController(page, false);
    p.runUntilIdle();
    window->layoutIfNeeded();
    return bench::threadCpuMs() - t;
  }
  void close() {
    nav->popToRootViewControllerAnimated(false);
    p.runUntilIdle();
  }
};

struct List {
  const char* name;
  std::function<ViewControllerPtr()> make;
  std::function<std::size_t(library_db::Plain&)> plain;
  // The rows or cards on screen once open (none is a failure).
  std::function<std::size_t(const ViewControllerPtr&)> shown;
  std::vector<double> screen, query;
};

template <class Page>
std::size_t visibleTableRows(const ViewControllerPtr& vc) {
  auto page = std::dynamic_pointer_cast<Page>(vc);
  return page && page->tableView() ? page->tableView()->visibleCells().size() : 0;
}

// Every group expanded: the cells the table made beside the rows on screen.
template <class Page>
void reportExpanded(Fixture& f, const char* name, const std::function<std::shared_ptr<Page>()>& make) {
  auto page = make();
  f.open(page);
  const auto sections = page->state().sectionCount();
  std::int64_t rows = 0;
  for (std::int64_t s = 0; s < sections; ++s) page->groupTable()->toggleGroupExpanded(s);
  f.p.runUntilIdle();
  for (std::int64_t s = 0; s < sections; ++s) rows += page->state().rowCount(s);
  // Down the whole list and back, as a listener flicks through it.
  auto table = page->tableView();
  table->setContentOffset({0, std::max(0.0, table->contentSize().height - table->bounds().height())}, false);
  table->layoutIfNeeded();
  table->setContentOffset({0, 0}, false);
  table->layoutIfNeeded();
  std::printf("%-14s fully expanded: %lld groups, %lld rows; %zu cells made, %zu on screen\n", name,
              static_cast<long long>(sections), static_cast<long long>(rows), table->cellsCreated(),
              table->visibleCells().size());
  f.close();
}

// The subscriptions grid flicked down to its end and back: the cards it made beside those on
// screen. A card configured while the list loads takes its badge from the row that load read;
// one configured later (scrolling) reads its album row.
void reportGrid(Fixture& f) {
  auto page = HXAHomeSubscribeViewController::create();
  f.open(page);
  auto grid = page->collectionView();
  const std::size_t opened = grid->cellsCreated();
  grid->setContentOffset({0, std::max(0.0, grid->contentSize().height - grid->bounds().height())}, false);
  grid->layoutIfNeeded();
  grid->setContentOffset({0, 0}, false);
  grid->layoutIfNeeded();
  std::printf("subscriptions  %zu albums: %zu cards made when opened, %zu after a flick to the end and back, %zu on "
              "screen\n",
              page->albums().size(), opened, grid->cellsCreated(), grid->visibleCells().size());
  f.close();
}

}  // namespace

int main(int argc, char** argv) {
  constexpr int kRuns = 15;
  // An argument keeps only the list of that name.
  const std::string only = argc > 1 ? argv[1] : "";
  bench::ReferenceWork reference;
  reference.measure();
  Fixture f;
  std::vector<List> lists = {
      {"favourites", [] { return HXAHomeFavoriteViewController::create(); },
       [](library_db::Plain& p) { return p.grouped("BG_follow", 50); }, visibleTableRows<HXAHomeFavoriteViewController>},
      {"downloads", [] { return HXAHomeDownloadViewController::create(); },
       [](library_db::Plain& p) { return p.grouped("BG_download", 50); }, visibleTableRows<HXAHomeDownloadViewController>},
      {"history", [] { return HXAUserPlayHistoryViewController::create(); },
       [](library_db::Plain& p) { return p.history(); }, visibleTableRows<HXAUserPlayHistoryViewController>},
      {"subscriptions", [] { return HXAHomeSubscribeViewController::create(); },
       [](library_db::Plain& p) { return p.subscriptions(); },
       [](const ViewControllerPtr& vc) {
         auto page = std::dynamic_pointer_cast<HXAHomeSubscribeViewController>(vc);
         return page && page->collectionView() ? page->collectionView()->visibleCells().size() : std::size_t{0};
       }},
  };
  // Interleaved: each run opens every list and runs every plain query; the first run warms up.
  for (int i = 0; i <= kRuns; ++i) {
    for (auto& l : lists) {
      if (!only.empty() && only != l.name) continue;
      auto page = l.make();
      const double screen = f.open(page);
      if (l.shown(page) == 0) {
        std::fprintf(stderr, "%s showed no rows (run %d)\n", l.name, i);
        return 1;
      }
      f.close();
      page.reset();
      const double t = bench::threadCpuMs();
      const std::size_t n = l.plain(f.plain);
      const double query = bench::threadCpuMs() - t;
      if (n == 0) {
        std::fprintf(stderr, "the plain %s query found nothing\n", l.name);
        return 1;
      }
      if (i == 0) continue;
      l.screen.push_back(screen);
      l.query.push_back(query);
    }
  }
  bool ok = true;
  reference.measure();
  std::printf("%-14s %12s %12s %8s   (median of %d; 2 000 albums, 100 000 chapters, all subscribed)\n", "list",
              "screen (ms)", "plain (ms)", "ratio", kRuns);
  for (const auto& l : lists) {
    if (!only.empty() && only != l.name) continue;
    const double s = bench::median(l.screen), q = bench::median(l.query);
    const bool pass = q > 0 && s / q <= 2 && s <= 5 * reference.ms();
    ok = ok && pass;
    std::printf("%-14s %12.3f %12.3f %7.2fx %s\n", l.name, s, q, q > 0 ? s / q : 0.0,
                pass ? "ok (target <= 2x, <= 5x the reference work)" : "OVER TARGET (<= 2x, <= 5x the reference work)");
    bench::summaryRatio(std::string("library list ") + l.name + ": screen / plain query", s, q, "ms", 2);
    reference.summary(std::string("library list ") + l.name + ", screen", s, 5);
  }
  reportExpanded<HXAHomeFavoriteViewController>(f, "favourites", [] { return HXAHomeFavoriteViewController::create(); });
  reportExpanded<HXAHomeDownloadViewController>(f, "downloads", [] { return HXAHomeDownloadViewController::create(); });
  reportExpanded<HXAUserPlayHistoryViewController>(f, "history",
                                                   [] { return HXAUserPlayHistoryViewController::create(); });
  reportGrid(f);
  return ok ? 0 : 1;
}
