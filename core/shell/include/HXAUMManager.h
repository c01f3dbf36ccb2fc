#pragma once
// The small wrapper around the analytics and crash-reporting kit: starts it with the app key of
// the settings file ("analytics_app_key"), no channel, its own logging off and a crash callback.
// It starts nothing before the user has agreed to the privacy policy.
#include <memory>
#include <string>

#include "plat/object.h"

class HXAUMManager : public plat::Object {
 public:
  // The consent flag the app manager stores once the user has agreed.
  static constexpr const char* kPrivacyAgreedKey = "HasAgreePrivacyPolicy";
  static constexpr const char* kCrashCallbackText = "崩溃/卡顿自定义字段 设置";

  static std::shared_ptr<HXAUMManager> sharedManager();
  static std::shared_ptr<HXAUMManager> create() { return std::make_shared<HXAUMManager>(); }

  std::string className() const override { return "HXAUMManager"; }

  // Starts the kit, then configureLogging and configureCrash. Without stored consent, without an
  // app key or when the kit already runs, nothing is started (a log line says why).
  void initialize();
  void configureLogging();
  void configureCrash();
};
