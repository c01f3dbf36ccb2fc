// The home tab in the running app against the stand-in service: the feed's first load, the
// unchanged test, cached answers, the delayed refresh and the pull-down, failures, taps, and the
// home root's pager, theme, language and mini player. Requests are counted from the service's
// log; within "homepage_hours" (1 h) the pipeline answers from the response cache without a
// request, so the tests move the clock past it before counting.
#include <gtest/gtest.h>

#include "HXAAlbumListCollectionCell.h"
#include "HXAAlbumViewController.h"
#include "HXAApiKeyManager.h"
#include "HXAAppManager.h"
#include "HXAHomeContentPodcastViewController.h"
#include "HXAHomeViewController.h"
#include "HXALocalizationManager.h"
#include "HXAPodcastRankLists.h"
#include "HXATabBarPlayView.h"
#include "HXAThemeManager.h"
#include "MyColor.h"
#include "QVNetwork.h"
#include "app_service_fixture.h"
#include "plat/json.h"
#include "plat/kits/refresh.h"
#include "plat_test/scroll_robot.h"

namespace {

using namespace plat::ui;
using plat::Json;
using plat::kits::RefreshState;

constexpr const char* kNovel = "rank_recommend_novel";
constexpr const char* kPingshu = "rank_recommend_pingshu";
constexpr double kPastCacheRule = 3601;

vexo::service::Fault fault(const std::function<void(vexo::service::Fault&)>& set) {
  vexo::service::Fault f;
  set(f);
  return f;
}

class HomeFeedTest : public vexo_test::AppServiceTest {
 protected:
  // Logged in, with the bootstrap document stored; the mirrors answer 503, so the launch round's
  // warm-up requests stay out of the counts.
  void prepare() {
    setConsent(true);
    storeBootstrapDocument();
    logInAs("demo", "demo1234");
    failMirrors();
  }
  void failMirrors() {
    for (int i = 1; i <= 5; ++i) service().control().setMirror(i, vexo::service::MirrorMode::Status, 503);
  }
  std::shared_ptr<HXAHomeViewController> home() {
    return std::dynamic_pointer_cast<HXAHomeViewController>(robot().findController("HXAHomeViewController"));
  }
  std::shared_ptr<HXAHomeContentPodcastViewController> feed() {
    return std::dynamic_pointer_cast<HXAHomeContentPodcastViewController>(
        robot().findController("HXAHomeContentPodcastViewController"));
  }
  std::shared_ptr<HXAPodcastTabViewController> tab(std::size_t i) { return feed()->tabVCs().at(i); }
  std::string firstId(std::size_t i) { return tab(i)->firstAlbumId(); }
  // The album ids a list of the service holds now.
  Json serviceList(const char* endpoint, const char* list) { return service().control().rankLists()[endpoint][list]; }
  std::string serviceFirst(const char* endpoint, const char* list) { return serviceList(endpoint, list)[0].dump(); }
  bool filled(std::size_t i) { return !tab(i)->isSkeletonLoading() && !tab(i)->allData().empty(); }
  bool allFilled() {
    for (std::size_t i = 0; i < 5; ++i)
      if (!filled(i)) return false;
    return true;
  }
  void selectSubTab(std::size_t i) {
    ASSERT_TRUE(robot().tap(feed()->tabTitleView()->titleButtons().at(i)));
    ASSERT_EQ(feed()->currentTabIndex(), static_cast<std::int64_t>(i));
  }
  void pullDown(std::size_t i) {
    plat_test::pullToRefresh(robot(), tab(i)->collectionView());
    waitFor([&] { return !feed()->isLoadingNovel() && !feed()->isLoadingPingshu(); });
    runUntilIdle();
  }
  // Leaves the home tab for the discover tab and comes back: the feed disappears and appears.
  void revisit() {
    ASSERT_TRUE(robot().tapTab(1));
    ASSERT_TRUE(robot().tapTab(0));
  }
  int novel() { return requestCount(kNovel); }
  int pingshu() { return requestCount(kPingshu); }
};

TEST_F(HomeFeedTest, FirstLoadShowsSkeletonsThenFillsEverySubTabAlsoWithSubTabFourSelected) {
  prepare();
  // Both answers take three seconds of real time; the loop does not wait for them until told.
  service().control().setFault(kNovel, fault([](auto& f) { f.delayMs = 3000, f.count = 1; }));
  service().control().setFault(kPingshu, fault([](auto& f) { f.delayMs = 3000, f.count = 1; }));
  platform().dispatcher().setExternalWaitLimit(0);
  launch();
  ASSERT_TRUE(feed());
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(tab(i)->isSkeletonLoading());
    EXPECT_EQ(tab(i)->pages().itemCount(), 5);
  }
  auto shown = tab(0)->collectionView()->visibleCells();
  ASSERT_EQ(shown.size(), 5u);
  for (const auto& cell : shown) EXPECT_EQ(cell->reuseIdentifier(), "SkeletonCell");
  // The delayed refresh of the first appearance found both loads in flight: no request of its own.
  EXPECT_TRUE(feed()->isLoadingNovel());
  EXPECT_FALSE(feed()->hasPendingRefresh());

