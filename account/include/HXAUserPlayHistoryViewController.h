#pragma once
// The play history: played chapters grouped by album, newest first, read from the local
// database at every appearance. A chapter row or an album's play button resumes the chapter;
// the cover opens the album page; edit mode removes chapters from the history (locally only).
// Opened from the profile tab's history card.
#include <memory>
#include <string>

#include "HXAAlbumGroupTable.h"
#include "HXABaseViewController.h"
#include "HXAEditToolbar.h"
#include "HXALibraryListSupport.h"

class HXAUserPlayHistoryViewController : public HXABaseViewController, public HXAEditToolbarDelegate {
 public:
  static std::shared_ptr<HXAUserPlayHistoryViewController> create() {
    return std::make_shared<HXAUserPlayHistoryViewController>();
  }
  std::string className() const override { return "HXAUserPlayHistoryViewController"; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void viewDidLayoutSubviews() override;
  void updateThemeColors() override;
  void updateLanguageText() override;

  void loadDataFromDatabase();
  void toggleEditMode();
  void updateEditToolbar();
  void performDelete();
  void editToolbarDidTapSelectAll(bool selectAll) override;
  void editToolbarDidTapDelete() override;

  bool isEditMode() const { return isEditMode_; }
  const std::shared_ptr<plat::ui::TableView>& tableView() const { return tableView_; }
  const std::shared_ptr<HXAAlbumGroupTable>& groupTable() const { return groupTable_; }
  const HXAAlbumGroupListState& state() const { return groupTable_->state(); }
  const std::shared_ptr<HXAEditToolbar>& editToolbar() const { return editToolbar_; }
  const plat::ui::ButtonPtr& editButton() const { return editButton_; }

 private:
  bool isEditMode_ = false;
  std::shared_ptr<plat::ui::TableView> tableView_;
  std::shared_ptr<HXAAlbumGroupTable> groupTable_;
  std::shared_ptr<HXAEditToolbar> editToolbar_;
  plat::ui::ButtonPtr editButton_;
  library_support::RowsCache rowsCache_;
};
