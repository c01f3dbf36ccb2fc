/*
 * Maps numeric API keys to endpoint names, HTTP methods, descriptions and auth and no-cache flags
 * from one fixed table, and decides how long an answer may come from the cache. URLs come from the
 * current environment's "urls" config, looked up by endpoint name. Freshness is kept as wall-clock
 * timestamps in preferences, under keys built from the API key and a hash of the sorted
 * parameters. cachePolicyForApiKey reads them to choose a policy, updateCacheTimestampForApiKey
 * writes one after a network answer, and the invalidate and clear methods remove them. The lookup
 * maps and sets are built lazily from the same table.
 */
#include "HXAApiKeyManager.h"

#include <algorithm>
#include <vector>

#include "HXARequestEnvironment.h"
#include "plat/context.h"
#include "plat/json.h"
#include "plat/strings.h"

namespace {

// One catalogue row. name is both the field looked up in the "urls" config and the text
// apiKeyForString maps back; auth fills the authentication set; noCache makes the key use
// QVCachePolicyIgnoreCache and never get a timestamp.
struct Entry {
  std::int64_t key;
  const char* name;
  const char* method;
  const char* description;
  bool auth;
  bool noCache;
};

// The catalogue; never changes.
const Entry kEntries[] = {
    {1000, "homepage", "GET", "首页数据", false, false},
    {1001, "filters", "GET", "筛选数据", false, false},
    {1002, "category_page", "GET", "分类数据", false, false},
    {1003, "rank", "GET", "日/周/月榜单", false, false},
    {1004, "rank_recommend_novel", "GET", "小说榜单", false, false},
    {1005, "rank_recommend_pingshu", "GET", "评书榜单", false, false},
    {2000, "profile", "POST", "当前用户资料", true, true},
    {2001, "profile_update", "POST", "更新username", true, true},
    {2002, "profile_extra", "POST", "更新email,phone,gender", true, true},
    {2003, "profile_password", "POST", "修改密码", true, true},
    {2004, "guest", "POST", "游客登录", false, true},
    {2005, "login", "POST", "登录", false, true},
    {2006, "register", "POST", "注册", false, true},
    {2007, "logout", "POST", "登出", true, true},
    {2008, "delete_account", "POST", "删除账号", true, true},
    {2009, "user_profile_public", "POST", "其他用户信息", false, true},
    {2010, "user_subscribe", "POST", "订阅专辑", true, true},
    {2011, "user_subscribe_list", "POST", "订阅列表", true, false},
    {2012, "user_subscribe_status", "POST", "专辑订阅状态", true, true},
    {2013, "user_favorite", "POST", "收藏章节", true, true},
    {2014, "user_favorite_list", "POST", "收藏列表", true, false},
    {2015, "user_favorite_status", "POST", "章节收藏状态", true, true},
    {3000, "search", "POST", "搜索", false, false},
    {3001, "rank", "GET", "热门搜索", false, false},
    {3002, "album_detail", "GET", "专辑详情", false, false},
    {3003, "chapters_list", "GET", "专辑章节列表", false, false},
    {3004, "play_token", "POST", "章节播放地址", true, true},
    {3005, "download_token", "POST", "章节下载地址", true, true},
    {6000, "ads_url", "GET", "广告数据", false, false},
    {6001, "reward_options", "GET", "打赏数据", false, false},
    {6002, "reward_options", "POST", "提交打赏", false, true},
    {6003, "backup_upload", "POST", "上传备份", true, true},
    {6004, "backup_list", "GET", "备份列表", true, true},
    {6005, "backup_download", "POST", "下载备份", true, true},
    {6006, "feedback_url", "POST", "提交反馈", false, true},
    {6007, "feedback_types_url", "GET", "反馈原因列表", false, false},
    {6008, "", "", "", false, false},
};

// Linear search over the catalogue. It returns null for an unknown key, which callers turn into a
// fallback: no name, "GET" and a fixed description.
const Entry* find(std::int64_t key) {
  for (const auto& e : kEntries)
    if (e.key == key) return &e;
  return nullptr;
}

// A freshness rule. entry names the field in the "cache_rules" config, which is read in the same
// units as defaultValue; unitSeconds turns that value into seconds (hours × 3600, minutes × 60).
struct RuleOfKey {
  std::int64_t key;
  const char* entry;
  double defaultValue;
  double unitSeconds;
};
const RuleOfKey kRules[] = {
    {1000, "homepage_hours", 1, 3600},       {1001, "filter_page_hours", 12, 3600},
    {1002, "sort_page_hours", 6, 3600},      {1004, "homepage_hours", 1, 3600},
    {1005, "homepage_hours", 1, 3600},       {3002, "album_detail_minutes", 30, 60},
    {3003, "chapter_list_minutes", 30, 60},
};

// The "%@" text of a parameter value.
std::string valueText(const plat::Json& v) {
  // Booleans become "1" or "0" and null becomes "<null>", so true and the string "1" give the same
  // text and therefore the same cache key.
  if (v.is_string()) return v.get<std::string>();
  if (v.is_boolean()) return v.get<bool>() ? "1" : "0";
  if (v.is_number_integer() || v.is_number_unsigned()) return v.dump();
  if (v.is_number_float()) return plat::str::numberText(v.get<double>());
  if (v.is_null()) return "<null>";
  return v.dump();
}

plat::Preferences& prefs() { return plat::Context::current().preferences(); }

}  // namespace

