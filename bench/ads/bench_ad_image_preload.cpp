// Two hundred image creatives that each pass every rule (4096 × 4096 grey progressive JPEGs in
// kMaxJpegScans scans, a few tens of KB each) in the splash and home banner slots, from a
// loopback host of the bench's own, preloaded as the app preloads them at a launch (at each answer
// of the configuration: the cached one, the fresh one, the banner's refresh), while a list asks
// for its twelve covers at once. Three launches over the same folders: the first fetches, the
// second and third find the creatives on disk, the third shows one in the splash. Beside them, the
// baseline: the same launch without creatives. Prints for each launch the time from the covers'
// ask to the first and the last cover decoded, the processor time of the process until the
// loader is idle again, the creatives fetched and, for the splash, the time from its pick to its
// picture. The first cover and the processor time stand beside the reference work timed in the
// same run (support/reference_work.h). The window's scale is the first argument (one pixel a point by default, as the
// desktop host's default zoom).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../support/reference_work.h"
#include "../support/bench_context.h"
#include "../support/summary.h"
#include "HXAAdsManager.h"
#include "HXAAdsModels.h"
#include "hostile_fixtures.h"
#include "loopback_server.h"
#include "plat/context.h"
#include "plat/json.h"
#include "plat/net/image_loader.h"
#include "plat/net/reachability.h"
#include "plat/thread_dispatcher.h"
#include "plat/ui/window_scale.h"
#include "plat_test/test_platform.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kCreatives = 200;
constexpr int kCovers = 12;
constexpr int kSide = 4096;
constexpr int kPreloadsPerLaunch = 3;

double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

std::shared_ptr<HXAAdsInfoModel> configuration(const std::vector<std::string>& urls) {
  plat::Json splash = plat::Json::array(), banners = plat::Json::array();
  for (std::size_t i = 0; i < urls.size(); ++i) {
    plat::Json item{{"ad_id", static_cast<int>(i) + 1}, {"creative_type", "image"}, {"creative_url", urls[i]}};
    (i % 2 ? banners : splash).push_back(item);
  }
  return HXAAdsInfoModel::fromJson(plat::Json{{"types", plat::Json::array({{{"type", "splash"}, {"items", splash}},
                                                                           {{"type", "banner_home"}, {"items", banners}}})}});
}

struct Figures {
  double firstCoverMs = -1, lastCoverMs = -1, cpuSeconds = 0, splashMs = -1;
  std::size_t fetches = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const double zoom = argc > 1 ? std::atof(argv[1]) : 1;
  // The first cover is a wait (monotonic clock), the processor time is CPU time.
  bench::ReferenceWork wallReference(bench::ReferenceWork::Clock::Wall), cpuReference;
  wallReference.measure();
  cpuReference.measure();
  net_test::LoopbackServer host;
  const auto grey = [](int, int) { return net_test::Pixel16{0x8000, 0x8000, 0x8000, 0xFFFF}; };
  const auto body =
      std::make_shared<const std::string>(net_test::manyScanJpeg(kSide, kSide, grey, plat::net::kMaxJpegScans, true));
  std::vector<std::string> creatives, covers;
  for (int i = 0; i < kCreatives; ++i) {
    const std::string path = "/c/" + std::to_string(i) + ".jpg";
    host.on("GET", path, [body](const net_test::Request&) { return net_test::Reply{200, *body, "image/jpeg"}; });
    creatives.push_back(host.url(path));
  }
  // Covers as the lists show them: 600 × 600 JPEGs, each its own.
  for (int i = 0; i < kCovers; ++i) {
    auto cover = std::make_shared<const std::string>(net_test::jpegImage(600, 600, [i](int x, int y) {
      return net_test::gradient(x + i * 31, y);
    }));
    const std::string path = "/cover/" + std::to_string(i) + ".jpg";
    host.on("GET", path, [cover](const net_test::Request&) { return net_test::Reply{200, *cover, "image/jpeg"}; });
    covers.push_back(host.url(path));
  }
  auto creativeFetches = [&] {
    std::size_t n = 0;
    for (const auto& r : host.requests()) n += r.path.rfind("/c/", 0) == 0;
    return n;
  };

