/*
 * Drives the type list screen: a panel of four horizontally scrolling chip rows above a table of
 * albums, one section per album. HXATypeListState holds every choice and the loaded list. This
 * controller draws the state's chips, forwards taps to it, and issues requests whose Request
 * tickets let the state ignore late answers. Loading starts through the refresh header's action,
 * refresh(), which runs searchCategoryList(); the footer's pull-up runs loadMoreSearch(). Every
 * callback into the controller holds it weakly, so a released screen drops pending answers.
 */
#include "HXATypeListViewController.h"

#include <algorithm>

#include "HXAAlbumListTableViewCell.h"
#include "HXAAlbumViewController.h"
#include "HXAAlert.h"
#include "HXAAppManager.h"
#include "HXAPalette.h"
#include "HXALocalizationManager.h"
#include "HXAPagedList.h"
#include "HXARequestTool.h"
#include "plat/context.h"
#include "plat/dispatch.h"
#include "plat/json.h"
#include "plat/kits/empty_placeholder.h"
#include "plat/kits/refresh.h"
#include "plat/ui/runtime.h"

using namespace plat::ui;
using Row = HXATypeListState::Row;

namespace {

// These are the chip height, the horizontal gap between chips, and the height of each row's scroll
// strip.
constexpr double kChipHeight = 30, kChipGap = 10, kRowHeightInPanel = 35;

// Queues fn on the main dispatcher to run on a later turn, not inline.
void onMain(std::function<void()> fn) { plat::Context::current().dispatcher().main().async(std::move(fn)); }

}  // namespace

// Rows are listed as Category, Sort, Type, Status, each with its y offset in the panel (10, 50,
// 90, 130). chipRow indexes rows_ by the enum's integer value, so this order must match the
// enum's.
HXATypeListViewController::HXATypeListViewController(std::shared_ptr<HXAFilterModel> filterModel,
                                                     std::optional<std::string> categoryId,
                                                     std::optional<std::string> typeId)
    : state_(std::move(filterModel), std::move(categoryId), std::move(typeId)),
      rows_{{Row::Category, 10, nullptr, {}}, {Row::Sort, 50, nullptr, {}}, {Row::Type, 90, nullptr, {}},
            {Row::Status, 130, nullptr, {}}} {}

// Starts with no model or choices; viewDidLoad then takes the app manager's model and its first
// category and sort.
std::shared_ptr<HXATypeListViewController> HXATypeListViewController::create() {
  return std::make_shared<HXATypeListViewController>(nullptr, std::nullopt, std::nullopt);
}

std::shared_ptr<HXATypeListViewController> HXATypeListViewController::initWithModel(
    std::shared_ptr<HXAFilterModel> filterModel, std::optional<std::string> categoryId,
    std::optional<std::string> typeId) {
  return std::make_shared<HXATypeListViewController>(std::move(filterModel), std::move(categoryId),
                                                     std::move(typeId));
}

HXATypeListViewController::ChipRow& HXATypeListViewController::chipRow(Row row) {
  return rows_[static_cast<int>(row)];
}

const std::shared_ptr<ScrollView>& HXATypeListViewController::rowScrollView(Row row) const {
  return rows_[static_cast<int>(row)].scroll;
}

const std::vector<ButtonPtr>& HXATypeListViewController::buttons(Row row) const {
  return rows_[static_cast<int>(row)].buttons;
}

void HXATypeListViewController::viewDidLoad() {
  HXABaseViewController::viewDidLoad();
  // Defaults must be settled before setupFilterView builds the chips, or the category and sort
  // rows would show no selection.
  state_.completeChoices(HXAAppManager::sharedInstance()->getFilterModel());
  for (auto& r : rows_) r.buttons.clear();
  setTitle(HXALocalized("category.title"));
  setupFilterView();
  view()->addSubview(filterContainer_);
  view()->addSubview(tableView());
  view()->bringSubviewToFront(navBar());
  view()->setBackgroundColor(palette::kPage.resolve());
  // Starting the header spin fires its refresh action and so the first search.
  plat::kits::header(tableView())->beginRefreshing();
}

