#include "HXAShellAppManagerUI.h"

#include <gtest/gtest.h>

#include "../shell/env_guard.h"
#include "HXAAppManager.h"
#include "HXASysTabBarController.h"
#include "plat/analytics.h"
#include "plat/ui/ui.h"
#include "plat_test/robot.h"
#include "plat_test/test_platform.h"

namespace {

using namespace plat::ui;

class AppManagerUITest : public ::testing::Test {
 protected:
  void SetUp() override {
    useLocale(env_, "C");  // "follow the system" then reads the base table
    window_ = Window::create();
    window_->setRootViewController(NavigationController::create(ViewController::create()));
    window_->makeKeyAndVisible();
    p_.runUntilIdle();
    manager_ = HXAAppManager::sharedInstance();
    manager_->setUI(HXAShellAppManagerUI::create());
  }
  void TearDown() override { window_.reset(); }

  EnvGuard env_;
  plat_test::TestPlatform p_;
  plat_test::Robot robot_{p_};
  WindowPtr window_;
  std::shared_ptr<HXAAppManager> manager_;
};

TEST_F(AppManagerUITest, WindowToastSitsAboveTheTabBarPlace) {
  manager_->showMsg("已是最新版本");
  auto toasts = robot_.toasts();
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0]->superview(), window_);
  EXPECT_EQ(toasts[0]->text(), "已是最新版本");
  EXPECT_NEAR(toasts[0]->center().y, 844 - (34 + 49) / 2.0 - 120, 1e-6);
  EXPECT_NEAR(toasts[0]->center().x, 195, 1e-6);
  p_.advance(2.1);
  EXPECT_TRUE(robot_.toasts().empty());
}

TEST_F(AppManagerUITest, ConsentAlertEndToEnd) {
  bool answer = false;
  manager_->showPrivacyPolicyDisclaimer([&](bool agreed) { answer = agreed; });
  robot_.settle();
  auto alert = robot_.alert();
  ASSERT_TRUE(alert);
  EXPECT_EQ(alert->title(), std::string("隐私政策"));
  ASSERT_TRUE(alert->message());
  EXPECT_NE(alert->message()->find("Vexo听书"), std::string::npos);
  EXPECT_EQ(alert->message()->find("{{APP_NAME}}"), std::string::npos);
  EXPECT_TRUE(robot_.tapAlertAction("确定"));
  robot_.settle();
  EXPECT_TRUE(answer);
  EXPECT_TRUE(manager_->hasAgreedPrivacyPolicy());
  EXPECT_EQ(plat::AnalyticsKit::of(p_.ctx()).startCount(), 1);
  EXPECT_FALSE(robot_.alert());
}

TEST_F(AppManagerUITest, RootResetSwapsInANewTabBar) {
  manager_->resetRootViewController();
  auto first = std::dynamic_pointer_cast<HXASysTabBarController>(window_->rootViewController());
  ASSERT_TRUE(first);
  EXPECT_TRUE(window_->isKeyWindow());
  manager_->resetRootViewController();
  auto second = std::dynamic_pointer_cast<HXASysTabBarController>(window_->rootViewController());
  ASSERT_TRUE(second);
  EXPECT_NE(first, second);
}

TEST_F(AppManagerUITest, AddressesAndTexts) {
  EXPECT_TRUE(HXAShellAppManagerUI().canOpenURL("https://example.invalid/app"));
  EXPECT_FALSE(HXAShellAppManagerUI().canOpenURL("store://app/1"));
  HXAShellAppManagerUI().openURL("https://example.invalid/app");
  EXPECT_EQ(Application::shared().openedURLs(), std::vector<std::string>{"https://example.invalid/app"});
  EXPECT_EQ(manager_->localizedString("tab.home"), "首页");
}

}  // namespace
