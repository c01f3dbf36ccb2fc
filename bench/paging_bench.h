#pragma once
// The paging benchmark of the app's paged lists: a next page from its answer to the drawn rows
// when a large list is shown, beside the same next page when one page is shown, in one run.
// Only the rows on screen are made and configured, so the two should cost about the same.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <vector>

namespace vexo_bench {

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
// medians and their ratio (target ≤ 2×).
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
  std::printf("ratio (%d / %d): %.2fx (target <= 2x)\n", sizes.largeList, sizes.pageSize, b / a);
}

}  // namespace vexo_bench
