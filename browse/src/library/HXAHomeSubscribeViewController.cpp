#include "HXAHomeSubscribeViewController.h"

#include <algorithm>

#include "HXAAlbumGridCollectionCell.h"
#include "HXAAlbumListCollectionCell.h"
#include "HXAAlbumViewController.h"
#include "HXAAlert.h"
#include "HXAAppManager.h"
#include "HXALibraryActions.h"
#include "HXALibraryListSupport.h"
#include "HXALocalizationManager.h"
#include "HXAPalette.h"
#include "plat/context.h"
#include "plat/strings.h"
#include "vexo/models/models.h"

using namespace plat::ui;

namespace {
constexpr const char* kListCell = "AlbumListCell";
constexpr const char* kHeaderId = "HeaderView";
constexpr const char* kFooterId = "FooterView";
}  // namespace

Size HXAHomeSubscribeViewController::itemSize(double screenWidth, bool grid) {
  const double w = screenWidth - 24;
  return grid ? Size{(w - 12) / 2, 150} : Size{w, 76};
}

void HXAHomeSubscribeViewController::viewDidLoad() {
  HXAHomeContentSubViewController::viewDidLoad();
  auto self = sharedAs<HXAHomeSubscribeViewController>();
  std::weak_ptr<HXAHomeSubscribeViewController> weak = self;
  const double width = view()->bounds().width();

  headerView_ = HXACollectionHeaderView::create({0, 0, width, HXACollectionHeaderView::kHeight}, 0);
  headerView_->setDelegate(std::weak_ptr<HXACollectionHeaderViewDelegate>(self));
  headerView_->setHasData(false);

  auto layout = CollectionViewFlowLayout::create();
  layout->setScrollDirection(CollectionViewScrollDirection::Vertical);
  layout->setMinimumInteritemSpacing(8);
  layout->setMinimumLineSpacing(8);
  layout->setSectionInset({0, 12, 8, 12});
  layout->setHeaderReferenceSize({width, HXACollectionHeaderView::kHeight});
  layout->setFooterReferenceSize({width, 124});
  collectionView_ = CollectionView::create(view()->bounds(), layout);
  collectionView_->setAlwaysBounceVertical(true);
  collectionView_->setDataSource(std::weak_ptr<CollectionViewDataSource>(self));
  collectionView_->setDelegate(std::weak_ptr<CollectionViewDelegate>(self));
  collectionView_->registerClass<HXAAlbumGridCollectionCell>(HXAAlbumGridCollectionCell::kReuseIdentifier);
  collectionView_->registerClass<HXAAlbumListCollectionCell>(kListCell);
  collectionView_->registerSupplementaryClass<CollectionReusableView>(kCollectionElementKindSectionHeader, kHeaderId);
  collectionView_->registerSupplementaryClass<CollectionReusableView>(kCollectionElementKindSectionFooter, kFooterId);
  view()->addSubview(collectionView_);

  emptyStateView_ = HXAEmptyStateView::create(0, HXAAppManager::sharedInstance()->isLoggedIn());
  emptyStateView_->setHidden(true);
  emptyStateView_->setActionButtonTappedBlock([weak](std::int64_t) {
    if (auto s = weak.lock()) library_support::handleEmptyStateAction(*s);
  });
  view()->addSubview(emptyStateView_);

  editToolbar_ = HXAEditToolbar::create({0, 0, width, HXAEditToolbar::kHeight});
  editToolbar_->setDelegate(std::weak_ptr<HXAEditToolbarDelegate>(self));
  editToolbar_->setHidden(true);

  updateThemeColors();
  loadDataFromDatabase();
  library_support::observeReloads(
      self, [weak] { if (auto s = weak.lock()) s->loadDataFromDatabase(); },
      [weak] { if (auto s = weak.lock()) s->handleLoginStateChange(); });
}

void HXAHomeSubscribeViewController::viewDidLayoutSubviews() {
  HXAHomeContentSubViewController::viewDidLayoutSubviews();
  if (!collectionView_) return;
  collectionView_->setFrame(view()->bounds());
  library_support::placeEmptyState(*this, emptyStateView_);
}

void HXAHomeSubscribeViewController::viewDidAppear(bool animated) {
  HXAHomeContentSubViewController::viewDidAppear(animated);
  library_support::placeEditToolbar(*this, editToolbar_);
  loadDataFromDatabase();
}

