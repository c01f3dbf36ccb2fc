/*
 * Tests the shared screen base class through CountingScreen, shown either in a navigation stack or
 * as a tab's root screen, on a test platform with a virtual clock. Each test builds a window
 * through showRoot or showTabs, drives the screens, then checks what they show. The tests cover
 * the styling applied when a screen loads, how theme and language broadcasts reach screens that
 * are hidden under others, the appearance notification and the removal of observers from freed
 * screens, toast placement and fading, the busy indicator with hideHud, and the edge back swipe.
 */
#include "HXABaseViewController.h"

#include <gtest/gtest.h>

#include <vector>

#include "HXAControllerFactory.h"
#include "HXALocalizationManager.h"
#include "HXASysTabBarController.h"
#include "HXAThemeManager.h"
#include "plat/kits/nav_bar.h"
#include "plat/kits/progress_hud.h"
#include "plat/ui/ui.h"
#include "plat_test/robot.h"
#include "plat_test/test_platform.h"

namespace {

using namespace plat::ui;

// Counts calls to the two hooks so a test can tell how many broadcasts reached each screen; the
// theme override calls the base first so the base's own recolouring still happens.
class CountingScreen : public HXABaseViewController {
 public:
  std::string className() const override { return "CountingScreen"; }
  void updateLanguageText() override { ++languageCalls; }
  void updateThemeColors() override {
    HXABaseViewController::updateThemeColors();
    ++themeCalls;
  }
  int languageCalls = 0, themeCalls = 0;
};

// Splits a 0xRRGGBB integer into its three bytes, e.g. 0x4681F2 gives 0x46, 0x81, 0xF2, that is
// 70, 129 and 242.
Color hex(int rgb) { return Color::rgb255(rgb >> 16, (rgb >> 8) & 255, rgb & 255); }

class BaseViewControllerTest : public ::testing::Test {
 protected:
  // Each call makes a new window, so the previous window is released, and runs the platform until
  // idle so loading, layout and appearance have all happened before the test looks.
  void showRoot(const ViewControllerPtr& root) {
    window_ = Window::create();
    window_->setRootViewController(root);
    window_->makeKeyAndVisible();
    p_.runUntilIdle();
  }
  // The tab bar builds each tab's first screen through the factory by name, so registering
  // CountingScreen under every tab's name first makes those screens HXABaseViewController
  // instances.
  std::shared_ptr<HXASysTabBarController> showTabs() {
    for (const auto& tab : HXASysTabBarController::kTabs)
      HXAControllerFactory::current().registerClass(tab.controller, [] { return std::make_shared<CountingScreen>(); });
    auto tabs = HXASysTabBarController::create();
    showRoot(tabs);
    return tabs;
  }
  void TearDown() override { window_.reset(); }

