// The request wrappers: one per API that the app calls. Each fixes the key, the parameters and
// the model class, passes isObj and no data field, and calls the caller's blocks only when set.
#include "HXAApiKeyManager.h"
#include "HXARequestEnvironment.h"
#include "HXARequestTool.h"
#include "plat/context.h"
#include "plat/json.h"
#include "plat/strings.h"

namespace {

using plat::Json;

// Adapts a caller's typed model block to the tool's raw result block. An unset caller block yields
// nullptr, so the tool gets no block at all rather than a wrapper around an empty one.
template <class M>
HXARequestBlock modelBlock(HXAModelBlock<M> block) {
  if (!block) return nullptr;
  // dynamic_pointer_cast gives the block a null pointer when the result object is missing or is
  // not an M. The caller must therefore test the pointer before use.
  return [block = std::move(block)](const HXARequestResult& r) { block(std::dynamic_pointer_cast<M>(r.object)); };
}

// Same pattern as modelBlock, but the result object is passed on as it is, with no cast to a model
// type.
HXARequestBlock objectBlock(HXAObjectBlock block) {
  if (!block) return nullptr;
  return [block = std::move(block)](const HXARequestResult& r) { block(r.object); };
}

HXARequestBlock jsonBlock(HXAJsonBlock block) {
  if (!block) return nullptr;
  // When the result carries no JSON, the block receives a default-constructed Json instead of
  // dereferencing a null pointer.
  return [block = std::move(block)](const HXARequestResult& r) { block(r.json ? *r.json : Json()); };
}

// Shared-pointer variant of jsonBlock. The block gets the result's own shared pointer, or a fresh
// default Json when the result has none, so the pointer it receives is never null.
HXARequestBlock sharedJsonBlock(HXASharedJsonBlock block) {
  if (!block) return nullptr;
  return [block = std::move(block)](const HXARequestResult& r) {
    block(r.json ? r.json : std::make_shared<const Json>());
  };
}

// Turns a missing optional into an empty string, so the parameter key is still sent with the value
// "".
std::string orEmpty(const std::optional<std::string>& s) { return s.value_or(""); }


}  // namespace