  selectSubTab(4);
  platform().dispatcher().setExternalWaitLimit(30);
  ASSERT_TRUE(waitFor([&] { return allFilled(); }));
  // With sub-tab 4 selected the 1004 answer still fills sub-tabs 0 to 3.
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(firstId(i), serviceFirst(kNovel, podcast_lists::kNovelListKeys[i]));
  EXPECT_EQ(firstId(4), serviceFirst(kPingshu, "hot"));
  EXPECT_EQ(tab(0)->allData().size(), 120u);
  EXPECT_EQ(tab(0)->displayedData().size(), 50u);
  EXPECT_TRUE(feed()->isInitialLoadDone());
  EXPECT_EQ(novel(), 1);
  EXPECT_EQ(pingshu(), 1);
}

TEST_F(HomeFeedTest, AnUnchangedFirstAlbumDropsTheWholeAnswer) {
  prepare();
  launch();
  ASSERT_TRUE(waitFor([&] { return allFilled(); }));
  const std::string hot = firstId(1);
  // Another "hot" list, but "latest" (sub-tab 0, selected) starts as before: nothing changes.
  Json reversed = serviceList(kNovel, "hot");
  std::reverse(reversed.begin(), reversed.end());
  service().control().setRankList(kNovel, "hot", reversed);
  advance(kPastCacheRule);
  pullDown(0);
  EXPECT_EQ(novel(), 2);
  EXPECT_EQ(firstId(1), hot);
  // A new first album in "latest": all four lists are applied, and sub-tab 0 is at the top.
  Json latest = serviceList(kNovel, "latest");
  latest.erase(latest.begin());
  service().control().setRankList(kNovel, "latest", latest);
  plat_test::dragScroll(robot(), tab(0)->collectionView(), -600);
  advance(kPastCacheRule);
  pullDown(0);
  EXPECT_EQ(novel(), 3);
  EXPECT_EQ(firstId(0), latest[0].dump());
  EXPECT_EQ(firstId(1), reversed[0].dump());
  EXPECT_EQ(tab(0)->allData().size(), 119u);
  EXPECT_EQ(tab(0)->collectionView()->contentOffset().y, tab(0)->collectionView()->minContentOffset().y);
}

