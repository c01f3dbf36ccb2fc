/*
 * Keeps the type list screen's filter choices and loaded albums, with no view code. The choices
 * are a category, sort, type and status id, all read from a shared filter model. chips() turns one
 * row of that model into titled, tagged chips, and tapChip() maps a tapped tag back to an id.
 * params() folds the choices and the pager's page into request JSON, and each begin call pairs
 * that with the pager's generation and page. The apply and fail calls use that Request to drop
 * answers that are no longer current.
 */
#include "HXATypeListState.h"

#include "plat/json.h"
#include "plat/strings.h"

namespace {

using Entries = std::vector<std::shared_ptr<HXASimpleKVModel>>;

// Gives a chip title, or one static empty string when the entry is null or has no name; the static
// keeps the returned reference valid after the call.
const std::string& nameOf(const std::shared_ptr<HXASimpleKVModel>& e) {
  static const std::string empty;
  return e && e->name ? *e->name : empty;
}

}  // namespace

HXATypeListState::HXATypeListState(std::shared_ptr<HXAFilterModel> filterModel, std::optional<std::string> categoryId,
                                   std::optional<std::string> typeId)
    : filterModel_(std::move(filterModel)), categoryId_(std::move(categoryId)), typeId_(std::move(typeId)) {}

// Fills in defaults but never overrides choices given to the constructor. The fallback model is
// used only when none was given, and a missing category or sort becomes the first entry's id or
// key. Type and status stay unset, which means "all".
void HXATypeListState::completeChoices(const std::shared_ptr<HXAFilterModel>& fallback) {
  if (!filterModel_) filterModel_ = fallback;
  if (!filterModel_) return;
  if (!categoryId_ && filterModel_->categories && !filterModel_->categories->empty() &&
      filterModel_->categories->front())
    categoryId_ = filterModel_->categories->front()->_id;
  if (!sortId_ && filterModel_->sorts && !filterModel_->sorts->empty() && filterModel_->sorts->front())
    sortId_ = filterModel_->sorts->front()->key;
}

// Scans for the category whose id equals the chosen one. Returns nullptr when there is no model,
// no choice or no match, and the pointer lives only as long as the model's entry.
const HXAFilterCategoryModel* HXATypeListState::currentCategory() const {
  if (!filterModel_ || !filterModel_->categories) return nullptr;
  for (const auto& c : *filterModel_->categories)
    if (c && c->_id && categoryId_ && *c->_id == *categoryId_) return c.get();
  return nullptr;
}

// Builds one row of chips in list order; without a model, only the Type and Status rows get their
// "all" chip. Tags are list positions, so a skipped null category or type leaves a gap: categories
// [A, null, B] give tags 0 and 2. Null sorts and statuses are kept with an empty title and are
// never selected.
std::vector<HXATypeListState::Chip> HXATypeListState::chips(Row row) const {
  std::vector<Chip> out;
  if (!filterModel_) {
    if (row == Row::Type) out.push_back({kAllTypesTitle, kAllTag, !typeId_});
    if (row == Row::Status) out.push_back({kAllStatusesTitle, kAllTag, !status_});
    return out;
  }
  switch (row) {
    case Row::Category:
      if (filterModel_->categories)
        for (std::size_t i = 0; i < filterModel_->categories->size(); ++i) {
          const auto& c = (*filterModel_->categories)[i];
          if (!c) continue;
          out.push_back({c->name.value_or(""), static_cast<std::int64_t>(i),
                         c->_id && categoryId_ && *c->_id == *categoryId_});
        }
      break;
    case Row::Sort:
      if (filterModel_->sorts)
        for (std::size_t i = 0; i < filterModel_->sorts->size(); ++i) {
          const auto& s = (*filterModel_->sorts)[i];
          out.push_back({nameOf(s), static_cast<std::int64_t>(i), s && s->key && sortId_ && *s->key == *sortId_});
        }
      break;
    case Row::Type: {
      out.push_back({kAllTypesTitle, kAllTag, !typeId_});
      // Types come only from the chosen category, so a new category changes what this row offers.
      if (const auto* c = currentCategory(); c && c->types)
        for (std::size_t i = 0; i < c->types->size(); ++i) {
          const auto& t = (*c->types)[i];
          if (!t) continue;
          out.push_back({nameOf(t), static_cast<std::int64_t>(i), t->_id && typeId_ && *t->_id == *typeId_});
        }
      break;
    }
    case Row::Status:
      out.push_back({kAllStatusesTitle, kAllTag, !status_});
      if (filterModel_->statuses)
        for (std::size_t i = 0; i < filterModel_->statuses->size(); ++i) {
          const auto& s = (*filterModel_->statuses)[i];
          out.push_back({nameOf(s), static_cast<std::int64_t>(i), s && s->key && status_ && *s->key == *status_});
        }
      break;
  }
  return out;
}

