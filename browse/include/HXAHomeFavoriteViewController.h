#pragma once
// The home tab's favourite chapters, grouped by album (third child of the home root): the 50
// newest favourites by play time; removal clears the flag and tells the service (API 2013).
#include <memory>
#include <string>

#include "HXAAlbumGroupListViewController.h"
#include "HXALibraryActions.h"

class HXAHomeFavoriteViewController : public HXAAlbumGroupListViewController {
 public:
  static std::shared_ptr<HXAHomeFavoriteViewController> create() {
    return std::make_shared<HXAHomeFavoriteViewController>();
  }
  std::string className() const override { return "HXAHomeFavoriteViewController"; }

 protected:
  std::int64_t listType() const override { return 1; }
  double headerRowHeight() const override { return 84; }
  std::vector<HXAAlbumGroupListState::Group> fetchGroups() override;
  std::string deleteConfirmKey() const override { return "collection.delete.confirm"; }
  void removeRows(const std::vector<HXAAlbumGroupListState::Chosen>& chosen) override;
  void afterRemoval() override;

 private:
  std::vector<library_actions::FavoriteNote> pending_;
};
