// A pull-up of the category album list from its answer to the drawn rows — the answer applied,
// the next page's sections added and laid out at the end of the list, the screen's display list built —
// when 1 000 albums are listed, beside the same pull-up when 10 are listed, in the same run.
// Only the rows on screen are made and configured, so the two should cost about the same:
// prints both medians and their ratio (target ≤ 1.3×).
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "HXATypeListViewController.h"
#include "paging_bench.h"
#include "plat/kits/nav_bar.h"
#include "plat/render/display_list.h"
#include "plat/ui/ui.h"
#include "plat_test/test_platform.h"

namespace {

using namespace plat::ui;

constexpr int kPageSize = 10;
constexpr int kSamples = 21;
constexpr int kLargeListAlbums = 1000;

std::shared_ptr<HXAFilterModel> catalogue() {
  auto filters = std::make_shared<HXAFilterModel>();
  auto category = std::make_shared<HXAFilterCategoryModel>();
  category->_id = "2";
  category->name = "有声小说";
  category->types.emplace();
  filters->categories = std::vector{category};
  auto sort = std::make_shared<HXASimpleKVModel>();
  sort->key = "comprehensive";
  sort->name = "综合";
  filters->sorts = std::vector{sort};
  filters->statuses.emplace();
  return filters;
}

std::shared_ptr<HXAFilterCategoryListModel> page(int number) {
  auto answer = std::make_shared<HXAFilterCategoryListModel>();
  answer->page = number;
  answer->pages = 100000;
  answer->data = vexo_bench::albumPage(number, kPageSize);
  return answer;
}

struct Screen {
  WindowPtr window;
  std::shared_ptr<HXATypeListViewController> list;
};

// The list on screen with its first page (the start-up request has failed: no service here).
Screen open(plat_test::TestPlatform& p) {
  Screen s;
  s.list = HXATypeListViewController::initWithModel(catalogue(), std::string("2"), std::nullopt);
  s.window = vexo_bench::showInWindow(p, s.list);
  s.list->firstPageAnswered(s.list->mutableState().beginFirstPage(), page(1));
  p.advance(3);
  return s;
}

// One pull-up at the end of the list; the seconds from the answer to the built display list.
double pullUp(plat_test::TestPlatform& p, Screen& s) {
  const auto& table = s.list->tableView();
  table->setContentOffset(table->maxContentOffset());
  p.runUntilIdle();
  auto request = s.list->mutableState().beginNextPage();
  auto answer = page(static_cast<int>(request.page));
  return vexo_bench::secondsToDrawn(*s.window, [&] { s.list->nextPageAnswered(request, answer); });
}

}  // namespace

int main() {
  plat_test::TestPlatform p;
  Runtime::current().setAnimationsInstant(true);
  vexo_bench::runPagingBenchmark(
      "pull-up of the category list", vexo_bench::PagingSizes{kPageSize, kLargeListAlbums, kSamples},
      [&] { return open(p); }, [&](Screen& s) { return pullUp(p, s); },
      [](const Screen& s) { return s.list->state().albumCount(); },
      [](const Screen& s) { return s.list->tableView()->cellsCreated(); });
  return 0;
}
