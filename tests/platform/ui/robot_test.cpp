/*
 * Drives a small two-screen app and a bare tab bar through the test robot, checking what taps,
 * swipes and alert choices do to the navigation stack, and that lifecycle callbacks arrive in
 * order. HomeScreen pushes DetailScreen from its Next button and presents a two-action alert from
 * Ask, while SampleApp builds the window around a navigation controller and logs each application
 * callback into events. Each test makes its own TestPlatform and Robot, builds or launches the UI,
 * then calls settle or runUntilIdle after an action so transitions finish before anything is
 * asserted. Toasts and the busy overlay are checked for whether touches pass through them.
 */
#include <gtest/gtest.h>

#include "plat/json.h"
#include "plat/preferences.h"
#include "plat/ui/ui.h"
#include "plat_test/robot.h"
#include "plat_test/test_platform.h"

using namespace plat::ui;

namespace {

// A small two-screen app: a home screen that pushes a detail screen and asks through an alert.
class DetailScreen : public ViewController {
 public:
  std::string className() const override { return "DetailScreen"; }
  void viewDidLoad() override {
    setTitle("Detail");
    auto label = Label::create({20, 100, 200, 30});
    label->setText("Chapter 1");
    view()->addSubview(label);
    auto back = Button::create(Rect{0, 50, 60, 40});
    back->setTitle("Back");
    // Captured weakly, so the action stored in a button under this controller's view never keeps
    // the controller alive; once the controller is gone, a tap does nothing.
    std::weak_ptr<ViewController> weak = std::static_pointer_cast<ViewController>(shared_from_this());
    back->addAction(ControlEvent::TouchUpInside, [weak] {
      if (auto s = weak.lock()) s->navigationController()->popViewControllerAnimated(true);
    });
    view()->addSubview(back);
  }
};

class HomeScreen : public ViewController {
 public:
  std::string className() const override { return "HomeScreen"; }
  std::vector<std::string> answers;
  // Set inside the alert handler: true when the navigation controller has nothing presented at the
  // moment the handler runs, which lets the test check that the alert was dismissed before its
  // action's handler was called.
  bool alertGoneWhenHandled = false;
  void viewDidLoad() override {
    setTitle("Home");
    // One weak pointer serves all three closures, including the ones nested inside the alert's
    // actions, which are created only when Ask is tapped.
    std::weak_ptr<HomeScreen> weak = std::static_pointer_cast<HomeScreen>(shared_from_this());
    auto next = Button::create(Rect{20, 200, 120, 44});
    next->setTitle("Next");
    next->addAction(ControlEvent::TouchUpInside, [weak] {
      if (auto s = weak.lock()) s->navigationController()->pushViewController(std::make_shared<DetailScreen>(), true);
    });
    auto ask = Button::create(Rect{20, 300, 120, 44});
    ask->setTitle("Ask");
    ask->addAction(ControlEvent::TouchUpInside, [weak] {
      auto s = weak.lock();
      if (!s) return;
      auto a = AlertController::create("Delete?", "It cannot be undone");
      // Both actions share the same handler, which records the tapped action's title, so answers
      // shows which button was chosen and how many times.
      for (const char* t : {"Cancel", "OK"}) {
        a->addAction({t, AlertActionStyle::Default, [weak](const AlertAction& act) {
                        auto h = weak.lock();
                        if (!h) return;
                        h->answers.push_back(act.title);
                        h->alertGoneWhenHandled = !h->navigationController()->presentedViewController();
                      }});
      }
      s->presentViewController(a, true);
    });
    view()->addSubview(next);
    view()->addSubview(ask);
  }
};

// Launch builds a window whose root is a navigation controller holding home, and every application
// callback appends its own name to events, so the test can compare the whole sequence at the end.
class SampleApp : public ApplicationDelegate {
 public:
  WindowPtr window;
  std::shared_ptr<HomeScreen> home;
  std::vector<std::string> events;
  bool didFinishLaunchingWithOptions(Application&, const plat::Json&) override {
    window = Window::create();
    home = std::make_shared<HomeScreen>();
    window->setRootViewController(NavigationController::create(home));
    window->makeKeyAndVisible();
    events.push_back("launch");
    return true;
  }
  void applicationDidBecomeActive(Application&) override { events.push_back("active"); }
  void applicationWillResignActive(Application&) override { events.push_back("resign"); }
  void applicationDidEnterBackground(Application&) override { events.push_back("background"); }
  void applicationWillEnterForeground(Application&) override { events.push_back("foreground"); }
  void applicationWillTerminate(Application&) override { events.push_back("terminate"); }
};

}  // namespace

