/*
 * Shows the podcast tab as a vertical list of album cells, fed by the HXAPodcastTabPages pager,
 * with a pull-down header and a load-more footer. While the pager is in its skeleton state, every
 * cell is a placeholder with a pulsing opacity animation. During that time the header is detached
 * into savedHeader_ and the footer is hidden; replaceAllData puts both back. Pulling down calls
 * onPullToRefresh_, or just ends refreshing when none is set, and the footer reveals the next
 * page. The header and footer closures capture the controller weakly.
 */
#include "HXAPodcastTabViewController.h"

#include "HXAAlbumListCollectionCell.h"
#include "HXAAlbumViewController.h"
#include "HXAAlert.h"
#include "HXAThemeManager.h"
#include "HXAPalette.h"

using namespace plat::ui;

namespace {

bool isDark() { return HXAThemeManager::sharedManager()->isDarkMode(); }

}  // namespace

InterfaceStyle HXAPodcastTabViewController::overrideUserInterfaceStyle() const {
  return isDark() ? InterfaceStyle::Dark : InterfaceStyle::Light;
}

void HXAPodcastTabViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  setupCollectionView();
}

void HXAPodcastTabViewController::setupCollectionView() {
  auto layout = CollectionViewFlowLayout::create();
  layout->setScrollDirection(CollectionViewScrollDirection::Vertical);
  layout->setMinimumInteritemSpacing(8);
  layout->setMinimumLineSpacing(8);
  layout->setSectionInset({8, 12, 0, 12});

  auto cv = CollectionView::create(view()->bounds(), layout);
  cv->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
  cv->setBackgroundColor(Color::clear());
  cv->setAlwaysBounceVertical(true);
  // shared_from_this requires the controller to already be owned by a shared_ptr; the controller
  // acts as both data source and delegate.
  auto self = std::static_pointer_cast<HXAPodcastTabViewController>(shared_from_this());
  cv->setDataSource(std::static_pointer_cast<CollectionViewDataSource>(self));
  cv->setDelegate(std::static_pointer_cast<CollectionViewDelegate>(self));
  cv->registerClass<HXAAlbumListCollectionCell>(kListCellId);
  cv->registerClass<CollectionViewCell>(kSkeletonCellId);
  view()->addSubview(cv);
  collectionView_ = cv;

  auto header = makeHeader();
  // If skeleton loading started before the view loaded, the header is held back so it can't be
  // pulled over placeholders; replaceAllData installs it later.
  if (pages_.isSkeletonLoading()) {
    savedHeader_ = header;
  } else {
    plat::kits::setHeader(cv, header);
    savedHeader_.reset();
  }

  // The footer is owned by this controller, so a strong capture here would keep both alive.
  std::weak_ptr<HXAPodcastTabViewController> weak = self;
  footer_ = plat::kits::RefreshFooter::create([weak] {
    if (auto s = weak.lock()) s->onLoadMore();
  });
  plat::kits::setFooter(cv, footer_);
  footer_->setHidden(pages_.isSkeletonLoading());

  // Albums handed over before the view loaded are shown now, with the footer state set to match.
  if (!pages_.displayedData().empty()) {
    cv->reloadData();
    updateFooterState();
  }
}

std::shared_ptr<plat::kits::RefreshHeader> HXAPodcastTabViewController::makeHeader() {
  std::weak_ptr<HXAPodcastTabViewController> weak =
      std::static_pointer_cast<HXAPodcastTabViewController>(shared_from_this());
  return HXARefreshNormalHeader::create([weak] {
    if (auto s = weak.lock()) s->onPullDown();
  });
}

void HXAPodcastTabViewController::replaceAllData(std::vector<std::shared_ptr<HXAAlbumModel>> albums) {
  pages_.replaceAll(std::move(albums));
  // Before the view exists only the pager is updated; setupCollectionView shows the data when it
  // runs.
  if (!collectionView_) return;
  // A header held back during the skeleton state is reinstalled; otherwise a new one is made only
  // when none is installed, so an existing header is kept.
  if (savedHeader_) {
    plat::kits::setHeader(collectionView_, savedHeader_);
    savedHeader_.reset();
  } else if (!plat::kits::header(collectionView_)) {
    plat::kits::setHeader(collectionView_, makeHeader());
  }
  footer_->setHidden(false);
  collectionView_->reloadData();
  updateFooterState();
}

void HXAPodcastTabViewController::replaceAllDataAndScrollToTop(std::vector<std::shared_ptr<HXAAlbumModel>> albums) {
  replaceAllData(std::move(albums));
  if (collectionView_ && !pages_.displayedData().empty()) collectionView_->setContentOffset({0, 0}, false);
}

void HXAPodcastTabViewController::showSkeletonLoading() {
  // enterSkeleton refuses once albums are displayed, so a refresh over a visible list keeps the
  // list instead of swapping in placeholders.
  if (!pages_.enterSkeleton()) return;
  if (!collectionView_) return;
  // Detaching the header stops pull-to-refresh during placeholders; replaceAllData reinstalls the
  // saved one.
  if (auto installed = plat::kits::header(collectionView_)) {
    savedHeader_ = installed;
    plat::kits::setHeader(collectionView_, nullptr);
  }
  footer_->setHidden(true);
  collectionView_->reloadData();
}

void HXAPodcastTabViewController::endRefreshing() {
  if (!collectionView_) return;
  if (auto h = plat::kits::header(collectionView_)) h->endRefreshing();
}

