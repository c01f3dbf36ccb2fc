// The empty-list placeholder's shared text in the running app against the stand-in service: a
// language chosen on the settings tab reaches the lists that show it, though their screens sit
// on other tabs (off the window) while the language changes.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "HXAHomeViewController.h"
#include "HXALocalizationManager.h"
#include "HXASearchViewController.h"
#include "HXASettingViewController.h"
#include "HXATypeListViewController.h"
#include "app_service_fixture.h"
#include "plat/kits/empty_placeholder.h"
#include "plat/kits/progress_hud.h"
#include "plat/ui/ui.h"

namespace {

using namespace plat::ui;
using Placeholder = std::shared_ptr<plat::kits::EmptyPlaceholder>;

constexpr std::size_t kHomeTab = 0;
constexpr std::size_t kDiscoverTab = 1;
constexpr std::size_t kSettingsTab = 3;

class ListPlaceholderLanguageTest : public vexo_test::AppServiceTest {
 protected:
  bool busy() const {
    for (const auto& hud : robot().findAllOf<plat::kits::ProgressHUD>())
      if (!hud->isHiding()) return true;
    return false;
  }
  // The category list of a discover tile whose first page fails: nothing to show, the network
  // text in its place.
  Placeholder openFailedCategoryList() {
    EXPECT_TRUE(robot().tapTab(kDiscoverTab));
    robot().settle();
    service().control().setFault("category_page", serviceFault(500, "分类失败"));
    ViewPtr tile = robot().findText("玄幻");
    while (tile && !std::dynamic_pointer_cast<CollectionViewCell>(tile)) tile = tile->superview();
    EXPECT_TRUE(robot().tap(tile));
    robot().settle();
    auto list = std::dynamic_pointer_cast<HXATypeListViewController>(robot().topController());
    if (!list) return nullptr;
    waitFor([&] { return requestCount("category_page") > 0 && !busy(); });
    return plat::kits::EmptyPlaceholder::of(list->tableView());
  }
  // The search screen after a search without results and then a failed one: the list empty,
  // the network text in its place.
  Placeholder openFailedSearch() {
    EXPECT_TRUE(robot().tapTab(kHomeTab));
    robot().settle();
    auto pill = robot().findTag(HXAHomeViewController::kSearchLabelTag);
    EXPECT_TRUE(pill && robot().tap(pill->superview()));
    runUntilIdle();
    auto screen = std::dynamic_pointer_cast<HXASearchViewController>(robot().topController());
    if (!screen) return nullptr;
    const auto& field = screen->searchView()->textField();
    auto search = [&](const std::string& text) {
      advance(0.001);
      field->setText("");
      robot().type(field, text);
      robot().pressReturn(field);
      waitFor([&] { return !busy(); });
    };
    search("zzzz");
    service().control().setFault("search", serviceFault(500, "搜索失败"));
    search("星河");
    service().control().clearFaults();
    return plat::kits::EmptyPlaceholder::of(screen->tableView());
  }
  // Picks a language on the settings tab's sheet, as a user does.
  void chooseLanguage(std::int64_t language) {
    ASSERT_TRUE(robot().tapTab(kSettingsTab));
    robot().settle();
    auto settings = std::dynamic_pointer_cast<HXASettingViewController>(robot().findController("HXASettingViewController"));
    ASSERT_TRUE(settings);
    ASSERT_TRUE(robot().tap(settings->changeLanguageCard()));
    robot().settle();
    ASSERT_TRUE(tapSheetAction(HXALocalizationManager::supportedLanguages()[static_cast<std::size_t>(language)]));
    robot().settle();
    ASSERT_EQ(HXALocalizationManager::sharedManager()->currentLanguage(), language);
  }
};

TEST_F(ListPlaceholderLanguageTest, ListsShowingTheNetworkTextFollowALanguageChange) {
  setConsent(true);
  logInAs("demo", "demo1234");
  launch();
  struct Case {
    const char* name;
    std::size_t tab;
    std::function<Placeholder()> open;
    std::int64_t language;
  };
  const Case cases[] = {
      {"category list", kDiscoverTab, [&] { return openFailedCategoryList(); }, 2},
      {"search", kHomeTab, [&] { return openFailedSearch(); }, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto placeholder = c.open();
    ASSERT_TRUE(placeholder);
    advance(3);  // the failure's toast fades
    const std::string before = L("error.network");
    ASSERT_TRUE(placeholder->isShowing());
    ASSERT_EQ(placeholder->label()->text(), before);

    chooseLanguage(c.language);
    const std::string after = L("error.network");
    ASSERT_NE(after, before);
    ASSERT_TRUE(robot().tapTab(c.tab));
    robot().settle();
    EXPECT_TRUE(placeholder->isShowing());
    EXPECT_EQ(placeholder->label()->text(), after);
    EXPECT_TRUE(robot().findText(after)) << "the new text is not on the screen";
    EXPECT_FALSE(robot().findText(before)) << "the old text is still on the screen";
  }
}

}  // namespace
