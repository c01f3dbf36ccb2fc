/*
 * Tests the four-tab root controller, with each tab's root screen registered in the factory as a
 * NamedScreen that reports its registered name, so a test can check which screen each tab built.
 * SetUp puts the process locale to "C" through env_, so the language that follows the system has a
 * fixed outcome. The tests cover the structure and icons of the tabs, the titles in each language,
 * retitling in place, the bar's colours in both themes, reapplying the appearance on every tab
 * tap, and the factory's fallback for an unknown name.
 */
#include "HXASysTabBarController.h"

#include <gtest/gtest.h>

#include "../shell/env_guard.h"
#include "HXAControllerFactory.h"
#include "HXALocalizationManager.h"
#include "HXAThemeManager.h"
#include "plat/ui/ui.h"
#include "plat_test/robot.h"
#include "plat_test/test_platform.h"

namespace {

using namespace plat::ui;

// className returns the name the screen was made with, so screens built by the factory can be told
// apart.
class NamedScreen : public ViewController {
 public:
  explicit NamedScreen(std::string name) : name_(std::move(name)) {}
  std::string className() const override { return name_; }

 private:
  std::string name_;
};

class TabBarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    useLocale(env_, "C");
    for (const auto& tab : HXASysTabBarController::kTabs) {
      std::string name = tab.controller;
      // name is captured by value so each factory function keeps its own copy after the loop moves
      // on.
      HXAControllerFactory::current().registerClass(name, [name] { return std::make_shared<NamedScreen>(name); });
    }
  }
  // Each call builds a new controller and replaces window_, releasing the previous window with its
  // tabs.
  std::shared_ptr<HXASysTabBarController> show() {
    auto tabs = HXASysTabBarController::create();
    window_ = Window::create();
    window_->setRootViewController(tabs);
    window_->makeKeyAndVisible();
    p_.runUntilIdle();
    return tabs;
  }
  // Reads each stack's tab item title in tab order.
  std::vector<std::string> titles(const std::shared_ptr<HXASysTabBarController>& tabs) {
    std::vector<std::string> out;
    for (const auto& vc : tabs->viewControllers()) out.push_back(vc->tabBarItem().title);
    return out;
  }
  static Color hex(int rgb) { return Color::rgb255(rgb >> 16, (rgb >> 8) & 255, rgb & 255); }
  void TearDown() override { window_.reset(); }

  // env_ comes first, so the locale is set before the platform is made and kept until after it is
  // destroyed.
  EnvGuard env_;
  plat_test::TestPlatform p_;
  plat_test::Robot robot_{p_};
  WindowPtr window_;
};

TEST_F(TabBarTest, FourStacksOverScreensMadeByName) {
  auto tabs = show();
  ASSERT_EQ(tabs->viewControllers().size(), 4u);
  // Index i uses tab_ plus the name for its image and adds _s for the selected image, e.g. index 1
  // gives tab_cat and tab_cat_s; both are templates, so the bar tints them.
  const char* images[] = {"home", "cat", "user", "set"};
  for (std::size_t i = 0; i < 4; ++i) {
    auto nav = std::dynamic_pointer_cast<NavigationController>(tabs->viewControllers()[i]);
    ASSERT_TRUE(nav);
    EXPECT_EQ(nav->className(), "NavBarNavigationController");
    EXPECT_EQ(nav->viewControllers().front()->className(), HXASysTabBarController::kTabs[i].controller);
    const auto& item = nav->tabBarItem();
    EXPECT_EQ(item.tag, static_cast<std::int64_t>(i));
    ASSERT_TRUE(item.image && item.selectedImage);
    EXPECT_EQ(item.image->name(), std::string("tab_") + images[i]);
    EXPECT_EQ(item.selectedImage->name(), std::string("tab_") + images[i] + "_s");
    EXPECT_EQ(item.image->renderingMode(), RenderingMode::Template);
    EXPECT_EQ(item.selectedImage->renderingMode(), RenderingMode::Template);
  }
  EXPECT_EQ(tabs->selectedIndex(), 0u);
  // Tab 0 starts selected, so the home screen is on top.
  EXPECT_EQ(robot_.topController()->className(), "HXAHomeViewController");
}

TEST_F(TabBarTest, EachLanguageTitlesTheTabs) {
  struct Case {
    std::int64_t language;
    std::vector<std::string> titles;
  };
  // Language 0 follows the system, and under the "C" locale it gives the same titles as language
  // 1.
  const Case cases[] = {
      {0, {"首页", "发现", "我的", "设置"}},  // follows the system; this one has no Chinese or English locale
      {1, {"首页", "发现", "我的", "设置"}},
      {2, {"Home", "Discover", "Me", "Settings"}},
      {3, {"首頁", "發現", "我的", "設定"}},
  };
  for (const auto& c : cases) {
    // The language is set before show, so each new controller is built with it.
    HXALocalizationManager::sharedManager()->setCurrentLanguage(c.language);
    auto tabs = show();
    EXPECT_EQ(titles(tabs), c.titles) << c.language;
    // Checks the fourth title is drawn on screen, not only stored in the item.
    EXPECT_TRUE(robot_.findText(c.titles[3])) << c.language;
  }
}