// The wrappers' catalogue: one row per wrapper, with the model class its answer maps to.
const std::vector<HXARequestTool::WrapperEntry>& HXARequestTool::wrapperCatalogue() {
  // Function-local static, built once on first call; callers get a reference that stays valid for
  // the program's lifetime.
  static const std::vector<WrapperEntry> rows{
      {"issueGetHomepage", HXAApiKeyHomepage, "HXAHomeModel"},
      {"issueGetFilters", HXAApiKeyFilters, "HXAFilterModel"},
      {"issueGetCategory", HXAApiKeyCategoryPage, "HXAFilterCategoryListModel"},
      {"issueGetRankRecommendNovel", HXAApiKeyRankRecommendNovel, "NSDictionary"},
      {"issueGetRankRecommendPingshu", HXAApiKeyRankRecommendPingshu, "NSDictionary"},
      {"issueGetMeProfile", HXAApiKeyProfile, "HXAUserProfile"},
      {"issueMeProfileUpdate", HXAApiKeyProfileUpdate, "NSDictionary"},
      {"issueMeProfileExtra", HXAApiKeyProfileExtra, "NSDictionary"},
      {"issueChangePassword", HXAApiKeyProfilePassword, "NSDictionary"},
      {"issueGuestLogin", HXAApiKeyGuest, "NSDictionary"},
      {"issueLogin", HXAApiKeyLogin, "NSDictionary"},
      {"issueRegister", HXAApiKeyRegister, "NSDictionary"},
      {"issueLogout", HXAApiKeyLogout, "NSDictionary"},
      {"issueDeleteAccount", HXAApiKeyDeleteAccount, "NSDictionary"},
      {"issueGetPublicUserProfile", HXAApiKeyUserProfilePublic, "HXAUserProfile"},
      {"issueSubscribeAlbum", HXAApiKeyUserSubscribe, "NSDictionary"},
      {"issueGetUserSubscribeList", HXAApiKeyUserSubscribeList, "NSDictionary"},
      {"issueCheckSubscribeStatus", HXAApiKeyUserSubscribeStatus, "NSDictionary"},
      {"issueFavoriteChapter", HXAApiKeyUserFavorite, "NSDictionary"},
      {"issueGetUserFavoriteList", HXAApiKeyUserFavoriteList, "NSDictionary"},
      {"issueCheckFavoriteStatus", HXAApiKeyUserFavoriteStatus, "NSDictionary"},
      {"issueApkSearch", HXAApiKeySearch, "HXASearchModel"},
      {"issueGetHotSearch", HXAApiKeyHotSearch, "NSDictionary"},
      {"issueGetAlbumMeta", HXAApiKeyAlbumDetail, "HXAAlbumModel"},
      {"issueGetAlbumChapters", HXAApiKeyChaptersList, "HXAAlbumChapterModel"},
      {"issuePlayChapterWithParam", HXAApiKeyPlayToken, "NSDictionary"},
      {"issueDownloadChapterWithParam", HXAApiKeyDownloadToken, "NSDictionary"},
      {"issueGetAdsInfo", HXAApiKeyAdsUrl, "HXAAdsInfoModel"},
      {"issueGetRewardOptions", HXAApiKeyRewardOptions, "NSDictionary"},
      {"issueSubmitAlbumReward", HXAApiKeySubmitReward, "NSDictionary"},
      {"issueUploadDatabase", HXAApiKeyBackupUpload, "NSDictionary"},
      {"issueViewDownloadDatabase", HXAApiKeyBackupList, "NSDictionary"},
      {"issueDownloadDatabase", HXAApiKeyBackupDownload, "NSDictionary"},
      {"issueSubmitFeedback", HXAApiKeyFeedback, "NSDictionary"},
      {"issueGetFeedbackTypes", HXAApiKeyFeedbackTypes, "NSDictionary"},
  };
  return rows;
}

namespace {

// The model class of a key's wrapper (every wrapper has its own key).
std::string classForKey(std::int64_t key) {
  // Linear scan that returns the first row with a matching key. Two wrappers sharing a key
  // therefore share this row's class.
  for (const auto& row : HXARequestTool::wrapperCatalogue())
    if (row.key == key) return std::string(row.className);
  // Keys with no row fall back to "NSDictionary". For example, HXAApiKeyRank (1003) is in the enum
  // but has no row here.
  return "NSDictionary";
}

// Every model request is sent with isObj set to true and no data field. The model class comes from
// the catalogue row of the key.
template <class M>
void requestModel(std::int64_t key, const Json& params, HXAModelBlock<M> succeed, HXAModelBlock<M> cache,
                  HXAFailedBlock failed) {
  HXARequestTool::requestWithMethod(key, params, true, std::nullopt, classForKey(key),
                                    modelBlock<M>(std::move(succeed)), modelBlock<M>(std::move(cache)),
                                    std::move(failed));
}

// JSON variant of requestModel. The class name is still looked up per key, although only the
// adapted JSON reaches the caller's blocks.
void requestJson(std::int64_t key, const Json& params, HXAJsonBlock succeed, HXAJsonBlock cache,
                 HXAFailedBlock failed) {
  HXARequestTool::requestWithMethod(key, params, true, std::nullopt, classForKey(key), jsonBlock(std::move(succeed)),
                                    jsonBlock(std::move(cache)), std::move(failed));
}

void requestSharedJson(std::int64_t key, const Json& params, HXASharedJsonBlock succeed, HXASharedJsonBlock cache,
                       HXAFailedBlock failed) {
  // Passes "NSDictionary" directly instead of calling classForKey. For the two rank keys that use
  // this path, the catalogue gives the same class.
  HXARequestTool::requestWithMethod(key, params, true, std::nullopt, std::string("NSDictionary"),
                                    sharedJsonBlock(std::move(succeed)), sharedJsonBlock(std::move(cache)),
                                    std::move(failed));
}

}  // namespace

