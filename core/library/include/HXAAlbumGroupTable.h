#pragma once
// The table of an album-grouped list (favourites, downloads, play history): data source and
// delegate of the table and of the group header rows, over an HXAAlbumGroupListState. The
// owning screen supplies the edit flag, the header row height and what playing a chapter or
// opening an album does, and hears about every selection change.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "HXAAlbumGroupHeaderCell.h"
#include "HXAAlbumGroupListState.h"
#include "plat/ui/table_view.h"

class HXAAlbumGroupTable : public plat::ui::TableViewDataSource,
                           public plat::ui::TableViewDelegate,
                           public HXAAlbumGroupHeaderCellDelegate,
                           public std::enable_shared_from_this<HXAAlbumGroupTable> {
 public:
  static constexpr double kChapterRowHeight = 64;

  struct Host {
    std::function<void(const HXAAlbumGroupListState::Group&, const HXAAlbumGroupListState::Chapter&)> play;
    std::function<void(const std::string& albumId)> openAlbum;
    std::function<void()> selectionChanged;
  };

  // Registers both cell classes on the table and becomes its data source and delegate.
  static std::shared_ptr<HXAAlbumGroupTable> create(const std::shared_ptr<plat::ui::TableView>& table,
                                                    double headerRowHeight, Host host);

  HXAAlbumGroupListState& state() { return state_; }
  const HXAAlbumGroupListState& state() const { return state_; }
  bool isEditMode() const { return isEditMode_; }
  void setEditMode(bool edit) { isEditMode_ = edit; }

  // New groups (collapsed), the table reloaded.
  void reload(std::vector<HXAAlbumGroupListState::Group> groups);
  void toggleGroupExpanded(std::int64_t section);
  void toggleChapterSelection(plat::ui::IndexPath ip);
  void updateHeaderSelectionForSection(std::int64_t section);
  void selectAll(bool all);
  void playChapterAtIndexPath(plat::ui::IndexPath ip);

  std::int64_t numberOfSectionsInTableView(plat::ui::TableView&) override { return state_.sectionCount(); }
  std::int64_t numberOfRowsInSection(plat::ui::TableView&, std::int64_t section) override {
    return state_.rowCount(section);
  }
  plat::ui::TableViewCellPtr cellForRowAtIndexPath(plat::ui::TableView& table, plat::ui::IndexPath ip) override;
  std::optional<double> heightForRowAtIndexPath(plat::ui::TableView&, plat::ui::IndexPath ip) override {
    return ip.row == 0 ? headerRowHeight_ : kChapterRowHeight;
  }
  void didSelectRowAtIndexPath(plat::ui::TableView& table, plat::ui::IndexPath ip) override;

  void albumGroupHeaderCellDidTapPlayButton(HXAAlbumGroupHeaderCell&, const std::shared_ptr<HXADBAlbumModel>&) override;
  void albumGroupHeaderCellDidTapExpandButton(HXAAlbumGroupHeaderCell&, const std::shared_ptr<HXADBAlbumModel>&) override;
  void albumGroupHeaderCellDidTapDetailButton(HXAAlbumGroupHeaderCell&, const std::shared_ptr<HXADBAlbumModel>&) override;
  void albumGroupHeaderCellDidTapCheckbox(HXAAlbumGroupHeaderCell&, const std::shared_ptr<HXADBAlbumModel>&,
                                          bool isSelected) override;

 private:
  std::weak_ptr<plat::ui::TableView> table_;
  HXAAlbumGroupListState state_;
  double headerRowHeight_ = 84;
  bool isEditMode_ = false;
  Host host_;
};
