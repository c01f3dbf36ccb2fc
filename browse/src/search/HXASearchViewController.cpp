/*
 * Controller for the search screen. It lays out a search bar, a filter bar shown only with
 * results, and a table with three faces kept in state_: start page, results and empty. The start
 * page shows the history tags and the hot ranking. A search records the keyword, resets the
 * filters and sends a first page. Further pages are loaded by the footer. Every answer carries its
 * Request back through sendSearch, so state_ can drop answers to outdated requests. Clearing or
 * cancelling drops pages in flight and ends any spinner.
 */
#include "HXASearchViewController.h"

#include <algorithm>

#include "HXAAlbumListTableViewCell.h"
#include "HXAAlbumViewController.h"
#include "HXAAlert.h"
#include "HXALocalizationManager.h"
#include "HXAPagedList.h"
#include "HXAPalette.h"
#include "HXARequestTool.h"
#include "plat/context.h"
#include "plat/dispatch.h"
#include "plat/kits/empty_placeholder.h"
#include "plat/kits/refresh.h"

using namespace plat::ui;
using Face = HXASearchState::Face;

namespace {

constexpr const char* kHotCellIdentifier = "HXAHotSearchAlbumItemCell";
constexpr const char* kResultCellIdentifier = "HXAAlbumListTableViewCell";
constexpr const char* kTagCellIdentifier = "HXASearchTagTableViewCell";
constexpr double kFilterButtonHeight = 30, kFilterGap = 10;
// The five filter buttons in bar order, by their title keys.
constexpr const char* kFilterTitleKeys[] = {"search.filter.update", "search.filter.count", "search.filter.all",
                                            "search.filter.ongoing", "search.filter.completed"};

// Posts the work to the main dispatcher to run later; setTableViewStyle uses it to defer a layout.
void onMain(std::function<void()> fn) { plat::Context::current().dispatcher().main().async(std::move(fn)); }

ViewPtr emptyView(bool clear) {
  auto v = View::create();
  if (clear) v->setBackgroundColor(Color::clear());
  return v;
}

}  // namespace

// ---- building ------------------------------------------------------------------------------------

void HXASearchViewController::viewDidLoad() {
  HXABaseViewController::viewDidLoad();
  // The start face is set before anything else; this also creates the table and the search bar
  // lazily.
  setTableViewStyle(Face::Start);
  // This fetches the hot ranking and reads the stored history.
  setupData();
  // The screen draws its own bar: the base's bar goes, the status bar is light.
  setNavBarHidden(true);
  setPreferredStatusBarStyle(StatusBarStyle::LightContent);
  view()->setBackgroundColor(palette::kPage.resolve());
  // The table goes in first, so the search bar and the filter bar draw over it.
  view()->addSubview(tableView());
  view()->addSubview(searchView());
  view()->addSubview(filterBar());
}

const HXASearchViewPtr& HXASearchViewController::searchView() {
  if (!searchView_) {
    searchView_ = HXASearchView::create();
    // The controller is the bar's delegate, held weakly.
    searchView_->setDelegate(std::weak_ptr<HXASearchViewDelegate>(sharedAs<HXASearchViewController>()));
  }
  return searchView_;
}

const ViewPtr& HXASearchViewController::filterBar() {
  if (filterBar_) return filterBar_;
  filterBar_ = View::create();
  filterBar_->setBackgroundColor(Color::clear());
  filterBar_->setHidden(true);
  // The 60 points are six 10-point gaps. On a 375-wide screen each button is 63 wide, at x 10, 83,
  // 156, 229 and 302, and the last ends at 365.
  const double w = (plat::Context::current().profile().width - 60) / 5;
  std::weak_ptr<HXASearchViewController> weak = sharedAs<HXASearchViewController>();
  using Tap = void (HXASearchViewController::*)();
  const Tap taps[] = {&HXASearchViewController::updateButtonTapped, &HXASearchViewController::countButtonTapped,
                      &HXASearchViewController::allStatusButtonTapped, &HXASearchViewController::ongoingButtonTapped,
                      &HXASearchViewController::completedButtonTapped};
  for (std::size_t i = 0; i < 5; ++i) {
    auto button = createFilterButton(HXALocalized(kFilterTitleKeys[i]));
    button->setFrame({kFilterGap + static_cast<double>(i) * (w + kFilterGap), 10, w, kFilterButtonHeight});
    const Tap tap = taps[i];
    button->addAction(ControlEvent::TouchUpInside, [weak, tap] {
      // The stored member function is called on the locked controller, so a tap after the
      // controller is gone does nothing.
      if (auto self = weak.lock()) ((*self).*tap)();
    });
    filterBar_->addSubview(button);
    filterButtons_.push_back(button);
  }
  // Index 2, the "all" status button, starts selected, matching no status filter.
  setFilterButtonSelected(filterButtons_[2], true);
  return filterBar_;
}