void HXATypeListViewController::setupFilterView() {
  const double width = plat::Context::current().profile().width;
  filterContainer_ = View::create({0, topOfList(), width, kPanelHeight});
  filterContainer_->setBackgroundColor(palette::kSurface.resolve());
  for (auto& r : rows_) {
    // Placed at once: centring the selected type chip reads the row's width.
    r.scroll = ScrollView::create({10, r.y, width - 20, kRowHeightInPanel});
    r.scroll->setShowsHorizontalScrollIndicator(false);
    filterContainer_->addSubview(r.scroll);
  }
  setupCategoryButtons();
  setupSortButtons();
  setupTypeButtons();
  setupStatusButtons();
}

// Builds the table on the first call and returns the same instance afterwards. The controller owns
// the table, so the header, footer and placeholder actions capture it weakly to avoid a reference
// cycle.
const std::shared_ptr<TableView>& HXATypeListViewController::tableView() {
  if (tableView_) return tableView_;
  tableView_ = TableView::create({}, TableViewStyle::Grouped);
  tableView_->setBackgroundColor(Color::clear());
  tableView_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
  tableView_->setShowsVerticalScrollIndicator(false);
  tableView_->setShowsHorizontalScrollIndicator(false);
  auto self = sharedAs<HXATypeListViewController>();
  tableView_->setDataSource(std::weak_ptr<TableViewDataSource>(self));
  tableView_->setDelegate(std::weak_ptr<TableViewDelegate>(self));
  tableView_->registerClass<HXAAlbumListTableViewCell>(kCellIdentifier);
  std::weak_ptr<HXATypeListViewController> weak = self;
  plat::kits::setHeader(tableView_, HXARefreshNormalHeader::create(self, [weak] {
                          if (auto s = weak.lock()) s->refresh();
                        }));
  plat::kits::setFooter(tableView_, HXARefreshNormalFooter::create(self, [weak] {
                          if (auto s = weak.lock()) s->loadMoreSearch();
                        }));
  auto placeholder = plat::kits::EmptyPlaceholder::attach(tableView_);
  std::weak_ptr<TableView> weakTable = tableView_;
  // An empty-state reload goes through the header, so it takes the same path as a pull-down.
  placeholder->setReloadAction([weakTable] {
    if (auto table = weakTable.lock()) plat::kits::header(table)->beginRefreshing();
  });
  return tableView_;
}

double HXATypeListViewController::topOfList() const {
  return metrics::contentTop();
}

// Keeps the panel at the content top and gives the table the rest of the view, with the height
// clamped at zero when the panel alone overflows. Nothing is laid out until setupFilterView has
// made the panel.
void HXATypeListViewController::viewWillLayoutSubviews() {
  HXABaseViewController::viewWillLayoutSubviews();
  if (!filterContainer_) return;
  const double top = topOfList();
  const Rect b = view()->bounds();
  const double width = plat::Context::current().profile().width;
  filterContainer_->setFrame({0, top, width, kPanelHeight});
  for (auto& r : rows_) r.scroll->setFrame({10, r.y, width - 20, kRowHeightInPanel});
  tableView_->setFrame({0, top + kPanelHeight, b.width(), std::max(0.0, b.height() - top - kPanelHeight)});
}

void HXATypeListViewController::viewDidDisappear(bool animated) {
  HXABaseViewController::viewDidDisappear(animated);
  // Writes the placeholder defaults rather than this table's own placeholder.
  plat::kits::EmptyPlaceholder::defaults().text = HXALocalized("error.network");
}

// ---- chips -------------------------------------------------------------------------------------