// After the first fresh answer a cached one fills only the sub-tabs that show no albums yet (a
// page made after a login finds the lists its warm-up fetched in the cache only, and the other
// API's fresh answer may come first); shown albums are never replaced by a cached answer.
TEST_F(HomeFeedTest, CachedAnswersFillOnlySubTabsWithoutAlbumsOnceAFreshAnswerCame) {
  prepare();
  // 1005 fails at first; 1004 answers fresh.
  service().control().setFault(kPingshu, fault([](auto& f) { f.status = 503, f.detail = "评书榜单暂不可用", f.count = 1; }));
  launch();
  ASSERT_TRUE(waitFor([&] { return filled(0) && !feed()->isLoadingPingshu(); }));
  EXPECT_TRUE(tab(4)->isSkeletonLoading());
  ASSERT_TRUE(feed()->isInitialLoadDone());
  const std::string latest = firstId(0), hot = firstId(1);
  // Cached answers of both APIs that differ from the service's lists, valid under the cache rule.
  struct Cached {
    std::int64_t api;
    Json answer;
  } cached[] = {
      {HXAApiKeyRankRecommendPingshu, {{"items", {{"hot", {{{"id", 101}, {"title", "cached"}}}}}}}},
      {HXAApiKeyRankRecommendNovel,
       {{"items", {{"latest", {{{"id", 102}}}}, {"hot", {{{"id", 103}}}}, {"recommend", {{{"id", 104}}}}, {"serial", {{{"id", 105}}}}}}}},
  };
  for (const auto& c : cached) {
    auto url = HXAApiKeyManager::urlForApiKey(c.api);
    ASSERT_TRUE(url);
    QVNetwork::setHttpCache(c.answer, *url, Json::object());
    HXAApiKeyManager::updateCacheTimestampForApiKey(c.api, Json::object());
  }
  // Sub-tab 4, visited again: its delayed refresh is answered from the cache, which fills it.
  selectSubTab(4);
  revisit();
  advance(1.0);
  ASSERT_TRUE(waitFor([&] { return filled(4); }));
  EXPECT_EQ(firstId(4), "101");
  // Sub-tab 1, visited again: the cached 1004 answer leaves the albums shown in 0 to 3 alone.
  selectSubTab(1);
  revisit();
  advance(1.0);
  waitFor([&] { return !feed()->isLoadingNovel(); });
  runUntilIdle();
  EXPECT_EQ(firstId(0), latest);
  EXPECT_EQ(firstId(1), hot);
  EXPECT_EQ(novel(), 1);
  EXPECT_EQ(pingshu(), 1);

  // After a relaunch over the same files nothing fresh has arrived yet: both cached answers apply.
  relaunch();
  ASSERT_TRUE(waitFor([&] { return filled(0) && filled(4); }));
  EXPECT_EQ(novel(), 1);
  EXPECT_EQ(pingshu(), 1);
  EXPECT_EQ(firstId(0), "102");
  EXPECT_EQ(firstId(4), "101");
  EXPECT_FALSE(feed()->isInitialLoadDone());
}