std::optional<std::string> HXAApiKeyManager::stringForApiKey(std::int64_t apiKey) {
  const Entry* e = find(apiKey);
  // The last catalogue row has an empty name, so it yields no name, and therefore no URL, just
  // like an unknown key.
  if (!e || !*e->name) return std::nullopt;
  return std::string(e->name);
}

std::string HXAApiKeyManager::httpMethodForApiKey(std::int64_t apiKey) {
  const Entry* e = find(apiKey);
  return e ? e->method : "GET";
}

std::string HXAApiKeyManager::descriptionForApiKey(std::int64_t apiKey) {
  const Entry* e = find(apiKey);
  return e ? e->description : "未知 API";
}

std::optional<std::string> HXAApiKeyManager::urlForApiKey(std::int64_t apiKey) {
  plat::Json urls = HXARequestEnvironment::current()->getConfig("urls");
  if (!urls.is_object()) return std::nullopt;
  auto textAt = [&](const std::string& name) -> std::optional<std::string> {
    auto it = urls.find(name);
    if (it == urls.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  // The two recommendation ranks have no field of their own in "urls". They extend the "rank" URL
  // with a fixed segment, e.g. "<rank>/recommend_novel", and give nothing when "rank" is missing
  // or is not text.
  if (apiKey == HXAApiKeyRankRecommendNovel || apiKey == HXAApiKeyRankRecommendPingshu) {
    auto rank = textAt("rank");
    if (!rank) return std::nullopt;
    return *rank + "/" + (apiKey == HXAApiKeyRankRecommendNovel ? "recommend_novel" : "recommend_pingshu");
  }
  // Other keys look up their catalogue name, so keys that share a name, such as the two "rank"
  // rows, share one URL.
  auto name = stringForApiKey(apiKey);
  if (!name) return std::nullopt;
  return textAt(*name);
}

// Returns an empty object when the config is absent or is not an object, so every rule falls back
// to its default.
plat::Json HXAApiKeyManager::getCacheRules() {
  plat::Json rules = HXARequestEnvironment::current()->getConfig("cache_rules");
  return rules.is_object() ? rules : plat::Json::object();
}

double HXAApiKeyManager::getCacheValidityForApiKey(std::int64_t apiKey) {
  // Ads stay fresh for a fixed 300 seconds, whatever the config says.
  if (apiKey == HXAApiKeyAdsUrl) return 300;
  // Example: key 1001 with no "filter_page_hours" in the config gives 12 × 3600 = 43200 seconds,
  // and a config value of "2" gives 7200. Keys with no rule get 3600.
  for (const auto& r : kRules) {
    if (r.key != apiKey) continue;
    plat::Json rules = getCacheRules();
    double value = r.defaultValue;
    if (auto it = rules.find(r.entry); it != rules.end()) {
      if (it->is_number()) value = it->get<double>();
      else if (it->is_string()) value = plat::str::doubleValue(it->get<std::string>());
      else if (it->is_boolean()) value = it->get<bool>() ? 1 : 0;
      else value = 0;  // not numeric: the cache is never valid
    }
    return value * r.unitSeconds;
  }
  return 3600;
}

// Folds each byte in by XOR and then a multiply, so the value depends only on the bytes and does
// not change between runs (std::hash gives no such promise). Stored keys can therefore still be
// found after a restart.
std::uint64_t HXAApiKeyManager::stableHash(const std::string& text) {
  std::uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Sorting the names makes the text independent of insertion order: {b:2, a:"x"} gives "a=x&b=2&",
// trailing ampersand included.
std::string HXAApiKeyManager::parameterText(const plat::Json& params) {
  std::vector<std::string> names;
  for (auto it = params.begin(); it != params.end(); ++it) names.push_back(it.key());
  std::sort(names.begin(), names.end());
  std::string text;
  for (const auto& n : names) text += n + "=" + valueText(params.at(n)) + "&";
  return text;
}

// Missing, non-object or empty parameters give just the prefix and the key. Otherwise "_" and the
// decimal hash are appended, and clearCacheTimestampsForApiKey relies on that separator.
std::string HXAApiKeyManager::cacheKeyForApiKey(std::int64_t apiKey, const plat::Json& params) {
  std::string key = kTimestampPrefix + std::to_string(apiKey);
  if (!params.is_object() || params.empty()) return key;
  return key + "_" + std::to_string(stableHash(parameterText(params)));
}

// Fresh only when a stamp exists and now minus the stamp is strictly below the validity. With a
// validity of 0, any stamp taken earlier is already stale.
bool HXAApiKeyManager::isCacheValidForApiKey(std::int64_t apiKey, const plat::Json& params) {
  auto& p = prefs();
  std::string key = cacheKeyForApiKey(apiKey, params);
  if (!p.has(key)) return false;
  double stamp = p.doubleForKey(key);
  double now = plat::Context::current().clock().wallSeconds();
  return now - stamp < getCacheValidityForApiKey(apiKey);
}

// No-cache keys bypass the cache. Other keys read the cache first only while their stamp is fresh,
// and otherwise go straight to the network.
QVCachePolicy HXAApiKeyManager::cachePolicyForApiKey(std::int64_t apiKey, const plat::Json& params) {
  if (noCacheApisSet().count(apiKey)) return QVCachePolicyIgnoreCache;
  return isCacheValidForApiKey(apiKey, params) ? QVCachePolicyCacheElseNetwork : QVCachePolicyNetworkOnly;
}

void HXAApiKeyManager::updateCacheTimestampForApiKey(std::int64_t apiKey, const plat::Json& params) {
  if (noCacheApisSet().count(apiKey)) return;
  // The write replaces the preferences file atomically; it is not forced to the disk (fsync),
  // which would cost the main thread milliseconds per answer. A timestamp lost to a power
  // failure only means one more network request. Removals stay durable.
  prefs().setDouble(cacheKeyForApiKey(apiKey, params), plat::Context::current().clock().wallSeconds());
}

// Removes only the stamp for these exact parameters. The stored answer stays, but the next
// cachePolicyForApiKey call returns NetworkOnly.
void HXAApiKeyManager::invalidateCacheForApiKey(std::int64_t apiKey, const plat::Json& params) {
  auto& p = prefs();
  p.remove(cacheKeyForApiKey(apiKey, params));
  p.synchronize();
}

// Scans every preference key and drops the ones that carry the timestamp prefix, for all API keys
// at once.
void HXAApiKeyManager::clearAllCacheTimestamps() {
  auto& p = prefs();
  for (const auto& key : p.allKeys())
    if (plat::str::startsWith(key, kTimestampPrefix)) p.remove(key);
  p.synchronize();
}

// Matching the exact key, or the key followed by "_", catches every parameter variant of this API
// key. It leaves alone a key that only starts with the same digits, so clearing 100 keeps the
// stamps of 1000.
void HXAApiKeyManager::clearCacheTimestampsForApiKey(std::int64_t apiKey) {
  auto& p = prefs();
  std::string exact = kTimestampPrefix + std::to_string(apiKey);
  for (const auto& key : p.allKeys())
    if (key == exact || plat::str::startsWith(key, exact + "_")) p.remove(key);
  p.synchronize();
}

bool HXAApiKeyManager::requiresAuthenticationForApiKey(std::int64_t apiKey) {
  return apiKeyRequiresAuthenticationSet().count(apiKey) > 0;
}

// Names that are not text, and unknown names, give HXAApiKeyUnknown.
std::int64_t HXAApiKeyManager::apiKeyForString(const plat::Json& name) {
  if (!name.is_string()) return HXAApiKeyUnknown;
  const auto& m = stringToApiKeyMapping();
  auto it = m.find(name.get<std::string>());
  return it == m.end() ? HXAApiKeyUnknown : it->second;
}

// Built once, on first use, from the catalogue. Keys are unique, so each row gives one entry,
// including the empty-named last row.
const std::map<std::int64_t, std::string>& HXAApiKeyManager::apiKeyToStringMapping() {
  static const std::map<std::int64_t, std::string> table = [] {
    std::map<std::int64_t, std::string> m;
    for (const auto& e : kEntries) m[e.key] = e.name;
    return m;
  }();
  return table;
}

const std::map<std::int64_t, std::string>& HXAApiKeyManager::apiKeyHttpMethodMapping() {
  static const std::map<std::int64_t, std::string> table = [] {
    std::map<std::int64_t, std::string> m;
    for (const auto& e : kEntries) m[e.key] = e.method;
    return m;
  }();
  return table;
}

const std::map<std::int64_t, std::string>& HXAApiKeyManager::apiKeyDescriptionMapping() {
  static const std::map<std::int64_t, std::string> table = [] {
    std::map<std::int64_t, std::string> m;
    for (const auto& e : kEntries) m[e.key] = e.description;
    return m;
  }();
  return table;
}

const std::set<std::int64_t>& HXAApiKeyManager::apiKeyRequiresAuthenticationSet() {
  static const std::set<std::int64_t> table = [] {
    std::set<std::int64_t> s;
    for (const auto& e : kEntries)
      if (e.auth) s.insert(e.key);
    return s;
  }();
  return table;
}

const std::set<std::int64_t>& HXAApiKeyManager::noCacheApisSet() {
  static const std::set<std::int64_t> table = [] {
    std::set<std::int64_t> s;
    for (const auto& e : kEntries)
      if (e.noCache) s.insert(e.key);
    return s;
  }();
  return table;
}

const std::map<std::string, std::int64_t>& HXAApiKeyManager::stringToApiKeyMapping() {
  static const std::map<std::string, std::int64_t> table = [] {
    std::map<std::string, std::int64_t> m;
    for (const auto& e : kEntries)
      if (*e.name) m.emplace(e.name, e.key);  // first (lower) key of a shared name wins
    return m;
  }();
  return table;
}