const ButtonPtr& HXASearchViewController::filterButton(std::size_t i) {
  // filterBar() builds the buttons first, so the index is valid for 0 to 4.
  filterBar();
  return filterButtons_[i];
}

ButtonPtr HXASearchViewController::createFilterButton(const std::string& title) {
  auto button = Button::create(ButtonType::Custom);
  button->setTitle(title);
  button->setBackgroundColor(Color::clear());
  button->titleLabel()->setFont(Font::system(13));
  // A title with its sort arrow shrinks a little rather than lose its end.
  button->titleLabel()->setAdjustsFontSizeToFitWidth(true);
  button->titleLabel()->setMinimumScaleFactor(0.8);
  button->layer().setCornerRadius(15);
  button->layer().setBorderWidth(1);
  applyFilterButtonLook(button);
  return button;
}

void HXASearchViewController::applyFilterButtonLook(const ButtonPtr& button) {
  button->setTitleColor(palette::kTextPrimary.resolve(), ControlState::Normal);
  button->setTitleColor(colorFromHexString(kSelectedBorderHex), ControlState::Selected);
  // The border follows the selected state at the moment of the call, so setFilterButtonSelected
  // calls this again after changing it.
  button->layer().setBorderColor(button->isSelected() ? colorFromHexString(kSelectedBorderHex)
                                                      : palette::kTextSecondary.resolve());
}

void HXASearchViewController::setFilterButtonSelected(const ButtonPtr& button, bool selected) {
  button->setSelected(selected);
  applyFilterButtonLook(button);
}

const std::shared_ptr<TableView>& HXASearchViewController::tableView() {
  if (tableView_) return tableView_;
  tableView_ = TableView::create({}, TableViewStyle::Grouped);
  tableView_->setBackgroundColor(Color::clear());
  tableView_->setSeparatorStyle(TableViewCellSeparatorStyle::None);
  tableView_->setShowsVerticalScrollIndicator(false);
  tableView_->setShowsHorizontalScrollIndicator(false);
  tableView_->setContentInset({0, 0, kTableBottomInset, 0});
  tableView_->setScrollIndicatorInsets({0, 0, kTableBottomInset, 0});
  auto self = sharedAs<HXASearchViewController>();
  tableView_->setDataSource(std::weak_ptr<TableViewDataSource>(self));
  tableView_->setDelegate(std::weak_ptr<TableViewDelegate>(self));
  // Reused rows come back by their class names; a free one is made when none is left.
  tableView_->registerClass<HXAAlbumListTableViewCell>(kResultCellIdentifier);
  tableView_->registerClass<HXAHotSearchAlbumItemCell>(kHotCellIdentifier);
  std::weak_ptr<HXASearchViewController> weak = self;
  // Pulling down calls refresh; the closure holds the controller weakly.
  plat::kits::setHeader(tableView_, HXARefreshNormalHeader::create(self, [weak] {
                          if (auto s = weak.lock()) s->refresh();
                        }));
  auto placeholder = plat::kits::EmptyPlaceholder::attach(tableView_);
  std::weak_ptr<TableView> weakTable = tableView_;
  placeholder->setReloadAction([weakTable] {
    // The placeholder's reload starts the header refreshing, which in turn runs refresh.
    if (auto table = weakTable.lock()) plat::kits::header(table)->beginRefreshing();
  });
  return tableView_;
}

void HXASearchViewController::viewDidLayoutSubviews() {
  HXABaseViewController::viewDidLayoutSubviews();
  // Layout waits until the table exists.
  if (!tableView_) return;
  const Rect b = view()->bounds();
  const double top = view()->safeAreaInsets().top;
  searchView()->setFrame({0, top, b.width(), HXASearchView::kHeight});
  double listTop = top + HXASearchView::kHeight;
  // In the results face, the filter bar sits between the search bar and the table; in the other
  // faces it collapses to an empty frame and the table moves up.
  if (state_.face() == Face::Results) {
    filterBar()->setFrame({0, listTop, b.width(), kFilterBarHeight});
    filterBar()->setHidden(false);
    listTop += kFilterBarHeight;
  } else {
    filterBar()->setFrame({});
    filterBar()->setHidden(true);
  }
  tableView_->setFrame({0, listTop, b.width(), std::max(0.0, b.height() - listTop)});
}

