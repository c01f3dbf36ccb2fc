// Twenty-four ad creatives at the pixel budget (4096 × 4096: 16-bit PNG, 8-bit PNG and JPEG in
// turn, a few hundred KB each) loaded at once into image views the sizes of the splash, the home
// banner and the pre-roll ad, as the ad screens load them: each is decoded for its view, in the
// ads' own decode places, off the main thread. A view of a kind gives up its picture when the next of its kind
// arrives, as the screens replace a creative. Each main-loop turn ends with the window drawn
// again, as the desktop host draws it (cairo, at the window's scale: one pixel a point, the
// host's default zoom, or the scale given as the first argument). Prints the process's peak
// resident memory and the main loop's longest turn (its CPU time on the main thread, drawing
// included) until the last one is shown; three rounds, the median of the longest turns, beside
// the reference work timed in the same run (support/reference_work.h).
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
#include "HXAAdCreativeImage.h"
#include "hostile_fixtures.h"
#include "loopback_server.h"
#include "plat/context.h"
#include "plat/json.h"
#include "plat/net/image_loader.h"
#include "plat/net/reachability.h"
#include "plat/render/cairo_renderer.h"
#include "plat/render/display_list.h"
#include "plat/thread_dispatcher.h"
#include "plat/ui/ui.h"
#include "plat/ui/window_scale.h"
#include "plat_test/test_platform.h"

namespace {

constexpr int kCreatives = 24;
constexpr int kRounds = 3;
constexpr int kSide = 4096;

double threadCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

double peakResidentMB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024;
}

// Creative i: its own gradient, as a 16-bit PNG, an 8-bit PNG or a JPEG.
std::string creative(int i) {
  auto at = [i](int x, int y) {
    auto px = net_test::gradient(x + i * 97, y + i * 31);
    px[2] = static_cast<std::uint16_t>(i * 2700);
    return px;
  };
  switch (i % 3) {
    case 0: return net_test::pngImage(kSide, kSide, 16, at);
    case 1: return net_test::pngImage(kSide, kSide, 8, at);
    default: return net_test::jpegImage(kSide, kSide, at);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const double zoom = argc > 1 ? std::atof(argv[1]) : 1;
  bench::ReferenceWork reference;
  reference.measure();
  net_test::LoopbackServer server;
  std::size_t bodyBytes = 0;
  for (int i = 0; i < kCreatives; ++i) {
    auto body = std::make_shared<const std::string>(creative(i));
    bodyBytes += body->size();
    server.on("GET", "/creative" + std::to_string(i), [body](const net_test::Request&) {
      return net_test::Reply{200, *body, "application/octet-stream"};
    });
  }
  const double fixturesMB = peakResidentMB();

  const auto root = plat_test::TestPlatform::makeTempDir("vexo-bench-ad-creatives");
  auto dispatcher = std::make_shared<plat::ThreadDispatcher>(4);
  auto ctx = bench::installContext(root, dispatcher);
  plat::ui::Runtime::of(*ctx);
  plat::ui::setMainWindowScale(zoom);
  plat::net::reachability(*ctx).setStatus(plat::net::ReachabilityStatus::ViaWiFi);
  auto& loader = plat::net::imageLoader(*ctx);

  using plat::ui::Rect;
  const double W = ctx->profile().width, H = ctx->profile().height;
  const Rect frames[] = {{0, 0, W, H}, {8, 100, W - 16, 120}, {0, 200, W, W}};  // splash, banner, pre-roll
  auto window = plat::ui::Window::create(Rect{0, 0, W, H});
  auto rootVC = plat::ui::ViewController::create();
  window->setRootViewController(rootVC);
  window->makeKeyAndVisible();
  dispatcher->runMainOnce(0);
  plat::render::CairoRenderer renderer(zoom);
  renderer.render(plat::render::buildScreenDisplayList());

  // Each round: 24 creatives of new addresses (nothing cached) into new views.
  std::vector<double> longest, longestDraw;
  double wallMs = 0;
  int loaded = 0;
  for (int round = 0; round < kRounds; ++round) {
    std::vector<plat::ui::ImageViewPtr> views;
    for (int i = 0; i < kCreatives; ++i) {
      auto v = plat::ui::ImageView::create(frames[i % 3]);
      v->setContentMode(i % 3 == 2 ? plat::ui::ContentMode::ScaleAspectFit : plat::ui::ContentMode::ScaleAspectFill);
      v->setClipsToBounds(true);
      v->setHidden(true);
      rootVC->view()->addSubview(v);
      views.push_back(v);
    }
    dispatcher->runMainOnce(0);
    renderer.update(plat::render::buildScreenDisplayList());

    int finished = 0;
    plat::ui::ImageViewPtr shown[3];
    const auto wallStart = std::chrono::steady_clock::now();
    double t = threadCpuMs();
    for (int i = 0; i < kCreatives; ++i) {
      auto view = views[i];
      const auto url = server.url("/creative" + std::to_string(i) + "?round=" + std::to_string(round));
      HXAAdCreativeImage::load(view, url, [&, i, view](bool ok) {
        ++finished;
        if (!ok) return;
        ++loaded;
        if (auto& before = shown[i % 3]) {
          before->setImage(nullptr);
          before->setHidden(true);
        }
        view->setHidden(false);
        shown[i % 3] = view;
      });
    }
    double longestMs = threadCpuMs() - t, longestDrawMs = 0;
    const auto deadline = wallStart + std::chrono::seconds(120);
    while (finished < kCreatives && std::chrono::steady_clock::now() < deadline) {
      t = threadCpuMs();
      dispatcher->runMainOnce(0.25);
      const double drawStart = threadCpuMs();
      renderer.update(plat::render::buildScreenDisplayList());
      const double end = threadCpuMs();
      longestMs = std::max(longestMs, end - t);
      longestDrawMs = std::max(longestDrawMs, end - drawStart);
    }
    wallMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wallStart).count();
    longest.push_back(longestMs);
    longestDraw.push_back(longestDrawMs);
    for (auto& v : views) v->removeFromSuperview();
  }
  const double peakMB = peakResidentMB();

  std::printf("%d creatives of %d x %d (%.1f MB of bodies; %.1f MB resident after making them), %d rounds: %d shown, "
              "%.0f ms a round\n",
              kCreatives, kSide, kSide, static_cast<double>(bodyBytes) / (1 << 20), fixturesMB, kRounds, loaded,
              wallMs / kRounds);
  std::printf("window scale %g; decodes at once: at most %zu; peak resident %.1f MB; longest main-loop turn: median "
              "%.3f ms, worst %.3f ms (of which drawing the window: median %.3f ms)\n",
              zoom, loader.adDecodeQueue().peakRunning(), peakMB, median(longest),
              *std::max_element(longest.begin(), longest.end()), median(longestDraw));
  bool ok = loaded == kCreatives * kRounds;
  ok &= bench::summaryValue("24 ad creatives 4096x4096, peak memory", peakMB, "MB", 300);
  reference.measure();
  ok &= reference.summary("24 ad creatives 4096x4096, longest main-loop turn", median(longest), 5);

  rootVC.reset();
  window.reset();
  ctx.reset();
  dispatcher.reset();
  std::error_code ec;
  std::filesystem::remove_all(root, ec);
  return ok ? 0 : 1;
}