TEST_F(HomeFeedTest, RefreshesTheShownSubTabOnlyAfterASecondAndOnPullDowns) {
  prepare();
  launch();
  ASSERT_TRUE(waitFor([&] { return allFilled(); }));
  struct Case {
    const char* name;
    std::function<void()> act;
    int novel, pingshu;  // requests it sends
  } cases[] = {
      {"switching sub-tabs", [&] { selectSubTab(2); selectSubTab(0); }, 0, 0},
      {"leaving at 0.9 s", [&] { revisit(); advance(0.9); robot().tapTab(1); advance(2); robot().tapTab(0); }, 0, 0},
      {"staying 1.0 s in sub-tab 2", [&] { selectSubTab(2); revisit(); advance(1.0); }, 1, 0},
      {"staying 1.0 s in sub-tab 4", [&] { selectSubTab(4); revisit(); advance(1.0); }, 0, 1},
      {"pull-down in sub-tab 4", [&] { selectSubTab(4); pullDown(4); }, 0, 1},
      {"pull-down in sub-tab 1", [&] { selectSubTab(1); pullDown(1); }, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Past the cache rule, and with the pending refresh of the last visit spent.
    advance(kPastCacheRule);
    const int n = novel(), p = pingshu();
    c.act();
    waitFor([&] { return !feed()->isLoadingNovel() && !feed()->isLoadingPingshu(); });
    runUntilIdle();
    EXPECT_EQ(novel() - n, c.novel);
    EXPECT_EQ(pingshu() - p, c.pingshu);
    for (std::size_t i = 0; i < 5; ++i)
      if (auto h = plat::kits::header(tab(i)->collectionView())) {
        EXPECT_FALSE(h->isRefreshing()) << i;
      }
  }
}

TEST_F(HomeFeedTest, AFailedFirstLoadKeepsTheSkeletonsAndShowsThePipelinesMessage) {
  prepare();
  service().control().setFault(kNovel, fault([](auto& f) { f.status = 500, f.detail = "榜单服务维护中"; }));
  service().control().setFault(kPingshu, fault([](auto& f) { f.status = 500, f.detail = "榜单服务维护中"; }));
  launch(false);
  // The pipeline's message of each failure (for a plain GET answered 500: the network text).
  EXPECT_EQ(toastTexts(), (std::vector<std::string>{L("error.network"), L("error.network")}));
  advance(kLaunchAnimationSeconds + 0.2);
  for (std::size_t i = 0; i < 5; ++i) EXPECT_TRUE(tab(i)->isSkeletonLoading()) << i;
  // Pull-downs are ignored and a skeleton cell opens nothing.
  const int n = novel();
  plat_test::pullToRefresh(robot(), tab(0)->collectionView());
  runUntilIdle();
  EXPECT_EQ(novel(), n);
  robot().tap(tab(0)->collectionView()->visibleCells().at(0));
  robot().settle();
  EXPECT_EQ(robot().topController()->className(), "HXAHomeViewController");
  // A later visit's refresh, with the service back, fills the selected API's sub-tabs.
  service().control().clearFaults();
  advance(kPastCacheRule);
  revisit();
  advance(1.0);
  ASSERT_TRUE(waitFor([&] { return filled(0); }));
  EXPECT_TRUE(filled(3));
  EXPECT_TRUE(tab(4)->isSkeletonLoading());
}

TEST_F(HomeFeedTest, AnswersWithoutUsableListsChangeNothingAndEndTheHeaders) {
  prepare();
  launch();
  ASSERT_TRUE(waitFor([&] { return allFilled(); }));
  struct Case {
    const char* name;
    std::function<void()> fault;
  } cases[] = {
      {"no dictionary", [&] { service().control().setFault(kNovel, fault([](auto& f) { f.body = vexo::service::FaultBody::Array; })); }},
      {"no items", [&] { service().control().setRankList(kNovel, "without_items", true); }},
      {"lists that are no arrays",
       [&] {
         for (const char* list : {"latest", "hot", "recommend", "serial"})
           service().control().setRankList(kNovel, list, "not a list");
       }},
  };
  std::vector<std::string> before;
  for (std::size_t i = 0; i < 4; ++i) before.push_back(firstId(i));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service().control().reset();
    failMirrors();
    c.fault();
    advance(kPastCacheRule);
    const int n = novel();
    pullDown(0);
    EXPECT_EQ(novel(), n + 1);
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(firstId(i), before[i]) << i;
      EXPECT_EQ(tab(i)->allData().size(), 120u) << i;
    }
    EXPECT_FALSE(plat::kits::header(tab(0)->collectionView())->isRefreshing());
    EXPECT_FALSE(feed()->isLoadingNovel());
  }
}

