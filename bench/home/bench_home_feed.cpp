// The podcast feed loading its lists — "rank_recommend_novel" answered by the stand-in service
// on loopback with four lists of 2 000 albums — until its first sub-tab shows its first cards,
// beside the same with four lists of 50 albums in the same run. The mapping runs on global
// queues and each sub-tab draws only its first 50 albums, so the main loop's busy time should
// hardly grow with the lists. Runs both interleaved and prints the ratio of the median busy times
// (the main thread's CPU time) and the longest main-loop step beside the reference work timed in
// the same run (support/reference_work.h).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "../support/reference_work.h"
#include "../support/bench_app.h"
#include "HXAApiKeyManager.h"
#include "HXAHomeContentPodcastViewController.h"
#include "plat/context.h"
#include "plat/json.h"
#include "plat/ui/ui.h"
#include "plat_test/test_platform.h"
#include "service/stand_in_service.h"
#include "../support/summary.h"

namespace {

constexpr int kLarge = 2000, kSmall = 50;
constexpr const char* kLists[] = {"hot", "latest", "recommend", "serial"};

// The demo catalogue with 2 000 albums of its own in each novel list.
std::filesystem::path writeCatalogue(const std::filesystem::path& dir) {
  std::ifstream in(VEXO_SERVICE_CATALOGUE);
  plat::Json c = plat::Json::parse(in);
  for (const char* list : kLists) c["rank_lists"]["rank_recommend_novel"][list] = {{"generated", kLarge}};
  c["rank_lists"]["rank_recommend_pingshu"]["hot"] = {{"generated", kSmall}};
  auto file = dir / "catalogue.json";
  std::ofstream(file) << c.dump();
  return file;
}

struct Fixture {
  std::filesystem::path catalogueDir = plat_test::TestPlatform::makeTempDir("vexo-bench-home-catalogue");
  vexo::service::StandInService service{[this] {
    vexo::service::Options o;
    o.catalogue = writeCatalogue(catalogueDir);
    return o;
  }()};
  std::unique_ptr<bench::AppAgainstService> app;
  plat::Json largeLists;

  Fixture() {
    service.start();
    largeLists = service.control().rankLists();
    app = std::make_unique<bench::AppAgainstService>(service, "vexo-bench-home");
  }
  // Each novel list: all of its albums, or its first n.
  void useLists(int n) {
    for (const char* list : kLists) {
      plat::Json ids = largeLists["rank_recommend_novel"][list];
      if (n < static_cast<int>(ids.size())) ids.erase(ids.begin() + n, ids.end());
      service.control().setRankList("rank_recommend_novel", list, ids);
    }
  }
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

struct Opening {
  double busyMs = 0, longestMs = 0;
  bool drawn = false;
};

// Pushes a new feed (it asks for both lists at once) and runs the main loop until the first
// sub-tab shows its cards. Each turn's CPU time on the main thread counts; the loop sleeps until
// work arrives, as the app's own loop does, and that waiting does not count.
Opening openFeed(Fixture& f, int albums) {
  f.useLists(albums);
  HXAApiKeyManager::clearAllCacheTimestamps();  // the answers come from the service
  f.app->nav->popToRootViewControllerAnimated(false);
  f.app->dispatcher->runMainOnce(0);

  std::shared_ptr<HXAHomeContentPodcastViewController> feed;
  auto shown = [&] {
    const auto& tab = feed->tabVCs().at(0);
    return static_cast<int>(tab->allData().size()) == albums && tab->collectionView() &&
           !tab->collectionView()->visibleCells().empty() && !tab->isSkeletonLoading();
  };
  // At most 30 s of real time (a failed request leaves the skeletons up).
  const auto busy = bench::measureMainLoop(
      *f.app->dispatcher,
      [&] {
        feed = HXAHomeContentPodcastViewController::create();
        f.app->nav->pushViewController(feed, false);
      },
      shown);
  Opening o{busy.ms, busy.longestMs, busy.done};
  // What is still under way (the other answer, releases) settles before the next run.
  const auto settle = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (std::chrono::steady_clock::now() < settle) f.app->dispatcher->runMainOnce(0.01);
  f.app->nav->popToRootViewControllerAnimated(false);
  feed.reset();
  f.app->dispatcher->runMainOnce(0);
  return o;
}

}  // namespace

int main() {
  bench::ReferenceWork reference;
  reference.measure();
  constexpr int kRuns = 15;
  Fixture& f = fixture();
  std::vector<double> smallBusy, largeBusy, smallLongest, largeLongest;
  // Interleaved: each run opens the feed with the short lists, then with the long ones; the
  // first run warms up.
  for (int i = 0; i <= kRuns; ++i) {
    const Opening small = openFeed(f, kSmall);
    const Opening large = openFeed(f, kLarge);
    if (!small.drawn || !large.drawn) {
      std::fprintf(stderr, "the first sub-tab was not drawn (run %d, %s lists)\n", i, small.drawn ? "long" : "short");
      std::_Exit(1);
    }
    if (i == 0) continue;
    smallBusy.push_back(small.busyMs);
    largeBusy.push_back(large.busyMs);
    smallLongest.push_back(small.longestMs);
    largeLongest.push_back(large.longestMs);
  }
  const double s = bench::median(smallBusy), l = bench::median(largeBusy);
  std::printf("main loop busy to the first sub-tab drawn, median of %d: 4 x %d albums %.3f ms / 4 x %d albums %.3f ms "
              "= %.2fx (target <= 2x)\n",
              kRuns, kLarge, l, kSmall, s, s > 0 ? l / s : 0.0);
  std::printf("longest main-loop step: 4 x %d median %.3f ms, worst %.3f ms; 4 x %d median %.3f ms, worst %.3f ms "
              "(target <= 1.6x the reference work)\n",
              kLarge, bench::median(largeLongest), *std::max_element(largeLongest.begin(), largeLongest.end()), kSmall,
              bench::median(smallLongest), *std::max_element(smallLongest.begin(), smallLongest.end()));
  bench::summaryRatio("home feed to first sub-tab: 4 x " + std::to_string(kLarge) + " / 4 x " + std::to_string(kSmall) + " albums", l, s, "ms", 2);
  reference.measure();
  reference.summary("home feed, longest main-loop step", bench::median(largeLongest), 1.6);
  std::fflush(stdout);
  // The service, the worker threads and the context end with the process; only the files go.
  std::error_code ec;
  std::filesystem::remove_all(f.app->root, ec);
  std::filesystem::remove_all(f.catalogueDir, ec);
  std::_Exit(0);
}
