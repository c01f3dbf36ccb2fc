// The ad configuration: mapping (real numbers and JSON objects included), the stored copy in
// the preferences, and the slot lookup.
#include <gtest/gtest.h>

#include "HXAAdsManager.h"
#include "HXAAdsModels.h"
#include "plat/json.h"
#include "plat_test/test_platform.h"

using plat::Json;

namespace {

Json fullConfig() {
  return Json::parse(R"({
    "id": 7, "code": "c", "name": "n", "domain": "d", "ad_type": "t", "link": "l",
    "feature_rewards_summary": {"daily": 2, "list": [1, 2]},
    "created_at": "2026-01-01", "updated_at": "2026-01-02",
    "unknown_top": "dropped",
    "types": [
      {"name": "first", "type": "splash", "max_total_shows": 5, "vip_skip": true, "enable_shake": true,
       "click_anywhere": true, "min_background_ms": 15000, "feature_rewards": {"k": "v"}, "extra": 1,
       "items": [{"ad_id": 11, "weight": 3, "order": 2, "muted": true, "creative_url": "https://x/a.png",
                  "creative_type": "image", "creative_size_mb": 1.25, "creative_width_px": 750,
                  "creative_height_px": 1334, "landing_url": "https://x/l", "landing_target": "internal",
                  "effective_view_ms": 1000, "viewability_ratio": 0.5, "callback_url": "https://x/cb",
                  "served_ts": 100, "updated_ts": 200, "skip_delay_ms": 3000, "display_duration_ms": 5000,
                  "not_a_field": {"x": 1}}]},
      {"name": "second", "type": "splash", "items": []},
      {"name": "banner", "type": "banner_home", "items": null}
    ]})");
}

class AdsConfigTest : public ::testing::Test {
 protected:
  plat_test::TestPlatform platform;
  std::shared_ptr<HXAAdsManager> ads = HXAAdsManager::sharedManager();
  plat::Preferences& prefs() { return platform.ctx().preferences(); }
  std::shared_ptr<HXAAdsInfoModel> model(const Json& json) { return HXAAdsInfoModel::fromJson(json); }
};

// The stored copy carries every field and nothing else; reading it back gives the same values,
// real numbers and dictionaries included.
TEST_F(AdsConfigTest, TheStoredCopyRoundTripsEveryFieldAndDropsUnknownKeys) {
  ads->saveAdsCache(model(fullConfig()));
  auto data = prefs().dataForKey(HXAAdsManager::kAdsInfoKey);
  ASSERT_TRUE(data);
  Json stored = Json::parse(data->begin(), data->end());
  EXPECT_FALSE(stored.contains("unknown_top"));
  EXPECT_FALSE(stored["types"][0].contains("extra"));
  EXPECT_FALSE(stored["types"][0]["items"][0].contains("not_a_field"));
  EXPECT_FALSE(stored["types"][2].contains("items")) << "a null list holds nothing and is left out";
  EXPECT_EQ(stored["feature_rewards_summary"], Json::parse(R"({"daily": 2, "list": [1, 2]})"));
  EXPECT_TRUE(stored["types"][0]["vip_skip"].is_boolean());
  EXPECT_TRUE(stored["types"][0]["items"][0]["creative_size_mb"].is_number_float());

  // A new run reads it back.
  platform.restart();
  auto again = HXAAdsManager::sharedManager();
  ASSERT_EQ(again->adsInfoModel(), nullptr);
  auto loaded = again->getAdsCache();
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->toJson(), stored);
  const auto& item = *(*(*loaded->types)[0]->items)[0];
  EXPECT_EQ(item.ad_id, 11);
  EXPECT_DOUBLE_EQ(item.creative_size_mb, 1.25);
  EXPECT_DOUBLE_EQ(item.viewability_ratio, 0.5);
  EXPECT_EQ(item.display_duration_ms, 5000);
  EXPECT_EQ(*(*loaded->types)[0]->feature_rewards, Json::parse(R"({"k": "v"})"));
  EXPECT_EQ(loaded->id, 7);
}

