/*
 * Holds the state behind one album page: the stored album row, the subscribe and ascending flags,
 * the chapter list and the filter that narrows it. resetDBAlbum takes in a stored row and copies
 * its flags, and the loaders and update methods all pass their rows through it. The played,
 * downloaded and last-played checks read that row, so they are false until one is loaded.
 * applyFilter rebuilds sortedchapters from allChapters by episode range and by three tri-state
 * filters.
 */
#include "HXAAlbumPageModel.h"

#include <algorithm>

#include "plat/store/object_store.h"
#include "plat/strings.h"
#include "vexo/db/HXADBAlbumChaptersModel.h"

namespace {

// An unset pool holds nothing.
bool poolHolds(const std::optional<std::vector<std::int64_t>>& pool, std::int64_t index) {
  return pool && std::find(pool->begin(), pool->end(), index) != pool->end();
}

}  // namespace

void HXAAlbumPageModel::resetDBAlbum(const HXADBAlbumModel::Ptr& row) {
  // A null row is ignored, so a failed lookup or save leaves the current row and flags in place.
  if (!row) return;
  dbAlbum = row;
  isSubscribed = row->subscribe;
  isAscending = row->ascending;
}

void HXAAlbumPageModel::loadLocalRow() { resetDBAlbum(HXADBAlbumModel::getAlbumByAlbumId(album_id)); }

bool HXAAlbumPageModel::isPlayed(const HXAAlbumChapterItemModel& c) const {
  return dbAlbum && poolHolds(dbAlbum->played_pool, c.index);
}

bool HXAAlbumPageModel::isDownloaded(const HXAAlbumChapterItemModel& c) const {
  return dbAlbum && poolHolds(dbAlbum->downloaded_pool, c.index);
}

bool HXAAlbumPageModel::isLastPlayed(const HXAAlbumChapterItemModel& c) const {
  return dbAlbum && dbAlbum->played_index == c.index;
}

HXAAlbumPageModel::Chapters HXAAlbumPageModel::sorted(const Chapters& chapters, bool ascending) {
  // Null entries are dropped. stable_sort keeps chapters with equal indexes in their input order
  // in either direction.
  Chapters out;
  out.reserve(chapters.size());
  for (const auto& c : chapters)
    if (c) out.push_back(c);
  std::stable_sort(out.begin(), out.end(), [ascending](const ChapterPtr& a, const ChapterPtr& b) {
    return ascending ? a->index < b->index : a->index > b->index;
  });
  return out;
}

std::optional<std::size_t> HXAAlbumPageModel::findRowIndexForChapterIndex(std::int64_t chapterIndex) const {
  // This is a linear search of the filtered list, so a chapter hidden by the filter also gives
  // nullopt.
  for (std::size_t i = 0; i < sortedchapters.size(); ++i)
    if (sortedchapters[i] && sortedchapters[i]->index == chapterIndex) return i;
  return std::nullopt;
}

HXAAlbumPageModel::FilterOutcome HXAAlbumPageModel::applyFilter(
    const FilterInput& input, const std::function<std::set<std::int64_t>()>& favourites) {
  // The typed texts are stored before validation, so a refused range still keeps what the user
  // entered.
  filterStartEpisode = input.startText;
  filterEndEpisode = input.endText;

  Chapters kept;
  kept.reserve(allChapters.size());
  for (const auto& c : allChapters)
    if (c) kept.push_back(c);

  if (!input.startText.empty() || !input.endText.empty()) {
    // An empty bound defaults to 1 or to the chapter count, and both bounds are inclusive: start
    // "5" with an empty end over 40 chapters keeps indexes 5 to 40. start >= end refuses the
    // filter and leaves sortedchapters and the state filters unchanged.
    const std::int64_t start = input.startText.empty() ? 1 : plat::str::integerValue(input.startText);
    const std::int64_t end = input.endText.empty() ? static_cast<std::int64_t>(allChapters.size())
                                                   : plat::str::integerValue(input.endText);
    if (start >= end) return FilterOutcome::RangeRefused;
    std::erase_if(kept, [&](const ChapterPtr& c) { return c->index < start || c->index > end; });
  }

  filterPlayedState = input.played;
  filterDownloadedState = input.downloaded;
  filterFavoritedState = input.favorited;

  // State 1 keeps only chapters that have the property, state 2 drops them, and any other value
  // leaves the list alone.
  auto byState = [&kept](std::int64_t state, const std::function<bool(const HXAAlbumChapterItemModel&)>& has) {
    if (state == 1) std::erase_if(kept, [&](const ChapterPtr& c) { return !has(*c); });
    if (state == 2) std::erase_if(kept, [&](const ChapterPtr& c) { return has(*c); });
  };
  byState(filterPlayedState, [this](const HXAAlbumChapterItemModel& c) { return isPlayed(c); });
  byState(filterDownloadedState, [this](const HXAAlbumChapterItemModel& c) { return isDownloaded(c); });
  // The favourites callback runs only when that filter is active. A missing callback counts no
  // chapter as favourited.
  if (filterFavoritedState == 1 || filterFavoritedState == 2) {
    const std::set<std::int64_t> ids = favourites ? favourites() : std::set<std::int64_t>{};
    byState(filterFavoritedState, [&ids](const HXAAlbumChapterItemModel& c) { return ids.count(c.chapter_id) > 0; });
  }
  sortedchapters = std::move(kept);
  return FilterOutcome::Applied;
}