TEST(Robot, DrivesATwoScreenApp) {
  plat_test::TestPlatform p;
  plat_test::Robot robot(p);
  auto app = robot.launchApp<SampleApp>();
  // launchApp has already run didFinishLaunchingWithOptions by the time it returns, so home is the
  // top controller and visible without any settling.
  EXPECT_EQ(robot.topController(), app->home);
  EXPECT_TRUE(app->home->isVisible());

  // Push, read the title, come back with the back button.
  ASSERT_TRUE(robot.tap(robot.findText("Next")));
  // settle lets the push transition finish, so that the navigation stack and the visible text read
  // afterwards belong to the detail screen.
  robot.settle();
  ASSERT_EQ(robot.navigationStack().size(), 2u);
  EXPECT_EQ(robot.topController()->className(), "DetailScreen");
  EXPECT_EQ(robot.topController()->title(), "Detail");
  EXPECT_TRUE(robot.findText("Chapter 1"));
  EXPECT_EQ(robot.findController("DetailScreen"), robot.topController());
  EXPECT_FALSE(robot.findText("Next"));  // the home screen left the window
  robot.tap(robot.findText("Back"));
  robot.settle();
  EXPECT_EQ(robot.topController(), app->home);
  EXPECT_EQ(robot.navigationStack().size(), 1u);

  // The back swipe: from the left edge it pops, from the middle it does not.
  robot.tap(robot.findText("Next"));
  robot.settle();
  robot.swipeBack(0.5);
  robot.settle();
  EXPECT_EQ(robot.navigationStack().size(), 2u);
  robot.swipeBack(0.02);
  robot.settle();
  EXPECT_EQ(robot.navigationStack().size(), 1u);

  // An alert's action runs its handler after the alert is gone.
  robot.tap(robot.findText("Ask"));
  robot.settle();
  ASSERT_TRUE(robot.alert());
  EXPECT_EQ(robot.alert()->title(), "Delete?");
  EXPECT_TRUE(robot.findText("It cannot be undone"));
  EXPECT_FALSE(robot.tap(robot.findText("Next")));  // the alert covers the screen
  EXPECT_TRUE(robot.tapAlertAction("OK"));
  // The handler ran exactly once, with the OK title, and nothing was presented while it ran.
  EXPECT_EQ(app->home->answers, (std::vector<std::string>{"OK"}));
  EXPECT_TRUE(app->home->alertGoneWhenHandled);
  EXPECT_FALSE(robot.alert());

  // Life cycle in the platform's order.
  robot.enterBackground();
  robot.becomeActive();
  // The preferences' last change reaches their file at termination, not at the next coalesced
  // write a second later.
  auto& prefs = p.ctx().preferences();
  // The first value is flushed by runUntilIdle, and "b" is set just before terminate, so reading
  // "b" from the file shows that termination writes the pending change.
  prefs.setString("last", "a");
  p.runUntilIdle();
  prefs.setString("last", "b");
  robot.terminate();
  // A new Preferences read from the same file is used, so the check sees what was written to the
  // file and not the in-memory value held by prefs.
  EXPECT_EQ(plat::Preferences(prefs.file()).stringForKey("last"), "b");
  EXPECT_EQ(app->events, (std::vector<std::string>{"launch", "active", "resign", "background", "foreground", "active",
                                                   "resign", "terminate"}));
  // The single enterBackground call posts exactly one background notification over the whole run.
  EXPECT_EQ(p.ctx().notifications().postCount(kApplicationDidEnterBackground), 1u);
}

