#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "kits_fixture.h"
#include "plat/kits/empty_placeholder.h"
#include "plat/kits/refresh.h"

using namespace plat::ui;
using namespace plat::kits;
using kits_fixture::List;

TEST(Refresh, PullPastTheThresholdRefreshesOnceAndEndingReturnsToIdle) {
  List l;
  int calls = 0;
  auto header = RefreshHeader::create([&] { ++calls; });
  header->setTitle("下拉可以刷新", RefreshState::Idle);
  header->setTitle("松开立即刷新", RefreshState::Pulling);
  header->setTitle("正在为您刷新", RefreshState::Refreshing);
  setHeader(l.table, header);
  EXPECT_EQ(plat::kits::header(l.table), header);

  // A short pull springs back without refreshing.
  plat_test::dragScroll(l.s.robot, l.table, 60, 0, false);
  EXPECT_EQ(header->state(), RefreshState::Idle);
  EXPECT_EQ(header->stateLabel()->text(), "下拉可以刷新");
  plat_test::releaseDrag(l.s.robot, l.table);
  l.s.robot.advance(0.5);
  EXPECT_EQ(calls, 0);
  EXPECT_NEAR(l.table->contentOffset().y, 0, 1e-6);

  // Past the threshold the title changes while held; the release refreshes.
  plat_test::dragScroll(l.s.robot, l.table, 160, 0, false);
  EXPECT_EQ(header->state(), RefreshState::Pulling);
  EXPECT_EQ(header->stateLabel()->text(), "松开立即刷新");
  plat_test::releaseDrag(l.s.robot, l.table);
  l.s.robot.advance(0.5);
  EXPECT_EQ(header->state(), RefreshState::Refreshing);
  EXPECT_EQ(header->stateLabel()->text(), "正在为您刷新");
  EXPECT_EQ(calls, 1);
  // The content rests below the header while it refreshes.
  EXPECT_NEAR(l.table->contentOffset().y, -RefreshHeader::kHeight, 1e-6);

  // Pulling again while refreshing starts nothing new.
  plat_test::pullToRefresh(l.s.robot, l.table);
  EXPECT_EQ(calls, 1);

  header->endRefreshing();
  l.s.robot.advance(0.5);
  EXPECT_EQ(header->state(), RefreshState::Idle);
  EXPECT_NEAR(l.table->contentInset().top, 0, 1e-9);
  EXPECT_NEAR(l.table->contentOffset().y, 0, 1e-6);

  // Programmatic start, removal and re-installation.
  header->beginRefreshing();
  l.s.robot.advance(0.5);
  EXPECT_EQ(calls, 2);
  header->endRefreshing();
  setHeader(l.table, nullptr);
  EXPECT_EQ(plat::kits::header(l.table), nullptr);
  plat_test::pullToRefresh(l.s.robot, l.table);
  EXPECT_EQ(calls, 2);
  setHeader(l.table, header);
  plat_test::pullToRefresh(l.s.robot, l.table);
  EXPECT_EQ(calls, 3);
}

// The kit's own titles follow the titles language, also on a footer already in its list and
// showing one of them; titles its owner set stay as set.
TEST(Refresh, KitTitlesFollowTheTitlesLanguageAndOwnerTitlesStay) {
  List l(30);
  setTitlesLanguage("zh-Hans");
  auto footer = RefreshFooter::create();
  setFooter(l.table, footer);
  footer->endRefreshingWithNoMoreData();
  auto owned = RefreshFooter::create();
  owned->setTitle("到底了", RefreshState::NoMoreData);
  auto header = RefreshHeader::create();
  struct Row {
    const char* language;
    const char *idle, *noMoreData, *headerIdle;
  };
  const Row rows[] = {
      {"zh-Hans", "上拉加载更多", "已经加载全部", "下拉可以刷新"},
      {"zh-Hant", "上拉載入更多", "已經載入全部", "下拉可以重新整理"},
      {"en", "Pull up to load more", "No more data", "Pull down to refresh"},
      {"fr", "Pull up to load more", "No more data", "Pull down to refresh"},  // unknown: English
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.language);
    setTitlesLanguage(row.language);
    EXPECT_EQ(footer->titleForState(RefreshState::Idle), row.idle);
    EXPECT_EQ(footer->stateLabel()->text(), row.noMoreData);
    EXPECT_EQ(owned->titleForState(RefreshState::Idle), row.idle);
    EXPECT_EQ(owned->titleForState(RefreshState::NoMoreData), "到底了");
    EXPECT_EQ(header->titleForState(RefreshState::Idle), row.headerIdle);
    // A footer made now starts in the language too.
    EXPECT_EQ(RefreshFooter::create()->titleForState(RefreshState::NoMoreData), row.noMoreData);
  }
}

