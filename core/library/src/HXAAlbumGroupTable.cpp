/*
 * Binds an HXAAlbumGroupListState to a table view, acting as its data source, its delegate and the
 * header cells' delegate. create registers both cell classes and installs itself only through weak
 * pointers, so the caller must keep the returned object alive. A tap on a header row toggles
 * expansion; a tap on a chapter row toggles selection in edit mode and plays the chapter
 * otherwise. Header buttons find their section by album id. Each change updates the state first,
 * then reloads only the affected rows and calls the owner's Host callbacks.
 */
#include "HXAAlbumGroupTable.h"

#include "HXAAlbumGroupChapterCell.h"

using namespace plat::ui;

// The table receives weak_ptrs to this object, so it does not own the object it calls back into.
std::shared_ptr<HXAAlbumGroupTable> HXAAlbumGroupTable::create(const std::shared_ptr<TableView>& table,
                                                               double headerRowHeight, Host host) {
  auto t = std::make_shared<HXAAlbumGroupTable>();
  t->table_ = table;
  t->headerRowHeight_ = headerRowHeight;
  t->host_ = std::move(host);
  table->registerClass<HXAAlbumGroupHeaderCell>(HXAAlbumGroupHeaderCell::kReuseIdentifier);
  table->registerClass<HXAAlbumGroupChapterCell>(HXAAlbumGroupChapterCell::kReuseIdentifier);
  table->setDataSource(std::weak_ptr<TableViewDataSource>(t));
  table->setDelegate(std::weak_ptr<TableViewDelegate>(t));
  return t;
}

// Selections are pruned before the reload, so the rebuilt cells read the new state.
void HXAAlbumGroupTable::reload(std::vector<HXAAlbumGroupListState::Group> groups) {
  state_.setGroups(std::move(groups));
  if (auto table = table_.lock()) table->reloadData();
}

TableViewCellPtr HXAAlbumGroupTable::cellForRowAtIndexPath(TableView& table, IndexPath ip) {
  auto group = state_.group(ip.section);
  // Row 0 of every section is the album header. It is filled even when the group is missing, using
  // a null album and a count of 0. The count shown is the number of kept chapters, not
  // totalChapterCount.
  if (ip.row == 0) {
    auto cell = std::dynamic_pointer_cast<HXAAlbumGroupHeaderCell>(
        table.dequeueReusableCellWithIdentifier(HXAAlbumGroupHeaderCell::kReuseIdentifier, ip));
    // The cell gets a weak_ptr, so it holds no ownership of this table object.
    cell->setDelegate(std::weak_ptr<HXAAlbumGroupHeaderCellDelegate>(shared_from_this()));
    cell->setAlbumModel(group ? group->album : nullptr);
    cell->setIsExpanded(group && group->isExpanded);
    cell->setChapterCount(group ? static_cast<std::int64_t>(group->chapters.size()) : 0);
    cell->setIsEditMode(isEditMode_);
    cell->setIsHeaderSelected(state_.isHeaderSelected(ip.section));
    cell->updateThemeColors();
    cell->setEditMode(isEditMode_, false);
    return cell;
  }
  auto cell = std::dynamic_pointer_cast<HXAAlbumGroupChapterCell>(
      table.dequeueReusableCellWithIdentifier(HXAAlbumGroupChapterCell::kReuseIdentifier, ip));
  // Rows past the kept chapters get a null model, because chapterAt returns null for them.
  cell->setChapterModel(state_.chapterAt(ip.section, ip.row));
  cell->setIsEditMode(isEditMode_);
  cell->setIsChapterSelected(state_.isSelected(ip.section, ip.row));
  cell->updateThemeColors();
  cell->setEditMode(isEditMode_, false);
  return cell;
}

void HXAAlbumGroupTable::didSelectRowAtIndexPath(TableView& table, IndexPath ip) {
  // Clears the tap highlight before the tap is dispatched.
  table.deselectRowAtIndexPath(ip, true);
  if (ip.row == 0) {
    toggleGroupExpanded(ip.section);
  } else if (isEditMode_) {
    toggleChapterSelection(ip);
  } else {
    playChapterAtIndexPath(ip);
  }
}

