// The discover tab and the category album list in the running app against the stand-in
// service, driven through hit testing; requests are checked in the service's log.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HXAAlbumListTableViewCell.h"
#include "HXAAlbumViewController.h"
#include "HXAAppManager.h"
#include "HXATypeListViewController.h"
#include "HXATypeViewController.h"
#include "HXALocalizationManager.h"
#include "HXAThemeManager.h"
#include "MyColor.h"
#include "app_service_fixture.h"
#include "plat/json.h"
#include "plat/kits/empty_placeholder.h"
#include "plat/kits/progress_hud.h"
#include "plat/kits/refresh.h"
#include "plat/ui/ui.h"
#include "plat_test/scroll_robot.h"

namespace {

using namespace plat::ui;
using Row = HXATypeListState::Row;
using plat::kits::RefreshState;

constexpr double kPastListCache = 6 * 3600 + 1;

class DiscoverFlowTest : public vexo_test::AppServiceTest {
 protected:
  // Logged in with consent stored, launched; waits for the catalogue unless told not to.
  void launchLoggedIn(bool waitForCatalogue = true) {
    setConsent(true);
    logInAs("demo", "demo1234");
    launch();
    if (waitForCatalogue) {
      ASSERT_TRUE(waitFor([] { return HXAAppManager::sharedInstance()->filterModel() != nullptr; }));
    }
  }
  std::shared_ptr<HXATypeViewController> openDiscover() {
    EXPECT_TRUE(robot().tapTab(1));
    robot().settle();
    return std::dynamic_pointer_cast<HXATypeViewController>(robot().topController());
  }
  std::shared_ptr<HXATypeListViewController> shownList() {
    return std::dynamic_pointer_cast<HXATypeListViewController>(robot().topController());
  }
  // Taps the tile of that type name on the discover root and waits for the list's first page.
  std::shared_ptr<HXATypeListViewController> openTile(const std::string& typeName) {
    // The tile (the cell holding the name label) takes the tap.
    ViewPtr tile = robot().findText(typeName);
    while (tile && !std::dynamic_pointer_cast<CollectionViewCell>(tile)) tile = tile->superview();
    EXPECT_TRUE(robot().tap(tile)) << typeName;
    robot().settle();
    auto list = shownList();
    if (list) waitFor([&] { return list->state().albumModels().has_value(); });
    return list;
  }
  ButtonPtr chip(const std::shared_ptr<HXATypeListViewController>& list, Row row, const std::string& title) {
    for (const auto& b : list->buttons(row))
      if (b->currentTitle() == title) return b;
    ADD_FAILURE() << "no chip " << title;
    return nullptr;
  }
  void tapChip(const std::shared_ptr<HXATypeListViewController>& list, Row row, const std::string& title) {
    ASSERT_TRUE(robot().tap(chip(list, row, title))) << title;
    runUntilIdle();
  }
  static std::string lastPath() { return lastRequest("category_page").value("path", ""); }
  static std::vector<std::string> shownIds(const std::shared_ptr<HXATypeListViewController>& list) {
    std::vector<std::string> ids;
    if (const auto& albums = list->state().albumModels())
      for (const auto& a : *albums) ids.push_back(a->album_id.value_or(""));
    return ids;
  }
  static bool busy(const std::shared_ptr<HXATypeListViewController>& list) {
    for (const auto& hud : findViewsOf<plat::kits::ProgressHUD>(list->view()))
      if (!hud->isHiding()) return true;
    return false;
  }
  static RefreshState footerState(const std::shared_ptr<HXATypeListViewController>& list) {
    return plat::kits::footer(list->tableView())->state();
  }
  // One pull-up: the list placed 40 pt before its end, then dragged exactly to it and held
  // still, so the release neither flings nor bounces (which could start another pull-up).
  void pullUp(const std::shared_ptr<HXATypeListViewController>& list, bool deliver = true) {
    const auto& table = list->tableView();
    const double end = table->maxContentOffset().y;
    ASSERT_GT(end, 40);
    table->setContentOffset({0, end - 40});
    plat_test::dragScroll(robot(), table, -40);
    if (deliver) runUntilIdle();
  }
  // A choice made while a page loads: the busy indicator over the list takes the tap, so the
  // choice reaches the chip as its own action would (the guard against late answers stays
  // proven whichever way a choice arrives).
  void chooseWhileBusy(const std::shared_ptr<HXATypeListViewController>& list, Row row, const std::string& title) {
    ASSERT_TRUE(busy(list));
    const auto button = chip(list, row, title);
    ASSERT_TRUE(button);
    EXPECT_FALSE(robot().tap(button)) << "the busy indicator lets a tap through to " << title;
    EXPECT_FALSE(button->isSelected());
    button->sendActionsForControlEvents(ControlEvent::TouchUpInside);
    runUntilIdle();
  }
  // Runs `act` with the loop waiting only briefly for transfers, so answers stay in flight.
  void keepInFlight(const std::function<void()>& act) {
    platform().dispatcher().setExternalWaitLimit(0.02);
    act();
    platform().dispatcher().setExternalWaitLimit(30);
  }
  static plat::Json oneCategoryFilters() {
    std::ifstream in(std::string(VEXO_TEST_DATA_DIR) + "/one_category_filters.json");
    return plat::Json::parse(in);
  }
};

TEST_F(DiscoverFlowTest, CardsFillOnTheCatalogueAndASecondCardTileOpensItsCategory) {
  // No catalogue at launch.
  service().control().setFault("filters", serviceFault(500, "stand-in fault", 0, -1));
  launchLoggedIn(false);
  auto root = openDiscover();
  ASSERT_TRUE(root);
  EXPECT_EQ(root->navBar()->titleLabel()->text(), L("category.title"));
  EXPECT_EQ(root->filterModel(), nullptr);
  EXPECT_EQ(root->novelCardView()->titleLabel()->text(), "");
  EXPECT_EQ(root->storytellingCardView()->collectionView()->totalItems(), 0);
  const double tabBar = root->tabBarController()->tabBar()->frame().height();
  ASSERT_GT(tabBar, 0);
  EXPECT_DOUBLE_EQ(root->contentView()->frame().height(), tabBar + 707);
  EXPECT_DOUBLE_EQ(root->scrollView()->contentSize().height, tabBar + 707);
  EXPECT_EQ(root->novelCardView()->frame(), (Rect{20, 12, ctx().profile().width - 40, 280}));
  EXPECT_DOUBLE_EQ(root->storytellingCardView()->frame().y(), 304);

  // The catalogue arrives: "filter_data_loaded" fills both cards, novels first.
  service().control().clearFaults();
  HXAAppManager::sharedInstance()->precacheAPIsWithCompletion(nullptr);
  ASSERT_TRUE(waitFor([&] { return !root->storytellingCardView()->titleLabel()->text().empty(); }));
  EXPECT_EQ(root->novelCardView()->titleLabel()->text(), L("category.novel"));
  EXPECT_EQ(root->storytellingCardView()->titleLabel()->text(), L("category.storytelling"));
  EXPECT_EQ(root->novelCardView()->collectionView()->totalItems(), 3);

  // A later catalogue with one category refills the first card; the second keeps its own.
  service().control().setFilters(oneCategoryFilters());
  advance(13 * 3600);
  HXAAppManager::sharedInstance()->precacheAPIsWithCompletion(nullptr);
  ASSERT_TRUE(waitFor([&] { return root->novelCardView()->collectionView()->totalItems() == 12; }));
  EXPECT_EQ(root->storytellingCardView()->titleLabel()->text(), L("category.storytelling"));
  EXPECT_EQ(root->storytellingCardView()->collectionView()->totalItems(), 3);

  // A second-card tile opens the list on that card's category and the tapped type; the tab
  // bar stays.
  auto list = openTile("历史");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->state().categoryId(), "1");
  EXPECT_EQ(list->state().typeId(), "21");
  EXPECT_EQ(lastPath(), "/api/category/types/21/comprehensive/p1");
  EXPECT_FALSE(list->hidesBottomBarWhenPushed());
  EXPECT_FALSE(list->tabBarController()->tabBar()->isHidden());
  EXPECT_EQ(shownIds(list), (std::vector<std::string>{"104", "109"}));
}

