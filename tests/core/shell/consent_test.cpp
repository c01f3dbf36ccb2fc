// Consent and analytics through the app manager and its default seams.
#include <gtest/gtest.h>

#include "HXAAppManager.h"
#include "HXALocalizationManager.h"
#include "HXAPrivacyConsent.h"
#include "HXAUMManager.h"
#include "plat/analytics.h"
#include "plat/json.h"
#include "plat/tracking.h"
#include "plat_test/test_platform.h"

namespace {

// Keeps the alerts the app manager asks for, so the test can answer them.
class AlertRecorder : public HXAAppManagerUI {
 public:
  void showAlert(const Alert& alert) override { alerts.push_back(alert); }
  // Answers the most recent alert by running the handler of the first action whose title matches,
  // then returns. With no alert recorded, the assertion leaves only this helper. With no match,
  // the test is failed.
  void tap(const std::string& title) {
    ASSERT_FALSE(alerts.empty());
    for (const auto& a : alerts.back().actions) {
      if (a.title == title) return a.handler();
    }
    FAIL() << "no action " << title;
  }
  std::vector<Alert> alerts;
};

// The manager is the shared instance, so every call rewires the same object to the given recorder.
// A call after a restart gets a fresh alert list through the new recorder.
std::shared_ptr<HXAAppManager> managerWithSeams(std::shared_ptr<AlertRecorder> ui) {
  auto m = HXAAppManager::sharedInstance();
  m->setUI(ui);
  return m;
}

plat::AnalyticsKit& kit(plat_test::TestPlatform& p) { return plat::AnalyticsKit::of(p.ctx()); }
plat::TrackingService& tracking(plat_test::TestPlatform& p) { return plat::TrackingService::of(p.ctx()); }

TEST(Consent, AnalyticsNeverStartBeforeConsent) {
  plat_test::TestPlatform p;
  auto ui = std::make_shared<AlertRecorder>();
  auto m = managerWithSeams(ui);
  m->initializeApp();
  EXPECT_FALSE(kit(p).isStarted());
  EXPECT_EQ(kit(p).refusedStartCount(), 0);

  // Starts true so that the check below proves cancelling passed false rather than never calling
  // back.
  bool answered = true;
  m->showPrivacyPolicyDisclaimer([&](bool agreed) { answered = agreed; });
  ui->tap(HXALocalized("common.cancel"));
  EXPECT_FALSE(answered);
  EXPECT_FALSE(kit(p).isStarted());
  // Cancelling makes no tracking request and writes no consent flag.
  EXPECT_EQ(tracking(p).requestCount(), 0);
  EXPECT_FALSE(p.ctx().preferences().has("HasAgreePrivacyPolicy"));
}

TEST(Consent, ConfirmingAsksForTrackingAndStartsAnalyticsOnce) {
  plat_test::TestPlatform p;
  auto ui = std::make_shared<AlertRecorder>();
  auto m = managerWithSeams(ui);
  m->initializeApp();
  bool answered = false;
  m->showPrivacyPolicyDisclaimer([&](bool agreed) { answered = agreed; });
  ui->tap(HXALocalized("common.confirm"));
  // Drains the platform's queued work so everything that confirming set off has finished before
  // the checks.
  p.runUntilIdle();
  EXPECT_TRUE(answered);
  EXPECT_EQ(tracking(p).promptCount(), 1);
  // Analytics starts even though the tracking answer is Denied, with the settings' app key, no
  // channel and logging off.
  EXPECT_EQ(tracking(p).authorizationStatus(), plat::TrackingAuthorizationStatus::Denied);
  EXPECT_EQ(kit(p).startCount(), 1);
  EXPECT_EQ(kit(p).appKey(), "test-app-key");
  EXPECT_EQ(kit(p).channel(), std::nullopt);
  EXPECT_FALSE(kit(p).logEnabled());
  EXPECT_EQ(kit(p).crashReportText(), "崩溃/卡顿自定义字段 设置");
  // A second explicit start after consent leaves the start count at one.
  m->startupAfterAgreePrivacy();
  EXPECT_EQ(kit(p).startCount(), 1);

  // The next launch starts analytics from the stored flag, without an alert or a prompt.
  p.restart();
  auto ui2 = std::make_shared<AlertRecorder>();
  managerWithSeams(ui2)->initializeApp();
  // After the restart the count reads one again, from the stored flag alone.
  EXPECT_EQ(kit(p).startCount(), 1);
  EXPECT_TRUE(ui2->alerts.empty());
  EXPECT_EQ(tracking(p).promptCount(), 0);
}

TEST(Consent, NoAppKeyStartsNothing) {
  plat_test::TestOptions o;
  o.settings = plat::Settings::fromJson(plat::Json{{"analytics_app_key", ""}});
  plat_test::TestPlatform p(o);
  // Consent is already stored, so only the empty app key keeps analytics from starting.
  p.ctx().preferences().setBool("HasAgreePrivacyPolicy", true);
  HXAUMManager::sharedManager()->initialize();
  EXPECT_FALSE(kit(p).isStarted());
}

TEST(DeviceCode, FallsBackWithoutAnAdvertisingIdentifier) {
  plat_test::TestPlatform p;
  auto m = managerWithSeams(std::make_shared<AlertRecorder>());
  tracking(p).setVendorIdentifier("2B1D7E0C-4F3A-4C55-9D61-0A8B7C6E5F41");
  EXPECT_EQ(m->getDeviceCode(), "2B1D7E0C-4F3A-4C55-9D61-0A8B7C6E5F41");
  // Without a vendor identifier a generated code is returned, and repeated calls give the same
  // one.
  tracking(p).setVendorIdentifier(std::nullopt);
  std::string stored = m->getDeviceCode();
  EXPECT_FALSE(stored.empty());
  EXPECT_EQ(m->getDeviceCode(), stored);
}

}  // namespace

namespace {

TEST(Consent, DisclaimerNamesTheAppEverywhere) {
  plat_test::TestPlatform p;
  for (std::int64_t language : {1, 2, 3}) {
    HXALocalizationManager::sharedManager()->setCurrentLanguage(language);
    std::string text = HXAPrivacyConsent::disclaimerText();
    std::string name = HXALocalized("app.name");
    EXPECT_EQ(text.find("{{APP_NAME}}"), std::string::npos) << language;
    auto first = text.find(name);
    ASSERT_NE(first, std::string::npos) << language;
    // The app name must occur at least twice: the second search begins just past the end of the
    // first match.
    EXPECT_NE(text.find(name, first + name.size()), std::string::npos) << language;
  }
}

}  // namespace