void HXATypeListViewController::buildRow(Row row) {
  // Rebuilds one row from state_.chips: old chips are removed, then each is sized to its title
  // plus 20 points and placed after the previous one with a 10-point gap. Titles 40 and 60 wide
  // give chips at x 0 (width 60) and x 70 (width 80), and a content width of 160, trailing gap
  // included.
  auto& r = chipRow(row);
  if (!r.scroll) return;
  while (!r.scroll->subviews().empty()) r.scroll->subviews().back()->removeFromSuperview();
  r.buttons.clear();
  const Font font = Font::system(14);
  const auto& measurer = Runtime::current().textMeasurer();
  std::weak_ptr<HXATypeListViewController> weak = sharedAs<HXATypeListViewController>();
  double x = 0;
  for (const auto& chip : state_.chips(row)) {
    auto button = Button::create(ButtonType::Custom);
    button->setTitle(chip.title);
    button->setTitleColor(Color::black(), ControlState::Normal);
    button->setTitleColor(palette::kAccent.resolve(), ControlState::Selected);
    button->titleLabel()->setFont(font);
    button->setTag(chip.tag);
    // The action holds both the controller and its own button weakly, so the button's action does
    // not keep the button or controller alive.
    std::weak_ptr<Button> weakButton = button;
    button->addAction(ControlEvent::TouchUpInside, [weak, weakButton, row] {
      auto self = weak.lock();
      auto b = weakButton.lock();
      if (self && b) self->chipTapped(row, b);
    });
    const double w = measurer.width(chip.title, font);
    button->setFrame({x, 0, w + 20, kChipHeight});
    // Selection is set before configureButton, which places the indicator from the frame and hides
    // it unless selected.
    button->setSelected(chip.selected);
    configureButton(button);
    r.scroll->addSubview(button);
    r.buttons.push_back(button);
    x += w + 20 + kChipGap;
  }
  r.scroll->setContentSize({x, kRowHeightInPanel});
}

void HXATypeListViewController::setupCategoryButtons() { buildRow(Row::Category); }
void HXATypeListViewController::setupSortButtons() { buildRow(Row::Sort); }
void HXATypeListViewController::setupStatusButtons() { buildRow(Row::Status); }

void HXATypeListViewController::setupTypeButtons() {
  // Centring runs after the rebuild because it reads the new chips' frames and the row's content
  // size.
  buildRow(Row::Type);
  centreSelectedTypeChip();
}

// Scrolls the type row so the selected chip sits mid-row, on a later main-queue turn. The offset
// is chip x − (row width − chip width) / 2, clamped to [0, content − row]. With a row of 300 and
// content of 600, a chip at x 400, width 80, gives 290; at x 500 it gives 390, clamped to 300.
// Content no wider than the row stays at offset 0.
void HXATypeListViewController::centreSelectedTypeChip() {
  const auto& r = chipRow(Row::Type);
  ButtonPtr selected;
  // If several chips are selected, the last one wins.
  for (const auto& b : r.buttons)
    if (b->isSelected()) selected = b;
  if (!selected) return;
  std::weak_ptr<ScrollView> weakScroll = r.scroll;
  std::weak_ptr<Button> weakChip = selected;
  onMain([weakScroll, weakChip] {
    auto scroll = weakScroll.lock();
    auto chip = weakChip.lock();
    if (!scroll || !chip) return;
    const double rowWidth = scroll->bounds().width();
    const double contentWidth = scroll->contentSize().width;
    double offset = 0;
    if (contentWidth > rowWidth) {
      offset = chip->frame().x() - (rowWidth - chip->frame().width()) / 2;
      offset = std::clamp(offset, 0.0, contentWidth - rowWidth);
    }
    scroll->setContentOffset({offset, 0}, true);
  });
}

void HXATypeListViewController::configureButton(const ButtonPtr& button) {
  button->setBackgroundColor(Color::whiteColor());
  button->layer().setCornerRadius(8);
  button->setClipsToBounds(true);
  const Rect f = button->frame();
  // The indicator is a 25×3 bar centred on the chip's bottom edge; it ignores touches so taps
  // reach the button.
  auto indicator = View::create({(f.width() - 25) / 2, f.height() - 3, 25, 3});
  indicator->setBackgroundColor(palette::kAccent.resolve());
  indicator->layer().setCornerRadius(2);
  indicator->setTag(kIndicatorTag);
  indicator->setUserInteractionEnabled(false);
  indicator->setHidden(!button->isSelected());
  button->addSubview(indicator);
}

void HXATypeListViewController::updateButtonSelection(const ButtonPtr& button, bool selected) {
  button->setSelected(selected);
  // The indicator is found by kIndicatorTag, so no other subview of a chip may carry that tag.
  for (const auto& sub : button->subviews())
    if (sub->tag() == kIndicatorTag) sub->setHidden(!selected);
}

