// Hostile ad creatives, loaded all at once for the splash (the window, at the scale given as the
// first argument, one pixel a point by default) from a server of the bench's own, each set in a
// process of its own so that its peak resident memory is its own: progressive JPEGs and 64 × 64
// PNGs padded to the body limit (the PNGs loaded again by a second launch, from the disk
// cache), and pictures of 4096 × 4096 pixels in the formats decoded at full size before they are
// scaled down (progressive CMYK JPEG, lossless WebP, GIF, BMP, interlaced PNG); and progressive
// JPEGs in thousands of scans, waited for, and ones of 4096 × 4096 pixels in as many scans as a
// JPEG may have (each decode a while) left decoding at the exit. Prints each
// set's peak, what it left on disk and how long it took; for the many-scan sets also the
// process's processor time, the longest main-loop turn and the time the exit took, each beside
// the reference work timed in the same process (support/reference_work.h).
#include <malloc.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "../support/reference_work.h"
#include "../support/bench_context.h"
#include "../support/summary.h"
#include "hostile_image_sets.h"
#include "padding_server.h"
#include "plat/context.h"
#include "plat/json.h"
#include "plat/net/image_loader.h"
#include "plat/net/reachability.h"
#include "plat/thread_dispatcher.h"
#include "plat_test/test_platform.h"

namespace {

constexpr int kSide = 4096;
constexpr const char* kPortVariable = "VEXO_BENCH_HOSTILE_PORT";

struct HostileSet {
  const char* name;
  const char* path;
  int count;
  bool secondLaunch;
  bool exitWhileDecoding;  // the exit comes as soon as a decode runs
};
constexpr HostileSet kSets[] = {
    {"padded progressive JPEG x24", "/padded.jpg", 24, false, false},
    {"padded 64x64 PNG x60, second launch", "/padded.png", 60, true, false},
    {"progressive CMYK JPEG x8", "/cmyk.jpg", 8, false, false},
    {"progressive JPEG within the coefficient cap x24", "/progressive.jpg", 24, false, false},
    {"lossless WebP x24", "/lossless.webp", 24, false, false},
    {"GIF x8", "/big.gif", 8, false, false},
    {"BMP x8", "/big.bmp", 8, false, false},
    {"interlaced PNG x8", "/interlaced.png", 8, false, false},
    {"many-scan progressive JPEG x8", "/many-scans.jpg", 8, false, false},
    {"many-scan progressive JPEG of 4096x4096 x8, exit while decoding", "/many-scans-large.jpg", 8, false, true},
};

double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double peakResidentMB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024;
}

void serveSets(net_test::PaddingServer& server) {
  net_test::serveHostileImageSets(server, kSide, static_cast<std::size_t>(plat::net::kImageBodyLimit));
  server.on("/many-scans-large.jpg",
            {net_test::manyScanJpeg(kSide, kSide, [](int, int) { return net_test::Pixel16{0x8000, 0x4000, 0x2000, 0xFFFF}; },
                                    plat::net::kMaxJpegScans)});
}

