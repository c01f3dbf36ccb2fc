#pragma once
// The state of the category album list without any view: the filter choices and their chip
// rows, the page counter, the albums shown, and which answers still count.
//
// Every first-page request starts a new generation; a pull-up joins the generation in force.
// An answer or a failure of an older generation changes nothing (the list, the toasts and the
// indicators belong to the newest one). A failed pull-up takes the page counter back, so the
// next pull-up asks for the same page again.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HXAPagedList.h"
#include "plat/json.h"
#include "vexo/models/models.h"

class HXATypeListState {
 public:
  static constexpr const char* kAllTypesTitle = "全部分类";
  static constexpr const char* kAllStatusesTitle = "全部状态";
  static constexpr std::int64_t kAllTag = -1;

  enum class Row { Category, Sort, Type, Status };
  struct Chip {
    std::string title;
    // The entry's position in its list (categories, sorts, the category's types, statuses);
    // kAllTag for the "all" chips. Ids are texts of any form, so they are never the tag.
    std::int64_t tag = 0;
    bool selected = false;
  };
  // A request about to go out: its parameters and the generation its answer belongs to.
  struct Request {
    plat::Json params;
    std::uint64_t generation = 0;
    std::int64_t page = 1;
  };
  // What an answer did.
  enum class Outcome { Stale, Applied };
  struct FirstPageResult {
    Outcome outcome = Outcome::Stale;
    bool empty = false;   // no albums: the placeholder says "error.empty"
    bool noMore = false;  // the footer shows its no-more-data state
  };
  struct NextPageResult {
    Outcome outcome = Outcome::Stale;
    bool noMore = false;
  };

  HXATypeListState(std::shared_ptr<HXAFilterModel> filterModel, std::optional<std::string> categoryId,
                   std::optional<std::string> typeId);

  // Start: a missing catalogue, category or sort order is taken from what is there (the
  // catalogue from `fallback`, the first category, the first sort order).
  void completeChoices(const std::shared_ptr<HXAFilterModel>& fallback);

  const std::shared_ptr<HXAFilterModel>& filterModel() const { return filterModel_; }
  const std::optional<std::string>& categoryId() const { return categoryId_; }
  const std::optional<std::string>& typeId() const { return typeId_; }
  const std::optional<std::string>& sortId() const { return sortId_; }
  const std::optional<std::string>& status() const { return status_; }
  std::int64_t page() const { return pages_.page(); }
  // None until the first answer.
  const std::optional<std::vector<std::shared_ptr<HXAAlbumModel>>>& albumModels() const { return albums_; }
  std::size_t albumCount() const { return albums_ ? albums_->size() : 0; }
  std::uint64_t generation() const { return pages_.generation(); }

  // The chips of a row, in row order, with their tags and which one shows selected.
  std::vector<Chip> chips(Row row) const;
  // A tap on a chip of that tag: changes the choice as the row says (a category also drops the
  // type). True when the tap was a category tap, whose type row must be built again.
  bool tapChip(Row row, std::int64_t tag);

  // The first page: a new generation, page 1.
  Request beginFirstPage();
  // The next page: page + 1 in the generation in force.
  Request beginNextPage();
  FirstPageResult applyFirstPage(const Request& request, const HXAFilterCategoryListModel& answer);
  // Whether a first-page failure counts (its generation is the newest).
  bool failFirstPage(const Request& request) const;
  NextPageResult applyNextPage(const Request& request, const HXAFilterCategoryListModel& answer);
  // Whether a pull-up failure counts; when it does, the page counter goes back.
  bool failNextPage(const Request& request);

 private:
  plat::Json params() const;
  bool isCurrent(const Request& request) const { return pages_.isCurrent(request.generation); }
  const HXAFilterCategoryModel* currentCategory() const;

  std::shared_ptr<HXAFilterModel> filterModel_;
  std::optional<std::string> categoryId_, typeId_, sortId_, status_;
  std::optional<std::vector<std::shared_ptr<HXAAlbumModel>>> albums_;
  HXAPageGeneration pages_;
};
