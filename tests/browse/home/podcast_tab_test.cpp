// One podcast sub-tab on its own in a window: paging by 50 as the listener scrolls, the footer's
// states, skeleton mode, replacing the list, data given before the view loads, taps.
#include "HXAPodcastTabViewController.h"

#include <gtest/gtest.h>

#include "HXAAlbumListCollectionCell.h"
#include "HXAAlbumViewController.h"
#include "plat/kits/nav_bar.h"
#include "plat/kits/refresh.h"
#include "plat/ui/ui.h"
#include "plat_test/robot.h"
#include "plat_test/scroll_robot.h"
#include "plat_test/test_platform.h"

namespace {

using namespace plat::ui;
using plat::kits::RefreshState;
using Albums = std::vector<std::shared_ptr<HXAAlbumModel>>;

// Makes n albums with consecutive text ids from firstId and titles "Album <id>"; makeAlbums(3, 40)
// gives ids "40", "41" and "42".
Albums makeAlbums(int n, int firstId = 1) {
  Albums out;
  for (int i = 0; i < n; ++i) {
    auto a = std::make_shared<HXAAlbumModel>();
    a->album_id = std::to_string(firstId + i);
    a->title = "Album " + std::to_string(firstId + i);
    out.push_back(a);
  }
  return out;
}

class PodcastTabTest : public ::testing::Test {
 protected:
  // Wraps the sub-tab in a navigation controller inside a key window and runs until idle, so its
  // view is loaded and laid out. Tests that prepare the tab before calling this exercise the
  // not-yet-loaded path.
  void show() {
    nav_ = plat::kits::NavBarNavigationController::create(tab_);
    window_ = Window::create();
    window_->setRootViewController(nav_);
    window_->makeKeyAndVisible();
    robot_.runUntilIdle();
  }
  void TearDown() override { window_.reset(); }
  const std::shared_ptr<CollectionView>& list() { return tab_->collectionView(); }
  std::shared_ptr<plat::kits::RefreshFooter> footer() { return plat::kits::footer(list()); }
  std::shared_ptr<plat::kits::RefreshHeader> header() { return plat::kits::header(list()); }
  // Scrolls down a page at a time until the sub-tab shows more albums or nothing more comes;
  // answers how many it shows then.
  std::size_t scrollForMore() {
    // The loop ends as soon as the shown count changes, so each call observes at most one
    // load-more.
    const std::size_t before = tab_->displayedData().size();
    for (int i = 0; i < 200 && tab_->displayedData().size() == before; ++i) {
      // remaining is the distance to the bottom. The upward drag is remaining + 40, clamped to 40
      // to 500 points: 1000 remaining drags 500, and 0 remaining drags 40, pulling past the end
      // where the footer loads.
      double remaining = list()->maxContentOffset().y - list()->contentOffset().y;
      plat_test::dragScroll(robot_, list(), -std::max(40.0, std::min(remaining + 40, 500.0)));
      robot_.advance(0.5);
      // Once at the bottom with the footer reporting no more data, further drags change nothing,
      // so the loop stops instead of running all 200 tries.
      if (remaining <= 0.5 && footer()->state() == RefreshState::NoMoreData) break;
    }
    return tab_->displayedData().size();
  }
  // Album ids of the cells on screen, top first.
  std::vector<std::string> shownIds() {
    std::vector<std::pair<double, std::string>> cells;
    for (const auto& c : list()->visibleCells())
      if (auto cell = std::dynamic_pointer_cast<HXAAlbumListCollectionCell>(c); cell && cell->albumModel())
        cells.push_back({cell->frame().y(), cell->albumModel()->album_id.value_or("")});
    // Pairs sort by their y first, which gives top-first order whatever order visibleCells
    // returns.
    std::sort(cells.begin(), cells.end());
    std::vector<std::string> ids;
    for (const auto& c : cells) ids.push_back(c.second);
    return ids;
  }

