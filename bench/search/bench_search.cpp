// A next page of the search results from its answer to the drawn rows — the answer applied,
// the next page's sections added and laid out at the end of the list, the screen's display list built —
// when 1 000 results are listed, beside the same next page when 10 are listed, in the same run.
// Only the rows on screen are made and configured, so the two should cost about the same:
// prints both medians and their ratio (target ≤ 1.3×).
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "HXASearchViewController.h"
#include "paging_bench.h"
#include "plat/kits/nav_bar.h"
#include "plat/render/display_list.h"
#include "plat/ui/ui.h"
#include "plat_test/test_platform.h"

namespace {

using namespace plat::ui;

constexpr int kPageSize = 10;
constexpr int kSamples = 21;
constexpr int kLargeListResults = 1000;

std::shared_ptr<HXASearchModel> page(std::int64_t number) {
  auto answer = std::make_shared<HXASearchModel>();
  answer->has_more = true;
  answer->results = vexo_bench::albumPage(number, kPageSize);
  return answer;
}

struct Screen {
  WindowPtr window;
  std::shared_ptr<HXASearchViewController> search;
};

// The screen on show with a first page of results (no service here: the ranking fails).
Screen open(plat_test::TestPlatform& p) {
  Screen s;
  s.search = HXASearchViewController::create();
  s.window = vexo_bench::showInWindow(p, s.search);
  s.search->firstPageAnswered(s.search->mutableState().beginFirstPage("专辑"), page(1));
  p.advance(3);
  return s;
}

// One next page at the end of the list; the seconds from the answer to the built display list.
double nextPage(plat_test::TestPlatform& p, Screen& s) {
  const auto& table = s.search->tableView();
  table->setContentOffset(table->maxContentOffset());
  p.runUntilIdle();
  auto request = s.search->mutableState().beginNextPage();
  if (!request) return 0;
  auto answer = page(request->page);
  return vexo_bench::secondsToDrawn(*s.window, [&] { s.search->nextPageAnswered(*request, answer); });
}

}  // namespace

int main() {
  plat_test::TestPlatform p;
  Runtime::current().setAnimationsInstant(true);
  vexo_bench::runPagingBenchmark(
      "next page of search results", vexo_bench::PagingSizes{kPageSize, kLargeListResults, kSamples},
      [&] { return open(p); }, [&](Screen& s) { return nextPage(p, s); },
      [](const Screen& s) { return s.search->state().results().size(); },
      [](const Screen& s) { return s.search->tableView()->cellsCreated(); });
  return 0;
}