void HXAPodcastTabViewController::updateThemeColors() {
  if (!isViewLoaded()) return;
  view()->setBackgroundColor(palette::kPage.resolve());
  if (collectionView_) {
    collectionView_->setBackgroundColor(Color::clear());
    collectionView_->reloadData();
  }
}

void HXAPodcastTabViewController::updateLanguageText() {
  if (isViewLoaded() && collectionView_) collectionView_->reloadData();
}

void HXAPodcastTabViewController::onPullDown() {
  if (pages_.isSkeletonLoading()) return;
  if (onPullToRefresh_) {
    onPullToRefresh_();
  } else {
    endRefreshing();
  }
}

// The next page is added to the pager even when there is no view yet; the footer then shows either
// "more" or the end.
void HXAPodcastTabViewController::onLoadMore() {
  bool more = pages_.loadNextPage();
  if (!collectionView_) return;
  collectionView_->reloadData();
  if (more) footer_->endRefreshing();
  else footer_->endRefreshingWithNoMoreData();
}

void HXAPodcastTabViewController::updateFooterState() {
  if (!footer_) return;
  // allShown is false for an empty pager, so an empty list resets the footer instead of marking it
  // finished.
  if (pages_.allShown()) footer_->endRefreshingWithNoMoreData();
  else footer_->resetNoMoreData();
}

std::int64_t HXAPodcastTabViewController::numberOfItemsInSection(CollectionView&, std::int64_t) {
  return pages_.itemCount();
}

CollectionViewCellPtr HXAPodcastTabViewController::cellForItemAtIndexPath(CollectionView& cv, IndexPath ip) {
  // In the skeleton state itemCount returns kSkeletonCells, so every index gets a placeholder and
  // displayedData is not read.
  if (pages_.showsSkeleton()) {
    auto cell = cv.dequeueReusableCellWithReuseIdentifier(kSkeletonCellId, ip);
    configureSkeletonCell(cell);
    return cell;
  }
  auto cell = cv.dequeueReusableCellWithReuseIdentifier(kListCellId, ip);
  if (auto list = std::dynamic_pointer_cast<HXAAlbumListCollectionCell>(cell)) {
    const auto& shown = pages_.displayedData();
    if (ip.item() >= 0 && ip.item() < static_cast<std::int64_t>(shown.size()))
      list->setAlbumModel(shown[static_cast<std::size_t>(ip.item())]);
    list->updateThemeColors();
  }
  return cell;
}

std::optional<Size> HXAPodcastTabViewController::sizeForItemAtIndexPath(CollectionView& cv, CollectionViewLayout&,
                                                                        IndexPath) {
  // Full width minus the 12 pt left and right section insets; for example, a 375 pt view gives 351
  // pt cells.
  return Size{cv.bounds().width() - 24, kItemHeight};
}

void HXAPodcastTabViewController::didSelectItemAtIndexPath(CollectionView&, IndexPath ip) {
  if (pages_.isSkeletonLoading()) return;
  const auto& shown = pages_.displayedData();
  if (ip.item() < 0 || ip.item() >= static_cast<std::int64_t>(shown.size())) return;
  const auto& album = shown[static_cast<std::size_t>(ip.item())];
  // A null album entry still opens the album page, with an empty id.
  auto page = HXAAlbumViewController::initWithAlbumId(album ? album->album_id.value_or("") : "");
  page->setHidesBottomBarWhenPushed(true);
  if (auto nav = navigationController()) nav->pushViewController(page, true);
}

void HXAPodcastTabViewController::configureSkeletonCell(const CollectionViewCellPtr& cell) {
  const ViewPtr& content = cell->contentView();
  // Iterates over a copy, because removeFromSuperview changes the live subview list. Reused cells
  // are rebuilt from empty on every configure.
  for (const auto& sub : std::vector<ViewPtr>(content->subviews())) sub->removeFromSuperview();
  content->setBackgroundColor(palette::kSurface.resolve());
  content->layer().setCornerRadius(8);
  content->setClipsToBounds(true);

  const double h = content->bounds().height();
  // Centres the 60 pt cover shape; a 76 pt cell gives y = 8, and a zero height before layout falls
  // back to 8.
  const double y = h > 0 ? (h - 60) / 2 : 8;
  // The room right of the cover, which starts at 78, less an 8 pt margin. For example, width 351
  // gives w = 265 and bars of 185.5, 132.5 and 238.5 pt. Below 60 the width falls back to 180.
  double w = content->bounds().width() - 78 - 8;
  if (w < 60) w = 180;
  struct Shape {
    Rect frame;
    double radius;
  } shapes[] = {{{8, y, 60, 60}, 6},
                {{78, y + 2, 0.7 * w, 13}, 3},
                {{78, y + 22, 0.5 * w, 11}, 3},
                {{78, y + 42, 0.9 * w, 10}, 3}};
  for (const auto& s : shapes) {
    auto v = View::create(s.frame);
    v->setBackgroundColor(palette::kCoverPlaceholder.resolve());
    v->layer().setCornerRadius(s.radius);
    content->addSubview(v);
    addShimmerAnimation(v);
  }
}

void HXAPodcastTabViewController::addShimmerAnimation(const ViewPtr& view) {
  // Clearing the keyed animation first leaves a single shimmer per view.
  view->layer().removeAnimation(kShimmerKey);
  Animation a;
  a.keyPath = "opacity";
  a.from = toAnim(1.0);
  a.to = toAnim(0.4);
  // Opacity runs from 1 to 0.4 over 0.8 s and back, with no end.
  a.duration = 0.8;
  a.autoreverses = true;
  a.repeatCount = kRepeatForever;
  a.curve = Curve::EaseInOut;
  view->layer().addAnimation(a, kShimmerKey);
}