// One set, in this process.
int runSet(const HostileSet& set, double zoom, int port) {
  // The turns and the exit are timed by the monotonic clock, the processor time is CPU time.
  bench::ReferenceWork wallReference(bench::ReferenceWork::Clock::Wall), cpuReference;
  wallReference.measure();
  cpuReference.measure();
  const auto root = plat_test::TestPlatform::makeTempDir("vexo-bench-hostile-creatives");
  auto dispatcher = std::make_shared<plat::ThreadDispatcher>(4);
  int shown = 0, failed = 0;
  std::int64_t onDisk = 0;
  double longestTurnMs = 0, exitMs = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int launch = 0; launch < (set.secondLaunch ? 2 : 1); ++launch) {
    auto ctx = bench::installContext(root, dispatcher);
    plat::net::reachability(*ctx).setStatus(plat::net::ReachabilityStatus::ViaWiFi);
    auto& loader = plat::net::imageLoader(*ctx);
    const auto splash = plat::net::decodeSizeForPoints(ctx->profile().width, ctx->profile().height, zoom);
    int finished = 0;
    for (int i = 0; i < set.count; ++i) {
      const auto url = net_test::PaddingServer::url(port, std::string(set.path) + "?n=" + std::to_string(i));
      loader.loadImage(url, [&](plat::net::ImagePtr image, std::optional<plat::net::NetError>, plat::net::ImageCacheType) {
        ++finished;
        ++(image ? shown : failed);
      }, splash);
    }
    // Main-loop turns run what is queued without waiting, so that each is timed alone; the loop
    // waits for work between them.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    auto done = [&] { return set.exitWhileDecoding ? loader.decodeQueue().running() > 0 : finished >= set.count; };
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      const auto turn = std::chrono::steady_clock::now();
      if (dispatcher->runMainOnce(0) > 0) {
        longestTurnMs = std::max(
            longestTurnMs, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - turn).count());
        continue;
      }
      pollfd wake{dispatcher->mainWakeFd(), POLLIN, 0};
      ::poll(&wake, 1, 50);
    }
    onDisk = loader.totalDiskSize();
    const auto exit = std::chrono::steady_clock::now();
    ctx.reset();
    // The app's end: its context, then its threads (which a decode still running would hold).
    if (set.exitWhileDecoding) dispatcher.reset();
    exitMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - exit).count();
  }
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  const double peak = peakResidentMB();
  std::printf("%s: %d shown, %d failed in %.0f ms; %.1f MB left on disk; peak resident %.1f MB\n", set.name, shown,
              failed, ms, static_cast<double>(onDisk) / (1 << 20), peak);
  bool ok = bench::summaryValue(std::string("hostile ad creatives, ") + set.name + ", peak memory", peak, "MB", 300);
  if (std::string(set.path).starts_with("/many-scans")) {
    const double cpu = processCpuSeconds();
    std::printf("%s: processor time %.2f s, longest main-loop turn %.1f ms, exit %.1f ms\n", set.name, cpu,
                longestTurnMs, exitMs);
    const std::string name = std::string("hostile ad creatives, ") + set.name;
    wallReference.measure();
    cpuReference.measure();
    ok &= cpuReference.summary(name + ", processor time", cpu * 1000, 500);
    ok &= wallReference.summary(name + ", longest main-loop turn", longestTurnMs, 5);
    ok &= wallReference.summary(name + ", exit", exitMs, 50);
  }
  dispatcher.reset();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return ok && (set.exitWhileDecoding || shown + failed == set.count * (set.secondLaunch ? 2 : 1)) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string zoom = argc > 1 ? argv[1] : "1";
  if (argc > 2) {
    for (const auto& set : kSets)
      if (set.name == std::string(argv[2])) return runSet(set, std::atof(zoom.c_str()), std::atoi(std::getenv(kPortVariable)));
    return 2;
  }
  net_test::PaddingServer server;
  serveSets(server);
  // A new process starts from this one's resident size: what making the bodies freed goes back.
  malloc_trim(0);
  setenv(kPortVariable, std::to_string(server.port()).c_str(), 1);
  std::printf("window scale %s; bodies held at once: at most %lld MB; image disk cache: %lld MB\n", zoom.c_str(),
              static_cast<long long>(plat::net::kImageBodyBudget >> 20),
              static_cast<long long>(plat::net::kImageDiskCacheBytes >> 20));
  std::fflush(stdout);
  bool ok = true;
  for (const auto& set : kSets) {
    const pid_t pid = fork();  // not vfork: the new process starts from this one's present size, not its peak
    if (pid == 0) {
      execl("/proc/self/exe", argv[0], zoom.c_str(), set.name, static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ok &= WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  return ok ? 0 : 1;
}