TEST_F(DiscoverFlowTest, PlainInitAsksForTheFirstCategoryAndSortOnly) {
  launchLoggedIn();
  auto root = openDiscover();
  ASSERT_TRUE(root);
  root->navigationController()->pushViewController(HXATypeListViewController::create(), true);
  robot().settle();
  auto list = shownList();
  ASSERT_TRUE(list);
  ASSERT_TRUE(waitFor([&] { return list->state().albumModels().has_value(); }));
  EXPECT_EQ(lastPath(), "/api/category/categories/2/comprehensive/p1");
  EXPECT_TRUE(chip(list, Row::Category, L("category.novel"))->isSelected());
  EXPECT_TRUE(chip(list, Row::Sort, "综合")->isSelected());
  EXPECT_TRUE(chip(list, Row::Type, "全部分类")->isSelected());
  EXPECT_TRUE(chip(list, Row::Status, "全部状态")->isSelected());
  EXPECT_EQ(list->state().albumCount(), 10u);
  EXPECT_EQ(footerState(list), RefreshState::Idle);
}

TEST_F(DiscoverFlowTest, ChipsChangeTheRequestAndRebuildTheTypeRow) {
  launchLoggedIn();
  openDiscover();
  auto list = openTile("玄幻");
  ASSERT_TRUE(list);
  EXPECT_EQ(lastPath(), "/api/category/types/11/comprehensive/p1");
  EXPECT_TRUE(chip(list, Row::Type, "玄幻")->isSelected());
  EXPECT_FALSE(chip(list, Row::Type, "玄幻")->viewWithTag(HXATypeListViewController::kIndicatorTag)->isHidden());

  // Another category: no type, the type row rebuilt with that category's types and "全部分类"
  // selected at offset 0 (the row is narrow); the busy indicator shows until the answer.
  service().control().setFault("category_page", serviceFault(0, "", 2000));
  keepInFlight([&] {
    ASSERT_TRUE(robot().tap(chip(list, Row::Category, L("category.storytelling"))));
    advance(0.3);
    EXPECT_TRUE(busy(list));
  });
  runUntilIdle();
  advance(1);
  EXPECT_FALSE(busy(list));
  EXPECT_EQ(lastPath(), "/api/category/categories/1/comprehensive/p1");
  std::vector<std::string> titles;
  for (const auto& b : list->buttons(Row::Type)) titles.push_back(b->currentTitle().value_or(""));
  EXPECT_EQ(titles, (std::vector<std::string>{"全部分类", "历史", "武侠", "公案"}));
  EXPECT_TRUE(chip(list, Row::Type, "全部分类")->isSelected());
  EXPECT_DOUBLE_EQ(list->rowScrollView(Row::Type)->contentOffset().x, 0);
  EXPECT_TRUE(chip(list, Row::Category, L("category.storytelling"))->isSelected());
  EXPECT_FALSE(chip(list, Row::Category, L("category.novel"))->isSelected());
  EXPECT_EQ(list->state().albumCount(), 6u);

  // A status sends its key, and the service answers the albums of that status.
  tapChip(list, Row::Status, "连载");
  EXPECT_EQ(lastPath(), "/api/category/categories/1/serial/comprehensive/p1");
  EXPECT_EQ(shownIds(list), (std::vector<std::string>{"105", "109", "120"}));
  // A repeat within the cache rule is answered from the response cache; after the rule the
  // service sees it, without a status.
  const int before = requestCount("category_page");
  tapChip(list, Row::Status, "全部状态");
  EXPECT_EQ(requestCount("category_page"), before);
  EXPECT_EQ(list->state().albumCount(), 6u);
  advance(kPastListCache);
  tapChip(list, Row::Status, "全部状态");
  EXPECT_EQ(requestCount("category_page"), before + 1);
  EXPECT_EQ(lastPath(), "/api/category/categories/1/comprehensive/p1");
  tapChip(list, Row::Status, "连载");
  tapChip(list, Row::Sort, "最新");
  EXPECT_EQ(lastPath(), "/api/category/categories/1/serial/new/p1");
  EXPECT_EQ(shownIds(list), (std::vector<std::string>{"120", "109", "105"}));
}

