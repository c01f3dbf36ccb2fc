// The login and registration screens driven through the Robot against the stand-in service.
#include <gtest/gtest.h>

#include "HXAAppManager.h"
#include "HXALoginViewController.h"
#include "app_service_fixture.h"
#include "plat/json.h"

namespace {

class LoginScreenTest : public vexo_test::AppServiceTest {};

TEST_F(LoginScreenTest, ALoggedOutLaunchShowsTheLoginStackAndALoggedInOneTheTabBar) {
  launch();
  EXPECT_EQ(rootClassName(), "NavBarNavigationController");
  ASSERT_TRUE(robot().topController());
  EXPECT_EQ(robot().topController()->className(), "HXALoginViewController");

  logInAs("demo", "demo1234");
  relaunch();
  EXPECT_EQ(rootClassName(), "HXASysTabBarController");
  EXPECT_TRUE(isLoggedIn());
}

}  // namespace
