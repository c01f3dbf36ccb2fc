// A next page of the search results from its answer to the drawn rows — the answer applied,
// the table reloaded and laid out at the end of the list, the screen's display list built —
// when 1 000 results are listed, beside the same next page when 10 are listed, in the same run.
// Only the rows on screen are made and configured, so the two should cost about the same:
// prints both medians and their ratio (target ≤ 2×).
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
using Clock = std::chrono::steady_clock;

constexpr int kPageSize = 10;
constexpr int kSamples = 21;
constexpr int kLargeListResults = 1000;

std::shared_ptr<HXASearchModel> page(std::int64_t number) {
  auto answer = std::make_shared<HXASearchModel>();
  answer->has_more = true;
  answer->results.emplace();
  for (int i = 0; i < kPageSize; ++i) {
    auto a = std::make_shared<HXAAlbumModel>();
    const std::int64_t id = number * kPageSize + i;
    a->album_id = std::to_string(id);
    a->title = "专辑 " + std::to_string(id);
    a->author = "作者";
    a->teller = "主播";
    a->cat = "有声小说";
    a->type = "都市";
    a->count = "120";
    a->status = id % 2 ? "1" : "2";
    answer->results->push_back(a);
  }
  return answer;
}

struct Screen {
  WindowPtr window;
  std::shared_ptr<HXASearchViewController> search;
};

// The screen on show with a first page of results (no service here: the ranking fails).
Screen open(plat_test::TestPlatform& p) {
  Screen s;
  s.window = Window::create();
  s.search = HXASearchViewController::create();
  s.window->setRootViewController(plat::kits::NavBarNavigationController::create(s.search));
  s.window->makeKeyAndVisible();
  p.runUntilIdle();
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
  const auto start = Clock::now();
  s.search->nextPageAnswered(*request, answer);
  s.window->layoutIfNeeded();
  auto drawn = plat::render::buildScreenDisplayList();
  const auto end = Clock::now();
  if (drawn.items.empty()) std::fprintf(stderr, "nothing drawn\n");
  return std::chrono::duration<double>(end - start).count();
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
