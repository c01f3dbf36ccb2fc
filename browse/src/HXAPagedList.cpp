#include "HXAPagedList.h"

#include <set>

#include "plat/kits/refresh.h"

namespace HXAPagedList {

void settleAfterFirstPage(const std::shared_ptr<plat::ui::ScrollView>& list, bool noMore) {
  auto header = plat::kits::header(list);
  const bool pulledDown = header && header->isRefreshing();
  if (header) header->endRefreshing();
  // A new first page (another sort or filter) shows from its top: a list left scrolled to
  // where earlier pages were would show nothing. A pull-down's header takes the list back there.
  if (!pulledDown) list->setContentOffset(list->minContentOffset(), false);
  auto footer = plat::kits::footer(list);
  if (!footer) return;
  footer->endRefreshing();
  if (noMore) {
    footer->endRefreshingWithNoMoreData();
  } else {
    footer->resetNoMoreData();
  }
}

void showAppendedAlbums(const std::shared_ptr<plat::ui::TableView>& table, std::size_t before, std::size_t after) {
  if (after <= before) {
    table->reloadData();
    return;
  }
  std::set<std::int64_t> added;
  for (std::size_t s = before; s < after; ++s) added.insert(added.end(), static_cast<std::int64_t>(s));
  table->insertSections(added, plat::ui::TableViewRowAnimation::None);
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
