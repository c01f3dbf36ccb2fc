/*
 * Holds the search screen's logic without any views. It trims keywords, cycles sort orders, builds
 * request parameters, parses the hot ranking and keeps persisted keyword history in the object
 * store. It also maps table sections on the start page and tracks paging through pages_. Each
 * begin call returns a Request carrying a generation and page number. The matching apply or fail
 * call drops an answer whose request is no longer current, so late answers after a newer search or
 * a drop change nothing. Next pages are only issued in the Results face after a first page has
 * stored a keyword.
 */
#include "HXASearchState.h"

#include <utility>

#include "plat/store/object_store.h"
#include "plat/strings.h"
#include "vexo/db/HXADBSearchModel.h"

using plat::Json;

std::optional<std::string> HXASearchState::keywordFor(std::string_view typed) {
  if (typed.empty()) return std::nullopt;
  // An empty string gives no keyword; any other input is cut to at most kKeywordLimit UTF-16 code
  // units.
  return plat::str::utf16Prefix(typed, kKeywordLimit);
}

// The cycle is none, then descending, then ascending, then none again; any value other than kDesc
// ends the cycle.
std::optional<std::string> HXASearchState::nextSortOrder(const std::optional<std::string>& current) {
  if (!current) return std::string(kDesc);
  if (*current == kDesc) return std::string(kAsc);
  return std::nullopt;
}

Json HXASearchState::searchParams(const std::string& keyword, std::int64_t page,
                                  const std::optional<std::string>& sortByUpdated,
                                  const std::optional<std::string>& sortByCount,
                                  const std::optional<std::string>& filterStatus) {
  Json p = Json::object();
  p["keyword"] = keyword;
  p["page"] = page;
  std::vector<std::string> keys, orders;
  // The updated sort always comes before the count sort, and sort_by and sort_order stay parallel
  // comma lists. With only the count set, sort_by is "count"; with both set, it is
  // "updated_at,count".
  if (sortByUpdated) {
    keys.emplace_back("updated_at");
    orders.push_back(*sortByUpdated);
  }
  if (sortByCount) {
    keys.emplace_back("count");
    orders.push_back(*sortByCount);
  }
  auto join = [](const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& s : parts) out += (out.empty() ? "" : ",") + s;
    return out;
  };
  if (!keys.empty()) {
    p["sort_by"] = join(keys);
    p["sort_order"] = join(orders);
  }
  // The status is sent as an integer, not as the string it is held as.
  if (filterStatus) p["status"] = plat::str::integerValue(*filterStatus);
  return p;
}

std::optional<std::vector<Json>> HXASearchState::hotItems(const Json& answer) {
  if (!answer.is_object()) return std::nullopt;
  auto play = answer.find("play");
  if (play == answer.end() || !play->is_object()) return std::nullopt;
  auto day = play->find("day");
  if (day == play->end() || !day->is_array()) return std::nullopt;
  std::vector<Json> items;
  // At most kHotLimit positions of play.day are scanned. Entries that are not objects are skipped
  // but still use up a position, so fewer items can come back.
  for (std::size_t i = 0; i < day->size() && i < kHotLimit; ++i)
    if ((*day)[i].is_object()) items.push_back((*day)[i]);
  return items;
}

std::optional<std::string> HXASearchState::hotAlbumId(const Json& item) {
  if (!item.is_object()) return std::nullopt;
  auto id = item.find("id");
  if (id == item.end()) return std::nullopt;
  if (id->is_number_integer()) return std::to_string(id->get<std::int64_t>());
  if (id->is_number()) return plat::str::numberText(id->get<double>());
  // An empty string id, a boolean, a null or an object yields no id.
  if (id->is_string() && !id->get<std::string>().empty()) return id->get<std::string>();
  return std::nullopt;
}

// ---- history -------------------------------------------------------------------------------------

std::vector<std::string> HXASearchState::readHistory() {
  const auto& schema = HXADBSearchModel::storeSchema();
  // Newest first, by creation time.
  auto rows = plat::store::ObjectStore::shared().findAs<HXADBSearchModel>(
      {"order by " + schema.column("bg_createTime") + " desc", {}});
  std::vector<std::string> keywords;
  if (!rows) return keywords;
  for (const auto& row : *rows) {
    if (keywords.size() >= kHistoryLimit) break;
    // Rows past kHistoryLimit are ignored, and a row without a keyword becomes an empty string.
    keywords.push_back(row->keyword.value_or(""));
  }
  return keywords;
}

