#pragma once
// The search screen's state without any view: the face on show, the keyword of the last search,
// the page counter, the results, the sort and status filters, the history and hot items of the
// start page, and which answers still count.
//
// Every first-page request starts a new search generation (HXAPageGeneration); a next page
// joins the generation in force. An answer or a failure of an older generation changes nothing,
// so a slow answer for an earlier keyword never replaces or extends the results of the keyword
// in the field. A failed next page is asked for again at the next pull-up.
//
// Keywords reach the database only as bound values (HXADBSearchModel) and the service only as
// request parameters: they are stored and sent exactly as typed, cut to ten UTF-16 units.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "HXAPagedList.h"
#include "plat/json.h"
#include "vexo/models/models.h"

class HXASearchState {
 public:
  // Longest keyword, in UTF-16 units; a character split by the cut is dropped whole.
  static constexpr std::size_t kKeywordLimit = 10;
  static constexpr std::size_t kHistoryLimit = 10;
  static constexpr std::size_t kHotLimit = 10;
  static constexpr const char* kDesc = "desc";
  static constexpr const char* kAsc = "asc";
  static constexpr const char* kOngoing = "1";
  static constexpr const char* kCompleted = "0";

  // The table's face (tableViewStyle).
  enum Face : unsigned { Start = 0, Results = 1, Empty = 2 };
  enum class Sort { Update, Count };
  enum class Outcome { Stale, Applied };
  struct Request {
    plat::Json params;
    std::uint64_t generation = 0;
    std::int64_t page = 1;
  };
  struct FirstPageResult {
    Outcome outcome = Outcome::Stale;
    Face face = Start;
    bool noMore = false;
  };
  struct NextPageResult {
    Outcome outcome = Outcome::Stale;
    bool noMore = false;
  };

  // ---- pure rules ----
  // The keyword a typed text searches: none for the empty text, else its first ten UTF-16 units
  // (blanks count and stay).
  static std::optional<std::string> keywordFor(std::string_view typed);
  // A sort's next state: off → "desc" → "asc" → off.
  static std::optional<std::string> nextSortOrder(const std::optional<std::string>& current);
  // The parameters of a search page: "keyword", "page", then "sort_by" / "sort_order" (update
  // time before count, joined with ",") when a sort is on, and "status" as a number when set.
  static plat::Json searchParams(const std::string& keyword, std::int64_t page,
                                 const std::optional<std::string>& sortByUpdated,
                                 const std::optional<std::string>& sortByCount,
                                 const std::optional<std::string>& filterStatus);
  // The hot items of a ranking answer ({"play": {"day": [...]}}): the objects among its first
  // ten entries, in order; none when the answer has another shape.
  static std::optional<std::vector<plat::Json>> hotItems(const plat::Json& answer);
  // The album a hot item opens: a number's decimal text, or a non-empty text as it is; none
  // for anything else.
  static std::optional<std::string> hotAlbumId(const plat::Json& item);

  // ---- history (table "search") ----
  // The newest ten keywords, newest first.
  static std::vector<std::string> readHistory();
  static void recordKeyword(const std::string& keyword);
  static void clearHistory();

  // ---- face and start page ----
  Face face() const { return face_; }
  void setFace(Face face) { face_ = face; }
  const std::vector<std::string>& history() const { return history_; }
  void setHistory(std::vector<std::string> history);
  const std::vector<plat::Json>& hotItemsShown() const { return hot_; }
  void setHotItems(std::vector<plat::Json> items) { hot_ = std::move(items); }
  bool hasHistorySection() const { return face_ == Start && !history_.empty(); }
  std::int64_t numberOfSections() const;
  // The hot item a start-page section shows (its rank is the index + 1); none for the history
  // section or outside the start page.
  std::optional<std::size_t> hotIndexForSection(std::int64_t section) const;

  // ---- filters ----
  const std::optional<std::string>& sortByUpdated() const { return sortByUpdated_; }
  const std::optional<std::string>& sortByCount() const { return sortByCount_; }
  const std::optional<std::string>& filterStatus() const { return filterStatus_; }
  void cycleSort(Sort sort);
  // False (and nothing changes) when that status is already selected.
  bool selectStatus(const std::optional<std::string>& status);
  void resetFilters();

  // ---- search pages ----
  const std::optional<std::string>& searchKeyword() const { return keyword_; }
  std::int64_t page() const { return pages_.page(); }
  const std::vector<std::shared_ptr<HXAAlbumModel>>& results() const { return results_; }
  std::uint64_t generation() const { return pages_.generation(); }

  // A first page of that keyword with the filters in force: a new generation, page 1.
  Request beginFirstPage(const std::string& keyword);
  // The next page of the keyword in force; none outside the results face or before a search.
  std::optional<Request> beginNextPage();
  FirstPageResult applyFirstPage(const Request& request, const HXASearchModel& answer);
  // Whether a first-page failure counts (its generation is the newest).
  bool failFirstPage(const Request& request) const { return isCurrent(request); }
  NextPageResult applyNextPage(const Request& request, const HXASearchModel& answer);
  // Whether a next-page failure counts; when it does, the page counter goes back.
  bool failNextPage(const Request& request);
  // Leaving the results (the bar's clear or cancel): the first or next page still in flight
  // is dropped, so its late answer never brings the results back over the start page.
  void dropPagesInFlight() { pages_.dropInFlight(); }

 private:
  bool isCurrent(const Request& request) const { return pages_.isCurrent(request.generation); }

  Face face_ = Start;
  std::vector<std::string> history_;
  std::vector<plat::Json> hot_;
  std::optional<std::string> sortByUpdated_, sortByCount_, filterStatus_;
  std::optional<std::string> keyword_;
  std::vector<std::shared_ptr<HXAAlbumModel>> results_;
  HXAPageGeneration pages_;
};
