/*
 * Builds the cache settings screen, a grouped table of six rows. Each row is a HXASettingModel
 * that carries a title, an optional size subtitle and the name of the operation it runs. A tap
 * looks that name up in operations() and runs the matching member function later on the main
 * queue. The three single cleanings call cache_cleaner, then rebuild the rows so the sizes shown
 * are current, and reload the table. willDisplayCell draws each row's card as a shape layer under
 * the cell, rounding the corners of only the first and last rows.
 */
#include "HXACacheViewController.h"

#include <map>

#include "HXAAlert.h"
#include "HXAAppManager.h"
#include "HXACacheCleaner.h"
#include "HXALocalizationManager.h"
#include "HXAPalette.h"
#include "HXARequestTool.h"
#include "HXAScreens.h"
#include "HXAThemeManager.h"
#include "plat/context.h"
#include "plat/dispatch.h"
#include "plat/json.h"
#include "plat/ui/layer.h"

using namespace plat::ui;

namespace {

// Asked afresh on each call, so every new cell or displayed row follows the current theme.
bool dark() { return HXAThemeManager::sharedManager()->isDarkMode(); }

// The screen's operations by the names its rows carry.
using Operation = void (HXACacheViewController::*)();
// The keys must match the methodStr values that setupData gives its rows. A name missing here
// makes performOperationNamed answer false, and the tap then does nothing.
const std::map<std::string, Operation>& operations() {
  static const std::map<std::string, Operation> k{
      {"cleanNetworkCache", &HXACacheViewController::cleanNetworkCache},
      {"cleanPlayCache", &HXACacheViewController::cleanPlayCache},
      {"cleanDownloadCache", &HXACacheViewController::cleanDownloadCache},
      {"cleanAll", &HXACacheViewController::cleanAll},
      {"resetAllPlayConfig", &HXACacheViewController::resetAllPlayConfig},
      {"resetApp", &HXACacheViewController::resetApp},
  };
  return k;
}

}  // namespace

// ---- HXASettingModel ----

std::shared_ptr<HXASettingModel> HXASettingModel::createModel(std::string methodStr, std::string title, std::string subTitle) {
  auto m = std::make_shared<HXASettingModel>();
  m->methodStr = std::move(methodStr);
  m->title = std::move(title);
  m->subTitle = std::move(subTitle);
  return m;
}

// ---- HXASettingTableViewCell ----

std::shared_ptr<HXASettingTableViewCell> HXASettingTableViewCell::create(TableViewCellStyle style, std::string reuseIdentifier) {
  auto cell = std::make_shared<HXASettingTableViewCell>();
  cell->initWithStyle(style, reuseIdentifier);
  return cell;
}

// dark_ is read once, before setupView builds the labels, so a cell keeps the colours of the theme
// it was made in. Because cellForRowAtIndexPath makes a new cell for every row, a reload picks up
// a theme change.
void HXASettingTableViewCell::initWithStyle(TableViewCellStyle style, const std::string& reuseIdentifier) {
  HXABaseTableViewCell::initWithStyle(style, reuseIdentifier);
  dark_ = dark();
  setupView();
}

void HXASettingTableViewCell::setupView() {
  contentView()->setBackgroundColor(palette::kSurface.color(dark_));
  tipImg_ = ImageView::create(Image::named("t_cell_right"));
  tipImg_->setContentMode(ContentMode::ScaleAspectFit);
  contentView()->addSubview(tipImg_);
  contentView()->addSubview(subTitleLabel());
  contentView()->addSubview(titleLabel());
}

// Made on the first call. setupView reaches the label through this getter, so it exists before
// layoutSubviews uses titleLabel_ directly.
const HXALabelPtr& HXASettingTableViewCell::titleLabel() {
  if (!titleLabel_) titleLabel_ = HXALabel::setLabelWithFontSize(16, TextAlignment::Left, palette::kTextPrimary.color(dark_));
  return titleLabel_;
}

const HXALabelPtr& HXASettingTableViewCell::subTitleLabel() {
  if (!subTitleLabel_)
    subTitleLabel_ = HXALabel::setLabelWithFontSize(16, TextAlignment::Right, palette::kTextSecondary.color(dark_));
  return subTitleLabel_;
}

void HXASettingTableViewCell::setModel(HXASettingModelPtr model) {
  model_ = std::move(model);
  // A null model clears both labels.
  titleLabel()->setText(model_ ? model_->title : std::string());
  subTitleLabel()->setText(model_ ? model_->subTitle : std::string());
}

// Example for a 320 × 50 content view: the arrow sits at x 280, y 15 and is 20 × 20. The subtitle
// starts at x 80 and is 200 wide and 30 high. The title starts at x 20 and is 250 wide, so it ends
// 10 short of the arrow.
void HXASettingTableViewCell::layoutSubviews() {
  HXABaseTableViewCell::layoutSubviews();
  const Rect b = contentView()->bounds();
  const Rect arrow{b.width() - 20 - 20, 15, 20, std::max(0.0, b.height() - 30)};
  tipImg_->setFrame(arrow);
  subTitleLabel_->setFrame({arrow.minX() - 200, 10, 200, std::max(0.0, b.height() - 20)});
  titleLabel_->setFrame({20, 10, std::max(0.0, arrow.minX() - 10 - 20), std::max(0.0, b.height() - 20)});
}