void HXASearchViewController::setTableViewStyle(unsigned style) {
  // The number is cast straight to a Face, so it must be one of the face values.
  state_.setFace(static_cast<Face>(style));
  if (isViewLoaded()) view()->setBackgroundColor(palette::kPage.resolve());
  searchView()->textField()->setBackgroundColor(palette::kSurface.resolve());
  const auto& table = tableView();
  if (style == Face::Results) {
    // The load-more footer is made once for the results face and removed in the others.
    if (!plat::kits::footer(table)) {
      std::weak_ptr<HXASearchViewController> weak = sharedAs<HXASearchViewController>();
      plat::kits::setFooter(table, HXARefreshNormalFooter::create(sharedAs<HXASearchViewController>(), [weak] {
                              if (auto s = weak.lock()) s->loadMoreSearch();
                            }));
    }
  } else {
    plat::kits::setFooter(table, nullptr);
  }
  // The filter bar shows or hides at the next layout pass.
  std::weak_ptr<HXASearchViewController> weak = sharedAs<HXASearchViewController>();
  onMain([weak] {
    // The deferred layout does nothing once the controller is gone or its view has not loaded.
    if (auto self = weak.lock(); self && self->isViewLoaded()) self->view()->setNeedsLayout();
  });
}

// ---- start page ----------------------------------------------------------------------------------

void HXASearchViewController::setupData() {
  requestHotSearch();
  setupHistoryData();
}

void HXASearchViewController::setupHistoryData() { state_.setHistory(HXASearchState::readHistory()); }

void HXASearchViewController::requestHotSearch() {
  std::weak_ptr<HXASearchViewController> weak = sharedAs<HXASearchViewController>();
  // The same handler serves both success callbacks.
  auto answered = [weak](const plat::Json& answer) {
    if (auto self = weak.lock()) self->hotSearchAnswered(answer);
  };
  // A failed ranking shows nothing and changes nothing.
  HXARequestTool::issueGetHotSearch(plat::Json{{"types", "play"}}, answered, answered,
                                    [](const std::string&, const std::string&) {});
}

void HXASearchViewController::hotSearchAnswered(const plat::Json& answer) {
  auto items = HXASearchState::hotItems(answer);
  // A malformed answer keeps the hot list already shown.
  if (!items) return;
  state_.setHotItems(std::move(*items));
  tableView()->reloadData();
}

void HXASearchViewController::deleteAll() {
  HXASearchState::clearHistory();
  setupHistoryData();
  tableView()->reloadData();
}

double HXASearchViewController::historyRowHeight() {
  // An offscreen tag view, reused across calls, lays out the history at screen width to find the
  // row height; the cell itself then fills its content bounds.
  if (!historyTagView_) historyTagView_ = HXATagView::create({0, 0, plat::Context::current().profile().width, 0});
  historyTagView_->setArr(state_.history());
  return historyTagView_->frame().height();
}

// ---- searching -----------------------------------------------------------------------------------

void HXASearchViewController::searchAction(const std::string& text) {
  auto keyword = HXASearchState::keywordFor(text);
  // An empty keyword shows a message halfway down the view and sends nothing.
  if (!keyword) {
    showMsgInWindow(HXALocalized("search.keyword.empty"), view()->bounds().height() / 2);
    return;
  }
  auto& field = *searchView()->textField();
  // The field shows the keyword as trimmed.
  field.setText(*keyword);
  HXASearchState::recordKeyword(*keyword);
  // The history is reread after recording, so the new keyword appears at once.
  setupHistoryData();
  tableView()->reloadData();
  // Each new keyword search starts from the default filters, with no sort and all statuses.
  resetFilters();
  requestSearch(*keyword);
  field.resignFirstResponder();
  searchView()->switchToSearchMode(true);
}

void HXASearchViewController::requestSearch(const std::string& keyword) {
  showLoading();
  // A new first page makes any earlier request outdated, so its answer is dropped.
  sendSearch(state_.beginFirstPage(keyword), true);
}

