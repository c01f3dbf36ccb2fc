#pragma once
// The home tab's downloaded chapters, grouped by album (fourth child of the home root), the
// favourites page's twin: removal clears the download in both rows and keeps the file, so a
// later download reuses it; nothing goes to the service.
#include <memory>
#include <string>

#include "HXAAlbumGroupListViewController.h"

class HXAHomeDownloadViewController : public HXAAlbumGroupListViewController {
 public:
  static std::shared_ptr<HXAHomeDownloadViewController> create() {
    return std::make_shared<HXAHomeDownloadViewController>();
  }
  std::string className() const override { return "HXAHomeDownloadViewController"; }

 protected:
  std::int64_t listType() const override { return 2; }
  double headerRowHeight() const override { return 104; }
  std::vector<HXAAlbumGroupListState::Group> fetchGroups() override;
  std::string deleteConfirmKey() const override { return "download.delete.confirm"; }
  void removeRows(const std::vector<HXAAlbumGroupListState::Chosen>& chosen) override;
};