// ---- HXACacheViewController ----

void HXACacheViewController::viewDidLoad() {
  HXABaseViewController::viewDidLoad();
  setTitle(HXALocalized("cache.title"));
  titles_ = {HXALocalized("cache.clean_network"),       HXALocalized("cache.clean_played"),
             HXALocalized("cache.clean_download"),      HXALocalized("cache.clean_all"),
             HXALocalized("cache.restore_play_settings"), HXALocalized("cache.reset_app")};
  // setupData reads titles_[0] to titles_[5], so the six titles must be filled first.
  setupData();
  view()->addSubview(tableView());
  // addSubview puts the table on top of the navigation bar, so the bar is brought back to the
  // front.
  view()->bringSubviewToFront(navBar());
}

void HXACacheViewController::viewWillAppear(bool animated) {
  HXABaseViewController::viewWillAppear(animated);
  // The mini player is hidden each time this screen is about to appear.
  HXAScreens::current().setMiniPlayerHidden(true);
}

void HXACacheViewController::viewWillLayoutSubviews() {
  HXABaseViewController::viewWillLayoutSubviews();
  const Rect b = view()->bounds();
  const double top = metrics::contentTop();
  const double bottom = view()->safeAreaInsets().bottom;
  // The table runs from the content top down to the bottom safe-area inset. Its height is clamped
  // at zero when the view is shorter than both together.
  tableView()->setFrame({0, top, b.width(), std::max(0.0, b.height() - bottom - top)});
}

// Made on the first call and then kept. The data source and delegate are weak references to this
// controller, so the table does not keep the controller alive.
const std::shared_ptr<TableView>& HXACacheViewController::tableView() {
  if (!tableView_) {
    tableView_ = TableView::create(view()->bounds(), TableViewStyle::Grouped);
    tableView_->setShowsVerticalScrollIndicator(false);
    tableView_->setBackgroundColor(Color::clear());
    tableView_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
    auto self = sharedAs<HXACacheViewController>();
    tableView_->setDataSource(std::weak_ptr<TableViewDataSource>(self));
    tableView_->setDelegate(std::weak_ptr<TableViewDelegate>(self));
  }
  return tableView_;
}

// The first three subtitles are the current cache sizes from HXARequestTool, and the other three
// rows have none. The cleanings call this again, so a cleared size shows up after reload.
void HXACacheViewController::setupData() {
  std::vector<HXASettingModelPtr> rows;
  rows.push_back(HXASettingModel::createModel("cleanNetworkCache", titles_[0], HXARequestTool::getNetworkCacheSize()));
  rows.push_back(HXASettingModel::createModel("cleanPlayCache", titles_[1], HXARequestTool::getPlayCacheSize()));
  rows.push_back(HXASettingModel::createModel("cleanDownloadCache", titles_[2], HXARequestTool::getDownloadCacheSize()));
  rows.push_back(HXASettingModel::createModel("cleanAll", titles_[3], ""));
  rows.push_back(HXASettingModel::createModel("resetAllPlayConfig", titles_[4], ""));
  rows.push_back(HXASettingModel::createModel("resetApp", titles_[5], ""));
  datas_ = std::move(rows);
}

void HXACacheViewController::reload() {
  if (tableView_) tableView_->reloadData();
}

// Answers false for an unknown name. Otherwise it queues the member function on the main queue
// through a weak reference. If the screen is gone by then, nothing runs, so true only means the
// operation was scheduled.
bool HXACacheViewController::performOperationNamed(const std::string& name) {
  auto it = operations().find(name);
  if (it == operations().end()) return false;
  const Operation op = it->second;
  std::weak_ptr<HXACacheViewController> weak = sharedAs<HXACacheViewController>();
  plat::Context::current().dispatcher().main().async([weak, op] {
    if (auto self = weak.lock()) (self.get()->*op)();
  });
  return true;
}

void HXACacheViewController::realCleanCache(const std::string& kind) { cache_cleaner::realCleanCache(kind); }

void HXACacheViewController::cleanNetworkCache() {
  realCleanCache(cache_cleaner::kNetwork);
  setupData();
  reload();
}

void HXACacheViewController::cleanPlayCache() {
  realCleanCache(cache_cleaner::kPlay);
  setupData();
  reload();
}

void HXACacheViewController::cleanDownloadCache() {
  realCleanCache(cache_cleaner::kDownload);
  setupData();
  reload();
}

// Runs the three cleanings in turn, each of which also reloads the table, then sets the
// removeAdTime config to 0. Unlike the single cleanings, it ends with a cleared message.
void HXACacheViewController::cleanAll() {
  realCleanCache(cache_cleaner::kNetwork);
  realCleanCache(cache_cleaner::kPlay);
  realCleanCache(cache_cleaner::kDownload);
  HXAAppManager::sharedInstance()->setConfigWithKey("removeAdTime", 0);
  setupData();
  reload();
  showMsg(HXALocalized("cache.cleared"));
}

