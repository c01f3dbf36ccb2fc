// The app manager's window and current-screen operations against the launched app.
#include <gtest/gtest.h>

#include "../shell/env_guard.h"
#include "AppDelegate.h"
#include "launch_logged_in.h"
#include "HXAAppManager.h"
#include "HXABaseViewController.h"
#include "HXASysTabBarController.h"
#include "plat/json.h"
#include "plat/ui/ui.h"
#include "plat_test/robot.h"
#include "plat_test/test_platform.h"
#include "vexo/db/HXADatabaseManager.h"

namespace {

using namespace plat::ui;

class Screen : public HXABaseViewController {
 public:
  explicit Screen(std::string name) : name_(std::move(name)) {}
  std::string className() const override { return name_; }

 private:
  std::string name_;
};

class WindowOpsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    useLocale(env_, "C");
    delegate_ = launchLoggedIn(p_, robot_);
  }
  void TearDown() override { robot_.app().setDelegate(nullptr); }

  std::shared_ptr<HXAAppManager> manager() { return HXAAppManager::sharedInstance(); }

  EnvGuard env_;
  plat_test::TestPlatform p_;
  plat_test::Robot robot_{p_};
  std::shared_ptr<AppDelegate> delegate_;
};

TEST_F(WindowOpsTest, CurrentScreenFollowsPushModalAndTabChange) {
  auto m = manager();
  auto tabs = std::dynamic_pointer_cast<HXASysTabBarController>(delegate_->window->rootViewController());
  ASSERT_TRUE(tabs);
  EXPECT_EQ(m->getKeyWindow(), delegate_->window);
  EXPECT_EQ(m->getViewControllerWindow(), delegate_->window);
  EXPECT_DOUBLE_EQ(m->getStatusBarHight(), 47);  // the notched phone's status bar

  auto firstTab = std::dynamic_pointer_cast<NavigationController>(tabs->selectedViewController());
  ASSERT_TRUE(firstTab);
  EXPECT_EQ(m->getCurrentVC(), firstTab->viewControllers().front());

  // A push on the selected tab's stack.
  auto pushed = std::make_shared<Screen>("PushedScreen");
  firstTab->pushViewController(pushed, true);
  robot_.settle();
  EXPECT_EQ(m->getCurrentVC(), pushed);

  // A modal navigation stack over the tab bar: its visible screen, not the selected tab.
  auto modalScreen = std::make_shared<Screen>("ModalScreen");
  tabs->presentViewController(NavigationController::create(modalScreen), true);
  robot_.settle();
  EXPECT_EQ(m->getCurrentVC(), modalScreen);
  EXPECT_EQ(m->getCurrentVCFrom(tabs), modalScreen);
  EXPECT_EQ(m->getCurrentVCFrom(firstTab), pushed);  // a subtree is followed on its own
  tabs->dismissViewControllerAnimated(true);
  robot_.settle();
  EXPECT_EQ(m->getCurrentVC(), pushed);

  // A tab change through the tab bar.
  ASSERT_TRUE(robot_.tapTab(2));
  robot_.settle();
  auto thirdTab = std::dynamic_pointer_cast<NavigationController>(tabs->selectedViewController());
  ASSERT_TRUE(thirdTab);
  EXPECT_EQ(tabs->selectedIndex(), 2u);
  EXPECT_EQ(m->getCurrentVC(), thirdTab->viewControllers().front());
  EXPECT_EQ(m->getKeyWindow(), delegate_->window);
  EXPECT_EQ(m->getCurrentVCFrom(nullptr), nullptr);
}

TEST_F(WindowOpsTest, ViewControllerWindowPrefersTheNormalLevel) {
  auto m = manager();
  auto other = Window::create();
  // The delegate's window above the normal level: the first window of the normal level answers.
  delegate_->window->setWindowLevel(1);
  auto answer = m->getViewControllerWindow();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->windowLevel(), 0);
  EXPECT_NE(answer, delegate_->window);
  // No window of the normal level: the delegate's window all the same.
  other->setWindowLevel(2);
  for (const auto& w : robot_.app().windows()) {
    if (w->windowLevel() == 0) w->setWindowLevel(3);
  }
  EXPECT_EQ(m->getViewControllerWindow(), delegate_->window);
}

TEST(WindowOpsWithoutUI, AnswerNothing) {
  plat_test::TestPlatform p;
  auto m = HXAAppManager::create();
  EXPECT_EQ(m->getKeyWindow(), nullptr);
  EXPECT_EQ(m->getCurrentVC(), nullptr);
  EXPECT_EQ(m->getStatusBarHight(), 0);
}

}  // namespace
