#pragma once
// The client of the service API. requestWithMethod turns an API key and its parameters into one
// HTTP request through QVNetwork: endpoint URL from the configuration (three endpoints
// rewritten onto static paths), User-Agent, fingerprint cookie and bearer token, an encrypted
// body for the POSTs the configuration selects, the cache policy of the API's cache rule; the
// answer is checked, its payload decrypted and mapped on a global queue, and handed back on the
// main queue to succeed (fresh), cache (from the response cache) or failed (message, code).
// Every request ends in exactly one of them; a stored entry that maps to no model counts as a
// miss and goes to the network. The blocks are parked on the main thread while the answer is
// on a worker queue (only a request number travels there), so whatever they capture is
// released on the main thread. The three early failures (no endpoint, parameters that cannot
// be serialised, an envelope that cannot be made) run at once on the caller's thread.
//
// An answer that shows a stale payload key (HTTP 400 to an encrypted request, or a payload
// that does not open) has the environment fetch the bootstrap document again; when that
// brings other payload settings the request goes out once more with them before any failure
// is reported. The early failures are worded "未找到端点", "参数序列化失败" and "请求加密失败" in
// every language, a payload that does not open by its error's description, and a failure with
// neither answer nor message by the "error.network" text of the chosen language.
//
// The issue… wrappers fix the key, the parameters and the model class; screens, the player, the
// data sync and the bootstrap call only them. Every block may be empty.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "HXARequestToolCache.h"
#include "plat/json_fwd.h"
#include "plat/object.h"
#include "vexo/models/models.h"

// What succeed and cache receive from the central operation: one model, an array of models, or
// (for the class name "NSDictionary") the whole decrypted answer.
struct HXARequestResult {
  plat::ObjectPtr object;
  bool isArray = false;  // array holds the models (possibly none)
  std::vector<plat::ObjectPtr> array;
  std::shared_ptr<const plat::Json> json;
};

using HXARequestBlock = std::function<void(const HXARequestResult& result)>;
using HXAFailedBlock = std::function<void(const std::string& message, const std::string& code)>;
template <class M>
using HXAModelBlock = std::function<void(std::shared_ptr<M> model)>;
using HXAObjectBlock = std::function<void(plat::ObjectPtr model)>;
using HXAJsonBlock = std::function<void(const plat::Json& answer)>;
using HXADataBlock = std::function<void(const std::string& data)>;
// The whole answer as the pipeline parsed it, shared: a large answer can go on to other queues
// without a copy.
using HXASharedJsonBlock = std::function<void(std::shared_ptr<const plat::Json> answer)>;

class HXARequestTool : public HXARequestToolCache {
 public:
  HXARequestTool() = delete;

  static void requestWithMethod(std::int64_t method, const plat::Json& parameters, bool isObj,
                                const std::optional<std::string>& dataField,
                                const std::optional<std::string>& dataClassName, HXARequestBlock succeed,
                                HXARequestBlock cache, HXAFailedBlock failed);

  // ---- wrappers ----
  // One row per wrapper: its name, API key and the model class its answer maps to ("NSDictionary":
  // the whole answer). The wrappers take their class names from here.
  struct WrapperEntry {
    std::string_view wrapper;
    std::int64_t key;
    std::string_view className;
  };
  static const std::vector<WrapperEntry>& wrapperCatalogue();