void HXARequestTool::issueGetHomepage(HXAModelBlock<HXAHomeModel> succeed, HXAModelBlock<HXAHomeModel> cache,
                                      HXAFailedBlock failed) {
  requestModel<HXAHomeModel>(HXAApiKeyHomepage, Json::object(), succeed, cache, failed);
}

void HXARequestTool::issueGetFilters(HXAModelBlock<HXAFilterModel> succeed, HXAModelBlock<HXAFilterModel> cache,
                                     HXAFailedBlock failed) {
  requestModel<HXAFilterModel>(HXAApiKeyFilters, Json::object(), succeed, cache, failed);
}

// The caller's params go through unchanged; the category query is built entirely by the caller.
void HXARequestTool::issueGetCategory(const Json& params, HXAModelBlock<HXAFilterCategoryListModel> succeed,
                                      HXAModelBlock<HXAFilterCategoryListModel> cache, HXAFailedBlock failed) {
  requestModel<HXAFilterCategoryListModel>(HXAApiKeyCategoryPage, params, succeed,
                                           cache, failed);
}

void HXARequestTool::issueGetRankRecommendNovel(HXAJsonBlock succeed, HXAJsonBlock cache, HXAFailedBlock failed) {
  requestJson(HXAApiKeyRankRecommendNovel, Json::object(), succeed, cache, failed);
}

void HXARequestTool::issueGetRankRecommendPingshu(HXAJsonBlock succeed, HXAJsonBlock cache, HXAFailedBlock failed) {
  requestJson(HXAApiKeyRankRecommendPingshu, Json::object(), succeed, cache, failed);
}

// Overloads of the rank calls with shared-pointer blocks. They hit the same keys as the
// Json-reference versions and differ only in how the answer is handed over.
void HXARequestTool::issueGetRankRecommendNovel(HXASharedJsonBlock succeed, HXASharedJsonBlock cache,
                                                HXAFailedBlock failed) {
  requestSharedJson(HXAApiKeyRankRecommendNovel, Json::object(), succeed, cache, failed);
}

void HXARequestTool::issueGetRankRecommendPingshu(HXASharedJsonBlock succeed, HXASharedJsonBlock cache,
                                                  HXAFailedBlock failed) {
  requestSharedJson(HXAApiKeyRankRecommendPingshu, Json::object(), succeed, cache, failed);
}

// Takes no cache block; the nullptr given to requestModel becomes an unset block.
void HXARequestTool::issueGetMeProfile(HXAModelBlock<HXAUserProfile> succeed, HXAFailedBlock failed) {
  requestModel<HXAUserProfile>(HXAApiKeyProfile, Json::object(), succeed, nullptr, failed);
}

void HXARequestTool::issueMeProfileUpdate(const Json& params, HXAJsonBlock succeed, HXAFailedBlock failed) {
  requestJson(HXAApiKeyProfileUpdate, params, succeed, nullptr, failed);
}

void HXARequestTool::issueMeProfileExtra(const Json& params, HXAJsonBlock succeed, HXAFailedBlock failed) {
  requestJson(HXAApiKeyProfileExtra, params, succeed, nullptr, failed);
}

void HXARequestTool::issueChangePassword(const std::optional<std::string>& oldPassword,
                                         const std::optional<std::string>& newPassword, HXAJsonBlock succeed,
                                         HXAFailedBlock failed) {
  // Absent passwords are sent as empty strings, so both keys are always present in the request.
  requestJson(HXAApiKeyProfilePassword, Json{{"old_password", orEmpty(oldPassword)}, {"new_password", orEmpty(newPassword)}},
              succeed, nullptr, failed);
}

void HXARequestTool::issueGuestLogin(HXAJsonBlock succeed, HXAFailedBlock failed) {
  requestJson(HXAApiKeyGuest, Json::object(), succeed, nullptr, failed);
}