  // One launch over `root`: the preloads (none for the baseline), the splash when asked, the
  // covers at once (each launch asks for them at new addresses, as a new list would).
  int launchNumber = 0;
  auto runLaunch = [&](const std::filesystem::path& root, bool withCreatives, bool splash) {
    Figures f;
    auto dispatcher = std::make_shared<plat::ThreadDispatcher>(4);
    auto ctx = bench::installContext(root, dispatcher);
    plat::net::reachability(*ctx).setStatus(plat::net::ReachabilityStatus::ViaWiFi);
    plat::ui::setMainWindowScale(zoom);
    auto& loader = plat::net::imageLoader(*ctx);
    const double scale = plat::ui::mainWindowScale();
    const auto splashBox = plat::net::decodeSizeForPoints(ctx->profile().width, ctx->profile().height, scale);
    const auto coverBox = plat::net::decodeSizeForPoints(60, 60, scale);
    auto ads = HXAAdsManager::sharedManager();
    ads->initialize();
    Clock::time_point splashPicked;
    bool splashShown = false;
    ads->setSplashPresenter([&](const HXAAdsManager::ItemPtr& item, HXAAdsManager::Completion) {
      loader.loadImage(item->creative_url.value_or(""),
                       [&](plat::net::ImagePtr image, std::optional<plat::net::NetError>, plat::net::ImageCacheType) {
                         splashShown = true;
                         if (image) f.splashMs = msSince(splashPicked);
                       },
                       splashBox, plat::net::ImagePurpose::Ad);
    });
    const double cpuStart = processCpuSeconds();
    const std::size_t fetchesBefore = creativeFetches();
    if (withCreatives) {
      for (int i = 0; i < kPreloadsPerLaunch; ++i) {
        ads->saveAdsCache(configuration(creatives));
        ads->preloadAds();
      }
    }
    if (splash) {
      splashPicked = Clock::now();
      ads->showSplashAdIfNeeded(false, nullptr);
    }
    const auto tap = Clock::now();
    int coversShown = 0;
    for (int i = 0; i < kCovers; ++i) {
      loader.loadImage(covers[i] + "?launch=" + std::to_string(launchNumber),
                       [&](plat::net::ImagePtr image, std::optional<plat::net::NetError>, plat::net::ImageCacheType) {
                         if (!image) return;
                         if (coversShown++ == 0) f.firstCoverMs = msSince(tap);
                         if (coversShown == kCovers) f.lastCoverMs = msSince(tap);
                       },
                       coverBox);
    }
    ++launchNumber;
    // Until the covers are shown (and the splash, when asked) and the loader has been idle a
    // while: nothing held in the body budget, nothing waiting for it, no decode.
    const auto deadline = Clock::now() + std::chrono::seconds(900);
    auto idleSince = Clock::now();
    while (Clock::now() < deadline) {
      dispatcher->runMainOnce(0.02);
      const bool idle = loader.bodyBudget().held() == 0 && loader.bodyBudget().waiting() == 0 &&
                        loader.decodeQueue().running() == 0 && loader.decodeQueue().waiting() == 0;
      if (!idle) idleSince = Clock::now();
      if (coversShown == kCovers && (!splash || splashShown) && msSince(idleSince) > 500) break;
    }
    f.cpuSeconds = processCpuSeconds() - cpuStart;
    f.fetches = creativeFetches() - fetchesBefore;
    ads.reset();
    ctx.reset();
    dispatcher.reset();
    return f;
  };

  const auto baselineRoot = plat_test::TestPlatform::makeTempDir("vexo-bench-ad-image-preload-base");
  const auto root = plat_test::TestPlatform::makeTempDir("vexo-bench-ad-image-preload");
  const Figures baseline = runLaunch(baselineRoot, false, false);
  std::printf("window scale %g; %d creatives of %d x %d in %d scans, %zu bytes each; %d covers\n", zoom, kCreatives,
              kSide, kSide, plat::net::kMaxJpegScans, body->size(), kCovers);
  std::printf("baseline (no creatives): first cover %.0f ms, last %.0f ms, processor %.2f s\n", baseline.firstCoverMs,
              baseline.lastCoverMs, baseline.cpuSeconds);
  const char* names[] = {"first launch", "second launch (creatives on disk)", "third launch, with a splash"};
  bool ok = true;
  double worstFirstCover = 0, worstCpu = 0;
  std::size_t mostFetches = 0;
  for (int launch = 0; launch < 3; ++launch) {
    const Figures f = runLaunch(root, true, launch == 2);
    std::printf("%s: first cover %.0f ms, last %.0f ms; processor %.2f s; %zu creatives fetched", names[launch],
                f.firstCoverMs, f.lastCoverMs, f.cpuSeconds, f.fetches);
    if (launch == 2) std::printf("; splash picture %.0f ms after its pick", f.splashMs);
    std::printf("\n");
    ok &= f.firstCoverMs >= 0 && f.lastCoverMs >= 0;
    worstFirstCover = std::max(worstFirstCover, f.firstCoverMs);
    worstCpu = std::max(worstCpu, f.cpuSeconds);
    mostFetches = std::max(mostFetches, f.fetches);
  }
  const std::string name = "200 many-scan ad creatives preloaded";
  // Covers take a few ms without creatives: the ratio carries their noise, the 1 s bound the claim.
  ok &= bench::summaryRatio(name + ", first cover (vs none)", worstFirstCover, baseline.firstCoverMs, "ms", 10);
  wallReference.measure();
  cpuReference.measure();
  ok &= wallReference.summary(name + ", first cover", worstFirstCover, 100);
  ok &= cpuReference.summary(name + ", processor time a launch", worstCpu * 1000, 500);
  ok &= bench::summaryValue(name + ", creatives fetched a launch", static_cast<double>(mostFetches), "", kCreatives);
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  std::filesystem::remove_all(baselineRoot, ec);
  return ok ? 0 : 1;
}
