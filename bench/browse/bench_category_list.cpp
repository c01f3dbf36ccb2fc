// A pull-up of the category album list from its answer to the drawn rows — the answer applied,
// the table reloaded and laid out at the end of the list, the screen's display list built —
// when 1 000 albums are listed, beside the same pull-up when 10 are listed, in the same run.
// Only the rows on screen are made and configured, so the two should cost about the same:
// prints both medians and their ratio (target ≤ 2×).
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
using Clock = std::chrono::steady_clock;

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
  answer->data.emplace();
  for (int i = 0; i < kPageSize; ++i) {
    auto a = std::make_shared<HXAAlbumModel>();
    const int id = number * kPageSize + i;
    a->album_id = std::to_string(id);
    a->title = "专辑 " + std::to_string(id);
    a->author = "作者";
    a->teller = "主播";
    a->cat = "有声小说";
    a->type = "都市";
    a->count = "120";
    a->status = id % 2 ? "1" : "2";
    answer->data->push_back(a);
  }
  return answer;
}

struct Screen {
  WindowPtr window;
  std::shared_ptr<HXATypeListViewController> list;
};

// The list on screen with its first page (the start-up request has failed: no service here).
Screen open(plat_test::TestPlatform& p) {
  Screen s;
  s.window = Window::create();
  s.list = HXATypeListViewController::initWithModel(catalogue(), std::string("2"), std::nullopt);
  s.window->setRootViewController(plat::kits::NavBarNavigationController::create(s.list));
  s.window->makeKeyAndVisible();
  p.runUntilIdle();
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
  const auto start = Clock::now();
  s.list->nextPageAnswered(request, answer);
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
      "pull-up of the category list", vexo_bench::PagingSizes{kPageSize, kLargeListAlbums, kSamples},
      [&] { return open(p); }, [&](Screen& s) { return pullUp(p, s); },
      [](const Screen& s) { return s.list->state().albumCount(); },
      [](const Screen& s) { return s.list->tableView()->cellsCreated(); });
  return 0;
}
