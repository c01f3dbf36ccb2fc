/*
 * Checks the order of view controller appearance callbacks on the test platform. Each controller
 * made through World logs its callbacks into one shared log, and each test compares that log, or
 * controller state, after navigation, tab, presentation or containment changes. The table-driven
 * test gives every case a fresh platform, world and window. It settles and clears any root first,
 * then runs the step and checks three things: the entries logged at once, that nothing new is
 * logged just before kTransitionDuration, and the entries logged by then. The remaining tests
 * check moving a controller between stacks, hiding the tab bar, refusing a second presentation,
 * and a child's appearance.
 */
#include <gtest/gtest.h>

#include <functional>

#include "plat_test/test_platform.h"
#include "ui_fixture.h"

using namespace plat::ui;
using ui_fixture::Log;
using ui_fixture::LogVC;

namespace {

// One per case. Every LogVC made through make shares this log, so entries from all controllers
// interleave in the order the callbacks ran.
struct World {
  Log log = std::make_shared<std::vector<std::string>>();
  WindowPtr window;
  std::map<std::string, std::shared_ptr<LogVC>> vc;
  // Assigning through vc[n] replaces any earlier controller of the same name, so a step's lookup
  // finds the most recent one.
  std::shared_ptr<LogVC> make(const std::string& n) { return vc[n] = LogVC::create(n, log); }
};

// A null root means the step sets up the window itself, as the launch case does.
struct Case {
  std::string name;
  // Builds the root (shown before the step); its log is cleared.
  std::function<ViewControllerPtr(World&)> root;
  std::function<void(World&)> step;
  std::vector<std::string> atOnce;   // right after the step
  std::vector<std::string> settled;  // added once the transition time has passed
};

// Keeps the entries from index from to the end, with from clamped to the size: for a 5-entry log,
// from 3 gives the last two and from 7 gives an empty vector.
std::vector<std::string> slice(const std::vector<std::string>& v, std::size_t from) {
  return {v.begin() + static_cast<std::ptrdiff_t>(std::min(from, v.size())), v.end()};
}

}  // namespace

