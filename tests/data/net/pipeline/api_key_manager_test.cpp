/*
 * Checks the API key catalogue and the cache bookkeeping built on it: name, HTTP method and
 * description lookups, endpoint addresses read from the "urls_json" configuration, and cache
 * lifetimes read from "cache_rules_json". A request's timestamp lives in preferences, under a key
 * made of the API key and a hash of its sorted parameters. updateCacheTimestampForApiKey writes
 * that timestamp, and cachePolicyForApiKey compares its age with the lifetime to choose between
 * cache and network. The fixture gives each test a fresh platform whose wall clock the tests move,
 * and writes configuration through the app manager so the key manager reads it back.
 */
#include <gtest/gtest.h>

#include "HXAApiKeyManager.h"
#include "HXAAppManager.h"
#include "plat/json.h"
#include "plat_test/test_platform.h"

using plat::Json;

namespace {

// base is read from p's clock during construction, so p must stay declared above it. Tests move
// the wall clock relative to base.
class ApiKeyManagerTest : public ::testing::Test {
 protected:
  // Configuration values are stored as JSON text under the given field, the form the key manager
  // reads back.
  void setConfig(const std::string& field, const Json& value) {
    HXAAppManager::sharedInstance()->setConfigWithKey(field, value.dump());
  }
  plat::Preferences& prefs() { return p.ctx().preferences(); }
  plat_test::TestPlatform p;
  const std::int64_t base = p.clock().wallMs();
};

TEST_F(ApiKeyManagerTest, CatalogueHoldsEveryKeyWithItsSets) {
  EXPECT_EQ(HXAApiKeyManager::apiKeyToStringMapping().size(), 37u);
  EXPECT_EQ(HXAApiKeyManager::apiKeyRequiresAuthenticationSet().size(), 17u);
  EXPECT_EQ(HXAApiKeyManager::noCacheApisSet().size(), 21u);

  struct Row {
    std::int64_t key;
    std::optional<std::string> name;
    std::string method;
    std::string description;
  };
  // 1003 and 3001 share the name "rank". Key 6008 has no name, method or description. An unknown
  // key such as 4242 also has no name, but it falls back to GET and a generic description.
  const Row rows[] = {
      {1003, "rank", "GET", "日/周/月榜单"},
      {3001, "rank", "GET", "热门搜索"},
      {6002, "reward_options", "POST", "提交打赏"},
      {2007, "logout", "POST", "登出"},
      {6008, std::nullopt, "", ""},
      {4242, std::nullopt, "GET", "未知 API"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.key);
    EXPECT_EQ(HXAApiKeyManager::stringForApiKey(r.key), r.name);
    EXPECT_EQ(HXAApiKeyManager::httpMethodForApiKey(r.key), r.method);
    EXPECT_EQ(HXAApiKeyManager::descriptionForApiKey(r.key), r.description);
  }
  EXPECT_TRUE(HXAApiKeyManager::requiresAuthenticationForApiKey(2011));
  EXPECT_FALSE(HXAApiKeyManager::requiresAuthenticationForApiKey(2005));
  EXPECT_EQ(HXAApiKeyManager::apiKeyForString("album_detail"), 3002);
  // A non-text value and an unknown name both map to 6008.
  EXPECT_EQ(HXAApiKeyManager::apiKeyForString(Json(5)), 6008);
  EXPECT_EQ(HXAApiKeyManager::apiKeyForString("nope"), 6008);
}

TEST_F(ApiKeyManagerTest, UrlsComeFromTheConfigurationAndRankBuildsTheRecommendLists) {
  // With no "urls_json" set, every lookup has an empty dictionary to read from.
  EXPECT_EQ(HXAApiKeyManager::urlForApiKey(3002), std::nullopt);  // default "{}"
  setConfig("urls_json", Json{{"album_detail", "http://h/api/album/"}, {"rank", "http://h/api/rank"}});
  EXPECT_EQ(HXAApiKeyManager::urlForApiKey(3002), "http://h/api/album/");
  // Keys 1004 and 1005 have no entry of their own. They append "/recommend_novel" or
  // "/recommend_pingshu" to the "rank" address, so removing "rank" leaves them without an address.
  EXPECT_EQ(HXAApiKeyManager::urlForApiKey(1004), "http://h/api/rank/recommend_novel");
  EXPECT_EQ(HXAApiKeyManager::urlForApiKey(1005), "http://h/api/rank/recommend_pingshu");
  // 3003 has no entry in this configuration, and 6008 never resolves to an address.
  EXPECT_EQ(HXAApiKeyManager::urlForApiKey(3003), std::nullopt);
  EXPECT_EQ(HXAApiKeyManager::urlForApiKey(6008), std::nullopt);
  setConfig("urls_json", Json{{"album_detail", "http://h/api/album/"}});
  EXPECT_EQ(HXAApiKeyManager::urlForApiKey(1004), std::nullopt);  // no "rank" entry
}

TEST_F(ApiKeyManagerTest, ValidityFollowsTheCacheRules) {
  struct Row {
    std::int64_t key;
    double defaultSeconds;
  };
  const Row defaults[] = {{1000, 3600},  {1001, 12 * 3600}, {1002, 6 * 3600}, {1003, 3600}, {1004, 3600},
                          {1005, 3600},  {3002, 1800},      {3003, 1800},     {6000, 300},  {2011, 3600},
                          {6007, 3600}};
  for (const auto& r : defaults) EXPECT_EQ(HXAApiKeyManager::getCacheValidityForApiKey(r.key), r.defaultSeconds) << r.key;

  // Rule values may be numbers or numeric text. "2" hours gives 7200 s for both 1000 and 1005, 5
  // minutes gives 300 s for 3002, and 0.5 hours gives 1800 s for 1001. Key 6000 keeps 300 s
  // whatever the rules say.
  setConfig("cache_rules_json", Json{{"homepage_hours", "2"},
                                     {"album_detail_minutes", 5},
                                     {"chapter_list_minutes", "abc"},
                                     {"filter_page_hours", 0.5}});
  EXPECT_EQ(HXAApiKeyManager::getCacheValidityForApiKey(1000), 7200);
  EXPECT_EQ(HXAApiKeyManager::getCacheValidityForApiKey(1005), 7200);
  EXPECT_EQ(HXAApiKeyManager::getCacheValidityForApiKey(3002), 300);
  EXPECT_EQ(HXAApiKeyManager::getCacheValidityForApiKey(3003), 0);  // not numeric: never valid
  EXPECT_EQ(HXAApiKeyManager::getCacheValidityForApiKey(1001), 1800);
  EXPECT_EQ(HXAApiKeyManager::getCacheValidityForApiKey(6000), 300);  // fixed

  setConfig("cache_rules_json", Json::array({1, 2}));  // not a dictionary: empty
  EXPECT_EQ(HXAApiKeyManager::getCacheRules(), Json::object());
  EXPECT_EQ(HXAApiKeyManager::getCacheValidityForApiKey(3002), 1800);
}

TEST_F(ApiKeyManagerTest, TimestampKeysUseSortedParameters) {
  // Empty or null parameters leave the key without a hash suffix.
  EXPECT_EQ(HXAApiKeyManager::cacheKeyForApiKey(6000, Json::object()), "api_cache_timestamp_6000");
  EXPECT_EQ(HXAApiKeyManager::cacheKeyForApiKey(6007, Json()), "api_cache_timestamp_6007");

  Json a = Json::object();
  a["size"] = 100;
  a["page"] = 1;
  Json b = Json::object();
  b["page"] = 1;
  b["size"] = 100;
  // parameterText sorts the names and writes each pair as "name=value&", trailing separator
  // included. That is why a and b, filled in opposite orders, give one key.
  EXPECT_EQ(HXAApiKeyManager::parameterText(a), "page=1&size=100&");
  EXPECT_EQ(HXAApiKeyManager::cacheKeyForApiKey(2011, a), HXAApiKeyManager::cacheKeyForApiKey(2011, b));
  EXPECT_EQ(HXAApiKeyManager::cacheKeyForApiKey(2011, a),
            "api_cache_timestamp_2011_" + std::to_string(HXAApiKeyManager::stableHash("page=1&size=100&")));
  EXPECT_NE(HXAApiKeyManager::cacheKeyForApiKey(3002, Json{{"album_id", "1"}}),
            HXAApiKeyManager::cacheKeyForApiKey(3002, Json{{"album_id", "2"}}));
  // A number and its text are the same parameter value.
  EXPECT_EQ(HXAApiKeyManager::cacheKeyForApiKey(3002, Json{{"album_id", 42}}),
            HXAApiKeyManager::cacheKeyForApiKey(3002, Json{{"album_id", "42"}}));
  // The hash does not change between builds or runs.
  EXPECT_EQ(HXAApiKeyManager::stableHash(""), 14695981039346656037ull);
  EXPECT_EQ(HXAApiKeyManager::stableHash("a"), 0xaf63dc4c8601ec8cull);
}

TEST_F(ApiKeyManagerTest, PolicyFollowsTheTimestampAndTheRule) {
  // Album detail lives 5 minutes here, that is 300 s. Before any timestamp the policy is network
  // only. After the stamp, the same parameters read the cache, while another album_id has its own
  // key and still goes to the network.
  setConfig("cache_rules_json", Json{{"album_detail_minutes", 5}});
  Json album{{"album_id", "42"}};
  EXPECT_EQ(HXAApiKeyManager::cachePolicyForApiKey(3002, album), QVCachePolicyNetworkOnly);
  HXAApiKeyManager::updateCacheTimestampForApiKey(3002, album);
  EXPECT_EQ(HXAApiKeyManager::cachePolicyForApiKey(3002, album), QVCachePolicyCacheElseNetwork);
  EXPECT_EQ(HXAApiKeyManager::cachePolicyForApiKey(3002, Json{{"album_id", "43"}}), QVCachePolicyNetworkOnly);
  // The wall clock is in milliseconds: 299 000 ms is 299 s, one second short of the 300 s
  // lifetime.
  p.clock().setWall(base + 299'000);
  EXPECT_EQ(HXAApiKeyManager::cachePolicyForApiKey(3002, album), QVCachePolicyCacheElseNetwork);
  p.clock().setWall(base + 300'000);  // strictly less than the validity
  EXPECT_EQ(HXAApiKeyManager::cachePolicyForApiKey(3002, album), QVCachePolicyNetworkOnly);

  // No-cache keys never store a timestamp and always ignore the cache.
  HXAApiKeyManager::updateCacheTimestampForApiKey(2005, Json::object());
  EXPECT_FALSE(prefs().has("api_cache_timestamp_2005"));
  EXPECT_EQ(HXAApiKeyManager::cachePolicyForApiKey(2005, Json::object()), QVCachePolicyIgnoreCache);
}

TEST_F(ApiKeyManagerTest, InvalidateAndClearRemoveTimestampsAndSurviveRestart) {
  // Four timestamps are written: 2011 and 2014 share the same parameters, plus one unrelated
  // preference. The restart below checks that they all persist.
  HXAApiKeyManager::updateCacheTimestampForApiKey(6000, Json::object());
  HXAApiKeyManager::updateCacheTimestampForApiKey(2011, Json{{"page", 1}, {"size", 100}});
  HXAApiKeyManager::updateCacheTimestampForApiKey(2014, Json{{"page", 1}, {"size", 100}});
  HXAApiKeyManager::updateCacheTimestampForApiKey(3002, Json{{"album_id", "1"}});
  prefs().setString("HXA_AUTH_TOKEN", "t");
  // The stamps live in preferences, so they outlast a restart of the platform.
  p.restart();
  EXPECT_TRUE(HXAApiKeyManager::isCacheValidForApiKey(6000, Json::object()));

  // Invalidation removes the timestamp of one key and one parameter set, and leaves other keys
  // alone.
  HXAApiKeyManager::invalidateCacheForApiKey(6000, Json::object());
  EXPECT_FALSE(HXAApiKeyManager::isCacheValidForApiKey(6000, Json::object()));
  EXPECT_TRUE(HXAApiKeyManager::isCacheValidForApiKey(3002, Json{{"album_id", "1"}}));

  // Clearing by API key removes every timestamp of 2011, hashed suffix included, but not 2014's,
  // even though 2014 was stamped with the same parameters.
  HXAApiKeyManager::clearCacheTimestampsForApiKey(2011);
  EXPECT_FALSE(HXAApiKeyManager::isCacheValidForApiKey(2011, Json{{"page", 1}, {"size", 100}}));
  EXPECT_TRUE(HXAApiKeyManager::isCacheValidForApiKey(2014, Json{{"page", 1}, {"size", 100}}));

  HXAApiKeyManager::clearAllCacheTimestamps();
  // rfind at position 0 matches only at the start, so this checks that no remaining key begins
  // with the timestamp prefix. The auth token must stay.
  for (const auto& key : prefs().allKeys()) EXPECT_NE(key.rfind("api_cache_timestamp_", 0), 0u) << key;
  EXPECT_TRUE(prefs().has("HXA_AUTH_TOKEN"));
}

}  // namespace
