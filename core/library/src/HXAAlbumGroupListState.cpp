/*
 * Builds and holds the list model for two library lists: albums grouped with their chapters, and a
 * flat list of subscribed album ids. groupsFromRows and historyGroupsFromRows turn database album
 * rows into groups whose chapters are capped at kMaxChaptersPerGroup, and setGroups installs them
 * and drops selections that are no longer listed. Each section is one group, with the album header
 * at row 0 and chapter n at row n, so chapterAt maps row r to chapters[r-1]. Selection is one set
 * of (album id, chapter id) keys shared by the toggle, group, all and query methods, and chosen()
 * reads it back per group. HXASubscribeListState does the same over plain album ids.
 */
#include "HXAAlbumGroupListState.h"

#include <algorithm>

namespace {

// A missing id becomes the empty string, so absent ids compare equal to each other and to "" in
// keys and album lookups.
std::string idOf(const std::optional<std::string>& id) { return id.value_or(""); }

}  // namespace

// Null rows are skipped, and a row whose chosen list is null still yields a group with no
// chapters. totalChapterCount keeps the full list size while chapters keeps only the first
// kMaxChaptersPerGroup; with 30 chapters and a cap of 20, the count is 30 and 20 chapters are
// kept.
std::vector<HXAAlbumGroupListState::Group> HXAAlbumGroupListState::groupsFromRows(
    const std::vector<std::shared_ptr<HXADBAlbumModel>>& rows, bool downloaded) {
  std::vector<Group> out;
  for (const auto& row : rows) {
    if (!row) continue;
    const auto& list = downloaded ? row->downloadedChapters : row->playedChapters;
    auto g = HXAAlbumGroupModel::create();
    g->album = row;
    if (list) {
      g->totalChapterCount = static_cast<std::int64_t>(list->size());
      // std::min keeps the end iterator inside the list when the list is shorter than the cap.
      g->chapters.assign(list->begin(), list->begin() + static_cast<std::ptrdiff_t>(std::min(list->size(), kMaxChaptersPerGroup)));
    }
    out.push_back(std::move(g));
  }
  return out;
}

// Unlike groupsFromRows, this filters first: null chapters, chapters without a title and
// chapter_id 0 are dropped, and albums left with none are omitted. totalChapterCount counts the
// filtered chapters before the trim to the cap.
std::vector<HXAAlbumGroupListState::Group> HXAAlbumGroupListState::historyGroupsFromRows(
    const std::vector<std::shared_ptr<HXADBAlbumModel>>& rows) {
  std::vector<Group> out;
  for (const auto& row : rows) {
    if (!row || !row->playedChapters) continue;
    std::vector<Chapter> kept;
    for (const auto& c : *row->playedChapters)
      if (c && c->title && c->chapter_id != 0) kept.push_back(c);
    if (kept.empty()) continue;
    auto g = HXAAlbumGroupModel::create();
    g->album = row;
    g->totalChapterCount = static_cast<std::int64_t>(kept.size());
    if (kept.size() > kMaxChaptersPerGroup) kept.resize(kMaxChaptersPerGroup);
    g->chapters = std::move(kept);
    out.push_back(std::move(g));
  }
  return out;
}

// Only kept chapters count as listed, so a selected chapter that falls past the cap or leaves the
// data is deselected here. This keeps counts and chosen() in line with the rows on screen.
void HXAAlbumGroupListState::setGroups(std::vector<Group> groups) {
  groups_ = std::move(groups);
  std::set<Key> listed;
  for (const auto& g : groups_)
    for (const auto& c : g->chapters) listed.insert(keyOf(*c));
  std::erase_if(selected_, [&](const Key& k) { return !listed.contains(k); });
}

// Negative and past-the-end sections return null instead of indexing, and every section-based
// method below relies on this for its bounds check.
HXAAlbumGroupListState::Group HXAAlbumGroupListState::group(std::int64_t section) const {
  if (section < 0 || section >= sectionCount()) return nullptr;
  return groups_[static_cast<std::size_t>(section)];
}

// One header row, plus the kept chapters only while the group is expanded; an unknown section has
// 0 rows.
std::int64_t HXAAlbumGroupListState::rowCount(std::int64_t section) const {
  auto g = group(section);
  if (!g) return 0;
  return 1 + (g->isExpanded ? static_cast<std::int64_t>(g->chapters.size()) : 0);
}

HXAAlbumGroupListState::Chapter HXAAlbumGroupListState::chapterAt(std::int64_t section, std::int64_t row) const {
  auto g = group(section);
  // Row 0 is the header, so it returns null here, as do rows past the chapter count.
  if (!g || row < 1 || row > static_cast<std::int64_t>(g->chapters.size())) return nullptr;
  return g->chapters[static_cast<std::size_t>(row - 1)];
}

// Linear scan that returns the first matching group, skipping groups without an album; returns
// nullopt when none matches.
std::optional<std::int64_t> HXAAlbumGroupListState::sectionOfAlbum(const std::optional<std::string>& albumId) const {
  for (std::size_t i = 0; i < groups_.size(); ++i)
    if (groups_[i]->album && idOf(groups_[i]->album->album_id) == idOf(albumId)) return static_cast<std::int64_t>(i);
  return std::nullopt;
}