  static void issueGetHomepage(HXAModelBlock<HXAHomeModel> succeed, HXAModelBlock<HXAHomeModel> cache,
                               HXAFailedBlock failed);
  static void issueGetFilters(HXAModelBlock<HXAFilterModel> succeed, HXAModelBlock<HXAFilterModel> cache,
                              HXAFailedBlock failed);
  // "type_id", "cat_id", "status", "sort", "page"
  static void issueGetCategory(const plat::Json& params, HXAModelBlock<HXAFilterCategoryListModel> succeed,
                               HXAModelBlock<HXAFilterCategoryListModel> cache, HXAFailedBlock failed);
  static void issueGetRankRecommendNovel(HXAJsonBlock succeed, HXAJsonBlock cache, HXAFailedBlock failed);
  static void issueGetRankRecommendPingshu(HXAJsonBlock succeed, HXAJsonBlock cache, HXAFailedBlock failed);
  // The same two requests, answering with the shared answer (never empty).
  static void issueGetRankRecommendNovel(HXASharedJsonBlock succeed, HXASharedJsonBlock cache, HXAFailedBlock failed);
  static void issueGetRankRecommendPingshu(HXASharedJsonBlock succeed, HXASharedJsonBlock cache,
                                           HXAFailedBlock failed);
  static void issueGetMeProfile(HXAModelBlock<HXAUserProfile> succeed, HXAFailedBlock failed);
  static void issueMeProfileUpdate(const plat::Json& params, HXAJsonBlock succeed, HXAFailedBlock failed);
  static void issueMeProfileExtra(const plat::Json& params, HXAJsonBlock succeed, HXAFailedBlock failed);
  static void issueChangePassword(const std::optional<std::string>& oldPassword,
                                  const std::optional<std::string>& newPassword, HXAJsonBlock succeed,
                                  HXAFailedBlock failed);
  static void issueGuestLogin(HXAJsonBlock succeed, HXAFailedBlock failed);
  static void issueLogin(const std::optional<std::string>& account, const std::optional<std::string>& password,
                         HXAJsonBlock succeed, HXAFailedBlock failed);
  static void issueRegister(const std::optional<std::string>& account, const std::optional<std::string>& username,
                            const std::optional<std::string>& password,
                            const std::optional<std::string>& confirmPassword,
                            const std::optional<std::string>& gender, const std::optional<std::string>& email,
                            const std::optional<std::string>& phone, HXAJsonBlock succeed, HXAFailedBlock failed);
  // On success every cache timestamp is removed before succeed runs.
  static void issueLogout(HXAJsonBlock succeed, HXAFailedBlock failed);
  static void issueDeleteAccount(const std::optional<std::string>& password, HXAJsonBlock succeed,
                                 HXAFailedBlock failed);
  static void issueGetPublicUserProfile(const plat::Json& targetId, HXAModelBlock<HXAUserProfile> succeed,
                                        HXAFailedBlock failed);
  // The subscribe and favourite flags go out as JSON booleans.
  static void issueSubscribeAlbum(const std::string& albumId, bool subscribe, HXAJsonBlock succeed,
                                  HXAFailedBlock failed);
  // "page", "size"
  static void issueGetUserSubscribeList(const plat::Json& params, HXAJsonBlock succeed, HXAJsonBlock cache,
                                        HXAFailedBlock failed);
  static void issueCheckSubscribeStatus(const std::string& albumId, HXAJsonBlock succeed, HXAFailedBlock failed);
  // The chapter index is sent unchanged under "chapter_idx".
  static void issueFavoriteChapter(const std::string& albumId, const plat::Json& chapter_id, bool favorite,
                                   HXAJsonBlock succeed, HXAFailedBlock failed);
  static void issueGetUserFavoriteList(const plat::Json& params, HXAJsonBlock succeed, HXAJsonBlock cache,
                                       HXAFailedBlock failed);
  static void issueCheckFavoriteStatus(const std::string& albumId, const plat::Json& chapterIdx,
                                       HXAJsonBlock succeed, HXAFailedBlock failed);
  // "keyword", "page", optional "sort_by", "sort_order", "status"
  static void issueApkSearch(const plat::Json& params, HXAModelBlock<HXASearchModel> succeed,
                             HXAModelBlock<HXASearchModel> cache, HXAFailedBlock failed);
  static void issueGetHotSearch(const plat::Json& params, HXAJsonBlock succeed, HXAJsonBlock cache,
                                HXAFailedBlock failed);
  static void issueGetAlbumMeta(const std::string& albumId, HXAModelBlock<HXAAlbumModel> succeed,
                                HXAModelBlock<HXAAlbumModel> cache, HXAFailedBlock failed);
  static void issueGetAlbumChapters(const std::string& albumId, HXAModelBlock<HXAAlbumChapterModel> succeed,
                                    HXAModelBlock<HXAAlbumChapterModel> cache, HXAFailedBlock failed);
  // A play-limit failure shows the popup and reaches failed with the code "-429".
  static void issuePlayChapterWithParam(const plat::Json& params, HXAJsonBlock succeed, HXAFailedBlock failed);
  // The same request without the play-limit popup: failures reach `failed` with the service's
  // own code.
  static void issuePlayChapterQuietly(const plat::Json& params, HXAJsonBlock succeed, HXAFailedBlock failed);
  // A download-limit failure shows the popup and reaches failed with the code "-428".
  static void issueDownloadChapterWithParam(const plat::Json& params, HXAJsonBlock succeed, HXAFailedBlock failed);
  // The answer mapped to "HXAAdsInfoModel" (registered by the advertising models).
  static void issueGetAdsInfo(HXAObjectBlock succeed, HXAObjectBlock cache, HXAFailedBlock failed);
  static void issueGetRewardOptions(HXAJsonBlock succeed, HXAJsonBlock cache, HXAFailedBlock failed);
  static void issueSubmitAlbumReward(const plat::Json& params, HXAJsonBlock succeed, HXAFailedBlock failed);
  // data: the database file's bytes.
  static void issueUploadDatabase(const std::string& data, HXAJsonBlock succeed, HXAFailedBlock failed);
  static void issueViewDownloadDatabase(HXAJsonBlock succeed, HXAFailedBlock failed);
  // succeed gets the decoded database bytes.
  static void issueDownloadDatabase(const plat::Json& backupId, HXADataBlock succeed, HXAFailedBlock failed);
  // The cache block is accepted but never called.
  static void issueSubmitFeedback(const plat::Json& params, HXAJsonBlock succeed, HXAJsonBlock cache,
                                  HXAFailedBlock failed);
  static void issueGetFeedbackTypes(HXAJsonBlock succeed, HXAJsonBlock cache, HXAFailedBlock failed);

  // Removes the stored answers of the per-user lists (2011 subscriptions, 2014 favourites) from
  // the response cache; the app manager calls it on logout and when the user changes.
  static void clearPerUserResponseCache();
  static constexpr const char* kPerUserCacheKeys = "HXA_PER_USER_RESPONSE_CACHE_KEYS";

  // ---- helpers ----
  // The parsed plaintext of an answer's "payload"; none without an error when there is none.
  static std::optional<plat::Json> decryptPayloadFromResponse(const plat::Json& response, const std::string& keyHex,
                                                              std::string* errorDescription);
  static std::string bytesToHex(const std::string& data);
  static std::string jsonStringFromDictionary(const plat::Json* dictionary);
  static std::string stringFromCachePolicy(std::uint64_t policy);
  // Kept for callers of the old API; they do nothing.
  static void feedbackWithParam(const plat::Json& param, HXAJsonBlock succeed, HXAFailedBlock failed);
  static void noticeWithParam(const plat::Json& param, HXAJsonBlock succeed, HXAFailedBlock failed);
};