TEST_F(HomeFeedTest, ACardOpensItsAlbumPageWithoutTheTabBarAndTheListPagesOn) {
  prepare();
  launch();
  ASSERT_TRUE(waitFor([&] { return allFilled(); }));
  // The listener scrolls the 120 albums of "latest": 50, 100, 120.
  auto list = tab(0)->collectionView();
  std::vector<std::size_t> seen{tab(0)->displayedData().size()};
  for (int i = 0; i < 400 && seen.back() < 120; ++i) {
    plat_test::dragScroll(robot(), list, -500);
    advance(0.5);
    if (tab(0)->displayedData().size() != seen.back()) seen.push_back(tab(0)->displayedData().size());
  }
  EXPECT_EQ(seen, (std::vector<std::size_t>{50, 100, 120}));
  EXPECT_EQ(plat::kits::footer(list)->state(), RefreshState::NoMoreData);

  // The topmost card wholly on screen.
  std::shared_ptr<HXAAlbumListCollectionCell> card;
  for (const auto& c : list->visibleCells())
    if (auto cell = std::dynamic_pointer_cast<HXAAlbumListCollectionCell>(c);
        cell && cell->frame().minY() >= list->contentOffset().y && (!card || cell->frame().minY() < card->frame().minY()))
      card = cell;
  ASSERT_TRUE(card);
  const std::string id = card->albumModel()->album_id.value_or("");
  ASSERT_TRUE(robot().tap(card));
  robot().settle();
  auto page = std::dynamic_pointer_cast<HXAAlbumViewController>(robot().topController());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->album_id_s(), id);
  auto tabs = robot().findController("HXASysTabBarController");
  ASSERT_TRUE(tabs);
  EXPECT_TRUE(std::dynamic_pointer_cast<TabBarController>(tabs)->tabBar()->isHidden());
}

// The sub-tabs' load-more footers show the kit's own titles in the language the app shows, and
// take a new language in place.
TEST_F(HomeFeedTest, TheLoadMoreFootersSpeakTheAppsLanguage) {
  prepare();
  setLanguage(1);
  launch();
  ASSERT_TRUE(waitFor([&] { return allFilled(); }));
  struct Row {
    std::int64_t language;
    const char *idle, *noMoreData;
  };
  const Row rows[] = {
      {1, "上拉加载更多", "已经加载全部"},
      {3, "上拉載入更多", "已經載入全部"},
      {2, "Pull up to load more", "No more data"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.language);
    HXALocalizationManager::sharedManager()->setCurrentLanguage(row.language);
    runUntilIdle();
    // Sub-tab 0 since the launch; sub-tab 4 loads its list view after the change.
    if (row.language == 3) selectSubTab(4);
    EXPECT_EQ(tab(4)->isViewLoaded(), row.language != 1);
    for (std::size_t i : {0, 4}) {
      if (!tab(i)->isViewLoaded()) continue;
      auto footer = plat::kits::footer(tab(i)->collectionView());
      ASSERT_TRUE(footer) << i;
      EXPECT_EQ(footer->titleForState(RefreshState::Idle), row.idle) << i;
      EXPECT_EQ(footer->titleForState(RefreshState::NoMoreData), row.noMoreData) << i;
      EXPECT_EQ(footer->stateLabel()->text(),
                footer->state() == RefreshState::NoMoreData ? row.noMoreData : row.idle)
          << i;
    }
  }
}

// ---- the home root ----

TEST_F(HomeFeedTest, SwipingBetweenTheFeedAndTheSubscriptionsMakesEachAppearAgain) {
  prepare();
  launch();
  std::map<const void*, int> appeared;
  auto token = ctx().notifications().addObserver(HXABaseViewController::kViewControllerDidAppearNotification, nullptr,
                                                 nullptr, [&](const plat::Notification& n) { ++appeared[n.object]; });
  // A horizontal swipe on the feed's sub-tab bar (the lists below it page the sub-tabs).
  auto pager = home()->pageContentCollectionView();
  auto bar = feed()->tabTitleView()->convertRectTo(feed()->tabTitleView()->bounds(), nullptr);
  const double w = bar.width();
  auto swipe = [&](bool toNext) {
    Point from{toNext ? w * 0.85 : w * 0.15, bar.midY()}, to{toNext ? w * 0.15 : w * 0.85, bar.midY()};
    robot().drag(from, to, 8, 0.4);
    advance(1.0);
  };
  auto subscriptions = home()->childArr()[1];
  EXPECT_FALSE(subscriptions->isViewLoaded());  // loaded on its first display only
  swipe(true);
  EXPECT_EQ(pager->currentIndex(), 1);
  EXPECT_EQ(home()->pageTitleView()->selectedIndex(), 1);
  EXPECT_TRUE(subscriptions->isViewLoaded());
  EXPECT_EQ(appeared[subscriptions.get()], 1);
  EXPECT_FALSE(feed()->isViewAppear());
  swipe(false);
  EXPECT_EQ(pager->currentIndex(), 0);
  EXPECT_TRUE(feed()->isViewAppear());
  EXPECT_EQ(appeared[feed().get()], 1);  // counted from after the launch
  swipe(true);
  EXPECT_EQ(appeared[subscriptions.get()], 2);
  ctx().notifications().removeObserver(token);
}