// Returns false for an unknown section so the caller can skip the reload.
bool HXAAlbumGroupListState::toggleExpanded(std::int64_t section) {
  auto g = group(section);
  if (!g) return false;
  g->isExpanded = !g->isExpanded;
  return true;
}

// The album id is part of the key, so equal chapter ids in different albums stay distinct.
HXAAlbumGroupListState::Key HXAAlbumGroupListState::keyOf(const HXADBAlbumChaptersModel& chapter) {
  return {idOf(chapter.album_id), chapter.chapter_id};
}

bool HXAAlbumGroupListState::isSelected(std::int64_t section, std::int64_t row) const {
  auto c = chapterAt(section, row);
  return c && selected_.contains(keyOf(*c));
}

bool HXAAlbumGroupListState::toggleSelection(std::int64_t section, std::int64_t row) {
  auto c = chapterAt(section, row);
  if (!c) return false;
  const Key k = keyOf(*c);
  // erase returns how many keys it removed; 0 means the key was absent, so it is inserted instead,
  // giving a single flip.
  if (!selected_.erase(k)) selected_.insert(k);
  return true;
}

// Touches only this group's kept chapters and leaves selections in other groups as they are.
void HXAAlbumGroupListState::setGroupSelected(std::int64_t section, bool selected) {
  auto g = group(section);
  if (!g) return;
  for (const auto& c : g->chapters) {
    if (selected) {
      selected_.insert(keyOf(*c));
    } else {
      selected_.erase(keyOf(*c));
    }
  }
}

void HXAAlbumGroupListState::selectAll(bool all) {
  // Clearing first means selectAll(false) deselects everything, while true reselects exactly the
  // listed chapters.
  selected_.clear();
  if (!all) return;
  for (const auto& g : groups_)
    for (const auto& c : g->chapters) selected_.insert(keyOf(*c));
}

// Sums kept chapters, not each group's totalChapterCount, because only kept chapters can be
// selected.
std::int64_t HXAAlbumGroupListState::totalChapterCount() const {
  std::int64_t n = 0;
  for (const auto& g : groups_) n += static_cast<std::int64_t>(g->chapters.size());
  return n;
}

bool HXAAlbumGroupListState::isAllSelected() const {
  const auto total = totalChapterCount();
  // An empty list never counts as all selected.
  return total > 0 && total == selectedCount();
}

bool HXAAlbumGroupListState::isHeaderSelected(std::int64_t section) const {
  auto g = group(section);
  // An empty group is rejected first, since all_of over no chapters would return true.
  if (!g || g->chapters.empty()) return false;
  return std::all_of(g->chapters.begin(), g->chapters.end(),
                     [&](const Chapter& c) { return selected_.contains(keyOf(*c)); });
}

// Each group's selected chapters are collected in reverse list order, and groups with none are
// omitted. wholeGroup is true only when every kept chapter is selected: 3 of 3 gives true, 2 of 3
// gives false.
std::vector<HXAAlbumGroupListState::Chosen> HXAAlbumGroupListState::chosen() const {
  std::vector<Chosen> out;
  for (const auto& g : groups_) {
    Chosen c{g, {}, false};
    for (auto it = g->chapters.rbegin(); it != g->chapters.rend(); ++it)
      if (selected_.contains(keyOf(**it))) c.chapters.push_back(*it);
    if (c.chapters.empty()) continue;
    c.wholeGroup = c.chapters.size() == g->chapters.size();
    out.push_back(std::move(c));
  }
  return out;
}

// ---- subscriptions ----------------------------------------------------------------------------

void HXASubscribeListState::setAlbumIds(std::vector<std::string> ids) {
  ids_ = std::move(ids);
  // With nothing selected there is nothing to prune, so building the lookup set is skipped.
  if (selected_.empty()) return;
  std::set<std::string> listed(ids_.begin(), ids_.end());
  std::erase_if(selected_, [&](const std::string& id) { return !listed.contains(id); });
}

bool HXASubscribeListState::isSelected(std::int64_t item) const {
  // Out-of-range items report unselected instead of indexing.
  return item >= 0 && item < static_cast<std::int64_t>(ids_.size()) && selected_.contains(ids_[static_cast<std::size_t>(item)]);
}

bool HXASubscribeListState::toggleSelection(std::int64_t item) {
  if (item < 0 || item >= static_cast<std::int64_t>(ids_.size())) return false;
  const auto& id = ids_[static_cast<std::size_t>(item)];
  if (!selected_.erase(id)) selected_.insert(id);
  return true;
}

void HXASubscribeListState::selectAll(bool all) {
  selected_.clear();
  if (all) selected_.insert(ids_.begin(), ids_.end());
}

// Returns the selected ids in reverse list order.
std::vector<std::string> HXASubscribeListState::chosen() const {
  std::vector<std::string> out;
  for (auto it = ids_.rbegin(); it != ids_.rend(); ++it)
    if (selected_.contains(*it)) out.push_back(*it);
  return out;
}

// Null rows, unsubscribed rows and a subscribe_time of 0 never get a badge. Otherwise the
// comparison is strict: at subscribe_time + kBadgeAgeMs exactly, no badge is shown yet.
bool HXASubscribeListState::shouldShowUpdateBadge(const HXADBAlbumModel* row, std::int64_t nowMs) {
  if (!row || !row->subscribe || row->subscribe_time == 0) return false;
  return nowMs - row->subscribe_time > kBadgeAgeMs;
}