TEST(Refresh, FooterLoadsAtTheEndAndShowsNoMoreData) {
  List l(30);
  int loads = 0;
  auto target = std::make_shared<plat::Object>();
  auto footer = RefreshFooter::create(target, [&] { ++loads; });
  footer->setTitle("已经加载全部", RefreshState::NoMoreData);
  setFooter(l.table, footer);
  EXPECT_NEAR(l.table->contentInset().bottom, RefreshFooter::kHeight, 1e-9);

  ASSERT_TRUE(plat_test::scrollToEnd(l.s.robot, l.table));
  EXPECT_EQ(footer->state(), RefreshState::Refreshing);
  EXPECT_EQ(loads, 1);
  // The page arrives: more rows, the footer ready again below them.
  l.rows->count = 60;
  l.table->reloadData();
  footer->endRefreshing();
  EXPECT_NEAR(footer->frame().y(), l.table->contentSize().height, 1e-9);
  ASSERT_TRUE(plat_test::scrollToEnd(l.s.robot, l.table));
  EXPECT_EQ(loads, 2);

  footer->endRefreshingWithNoMoreData();
  EXPECT_EQ(footer->stateLabel()->text(), "已经加载全部");
  plat_test::dragScroll(l.s.robot, l.table, 200);
  plat_test::dragScroll(l.s.robot, l.table, -200);
  EXPECT_EQ(loads, 2);
  footer->resetNoMoreData();
  EXPECT_EQ(footer->state(), RefreshState::Idle);

  // Hidden: no room and no loading.
  footer->setHidden(true);
  EXPECT_NEAR(l.table->contentInset().bottom, 0, 1e-9);
  plat_test::dragScroll(l.s.robot, l.table, 300);
  plat_test::scrollToEnd(l.s.robot, l.table);
  EXPECT_EQ(loads, 2);

  // A target that is gone: its action no longer runs.
  footer->setHidden(false);
  target.reset();
  plat_test::dragScroll(l.s.robot, l.table, 300);
  plat_test::scrollToEnd(l.s.robot, l.table);
  EXPECT_EQ(footer->state(), RefreshState::Refreshing);
  EXPECT_EQ(loads, 2);
}

// The mouse wheel at the end of a list with a load-more footer: the notch that arrives there only
// scrolls, the next one loads, and further notches at the same end load nothing more (also after
// a failed page) until the content has left its end; no-more-data and a hidden footer stop it. At
// the top the wheel never refreshes.
TEST(Refresh, TheWheelAtTheEndLoadsOncePerReachAndAtTheTopNeverRefreshes) {
  List l(30);
  int loads = 0, refreshes = 0;
  auto footer = RefreshFooter::create([&] { ++loads; });
  setFooter(l.table, footer);
  setHeader(l.table, RefreshHeader::create([&] { ++refreshes; }));
  const auto& table = l.table;
  // The notches that bring the content to its end, from where it rests now.
  auto notchesToEnd = [&] {
    return std::ceil((table->maxContentOffset().y - table->contentOffset().y) / ScrollView::kWheelStep);
  };
  struct Step {
    const char* name;
    std::function<void()> act;
    int loads;
    RefreshState state;
  };
  const Step steps[] = {
      {"down to the end", [&] { plat_test::wheel(l.s.robot, table, notchesToEnd()); }, 0, RefreshState::Idle},
      {"one notch more", [&] { plat_test::wheel(l.s.robot, table, 1); }, 1, RefreshState::Refreshing},
      {"more while it loads", [&] { plat_test::wheel(l.s.robot, table, 3); }, 1, RefreshState::Refreshing},
      {"the page failed: the same end again", [&] {
         footer->endRefreshing();
         plat_test::wheel(l.s.robot, table, 3);
       }, 1, RefreshState::Idle},
      {"up a notch and down past the end", [&] {
         plat_test::wheel(l.s.robot, table, -1);
         plat_test::wheel(l.s.robot, table, 2);
       }, 2, RefreshState::Refreshing},
      {"the page arrived: down to the new end and on", [&] {
         l.rows->count = 60;
         table->reloadData();
         footer->endRefreshing();
         plat_test::wheel(l.s.robot, table, notchesToEnd() + 1);
       }, 3, RefreshState::Refreshing},
      {"no more data", [&] {
         footer->endRefreshingWithNoMoreData();
         plat_test::wheel(l.s.robot, table, -1);
         plat_test::wheel(l.s.robot, table, 3);
       }, 3, RefreshState::NoMoreData},
      {"hidden", [&] {
         footer->resetNoMoreData();
         footer->setHidden(true);
         plat_test::wheel(l.s.robot, table, -1);
         plat_test::wheel(l.s.robot, table, 3);
       }, 3, RefreshState::Idle},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.act();
    l.s.p.runUntilIdle();
    EXPECT_EQ(loads, step.loads);
    EXPECT_EQ(footer->state(), step.state);
  }
  // The top: the wheel rests there and nothing refreshes.
  plat_test::wheel(l.s.robot, table, -200);
  l.s.p.runUntilIdle();
  EXPECT_NEAR(table->contentOffset().y, table->minContentOffset().y, 1e-9);
  EXPECT_EQ(refreshes, 0);

  // A list too short to scroll asks for more on a notch down, once.
  footer->setHidden(false);
  l.rows->count = 3;
  table->reloadData();
  ASSERT_NEAR(table->maxContentOffset().y, table->minContentOffset().y, 1e-9);
  EXPECT_TRUE(plat_test::wheel(l.s.robot, table, 2));
  l.s.p.runUntilIdle();
  EXPECT_EQ(loads, 4);
}