  // p_ must be declared before robot_ because members are initialised in declaration order and
  // robot_ is built from p_.
  plat_test::TestPlatform p_;
  plat_test::Robot robot_{p_};
  WindowPtr window_;
};

TEST_F(BaseViewControllerTest, SetUpAndThemeOfBuriedScreens) {
  auto first = std::make_shared<CountingScreen>();
  auto nav = plat::kits::NavBarNavigationController::create(first);
  showRoot(nav);
  EXPECT_EQ(first->preferredStatusBarStyle(), StatusBarStyle::LightContent);
  EXPECT_TRUE(first->view()->backgroundColor()->near(hex(0xF7F9FB)));
  EXPECT_EQ(first->themeCalls, 0);  // the set-up itself calls no hook
  EXPECT_EQ(first->navBarTintColor(), Color::whiteColor());
  EXPECT_TRUE(first->navBarBackgroundColor()->near(hex(0x4681F2)));
  EXPECT_EQ(first->navBarTitleFont(), Font::bold(18));
  ASSERT_TRUE(first->navBarBackImage());
  EXPECT_EQ(first->navBarBackImage()->name(), "t_nav_back_l");
  EXPECT_EQ(first->navBarItemSize(), 30);
  EXPECT_TRUE(first->historyListEnabled());
  EXPECT_FALSE(first->smoothHandoffEnabled());
  // The navigation bar's appearance comes from the first screen's nav bar settings checked above.
  auto& bar = *nav->navigationBar();
  ASSERT_TRUE(bar.standardAppearance && bar.scrollEdgeAppearance);
  EXPECT_TRUE(bar.standardAppearance->opaque);
  EXPECT_TRUE(bar.standardAppearance->backgroundColor->near(hex(0x4681F2)));
  EXPECT_FALSE(bar.standardAppearance->shadowColor);
  // Pushed without animation, second covers first, so the toggle below must also reach a screen
  // that is not on screen.
  auto second = std::make_shared<CountingScreen>();
  nav->pushViewController(second, false);
  HXAThemeManager::sharedManager()->toggleThemeMode();
  EXPECT_TRUE(first->view()->backgroundColor()->near(hex(0x1C1C1E)));
  EXPECT_TRUE(second->view()->backgroundColor()->near(hex(0x1C1C1E)));
  EXPECT_TRUE(first->navBarBackgroundColor()->near(hex(0x12161F)));
  EXPECT_TRUE(bar.scrollEdgeAppearance->backgroundColor->near(hex(0x12161F)));
  // One toggle gives exactly one hook call; the load of the screen gave none.
  EXPECT_EQ(first->themeCalls, 1);
  // Language 2 is the one the tab bar test shows with English titles; both screens get one call,
  // buried or not.
  HXALocalizationManager::sharedManager()->setCurrentLanguage(2);
  EXPECT_EQ(first->languageCalls, 1);
  EXPECT_EQ(second->languageCalls, 1);
}

TEST_F(BaseViewControllerTest, AppearanceIsAnnouncedAndFreedScreensStopListening) {
  std::vector<const void*> objects;
  // Records the object of every appearance notification so the test can see which screen announced
  // itself.
  p_.ctx().notifications().addObserver("HXAViewControllerDidAppearNotification", nullptr, nullptr,
                                       [&](const plat::Notification& n) { objects.push_back(n.object); });
  auto screen = std::make_shared<CountingScreen>();
  auto nav = plat::kits::NavBarNavigationController::create(screen);
  showRoot(nav);
  EXPECT_EQ(objects, std::vector<const void*>{screen.get()});
  auto& nc = p_.ctx().notifications();
  // Taken as a baseline because observers other than the screens under test may already be
  // registered.
  std::size_t before = nc.observerCount("HXAThemeDidChangeNotification");
  {
    // pushed lives only in this block, so after the pop and the end of the block nothing in the
    // test holds it.
    auto pushed = std::make_shared<CountingScreen>();
    nav->pushViewController(pushed, false);
    p_.runUntilIdle();
    EXPECT_EQ(objects.back(), pushed.get());
    // Each live screen adds exactly one theme observer.
    EXPECT_EQ(nc.observerCount("HXAThemeDidChangeNotification"), before + 1);
    nav->popViewControllerAnimated(false);
  }
  // Lets the pop finish so the popped screen is freed; the count returning to the baseline shows a
  // freed screen stops observing.
  p_.runUntilIdle();
  EXPECT_EQ(nc.observerCount("HXAThemeDidChangeNotification"), before);
}

TEST_F(BaseViewControllerTest, ToastSitsHigherInsideTheTabBar) {
  auto tabs = showTabs();
  auto inTabs = std::dynamic_pointer_cast<HXABaseViewController>(
      std::dynamic_pointer_cast<NavigationController>(tabs->viewControllers()[0])->viewControllers().front());
  ASSERT_TRUE(inTabs);
  double h = inTabs->view()->bounds().height();
  double t = tabs->tabBar()->frame().height();
  ASSERT_GT(t, 0);
  auto toast = inTabs->showMsg("已保存");
  // Inside the tab bar the toast is lifted by half the bar's height above the 120-point offset,
  // e.g. h = 844 and t = 83 give 844 - 41.5 - 120 = 682.5.
  EXPECT_NEAR(toast->center().y, h - t / 2 - 120, 1e-6);
  EXPECT_FALSE(toast->isUserInteractionEnabled());
  EXPECT_EQ(*toast->backgroundColor(), Color::whiteColor());
  EXPECT_TRUE(findViewsOf<Label>(toast).front()->textColor().near(hex(0x333333)));

  // A screen presented over the tab bar has no bar below it, so its toast sits only 120 points
  // above its bottom.
  auto outside = std::make_shared<CountingScreen>();
  inTabs->presentViewController(outside, false);
  p_.runUntilIdle();
  auto alone = outside->showMsg("已保存");
  EXPECT_NEAR(alone->center().y, outside->view()->bounds().height() - 120, 1e-6);
  // A smaller y is higher on screen.
  EXPECT_LT(toast->center().y, alone->center().y);

  // A visible toast keeps the colours it was made with.
  HXAThemeManager::sharedManager()->toggleThemeMode();
  EXPECT_EQ(*alone->backgroundColor(), Color::whiteColor());
  // A toast made after the toggle takes the dark colours.
  EXPECT_TRUE(outside->showMsg("x")->backgroundColor()->near(hex(0x2C2C2E)));

  // The first toast outlives its 2 seconds only by the fade-out, then leaves its superview.
  p_.advance(2.0 + Toast::kFadeDuration);
  EXPECT_FALSE(toast->superview());
}

// A toast fades in when shown and fades out at the end of its 2 seconds, or early at hideHud,
// and leaves the view once faded: its presentation opacity sampled on the virtual clock.
TEST_F(BaseViewControllerTest, ToastFadesInAndOut) {
  constexpr double f = Toast::kFadeDuration;
  struct Sample {
    double at;       // seconds since the toast was shown
    double opacity;  // presentation opacity, within 0.05
    bool inView;
  };
  struct Case {
    const char* what;
    double hideHudAt;  // < 0: the toast lives out its 2 seconds
    std::vector<Sample> samples;
  };
  // The opacities follow an eased curve, not a linear one: a quarter of the way through a fade
  // gives 0.16, where a linear fade would give 0.25. In the third case hideHud at f/2 starts the
  // fade-out from 0.5, so by f the opacity is 0.25 and it reaches 0 at f/2 + f.
  const std::vector<Case> cases = {
      {"lives its 2 seconds", -1,
       {{0, 0, true}, {f / 4, 0.16, true}, {f / 2, 0.5, true}, {3 * f / 4, 0.84, true}, {f, 1, true},
        {1.0, 1, true}, {2.0, 1, true}, {2.0 + f / 4, 0.84, true}, {2.0 + f / 2, 0.5, true},
        {2.0 + 3 * f / 4, 0.16, true}, {2.0 + f, 0, false}}},
      {"hideHud after 1 second", 1.0,
       {{f / 2, 0.5, true}, {1.0, 1, true}, {1.0 + f / 2, 0.5, true}, {1.0 + f, 0, false}, {2.0 + f, 0, false}}},
      {"hideHud while it fades in", f / 2,
       {{f / 2, 0.5, true}, {f, 0.25, true}, {f / 2 + f, 0, false}}},
  };
  auto screen = std::make_shared<CountingScreen>();
  showRoot(plat::kits::NavBarNavigationController::create(screen));
  // All cases share one screen; each case shows a new toast, and every case ends with its toast
  // already out of the view.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto toast = screen->showMsg("已保存");
    ASSERT_TRUE(toast);
    // now counts virtual seconds since this case's toast was shown, so every advance moves only
    // the gap to the next moment.
    double now = 0;
    bool hidden = false;
    for (const auto& s : c.samples) {
      // hideHud is applied once, the first time a sample lies at or after its time, and the clock
      // first advances exactly to that time so later samples measure from the real hide.
      if (!hidden && c.hideHudAt >= 0 && c.hideHudAt <= s.at) {
        p_.advance(c.hideHudAt - now);
        now = c.hideHudAt;
        screen->hideHud();
        hidden = true;
      }
      p_.advance(s.at - now);
      now = s.at;
      SCOPED_TRACE(s.at);
      EXPECT_NEAR(toast->layer().presentationOpacity(), s.opacity, 0.05);
      EXPECT_EQ(toast->superview() != nullptr, s.inView);
    }
  }
}

