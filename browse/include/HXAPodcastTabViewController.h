#pragma once
// One sub-tab of the podcast feed: a vertical list of album cards. The feed hands it a whole
// ranked list; it shows 50 albums at a time and adds the next 50 when the listener scrolls to
// the end. Until its first list arrives it can show five pulsing placeholder cells (skeleton
// mode, without pull-down and load-more). A pull-down asks the feed to refresh; a tap on a card
// opens the album page. The feed may call every operation before the view has loaded: the data
// changes at once and the view picks it up when it loads.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HXAPodcastTabPages.h"
#include "plat/kits/refresh.h"
#include "plat/ui/collection_view.h"
#include "plat/ui/controller.h"
#include "vexo/models/models.h"

class HXAPodcastTabViewController : public plat::ui::ViewController,
                                    public plat::ui::CollectionViewDataSource,
                                    public plat::ui::CollectionViewDelegateFlowLayout {
 public:
  static constexpr const char* kListCellId = "ListCell";
  static constexpr const char* kSkeletonCellId = "SkeletonCell";
  static constexpr const char* kShimmerKey = "shimmer";
  static constexpr double kItemHeight = 76;

  static std::shared_ptr<HXAPodcastTabViewController> create() {
    return std::make_shared<HXAPodcastTabViewController>();
  }
  std::string className() const override { return "HXAPodcastTabViewController"; }

  const std::string& tabName() const { return tabName_; }
  void setTabName(std::string name) { tabName_ = std::move(name); }
  // What a pull-down runs (set by the feed).
  void setOnPullToRefresh(std::function<void()> cb) { onPullToRefresh_ = std::move(cb); }

  void replaceAllData(std::vector<std::shared_ptr<HXAAlbumModel>> albums);
  // replaceAllData, then the list back at the top (when anything is shown).
  void replaceAllDataAndScrollToTop(std::vector<std::shared_ptr<HXAAlbumModel>> albums);
  // Skeleton mode, only while nothing is shown.
  void showSkeletonLoading();
  void endRefreshing();
  // View background in the theme's page colour, the list reloaded (each card re-applies its
  // theme). The sub-tab does not observe theme changes: the feed calls this.
  void updateThemeColors();
  // The list reloaded, so each card reads its texts in the new language; the feed calls this on
  // a language change.
  void updateLanguageText();
  // Dark while the app theme is dark, light otherwise.
  plat::ui::InterfaceStyle overrideUserInterfaceStyle() const override;

  const HXAPodcastTabPages& pages() const { return pages_; }
  const std::vector<std::shared_ptr<HXAAlbumModel>>& allData() const { return pages_.allData(); }
  const std::vector<std::shared_ptr<HXAAlbumModel>>& displayedData() const { return pages_.displayedData(); }
  std::int64_t currentPage() const { return pages_.currentPage(); }
  bool isSkeletonLoading() const { return pages_.isSkeletonLoading(); }
  std::string firstAlbumId() const { return pages_.firstAlbumId(); }
  // The list (none before the view loads).
  const std::shared_ptr<plat::ui::CollectionView>& collectionView() const { return collectionView_; }

  void viewDidLoad() override;

  // Data source and delegate.
  std::int64_t numberOfItemsInSection(plat::ui::CollectionView&, std::int64_t section) override;
  plat::ui::CollectionViewCellPtr cellForItemAtIndexPath(plat::ui::CollectionView&, plat::ui::IndexPath ip) override;
  std::optional<plat::ui::Size> sizeForItemAtIndexPath(plat::ui::CollectionView&, plat::ui::CollectionViewLayout&,
                                                       plat::ui::IndexPath) override;
  void didSelectItemAtIndexPath(plat::ui::CollectionView&, plat::ui::IndexPath ip) override;

 private:
  void setupCollectionView();
  std::shared_ptr<plat::kits::RefreshHeader> makeHeader();
  void onPullDown();
  void onLoadMore();
  void updateFooterState();
  void configureSkeletonCell(const plat::ui::CollectionViewCellPtr& cell);
  static void addShimmerAnimation(const plat::ui::ViewPtr& view);

  std::string tabName_;
  std::function<void()> onPullToRefresh_;
  HXAPodcastTabPages pages_;
  std::shared_ptr<plat::ui::CollectionView> collectionView_;
  std::shared_ptr<plat::kits::RefreshHeader> savedHeader_;
  std::shared_ptr<plat::kits::RefreshFooter> footer_;
};