void HXASearchState::recordKeyword(const std::string& keyword) { HXADBSearchModel::addSearchModel(keyword); }

void HXASearchState::clearHistory() { plat::store::ObjectStore::shared().deleteAll(HXADBSearchModel::storeSchema()); }

void HXASearchState::setHistory(std::vector<std::string> history) {
  // Truncation keeps the first entries, which are the newest when the list comes from readHistory.
  if (history.size() > kHistoryLimit) history.resize(kHistoryLimit);
  history_ = std::move(history);
}

// ---- start page ------------------------------------------------------------------------------------

std::int64_t HXASearchState::numberOfSections() const {
  switch (face_) {
    // The start page puts the history section first when there is one, then one section per hot
    // item; with history and 3 hot items there are 4 sections.
    case Start: return (hasHistorySection() ? 1 : 0) + static_cast<std::int64_t>(hot_.size());
    // The results face has one section per album.
    case Results: return static_cast<std::int64_t>(results_.size());
    case Empty: return 0;
  }
  return 0;
}

std::optional<std::size_t> HXASearchState::hotIndexForSection(std::int64_t section) const {
  if (face_ != Start) return std::nullopt;
  // The history offset is removed: with history shown, section 1 is hot index 0; sections outside
  // the hot list, and every section in another face, give none.
  const std::int64_t i = section - (hasHistorySection() ? 1 : 0);
  if (i < 0 || i >= static_cast<std::int64_t>(hot_.size())) return std::nullopt;
  return static_cast<std::size_t>(i);
}

// ---- filters ---------------------------------------------------------------------------------------

void HXASearchState::cycleSort(Sort sort) {
  auto& order = sort == Sort::Update ? sortByUpdated_ : sortByCount_;
  // Each sort button keeps its own order, so tapping one never clears the other.
  order = nextSortOrder(order);
}

bool HXASearchState::selectStatus(const std::optional<std::string>& status) {
  // An unchanged status returns false, and nothing is stored.
  if (status == filterStatus_) return false;
  filterStatus_ = status;
  return true;
}

void HXASearchState::resetFilters() {
  sortByUpdated_.reset();
  sortByCount_.reset();
  filterStatus_.reset();
}

// ---- pages -----------------------------------------------------------------------------------------

HXASearchState::Request HXASearchState::beginFirstPage(const std::string& keyword) {
  // Each first page starts a new ticket from pages_, and the keyword is stored for later next
  // pages and refreshes.
  const auto ticket = pages_.beginFirstPage();
  keyword_ = keyword;
  return {searchParams(keyword, ticket.page, sortByUpdated_, sortByCount_, filterStatus_), ticket.generation,
          ticket.page};
}

std::optional<HXASearchState::Request> HXASearchState::beginNextPage() {
  if (face_ != Results || !keyword_) return std::nullopt;
  const auto ticket = pages_.beginNextPage();
  return Request{searchParams(*keyword_, ticket.page, sortByUpdated_, sortByCount_, filterStatus_), ticket.generation,
                 ticket.page};
}

HXASearchState::FirstPageResult HXASearchState::applyFirstPage(const Request& request, const HXASearchModel& answer) {
  // A request that is no longer current returns a default result and leaves the results as they
  // were.
  if (!isCurrent(request)) return {};
  results_.clear();
  // Null albums are dropped; no usable albums switches the face to Empty.
  if (answer.results)
    for (const auto& a : *answer.results)
      if (a) results_.push_back(a);
  face_ = results_.empty() ? Empty : Results;
  // noMore is the inverse of the answer's has_more flag.
  return {Outcome::Applied, face_, !answer.has_more};
}

HXASearchState::NextPageResult HXASearchState::applyNextPage(const Request& request, const HXASearchModel& answer) {
  if (!isCurrent(request)) return {};
  if (answer.results)
    for (const auto& a : *answer.results)
      if (a) results_.push_back(a);
  return {Outcome::Applied, !answer.has_more};
}

bool HXASearchState::failNextPage(const Request& request) {
  // pages_ decides from the generation and page whether this failure still counts.
  return pages_.failNextPage({request.generation, request.page});
}
