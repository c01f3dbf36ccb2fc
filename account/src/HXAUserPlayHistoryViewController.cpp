#include "HXAUserPlayHistoryViewController.h"

#include "HXAAlbumViewController.h"
#include "HXAAlert.h"
#include "HXAAppManager.h"
#include "HXALibraryActions.h"
#include "HXALibraryListSupport.h"
#include "HXALocalizationManager.h"
#include "HXAPalette.h"
#include "HXAPlayViewController.h"
#include "plat/strings.h"
#include "vexo/models/models.h"

using namespace plat::ui;

namespace {
constexpr double kHeaderRowHeight = 104;
}

void HXAUserPlayHistoryViewController::viewDidLoad() {
  HXABaseViewController::viewDidLoad();
  auto self = sharedAs<HXAUserPlayHistoryViewController>();
  std::weak_ptr<HXAUserPlayHistoryViewController> weak = self;
  setTitle(HXALocalized("profile.history"));
  editButton_ = Button::create(ButtonType::Custom);
  editButton_->setTitle(HXALocalized("common.edit"));
  editButton_->setTitleColor(Color::whiteColor());
  editButton_->titleLabel()->setFont(Font::system(15));
  editButton_->addAction(ControlEvent::TouchUpInside, [weak] {
    if (auto s = weak.lock()) s->toggleEditMode();
  });
  editButton_->setHidden(true);
  navBar()->setRightItems({editButton_});

  tableView_ = TableView::create({}, TableViewStyle::Plain);
  tableView_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
  tableView_->setEstimatedRowHeight(64);
  HXAAlbumGroupTable::Host host;
  host.play = [weak](const HXAAlbumGroupListState::Group& g, const HXAAlbumGroupListState::Chapter& c) {
    auto s = weak.lock();
    auto player = HXAAppManager::sharedInstance()->playViewController();
    if (!s || !player || !g->album) return;
    player->play(g->album->toAlbumModel(), c->toChapterItemModel(), true);
    if (auto nav = s->navigationController()) nav->pushViewController(player, true);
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
  groupTable_ = HXAAlbumGroupTable::create(tableView_, kHeaderRowHeight, std::move(host));
  view()->addSubview(tableView_);

  editToolbar_ = HXAEditToolbar::create({0, 0, view()->bounds().width(), HXAEditToolbar::kHeight});
  editToolbar_->setDelegate(std::weak_ptr<HXAEditToolbarDelegate>(self));
  editToolbar_->setHidden(true);
  view()->addSubview(editToolbar_);
  view()->bringSubviewToFront(navBar());

  updateThemeColors();
  loadDataFromDatabase();
}

void HXAUserPlayHistoryViewController::viewDidLayoutSubviews() {
  HXABaseViewController::viewDidLayoutSubviews();
  if (!tableView_) return;
  const Rect b = view()->bounds();
  const double top = metrics::contentTop();
  tableView_->setFrame({0, top, b.width(), std::max(0.0, b.height() - top)});
  const double inset = view()->safeAreaInsets().bottom;
  const double h = HXAEditToolbar::kHeight + inset;
  editToolbar_->setFrame({0, b.height() - inset - h, b.width(), h});
}

void HXAUserPlayHistoryViewController::viewWillAppear(bool animated) {
  HXABaseViewController::viewWillAppear(animated);
  loadDataFromDatabase();
}

void HXAUserPlayHistoryViewController::viewDidDisappear(bool animated) {
  HXABaseViewController::viewDidDisappear(animated);
  if (isEditMode_) toggleEditMode();
}

void HXAUserPlayHistoryViewController::loadDataFromDatabase() {
  if (!groupTable_) return;
  groupTable_->reload(HXAAlbumGroupListState::historyGroupsFromRows(
      rowsCache_.read([] { return HXADBAlbumModel::getAllAlbumPlayedHistoryWithChapters(); })));
  editButton_->setHidden(groupTable_->state().sectionCount() == 0);
  if (isEditMode_) updateEditToolbar();
}

void HXAUserPlayHistoryViewController::toggleEditMode() {
  isEditMode_ = !isEditMode_;
  groupTable_->setEditMode(isEditMode_);
  library_support::setMiniPlayerHidden(isEditMode_);
  editButton_->setTitle(HXALocalized(isEditMode_ ? "common.done" : "common.edit"));
  if (!isEditMode_) groupTable_->state().clearSelection();
  updateEditToolbar();
  if (isEditMode_) {
    editToolbar_->show(true);
  } else {
    editToolbar_->hide(true);
  }
  tableView_->reloadData();
}

void HXAUserPlayHistoryViewController::updateEditToolbar() {
  const auto& st = groupTable_->state();
  editToolbar_->setSelectedCount(st.selectedCount());
  editToolbar_->setIsAllSelected(st.isAllSelected());
}

void HXAUserPlayHistoryViewController::editToolbarDidTapSelectAll(bool selectAll) { groupTable_->selectAll(selectAll); }

void HXAUserPlayHistoryViewController::editToolbarDidTapDelete() {
  const auto count = groupTable_->state().selectedCount();
  if (count == 0) return;
  auto alert = HXAAlert::alertWithDarkMode(HXALocalized("common.confirm.delete"),
                                           plat::str::fmt(HXALocalized("history.delete.confirm"), static_cast<long long>(count)));
  alert->addAction(HXALocalized("common.cancel"), plat::kits::AlertSheetActionStyle::Cancel, nullptr);
  std::weak_ptr<HXAUserPlayHistoryViewController> weak = sharedAs<HXAUserPlayHistoryViewController>();
  alert->addAction(HXALocalized("common.delete"), plat::kits::AlertSheetActionStyle::Destructive, [weak] {
    if (auto s = weak.lock()) s->performDelete();
  });
  alert->show(sharedAs<ViewController>());
}

void HXAUserPlayHistoryViewController::performDelete() {
  library_actions::removeHistory(groupTable_->state().chosen());
  groupTable_->state().clearSelection();
  if (isEditMode_) toggleEditMode();
  loadDataFromDatabase();
}

void HXAUserPlayHistoryViewController::updateThemeColors() {
  HXABaseViewController::updateThemeColors();
  if (!tableView_) return;
  view()->setBackgroundColor(palette::kPage.resolve());
  tableView_->setBackgroundColor(palette::kPage.resolve());
  editToolbar_->updateThemeColors();
  tableView_->reloadData();
}

void HXAUserPlayHistoryViewController::updateLanguageText() {
  HXABaseViewController::updateLanguageText();
  if (!editButton_) return;
  setTitle(HXALocalized("profile.history"));
  editButton_->setTitle(HXALocalized(isEditMode_ ? "common.done" : "common.edit"));
  editToolbar_->updateLanguageText();
}