void HXASearchViewController::sendSearch(const HXASearchState::Request& request, bool firstPage) {
  std::weak_ptr<HXASearchViewController> weak = sharedAs<HXASearchViewController>();
  // The request is copied into both closures, and firstPage chooses which handler receives the
  // outcome.
  auto answered = [weak, request, firstPage](std::shared_ptr<HXASearchModel> answer) {
    auto self = weak.lock();
    if (!self) return;
    if (firstPage) {
      self->firstPageAnswered(request, answer);
    } else {
      self->nextPageAnswered(request, answer);
    }
  };
  auto failed = [weak, request, firstPage](const std::string& message, const std::string&) {
    auto self = weak.lock();
    if (!self) return;
    if (firstPage) {
      self->firstPageFailed(request, message);
    } else {
      self->nextPageFailed(request, message);
    }
  };
  HXARequestTool::issueApkSearch(request.params, answered, answered, failed);
}

void HXASearchViewController::firstPageAnswered(const HXASearchState::Request& request,
                                                const std::shared_ptr<HXASearchModel>& answer) {
  // A null answer counts as an empty model and gives the empty face.
  auto result = state_.applyFirstPage(request, answer ? *answer : HXASearchModel{});
  // Outdated answers change neither the view nor the spinners.
  if (result.outcome == HXASearchState::Outcome::Stale) return;
  // Switching the face adds or removes the load-more footer to match.
  setTableViewStyle(result.face);
  hideHud();
  const auto& table = tableView();
  // The placeholder says "no results" only when the search found nothing.
  setPlaceholderSaysNoResults(result.face == Face::Empty);
  table->reloadData();
  HXAPagedList::settleAfterFirstPage(table, result.noMore);
}

void HXASearchViewController::firstPageFailed(const HXASearchState::Request& request, const std::string& message) {
  // Failures of outdated requests are ignored.
  if (!state_.failFirstPage(request)) return;
  failed(message);
}

void HXASearchViewController::loadMoreSearch() {
  auto request = state_.beginNextPage();
  if (!request) {
    // Without a request, the footer is ended so its spinner does not hang.
    if (auto footer = plat::kits::footer(tableView())) footer->endRefreshing();
    return;
  }
  sendSearch(*request, false);
}

void HXASearchViewController::nextPageAnswered(const HXASearchState::Request& request,
                                               const std::shared_ptr<HXASearchModel>& answer) {
  // The count is taken beforehand so only the appended rows are shown: 20 albums before and 20 new
  // ones show rows 20 to 39.
  const std::size_t before = state_.results().size();
  auto result = state_.applyNextPage(request, answer ? *answer : HXASearchModel{});
  if (result.outcome == HXASearchState::Outcome::Stale) return;
  hideHud();
  const auto& table = tableView();
  HXAPagedList::showAppendedAlbums(table, before, state_.results().size());
  HXAPagedList::settleAfterNextPage(table, result.noMore);
}

void HXASearchViewController::nextPageFailed(const HXASearchState::Request& request, const std::string& message) {
  if (!state_.failNextPage(request)) return;
  failed(message);
}

void HXASearchViewController::failed(const std::string& message) {
  hideHud();
  showMsg(message);
  // After a failure, the placeholder goes back to its own network text.
  setPlaceholderSaysNoResults(false);
  const auto& table = tableView();
  table->reloadData();
  HXAPagedList::settleAfterFailure(table);
}

void HXASearchViewController::refresh() {
  // Pulling down repeats the first page only in the results face with a keyword; otherwise the
  // header just stops.
  if (state_.face() == Face::Results && state_.searchKeyword()) {
    requestSearch(*state_.searchKeyword());
    return;
  }
  plat::kits::header(tableView())->endRefreshing();
}

// ---- filters -------------------------------------------------------------------------------------

void HXASearchViewController::showSortState(const ButtonPtr& button, const std::string& labelKey,
                                            const std::optional<std::string>& order) {
  const std::string label = HXALocalized(labelKey);
  if (!order) {
    button->setTitle(label);
  } else {
    // A descending sort shows a down arrow, and any other order an up arrow.
    button->setTitle(label + (*order == HXASearchState::kDesc ? " ↓" : " ↑"));
  }
  // The button is selected whenever an order is set.
  setFilterButtonSelected(button, order.has_value());
}

void HXASearchViewController::updateButtonTapped() {
  state_.cycleSort(HXASearchState::Sort::Update);
  showSortState(updateButton(), "search.filter.update", state_.sortByUpdated());
  filtersChanged();
}

