#pragma once
// The paging benchmark of the app's paged lists: a next page from its answer to the drawn rows
// when a large list is shown, beside the same next page when one page is shown, in one run.
// Only the rows on screen are made and configured, so the two should cost about the same.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plat/kits/nav_bar.h"
#include "plat/render/display_list.h"
#include "plat/ui/ui.h"
#include "plat_test/test_platform.h"
#include "vexo/models/models.h"
#include "support/summary.h"

namespace vexo_bench {

// The albums of page `number` of a paged answer: ids from number × size on, the same texts
// for each, the status alternating.
inline std::vector<std::shared_ptr<HXAAlbumModel>> albumPage(std::int64_t number, int size) {
  std::vector<std::shared_ptr<HXAAlbumModel>> out;
  for (int i = 0; i < size; ++i) {
    auto a = std::make_shared<HXAAlbumModel>();
    const std::int64_t id = number * size + i;
    a->album_id = std::to_string(id);
    a->title = "专辑 " + std::to_string(id);
    a->author = "作者";
    a->teller = "主播";
    a->cat = "有声小说";
    a->type = "都市";
    a->count = "120";
    a->status = id % 2 ? "1" : "2";
    out.push_back(a);
  }
  return out;
}

// A new window showing `page` as the root of a navigation controller, the loop run until idle.
inline plat::ui::WindowPtr showInWindow(plat_test::TestPlatform& p, const plat::ui::ViewControllerPtr& page) {
  auto window = plat::ui::Window::create();
  window->setRootViewController(plat::kits::NavBarNavigationController::create(page));
  window->makeKeyAndVisible();
  p.runUntilIdle();
  return window;
}

// Seconds from applying an answer to the built display list of the window, laid out again.
inline double secondsToDrawn(plat::ui::Window& window, const std::function<void()>& applyAnswer) {
  const auto start = std::chrono::steady_clock::now();
  applyAnswer();
  window.layoutIfNeeded();
  auto drawn = plat::render::buildScreenDisplayList();
  const auto end = std::chrono::steady_clock::now();
  if (drawn.items.empty()) std::fprintf(stderr, "nothing drawn\n");
  return std::chrono::duration<double>(end - start).count();
}

inline double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

struct PagingSizes {
  int pageSize = 10;
  int largeList = 1000;
  int samples = 21;
};

// open() makes a screen showing its first page; nextPage(screen) times one next page in seconds;
// listed(screen) and cellsMade(screen) count the items listed and the cells made. Prints both
// medians and their ratio (target ≤ 1.3×).
template <class Open, class NextPage, class Listed, class CellsMade>
void runPagingBenchmark(const char* what, const PagingSizes& sizes, Open open, NextPage nextPage, Listed listed,
                        CellsMade cellsMade) {
  std::vector<double> small;
  for (int i = 0; i < sizes.samples; ++i) {
    auto screen = open();
    small.push_back(nextPage(screen));
  }
  auto big = open();
  while (static_cast<int>(listed(big)) < sizes.largeList) nextPage(big);
  std::vector<double> large;
  for (int i = 0; i < sizes.samples; ++i) large.push_back(nextPage(big));

  const double a = median(small) * 1e3, b = median(large) * 1e3;
  std::printf("%s, answer to drawn rows (median of %d): %d listed %.3f ms, %d to %zu listed %.3f ms\n", what,
              sizes.samples, sizes.pageSize, a, sizes.largeList, static_cast<std::size_t>(listed(big)), b);
  std::printf("cells made for %zu listed: %zu\n", static_cast<std::size_t>(listed(big)),
              static_cast<std::size_t>(cellsMade(big)));
  std::printf("ratio (%d / %d): %.2fx (target <= 1.3x)\n", sizes.largeList, sizes.pageSize, b / a);
  bench::summaryRatio(std::string(what) + ": " + std::to_string(sizes.largeList) + " listed / " + std::to_string(sizes.pageSize),
                      b, a, "ms", 1.3);
}

}  // namespace vexo_bench
