// Launch counters and the splash decision, on the virtual clock with a recording presenter.
#include <gtest/gtest.h>

#include "HXAAdsManager.h"
#include "HXAAdsModels.h"
#include "plat/json.h"
#include "plat_test/test_platform.h"

using plat::Json;

namespace {

// An HLS creative counts as cached without any download, so the slot is showable offline.
const char* kSplashConfig = R"({"types": [{"type": "splash", "items": [
    {"ad_id": 1, "creative_type": "video", "creative_url": "https://ads.example/s/index.m3u8"}]}]})";
const char* kUncachedConfig = R"({"types": [{"type": "splash", "items": [
    {"ad_id": 1, "creative_type": "image", "creative_url": "https://ads.example/never.png"}]}]})";
const char* kNoSplashConfig = R"({"types": [{"type": "banner_home", "items": [
    {"ad_id": 1, "creative_type": "video", "creative_url": "https://ads.example/s/index.m3u8"}]}]})";

struct Shown {
  std::int64_t adId;
  std::int64_t atMs;
  std::int64_t countWhenShown;
  HXAAdsManager::Completion close;
};

class AdsSplashTest : public ::testing::Test {
 protected:
  plat_test::TestPlatform platform;
  std::vector<Shown> shown;
  bool refuse = false;  // the presenter finds nothing to present from

  plat::Preferences& prefs() { return platform.ctx().preferences(); }
  std::int64_t nowMs() { return platform.clock().steadyMs(); }

  // A launch: the manager of a fresh run, its counters initialised, a recording presenter.
  std::shared_ptr<HXAAdsManager> launch(const char* config) {
    auto ads = HXAAdsManager::sharedManager();
    ads->initialize();
    if (config) ads->saveAdsCache(HXAAdsInfoModel::fromJson(Json::parse(config)));
    ads->setSplashPresenter([this, weak = std::weak_ptr<HXAAdsManager>(ads)](const HXAAdsManager::ItemPtr& item,
                                                                             HXAAdsManager::Completion close) {
      if (refuse) {
        // Nothing could present the screen: its end is heard at once.
        close();
        return;
      }
      auto self = weak.lock();
      shown.push_back({item->ad_id, nowMs(), self ? self->splashShowCount() : -1, std::move(close)});
    });
    return ads;
  }
  void relaunch() {
    shown.clear();
    platform.restart();
  }
};

// One request each, after the setup the row names.
TEST_F(AdsSplashTest, TheSplashDecision) {
  enum class Bg { None, Entered };
  struct Case {
    const char* name;
    bool firstLaunch;
    const char* config;
    Bg background;
    std::int64_t wallShiftMs;  // wall clock moved after entering the background
    bool fromBackground;
    bool presents;
    bool refused;  // the presentation is refused
  };
  const Case cases[] = {
      {"first launch: the launch request shows nothing", true, kSplashConfig, Bg::None, 0, false, false, false},
      {"later launch with a cached creative", false, kSplashConfig, Bg::None, 0, false, true, false},
      {"back after 14.9 s", false, kSplashConfig, Bg::Entered, 14900, true, false, false},
      {"back after 15.0 s", false, kSplashConfig, Bg::Entered, 15000, true, true, false},
      {"back without a recorded background time", false, kSplashConfig, Bg::None, 0, true, true, false},
      {"clock set back while in the background", false, kSplashConfig, Bg::Entered, -60000, true, false, false},
      {"no splash slot", false, kNoSplashConfig, Bg::None, 0, false, false, false},
      {"no cached creative", false, kUncachedConfig, Bg::None, 0, false, false, false},
      {"no configuration", false, nullptr, Bg::None, 0, false, false, false},
      {"a launch splash that cannot be presented", false, kSplashConfig, Bg::None, 0, false, false, true},
      {"a return splash that cannot be presented", false, kSplashConfig, Bg::Entered, 15000, true, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    relaunch();
    refuse = c.refused;
    prefs().remove(HXAAdsManager::kSplashShowCountKey);
    prefs().remove(HXAAdsManager::kAdsInfoKey);
    if (c.firstLaunch) prefs().remove(HXAAdsManager::kHasLaunchedBeforeKey);
    else prefs().setBool(HXAAdsManager::kHasLaunchedBeforeKey, true);
    auto ads = launch(c.config);
    EXPECT_EQ(ads->isFirstLaunch(), c.firstLaunch);
    if (c.background == Bg::Entered) {
      ads->recordEnterBackground();
      platform.clock().setWall(platform.clock().wallMs() + c.wallShiftMs);
    }
    int completions = 0;
    ads->showSplashAdIfNeeded(c.fromBackground, [&] { ++completions; });
    EXPECT_FALSE(ads->isFirstLaunch());
    // A pick is counted at once, before the screen shows, also when the screen then fails.
    const std::int64_t counted = c.presents || c.refused ? 1 : 0;
    EXPECT_EQ(ads->splashShowCount(), counted);
    EXPECT_EQ(prefs().integerForKey(HXAAdsManager::kSplashShowCountKey), counted);
    if (!c.presents) {
      platform.advance(1);
      EXPECT_EQ(completions, 1) << "no splash: the completion runs (at once, or at the refusal)";
      EXPECT_TRUE(shown.empty());
      EXPECT_EQ(ads->splashShowCount(), counted);
      continue;
    }
    const std::int64_t asked = nowMs();
    if (!c.fromBackground) {
      EXPECT_TRUE(shown.empty()) << "a launch request presents 0.1 s later";
      platform.advance(0.099);
      EXPECT_TRUE(shown.empty());
      platform.advance(0.001);
    }
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].atMs - asked, c.fromBackground ? 0 : 100);
    EXPECT_EQ(shown[0].countWhenShown, 1) << "counted before the screen shows";
    EXPECT_EQ(ads->splashShowCount(), 1);
    EXPECT_EQ(completions, 0) << "the completion waits for the screen to close";
    shown[0].close();
    EXPECT_EQ(completions, 1);
  }
}