void HXARequestTool::issueLogin(const std::optional<std::string>& account, const std::optional<std::string>& password,
                                HXAJsonBlock succeed, HXAFailedBlock failed) {
  requestJson(HXAApiKeyLogin, Json{{"account", orEmpty(account)}, {"password", orEmpty(password)}}, succeed, nullptr,
              failed);
}

void HXARequestTool::issueRegister(const std::optional<std::string>& account,
                                   const std::optional<std::string>& username,
                                   const std::optional<std::string>& password,
                                   const std::optional<std::string>& confirmPassword,
                                   const std::optional<std::string>& gender, const std::optional<std::string>& email,
                                   const std::optional<std::string>& phone, HXAJsonBlock succeed,
                                   HXAFailedBlock failed) {
  // Every field is always sent. An absent gender becomes the fixed "不愿透露" text instead of "", and
  // device_code is read from the current request environment when the call is made.
  Json params{{"account", orEmpty(account)},
              {"username", orEmpty(username)},
              {"password", orEmpty(password)},
              {"confirm_password", orEmpty(confirmPassword)},
              {"gender", gender.value_or("不愿透露")},
              {"email", orEmpty(email)},
              {"phone", orEmpty(phone)},
              {"device_code", HXARequestEnvironment::current()->getDeviceCode()}};
  requestJson(HXAApiKeyRegister, params, succeed, nullptr, failed);
}

void HXARequestTool::issueLogout(HXAJsonBlock succeed, HXAFailedBlock failed) {
  // Wraps the caller's success block, so all cache timestamps are cleared only after a successful
  // logout. A failed logout leaves them in place.
  HXAJsonBlock done = [succeed](const Json& answer) {
    // Runs before the caller's block. Code inside that block then sees cache policies computed
    // with no stored timestamps.
    HXAApiKeyManager::clearAllCacheTimestamps();
    if (succeed) succeed(answer);
  };
  requestJson(HXAApiKeyLogout, Json::object(), done, nullptr, std::move(failed));
}

void HXARequestTool::issueDeleteAccount(const std::optional<std::string>& password, HXAJsonBlock succeed,
                                        HXAFailedBlock failed) {
  requestJson(HXAApiKeyDeleteAccount, Json{{"password", orEmpty(password)}}, succeed, nullptr, failed);
}

void HXARequestTool::issueGetPublicUserProfile(const Json& targetId, HXAModelBlock<HXAUserProfile> succeed,
                                               HXAFailedBlock failed) {
  // targetId is a Json, so a number or a string is forwarded under "target_id" with its type
  // unchanged.
  requestModel<HXAUserProfile>(HXAApiKeyUserProfilePublic, Json{{"target_id", targetId}}, succeed,
                               nullptr, failed);
}

void HXARequestTool::issueSubscribeAlbum(const std::string& albumId, bool subscribe, HXAJsonBlock succeed,
                                         HXAFailedBlock failed) {
  // One key covers both directions; the subscribe flag decides whether the album is subscribed or
  // unsubscribed.
  requestJson(HXAApiKeyUserSubscribe, Json{{"album_id", albumId}, {"subscribe", subscribe}}, succeed, nullptr, failed);
}

void HXARequestTool::issueGetUserSubscribeList(const Json& params, HXAJsonBlock succeed, HXAJsonBlock cache,
                                               HXAFailedBlock failed) {
  requestJson(HXAApiKeyUserSubscribeList, params, succeed, cache, failed);
}

void HXARequestTool::issueCheckSubscribeStatus(const std::string& albumId, HXAJsonBlock succeed,
                                               HXAFailedBlock failed) {
  requestJson(HXAApiKeyUserSubscribeStatus, Json{{"album_id", albumId}}, succeed, nullptr, failed);
}

void HXARequestTool::issueFavoriteChapter(const std::string& albumId, const Json& chapter_id, bool favorite,
                                          HXAJsonBlock succeed, HXAFailedBlock failed) {
  // The chapter argument is sent under "chapter_idx", the same field name that
  // issueCheckFavoriteStatus uses.
  requestJson(HXAApiKeyUserFavorite, Json{{"album_id", albumId}, {"chapter_idx", chapter_id}, {"favorite", favorite}},
              succeed, nullptr, failed);
}