TEST_F(TabBarTest, LanguageChangeRetitlesWithoutRebuilding) {
  // Builds state that a rebuild would lose: tab 2 selected and a screen pushed on its stack.
  auto tabs = show();
  robot_.tapTab(2);
  auto stacks = tabs->viewControllers();
  auto nav = std::dynamic_pointer_cast<NavigationController>(stacks[2]);
  nav->pushViewController(ViewController::create(), false);
  HXALocalizationManager::sharedManager()->setCurrentLanguage(2);
  EXPECT_EQ(titles(tabs), (std::vector<std::string>{"Home", "Discover", "Me", "Settings"}));
  // The same controllers, selection and stack depth remain, while the drawn text of the buttons
  // changes.
  EXPECT_EQ(tabs->viewControllers(), stacks);
  EXPECT_EQ(tabs->selectedIndex(), 2u);
  EXPECT_EQ(nav->viewControllers().size(), 2u);
  EXPECT_EQ(tabs->tabBar()->buttonAt(0)->visibleText(), "Home");
}

TEST_F(TabBarTest, ThemeRecoloursTheBar) {
  auto tabs = show();
  auto& bar = *tabs->tabBar();
  EXPECT_EQ(*bar.backgroundColor(), Color::whiteColor());
  EXPECT_FALSE(bar.isTranslucent());
  ASSERT_TRUE(bar.standardAppearance && bar.scrollEdgeAppearance);
  EXPECT_TRUE(bar.standardAppearance->opaque);
  EXPECT_TRUE(bar.standardAppearance->stackedItem.titleColor->near(Color::lightGray()));
  EXPECT_TRUE(bar.standardAppearance->stackedItem.iconColor->near(Color::lightGray()));
  EXPECT_TRUE(bar.standardAppearance->stackedItem.selectedIconColor->near(hex(0x4681F2)));
  EXPECT_TRUE(bar.scrollEdgeAppearance->shadowColor->near(Color::gray()));
  // The bar draws its items in those colours.
  EXPECT_TRUE(bar.buttonAt(0)->imageView()->tintColor().near(hex(0x4681F2)));
  EXPECT_TRUE(bar.buttonAt(1)->imageView()->tintColor().near(Color::lightGray()));
  EXPECT_TRUE(bar.buttonAt(1)->titleLabel()->textColor().near(Color::lightGray()));

  // Recoloured also while a pushed screen hides the bar.
  auto pushed = ViewController::create();
  pushed->setHidesBottomBarWhenPushed(true);
  std::dynamic_pointer_cast<NavigationController>(tabs->viewControllers()[0])->pushViewController(pushed, false);
  HXAThemeManager::sharedManager()->toggleThemeMode();
  EXPECT_TRUE(bar.backgroundColor()->near(hex(0x121624)));
  EXPECT_TRUE(bar.standardAppearance->backgroundColor->near(hex(0x121624)));
  EXPECT_TRUE(bar.standardAppearance->stackedItem.iconColor->near(Color::whiteColor()));
  EXPECT_TRUE(bar.scrollEdgeAppearance->stackedItem.selectedTitleColor->near(hex(0x4681F2)));
  EXPECT_TRUE(bar.scrollEdgeAppearance->backgroundColor->near(hex(0x121624)));
  EXPECT_TRUE(bar.buttonAt(1)->imageView()->tintColor().near(Color::whiteColor()));
  EXPECT_TRUE(bar.buttonAt(1)->titleLabel()->textColor().near(Color::whiteColor()));
  // The selected tab's title keeps the accent colour in the dark theme while the unselected items
  // turn white.
  EXPECT_TRUE(bar.buttonAt(0)->titleLabel()->textColor().near(hex(0x4681F2)));
}

TEST_F(TabBarTest, EveryTabTapReappliesTheAppearance) {
  auto tabs = show();
  auto& bar = *tabs->tabBar();
  // Tab 0 twice, so tapping the tab that is already selected must also reapply the appearance;
  // each pass first spoils the background and drops the standard appearance.
  for (std::size_t tab : {0u, 0u, 3u}) {
    bar.setBackgroundColor(Color::red());
    bar.standardAppearance.reset();
    EXPECT_TRUE(robot_.tapTab(tab));
    EXPECT_EQ(*bar.backgroundColor(), Color::whiteColor()) << tab;
    ASSERT_TRUE(bar.standardAppearance) << tab;
    EXPECT_EQ(*bar.standardAppearance->backgroundColor, Color::whiteColor()) << tab;
    EXPECT_EQ(robot_.selectedTab(), tab);
  }
}

// An unknown name still yields a controller and logs exactly one warning line naming the class.
TEST(ControllerFactory, UnknownClassGivesAnEmptyScreen) {
  plat_test::TestPlatform p;
  p.ctx().log().setCapture(true);
  auto vc = HXAControllerFactory::current().create("HXANoSuchViewController");
  ASSERT_TRUE(vc);
  EXPECT_EQ(p.ctx().log().captured(), std::vector<std::string>{"⚠️ 未找到页面类: HXANoSuchViewController"});
}

}  // namespace
