#pragma once
// The category album list: albums of one category page by page under four rows of filter
// chips (category, sort order, type, status). A pull-down or any filter change loads the first
// page again, a pull-up appends the next page; a tap on an album opens its album page. The
// choices, the pages and which answers still count live in HXATypeListState.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HXABaseViewController.h"
#include "HXATypeListState.h"
#include "plat/ui/controls.h"
#include "plat/ui/scroll_view.h"
#include "plat/ui/table_view.h"

class HXATypeListViewController : public HXABaseViewController,
                                  public plat::ui::TableViewDataSource,
                                  public plat::ui::TableViewDelegate {
 public:
  static constexpr double kPanelHeight = 175;
  static constexpr double kRowHeight = 76;
  static constexpr std::int64_t kIndicatorTag = 9999;
  static constexpr const char* kCellIdentifier = "HXAAlbumListTableViewCell";

  HXATypeListViewController(std::shared_ptr<HXAFilterModel> filterModel, std::optional<std::string> categoryId,
                            std::optional<std::string> typeId);
  // Plain init: the app manager's catalogue, its first category and first sort order.
  static std::shared_ptr<HXATypeListViewController> create();
  // initWithModel:category_id:type_id: (each may be none).
  static std::shared_ptr<HXATypeListViewController> initWithModel(std::shared_ptr<HXAFilterModel> filterModel,
                                                                  std::optional<std::string> categoryId,
                                                                  std::optional<std::string> typeId);
  std::string className() const override { return "HXATypeListViewController"; }

  void viewDidLoad() override;
  void viewWillLayoutSubviews() override;
  void viewDidDisappear(bool animated) override;
  void updateThemeColors() override;

  // Actions.
  void refresh();
  void searchCategoryList();
  void loadMoreSearch();
  void requestData();
  // What an answer or a failure of a first-page or a next-page request does; an answer of an
  // earlier generation changes nothing.
  void firstPageAnswered(const HXATypeListState::Request& request,
                         const std::shared_ptr<HXAFilterCategoryListModel>& answer);
  void firstPageFailed(const HXATypeListState::Request& request, const std::string& message);
  void nextPageAnswered(const HXATypeListState::Request& request,
                        const std::shared_ptr<HXAFilterCategoryListModel>& answer);
  void nextPageFailed(const HXATypeListState::Request& request, const std::string& message);
  void categoryButtonTapped(const plat::ui::ButtonPtr& button);
  void sortButtonTapped(const plat::ui::ButtonPtr& button);
  void typeButtonTapped(const plat::ui::ButtonPtr& button);
  void statusButtonTapped(const plat::ui::ButtonPtr& button);
  // Chips.
  void configureButton(const plat::ui::ButtonPtr& button);
  static void updateButtonSelection(const plat::ui::ButtonPtr& button, bool selected);
  void setupCategoryButtons();
  void setupSortButtons();
  void setupTypeButtons();
  void setupStatusButtons();

  const HXATypeListState& state() const { return state_; }
  // The state itself, for tools that drive the list without the service (benchmarks).
  HXATypeListState& mutableState() { return state_; }
  const std::shared_ptr<plat::ui::TableView>& tableView();
  const plat::ui::ViewPtr& filterContainerView() const { return filterContainer_; }
  const std::shared_ptr<plat::ui::ScrollView>& rowScrollView(HXATypeListState::Row row) const;
  const std::vector<plat::ui::ButtonPtr>& buttons(HXATypeListState::Row row) const;

  // Table data source and delegate.
  std::int64_t numberOfSectionsInTableView(plat::ui::TableView&) override;
  std::int64_t numberOfRowsInSection(plat::ui::TableView&, std::int64_t) override { return 1; }
  plat::ui::TableViewCellPtr cellForRowAtIndexPath(plat::ui::TableView& table, plat::ui::IndexPath ip) override;
  std::optional<double> heightForRowAtIndexPath(plat::ui::TableView&, plat::ui::IndexPath) override { return kRowHeight; }
  std::optional<double> heightForHeaderInSection(plat::ui::TableView&, std::int64_t) override { return 8; }
  std::optional<double> heightForFooterInSection(plat::ui::TableView&, std::int64_t) override { return 0.1; }
  plat::ui::ViewPtr viewForHeaderInSection(plat::ui::TableView&, std::int64_t) override;
  plat::ui::ViewPtr viewForFooterInSection(plat::ui::TableView&, std::int64_t) override;
  void didSelectRowAtIndexPath(plat::ui::TableView& table, plat::ui::IndexPath ip) override;

 private:
  struct ChipRow {
    HXATypeListState::Row row;
    double y;
    std::shared_ptr<plat::ui::ScrollView> scroll;
    std::vector<plat::ui::ButtonPtr> buttons;
  };
  ChipRow& chipRow(HXATypeListState::Row row);
  void buildRow(HXATypeListState::Row row);
  void chipTapped(HXATypeListState::Row row, const plat::ui::ButtonPtr& button);
  void centreSelectedTypeChip();
  void setupFilterView();
  void applyChipTheme(const plat::ui::ButtonPtr& button);
  double topOfList() const;

  HXATypeListState state_;
  std::shared_ptr<plat::ui::TableView> tableView_;
  plat::ui::ViewPtr filterContainer_;
  ChipRow rows_[4];
};
