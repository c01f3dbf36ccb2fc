#pragma once
// The home tab's subscribed albums (second child of the home root): a grid or list of album
// cards from the local database, newest subscription first, with an update badge on albums
// stamped more than a day ago. Opening an album renews its stamp; edit mode unsubscribes, in
// the database and then on the service (API 2010).
#include <memory>
#include <string>
#include <vector>

#include "HXAAlbumGroupListState.h"
#include "HXACollectionHeaderView.h"
#include "HXAEditToolbar.h"
#include "HXAEmptyStateView.h"
#include "HXAHomeContentSubViewController.h"
#include "HXALibraryListSupport.h"
#include "plat/ui/collection_view.h"

class HXAAlbumModel;

class HXAHomeSubscribeViewController : public HXAHomeContentSubViewController,
                                       public plat::ui::CollectionViewDataSource,
                                       public plat::ui::CollectionViewDelegateFlowLayout,
                                       public HXACollectionHeaderViewDelegate,
                                       public HXAEditToolbarDelegate {
 public:
  static std::shared_ptr<HXAHomeSubscribeViewController> create() {
    return std::make_shared<HXAHomeSubscribeViewController>();
  }
  std::string className() const override { return "HXAHomeSubscribeViewController"; }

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
  void toggleAlbumSelection(plat::ui::IndexPath ip);
  bool shouldShowUpdateBadgeForAlbum(const std::shared_ptr<HXAAlbumModel>& album) const;
  void updateSubscribeTimeForAlbum(const std::shared_ptr<HXAAlbumModel>& album);
  void performDelete();
  // The badge of the card at `item`: from the row the load in progress read for it, else from
  // the row read afresh (shouldShowUpdateBadgeForAlbum).
  bool showsUpdateBadge(std::int64_t item, const std::shared_ptr<HXAAlbumModel>& album) const;
  // Grid: ((W − 12) / 2) × 150, list: W × 76, W the main screen's width less 24.
  static plat::ui::Size itemSize(double screenWidth, bool grid);

  std::int64_t numberOfItemsInSection(plat::ui::CollectionView&, std::int64_t) override;
  plat::ui::CollectionViewCellPtr cellForItemAtIndexPath(plat::ui::CollectionView&, plat::ui::IndexPath ip) override;
  plat::ui::CollectionReusableViewPtr viewForSupplementaryElementOfKind(plat::ui::CollectionView&, const std::string& kind,
                                                                      plat::ui::IndexPath ip) override;
  std::optional<plat::ui::Size> sizeForItemAtIndexPath(plat::ui::CollectionView&, plat::ui::CollectionViewLayout&,
                                                       plat::ui::IndexPath) override;
  void didSelectItemAtIndexPath(plat::ui::CollectionView&, plat::ui::IndexPath ip) override;
  void collectionHeaderViewDidTapEditButton() override { toggleEditMode(); }
  void collectionHeaderViewDidTapLayoutToggleButton(bool isGridLayout) override;
  void editToolbarDidTapSelectAll(bool selectAll) override;
  void editToolbarDidTapDelete() override;

  bool isEditMode() const { return isEditMode_; }
  const std::vector<std::shared_ptr<HXAAlbumModel>>& albums() const { return albums_; }
  const HXASubscribeListState& state() const { return state_; }
  const std::shared_ptr<plat::ui::CollectionView>& collectionView() const { return collectionView_; }
  const std::shared_ptr<HXACollectionHeaderView>& headerView() const { return headerView_; }
  const std::shared_ptr<HXAEmptyStateView>& emptyStateView() const { return emptyStateView_; }
  const std::shared_ptr<HXAEditToolbar>& editToolbar() const { return editToolbar_; }

 private:
  bool isEditMode_ = false;
  std::vector<std::shared_ptr<HXAAlbumModel>> albums_;
  library_support::RowsCache rowsCache_;
  // The rows of the load in progress while it reloads the cards (none outside a load).
  const library_support::RowsCache::Rows* loadedRows_ = nullptr;
  HXASubscribeListState state_;
  std::shared_ptr<plat::ui::CollectionView> collectionView_;
  std::shared_ptr<HXACollectionHeaderView> headerView_;
  std::shared_ptr<HXAEmptyStateView> emptyStateView_;
  std::shared_ptr<HXAEditToolbar> editToolbar_;
};
