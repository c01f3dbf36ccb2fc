#include "HXAPagedList.h"

#include "plat/kits/refresh.h"

namespace HXAPagedList {

void settleAfterFirstPage(const std::shared_ptr<plat::ui::ScrollView>& list, bool noMore) {
  if (auto header = plat::kits::header(list)) header->endRefreshing();
  auto footer = plat::kits::footer(list);
  if (!footer) return;
  footer->endRefreshing();
  if (noMore) {
    footer->endRefreshingWithNoMoreData();
  } else {
    footer->resetNoMoreData();
  }
}

void settleAfterNextPage(const std::shared_ptr<plat::ui::ScrollView>& list, bool noMore) {
  auto footer = plat::kits::footer(list);
  if (!footer) return;
  if (noMore) {
    footer->endRefreshingWithNoMoreData();
  } else {
    footer->endRefreshing();
  }
}

void settleAfterFailure(const std::shared_ptr<plat::ui::ScrollView>& list) {
  if (auto header = plat::kits::header(list)) header->endRefreshing();
  if (auto footer = plat::kits::footer(list)) footer->endRefreshing();
}

}  // namespace HXAPagedList