TEST_F(BaseViewControllerTest, ToastInTheWindow) {
  auto tabs = showTabs();
  auto screen = std::dynamic_pointer_cast<HXABaseViewController>(
      std::dynamic_pointer_cast<NavigationController>(tabs->viewControllers()[1])->viewControllers().front());
  // The 200 is the offset from the bottom, taking the place of the 120 that showMsg uses.
  auto toast = screen->showMsgInWindow("请输入搜索内容", 200);
  ASSERT_TRUE(toast);
  EXPECT_EQ(toast->superview(), window_);
  double h = screen->view()->bounds().height(), t = tabs->tabBar()->frame().height();
  // The toast sits on the window, so its y is the window's middle plus half the screen's height,
  // less half the tab bar and the offset, e.g. 422 + 422 - 41.5 - 200 = 602.5 for 844-point
  // heights and an 83-point bar.
  EXPECT_NEAR(toast->center().y, window_->bounds().height() / 2 + h / 2 - t / 2 - 200, 1e-6);
}

TEST_F(BaseViewControllerTest, BusyIndicatorAndHideHud) {
  auto screen = std::make_shared<CountingScreen>();
  showRoot(plat::kits::NavBarNavigationController::create(screen));
  // Counts only progress HUDs under the screen's own view, so toasts do not add to the count.
  auto count = [&] { return findViewsOf<plat::kits::ProgressHUD>(screen->view()).size(); };
  screen->showLoading();
  screen->showLoading();
  p_.runUntilIdle();
  // A second showLoading while one is showing still leaves a single indicator.
  EXPECT_EQ(count(), 1u);
  screen->hideHud();
  p_.advance(1);  // the fade-out ends and the HUD leaves the view
  EXPECT_EQ(count(), 0u);
  screen->hideHud();  // nothing left: nothing happens
  auto toast = screen->showMsg("hello");
  // hideHud also dismisses a visible toast, which starts fading at once and leaves after a single
  // fade duration.
  screen->hideHud();
  EXPECT_TRUE(toast->isHiding());
  p_.advance(Toast::kFadeDuration);
  EXPECT_FALSE(toast->superview());

  // A toast above a busy indicator: the next showLoading still takes the indicator away (the
  // toast keeps its own life), so one hideHud leaves none.
  screen->showLoading();
  auto above = screen->showMsg("above");
  screen->showLoading();
  p_.advance(1);
  // The second showLoading replaced the first indicator rather than adding a second one.
  EXPECT_EQ(count(), 1u);
  EXPECT_TRUE(above->superview());
  screen->hideHud();
  p_.advance(1);
  EXPECT_EQ(count(), 0u);
}

TEST_F(BaseViewControllerTest, BackSwipeOnlyFromTheLeftTenth) {
  auto root = std::make_shared<CountingScreen>();
  auto nav = plat::kits::NavBarNavigationController::create(root);
  showRoot(nav);
  nav->pushViewController(std::make_shared<CountingScreen>(), false);
  p_.runUntilIdle();
  // A back swipe at 0.15 leaves both screens in the stack, while one at 0.05 pops back to the
  // root; settle lets each gesture run to its end.
  robot_.swipeBack(0.15);
  robot_.settle();
  EXPECT_EQ(nav->viewControllers().size(), 2u);
  robot_.swipeBack(0.05);
  robot_.settle();
  EXPECT_EQ(nav->viewControllers().size(), 1u);
}

}  // namespace
