#include "HXAUMManager.h"

#include "plat/analytics.h"
#include "plat/context.h"
#include "plat/log.h"

std::shared_ptr<HXAUMManager> HXAUMManager::sharedManager() {
  return plat::Context::current().shared<HXAUMManager>();
}

void HXAUMManager::initialize() {
  auto& ctx = plat::Context::current();
  // Nothing starts before the user has agreed to the privacy policy.
  if (!ctx.preferences().boolForKey(kPrivacyAgreedKey)) {
    plat::log("⚠️ 用户未同意隐私政策，不启动统计");
    return;
  }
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
