#pragma once
// The favourites and downloads pages of the home tab (twins): chapters grouped by album from
// the local database, an edit mode that selects chapters (or whole albums through the header
// checkbox) and removes them. The subclass names the query, the removal and the texts.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "HXAAlbumGroupTable.h"
#include "HXACollectionHeaderView.h"
#include "HXAEditToolbar.h"
#include "HXAEmptyStateView.h"
#include "HXAHomeContentSubViewController.h"
#include "HXALibraryListSupport.h"

class HXAAlbumGroupListViewController : public HXAHomeContentSubViewController,
                                        public HXAEditToolbarDelegate,
                                        public HXACollectionHeaderViewDelegate {
 public:
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidLayoutSubviews() override;
  void updateThemeColors() override;
  void updateLanguageText() override;

  void loadDataFromDatabase();
  void handleLoginStateChange();
  void toggleEditMode();
  void updateEditToolbar();

  void editToolbarDidTapSelectAll(bool selectAll) override;
  void editToolbarDidTapDelete() override;
  void collectionHeaderViewDidTapEditButton() override { toggleEditMode(); }
  void performDelete();

  bool isEditMode() const { return isEditMode_; }
  const std::shared_ptr<plat::ui::TableView>& tableView() const { return tableView_; }
  const std::shared_ptr<HXAAlbumGroupTable>& groupTable() const { return groupTable_; }
  const HXAAlbumGroupListState& state() const { return groupTable_->state(); }
  const std::shared_ptr<HXACollectionHeaderView>& headerView() const { return headerView_; }
  const std::shared_ptr<HXAEmptyStateView>& emptyStateView() const { return emptyStateView_; }
  const std::shared_ptr<HXAEditToolbar>& editToolbar() const { return editToolbar_; }

 protected:
  // 1 favourites, 2 downloads.
  virtual std::int64_t listType() const = 0;
  virtual double headerRowHeight() const = 0;
  virtual std::vector<HXAAlbumGroupListState::Group> fetchGroups() = 0;
  // The rows of the last read, reused while the database has not changed.
  library_support::RowsCache rowsCache_;
  virtual std::string deleteConfirmKey() const = 0;
  // Writes the rows; runs before the list leaves edit mode and reloads.
  virtual void removeRows(const std::vector<HXAAlbumGroupListState::Chosen>& chosen) = 0;
  // Runs after the reload (the server requests of the favourites).
  virtual void afterRemoval() {}

 private:
  void updateEmptyStateVisibility();

  bool isEditMode_ = false;
  std::shared_ptr<plat::ui::TableView> tableView_;
  std::shared_ptr<HXAAlbumGroupTable> groupTable_;
  std::shared_ptr<HXACollectionHeaderView> headerView_;
  std::shared_ptr<HXAEmptyStateView> emptyStateView_;
  std::shared_ptr<HXAEditToolbar> editToolbar_;
};
