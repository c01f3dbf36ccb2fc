#pragma once
// The search screen: keyword history, hot ranking and paged results. Opened from the home
// tab's search pill. One table shows one of three faces: the start page (history tags, then
// the hot ranking), the results (a sort and status bar above album cards, paged by the footer)
// or no results (the placeholder). Keywords, pages, filters and which answers still count live
// in HXASearchState.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HXABaseViewController.h"
#include "HXASearchRows.h"
#include "HXASearchState.h"
#include "HXASearchView.h"
#include "plat/ui/controls.h"
#include "plat/ui/table_view.h"

class HXASearchViewController : public HXABaseViewController,
                                public plat::ui::TableViewDataSource,
                                public plat::ui::TableViewDelegate,
                                public HXASearchViewDelegate,
                                public HXATagViewDelegate {
 public:
  static constexpr double kHotRowHeight = 76;
  static constexpr double kResultRowHeight = 76;
  static constexpr double kFilterBarHeight = 50;
  static constexpr double kTableBottomInset = 124;
  static constexpr const char* kSelectedBorderHex = "#4681F2";

  static std::shared_ptr<HXASearchViewController> create() { return std::make_shared<HXASearchViewController>(); }
  std::string className() const override { return "HXASearchViewController"; }

  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;
  void updateThemeColors() override;
  void updateLanguageText() override;

  // The face: 0 start page, 1 results, 2 no results.
  unsigned tableViewStyle() const { return state_.face(); }
  void setTableViewStyle(unsigned style);

  const HXASearchViewPtr& searchView();
  const plat::ui::ViewPtr& filterBar();
  const plat::ui::ButtonPtr& updateButton() { return filterButton(0); }
  const plat::ui::ButtonPtr& countButton() { return filterButton(1); }
  const plat::ui::ButtonPtr& allStatusButton() { return filterButton(2); }
  const plat::ui::ButtonPtr& ongoingButton() { return filterButton(3); }
  const plat::ui::ButtonPtr& completedButton() { return filterButton(4); }
  const std::shared_ptr<plat::ui::TableView>& tableView();
  const HXASearchState& state() const { return state_; }
  // The state itself, for tools that drive the screen without the service (benchmarks).
  HXASearchState& mutableState() { return state_; }

  // Actions.
  void searchAction(const std::string& text);
  void requestSearch(const std::string& keyword);
  void loadMoreSearch();
  void refresh();
  void requestHotSearch();
  void setupData();
  void setupHistoryData();
  void deleteAll();
  void resetFilters();
  void updateButtonTapped();
  void countButtonTapped();
  void allStatusButtonTapped();
  void ongoingButtonTapped();
  void completedButtonTapped();
  // What an answer or a failure does; one of an earlier search generation changes nothing.
  void firstPageAnswered(const HXASearchState::Request& request, const std::shared_ptr<HXASearchModel>& answer);
  void firstPageFailed(const HXASearchState::Request& request, const std::string& message);
  void nextPageAnswered(const HXASearchState::Request& request, const std::shared_ptr<HXASearchModel>& answer);
  void nextPageFailed(const HXASearchState::Request& request, const std::string& message);
  void hotSearchAnswered(const plat::Json& answer);

  // Search bar and tag delegates.
  void search(plat::ui::TextField& field) override;
  void cancel(plat::ui::Button& backButton) override;
  void clear(plat::ui::TextField& field) override;
  void handleSelectTag(const std::string& title) override;

  // Table data source and delegate.
  std::int64_t numberOfSectionsInTableView(plat::ui::TableView&) override { return state_.numberOfSections(); }
  std::int64_t numberOfRowsInSection(plat::ui::TableView&, std::int64_t) override { return 1; }
  plat::ui::TableViewCellPtr cellForRowAtIndexPath(plat::ui::TableView& table, plat::ui::IndexPath ip) override;
  std::optional<double> heightForRowAtIndexPath(plat::ui::TableView&, plat::ui::IndexPath ip) override;
  std::optional<double> heightForHeaderInSection(plat::ui::TableView&, std::int64_t section) override;
  std::optional<double> heightForFooterInSection(plat::ui::TableView&, std::int64_t) override { return 0.1; }
  plat::ui::ViewPtr viewForHeaderInSection(plat::ui::TableView&, std::int64_t section) override;
  plat::ui::ViewPtr viewForFooterInSection(plat::ui::TableView&, std::int64_t) override;
  void didSelectRowAtIndexPath(plat::ui::TableView& table, plat::ui::IndexPath ip) override;
  void scrollViewDidScroll(plat::ui::ScrollView&) override;

 private:
  const plat::ui::ButtonPtr& filterButton(std::size_t i);
  plat::ui::ButtonPtr createFilterButton(const std::string& title);
  void applyFilterButtonLook(const plat::ui::ButtonPtr& button);
  void setFilterButtonSelected(const plat::ui::ButtonPtr& button, bool selected);
  void showSortState(const plat::ui::ButtonPtr& button, const std::string& labelKey,
                     const std::optional<std::string>& order);
  void statusTapped(const plat::ui::ButtonPtr& button, const std::optional<std::string>& status);
  void filtersChanged();
  void pushAlbum(const std::string& albumId);
  // The height a tag view takes with the current history.
  double historyRowHeight();
  void sendSearch(const HXASearchState::Request& request, bool firstPage);
  // A failed search page of the newest generation: its message; face, results and filters stay.
  void failed(const std::string& message);
  // The search page in flight stops counting; its loading indicator and pull states end.
  void dropSearchInFlight();
  // The empty list's text: "error.empty" after a search that found nothing, else the
  // placeholder's own (network) text; kept for a language change.
  void setPlaceholderSaysNoResults(bool noResults);

  HXASearchState state_;
  HXASearchViewPtr searchView_;
  plat::ui::ViewPtr filterBar_;
  std::vector<plat::ui::ButtonPtr> filterButtons_;
  std::shared_ptr<plat::ui::TableView> tableView_;
  HXATagViewPtr historyTagView_;
  bool placeholderSaysNoResults_ = false;
};
