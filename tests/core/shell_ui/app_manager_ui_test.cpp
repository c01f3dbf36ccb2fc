#include "HXAShellAppManagerUI.h"

#include <gtest/gtest.h>

#include "../shell/env_guard.h"
#include "HXAAppManager.h"
#include "HXAControllerFactory.h"
#include "HXASysTabBarController.h"
#include "plat/analytics.h"
#include "plat/kits/alert_sheet.h"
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

// The tab screens rebuilt while something is presented over them (a splash ad, a sheet, a dialog
// over either): it stays on screen over the new tab bar, in the same order, and closes as before;
// then the new tab bar is what the person sees.
TEST_F(AppManagerUITest, RootResetKeepsWhatIsPresentedOnScreenOverTheNewTabBar) {
  auto sheet = [] {
    auto s = plat::kits::AlertSheet::actionSheet();
    s->addAction("A", plat::kits::AlertSheetActionStyle::Default, nullptr);
    return s;
  };
  auto fullScreen = [] {
    auto vc = ViewController::create();
    vc->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
    return vc;
  };
  struct Case {
    const char* name;
    std::vector<ViewControllerPtr> shown;  // bottom to top
  };
  const Case cases[] = {
      {"a sheet", {sheet()}},
      {"a full-screen screen", {fullScreen()}},
      {"a sheet over a full-screen screen", {fullScreen(), sheet()}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    manager_->resetRootViewController();
    robot_.settle();
    const auto old = window_->rootViewController();
    ViewControllerPtr from = old;
    for (const auto& vc : c.shown) {
      from->presentViewController(vc, true);
      from = vc;
    }
    robot_.settle();

    manager_->resetRootViewController();
    robot_.settle();
    const auto tabs = window_->rootViewController();
    ASSERT_NE(tabs, old);
    EXPECT_FALSE(old->presentedViewController());
    from = tabs;
    for (const auto& vc : c.shown) {
      EXPECT_EQ(vc->presentingViewController(), from);
      EXPECT_TRUE(vc->view()->window()) << "on screen";
      from = vc;
    }
    EXPECT_EQ(robot_.presented(), c.shown.back());

    // Each closes as before, the top one first.
    for (auto it = c.shown.rbegin(); it != c.shown.rend(); ++it) {
      if (auto s = std::dynamic_pointer_cast<plat::kits::AlertSheet>(*it)) {
        EXPECT_TRUE(robot_.tap(s->buttonForAction(0)));
      } else {
        (*it)->dismissViewControllerAnimated(true);
      }
      robot_.settle();
      EXPECT_FALSE((*it)->view()->window());
    }
    EXPECT_FALSE(tabs->presentedViewController());
    EXPECT_TRUE(tabs->view()->window());
  }
}

// A tab screen with one entry that opens a dialog from the screen (as the profile's entries
// do), titled with the screen's class name.
class DialogEntryScreen : public ViewController {
 public:
  explicit DialogEntryScreen(std::string name) : name_(std::move(name)) {}
  std::string className() const override { return name_; }
  void viewDidLoad() override {
    ViewController::viewDidLoad();
    auto entry = Button::create(Rect{40, 300, 310, 44});
    entry->setTitle(name_, ControlState::Normal);
    std::weak_ptr<ViewController> weak = std::static_pointer_cast<ViewController>(shared_from_this());
    entry->addAction(ControlEvent::TouchUpInside, [weak, name = name_] {
      auto self = weak.lock();
      if (!self) return;
      auto dialog = AlertController::create(name, std::nullopt);
      dialog->addAction({"OK", AlertActionStyle::Default, nullptr});
      self->presentViewController(dialog, true);
    });
    view()->addSubview(entry);
  }

 private:
  std::string name_;
};

// The tabs built again (as after the database file was replaced under the running app) while a
// person taps an entry of the profile tab: the tap does what the entry says, whether the finger
// was down when the tabs were built again or came just after, and the profile tab stays shown.
TEST_F(AppManagerUITest, ATapInFlightWhileTheTabsAreBuiltAgainDoesWhatItsEntrySays) {
  for (const auto& tab : HXASysTabBarController::kTabs) {
    const std::string name = tab.controller;
    HXAControllerFactory::current().registerClass(name, [name] { return std::make_shared<DialogEntryScreen>(name); });
  }
  constexpr std::size_t kProfile = 2;
  struct Case {
    const char* name;
    bool fingerDownAtRebuild;  // else the tap comes after the rebuild began
  };
  for (const Case& c : {Case{"the finger down when the tabs are built again", true},
                        Case{"a tap just after the tabs are built again", false}}) {
    SCOPED_TRACE(c.name);
    manager_->resetRootViewController();
    robot_.settle();
    auto tabs = std::dynamic_pointer_cast<TabBarController>(window_->rootViewController());
    ASSERT_TRUE(tabs);
    ASSERT_TRUE(robot_.tapTab(kProfile));
    robot_.settle();
    ASSERT_EQ(robot_.topController()->className(), "HXAUserViewController");
    const auto button = robot_.findText("HXAUserViewController");
    ASSERT_TRUE(button);
    const Point entry = button->convertPointTo(button->bounds().center(), nullptr);
    const auto hit = window_->hitTest(entry);
    ASSERT_TRUE(hit && hit->isDescendantOfView(button.get())) << "the entry under the finger";

    if (c.fingerDownAtRebuild) {
      window_->touchBegan(entry);
      p_.runUntilIdle();
      manager_->rebuildTabs();
      p_.advance(0.1);
      window_->touchEnded(entry);
    } else {
      manager_->rebuildTabs();
      p_.advance(0.1);
      robot_.tap(entry);
    }
    robot_.settle();
    robot_.settle();
    ASSERT_NE(window_->rootViewController(), tabs) << "the tabs were built again";
    auto alert = robot_.alert();
    ASSERT_TRUE(alert) << "the dialog opened";
    EXPECT_EQ(alert->title(), std::string("HXAUserViewController"));
    EXPECT_TRUE(alert->view()->window());
    EXPECT_EQ(robot_.selectedTab(), kProfile);
    // The dialog closes as any other.
    EXPECT_TRUE(robot_.tapAlertAction("OK"));
    EXPECT_FALSE(robot_.alert());
  }
}

TEST_F(AppManagerUITest, AddressesAndTexts) {
  EXPECT_TRUE(HXAShellAppManagerUI().canOpenURL("https://example.invalid/app"));
  EXPECT_FALSE(HXAShellAppManagerUI().canOpenURL("store://app/1"));
  HXAShellAppManagerUI().openURL("https://example.invalid/app");
  EXPECT_EQ(Application::shared().openedURLs(), std::vector<std::string>{"https://example.invalid/app"});
  EXPECT_EQ(manager_->localizedString("tab.home"), "首页");
}

}  // namespace