void HXATypeListViewController::chipTapped(Row row, const ButtonPtr& button) {
  // The row's look changes before the state does. A category tap returns true and rebuilds the
  // type row with "all" selected, and any tap then restarts from the first page.
  for (const auto& b : chipRow(row).buttons) updateButtonSelection(b, false);
  updateButtonSelection(button, true);
  if (state_.tapChip(row, button->tag())) setupTypeButtons();
  searchCategoryList();
}

void HXATypeListViewController::categoryButtonTapped(const ButtonPtr& button) { chipTapped(Row::Category, button); }
void HXATypeListViewController::sortButtonTapped(const ButtonPtr& button) { chipTapped(Row::Sort, button); }
void HXATypeListViewController::typeButtonTapped(const ButtonPtr& button) { chipTapped(Row::Type, button); }
void HXATypeListViewController::statusButtonTapped(const ButtonPtr& button) { chipTapped(Row::Status, button); }

// ---- loading -----------------------------------------------------------------------------------

void HXATypeListViewController::refresh() { searchCategoryList(); }

void HXATypeListViewController::requestData() {
  // Only spins the header when no list is loaded yet.
  if (!state_.albumModels()) plat::kits::header(tableView())->beginRefreshing();
}

void HXATypeListViewController::searchCategoryList() {
  showLoading();
  // The Request carries params, generation and page. Both callbacks keep a copy so state_ can tell
  // whether their answer is still current, and the same answered handler fills both success slots.
  auto request = state_.beginFirstPage();
  std::weak_ptr<HXATypeListViewController> weak = sharedAs<HXATypeListViewController>();
  auto answered = [weak, request](std::shared_ptr<HXAFilterCategoryListModel> answer) {
    if (auto self = weak.lock()) self->firstPageAnswered(request, answer);
  };
  auto failed = [weak, request](const std::string& message, const std::string&) {
    if (auto self = weak.lock()) self->firstPageFailed(request, message);
  };
  HXARequestTool::issueGetCategory(request.params, answered, answered, failed);
}

void HXATypeListViewController::firstPageAnswered(const HXATypeListState::Request& request,
                                                  const std::shared_ptr<HXAFilterCategoryListModel>& answer) {
  // A null answer is read as an empty model, so the list is cleared and shown as empty.
  auto result = state_.applyFirstPage(request, answer ? *answer : HXAFilterCategoryListModel{});
  // A stale answer leaves the HUD and the table to the newer request.
  if (result.outcome == HXATypeListState::Outcome::Stale) return;
  hideHud();
  const auto& table = tableView();
  auto placeholder = plat::kits::EmptyPlaceholder::of(table);
  // With albums, the placeholder goes back to the network error text for later failures. An empty
  // list gets the empty text on a later main-queue turn, after the reloadData below.
  if (!result.empty) {
    placeholder->setImage(plat::ui::ImagePtr{});
    placeholder->setText(HXALocalized("error.network"));
  } else {
    std::weak_ptr<plat::kits::EmptyPlaceholder> weakPlaceholder = placeholder;
    onMain([weakPlaceholder] {
      if (auto p = weakPlaceholder.lock()) {
        p->setImage(plat::ui::ImagePtr{});
        p->setText(HXALocalized("error.empty"));
        p->update();
      }
    });
  }
  table->reloadData();
  // noMore is true when the answered page was the last.
  HXAPagedList::settleAfterFirstPage(table, result.noMore);
}

void HXATypeListViewController::firstPageFailed(const HXATypeListState::Request& request, const std::string& message) {
  if (!state_.failFirstPage(request)) return;
  hideHud();
  showMsg(message);
  const auto& table = tableView();
  // A pull-up of an earlier choice may still spin; the newest request settles the footer.
  HXAPagedList::settleAfterFailure(table);
  table->reloadData();
}

void HXATypeListViewController::loadMoreSearch() {
  // A pull-up shows no HUD; the footer's spin shows progress.
  auto request = state_.beginNextPage();
  std::weak_ptr<HXATypeListViewController> weak = sharedAs<HXATypeListViewController>();
  auto answered = [weak, request](std::shared_ptr<HXAFilterCategoryListModel> answer) {
    if (auto self = weak.lock()) self->nextPageAnswered(request, answer);
  };
  auto failed = [weak, request](const std::string& message, const std::string&) {
    if (auto self = weak.lock()) self->nextPageFailed(request, message);
  };
  HXARequestTool::issueGetCategory(request.params, answered, answered, failed);
}

