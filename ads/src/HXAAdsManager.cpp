#include "HXAAdsManager.h"

#include "plat/context.h"

std::shared_ptr<HXAAdsManager> HXAAdsManager::sharedManager() { return plat::Context::current().shared<HXAAdsManager>(); }

void HXAAdsManager::initialize() {
  auto& prefs = plat::Context::current().preferences();
  isFirstLaunch_ = !prefs.has(kHasLaunchedBeforeKey);
  if (isFirstLaunch_) prefs.setBool(kHasLaunchedBeforeKey, true);
  prefs.setInteger(kLaunchCountKey, prefs.integerForKey(kLaunchCountKey) + 1);
  splashShowCount_ = prefs.integerForKey(kSplashShowCountKey);
  splashSkipCount_ = prefs.integerForKey(kSplashSkipCountKey);
  if (splashSkipCount_ == 0) {
    splashSkipCount_ = 3;
    prefs.setInteger(kSplashSkipCountKey, splashSkipCount_);
  }
  prefs.synchronize();
}

void HXAAdsManager::showSplashAdIfNeeded(bool fromBackground, Completion completion) {
  splashChecks_.push_back(fromBackground);
  // On the first launch the check only clears the mark. Otherwise a splash needs a cached ad
  // of type "splash"; there is no ad configuration yet, so there is none to show.
  if (isFirstLaunch_) isFirstLaunch_ = false;
  if (completion) completion();
}

void HXAAdsManager::recordEnterBackground() {
  enterBackgroundTime_ = plat::Context::current().clock().wallSeconds();
}

std::shared_ptr<HXAAdsItemModel> HXAAdsManager::selectAudioPrerollAd() { return nullptr; }