void HXAHomeSubscribeViewController::viewWillDisappear(bool animated) {
  HXAHomeContentSubViewController::viewWillDisappear(animated);
  if (isEditMode_) toggleEditMode();
}

void HXAHomeSubscribeViewController::loadDataFromDatabase() {
  if (!collectionView_) return;
  const auto& rows = rowsCache_.read([] { return HXADBAlbumModel::getAllAlbumSubscribedWithChapters(); });
  if (!rowsCache_.reused()) {
    albums_.clear();
    albumIds_.clear();
    for (const auto& row : rows) {
      albums_.push_back(row->toAlbumModel());
      albumIds_.push_back(row->album_id.value_or(""));
    }
  }
  state_.setAlbumIds(albumIds_);
  collectionView_->reloadData();
  const bool has = !albums_.empty();
  emptyStateView_->setHidden(has);
  collectionView_->setHidden(!has);
  headerView_->setHasData(has);
  if (isEditMode_) updateEditToolbar();
}

void HXAHomeSubscribeViewController::handleLoginStateChange() {
  emptyStateView_->setIsUserLoggedIn(HXAAppManager::sharedInstance()->isLoggedIn());
  emptyStateView_->updateContent();
  library_support::placeEmptyState(*this, emptyStateView_);
  loadDataFromDatabase();
}

std::int64_t HXAHomeSubscribeViewController::numberOfItemsInSection(CollectionView&, std::int64_t) {
  return static_cast<std::int64_t>(albums_.size());
}

CollectionViewCellPtr HXAHomeSubscribeViewController::cellForItemAtIndexPath(CollectionView& cv, IndexPath ip) {
  const auto& album = albums_[static_cast<std::size_t>(ip.item())];
  const bool edit = isEditMode_, selected = state_.isSelected(ip.item()), badge = shouldShowUpdateBadgeForAlbum(album);
  if (headerView_->isGridLayout()) {
    auto cell = std::dynamic_pointer_cast<HXAAlbumGridCollectionCell>(
        cv.dequeueReusableCellWithReuseIdentifier(HXAAlbumGridCollectionCell::kReuseIdentifier, ip));
    cell->setAlbumModel(album);
    cell->setIsEditMode(edit);
    cell->setIsSelected(selected);
    cell->setShowUpdateBadge(badge);
    cell->updateThemeColors();
    return cell;
  }
  auto cell = std::dynamic_pointer_cast<HXAAlbumListCollectionCell>(cv.dequeueReusableCellWithReuseIdentifier(kListCell, ip));
  cell->setAlbumModel(album);
  cell->setIsEditMode(edit);
  cell->setIsSelected(selected);
  cell->setShowUpdateBadge(badge);
  cell->updateThemeColors();
  return cell;
}

CollectionReusableViewPtr HXAHomeSubscribeViewController::viewForSupplementaryElementOfKind(CollectionView& cv,
                                                                                          const std::string& kind,
                                                                                          IndexPath ip) {
  if (kind == kCollectionElementKindSectionHeader) {
    auto v = cv.dequeueReusableSupplementaryViewOfKind(kind, kHeaderId, ip);
    while (!v->subviews().empty()) v->subviews().back()->removeFromSuperview();
    v->addSubview(headerView_);
    headerView_->setFrame(v->bounds());
    return v;
  }
  auto v = cv.dequeueReusableSupplementaryViewOfKind(kind, kFooterId, ip);
  v->setBackgroundColor(Color::clear());
  return v;
}

std::optional<Size> HXAHomeSubscribeViewController::sizeForItemAtIndexPath(CollectionView&, CollectionViewLayout&,
                                                                           IndexPath) {
  return itemSize(plat::Context::current().profile().width, headerView_->isGridLayout());
}

bool HXAHomeSubscribeViewController::shouldShowUpdateBadgeForAlbum(const std::shared_ptr<HXAAlbumModel>& album) const {
  if (!album || !album->album_id || album->album_id->empty()) return false;
  auto row = HXADBAlbumModel::getAlbumByAlbumId(album->album_id);
  return HXASubscribeListState::shouldShowUpdateBadge(row.get(), library_support::nowMs());
}

void HXAHomeSubscribeViewController::updateSubscribeTimeForAlbum(const std::shared_ptr<HXAAlbumModel>& album) {
  if (!album || !album->album_id || album->album_id->empty()) return;
  const auto now = library_support::nowMs();
  HXADBAlbumModel::updateColumns(*album->album_id, [now](HXADBAlbumModel& row) { row.subscribe_time = now; });
}