// Resets the stored play settings, then asks the player to reload the album settings so they are
// read again.
void HXACacheViewController::resetAllPlayConfig() {
  cache_cleaner::resetPlaySettingsColumns();
  HXAScreens::current().playerTask(HXAScreens::PlayerTask::ReloadAlbumSettings);
  showMsg(HXALocalized("cache.action_success"));
}

// Nothing is cleared until the user confirms. The confirm action holds the screen weakly and does
// nothing if the screen has closed. It empties the library tables before cleanAll, so the column
// resets that follow run on empty tables.
void HXACacheViewController::resetApp() {
  auto alert = HXAAlert::alertWithDarkMode(HXALocalized("common.dialog_title"), HXALocalized("cache.reset_app_tips"));
  alert->setCornerRadius(8);
  alert->addAction(HXALocalized("common.cancel"), plat::kits::AlertSheetActionStyle::Cancel, nullptr);
  std::weak_ptr<HXACacheViewController> weak = sharedAs<HXACacheViewController>();
  alert->addAction(HXALocalized("common.confirm"), plat::kits::AlertSheetActionStyle::Destructive, [weak] {
    auto self = weak.lock();
    if (!self) return;
    cache_cleaner::clearLibraryTables();
    self->cleanAll();
    HXAScreens::current().playerTask(HXAScreens::PlayerTask::ReloadAlbumSettings);
  });
  alert->show(sharedAs<ViewController>());
}

void HXACacheViewController::updateThemeColors() {
  HXABaseViewController::updateThemeColors();
  view()->setBackgroundColor(palette::kPage.resolve());
  // The reload rebuilds every cell, and the new cells take the new theme's colours.
  reload();
}

std::int64_t HXACacheViewController::numberOfRowsInSection(TableView&, std::int64_t) {
  return static_cast<std::int64_t>(datas_.size());
}

TableViewCellPtr HXACacheViewController::cellForRowAtIndexPath(TableView&, IndexPath indexPath) {
  // A new cell is made for every row instead of being reused. An out-of-range row gets a cell with
  // no model set.
  auto cell = HXASettingTableViewCell::create(TableViewCellStyle::Default, "HXASettingTableViewCell");
  cell->setSelectionStyle(TableViewCellSelectionStyle::None);
  if (indexPath.row >= 0 && indexPath.row < static_cast<std::int64_t>(datas_.size()))
    cell->setModel(datas_[static_cast<std::size_t>(indexPath.row)]);
  return cell;
}

ViewPtr HXACacheViewController::viewForHeaderInSection(TableView&, std::int64_t) {
  auto v = View::create();
  v->setBackgroundColor(Color::clear());
  return v;
}

ViewPtr HXACacheViewController::viewForFooterInSection(TableView&, std::int64_t) {
  auto v = View::create();
  v->setBackgroundColor(Color::clear());
  return v;
}

// Example with six rows: row 0 gets corner bits 1|2, row 5 gets 4|8, and rows 1 to 4 get none. A
// section with a single row gets all four bits.
void HXACacheViewController::willDisplayCell(TableView& table, const TableViewCellPtr& cell, IndexPath indexPath) {
  if (!cell) return;
  cell->setBackgroundColor(Color::clear());
  const bool isDark = dark();
  const Rect b = cell->bounds();
  const std::int64_t rows = numberOfRowsInSection(table, indexPath.section);
  int corners = 0;
  if (rows == 1) {
    corners = 1 | 2 | 4 | 8;
  } else if (indexPath.row == 0) {
    corners = 1 | 2;
  } else if (indexPath.row == rows - 1) {
    corners = 4 | 8;
  }
  auto shape = ShapeLayer::create();
  shape->setFrame(b);
  // The card is inset 10 on each side of the cell and uses radius 10.
  shape->path = Path::roundedRect({b.minX() + 10, b.minY(), std::max(0.0, b.width() - 20), b.height()}, 10, corners);
  shape->fillColor = palette::kSurface.color(isDark);
  shape->strokeColor = palette::kPage.color(isDark);
  // A card left from an earlier display of the same cell is removed first, so cards don't pile up.
  // The sublayer list is copied because removing a layer changes it.
  for (auto layer : std::vector<LayerPtr>(cell->layer().sublayers())) {
    if (std::dynamic_pointer_cast<ShapeLayer>(layer)) layer->removeFromSuperlayer();
  }
  // Inserted at index 0 so the card lies under the cell's content.
  cell->layer().insertSublayer(shape, 0);
}

void HXACacheViewController::didSelectRowAtIndexPath(TableView& table, IndexPath indexPath) {
  table.deselectRowAtIndexPath(indexPath, false);
  // Rows outside the data are ignored after the selection is cleared.
  if (indexPath.row < 0 || indexPath.row >= static_cast<std::int64_t>(datas_.size())) return;
  performOperationNamed(datas_[static_cast<std::size_t>(indexPath.row)]->methodStr);
}
