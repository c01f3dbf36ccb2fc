/*
 * Shows the user's play history as album groups in a table and lets the user select groups and
 * remove them. viewDidLoad builds the edit button, the table with its HXAAlbumGroupTable and the
 * edit toolbar, then fills the table, and each appearance refills it from the database. The edit
 * button switches edit mode, the group table reports selection changes back through
 * updateEditToolbar, and the toolbar's select-all and delete taps arrive through the
 * editToolbarDidTap methods. Deleting asks for confirmation first, then removes the chosen
 * history, leaves edit mode and reloads.
 */
#include "HXAUserPlayHistoryViewController.h"

#include "HXALibraryActions.h"
#include "HXALibraryListSupport.h"
#include "HXALocalizationManager.h"
#include "HXAPalette.h"

using namespace plat::ui;

namespace {
constexpr double kHeaderRowHeight = 104;
}

void HXAUserPlayHistoryViewController::viewDidLoad() {
  HXABaseViewController::viewDidLoad();
  auto self = sharedAs<HXAUserPlayHistoryViewController>();
  // The button and the group table hold these closures, so they capture this weak pointer; a
  // strong capture would keep the controller alive through its own subviews.
  std::weak_ptr<HXAUserPlayHistoryViewController> weak = self;
  setTitle(HXALocalized("profile.history"));
  editButton_ = Button::create(ButtonType::Custom);
  editButton_->setTitle(HXALocalized("common.edit"));
  editButton_->setTitleColor(Color::whiteColor());
  editButton_->titleLabel()->setFont(Font::system(15));
  editButton_->addAction(ControlEvent::TouchUpInside, [weak] {
    if (auto s = weak.lock()) s->toggleEditMode();
  });
  // Stays hidden until loadDataFromDatabase finds at least one section.
  editButton_->setHidden(true);
  navBar()->setRightItems({editButton_});

  tableView_ = TableView::create({}, TableViewStyle::Plain);
  tableView_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
  tableView_->setEstimatedRowHeight(64);
  groupTable_ = HXAAlbumGroupTable::create(tableView_, kHeaderRowHeight,
                                           library_support::groupTableHost(self, true, [weak] {
                                             if (auto s = weak.lock()) s->updateEditToolbar();
                                           }));
  view()->addSubview(tableView_);

  editToolbar_ = library_support::makeEditToolbar(view()->bounds().width(), self);
  view()->addSubview(editToolbar_);
  // Added after the table and toolbar, so the bar is raised again to stay on top of them.
  view()->bringSubviewToFront(navBar());

  // Runs after the table and toolbar exist, because updateThemeColors returns early while
  // tableView_ is unset.
  updateThemeColors();
  loadDataFromDatabase();
}

void HXAUserPlayHistoryViewController::viewDidLayoutSubviews() {
  HXABaseViewController::viewDidLayoutSubviews();
  if (!tableView_) return;
  const Rect b = view()->bounds();
  const double top = metrics::contentTop();
  // The table fills the area below the bar; std::max keeps the height at zero when the view is
  // shorter than the bar.
  tableView_->setFrame({0, top, b.width(), std::max(0.0, b.height() - top)});
  const double inset = view()->safeAreaInsets().bottom;
  const double h = HXAEditToolbar::kHeight + inset;
  // The toolbar's height includes the bottom safe-area inset, and its frame ends that inset above
  // the view's bottom: with a view 800 tall and an inset of 34, it spans from 800 − 34 − (kHeight
  // + 34) down to 766.
  editToolbar_->setFrame({0, b.height() - inset - h, b.width(), h});
}

void HXAUserPlayHistoryViewController::viewWillAppear(bool animated) {
  HXABaseViewController::viewWillAppear(animated);
  loadDataFromDatabase();
}

void HXAUserPlayHistoryViewController::viewDidDisappear(bool animated) {
  HXABaseViewController::viewDidDisappear(animated);
  // Leaving the page ends edit mode, which also clears the selection, so the page comes back in
  // its normal state.
  if (isEditMode_) toggleEditMode();
}

void HXAUserPlayHistoryViewController::loadDataFromDatabase() {
  // Does nothing before viewDidLoad has created the group table.
  if (!groupTable_) return;
  // The rows come from rowsCache_, which is given the database query as the way to produce them,
  // and are grouped into history sections before the table reloads.
  groupTable_->reload(HXAAlbumGroupListState::historyGroupsFromRows(
      rowsCache_.read([] { return HXADBAlbumModel::getAllAlbumPlayedHistoryWithChapters(); })));
  editButton_->setHidden(groupTable_->state().sectionCount() == 0);
  // A reload can change which groups exist, so the toolbar's selection display is refreshed while
  // editing.
  if (isEditMode_) updateEditToolbar();
}

void HXAUserPlayHistoryViewController::toggleEditMode() {
  isEditMode_ = !isEditMode_;
  groupTable_->setEditMode(isEditMode_);
  editButton_->setTitle(HXALocalized(isEditMode_ ? "common.done" : "common.edit"));
  // Only on leaving edit mode is the selection cleared, before updateEditToolbar, so the toolbar
  // shows nothing selected.
  if (!isEditMode_) groupTable_->state().clearSelection();
  updateEditToolbar();
  library_support::showEditMode(*this, editToolbar_, isEditMode_, false);
  // A full reload lets every cell redraw for the new mode.
  tableView_->reloadData();
}

void HXAUserPlayHistoryViewController::updateEditToolbar() {
  library_support::showSelection(*editToolbar_, groupTable_->state());
}

void HXAUserPlayHistoryViewController::editToolbarDidTapSelectAll(bool selectAll) { groupTable_->selectAll(selectAll); }

void HXAUserPlayHistoryViewController::editToolbarDidTapDelete() {
  auto weak = weakAs<HXAUserPlayHistoryViewController>();
  // The confirmation is given the current selection count; the delete runs only if the user
  // confirms and the controller still exists.
  library_support::confirmRemoval(*this, groupTable_->state().selectedCount(), "history.delete.confirm", "common.delete",
                                  [weak] {
                                    if (auto s = weak.lock()) s->performDelete();
                                  });
}

void HXAUserPlayHistoryViewController::performDelete() {
  // Removes exactly the groups the state reports as chosen, then clears the selection so no
  // removed group stays selected.
  library_actions::removeHistory(groupTable_->state().chosen());
  groupTable_->state().clearSelection();
  if (isEditMode_) toggleEditMode();
  loadDataFromDatabase();
}

void HXAUserPlayHistoryViewController::updateThemeColors() {
  HXABaseViewController::updateThemeColors();
  // Returns early until viewDidLoad has built the table; the toolbar is unset until then as well.
  if (!tableView_) return;
  view()->setBackgroundColor(palette::kPage.resolve());
  tableView_->setBackgroundColor(palette::kPage.resolve());
  editToolbar_->updateThemeColors();
  tableView_->reloadData();
}

void HXAUserPlayHistoryViewController::updateLanguageText() {
  HXABaseViewController::updateLanguageText();
  // The edit button marks that viewDidLoad has run; before that there are no texts to update.
  if (!editButton_) return;
  setTitle(HXALocalized("profile.history"));
  editButton_->setTitle(HXALocalized(isEditMode_ ? "common.done" : "common.edit"));
  editToolbar_->updateLanguageText();
}