TEST(Robot, ToastsPassTouchesAndTheBusyOverlaySwallowsThem) {
  plat_test::TestPlatform p;
  plat_test::Robot robot(p);
  auto app = robot.launchApp<SampleApp>();
  auto view = app->home->view();
  auto toast = Toast::show(view, "Saved", 2.0);
  ASSERT_EQ(robot.toasts().size(), 1u);
  EXPECT_EQ(robot.toasts()[0]->text(), "Saved");
  // Under the toast the button still takes the tap.
  toast->setFrame(robot.findText("Next")->frame());
  EXPECT_TRUE(robot.tap(robot.findText("Next")));
  robot.settle();
  robot.tap(robot.findText("Back"));
  robot.settle();
  // The push and the pop each used up kTransitionDuration of the toast's 2 second life; advancing
  // a full 2.0 seconds afterwards is more than enough to remove it.
  EXPECT_NEAR(robot.toasts()[0]->remainingLife(), 2.0 - 2 * kTransitionDuration, 1e-6);
  p.advance(2.0);
  EXPECT_TRUE(robot.toasts().empty());

  BusyOverlay::show(view);
  EXPECT_EQ(robot.busyCount(view), 1u);
  // While the overlay is up the tap is refused and nothing is pushed; hideLast then returns true
  // because there was an overlay to remove.
  EXPECT_FALSE(robot.tap(robot.findText("Next")));
  robot.settle();
  EXPECT_EQ(robot.navigationStack().size(), 1u);
  EXPECT_TRUE(BusyOverlay::hideLast(view));
  EXPECT_EQ(robot.busyCount(view), 0u);
}

TEST(Robot, TabsAreTappedThroughTheBar) {
  plat_test::TestPlatform p;
  plat_test::Robot robot(p);
  struct Watch : TabBarControllerDelegate {
    std::vector<std::string> calls;
    bool shouldSelectViewController(TabBarController&, const ViewControllerPtr& vc) override {
      calls.push_back("should:" + vc->title());
      return vc->title() != "Locked";
    }
    void didSelectViewController(TabBarController&, const ViewControllerPtr& vc) override {
      calls.push_back("did:" + vc->title());
    }
  };
  auto watch = std::make_shared<Watch>();
  auto tab = TabBarController::create();
  std::vector<ViewControllerPtr> tabs;
  for (const char* t : {"One", "Two", "Locked"}) {
    auto vc = ViewController::create();
    vc->setTitle(t);
    tabs.push_back(vc);
  }
  tab->setViewControllers(tabs);
  tab->setDelegate(watch);
  auto w = Window::create();
  w->setRootViewController(tab);
  w->makeKeyAndVisible();
  p.runUntilIdle();
  // Tapping the tab that is already selected still asks the delegate and reports did; the Locked
  // tab is refused by shouldSelectViewController, so no did call follows and the selection stays
  // at 1.
  EXPECT_TRUE(robot.tapTab(1));
  EXPECT_TRUE(robot.tapTab(1));
  robot.tapTab(2);
  EXPECT_EQ(robot.selectedTab(), 1u);
  EXPECT_EQ(watch->calls, (std::vector<std::string>{"should:Two", "did:Two", "should:Two", "did:Two", "should:Locked"}));
  EXPECT_EQ(tab->tabBar()->buttonAt(0)->currentTitle(), "One");
  // A renamed item shows at the next turn, without rebuilding the tabs.
  tabs[0]->tabBarItem().title = "Eins";
  p.runUntilIdle();
  EXPECT_TRUE(robot.findText("Eins"));
  EXPECT_EQ(robot.selectedTab(), 1u);
}
