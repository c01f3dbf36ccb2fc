/*
 * Runs library pages that list albums with their chapters as grouped table sections, topped by a
 * collection header and backed by an empty state and an edit toolbar for removing selected rows.
 * The favourite and download pages at the end supply the groups and the removal step; the
 * favourite page also sends its removals afterwards. Data is reloaded from the database on load,
 * on every appearance, on login change and after a deletion. Edit mode is left whenever the page
 * disappears.
 */
#include "HXAAlbumGroupListViewController.h"

#include "HXAHomeDownloadViewController.h"
#include "HXAHomeFavoriteViewController.h"
#include "HXALibraryListSupport.h"
#include "HXAPalette.h"

using namespace plat::ui;

void HXAAlbumGroupListViewController::viewDidLoad() {
  HXAHomeContentSubViewController::viewDidLoad();
  auto self = sharedAs<HXAAlbumGroupListViewController>();
  // Closures handed to the group table and the toolbar use this weak handle, so they don't keep
  // the page alive.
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
  groupTable_ = HXAAlbumGroupTable::create(tableView_, headerRowHeight(),
                                           library_support::groupTableHost(self, false, [weak] {
                                             if (auto s = weak.lock()) s->updateEditToolbar();
                                           }));
  view()->addSubview(tableView_);

  emptyStateView_ = library_support::addEmptyState(self, listType());
  editToolbar_ = library_support::makeEditToolbar(width, self);

  // Colours are applied only after the header, table, empty state and toolbar all exist, since
  // updateThemeColors touches each of them.
  updateThemeColors();
  loadDataFromDatabase();
  library_support::observeReloads(self);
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
  // Reloading on every appearance picks up changes made while the page was hidden.
  loadDataFromDatabase();
}

void HXAAlbumGroupListViewController::viewWillDisappear(bool animated) {
  HXAHomeContentSubViewController::viewWillDisappear(animated);
  // Leaving while editing turns edit mode off, which also clears the selection.
  if (isEditMode_) toggleEditMode();
}

void HXAAlbumGroupListViewController::loadDataFromDatabase() {
  if (!groupTable_) return;
  groupTable_->reload(fetchGroups());
  updateEmptyStateVisibility();
  // The edit button shows only when at least one group exists.
  headerView_->setHasData(groupTable_->state().sectionCount() > 0);
  // Recounts the selection against the reloaded groups.
  if (isEditMode_) updateEditToolbar();
}

void HXAAlbumGroupListViewController::updateEmptyStateVisibility() {
  const bool has = groupTable_->state().sectionCount() > 0;
  emptyStateView_->setHidden(has);
  tableView_->setHidden(!has);
}

void HXAAlbumGroupListViewController::handleLoginStateChange() {
  library_support::showLoginState(*this, emptyStateView_);
  loadDataFromDatabase();
}

void HXAAlbumGroupListViewController::toggleEditMode() {
  isEditMode_ = !isEditMode_;
  groupTable_->setEditMode(isEditMode_);
  headerView_->updateEditButtonState(isEditMode_);
  // Leaving edit mode drops the selection, so the next edit session starts with nothing selected.
  if (!isEditMode_) groupTable_->state().clearSelection();
  updateEditToolbar();
  library_support::showEditMode(*this, editToolbar_, isEditMode_, true);
  tableView_->reloadData();
}

void HXAAlbumGroupListViewController::updateEditToolbar() {
  library_support::showSelection(*editToolbar_, groupTable_->state());
}

void HXAAlbumGroupListViewController::editToolbarDidTapSelectAll(bool selectAll) { groupTable_->selectAll(selectAll); }

void HXAAlbumGroupListViewController::editToolbarDidTapDelete() {
  auto weak = weakAs<HXAAlbumGroupListViewController>();
  // The confirmation closure holds the page weakly, so a confirmation that arrives after the page
  // is gone does nothing.
  library_support::confirmRemoval(*this, groupTable_->state().selectedCount(), deleteConfirmKey(), "common.delete", [weak] {
    if (auto s = weak.lock()) s->performDelete();
  });
}

void HXAAlbumGroupListViewController::performDelete() {
  // The chosen rows are read before clearSelection, and afterRemoval runs only after the table has
  // reloaded without them.
  removeRows(groupTable_->state().chosen());
  groupTable_->state().clearSelection();
  if (isEditMode_) toggleEditMode();
  loadDataFromDatabase();
  afterRemoval();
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
  // The removal result waits in pending_ until afterRemoval, which performDelete calls after the
  // reload.
  pending_ = library_actions::removeFavorites(chosen);
}

void HXAHomeFavoriteViewController::afterRemoval() { library_actions::sendFavoriteRemovals(std::move(pending_)); }

std::vector<HXAAlbumGroupListState::Group> HXAHomeDownloadViewController::fetchGroups() {
  return HXAAlbumGroupListState::groupsFromRows(
      rowsCache_.read([] { return HXADBAlbumModel::getAllAlbumWithDownloadedChapters(50); }), true);
}

void HXAHomeDownloadViewController::removeRows(const std::vector<HXAAlbumGroupListState::Chosen>& chosen) {
  // Downloads are removed here without keeping any result for later.
  library_actions::removeDownloads(chosen);
}