TEST_F(HomeFeedTest, ThemeAndLanguageChangesWhileTheTabIsHidden) {
  prepare();
  setLanguage(1);
  launch();
  ASSERT_TRUE(waitFor([&] { return allFilled(); }));
  auto root = home();
  auto titles = root->pageTitleView();
  ASSERT_TRUE(robot().tap(titles->titleButtons()[1]));
  advance(0.5);
  ASSERT_TRUE(robot().tapTab(1));

  HXAThemeManager::sharedManager()->toggleThemeMode();
  HXALocalizationManager::sharedManager()->setCurrentLanguage(2);
  const Color dark = colorFromHexString("#12161F");
  EXPECT_TRUE(root->navigationView()->backgroundColor()->near(dark));
  EXPECT_TRUE(root->searchBarContainer()->backgroundColor()->near(Color::white(1, 0.2)));
  EXPECT_TRUE(root->pageContentCollectionView()->backgroundColor()->near(colorFromHexString("#1C1C1E")));
  for (std::size_t i = 0; i < 2; ++i)  // the children whose views have loaded
    EXPECT_TRUE(root->childArr()[i]->view()->backgroundColor()->near(colorFromHexString("#1C1C1E"))) << i;
  EXPECT_TRUE(feed()->tabTitleView()->backgroundColor()->near(colorFromHexString("#1C1C1E")));
  EXPECT_TRUE(tab(0)->view()->backgroundColor()->near(colorFromHexString("#1C1C1E")));
  EXPECT_FALSE(root->childArr()[2]->isViewLoaded());

  // Titles renamed in place, the selection kept.
  EXPECT_EQ(root->pageTitleView(), titles);
  EXPECT_EQ(titles->selectedIndex(), 1);
  EXPECT_EQ(root->pageContentCollectionView()->currentIndex(), 1);
  const char* keys[] = {"home.podcast", "home.subscribe", "home.collect", "home.download"};
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(titles->titleButtons()[i]->currentTitle(), L(keys[i]));
  EXPECT_EQ(titles->titleButtons()[0]->currentTitle(), "Featured");
  auto label = std::dynamic_pointer_cast<Label>(root->searchBarContainer()->viewWithTag(HXAHomeViewController::kSearchLabelTag));
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text(), L("search.placeholder"));
  EXPECT_EQ(feed()->tabTitleView()->titleButtons()[4]->currentTitle(), L("home.tab.pingshu"));
}

TEST_F(HomeFeedTest, ThePillOpensSearchAndComingBackShowsTheMiniPlayer) {
  prepare();
  launch();
  robot().tap(robot().findTag(HXAHomeViewController::kSearchLabelTag));
  EXPECT_EQ(robot().topController()->className(), "HXASearchViewController");  // pushed without animation
  auto mini = HXAAppManager::sharedInstance()->tabBarPlayView();
  mini->setHidden(true);
  robot().swipeBack();
  robot().settle();
  EXPECT_EQ(robot().topController()->className(), "HXAHomeViewController");
  EXPECT_FALSE(mini->isHidden());
  EXPECT_TRUE(home()->isNavBarHidden());
}

}  // namespace