  plat_test::TestPlatform p_;
  plat_test::Robot robot_{p_};
  // A fresh tab per test; ASecondListWhileScrolledDeepShowsItsFirst50 also replaces it before each
  // show().
  std::shared_ptr<HXAPodcastTabViewController> tab_ = HXAPodcastTabViewController::create();
  std::shared_ptr<NavigationController> nav_;
  WindowPtr window_;
};

TEST_F(PodcastTabTest, PagesBy50AsTheListenerScrollsAndEndsWithNoMoreData) {
  // shown holds the count at first and after each load-more. noMoreAtFirst holds only when the
  // first page is the whole list: 50 of 50. With 51 albums the footer can still load, and one
  // scroll adds the 51st.
  struct Case {
    int albums;
    std::vector<std::size_t> shown;  // at first, then after each load-more
    bool noMoreAtFirst;
  } cases[] = {
      {120, {50, 100, 120}, false},
      {50, {50}, true},
      {51, {50, 51}, false},
      {0, {0}, false},
  };
  show();
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.albums) + " albums");
    // The same tab serves every case; replacing the data restarts at the first page.
    tab_->replaceAllDataAndScrollToTop(makeAlbums(c.albums));
    robot_.runUntilIdle();
    ASSERT_EQ(tab_->displayedData().size(), c.shown[0]);
    EXPECT_EQ(list()->numberOfItemsInSection(0), static_cast<std::int64_t>(c.shown[0]));
    EXPECT_FALSE(tab_->isSkeletonLoading());
    ASSERT_TRUE(header());  // normal mode has its pull-down, also with an empty list
    ASSERT_TRUE(footer());
    EXPECT_FALSE(footer()->isHidden());
    EXPECT_EQ(footer()->state() == RefreshState::NoMoreData, c.noMoreAtFirst);
    for (std::size_t i = 1; i < c.shown.size(); ++i) EXPECT_EQ(scrollForMore(), c.shown[i]);
    // At the end a further scroll changes nothing; a load-more there answers no more data
    // (for the empty list too).
    EXPECT_EQ(scrollForMore(), c.shown.back());
    EXPECT_EQ(footer()->state(), RefreshState::NoMoreData);
    // The page count is the album count divided by 50, rounded up: 120 gives 3, 51 gives 2, 50
    // gives 1 and 0 gives 0.
    EXPECT_EQ(tab_->currentPage(), (c.albums + 49) / 50);
  }
}

TEST_F(PodcastTabTest, ASecondListWhileScrolledDeepShowsItsFirst50) {
  for (bool toTop : {false, true}) {
    SCOPED_TRACE(toTop ? "replaceAllDataAndScrollToTop" : "replaceAllData");
    // A fresh tab per pass, so the second pass does not start from the first pass's scroll and
    // page state; show() builds a new navigation controller and window around it.
    tab_ = HXAPodcastTabViewController::create();
    show();
    tab_->replaceAllData(makeAlbums(120));
    robot_.runUntilIdle();
    scrollForMore();
    scrollForMore();
    ASSERT_EQ(tab_->displayedData().size(), 120u);
    const double deep = list()->contentOffset().y;
    // Rows are taken as 84 points tall, so an offset past 50 * 84 lies beyond the first page.
    ASSERT_GT(deep, 50 * 84.0);
    auto replaced = makeAlbums(120, 1000);
    if (toTop) tab_->replaceAllDataAndScrollToTop(replaced);
    else tab_->replaceAllData(replaced);
    robot_.runUntilIdle();
    // Either replacement shows only the first 50 of the new list and makes the footer able to load
    // again.
    EXPECT_EQ(tab_->displayedData().size(), 50u);
    EXPECT_EQ(tab_->firstAlbumId(), "1000");
    EXPECT_NE(footer()->state(), RefreshState::NoMoreData);
    if (toTop) {
      EXPECT_EQ(list()->contentOffset().y, list()->minContentOffset().y);
      auto ids = shownIds();
      ASSERT_FALSE(ids.empty());
      EXPECT_EQ(ids.front(), "1000");
    } else {
      // Without the scroll to top the offset is not reset; it stays as far down as the 50-row
      // content allows.
      EXPECT_GT(list()->contentOffset().y, 0);  // where the shorter list lets it stay
    }
  }
}