void HXARequestTool::issueGetUserFavoriteList(const Json& params, HXAJsonBlock succeed, HXAJsonBlock cache,
                                              HXAFailedBlock failed) {
  // List calls accept a cache block, unlike the single-item status checks, which pass nullptr.
  requestJson(HXAApiKeyUserFavoriteList, params, succeed, cache, failed);
}

void HXARequestTool::issueCheckFavoriteStatus(const std::string& albumId, const Json& chapterIdx,
                                              HXAJsonBlock succeed, HXAFailedBlock failed) {
  requestJson(HXAApiKeyUserFavoriteStatus, Json{{"album_id", albumId}, {"chapter_idx", chapterIdx}}, succeed, nullptr,
              failed);
}

void HXARequestTool::issueApkSearch(const Json& params, HXAModelBlock<HXASearchModel> succeed,
                                    HXAModelBlock<HXASearchModel> cache, HXAFailedBlock failed) {
  requestModel<HXASearchModel>(HXAApiKeySearch, params, succeed, cache, failed);
}

void HXARequestTool::issueGetHotSearch(const Json& params, HXAJsonBlock succeed, HXAJsonBlock cache,
                                       HXAFailedBlock failed) {
  requestJson(HXAApiKeyHotSearch, params, succeed, cache, failed);
}

void HXARequestTool::issueGetAlbumMeta(const std::string& albumId, HXAModelBlock<HXAAlbumModel> succeed,
                                       HXAModelBlock<HXAAlbumModel> cache, HXAFailedBlock failed) {
  requestModel<HXAAlbumModel>(HXAApiKeyAlbumDetail, Json{{"album_id", albumId}}, succeed, cache,
                              failed);
}

void HXARequestTool::issueGetAlbumChapters(const std::string& albumId, HXAModelBlock<HXAAlbumChapterModel> succeed,
                                           HXAModelBlock<HXAAlbumChapterModel> cache, HXAFailedBlock failed) {
  requestModel<HXAAlbumChapterModel>(HXAApiKeyChaptersList, Json{{"album_id", albumId}},
                                     succeed, cache, failed);
}

void HXARequestTool::issuePlayChapterWithParam(const Json& params, HXAJsonBlock succeed, HXAFailedBlock failed) {
  // Rewrites failures of the play-token request. The environment's checkPlayLimit sees the
  // server's code and message. When it returns true, the code is replaced by "-429" and the
  // message is kept. For example, checkPlayLimit true turns failed(msg, "1005") into failed(msg,
  // "-429").
  HXAFailedBlock translated = [failed](const std::string& message, const std::string& code) {
    // The limit check runs even when the caller passed no failure block, so its effects inside the
    // environment still happen.
    bool limit = HXARequestEnvironment::current()->checkPlayLimit(code, message);
    if (failed) failed(message, limit ? "-429" : code);
  };
  requestJson(HXAApiKeyPlayToken, params, succeed, nullptr, translated);
}

// Same play-token key, but without the limit translation, so failure codes reach the caller
// exactly as the tool reports them.
void HXARequestTool::issuePlayChapterQuietly(const Json& params, HXAJsonBlock succeed, HXAFailedBlock failed) {
  requestJson(HXAApiKeyPlayToken, params, std::move(succeed), nullptr, std::move(failed));
}

void HXARequestTool::issueDownloadChapterWithParam(const Json& params, HXAJsonBlock succeed, HXAFailedBlock failed) {
  // Download counterpart of the play translation. It uses checkDownloadLimit and maps a detected
  // limit to "-428" instead of "-429".
  HXAFailedBlock translated = [failed](const std::string& message, const std::string& code) {
    bool limit = HXARequestEnvironment::current()->checkDownloadLimit(code, message);
    if (failed) failed(message, limit ? "-428" : code);
  };
  requestJson(HXAApiKeyDownloadToken, params, succeed, nullptr, translated);
}