TEST(EmptyPlaceholder, ShowsOnEmptyListsWithDefaultsOrOverridesAndReloadsOnTap) {
  List l(0);
  EmptyPlaceholder::defaults().text = "Nothing here";
  auto p = EmptyPlaceholder::attach(l.table);
  EXPECT_EQ(EmptyPlaceholder::attach(l.table), p);
  EXPECT_TRUE(p->isShowing());
  EXPECT_EQ(p->label()->text(), "Nothing here");
  EmptyPlaceholder::defaults().image = Image::withColor(Color::red(), {60, 60});
  p->update();
  EXPECT_NE(p->imageView()->image(), nullptr);
  p->setImage(ImagePtr{});  // this list: no image
  p->setText("error.empty");
  EXPECT_EQ(p->imageView()->image(), nullptr);
  EXPECT_EQ(p->label()->text(), "error.empty");

  int reloads = 0;
  p->setReloadAction([&] { ++reloads; });
  l.s.robot.tap(p);
  EXPECT_EQ(reloads, 1);

  l.rows->count = 3;
  l.table->reloadData();
  EXPECT_FALSE(p->isShowing());
  l.rows->count = 0;
  l.table->deleteRowsAtIndexPaths({{0, 0}, {0, 1}, {0, 2}}, TableViewRowAnimation::Automatic);
  EXPECT_TRUE(p->isShowing());
}

// New defaults reach every live placeholder, whether its list is on the window or not (a screen
// below the top of a navigation stack, a tab not selected); one whose list has rows stays hidden.
TEST(EmptyPlaceholder, ChangedDefaultsReachListsOnAndOffTheWindow) {
  List l(0);
  EmptyPlaceholder::defaults().text = "网络异常";
  struct Case {
    const char* name;
    std::int64_t rows;
    bool onWindow;
  };
  const Case cases[] = {
      {"empty, on the window", 0, true},
      {"empty, off the window", 0, false},
      {"with rows, off the window", 3, false},
  };
  struct Shown {
    const Case* c;
    std::shared_ptr<kits_fixture::Rows> rows;
    TableViewPtr table;
    std::shared_ptr<EmptyPlaceholder> placeholder;
  };
  std::vector<Shown> shown;
  for (const auto& c : cases) {
    Shown s{&c, std::make_shared<kits_fixture::Rows>(), TableView::create({0, 0, 390, 700}), nullptr};
    s.rows->count = c.rows;
    s.table->registerClass<TableViewCell>("Row");
    s.table->setDataSource(s.rows);
    if (c.onWindow) l.s.root->addSubview(s.table);
    s.table->reloadData();
    s.placeholder = EmptyPlaceholder::attach(s.table);
    shown.push_back(s);
  }
  EmptyPlaceholder::defaults().text = "Network error";
  EmptyPlaceholder::defaultsChanged();
  for (const auto& s : shown) {
    SCOPED_TRACE(s.c->name);
    EXPECT_EQ(s.placeholder->label()->text(), "Network error");
    EXPECT_EQ(s.placeholder->isShowing(), s.c->rows == 0);
  }
}