// Returns true only for Category, telling the caller to rebuild the type row. A category tap
// always clears the type back to "all", even when its tag resolves to nothing.
bool HXATypeListState::tapChip(Row row, std::int64_t tag) {
  // A chip's tag is its position in its row's list (-1 for "all"), whatever the ids look like.
  auto at = [&](const auto& entries) -> std::decay_t<decltype((*entries)[0])> {
    // Out-of-range tags, negative ones included, resolve to null and leave the choice as it was.
    if (!entries || tag < 0 || tag >= static_cast<std::int64_t>(entries->size())) return nullptr;
    return (*entries)[static_cast<std::size_t>(tag)];
  };
  switch (row) {
    case Row::Category:
      if (filterModel_)
        if (auto c = at(filterModel_->categories); c && c->_id) categoryId_ = c->_id;
      typeId_.reset();
      return true;
    case Row::Sort:
      if (filterModel_)
        if (auto s = at(filterModel_->sorts)) sortId_ = s->key;
      return false;
    case Row::Type:
      if (tag == kAllTag) {
        typeId_.reset();
      } else if (const auto* c = currentCategory()) {
        if (auto t = at(c->types); t && t->_id) typeId_ = t->_id;
      }
      return false;
    case Row::Status:
      if (tag == kAllTag) {
        status_.reset();
      } else if (filterModel_) {
        if (auto s = at(filterModel_->statuses)) status_ = s->key;
      }
      return false;
  }
  return false;
}

plat::Json HXATypeListState::params() const {
  // Only chosen ids are sent: with category "c1" and nothing else chosen, the object holds just
  // page and cat_id.
  plat::Json p = plat::Json::object();
  p["page"] = pages_.page();
  if (categoryId_) p["cat_id"] = *categoryId_;
  if (sortId_) p["sort"] = *sortId_;
  if (typeId_) p["type_id"] = *typeId_;
  if (status_) p["status"] = *status_;
  return p;
}

HXATypeListState::Request HXATypeListState::beginFirstPage() {
  // The pager moves first, so params() reads the page of the request being started.
  const auto ticket = pages_.beginFirstPage();
  return {params(), ticket.generation, ticket.page};
}

HXATypeListState::Request HXATypeListState::beginNextPage() {
  const auto ticket = pages_.beginNextPage();
  return {params(), ticket.generation, ticket.page};
}

HXATypeListState::FirstPageResult HXATypeListState::applyFirstPage(const Request& request,
                                                                   const HXAFilterCategoryListModel& answer) {
  // An answer to a superseded request returns a value-initialised result and leaves the list
  // untouched.
  if (!isCurrent(request)) return {};
  // A first page replaces the whole list, and missing data counts as an empty page. noMore holds
  // when page >= pages, e.g. page 3 of 3, or page 0 of 0.
  albums_ = answer.data.value_or(std::vector<std::shared_ptr<HXAAlbumModel>>{});
  return {Outcome::Applied, albums_->empty(), answer.page >= answer.pages};
}

// Only reports whether the request is still current; nothing changes, so a failed first page keeps
// the previous list.
bool HXATypeListState::failFirstPage(const Request& request) const { return isCurrent(request); }

HXATypeListState::NextPageResult HXATypeListState::applyNextPage(const Request& request,
                                                                 const HXAFilterCategoryListModel& answer) {
  if (!isCurrent(request)) return {};
  // Creates the list if no first page has landed, then appends in answer order.
  if (!albums_) albums_.emplace();
  if (answer.data) albums_->insert(albums_->end(), answer.data->begin(), answer.data->end());
  return {Outcome::Applied, !(answer.page < answer.pages)};
}

bool HXATypeListState::failNextPage(const Request& request) {
  // The pager decides whether this failure still counts, by the same generation and page pair.
  return pages_.failNextPage({request.generation, request.page});
}