void HXAHomeSubscribeViewController::didSelectItemAtIndexPath(CollectionView& cv, IndexPath ip) {
  if (ip.item() < 0 || ip.item() >= static_cast<std::int64_t>(albums_.size())) return;
  if (isEditMode_) {
    toggleAlbumSelection(ip);
    return;
  }
  const auto album = albums_[static_cast<std::size_t>(ip.item())];
  updateSubscribeTimeForAlbum(album);
  cv.reloadItemsAtIndexPaths({ip});
  if (auto nav = navigationController())
    nav->pushViewController(HXAAlbumViewController::initWithAlbumId(album->album_id.value_or("")), true);
}

void HXAHomeSubscribeViewController::collectionHeaderViewDidTapLayoutToggleButton(bool) {
  collectionView_->collectionViewLayout()->invalidateLayout();
  std::weak_ptr<CollectionView> weak = collectionView_;
  collectionView_->performBatchUpdates([weak] { if (auto cv = weak.lock()) cv->reloadSections({0}); },
                                       [weak](bool) { if (auto cv = weak.lock()) cv->layoutIfNeeded(); });
}

void HXAHomeSubscribeViewController::toggleAlbumSelection(IndexPath ip) {
  if (!state_.toggleSelection(ip.item())) return;
  updateEditToolbar();
  collectionView_->reloadItemsAtIndexPaths({ip});
}

void HXAHomeSubscribeViewController::updateEditToolbar() {
  editToolbar_->setSelectedCount(state_.selectedCount());
  editToolbar_->setIsAllSelected(state_.isAllSelected());
}

void HXAHomeSubscribeViewController::editToolbarDidTapSelectAll(bool selectAll) {
  state_.selectAll(selectAll);
  updateEditToolbar();
  collectionView_->reloadData();
}

void HXAHomeSubscribeViewController::toggleEditMode() {
  isEditMode_ = !isEditMode_;
  library_support::setMiniPlayerHidden(isEditMode_);
  headerView_->updateEditButtonState(isEditMode_);
  if (!isEditMode_) state_.clearSelection();
  updateEditToolbar();
  if (isEditMode_) {
    library_support::placeEditToolbar(*this, editToolbar_);
    editToolbar_->show(true);
  } else {
    editToolbar_->hide(true);
  }
  collectionView_->reloadData();
}

void HXAHomeSubscribeViewController::editToolbarDidTapDelete() {
  const auto count = state_.selectedCount();
  if (count == 0) return;
  auto alert = HXAAlert::alertWithDarkMode(
      HXALocalized("common.confirm.delete"),
      plat::str::fmt(HXALocalized("subscribe.unsubscribe.confirm"), static_cast<long long>(count)));
  alert->addAction(HXALocalized("common.cancel"), plat::kits::AlertSheetActionStyle::Cancel, nullptr);
  std::weak_ptr<HXAHomeSubscribeViewController> weak = sharedAs<HXAHomeSubscribeViewController>();
  alert->addAction(HXALocalized("subscribe.unsubscribe"), plat::kits::AlertSheetActionStyle::Destructive, [weak] {
    if (auto s = weak.lock()) s->performDelete();
  });
  alert->show(sharedAs<ViewController>());
}

void HXAHomeSubscribeViewController::performDelete() {
  auto ids = state_.chosen();
  library_actions::unsubscribe(ids);
  state_.clearSelection();
  if (isEditMode_) toggleEditMode();
  loadDataFromDatabase();
  library_actions::sendUnsubscribes(std::move(ids));
}

void HXAHomeSubscribeViewController::updateThemeColors() {
  HXAHomeContentSubViewController::updateThemeColors();
  if (!collectionView_) return;
  collectionView_->setBackgroundColor(palette::kPage.resolve());
  headerView_->updateThemeColors();
  emptyStateView_->updateThemeColors();
  editToolbar_->updateThemeColors();
  collectionView_->reloadData();
}

void HXAHomeSubscribeViewController::updateLanguageText() {
  HXAHomeContentSubViewController::updateLanguageText();
  if (!headerView_) return;
  headerView_->updateLanguageText();
  emptyStateView_->updateLanguageText();
  editToolbar_->updateLanguageText();
}
