// The app manager's connections to the services it uses outside tests: the HTTP helper's
// defaults, the mirror fetch, the bootstrap envelope, the fingerprint's device code, the cache
// warm-up through the request wrappers and the per-user cache clearing.
#include "HXAAppManager.h"
#include "net/HXABootstrapEnvelope.h"
#include "net/HXAFingerprintUtil.h"
#include "plat/context.h"
#include "plat/json.h"
#include "plat/log.h"
#include "plat/strings.h"

#include "HXAApiKeyManager.h"
#include "HXARequestTool.h"
#include "QVNetwork.h"

namespace {

// The document's members are checked one by one when they are applied (processHeadJsonData):
// an odd member never costs the whole document.
std::optional<plat::Json> openHeadJson(const plat::Json& answer) { return HXABootstrapEnvelope::decryptHeadJson(answer); }

}  // namespace

void HXAAppManager::installServiceSeams() {
  // Every seam captures only a weak pointer. Once the manager is gone, the device code is empty
  // and the other seams do nothing.
  auto weak = weakAs<HXAAppManager>();
  seams_.decryptHeadJson = openHeadJson;
  HXAFingerprintUtil::setDeviceCodeProvider([weak]() -> std::string {
    auto self = weak.lock();
    return self ? self->getDeviceCode() : std::string();
  });

  seams_.setupNetwork = [weak] {
    auto self = weak.lock();
    if (!self) return;
    auto& ctx = plat::Context::current();
    std::string version = ctx.bundle().shortVersion();
    // Falls back to the bundle version when there is no short version.
    if (version.empty()) version = ctx.bundle().bundleVersion();
    // Read the "ua" configuration before this runs, or the agent starts with an empty name. The
    // scale prints with two decimals, so 3 becomes "3.00".
    plat::Json ua = self->getConfig("ua");
    const auto& device = ctx.profile();
    std::string userAgent = plat::str::fmt("%@/%@ (%@; iOS %@; Scale/%0.2f)", ua.is_string() ? ua.get<std::string>() : "",
                                           version, device.model, device.systemVersion, device.scale);
    QVNetwork::setHeadr(plat::Json{{"User-Agent", userAgent}});
    QVNetwork::setFiltrationCacheKey({"time", "ts"});
    QVNetwork::setCostLimit(1000000000);
    QVNetwork::setLogEnabled(false);
    QVNetwork::setRequestTimeoutInterval(10);
  };
  seams_.fetch = [](const std::string& url, HXABootstrapSeams::FetchCallback callback) {
    // The cache is always bypassed. A missing response reaches the callback as null JSON, and the
    // error flag is true whenever an error is present.
    QVNetwork::GETWithURL(url, plat::Json(), plat::Json(), QVCachePolicyIgnoreCache,
                          [callback](QVResponseObject response, bool, const QVError& error) {
                            callback(response ? *response : plat::Json(), error.has_value());
                          });
  };
  seams_.clearPerUserResponseCache = [] { HXARequestTool::clearPerUserResponseCache(); };
  seams_.precache = [weak](std::function<void()> completion) {
    if (auto self = weak.lock()) self->precacheThroughWrappers(std::move(completion));
  };
  HXARequestToolCache::setClearAllCacheTimestampsHook([] { HXAApiKeyManager::clearAllCacheTimestamps(); });
}

void HXAAppManager::precacheThroughWrappers(std::function<void()> completion) {
  auto& ctx = plat::Context::current();
  // The group is entered three times before any request is issued, so an answer that arrives at
  // once cannot drain the group early and fire the completion.
  auto group = ctx.dispatcher().group();
  // Each request leaves the group once, on its first answer of any kind.
  struct Left {
    bool ads = false, filters = false, novel = false;
  };
  auto left = std::make_shared<Left>();
  // Each request has its own flag, so it leaves the group exactly once, even when both of its
  // answer paths fire. A second leave would unbalance the group.
  auto leaveOnce = [group, left](bool Left::*flag) {
    if ((*left).*flag) return;
    (*left).*flag = true;
    group->leave();
  };
  group->enter();
  group->enter();
  group->enter();
  auto weak = weakAs<HXAAppManager>();

  // The same handler serves both answer paths. The hook and the notification run only while the
  // manager is alive, but the group is left either way.
  auto onAds = [weak, leaveOnce](plat::ObjectPtr model) {
    if (auto self = weak.lock()) {
      if (self->seams_.adsInfoLoaded) self->seams_.adsInfoLoaded(model);
      plat::Context::current().notifications().post(kAdsInfoLoaded);
    }
    leaveOnce(&Left::ads);
  };
  HXARequestTool::issueGetAdsInfo(onAds, onAds, [leaveOnce](const std::string&, const std::string&) {
    leaveOnce(&Left::ads);
  });

  auto onFilters = [weak, leaveOnce](std::shared_ptr<HXAFilterModel> model) {
    // A null model leaves the group without storing anything or posting a notification.
    if (auto self = weak.lock(); self && model) {
      self->setFilterModel(model);
      self->saveCachedDictionary(vexo::models::jsonForm(*model, HXAFilterModel::mapping()), kFilterInfo, "filters");
      plat::Context::current().notifications().post(kFilterDataLoaded);
    }
    leaveOnce(&Left::filters);
  };
  HXARequestTool::issueGetFilters(onFilters, onFilters, [leaveOnce](const std::string&, const std::string&) {
    leaveOnce(&Left::filters);
  });

  auto onNovel = [weak, leaveOnce](const plat::Json& answer) {
    // Only the "items" member is cached. Other answers just leave the group.
    if (auto self = weak.lock(); self && answer.is_object())
      if (auto items = answer.find("items"); items != answer.end())
        self->saveCachedDictionary(*items, kRecommendNovelInfo, "recommend novel");
    leaveOnce(&Left::novel);
  };
  HXARequestTool::issueGetRankRecommendNovel(onNovel, onNovel, [leaveOnce](const std::string&, const std::string&) {
    leaveOnce(&Left::novel);
  });

  // Without a completion nothing is scheduled. With one, it runs on the main queue after all three
  // requests have answered.
  if (completion) group->notify(ctx.dispatcher().main(), std::move(completion));
}