TEST(Appearance, CallbacksFollowThePlatformOrder) {
  // Creates the controller with the first name, then sets the whole stack without animation, so
  // {"A", "B", "C"} leaves C on top. Callbacks from this setup are cleared along with the rest of
  // the root's log.
  auto navOf = [](World& w, std::vector<std::string> names) {
    std::vector<ViewControllerPtr> stack;
    for (auto& n : names) stack.push_back(w.make(n));
    auto nav = NavigationController::create(stack.front());
    nav->setViewControllers(stack, false);
    return nav;
  };
  const std::vector<Case> cases = {
      {"launch shows the root; didAppear at the end of the turn",
       nullptr,
       [](World& w) {
         w.window->setRootViewController(w.make("A"));
         w.window->makeKeyAndVisible();
       },
       {"A.viewDidLoad", "A.willAppear"},
       {"A.didAppear"}},
      {"animated push",
       [&](World& w) -> ViewControllerPtr { return navOf(w, {"A"}); },
       [](World& w) { w.vc["A"]->navigationController()->pushViewController(w.make("B"), true); },
       {"B.viewDidLoad", "A.willDisappear", "B.willAppear"},
       {"A.didDisappear", "B.didAppear"}},
      {"push without animation ends at once",
       [&](World& w) -> ViewControllerPtr { return navOf(w, {"A"}); },
       [](World& w) { w.vc["A"]->navigationController()->pushViewController(w.make("B"), false); },
       {"B.viewDidLoad", "A.willDisappear", "B.willAppear", "A.didDisappear", "B.didAppear"},
       {}},
      {"animated pop",
       [&](World& w) -> ViewControllerPtr { return navOf(w, {"A", "B"}); },
       [](World& w) { w.vc["B"]->navigationController()->popViewControllerAnimated(true); },
       {"A.viewDidLoad", "B.willDisappear", "A.willAppear"},
       {"B.didDisappear", "A.didAppear"}},
      {"pop to root skips the middle screen",
       [&](World& w) -> ViewControllerPtr { return navOf(w, {"A", "B", "C"}); },
       [](World& w) { w.vc["C"]->navigationController()->popToRootViewControllerAnimated(true); },
       {"A.viewDidLoad", "C.willDisappear", "A.willAppear"},
       {"C.didDisappear", "A.didAppear"}},
      {"tab switch (through navigation stacks)",
       [&](World& w) -> ViewControllerPtr {
         auto tab = TabBarController::create();
         tab->setViewControllers({navOf(w, {"A"}), navOf(w, {"B"})});
         return tab;
       },
       [](World& w) { std::dynamic_pointer_cast<TabBarController>(w.window->rootViewController())->setSelectedIndex(1); },
       {"B.viewDidLoad", "B.willAppear", "A.willDisappear", "A.didDisappear", "B.didAppear"},
       {}},
      {"animated full-screen present",
       [&](World& w) -> ViewControllerPtr { return w.make("A"); },
       [](World& w) { w.vc["A"]->presentViewController(w.make("B"), true); },
       {"B.viewDidLoad", "A.willDisappear", "B.willAppear"},
       {"B.didAppear", "A.didDisappear"}},
      {"animated dismiss",
       [&](World& w) -> ViewControllerPtr {
         // The dismiss case's root is A alone; the loop presents B on it before the log is
         // cleared.
         auto a = w.make("A");
         return a;
       },
       [](World& w) { w.vc["B"]->dismissViewControllerAnimated(true); },
       {"B.willDisappear", "A.willAppear"},
       {"A.didAppear", "B.didDisappear"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plat_test::TestPlatform p;
    World w;
    w.window = Window::create();
    if (c.root) {
      w.window->setRootViewController(c.root(w));
      w.window->makeKeyAndVisible();
      // The dismiss step looks up vc["B"], which exists only because this presents it, unanimated,
      // before the log is cleared.
      if (c.name == "animated dismiss") {
        w.vc["A"]->presentViewController(w.make("B"), false);
      }
      // Running until idle lets the root's didAppear arrive before the clear, so atOnce holds only
      // what the step itself causes.
      p.runUntilIdle();
      w.log->clear();
    }
    c.step(w);
    EXPECT_EQ(*w.log, c.atOnce);
    // n marks where the step's immediate entries end; settled is compared only against the entries
    // after it.
    std::size_t n = w.log->size();
    p.advance(kTransitionDuration - 0.001);
    // Nothing more before the transition time (launch finishes at the end of its turn).
    if (c.name.rfind("launch", 0) != 0) {
      EXPECT_EQ(w.log->size(), n);
    }
    // This last millisecond brings the clock to exactly kTransitionDuration, the point by which
    // animated transitions must have logged their did-callbacks.
    p.advance(0.001);
    EXPECT_EQ(slice(*w.log, n), c.settled);
  }
}

TEST(Appearance, PushOfAControllerFromAnotherStackMovesIt) {
  plat_test::TestPlatform p;
  World w;
  auto player = w.make("P");
  auto nav1 = NavigationController::create(w.make("A"));
  auto nav2 = NavigationController::create(w.make("B"));
  auto tab = TabBarController::create();
  tab->setViewControllers({nav1, nav2});
  w.window = Window::create();
  w.window->setRootViewController(tab);
  w.window->makeKeyAndVisible();
  // P is pushed on nav1, then on nav2 after switching tabs. The checks below require the second
  // push to remove it from nav1, leaving only A there.
  nav1->pushViewController(player, false);
  tab->setSelectedIndex(1);
  nav2->pushViewController(player, false);
  p.runUntilIdle();
  EXPECT_EQ(nav1->viewControllers().size(), 1u);
  ASSERT_EQ(nav2->viewControllers().size(), 2u);
  EXPECT_EQ(player->navigationController(), nav2);
  EXPECT_TRUE(player->isVisible());
}

TEST(Appearance, HidesBottomBarWhenPushedHidesTheTabBar) {
  plat_test::TestPlatform p;
  World w;
  auto nav = NavigationController::create(w.make("A"));
  auto tab = TabBarController::create();
  tab->setViewControllers({nav});
  w.window = Window::create();
  w.window->setRootViewController(tab);
  w.window->makeKeyAndVisible();
  p.runUntilIdle();
  EXPECT_FALSE(tab->tabBar()->isHidden());
  EXPECT_DOUBLE_EQ(tab->tabBar()->frame().height(), 49 + 34);
  auto b = w.make("B");
  b->setHidesBottomBarWhenPushed(true);
  nav->pushViewController(b, true);
  EXPECT_TRUE(tab->tabBar()->isHidden());
  // Lets the animated push finish before the unanimated pop, after which the tab bar must show
  // again.
  p.advance(kTransitionDuration);
  nav->popViewControllerAnimated(false);
  EXPECT_FALSE(tab->tabBar()->isHidden());
}

TEST(Appearance, PresentingTwiceIsRefusedAndLookupFindsTheVisibleScreen) {
  plat_test::TestPlatform p;
  World w;
  auto nav = NavigationController::create(w.make("A"));
  w.window = Window::create();
  w.window->setRootViewController(nav);
  w.window->makeKeyAndVisible();
  nav->pushViewController(w.make("B"), false);
  EXPECT_EQ(visibleController(nav), w.vc["B"]);
  w.vc["B"]->presentViewController(w.make("M"), false);
  // Presented from the outermost controller, which holds it.
  EXPECT_EQ(nav->presentedViewController(), w.vc["M"]);
  EXPECT_EQ(w.vc["M"]->presentingViewController(), nav);
  EXPECT_EQ(visibleController(nav), w.vc["M"]);
  // A second presentation while M is still presented; the next check requires it to be refused,
  // with M kept.
  nav->presentViewController(w.make("N"), false);
  EXPECT_EQ(nav->presentedViewController(), w.vc["M"]);
  // The presenter's view leaves the window while covered and returns on dismissal.
  EXPECT_EQ(nav->view()->window(), nullptr);
  w.vc["M"]->dismissViewControllerAnimated(false);
  EXPECT_EQ(nav->view()->window(), w.window.get());
  EXPECT_EQ(nav->presentedViewController(), nullptr);
  EXPECT_EQ(visibleController(nav), w.vc["B"]);
}

TEST(Appearance, AChildAppearsWhenItsViewEntersAVisibleParent) {
  plat_test::TestPlatform p;
  World w;
  auto parent = w.make("A");
  w.window = Window::create();
  w.window->setRootViewController(parent);
  w.window->makeKeyAndVisible();
  p.runUntilIdle();
  w.log->clear();
  auto child = w.make("C");
  parent->addChildViewController(child);
  parent->view()->addSubview(child->view());
  // Child containment runs in this order: add the child, add its view, then
  // didMoveToParentViewController. The log shows viewDidLoad and willAppear at once, and didAppear
  // only after running until idle.
  child->didMoveToParentViewController(parent.get());
  EXPECT_EQ(*w.log, (std::vector<std::string>{"C.viewDidLoad", "C.willAppear"}));
  p.runUntilIdle();
  EXPECT_EQ(w.log->back(), "C.didAppear");
  // The parent's own callbacks reach the child while its view is in place.
  parent->presentViewController(w.make("M"), false);
  EXPECT_EQ(child->appearance(), ViewController::Appearance::Disappeared);
  parent->dismissViewControllerAnimated(false);
  EXPECT_TRUE(child->isVisible());
  w.log->clear();
  // Removing the child's view alone logs both of its disappear callbacks at once.
  child->view()->removeFromSuperview();
  EXPECT_EQ(*w.log, (std::vector<std::string>{"C.willDisappear", "C.didDisappear"}));
}