void HXARequestTool::issueGetAdsInfo(HXAObjectBlock succeed, HXAObjectBlock cache, HXAFailedBlock failed) {
  // Uses objectBlock, so the caller gets the untyped result object. The class for the response is
  // still HXAAdsInfoModel, from the catalogue.
  requestWithMethod(HXAApiKeyAdsUrl, Json::object(), true, std::nullopt, classForKey(HXAApiKeyAdsUrl),
                    objectBlock(std::move(succeed)), objectBlock(std::move(cache)), std::move(failed));
}

void HXARequestTool::issueGetRewardOptions(HXAJsonBlock succeed, HXAJsonBlock cache, HXAFailedBlock failed) {
  requestJson(HXAApiKeyRewardOptions, Json::object(), succeed, cache, failed);
}

void HXARequestTool::issueSubmitAlbumReward(const Json& params, HXAJsonBlock succeed, HXAFailedBlock failed) {
  requestJson(HXAApiKeySubmitReward, params, succeed, nullptr, failed);
}

void HXARequestTool::issueUploadDatabase(const std::string& data, HXAJsonBlock succeed, HXAFailedBlock failed) {
  // size is the raw byte count, not the encoded length. For example, 3 bytes of data give size 3
  // and a 4-character base64 "database".
  Json params{{"database", plat::str::base64Encode(data)},
              {"size", static_cast<std::int64_t>(data.size())},
              {"timestamp", plat::Context::current().clock().wallSeconds()}};
  requestJson(HXAApiKeyBackupUpload, params, succeed, nullptr, failed);
}

void HXARequestTool::issueViewDownloadDatabase(HXAJsonBlock succeed, HXAFailedBlock failed) {
  requestJson(HXAApiKeyBackupList, Json::object(), succeed, nullptr, failed);
}

void HXARequestTool::issueDownloadDatabase(const Json& backupId, HXADataBlock succeed, HXAFailedBlock failed) {
  // Turns the JSON answer into raw bytes before calling the caller's data block. Each decoding
  // problem is reported through failed with code "-1".
  HXAJsonBlock decode = [succeed, failed](const Json& answer) {
    // Format problems in a successful answer go to the same failed block that also receives
    // transport failures. Callers distinguish the two only by message and code.
    if (!answer.is_object()) {
      if (failed) failed("响应格式错误", "-1");
      return;
    }
    auto it = answer.find("database");
    // A missing "database" entry and a non-string one are treated alike.
    if (it == answer.end() || !it->is_string()) {
      if (failed) failed("响应中未找到数据库数据", "-1");
      return;
    }
    // base64Decode gives an empty result when the text is not valid base64; that case is checked
    // next.
    auto bytes = plat::str::base64Decode(it->get<std::string>());
    if (!bytes) {
      if (failed) failed("数据库数据解码失败", "-1");
      return;
    }
    if (succeed) succeed(*bytes);
  };
  // failed is passed both to the decode wrapper and to the request, so both paths end in the same
  // caller block.
  requestJson(HXAApiKeyBackupDownload, Json{{"backup_id", backupId}}, decode, nullptr, failed);
}

// The third block parameter is unnamed and not forwarded; the request is sent with no cache block.
void HXARequestTool::issueSubmitFeedback(const Json& params, HXAJsonBlock succeed, HXAJsonBlock,
                                         HXAFailedBlock failed) {
  requestJson(HXAApiKeyFeedback, params, succeed, nullptr, failed);
}

void HXARequestTool::issueGetFeedbackTypes(HXAJsonBlock succeed, HXAJsonBlock cache, HXAFailedBlock failed) {
  // Sends a default Json as params, where the other parameterless calls send Json::object(). The
  // header's cacheKeyForApiKey accepts both null and object params.
  requestJson(HXAApiKeyFeedbackTypes, Json(), succeed, cache, failed);
}