// Unknown sections are ignored; otherwise only that section is reloaded, so rowCount is read again
// for its new expansion.
void HXAAlbumGroupTable::toggleGroupExpanded(std::int64_t section) {
  if (!state_.toggleExpanded(section)) return;
  if (auto table = table_.lock()) table->reloadSections({section}, TableViewRowAnimation::Fade);
}

// The chapter change can complete or break the whole group's selection, so the header checkbox is
// refreshed along with the tapped row.
void HXAAlbumGroupTable::toggleChapterSelection(IndexPath ip) {
  if (!state_.toggleSelection(ip.section, ip.row)) return;
  if (host_.selectionChanged) host_.selectionChanged();
  updateHeaderSelectionForSection(ip.section);
  if (auto table = table_.lock()) table->reloadRowsAtIndexPaths({ip}, TableViewRowAnimation::None);
}

// If the table returns no header cell, nothing is updated here; cellForRowAtIndexPath sets the
// header state when that row is next built.
void HXAAlbumGroupTable::updateHeaderSelectionForSection(std::int64_t section) {
  if (!state_.group(section)) return;
  auto table = table_.lock();
  if (!table) return;
  if (auto cell = std::dynamic_pointer_cast<HXAAlbumGroupHeaderCell>(table->cellForRowAtIndexPath({section, 0})))
    cell->setIsHeaderSelected(state_.isHeaderSelected(section));
}

// A full reload, because select-all or deselect-all can change the checkbox in every row.
void HXAAlbumGroupTable::selectAll(bool all) {
  state_.selectAll(all);
  if (host_.selectionChanged) host_.selectionChanged();
  if (auto table = table_.lock()) table->reloadData();
}

// Does nothing for a header row, an unknown index or an unset play callback.
void HXAAlbumGroupTable::playChapterAtIndexPath(IndexPath ip) {
  auto group = state_.group(ip.section);
  auto chapter = state_.chapterAt(ip.section, ip.row);
  if (group && chapter && host_.play) host_.play(group, chapter);
}

// Plays the group's first kept chapter. With duplicate album ids, the first matching section is
// used.
void HXAAlbumGroupTable::albumGroupHeaderCellDidTapPlayButton(HXAAlbumGroupHeaderCell&,
                                                              const std::shared_ptr<HXADBAlbumModel>& album) {
  if (!album) return;
  auto section = state_.sectionOfAlbum(album->album_id);
  if (!section) return;
  auto group = state_.group(*section);
  if (group->chapters.empty() || !host_.play) return;
  host_.play(group, group->chapters.front());
}

void HXAAlbumGroupTable::albumGroupHeaderCellDidTapExpandButton(HXAAlbumGroupHeaderCell&,
                                                                const std::shared_ptr<HXADBAlbumModel>& album) {
  if (!album) return;
  if (auto section = state_.sectionOfAlbum(album->album_id)) toggleGroupExpanded(*section);
}

void HXAAlbumGroupTable::albumGroupHeaderCellDidTapDetailButton(HXAAlbumGroupHeaderCell&,
                                                                const std::shared_ptr<HXADBAlbumModel>& album) {
  if (album && host_.openAlbum) host_.openAlbum(album->album_id.value_or(""));
}

// Selecting through the header changes every kept chapter in the group, so the chapter rows are
// reloaded. A collapsed group has no chapter rows, so that reload is skipped.
void HXAAlbumGroupTable::albumGroupHeaderCellDidTapCheckbox(HXAAlbumGroupHeaderCell&,
                                                            const std::shared_ptr<HXADBAlbumModel>& album,
                                                            bool isSelected) {
  if (!album) return;
  auto section = state_.sectionOfAlbum(album->album_id);
  if (!section) return;
  state_.setGroupSelected(*section, isSelected);
  if (host_.selectionChanged) host_.selectionChanged();
  auto group = state_.group(*section);
  auto table = table_.lock();
  if (!group->isExpanded || !table) return;
  std::vector<IndexPath> rows;
  // Chapter rows run from 1 to the kept chapter count, matching chapterAt.
  for (std::int64_t r = 1; r <= static_cast<std::int64_t>(group->chapters.size()); ++r) rows.push_back({*section, r});
  table->reloadRowsAtIndexPaths(rows, TableViewRowAnimation::None);
}