TEST_F(DiscoverFlowTest, ChipsFindTheirCategoryAndTypeByPosition) {
  struct Case {
    const char* name;
    plat::Json categories;  // null: the catalogue's own
    std::string category, categoryId, type, typeId;
  };
  const plat::Json textIds = plat::Json::array({
      {{"id", "novel_id"}, {"name", "小说"},
       {"types", {{{"id", "xh_id"}, {"key", "xuanhuan"}, {"name", "玄幻"}}, {{"id", "ds_id"}, {"key", "dushi"}, {"name", "都市"}}}}},
      {{"id", "story_id"}, {"name", "说书"},
       {"types", {{{"id", "ls_id"}, {"key", "lishi"}, {"name", "历史"}}, {{"id", "wx_id"}, {"key", "wuxia"}, {"name", "武侠"}}}}},
  });
  const Case rows[] = {
      {"numeric ids", nullptr, L("category.storytelling"), "1", "武侠", "22"},
      {"ids that are no numbers", textIds, "说书", "story_id", "武侠", "wx_id"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    if (!row.categories.is_null()) {
      plat::Json filters = oneCategoryFilters();
      filters["categories"] = row.categories;
      service().control().setFilters(filters);
    }
    launchLoggedIn();
    auto root = openDiscover();
    ASSERT_TRUE(root);
    root->navigationController()->pushViewController(HXATypeListViewController::create(), true);
    robot().settle();
    auto list = shownList();
    ASSERT_TRUE(list);
    ASSERT_TRUE(waitFor([&] { return requestCount("category_page") > 0 && !busy(list); }));

    tapChip(list, Row::Category, row.category);
    EXPECT_EQ(list->state().categoryId(), row.categoryId);
    EXPECT_EQ(lastPath(), "/api/category/categories/" + row.categoryId + "/comprehensive/p1");
    EXPECT_TRUE(chip(list, Row::Category, row.category)->isSelected());
    EXPECT_EQ(list->buttons(Row::Type).size(), 4u - (row.categories.is_null() ? 0 : 1));
    tapChip(list, Row::Type, row.type);
    EXPECT_EQ(list->state().typeId(), row.typeId);
    EXPECT_EQ(lastPath(), "/api/category/types/" + row.typeId + "/comprehensive/p1");
    EXPECT_TRUE(chip(list, Row::Type, row.type)->isSelected());
    EXPECT_FALSE(chip(list, Row::Type, "全部分类")->isSelected());
  }
}

TEST_F(DiscoverFlowTest, PullUpsAppendPagesAndAFailedOneIsAskedAgain) {
  launchLoggedIn();
  openDiscover();
  auto list = openTile("都市");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->state().albumCount(), 10u);
  EXPECT_EQ(footerState(list), RefreshState::Idle);

  pullUp(list);
  EXPECT_EQ(lastPath(), "/api/category/types/12/comprehensive/p2");
  EXPECT_EQ(list->state().albumCount(), 20u);
  EXPECT_EQ(list->state().page(), 2);

  // A failed pull-up: a toast, the list kept, and the next pull-up asks for the same page.
  service().control().setFault("category_page", serviceFault(500, "分页失败"));
  pullUp(list);
  EXPECT_EQ(lastPath(), "/api/category/types/12/comprehensive/p3");
  EXPECT_EQ(toastTexts().size(), 1u);
  EXPECT_EQ(list->state().albumCount(), 20u);
  EXPECT_EQ(list->state().page(), 2);
  EXPECT_EQ(footerState(list), RefreshState::Idle);
  advance(2.5);
  pullUp(list);
  EXPECT_EQ(lastPath(), "/api/category/types/12/comprehensive/p3");
  EXPECT_EQ(list->state().albumCount(), 30u);
  EXPECT_EQ(list->tableView()->numberOfSections(), 30);

  // A one-page choice ends in the no-more-data state at once; another choice readies the
  // footer again.
  tapChip(list, Row::Type, "玄幻");
  EXPECT_EQ(list->state().albumCount(), 3u);
  EXPECT_EQ(footerState(list), RefreshState::NoMoreData);
  tapChip(list, Row::Type, "都市");
  EXPECT_EQ(footerState(list), RefreshState::Idle);
  EXPECT_EQ(list->state().albumCount(), 10u);
}