void HXAAlbumPageModel::resetFilter() {
  // Only the criteria are cleared; sortedchapters keeps its contents until the next applyFilter.
  filterStartEpisode.reset();
  filterEndEpisode.reset();
  filterPlayedState = filterDownloadedState = filterFavoritedState = 0;
}

std::set<std::int64_t> HXAAlbumPageModel::favouriteChapterIds() const {
  const auto& s = HXADBAlbumChaptersModel::storeSchema();
  // The query selects this album's chapter rows with follow equal to 1. A failed query gives an
  // empty set, and null rows are skipped.
  plat::store::Clause clause{"where " + s.column("album_id") + "=? and " + s.column("follow") + "=?",
                             {album_id, std::int64_t{1}}};
  std::set<std::int64_t> ids;
  auto rows = plat::store::ObjectStore::shared().findAs<HXADBAlbumChaptersModel>(clause);
  if (!rows) return ids;
  for (const auto& r : *rows)
    if (r) ids.insert(r->chapter_id);
  return ids;
}

double HXAAlbumPageModel::headerFadeAlpha(double offsetY) {
  // The bar is fully shown at 220 points and fades in over the navigation band's height.
  constexpr double kFadeEnd = 220;
  // The fade starts kNavHeight points before 220 and rises linearly. Halfway through that band the
  // alpha is 0.5, and from 220 on it stays 1.
  const double start = kFadeEnd - kNavHeight;
  if (offsetY < start) return 0;
  return std::min(1.0, (offsetY - start) / kNavHeight);
}

std::shared_ptr<HXAAlbumModel> HXAAlbumPageModel::albumForActions() const {
  // The fetched album wins. Otherwise one is built from the stored row when that row has a
  // non-empty id, else null.
  if (album) return album;
  if (dbAlbum && dbAlbum->album_id && !dbAlbum->album_id->empty()) return dbAlbum->toAlbumModel();
  return nullptr;
}

bool HXAAlbumPageModel::updateDBAlbumAscending(bool ascending) {
  // The flag changes in memory even without a stored row, which returns false. A failed save
  // leaves the old row through resetDBAlbum's null check and also returns false.
  isAscending = ascending;
  if (!dbAlbum) return false;
  auto saved = HXADBAlbumModel::updateColumns(album_id, [ascending](HXADBAlbumModel& row) { row.ascending = ascending; });
  resetDBAlbum(saved);
  return saved != nullptr;
}

bool HXAAlbumPageModel::updateDBAlbumSubscribe(bool subscribe, std::int64_t nowMs) {
  isSubscribed = subscribe;
  if (!dbAlbum) return false;
  auto saved = HXADBAlbumModel::updateColumns(album_id, [subscribe, nowMs](HXADBAlbumModel& row) {
    row.subscribe = subscribe;
    // Subscribing or unsubscribing also stamps subscribe_time with the caller's nowMs.
    row.subscribe_time = nowMs;
  });
  resetDBAlbum(saved);
  return saved != nullptr;
}

void HXAAlbumPageModel::refreshDBAlbum() {
  // The row is replaced only when the store finds one.
  if (auto stored = HXADBAlbumModel::getAlbumByAlbumId(album_id)) resetDBAlbum(stored);
}