void HXASearchViewController::countButtonTapped() {
  state_.cycleSort(HXASearchState::Sort::Count);
  showSortState(countButton(), "search.filter.count", state_.sortByCount());
  filtersChanged();
}

void HXASearchViewController::statusTapped(const ButtonPtr& button, const std::optional<std::string>& status) {
  // The three status buttons act as a radio group, and tapping the selected one does nothing.
  if (button->isSelected()) return;
  for (const auto& b : {allStatusButton(), ongoingButton(), completedButton()}) setFilterButtonSelected(b, b == button);
  state_.selectStatus(status);
  filtersChanged();
}

void HXASearchViewController::allStatusButtonTapped() { statusTapped(allStatusButton(), std::nullopt); }
void HXASearchViewController::ongoingButtonTapped() { statusTapped(ongoingButton(), HXASearchState::kOngoing); }
void HXASearchViewController::completedButtonTapped() { statusTapped(completedButton(), HXASearchState::kCompleted); }

void HXASearchViewController::filtersChanged() {
  // Without a keyword, a filter change is only stored.
  if (state_.searchKeyword()) requestSearch(*state_.searchKeyword());
}

void HXASearchViewController::resetFilters() {
  state_.resetFilters();
  showSortState(updateButton(), "search.filter.update", std::nullopt);
  showSortState(countButton(), "search.filter.count", std::nullopt);
  // The "all" button is selected and the other two cleared.
  for (const auto& b : {allStatusButton(), ongoingButton(), completedButton()})
    setFilterButtonSelected(b, b == allStatusButton());
}

// ---- bar and tags --------------------------------------------------------------------------------

void HXASearchViewController::search(TextField& field) { searchAction(field.text()); }

void HXASearchViewController::cancel(Button&) {
  // Pending pages are dropped before the screen is popped without animation.
  dropSearchInFlight();
  if (auto nav = navigationController()) nav->popViewControllerAnimated(false);
}

void HXASearchViewController::clear(TextField&) {
  dropSearchInFlight();
  // Back to the start page, with the hot ranking fetched again and the history reread.
  setTableViewStyle(Face::Start);
  setPlaceholderSaysNoResults(false);
  setupData();
  tableView()->reloadData();
}

void HXASearchViewController::dropSearchInFlight() {
  // Pages in flight are dropped so their late answers are ignored, and any running header or
  // footer spinner is ended.
  state_.dropPagesInFlight();
  hideHud();
  const auto& table = tableView();
  if (auto header = plat::kits::header(table); header && header->isRefreshing()) header->endRefreshing();
  if (auto footer = plat::kits::footer(table); footer && footer->isRefreshing()) footer->endRefreshing();
}

// Tapping a history tag searches that keyword again.
void HXASearchViewController::handleSelectTag(const std::string& title) { searchAction(title); }

// ---- table ---------------------------------------------------------------------------------------

TableViewCellPtr HXASearchViewController::cellForRowAtIndexPath(TableView& table, IndexPath ip) {
  if (state_.face() == Face::Results) {
    // Each result is its own section, so the section, not the row, indexes the album.
    auto cell = std::dynamic_pointer_cast<HXAAlbumListTableViewCell>(
        table.dequeueReusableCellWithIdentifier(kResultCellIdentifier));
    if (!cell) cell = HXAAlbumListTableViewCell::create(TableViewCellStyle::Default, kResultCellIdentifier);
    // A reused card may have been drawn under the other theme.
    cell->updateThemeColors();
    const auto& results = state_.results();
    // An out-of-range section returns the cell without new data.
    if (ip.section >= 0 && ip.section < static_cast<std::int64_t>(results.size()))
      cell->setAlbumModel(results[static_cast<std::size_t>(ip.section)]);
    return cell;
  }
  if (auto hot = state_.hotIndexForSection(ip.section)) {
    auto cell = std::dynamic_pointer_cast<HXAHotSearchAlbumItemCell>(
        table.dequeueReusableCellWithIdentifier(kHotCellIdentifier));
    if (!cell) cell = HXAHotSearchAlbumItemCell::create(TableViewCellStyle::Default, kHotCellIdentifier);
    cell->setItemData(state_.hotItemsShown()[*hot]);
    // The badge shows the hot index counted from 1.
    cell->setRankNumber(static_cast<std::int64_t>(*hot) + 1);
    return cell;
  }
  // Any other start-page section is the history; a new tag cell is made on every call.
  auto cell = HXASearchTagTableViewCell::create(TableViewCellStyle::Default, kTagCellIdentifier, state_.history());
  cell->tagView()->setDelegate(std::weak_ptr<HXATagViewDelegate>(sharedAs<HXASearchViewController>()));
  return cell;
}

