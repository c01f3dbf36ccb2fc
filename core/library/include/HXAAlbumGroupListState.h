#pragma once
// The state behind the album-grouped lists (favourites, downloads, play history): the groups in
// section order and the edit-mode selection. The selection is kept by identity (album id +
// chapter id), so a reload that reorders or shrinks the groups never turns it onto other rows;
// chapters no longer listed drop out of it. Sections and rows follow the table: row 0 is a
// group's header, row r >= 1 its chapter r - 1.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "HXAAlbumGroupModel.h"

class HXAAlbumGroupListState {
 public:
  using Group = std::shared_ptr<HXAAlbumGroupModel>;
  using Chapter = std::shared_ptr<HXADBAlbumChaptersModel>;
  // album id, chapter id
  using Key = std::pair<std::string, std::int64_t>;
  static constexpr std::size_t kMaxChaptersPerGroup = 50;

  // Groups from album rows whose chapters sit in the named list (the rows' playedChapters or
  // downloadedChapters): each capped to 50, collapsed.
  static std::vector<Group> groupsFromRows(const std::vector<std::shared_ptr<HXADBAlbumModel>>& rows, bool downloaded);
  // History groups: only chapters with a title and a chapter id other than 0; albums left
  // without one get no group.
  static std::vector<Group> historyGroupsFromRows(const std::vector<std::shared_ptr<HXADBAlbumModel>>& rows);

  // Replaces the groups (all collapsed as built); the selection keeps only listed chapters.
  void setGroups(std::vector<Group> groups);
  const std::vector<Group>& groups() const { return groups_; }
  std::int64_t sectionCount() const { return static_cast<std::int64_t>(groups_.size()); }
  Group group(std::int64_t section) const;
  // 1 + chapters while expanded, else 1; 0 outside the groups.
  std::int64_t rowCount(std::int64_t section) const;
  // The chapter of a row r >= 1, or none.
  Chapter chapterAt(std::int64_t section, std::int64_t row) const;
  // The first section whose album has this id.
  std::optional<std::int64_t> sectionOfAlbum(const std::optional<std::string>& albumId) const;
  // Flips a group's expansion; false outside the groups.
  bool toggleExpanded(std::int64_t section);

  static Key keyOf(const HXADBAlbumChaptersModel& chapter);
  bool isSelected(std::int64_t section, std::int64_t row) const;
  // Adds or removes one chapter row; false when the row names no chapter.
  bool toggleSelection(std::int64_t section, std::int64_t row);
  // Adds or removes every chapter of a group, expanded or not.
  void setGroupSelected(std::int64_t section, bool selected);
  // Empties the selection; with all, selects every chapter of every group.
  void selectAll(bool all);
  void clearSelection() { selected_.clear(); }
  std::int64_t selectedCount() const { return static_cast<std::int64_t>(selected_.size()); }
  std::int64_t totalChapterCount() const;
  bool isAllSelected() const;
  // A group with chapters, every one selected.
  bool isHeaderSelected(std::int64_t section) const;
  const std::set<Key>& selection() const { return selected_; }

  // The selected chapters with their groups, in section order, positions largest first within a
  // section. `wholeGroup` tells whether every chapter the group shows was selected.
  struct Chosen {
    Group group;
    std::vector<Chapter> chapters;
    bool wholeGroup = false;
  };
  std::vector<Chosen> chosen() const;

 private:
  std::vector<Group> groups_;
  std::set<Key> selected_;
};

// The subscriptions list's state: the subscribed albums (by album id) in display order and the
// selection by album id.
class HXASubscribeListState {
 public:
  static constexpr std::int64_t kBadgeAgeMs = 86399999;

  // Replaces the ids in display order; the selection keeps only listed ids.
  void setAlbumIds(std::vector<std::string> ids);
  const std::vector<std::string>& albumIds() const { return ids_; }
  bool isSelected(std::int64_t item) const;
  bool toggleSelection(std::int64_t item);
  void selectAll(bool all);
  void clearSelection() { selected_.clear(); }
  std::int64_t selectedCount() const { return static_cast<std::int64_t>(selected_.size()); }
  bool isAllSelected() const { return !ids_.empty() && selected_.size() == ids_.size(); }
  // The selected ids, the last shown first: the order in which they are unsubscribed and the
  // service is told.
  std::vector<std::string> chosen() const;
  // The badge shows for a subscribed row stamped (not 0) more than a day less 1 ms ago.
  static bool shouldShowUpdateBadge(const HXADBAlbumModel* row, std::int64_t nowMs);

 private:
  std::vector<std::string> ids_;
  std::set<std::string> selected_;
};
