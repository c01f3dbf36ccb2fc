#pragma once
// The API catalogue: every API key's endpoint name, HTTP method and description, the
// authentication and no-cache sets, the endpoint URL taken from the configuration, and the
// cache policy of a request, decided from the configured cache rules and a per-request
// timestamp kept in the preferences.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "QVNetwork.h"
#include "plat/json_fwd.h"

// The API keys of the catalogue.
enum HXAApiKey : std::int64_t {
  HXAApiKeyHomepage = 1000,
  HXAApiKeyFilters = 1001,
  HXAApiKeyCategoryPage = 1002,
  HXAApiKeyRank = 1003,
  HXAApiKeyRankRecommendNovel = 1004,
  HXAApiKeyRankRecommendPingshu = 1005,
  HXAApiKeyProfile = 2000,
  HXAApiKeyProfileUpdate = 2001,
  HXAApiKeyProfileExtra = 2002,
  HXAApiKeyProfilePassword = 2003,
  HXAApiKeyGuest = 2004,
  HXAApiKeyLogin = 2005,
  HXAApiKeyRegister = 2006,
  HXAApiKeyLogout = 2007,
  HXAApiKeyDeleteAccount = 2008,
  HXAApiKeyUserProfilePublic = 2009,
  HXAApiKeyUserSubscribe = 2010,
  HXAApiKeyUserSubscribeList = 2011,
  HXAApiKeyUserSubscribeStatus = 2012,
  HXAApiKeyUserFavorite = 2013,
  HXAApiKeyUserFavoriteList = 2014,
  HXAApiKeyUserFavoriteStatus = 2015,
  HXAApiKeySearch = 3000,
  HXAApiKeyHotSearch = 3001,
  HXAApiKeyAlbumDetail = 3002,
  HXAApiKeyChaptersList = 3003,
  HXAApiKeyPlayToken = 3004,
  HXAApiKeyDownloadToken = 3005,
  HXAApiKeyAdsUrl = 6000,
  HXAApiKeyRewardOptions = 6001,
  HXAApiKeySubmitReward = 6002,
  HXAApiKeyBackupUpload = 6003,
  HXAApiKeyBackupList = 6004,
  HXAApiKeyBackupDownload = 6005,
  HXAApiKeyFeedback = 6006,
  HXAApiKeyFeedbackTypes = 6007,
  HXAApiKeyUnknown = 6008,
};

class HXAApiKeyManager {
 public:
  HXAApiKeyManager() = delete;

  // Endpoint name, or none for a key outside the table (and the empty name of 6008).
  static std::optional<std::string> stringForApiKey(std::int64_t apiKey);
  // "GET" or "POST"; "GET" outside the table, "" for 6008.
  static std::string httpMethodForApiKey(std::int64_t apiKey);
  // Description text; "未知 API" outside the table.
  static std::string descriptionForApiKey(std::int64_t apiKey);
  // Endpoint URL from the configuration's "urls", or none.
  static std::optional<std::string> urlForApiKey(std::int64_t apiKey);
  static QVCachePolicy cachePolicyForApiKey(std::int64_t apiKey, const plat::Json& params);

  // The configuration's "cache_rules" when it is a dictionary, else an empty dictionary.
  static plat::Json getCacheRules();
  static double getCacheValidityForApiKey(std::int64_t apiKey);
  // Preference key of the request's cache timestamp; params null (nil) or an object.
  static std::string cacheKeyForApiKey(std::int64_t apiKey, const plat::Json& params);
  static bool isCacheValidForApiKey(std::int64_t apiKey, const plat::Json& params);
  static void updateCacheTimestampForApiKey(std::int64_t apiKey, const plat::Json& params);
  static void invalidateCacheForApiKey(std::int64_t apiKey, const plat::Json& params);
  static void clearAllCacheTimestamps();
  // Removes the timestamps of one API key, for every parameter set.
  static void clearCacheTimestampsForApiKey(std::int64_t apiKey);

  static bool requiresAuthenticationForApiKey(std::int64_t apiKey);
  // Reverse lookup of a name; 6008 when the name is missing or not a text.
  static std::int64_t apiKeyForString(const plat::Json& name);

  // The tables themselves (immutable, built once).
  static const std::map<std::int64_t, std::string>& apiKeyToStringMapping();
  static const std::map<std::int64_t, std::string>& apiKeyHttpMethodMapping();
  static const std::map<std::int64_t, std::string>& apiKeyDescriptionMapping();
  static const std::set<std::int64_t>& apiKeyRequiresAuthenticationSet();
  static const std::set<std::int64_t>& noCacheApisSet();
  // Name → key; for the names that serve two keys the lower key wins.
  static const std::map<std::string, std::int64_t>& stringToApiKeyMapping();

  // The stable 64-bit hash used inside timestamp keys (FNV-1a).
  static std::uint64_t stableHash(const std::string& text);
  // The text that is hashed: sorted names, "name=value&" each.
  static std::string parameterText(const plat::Json& params);
  static constexpr const char* kTimestampPrefix = "api_cache_timestamp_";
};