// The first launch shows nothing at the end of the launch animation, but a return 15 s later
// in the same run can; a return while a splash is open presents a second one over it; every
// pick counts.
TEST_F(AdsSplashTest, FirstLaunchThenReturnsFromTheBackground) {
  auto ads = launch(kSplashConfig);
  ASSERT_TRUE(ads->isFirstLaunch());
  ads->showSplashAdIfNeeded(false, nullptr);
  platform.advance(1);
  EXPECT_TRUE(shown.empty());

  ads->recordEnterBackground();
  platform.advance(15);
  ads->showSplashAdIfNeeded(true, [] {});
  ASSERT_EQ(shown.size(), 1u);

  ads->recordEnterBackground();
  platform.advance(20);
  ads->showSplashAdIfNeeded(true, [] {});
  EXPECT_EQ(shown.size(), 2u) << "the open splash does not stop the second";
  EXPECT_EQ(ads->splashShowCount(), 2);
  EXPECT_EQ(ads->currentLaunchSplashCount(), 2);
  EXPECT_EQ(ads->splashChecks(), (std::vector<bool>{false, true, true}));
}

// Launch counters: the launch count grows by one per launch, the splash count is read back,
// a stored skip count of 0 (or none) becomes 3 and an other value stays.
TEST_F(AdsSplashTest, LaunchCountersAcrossLaunches) {
  struct Case {
    std::optional<std::int64_t> storedSkip;
    std::int64_t expectedSkip;
  };
  const Case cases[] = {{std::nullopt, 3}, {0, 3}, {5, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.storedSkip.value_or(-1));
    relaunch();
    for (const char* key : {HXAAdsManager::kLaunchCountKey, HXAAdsManager::kSplashShowCountKey,
                            HXAAdsManager::kSplashSkipCountKey, HXAAdsManager::kHasLaunchedBeforeKey})
      prefs().remove(key);
    if (c.storedSkip) prefs().setInteger(HXAAdsManager::kSplashSkipCountKey, *c.storedSkip);
    prefs().setInteger(HXAAdsManager::kSplashShowCountKey, 4);
    auto ads = launch(kSplashConfig);
    EXPECT_TRUE(ads->isFirstLaunch());
    EXPECT_TRUE(prefs().boolForKey(HXAAdsManager::kHasLaunchedBeforeKey));
    EXPECT_EQ(ads->launchCount(), 1);
    EXPECT_EQ(ads->splashShowCount(), 4);
    EXPECT_EQ(ads->splashSkipCount(), c.expectedSkip);
    EXPECT_EQ(prefs().integerForKey(HXAAdsManager::kSplashSkipCountKey), c.expectedSkip);
    EXPECT_EQ(ads->backgroundEnterTime(), 0.0);

    platform.restart();
    auto second = launch(nullptr);
    EXPECT_FALSE(second->isFirstLaunch());
    EXPECT_EQ(second->launchCount(), 2);
    EXPECT_EQ(prefs().integerForKey(HXAAdsManager::kLaunchCountKey), 2);
    EXPECT_EQ(second->currentLaunchSplashCount(), 0);
  }
  // Only "splash" shows are counted.
  auto ads = HXAAdsManager::sharedManager();
  const auto before = ads->splashShowCount();
  ads->recordAdShown("banner", nullptr);
  ads->recordAdShown("audio_preroll", nullptr);
  ads->recordAdClicked("banner", nullptr);
  EXPECT_EQ(ads->splashShowCount(), before);
}

}  // namespace
