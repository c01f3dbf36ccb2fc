/*
 * Shows subscribed albums as a grid or list, chosen by the header's toggle. The header view sits
 * inside the section header, and a blank 124 pt footer sits below. Rows read through rowsCache_
 * become albums_ and the selection state's id list. Edit mode lets the user select albums and
 * unsubscribe them after a confirmation. Each card may show an update badge computed from its
 * database row, and loadDataFromDatabase lends its freshly read rows through loadedRows_ so cells
 * don't query one by one. Opening an album stamps its subscribe time, then pushes the album page.
 */
#include "HXAHomeSubscribeViewController.h"

#include <algorithm>

#include "HXAAlbumGridCollectionCell.h"
#include "HXAAlbumListCollectionCell.h"
#include "HXAAlbumViewController.h"
#include "HXALibraryActions.h"
#include "HXALibraryListSupport.h"
#include "HXAPalette.h"
#include "plat/context.h"
#include "vexo/models/models.h"

using namespace plat::ui;

namespace {
constexpr const char* kListCell = "AlbumListCell";
constexpr const char* kHeaderId = "HeaderView";
constexpr const char* kFooterId = "FooterView";
}  // namespace

Size HXAHomeSubscribeViewController::itemSize(double screenWidth, bool grid) {
  // 12 pt insets on each side, and the grid splits the rest into two columns. For example, a 375
  // pt screen gives w = 351: grid cells of 169.5 × 150, list cells of 351 × 76.
  const double w = screenWidth - 24;
  return grid ? Size{(w - 12) / 2, 150} : Size{w, 76};
}

void HXAHomeSubscribeViewController::viewDidLoad() {
  HXAHomeContentSubViewController::viewDidLoad();
  auto self = sharedAs<HXAHomeSubscribeViewController>();
  const double width = view()->bounds().width();

  // Type 0 gives this header the layout toggle and the subscribe description.
  headerView_ = HXACollectionHeaderView::create({0, 0, width, HXACollectionHeaderView::kHeight}, 0);
  headerView_->setDelegate(std::weak_ptr<HXACollectionHeaderViewDelegate>(self));
  headerView_->setHasData(false);

  auto layout = CollectionViewFlowLayout::create();
  layout->setScrollDirection(CollectionViewScrollDirection::Vertical);
  layout->setMinimumInteritemSpacing(8);
  layout->setMinimumLineSpacing(8);
  layout->setSectionInset({0, 12, 8, 12});
  // The header and footer sizes use the width at load time.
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

  emptyStateView_ = library_support::addEmptyState(self, 0);
  editToolbar_ = library_support::makeEditToolbar(width, self);

  updateThemeColors();
  loadDataFromDatabase();
  library_support::observeReloads(self);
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
  // When reused() is true, albums_ and the selection ids from the previous read are kept as they
  // are.
  if (!rowsCache_.reused()) {
    albums_.clear();
    albums_.reserve(rows.size());
    std::vector<std::string> ids;
    ids.reserve(rows.size());
    for (const auto& row : rows) {
      albums_.push_back(row->toAlbumModel());
      // ids stay index-aligned with albums_, so a selection by item index maps to album ids.
      ids.push_back(row->album_id.value_or(""));
    }
    state_.setAlbumIds(std::move(ids));
  }
  // The cards this reload configures take their badge from the rows just read: nothing has
  // been written since, so reading each card's row again would give the same row.
  loadedRows_ = &rows;
  collectionView_->reloadData();
  loadedRows_ = nullptr;
  // An empty list shows the empty state and hides both the collection and the edit button.
  const bool has = !albums_.empty();
  emptyStateView_->setHidden(has);
  collectionView_->setHidden(!has);
  headerView_->setHasData(has);
  if (isEditMode_) updateEditToolbar();
}

void HXAHomeSubscribeViewController::handleLoginStateChange() {
  library_support::showLoginState(*this, emptyStateView_);
  loadDataFromDatabase();
}

std::int64_t HXAHomeSubscribeViewController::numberOfItemsInSection(CollectionView&, std::int64_t) {
  return static_cast<std::int64_t>(albums_.size());
}

CollectionViewCellPtr HXAHomeSubscribeViewController::cellForItemAtIndexPath(CollectionView& cv, IndexPath ip) {
  const auto& album = albums_[static_cast<std::size_t>(ip.item())];
  const bool edit = isEditMode_, selected = state_.isSelected(ip.item()), badge = showsUpdateBadge(ip.item(), album);
  // One generic lambda configures either cell class with the same values read above.
  auto configure = [&](const auto& cell) -> CollectionViewCellPtr {
    cell->setAlbumModel(album);
    cell->setIsEditMode(edit);
    cell->setIsSelected(selected);
    cell->setShowUpdateBadge(badge);
    cell->updateThemeColors();
    return cell;
  };
  // The header's grid flag picks both the reuse identifier and the cell class.
  if (headerView_->isGridLayout())
    return configure(std::dynamic_pointer_cast<HXAAlbumGridCollectionCell>(
        cv.dequeueReusableCellWithReuseIdentifier(HXAAlbumGridCollectionCell::kReuseIdentifier, ip)));
  return configure(
      std::dynamic_pointer_cast<HXAAlbumListCollectionCell>(cv.dequeueReusableCellWithReuseIdentifier(kListCell, ip)));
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
  // Sizes come from the screen profile width, not from the collection's bounds.
  return itemSize(plat::Context::current().profile().width, headerView_->isGridLayout());
}

