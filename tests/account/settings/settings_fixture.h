#pragma once
// The running app, logged in, with the service's bootstrap document applied, on the settings
// tab (the fourth).
#include <memory>
#include <string>

#include "HXAAppManager.h"
#include "HXASettingViewController.h"
#include "app_service_fixture.h"
#include "plat/json.h"
#include "plat/process.h"
#include "plat/ui/ui.h"

namespace settings_test {

class SettingsAppTest : public vexo_test::AppServiceTest {
 protected:
  static constexpr std::size_t kSettingsTab = 3;

  // Logs in, launches, applies the document and opens the settings tab.
  std::shared_ptr<HXASettingViewController> openSettings() {
    setConsent(true);
    storeBootstrapDocument();
    logInAs("demo", "demo1234");
    launch();
    HXAAppManager::sharedInstance()->processHeadJsonData(service().control().document());
    runUntilIdle();
    EXPECT_TRUE(robot().tapTab(kSettingsTab));
    robot().settle();
    return settings();
  }
  std::shared_ptr<HXASettingViewController> settings() const {
    return std::dynamic_pointer_cast<HXASettingViewController>(robot().findController("HXASettingViewController"));
  }
  template <class T>
  std::shared_ptr<T> top() const {
    return std::dynamic_pointer_cast<T>(robot().topController());
  }
  // Desktop programs the app would start, recorded; the listed ones count as installed.
  std::shared_ptr<plat::RecordingProcessLauncher> recordPrograms(std::initializer_list<const char*> available) {
    auto launcher = std::make_shared<plat::RecordingProcessLauncher>();
    for (const char* p : available) launcher->setAvailable(p, true);
    ctx().setService<plat::ProcessLauncher>(launcher);
    return launcher;
  }
  // Replaces one of the configuration's dictionaries ("share_config", "urls"); null empties it.
  static void setConfigObject(const std::string& key, const plat::Json& value) {
    HXAAppManager::sharedInstance()->setConfigWithKey(key + "_json", value.is_null() ? std::string() : value.dump());
  }
  // Lets the toasts of the last step fade.
  void clearToasts() { advance(2.5); }
  // The text of a card's title (or subtitle) label.
  static std::string cardText(const plat::ui::ViewPtr& card, std::int64_t tag) {
    auto label = std::dynamic_pointer_cast<plat::ui::Label>(card->viewWithTag(tag));
    return label ? label->text() : std::string();
  }
};

}  // namespace settings_test
