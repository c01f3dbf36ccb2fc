#pragma once
// What the paged album lists (the category list, the search results) share: which answers
// still count, and how the pull-down header and the load-more footer settle once the newest
// request has answered or failed.
#include <cstdint>
#include <memory>

#include "plat/ui/scroll_view.h"
#include "plat/ui/table_view.h"

// Every first-page request starts a new generation at page 1; a next page joins the generation
// in force with the page after the last one asked for. An answer or a failure of an older
// generation changes nothing. A failed next page takes the counter back, so the next pull-up
// asks for the same page again.
class HXAPageGeneration {
 public:
  struct Ticket {
    std::uint64_t generation = 0;
    std::int64_t page = 1;
  };

  Ticket beginFirstPage() {
    ++generation_;
    page_ = 1;
    return {generation_, page_};
  }
  Ticket beginNextPage() { return {generation_, ++page_}; }
  // Every page still in flight stops counting: its answer or failure is stale.
  void dropInFlight() { ++generation_; }
  bool isCurrent(std::uint64_t generation) const { return generation == generation_; }
  // Whether a next-page failure counts; when it does, the page counter goes back.
  bool failNextPage(const Ticket& ticket) {
    if (!isCurrent(ticket.generation)) return false;
    if (page_ == ticket.page) page_ = ticket.page - 1;
    return true;
  }
  std::int64_t page() const { return page_; }
  std::uint64_t generation() const { return generation_; }

 private:
  std::int64_t page_ = 1;
  std::uint64_t generation_ = 0;
};

namespace HXAPagedList {

// A first page applied: the header ends; the list shows from its top; a footer (when the list
// has one) stops a pull-up of an earlier request and shows whether more pages exist.
void settleAfterFirstPage(const std::shared_ptr<plat::ui::ScrollView>& list, bool noMore);
// A next page applied to a list of one section per album that held `before` albums and now
// holds `after`: only the new sections are added to the table (the rows already laid out are
// neither measured nor made again); a page that added none reloads the table.
void showAppendedAlbums(const std::shared_ptr<plat::ui::TableView>& table, std::size_t before, std::size_t after);
// A next page applied: the footer ends, in its no-more-data state when none is left.
void settleAfterNextPage(const std::shared_ptr<plat::ui::ScrollView>& list, bool noMore);
// A failure: the header ends and a spinning footer stops.
void settleAfterFailure(const std::shared_ptr<plat::ui::ScrollView>& list);

}  // namespace HXAPagedList
