// The mouse wheel on the paged lists of the running app, in a real window under a virtual X
// server with real wheel notches from xdotool: on search results, a category's album list and a
// feed sub-tab, the notches that reach the end of the list only scroll, the next ones load the
// next page once (the service's log shows the one request where the page comes from the
// service), and turning the wheel back up past the top refreshes nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "HXAAppManager.h"
#include "HXAHomeContentPodcastViewController.h"
#include "HXAHomeViewController.h"
#include "HXAPodcastTabViewController.h"
#include "HXASearchViewController.h"
#include "HXATypeListViewController.h"
#include "HXATypeViewController.h"
#include "app_service_fixture.h"
#include "plat/json.h"
#include "plat/kits/progress_hud.h"
#include "plat/kits/refresh.h"
#include "window_session.h"

namespace {

using namespace plat::ui;
using window_test::WindowSession;

class WheelWindowTest : public vexo_test::AppServiceTest {
 protected:
  // xdotool commands: the pointer on the point, then wheel notches (down > 0), 40 ms apart.
  static std::vector<std::string> wheel(Point at, int down) {
    return {"mousemove", "--window", "{w}",     std::to_string(static_cast<int>(at.x)), std::to_string(static_cast<int>(at.y)),
            "click",     "--repeat", std::to_string(std::abs(down)), "--delay", "40", down > 0 ? "5" : "4"};
  }
  static bool busy(const ViewPtr& v) {
    for (const auto& hud : findViewsOf<plat::kits::ProgressHUD>(v))
      if (!hud->isHiding()) return true;
    return false;
  }
  std::shared_ptr<HXAHomeContentPodcastViewController> feed() {
    return std::dynamic_pointer_cast<HXAHomeContentPodcastViewController>(
        robot().findController("HXAHomeContentPodcastViewController"));
  }
};

TEST_F(WheelWindowTest, TheWheelLoadsTheNextPageOncePerReachOfTheEndAndNeverRefreshesAtTheTop) {
  setConsent(true);
  storeBootstrapDocument();
  logInAs("demo", "demo1234");
  launch();
  ASSERT_TRUE(waitFor([] { return HXAAppManager::sharedInstance()->filterModel() != nullptr; }));
  auto win = std::make_unique<WindowSession>(platform().sandboxRoot() / "window", realTurn());
  if (!win->unavailable().empty()) GTEST_SKIP() << win->unavailable();
  ASSERT_TRUE(win->open()) << win->unavailable();

  // Each screen: how it is opened (returning its list), the pages it shows and the service's
  // endpoint of its pages (none where the pages come from a list already loaded).
  struct Case {
    const char* name;
    std::function<ScrollViewPtr()> open;
    std::function<std::int64_t()> pages;
    const char* endpoint;
  };
  std::shared_ptr<HXASearchViewController> search;
  std::shared_ptr<HXATypeListViewController> category;
  const Case cases[] = {
      {"a feed sub-tab",
       [&]() -> ScrollViewPtr {
         auto f = feed();
         if (!f || !win->pumpUntil([&] { return !f->tabVCs().at(0)->isSkeletonLoading() && !f->tabVCs().at(0)->allData().empty(); }, 20))
           return nullptr;
         return f->tabVCs().at(0)->collectionView();
       },
       [&] { return static_cast<std::int64_t>(feed()->tabVCs().at(0)->displayedData().size() / 50); }, nullptr},
      {"a category's albums",
       [&]() -> ScrollViewPtr {
         if (!robot().tapTab(1)) return nullptr;
         robot().settle();
         ViewPtr tile = robot().findText("都市");
         while (tile && !std::dynamic_pointer_cast<CollectionViewCell>(tile)) tile = tile->superview();
         if (!robot().tap(tile)) return nullptr;
         robot().settle();
         category = std::dynamic_pointer_cast<HXATypeListViewController>(robot().topController());
         if (!category || !win->pumpUntil([&] { return category->state().albumModels().has_value() && !busy(category->view()); }, 20))
           return nullptr;
         return category->tableView();
       },
       [&] { return static_cast<std::int64_t>(category->state().page()); }, "category_page"},
      {"search results",
       [&]() -> ScrollViewPtr {
         robot().navigationStack().front()->navigationController()->popToRootViewControllerAnimated(false);
         robot().settle();
         if (!robot().tapTab(0)) return nullptr;
         auto pill = robot().findTag(HXAHomeViewController::kSearchLabelTag);
         if (!pill || !robot().tap(pill->superview())) return nullptr;
         robot().settle();
         search = std::dynamic_pointer_cast<HXASearchViewController>(robot().topController());
         if (!search) return nullptr;
         robot().type(search->searchView()->textField(), "生成专辑");
         robot().pressReturn(search->searchView()->textField());
         if (!win->pumpUntil([&] { return !search->state().results().empty() && !busy(search->view()); }, 20)) return nullptr;
         search->searchView()->textField()->resignFirstResponder();
         return search->tableView();
       },
       [&] { return static_cast<std::int64_t>(search->state().page()); }, "search"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = c.open();
    ASSERT_TRUE(list);
    win->pump(5);
    auto footer = plat::kits::footer(list);
    auto header = plat::kits::header(list);
    ASSERT_TRUE(footer && header);
    ASSERT_EQ(footer->state(), plat::kits::RefreshState::Idle);
    ASSERT_EQ(c.pages(), 1);
    const Point at = list->convertPointTo(list->bounds().center(), nullptr);
    const int requests = c.endpoint ? requestCount(c.endpoint) : 0;
    auto settled = [&] { return !list->isMoving() && !footer->isRefreshing(); };

    // To the end: the notch that arrives there only scrolls.
    const int toEnd = static_cast<int>(std::ceil((list->maxContentOffset().y - list->contentOffset().y) / ScrollView::kWheelStep));
    ASSERT_GT(toEnd, 1);
    ASSERT_TRUE(win->xdotool(wheel(at, toEnd)));
    ASSERT_TRUE(win->pumpUntil(settled, 10));
    EXPECT_NEAR(list->contentOffset().y, list->maxContentOffset().y, 0.5);
    EXPECT_EQ(c.pages(), 1);
    // On down: the next page, once.
    ASSERT_TRUE(win->xdotool(wheel(at, 3)));
    EXPECT_TRUE(win->pumpUntil([&] { return c.pages() == 2 && settled(); }, 20)) << c.pages();
    win->pump(10);
    EXPECT_EQ(c.pages(), 2);
    if (c.endpoint) {
      EXPECT_EQ(requestCount(c.endpoint), requests + 1);
    }

    // Back up past the top: it rests there and nothing refreshes.
    const int refreshes = header->refreshCount();
    const int toTop = static_cast<int>(std::ceil((list->contentOffset().y - list->minContentOffset().y) / ScrollView::kWheelStep));
    ASSERT_TRUE(win->xdotool(wheel(at, -(toTop + 3))));
    ASSERT_TRUE(win->pumpUntil(settled, 10));
    win->pump(10);
    EXPECT_NEAR(list->contentOffset().y, list->minContentOffset().y, 0.5);
    EXPECT_EQ(header->refreshCount(), refreshes);
    EXPECT_FALSE(header->isRefreshing());
    if (c.endpoint) {
      EXPECT_EQ(requestCount(c.endpoint), requests + 1);
    }
  }
}

}  // namespace