std::optional<double> HXASearchViewController::heightForRowAtIndexPath(TableView&, IndexPath ip) {
  if (state_.face() == Face::Results) return kResultRowHeight;
  if (state_.hotIndexForSection(ip.section)) return kHotRowHeight;
  return historyRowHeight();
}

std::optional<double> HXASearchViewController::heightForHeaderInSection(TableView&, std::int64_t section) {
  if (state_.face() != Face::Start) return 8;
  auto hot = state_.hotIndexForSection(section);
  // The history section and the first hot section get 30-point titled headers, and the rest 8.
  // With history and 3 hot items, sections 0 and 1 get 30; without history, only section 0 does.
  return !hot || *hot == 0 ? 30 : 8;
}

ViewPtr HXASearchViewController::viewForHeaderInSection(TableView&, std::int64_t section) {
  if (state_.face() != Face::Start) return emptyView(true);
  auto hot = state_.hotIndexForSection(section);
  if (hot && *hot > 0) return emptyView(false);
  // A new header is made per call, its identifier built from the section number.
  auto header = HXASearchTableViewHeader::create("HXASearchTableViewHeader" + std::to_string(section));
  if (!hot) {
    header->setTitle(HXALocalized("search.search_history"));
    header->setUseDelete(true);
    std::weak_ptr<HXASearchViewController> weak = sharedAs<HXASearchViewController>();
    // The delete button clears all stored history and reloads the table.
    header->deleteBtn()->addAction(ControlEvent::TouchUpInside, [weak] {
      if (auto self = weak.lock()) self->deleteAll();
    });
  } else {
    header->setTitle(HXALocalized("search.hot_search"));
  }
  return header;
}

ViewPtr HXASearchViewController::viewForFooterInSection(TableView&, std::int64_t) { return emptyView(false); }

void HXASearchViewController::didSelectRowAtIndexPath(TableView&, IndexPath ip) {
  if (state_.face() == Face::Results) {
    const auto& results = state_.results();
    if (ip.section < 0 || ip.section >= static_cast<std::int64_t>(results.size())) return;
    pushAlbum(results[static_cast<std::size_t>(ip.section)]->album_id.value_or(""));
    return;
  }
  auto hot = state_.hotIndexForSection(ip.section);
  if (!hot) return;
  // A hot item without a usable id opens nothing.
  if (auto albumId = HXASearchState::hotAlbumId(state_.hotItemsShown()[*hot])) pushAlbum(*albumId);
}

void HXASearchViewController::pushAlbum(const std::string& albumId) {
  if (auto nav = navigationController()) nav->pushViewController(HXAAlbumViewController::initWithAlbumId(albumId), true);
}

void HXASearchViewController::scrollViewDidScroll(ScrollView&) {
  // Scrolling dismisses the keyboard, but only once the bar exists.
  if (searchView_) searchView_->textField()->resignFirstResponder();
}

// ---- theme and language --------------------------------------------------------------------------

void HXASearchViewController::updateThemeColors() {
  HXABaseViewController::updateThemeColors();
  if (!isViewLoaded()) return;
  view()->setBackgroundColor(palette::kPage.resolve());
  searchView()->updateThemeColors();
  filterBar()->setBackgroundColor(Color::clear());
  // The filter buttons are restyled, and the table is reloaded so its cells redraw in the new
  // theme.
  for (const auto& b : filterButtons_) applyFilterButtonLook(b);
  tableView()->reloadData();
}

void HXASearchViewController::updateLanguageText() {
  HXABaseViewController::updateLanguageText();
  if (!isViewLoaded()) return;
  // The placeholder text is set again so it appears in the new language.
  setPlaceholderSaysNoResults(placeholderSaysNoResults_);
  tableView()->reloadData();
}

void HXASearchViewController::setPlaceholderSaysNoResults(bool noResults) {
  // A search that found nothing says so; the placeholder's own text speaks of the network,
  // which a successful answer does not concern.
  placeholderSaysNoResults_ = noResults;
  plat::kits::EmptyPlaceholder::of(tableView())
      ->setText(noResults ? std::optional<std::string>(HXALocalized("error.empty")) : std::nullopt);
}