// Coercions of the two new mapper kinds.
TEST_F(AdsConfigTest, RealAndDictionaryFieldsCoerceLikeTheOtherKinds) {
  struct Case {
    const char* json;
    double size;
    bool hasRewards;
  };
  const Case cases[] = {
      {R"({"creative_size_mb": 2})", 2.0, false},
      {R"({"creative_size_mb": "3.5"})", 3.5, false},
      {R"({"creative_size_mb": true})", 1.0, false},
      {R"({"creative_size_mb": null})", 0.0, false},
      {R"({"creative_size_mb": "abc"})", 0.0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto item = HXAAdsItemModel::fromJson(Json::parse(c.json));
    EXPECT_DOUBLE_EQ(item->creative_size_mb, c.size);
  }
  for (const char* rewards : {R"([1])", R"("text")", R"(3)", R"(null)"}) {
    SCOPED_TRACE(rewards);
    auto type = HXAAdsTypeModel::fromJson(Json::parse(std::string(R"({"feature_rewards": )") + rewards + "}"));
    EXPECT_EQ(type->feature_rewards, nullptr);
    EXPECT_FALSE(type->toJson().contains("feature_rewards"));
  }
}

// The lookup: the first slot of a key; none for empty keys, no match, no configuration.
TEST_F(AdsConfigTest, TheSlotLookupTakesTheFirstTypeOfAKey) {
  ads->saveAdsCache(model(fullConfig()));
  struct Case {
    std::string key;
    const char* name;  // nullptr: none
  };
  const Case cases[] = {{"splash", "first"}, {"banner_home", "banner"}, {"Splash", nullptr}, {"", nullptr}, {"interstitial", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    auto type = ads->getAdsType(c.key);
    if (!c.name) {
      EXPECT_EQ(type, nullptr);
    } else {
      ASSERT_TRUE(type);
      EXPECT_EQ(*type->name, c.name);
    }
  }
  EXPECT_EQ(model(Json::parse(R"({"types": []})"))->adType("splash"), nullptr);
}

// Saving nothing clears the configuration in memory; the next lookup reads the stored copy
// again. The stored copy stays as it was.
TEST_F(AdsConfigTest, SavingNothingClearsMemoryAndTheNextLookupReloads) {
  ads->saveAdsCache(model(fullConfig()));
  const auto before = prefs().dataForKey(HXAAdsManager::kAdsInfoKey);
  ads->saveAdsCache(nullptr);
  EXPECT_EQ(ads->adsInfoModel(), nullptr);
  EXPECT_EQ(prefs().dataForKey(HXAAdsManager::kAdsInfoKey), before);
  ASSERT_TRUE(ads->getAdsType("splash"));
  EXPECT_TRUE(ads->adsInfoModel());
}

// Stored data that is missing, not JSON or not an object gives no configuration: no slot,
// no pick, no banner.
TEST_F(AdsConfigTest, ACorruptStoredCopyMeansNoAdAnywhere) {
  const std::optional<std::string> stored[] = {std::nullopt, "not json", "[1,2]", "{\"types\": 5}", ""};
  for (const auto& text : stored) {
    SCOPED_TRACE(text.value_or("(absent)"));
    prefs().remove(HXAAdsManager::kAdsInfoKey);
    if (text) prefs().setData(HXAAdsManager::kAdsInfoKey, plat::Bytes(text->begin(), text->end()));
    ads->saveAdsCache(nullptr);
    EXPECT_EQ(ads->getAdsType("splash"), nullptr);
    EXPECT_EQ(ads->selectAdToShow("splash"), nullptr);
    EXPECT_EQ(ads->selectAudioPrerollAd(), nullptr);
    EXPECT_TRUE(ads->getBannerAds({"banner_home", "banner_add"}).empty());
  }
}

// The ad configuration's classes are known to the registry by name once registered.
TEST_F(AdsConfigTest, TheModelsAreRegisteredByName) {
  registerAdsModelClasses();
  auto made = vexo::models::modelFromJson("HXAAdsInfoModel", fullConfig());
  auto info = std::dynamic_pointer_cast<HXAAdsInfoModel>(made);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->types->size(), 3u);
  EXPECT_TRUE(vexo::models::mappingForClass("HXAAdsTypeModel"));
  EXPECT_TRUE(vexo::models::mappingForClass("HXAAdsItemModel"));
}

}  // namespace
