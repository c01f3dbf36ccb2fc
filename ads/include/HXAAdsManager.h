#pragma once
// The ads manager: launch counters and the splash-ad check at launch and on return from the
// background. The ad configuration, its creatives and the splash screen are not built yet, so
// every splash check ends without a splash and calls its completion at once.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plat/object.h"

// One ad creative of the ad configuration (built with the ad configuration).
class HXAAdsItemModel;

class HXAAdsManager : public plat::Object {
 public:
  using Completion = std::function<void()>;

  static std::shared_ptr<HXAAdsManager> sharedManager();
  static std::shared_ptr<HXAAdsManager> create() { return std::make_shared<HXAAdsManager>(); }
  std::string className() const override { return "HXAAdsManager"; }

  // First-launch mark ("HasLaunchedBefore"), then "HXA_LaunchCount" + 1 and the splash skip
  // count set to 3 when it is 0.
  void initialize();
  // The splash check: on the first launch it only clears the first-launch mark. Without an ad
  // configuration there is no splash to show, so the completion (when given) runs at once.
  void showSplashAdIfNeeded(bool fromBackground, Completion completion);
  // The background time, in seconds since 1970.
  void recordEnterBackground();
  // One cached creative for the player's ad slot ("audio_preroll"), or none. There is no ad
  // configuration yet, so there is never one.
  std::shared_ptr<HXAAdsItemModel> selectAudioPrerollAd();

  bool isFirstLaunch() const { return isFirstLaunch_; }
  std::optional<double> enterBackgroundTime() const { return enterBackgroundTime_; }
  // The fromBackground flag of every splash check asked for so far, in order.
  const std::vector<bool>& splashChecks() const { return splashChecks_; }

  static constexpr const char* kHasLaunchedBeforeKey = "HasLaunchedBefore";
  static constexpr const char* kLaunchCountKey = "HXA_LaunchCount";
  static constexpr const char* kSplashShowCountKey = "HXA_SplashShowCount";
  static constexpr const char* kSplashSkipCountKey = "HXA_SplashSkipCount";

 private:
  bool isFirstLaunch_ = false;
  std::int64_t splashShowCount_ = 0;
  std::int64_t splashSkipCount_ = 0;
  std::optional<double> enterBackgroundTime_;
  std::vector<bool> splashChecks_;
};