TEST_F(PodcastTabTest, SkeletonModeShowsFivePlaceholdersWithoutPullDownOrLoadMore) {
  int pulls = 0;
  tab_->setOnPullToRefresh([&] { ++pulls; });
  // Called before the view exists, so the test checks that only the flag is set and the view is
  // still unloaded.
  tab_->showSkeletonLoading();  // before the view loads: only the flag
  EXPECT_TRUE(tab_->isSkeletonLoading());
  EXPECT_FALSE(tab_->isViewLoaded());
  show();
  // Five placeholder items, with no data given.
  EXPECT_EQ(list()->numberOfItemsInSection(0), 5);
  auto cells = list()->visibleCells();
  ASSERT_EQ(cells.size(), 5u);
  for (const auto& cell : cells) {
    EXPECT_EQ(cell->reuseIdentifier(), HXAPodcastTabViewController::kSkeletonCellId);
    // Four pulsing shapes: opacity 1 → 0.4 in 0.8 s, back and again without end.
    ASSERT_EQ(cell->contentView()->subviews().size(), 4u);
    // The placeholder shape at index 1 carries the pulse under the key "shimmer".
    auto shimmer = cell->contentView()->subviews()[1]->layer().animationForKey("shimmer");
    ASSERT_TRUE(shimmer);
    EXPECT_EQ(shimmer->keyPath, "opacity");
    EXPECT_EQ(shimmer->duration, 0.8);
    EXPECT_TRUE(shimmer->autoreverses);
    EXPECT_EQ(shimmer->repeatCount, kRepeatForever);
  }
  // Skeleton mode has no pull-down header, and its footer exists but is hidden.
  EXPECT_FALSE(header());
  EXPECT_TRUE(footer()->isHidden());
  // Pull-downs and taps do nothing.
  plat_test::pullToRefresh(robot_, list());
  EXPECT_EQ(pulls, 0);
  robot_.tap(cells[0]);
  robot_.settle();
  // A tap on a placeholder pushes nothing: the stack keeps its single controller.
  EXPECT_EQ(nav_->viewControllers().size(), 1u);

  // The first list ends skeleton mode; later skeleton requests change nothing.
  tab_->replaceAllData(makeAlbums(3));
  // Data first, then a skeleton request; the test expects the later request to be ignored.
  tab_->showSkeletonLoading();
  robot_.runUntilIdle();
  EXPECT_FALSE(tab_->isSkeletonLoading());
  EXPECT_EQ(shownIds(), (std::vector<std::string>{"1", "2", "3"}));
  ASSERT_TRUE(header());
  EXPECT_FALSE(footer()->isHidden());
  plat_test::pullToRefresh(robot_, list());
  EXPECT_EQ(pulls, 1);
  // Stops the header's refresh that the pull started.
  tab_->endRefreshing();
  EXPECT_FALSE(header()->isRefreshing());
}

TEST_F(PodcastTabTest, AListGivenBeforeTheFirstDisplayShowsAtOnceWithAWorkingHeader) {
  int pulls = 0;
  tab_->setOnPullToRefresh([&] { ++pulls; });
  tab_->showSkeletonLoading();
  // Even with the view unloaded, the replacement pages at once: 70 albums show 50, with "1" first.
  tab_->replaceAllDataAndScrollToTop(makeAlbums(70));
  EXPECT_EQ(tab_->displayedData().size(), 50u);
  EXPECT_EQ(tab_->firstAlbumId(), "1");
  show();
  EXPECT_EQ(list()->numberOfItemsInSection(0), 50);
  EXPECT_EQ(shownIds().front(), "1");
  ASSERT_TRUE(header());
  plat_test::pullToRefresh(robot_, list());
  EXPECT_EQ(pulls, 1);
  // The remaining 20 arrive with one load-more: 50 becomes 70.
  EXPECT_EQ(scrollForMore(), 70u);
}

TEST_F(PodcastTabTest, ATapOnACardPushesItsAlbumPageWithoutTheBottomBar) {
  tab_->replaceAllData(makeAlbums(3, 40));
  show();
  auto cells = list()->visibleCells();
  ASSERT_EQ(cells.size(), 3u);
  std::shared_ptr<HXAAlbumListCollectionCell> second;
  for (const auto& c : cells)
    if (auto cell = std::dynamic_pointer_cast<HXAAlbumListCollectionCell>(c); cell && cell->albumModel()->album_id == "41")
      second = cell;
  ASSERT_TRUE(second);
  EXPECT_TRUE(robot_.tap(second));
  robot_.settle();
  ASSERT_EQ(nav_->viewControllers().size(), 2u);
  auto page = std::dynamic_pointer_cast<HXAAlbumViewController>(nav_->topViewController());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->album_id_s(), "41");
  // The album page is pushed with the bottom bar hidden.
  EXPECT_TRUE(page->hidesBottomBarWhenPushed());
}

}  // namespace