TEST_F(DiscoverFlowTest, AnotherChipShowsItsFirstPageFromTheTop) {
  launchLoggedIn();
  openDiscover();
  auto list = openTile("都市");
  ASSERT_TRUE(list);
  const auto& table = list->tableView();
  // Pulled up to later pages, then another sort or status: the new first page is what shows.
  struct Case {
    Row row;
    std::string chip;
    int pages;
  };
  for (const Case& c : {Case{Row::Status, "连载", 2}, Case{Row::Status, "完结", 4}, Case{Row::Sort, "最热", 2}}) {
    SCOPED_TRACE(c.chip);
    for (int i = 0; i < c.pages; ++i) pullUp(list);
    ASSERT_EQ(list->state().albumCount(), static_cast<std::size_t>(10 * (c.pages + 1)));
    table->setContentOffset(table->maxContentOffset());
    tapChip(list, c.row, c.chip);
    ASSERT_EQ(list->state().albumCount(), 10u);
    EXPECT_EQ(table->contentOffset(), table->minContentOffset());
    auto rows = table->indexPathsForVisibleRows();
    ASSERT_FALSE(rows.empty()) << "the list shows nothing";
    EXPECT_EQ(rows.front().section, 0);
  }
}

TEST_F(DiscoverFlowTest, EmptyAndFailedFirstPages) {
  launchLoggedIn();
  openDiscover();
  auto list = openTile("玄幻");
  ASSERT_TRUE(list);
  auto placeholder = plat::kits::EmptyPlaceholder::of(list->tableView());
  EXPECT_FALSE(placeholder->isShowing());

  // Every album of this type is ongoing: the finished ones are none.
  tapChip(list, Row::Status, "完结");
  EXPECT_EQ(list->state().albumCount(), 0u);
  EXPECT_TRUE(placeholder->isShowing());
  EXPECT_EQ(placeholder->effectiveText(), L("error.empty"));
  EXPECT_EQ(placeholder->effectiveImage(), nullptr);
  tapChip(list, Row::Status, "全部状态");
  EXPECT_FALSE(placeholder->isShowing());
  EXPECT_EQ(list->state().albumCount(), 3u);

  // A failed first page: its message as a toast, the list as it was.
  service().control().setFault("category_page", serviceFault(500, "分类失败"));
  tapChip(list, Row::Sort, "最热");
  ASSERT_EQ(toastTexts().size(), 1u);
  EXPECT_FALSE(toastTexts()[0].empty());
  EXPECT_EQ(list->state().albumCount(), 3u);
  EXPECT_FALSE(busy(list));
  EXPECT_FALSE(placeholder->isShowing());

  // Leaving the screen makes "error.network" the placeholder kit's shared text.
  plat::kits::EmptyPlaceholder::defaults().text = "x";
  list->navigationController()->popViewControllerAnimated(true);
  robot().settle();
  EXPECT_EQ(plat::kits::EmptyPlaceholder::defaults().text, L("error.network"));
}

