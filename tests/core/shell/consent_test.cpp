#include <gtest/gtest.h>

#include "HXALocalizationManager.h"
#include "HXAPrivacyConsent.h"
#include "HXAUMManager.h"
#include "plat/analytics.h"
#include "plat/json.h"
#include "plat/tracking.h"
#include "plat_test/test_platform.h"

namespace {

plat::AnalyticsKit& kit(plat_test::TestPlatform& p) { return plat::AnalyticsKit::of(p.ctx()); }

TEST(Consent, AnalyticsNeverStartBeforeConsent) {
  plat_test::TestPlatform p;
  EXPECT_FALSE(HXAPrivacyConsent::storedAgreement());
  HXAUMManager::sharedManager()->initialize();
  EXPECT_FALSE(kit(p).isStarted());
  EXPECT_EQ(kit(p).refusedStartCount(), 0);  // the kit was not even asked
  EXPECT_EQ(plat::TrackingService::of(p.ctx()).requestCount(), 0);
}

TEST(Consent, ConfirmingStoresAsksForTrackingAndStartsAnalyticsOnce) {
  plat_test::TestPlatform p;
  HXAPrivacyConsent::confirm();
  p.runUntilIdle();
  EXPECT_TRUE(HXAPrivacyConsent::storedAgreement());
  EXPECT_TRUE(p.ctx().preferences().boolForKey("HasAgreePrivacyPolicy"));
  EXPECT_EQ(plat::TrackingService::of(p.ctx()).promptCount(), 1);
  EXPECT_EQ(kit(p).startCount(), 1);
  EXPECT_EQ(kit(p).appKey(), "test-app-key");
  EXPECT_EQ(kit(p).channel(), std::nullopt);
  EXPECT_FALSE(kit(p).logEnabled());
  EXPECT_EQ(kit(p).crashReportText(), "崩溃/卡顿自定义字段 设置");

  // A later start in the same process changes nothing.
  HXAPrivacyConsent::startupAfterAgreePrivacy();
  EXPECT_EQ(kit(p).startCount(), 1);

  // The next launch starts analytics from the stored flag, without asking again.
  p.restart();
  EXPECT_TRUE(HXAPrivacyConsent::storedAgreement());
  HXAUMManager::sharedManager()->initialize();
  EXPECT_EQ(kit(p).startCount(), 1);
  EXPECT_EQ(plat::TrackingService::of(p.ctx()).promptCount(), 0);
}

TEST(Consent, NoAppKeyStartsNothing) {
  plat_test::TestOptions o;
  o.settings = plat::Settings::fromJson(plat::Json{{"analytics_app_key", ""}});
  plat_test::TestPlatform p(o);
  HXAPrivacyConsent::confirm();
  EXPECT_FALSE(kit(p).isStarted());
  EXPECT_TRUE(HXAPrivacyConsent::storedAgreement());
}

TEST(Consent, DisclaimerNamesTheAppEverywhere) {
  plat_test::TestPlatform p;
  for (std::int64_t language : {1, 2, 3}) {
    HXALocalizationManager::sharedManager()->setCurrentLanguage(language);
    std::string text = HXAPrivacyConsent::disclaimerText();
    std::string name = HXALocalized("app.name");
    EXPECT_EQ(text.find("{{APP_NAME}}"), std::string::npos) << language;
    EXPECT_NE(text.find(name), std::string::npos) << language;
    EXPECT_NE(text.find(name, text.find(name) + name.size()), std::string::npos) << language;
  }
}

}  // namespace
