#include "HXAUMManager.h"

#include "HXAPrivacyConsent.h"
#include "plat/analytics.h"
#include "plat/context.h"
#include "plat/log.h"

std::shared_ptr<HXAUMManager> HXAUMManager::sharedManager() {
  return plat::Context::current().shared<HXAUMManager>();
}

void HXAUMManager::initialize() {
  // Its two callers (the launch with a stored agreement, the confirmed consent alert) call it
  // only with consent.
  auto& ctx = plat::Context::current();
  auto& kit = plat::AnalyticsKit::of(ctx);
  std::string appKey = ctx.settings().string(plat::Settings::kAnalyticsAppKey).value_or("");
  if (!kit.start(appKey, std::nullopt)) return;
  configureLogging();
  configureCrash();
  plat::log("✅ 统计已启动");
}

void HXAUMManager::configureLogging() { plat::AnalyticsKit::of(plat::Context::current()).setLogEnabled(false); }

void HXAUMManager::configureCrash() {
  plat::AnalyticsKit::of(plat::Context::current()).setCrashCallback([] { return std::string(kCrashCallbackText); });
}