TEST_F(DiscoverFlowTest, AnswersOfAnEarlierChoiceChangeNothing) {
  launchLoggedIn();
  openDiscover();
  auto list = openTile("历史");
  ASSERT_TRUE(list);
  ASSERT_TRUE(robot().tap(chip(list, Row::Category, L("category.storytelling"))));
  runUntilIdle();
  ASSERT_EQ(list->state().albumCount(), 6u);
  advance(kPastListCache);

  // Two quick sort choices: the first answer comes last and is dropped.
  service().control().setFault("category_page", serviceFault(0, "", 1500));
  keepInFlight([&] {
    ASSERT_TRUE(robot().tap(chip(list, Row::Sort, "最热")));
    chooseWhileBusy(list, Row::Sort, "最新");
  });
  runUntilIdle();
  runUntilIdle();
  EXPECT_EQ(shownIds(list), (std::vector<std::string>{"121", "120", "109", "106", "105", "104"}));
  EXPECT_TRUE(chip(list, Row::Sort, "最新")->isSelected());

  // A failure of an earlier choice shows nothing.
  advance(kPastListCache);
  service().control().setFault("category_page", serviceFault(500, "迟到的失败", 1500));
  keepInFlight([&] {
    ASSERT_TRUE(robot().tap(chip(list, Row::Sort, "综合")));
    chooseWhileBusy(list, Row::Status, "完结");
  });
  runUntilIdle();
  runUntilIdle();
  EXPECT_TRUE(toastTexts().empty());
  EXPECT_EQ(shownIds(list), (std::vector<std::string>{"104", "106", "121"}));

  // A late pull-up of another choice appends nothing.
  tapChip(list, Row::Status, "全部状态");
  tapChip(list, Row::Category, L("category.novel"));
  ASSERT_EQ(list->state().albumCount(), 10u);
  service().control().setFault("category_page", serviceFault(0, "", 2000));
  keepInFlight([&] {
    pullUp(list, false);
    EXPECT_EQ(plat::kits::footer(list->tableView())->state(), RefreshState::Refreshing);
    ASSERT_TRUE(robot().tap(chip(list, Row::Type, "玄幻")));
  });
  runUntilIdle();
  runUntilIdle();
  EXPECT_EQ(list->state().albumCount(), 3u);
  EXPECT_EQ(list->tableView()->numberOfSections(), 3);
  EXPECT_EQ(footerState(list), RefreshState::NoMoreData);
}