bool HXAHomeSubscribeViewController::shouldShowUpdateBadgeForAlbum(const std::shared_ptr<HXAAlbumModel>& album) const {
  if (!album || !album->album_id || album->album_id->empty()) return false;
  auto row = HXADBAlbumModel::getAlbumByAlbumId(album->album_id);
  return HXASubscribeListState::shouldShowUpdateBadge(row.get(), library_support::nowMs());
}

bool HXAHomeSubscribeViewController::showsUpdateBadge(std::int64_t item, const std::shared_ptr<HXAAlbumModel>& album) const {
  // The lent row is used only when it sits at the same index with the same album id; otherwise the
  // row is looked up. For example, the single-card reload in didSelectItemAtIndexPath runs with
  // loadedRows_ null and queries.
  if (loadedRows_ && album && album->album_id && !album->album_id->empty() && item >= 0 &&
      item < static_cast<std::int64_t>(loadedRows_->size())) {
    const auto& row = (*loadedRows_)[static_cast<std::size_t>(item)];
    if (row && row->album_id == album->album_id)
      return HXASubscribeListState::shouldShowUpdateBadge(row.get(), library_support::nowMs());
  }
  return shouldShowUpdateBadgeForAlbum(album);
}

void HXAHomeSubscribeViewController::updateSubscribeTimeForAlbum(const std::shared_ptr<HXAAlbumModel>& album) {
  if (!album || !album->album_id || album->album_id->empty()) return;
  const auto now = library_support::nowMs();
  // Only subscribe_time changes; the caller then reloads the card so its badge is recomputed from
  // the updated row.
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
  // Invalidating first makes sizeForItemAtIndexPath run for the new mode; the section reload swaps
  // in the other cell class, and the completion lays out.
  collectionView_->collectionViewLayout()->invalidateLayout();
  std::weak_ptr<CollectionView> weak = collectionView_;
  collectionView_->performBatchUpdates([weak] { if (auto cv = weak.lock()) cv->reloadSections({0}); },
                                       [weak](bool) { if (auto cv = weak.lock()) cv->layoutIfNeeded(); });
}

void HXAHomeSubscribeViewController::toggleAlbumSelection(IndexPath ip) {
  // When toggleSelection returns false, neither the toolbar nor the cell is refreshed.
  if (!state_.toggleSelection(ip.item())) return;
  updateEditToolbar();
  collectionView_->reloadItemsAtIndexPaths({ip});
}

void HXAHomeSubscribeViewController::updateEditToolbar() { library_support::showSelection(*editToolbar_, state_); }

void HXAHomeSubscribeViewController::editToolbarDidTapSelectAll(bool selectAll) {
  state_.selectAll(selectAll);
  updateEditToolbar();
  // A full reload, since every visible card's selected mark may change.
  collectionView_->reloadData();
}

void HXAHomeSubscribeViewController::toggleEditMode() {
  isEditMode_ = !isEditMode_;
  headerView_->updateEditButtonState(isEditMode_);
  // Leaving edit mode drops the selection, so the next edit session starts empty.
  if (!isEditMode_) state_.clearSelection();
  updateEditToolbar();
  library_support::showEditMode(*this, editToolbar_, isEditMode_, true);
  collectionView_->reloadData();
}

void HXAHomeSubscribeViewController::editToolbarDidTapDelete() {
  auto weak = weakAs<HXAHomeSubscribeViewController>();
  library_support::confirmRemoval(*this, state_.selectedCount(), "subscribe.unsubscribe.confirm", "subscribe.unsubscribe",
                                  [weak] {
                                    if (auto s = weak.lock()) s->performDelete();
                                  });
}

void HXAHomeSubscribeViewController::performDelete() {
  // The ids are copied before clearSelection. The local unsubscribe and list reload happen first,
  // and the copied ids are sent last.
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
  // A reload makes each cell rerun updateThemeColors inside cellForItemAtIndexPath.
  collectionView_->reloadData();
}

void HXAHomeSubscribeViewController::updateLanguageText() {
  HXAHomeContentSubViewController::updateLanguageText();
  if (!headerView_) return;
  headerView_->updateLanguageText();
  emptyStateView_->updateLanguageText();
  editToolbar_->updateLanguageText();
}