void HXATypeListViewController::nextPageAnswered(const HXATypeListState::Request& request,
                                                 const std::shared_ptr<HXAFilterCategoryListModel>& answer) {
  // The count before appending lets only the new albums be shown, as sections from before to the
  // new count.
  const std::size_t before = state_.albumCount();
  auto result = state_.applyNextPage(request, answer ? *answer : HXAFilterCategoryListModel{});
  if (result.outcome == HXATypeListState::Outcome::Stale) return;
  const auto& table = tableView();
  HXAPagedList::showAppendedAlbums(table, before, state_.albumCount());
  HXAPagedList::settleAfterNextPage(table, result.noMore);
}

void HXATypeListViewController::nextPageFailed(const HXATypeListState::Request& request, const std::string& message) {
  // A failure the pager no longer counts is dropped; otherwise the footer stops spinning.
  if (!state_.failNextPage(request)) return;
  showMsg(message);
  const auto& table = tableView();
  plat::kits::footer(table)->endRefreshing();
  table->reloadData();
}

// ---- table -------------------------------------------------------------------------------------

std::int64_t HXATypeListViewController::numberOfSectionsInTableView(TableView&) {
  // Each album is its own section, so the clear header and footer views act as spacing between
  // cards.
  return static_cast<std::int64_t>(state_.albumCount());
}

TableViewCellPtr HXATypeListViewController::cellForRowAtIndexPath(TableView& table, IndexPath ip) {
  auto cell = std::dynamic_pointer_cast<HXAAlbumListTableViewCell>(table.dequeueReusableCellWithIdentifier(kCellIdentifier));
  if (!cell) cell = HXAAlbumListTableViewCell::create(TableViewCellStyle::Default, kCellIdentifier);
  // A reused card may have been drawn under the other theme.
  cell->updateThemeColors();
  // Indexes by section, matching numberOfSectionsInTableView.
  const auto& albums = *state_.albumModels();
  cell->setAlbumModel(albums[static_cast<std::size_t>(ip.section)]);
  return cell;
}

ViewPtr HXATypeListViewController::viewForHeaderInSection(TableView&, std::int64_t) {
  auto v = View::create();
  v->setBackgroundColor(Color::clear());
  return v;
}

ViewPtr HXATypeListViewController::viewForFooterInSection(TableView&, std::int64_t) {
  auto v = View::create();
  v->setBackgroundColor(Color::clear());
  return v;
}

void HXATypeListViewController::didSelectRowAtIndexPath(TableView&, IndexPath ip) {
  const auto& albums = state_.albumModels();
  // Taps outside the loaded list are ignored; an album with no id opens the album page with an
  // empty id.
  if (!albums || ip.section < 0 || ip.section >= static_cast<std::int64_t>(albums->size())) return;
  const auto& album = (*albums)[static_cast<std::size_t>(ip.section)];
  auto page = HXAAlbumViewController::initWithAlbumId(album && album->album_id ? *album->album_id : "");
  page->setHidesBottomBarWhenPushed(true);
  if (auto nav = navigationController()) nav->pushViewController(page, true);
}

// ---- theme -------------------------------------------------------------------------------------

void HXATypeListViewController::applyChipTheme(const ButtonPtr& button) {
  button->setBackgroundColor(palette::kSurface.resolve());
  button->setTitleColor(palette::kTextPrimary.resolve(), ControlState::Normal);
  button->setTitleColor(palette::kAccent.resolve(), ControlState::Selected);
}

void HXATypeListViewController::updateThemeColors() {
  HXABaseViewController::updateThemeColors();
  // There is nothing to recolour before viewDidLoad has built the panel.
  if (!isViewLoaded() || !filterContainer_) return;
  view()->setBackgroundColor(palette::kPage.resolve());
  filterContainer_->setBackgroundColor(palette::kSurface.resolve());
  for (auto& r : rows_)
    for (const auto& b : r.buttons) applyChipTheme(b);
  // Reloading makes each visible cell run updateThemeColors again in cellForRowAtIndexPath.
  tableView()->reloadData();
}