TEST_F(DiscoverFlowTest, AnAlbumOpensItsPageWithoutTheTabBarAndBackReturns) {
  launchLoggedIn();
  openDiscover();
  auto list = openTile("历史");
  ASSERT_TRUE(list);
  auto cell = list->tableView()->cellForRowAtIndexPath(IndexPath::forRow(0, 1));
  ASSERT_TRUE(cell);
  EXPECT_EQ(std::dynamic_pointer_cast<HXAAlbumListTableViewCell>(cell)->albumContentView()->titleLabel()->text(),
            "旧城风物");
  ASSERT_TRUE(robot().tap(cell));
  robot().settle();
  auto page = std::dynamic_pointer_cast<HXAAlbumViewController>(robot().topController());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->album_id_s(), "109");
  EXPECT_TRUE(page->hidesBottomBarWhenPushed());
  page->navigationController()->popViewControllerAnimated(true);
  robot().settle();
  EXPECT_EQ(robot().topController(), list);
}

}  // namespace

namespace {

TEST_F(DiscoverFlowTest, LanguageAndThemeChangesReachCardsAndChips) {
  launchLoggedIn();
  auto root = openDiscover();
  ASSERT_TRUE(root);
  // The card titles follow a language change at once.
  HXALocalizationManager::sharedManager()->setCurrentLanguage(2);
  runUntilIdle();
  EXPECT_EQ(root->navBar()->titleLabel()->text(), "Categories");
  EXPECT_EQ(root->novelCardView()->titleLabel()->text(), "Audio Novels");
  EXPECT_EQ(root->storytellingCardView()->titleLabel()->text(), "Storytelling");

  // Chips start white with black titles in either theme, and take the theme's colours at the
  // first theme change; a rebuilt type row starts white again.
  HXAThemeManager::sharedManager()->setThemeMode(1);
  auto list = openTile("玄幻");
  ASSERT_TRUE(list);
  const auto sortChip = chip(list, Row::Sort, "综合");
  EXPECT_TRUE(sortChip->backgroundColor()->near(Color::whiteColor()));
  EXPECT_TRUE(sortChip->titleColorForState(ControlState::Normal)->near(Color::black()));
  EXPECT_TRUE(list->filterContainerView()->backgroundColor()->near(colorFromHexString("#2C2C2E")));
  HXAThemeManager::sharedManager()->setThemeMode(0);
  HXAThemeManager::sharedManager()->setThemeMode(1);
  runUntilIdle();
  EXPECT_TRUE(sortChip->backgroundColor()->near(colorFromHexString("#2C2C2E")));
  EXPECT_TRUE(sortChip->titleColorForState(ControlState::Normal)->near(Color::whiteColor()));
  EXPECT_TRUE(sortChip->titleColorForState(ControlState::Selected)->near(colorFromHexString("#4681F2")));
  EXPECT_TRUE(list->view()->backgroundColor()->near(colorFromHexString("#1C1C1E")));
  // The album cards handed out again after the theme's reload take the dark colours.
  auto card = std::dynamic_pointer_cast<HXAAlbumListTableViewCell>(list->tableView()->cellForRowAtIndexPath(IndexPath::forRow(0, 0)));
  ASSERT_TRUE(card);
  EXPECT_TRUE(card->albumContentView()->titleLabel()->textColor().near(Color::whiteColor()));
  EXPECT_TRUE(card->albumContentView()->authorLabel()->textColor().near(colorFromHexString("#999999")));
  tapChip(list, Row::Category, "Storytelling");
  EXPECT_TRUE(chip(list, Row::Type, "全部分类")->backgroundColor()->near(Color::whiteColor()));
  EXPECT_TRUE(chip(list, Row::Sort, "综合")->backgroundColor()->near(colorFromHexString("#2C2C2E")));
}

}  // namespace
