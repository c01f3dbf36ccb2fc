#include "HXAAlbumGroupListViewController.h"

#include "HXAAlbumViewController.h"
#include "HXAAlert.h"
#include "HXAAppManager.h"
#include "HXAHomeDownloadViewController.h"
#include "HXAHomeFavoriteViewController.h"
#include "HXALibraryListSupport.h"
#include "HXALocalizationManager.h"
#include "HXAPalette.h"
#include "HXAPlayViewController.h"
#include "plat/strings.h"
#include "vexo/models/models.h"

using namespace plat::ui;

void HXAAlbumGroupListViewController::viewDidLoad() {
  HXAHomeContentSubViewController::viewDidLoad();
  auto self = sharedAs<HXAAlbumGroupListViewController>();
  std::weak_ptr<HXAAlbumGroupListViewController> weak = self;
  const double width = view()->bounds().width();

  headerView_ = HXACollectionHeaderView::create({0, 0, width, HXACollectionHeaderView::kHeight}, listType());
  headerView_->setDelegate(std::weak_ptr<HXACollectionHeaderViewDelegate>(self));
  headerView_->setHasData(false);

  tableView_ = TableView::create(view()->bounds(), TableViewStyle::Plain);
  tableView_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
  tableView_->setTableHeaderView(headerView_);
  auto footer = View::create({0, 0, width, 124});
  footer->setBackgroundColor(Color::clear());
  tableView_->setTableFooterView(footer);
  HXAAlbumGroupTable::Host host;
  host.play = [weak](const HXAAlbumGroupListState::Group& g, const HXAAlbumGroupListState::Chapter& c) {
    if (auto s = weak.lock()) s->play(g, c);
  };
  host.openAlbum = [weak](const std::string& albumId) {
    auto s = weak.lock();
    if (!s || !s->navigationController()) return;
    auto page = HXAAlbumViewController::initWithAlbumId(albumId);
    page->setHidesBottomBarWhenPushed(true);
    s->navigationController()->pushViewController(page, true);
  };
  host.selectionChanged = [weak] {
    if (auto s = weak.lock()) s->updateEditToolbar();
  };
  groupTable_ = HXAAlbumGroupTable::create(tableView_, headerRowHeight(), std::move(host));
  view()->addSubview(tableView_);

  emptyStateView_ = HXAEmptyStateView::create(listType(), HXAAppManager::sharedInstance()->isLoggedIn());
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

void HXAAlbumGroupListViewController::viewDidLayoutSubviews() {
  HXAHomeContentSubViewController::viewDidLayoutSubviews();
  if (!tableView_) return;
  tableView_->setFrame(view()->bounds());
  library_support::placeEmptyState(*this, emptyStateView_);
}

void HXAAlbumGroupListViewController::viewDidAppear(bool animated) {
  HXAHomeContentSubViewController::viewDidAppear(animated);
  library_support::placeEditToolbar(*this, editToolbar_);
  loadDataFromDatabase();
}

void HXAAlbumGroupListViewController::viewWillDisappear(bool animated) {
  HXAHomeContentSubViewController::viewWillDisappear(animated);
  if (isEditMode_) toggleEditMode();
}

void HXAAlbumGroupListViewController::loadDataFromDatabase() {
  if (!groupTable_) return;
  groupTable_->reload(fetchGroups());
  updateEmptyStateVisibility();
  headerView_->setHasData(groupTable_->state().sectionCount() > 0);
  if (isEditMode_) updateEditToolbar();
}

void HXAAlbumGroupListViewController::updateEmptyStateVisibility() {
  const bool has = groupTable_->state().sectionCount() > 0;
  emptyStateView_->setHidden(has);
  tableView_->setHidden(!has);
}

void HXAAlbumGroupListViewController::handleLoginStateChange() {
  emptyStateView_->setIsUserLoggedIn(HXAAppManager::sharedInstance()->isLoggedIn());
  emptyStateView_->updateContent();
  library_support::placeEmptyState(*this, emptyStateView_);
  loadDataFromDatabase();
}

void HXAAlbumGroupListViewController::toggleEditMode() {
  isEditMode_ = !isEditMode_;
  groupTable_->setEditMode(isEditMode_);
  library_support::setMiniPlayerHidden(isEditMode_);
  headerView_->updateEditButtonState(isEditMode_);
  if (!isEditMode_) groupTable_->state().clearSelection();
  updateEditToolbar();
  if (isEditMode_) {
    library_support::placeEditToolbar(*this, editToolbar_);
    editToolbar_->show(true);
  } else {
    editToolbar_->hide(true);
  }
  tableView_->reloadData();
}

void HXAAlbumGroupListViewController::updateEditToolbar() {
  const auto& st = groupTable_->state();
  editToolbar_->setSelectedCount(st.selectedCount());
  editToolbar_->setIsAllSelected(st.isAllSelected());
}

void HXAAlbumGroupListViewController::editToolbarDidTapSelectAll(bool selectAll) { groupTable_->selectAll(selectAll); }

void HXAAlbumGroupListViewController::editToolbarDidTapDelete() {
  const auto count = groupTable_->state().selectedCount();
  if (count == 0) return;
  auto alert = HXAAlert::alertWithDarkMode(HXALocalized("common.confirm.delete"),
                                           plat::str::fmt(HXALocalized(deleteConfirmKey()), static_cast<long long>(count)));
  alert->addAction(HXALocalized("common.cancel"), plat::kits::AlertSheetActionStyle::Cancel, nullptr);
  std::weak_ptr<HXAAlbumGroupListViewController> weak = sharedAs<HXAAlbumGroupListViewController>();
  alert->addAction(HXALocalized("common.delete"), plat::kits::AlertSheetActionStyle::Destructive, [weak] {
    if (auto s = weak.lock()) s->performDelete();
  });
  alert->show(sharedAs<ViewController>());
}

void HXAAlbumGroupListViewController::performDelete() {
  removeRows(groupTable_->state().chosen());
  groupTable_->state().clearSelection();
  if (isEditMode_) toggleEditMode();
  loadDataFromDatabase();
  afterRemoval();
}

void HXAAlbumGroupListViewController::play(const HXAAlbumGroupListState::Group& group,
                                           const HXAAlbumGroupListState::Chapter& chapter) {
  auto player = HXAAppManager::sharedInstance()->playViewController();
  if (!player || !group->album) return;
  player->play(group->album->toAlbumModel(), chapter->toChapterItemModel(), false);
  if (auto nav = navigationController()) nav->pushViewController(player, true);
}

void HXAAlbumGroupListViewController::updateThemeColors() {
  HXAHomeContentSubViewController::updateThemeColors();
  if (!tableView_) return;
  tableView_->setBackgroundColor(palette::kPage.resolve());
  headerView_->updateThemeColors();
  emptyStateView_->updateThemeColors();
  editToolbar_->updateThemeColors();
  tableView_->reloadData();
}

void HXAAlbumGroupListViewController::updateLanguageText() {
  HXAHomeContentSubViewController::updateLanguageText();
  if (!headerView_) return;
  headerView_->updateLanguageText();
  emptyStateView_->updateLanguageText();
  editToolbar_->updateLanguageText();
}

// ---- the two pages ----------------------------------------------------------------------------

std::vector<HXAAlbumGroupListState::Group> HXAHomeFavoriteViewController::fetchGroups() {
  return HXAAlbumGroupListState::groupsFromRows(
      rowsCache_.read([] { return HXADBAlbumModel::getAllAlbumWithFavoritedChapters(50); }), false);
}

void HXAHomeFavoriteViewController::removeRows(const std::vector<HXAAlbumGroupListState::Chosen>& chosen) {
  pending_ = library_actions::removeFavorites(chosen);
}

void HXAHomeFavoriteViewController::afterRemoval() { library_actions::sendFavoriteRemovals(std::move(pending_)); }

std::vector<HXAAlbumGroupListState::Group> HXAHomeDownloadViewController::fetchGroups() {
  return HXAAlbumGroupListState::groupsFromRows(
      rowsCache_.read([] { return HXADBAlbumModel::getAllAlbumWithDownloadedChapters(50); }), true);
}

void HXAHomeDownloadViewController::removeRows(const std::vector<HXAAlbumGroupListState::Chosen>& chosen) {
  library_actions::removeDownloads(chosen);
}
