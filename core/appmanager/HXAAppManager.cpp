/*
 * Holds the app manager's start-up, privacy consent, configuration and shell plumbing, and passes
 * most other work on: account_ for tokens, profiles and guest state, HXAAppConfigStore for the
 * configuration row, HXADeviceIdentity for the device code, ui_ for windows and alerts, and three
 * parts built in init (bootstrap rounds, version check, usage limits) that share links_. Every
 * delegate to those parts needs init to have run, which create ensures. Start-up reads consent
 * first, and only with consent starts analytics and a bootstrap round.
 */
#include "HXAAppManager.h"

#include <algorithm>

#include "HXAApiKeyManager.h"
#include "HXARequestTool.h"
#include "vexo/config/HXAAppConfigStore.h"
#include "HXALocalizationManager.h"
#include "HXAPrivacyConsent.h"
#include "plat/context.h"
#include "plat/json.h"
#include "plat/json_depth.h"
#include "plat/strings.h"
#include "plat/tracking.h"
#include "plat/ui/window.h"

namespace {

plat::Preferences& prefs() { return plat::Context::current().preferences(); }

}  // namespace

// The manager held by the current context, so each context has its own manager.
std::shared_ptr<HXAAppManager> HXAAppManager::sharedInstance() {
  return plat::Context::current().shared<HXAAppManager>();
}

// init uses weakAs and sharedAs on the manager, so it runs only after m owns the new object.
std::shared_ptr<HXAAppManager> HXAAppManager::create() {
  std::shared_ptr<HXAAppManager> m(new HXAAppManager());
  m->init();
  return m;
}

HXAAppManager::~HXAAppManager() = default;

void HXAAppManager::init() {
  auto& ctx = plat::Context::current();
  // The rounds part reads consent through a lambda on this, so a later updatePrivacyPolicyArgee is
  // seen at once; rounds_ is a member, so it is destroyed along with the manager the lambda points
  // to.
  rounds_ = std::make_shared<HXABootstrapRounds>(links_, ctx.settings().strings(plat::Settings::kMirrors),
                                                 [this] { return isAgreedPrivacyPolicy_; });
  version_ = std::make_shared<HXAVersionCheck>(links_);
  // Usage limits read configuration through getConfig, which throws HXAConfigKeyError for a key
  // absent from the row.
  limits_ = std::make_shared<HXAUsageLimits>(links_, [this](const std::string& key) { return getConfig(key); });
  // Default seams; every caller checks a seam before calling it, so one left empty is skipped.
  seams_.startAnalytics = [] { HXAPrivacyConsent::startupAfterAgreePrivacy(); };
  seams_.requestTracking = [] { HXAPrivacyConsent::requestIDFA(); };
  installServiceSeams();
  // The request pipeline reaches the context's shared manager through its environment.
  HXARequestEnvironment::install([] { return std::static_pointer_cast<HXARequestEnvironment>(sharedInstance()); });
  // Reachability: 1 (cellular) and 2 (Wi-Fi) may start a bootstrap round.
  // Held weakly by the centre: the observation ends with the manager.
  auto weak = weakAs<HXAAppManager>();
  // A status that is not a number is passed on as -1.
  ctx.notifications().addObserver(sharedAs<HXAAppManager>(), kReachabilityNotification, nullptr,
                                  [weak](const plat::Notification& n) {
                                    const plat::Json& status = n.info(kReachabilityStatusKey);
                                    if (auto self = weak.lock())
                                      self->networkStatusChanged(status.is_number() ? status.get<std::int64_t>() : -1);
                                  });
}

void HXAAppManager::setUI(std::shared_ptr<HXAAppManagerUI> ui) { ui_ = std::move(ui); }

// ---- start-up ----

void HXAAppManager::initializeApp() {
  // Consent is read first because the end of this method and the rounds' consent lambda both
  // depend on it; a token left without a profile is dropped before anything asks isLoggedIn.
  checkPrivacyPolicyAgreed();
  account_.dropTokenWithoutProfile();
  setupAppVersionCode();
  setUpConfigModel();
  if (seams_.setupNetwork) seams_.setupNetwork();
  // Without consent start-up stops here: no analytics and no bootstrap round, so the app runs on
  // the stored configuration row.
  if (isAgreedPrivacyPolicy_) {
    if (seams_.startAnalytics) seams_.startAnalytics();
    requestAppInfoWithSmartDelay("launch", nullptr);
  }
}

void HXAAppManager::setupAppVersionCode() {
  auto& ctx = plat::Context::current();
  std::string running = ctx.bundle().shortVersion();
  auto stored = prefs().stringForKey(kAppVersion);
  // Equal only when neither version is newer than the other; a missing stored value or any
  // difference, older or newer, stores the running version.
  bool same = stored && !HXAVersionCheck::isVersionNewer(*stored, running) &&
              !HXAVersionCheck::isVersionNewer(running, *stored);
  if (!same) {
    prefs().setString(kAppVersion, running);
    prefs().synchronize();
  }
}

// Clears the configuration row, then reruns start-up, whose setUpConfigModel refills the row with
// the defaults; account data is left as it is.
void HXAAppManager::resetApp() {
  HXAAppConfigStore::deleteAllRows();
  initializeApp();
}

// ---- configuration row ----

void HXAAppManager::setUpConfigModel() { HXAAppConfigStore::setUp(); }

// Throws HXAConfigKeyError for a key absent from the row.
plat::Json HXAAppManager::getConfig(const std::string& key) { return HXAAppConfigStore::getConfig(key); }

void HXAAppManager::setConfigWithKey(const std::string& key, const plat::Json& value) {
  HXAAppConfigStore::setConfigWithKey(key, value);
}

// ---- account, guest and device (HXAAccountState, HXADeviceIdentity) ----

void HXAAppManager::saveAuthToken(const std::optional<std::string>& token) { account_.saveAuthToken(token); }
std::optional<std::string> HXAAppManager::getAuthToken() const { return account_.getAuthToken(); }
void HXAAppManager::clearAuthToken() { account_.clearAuthToken(); }
void HXAAppManager::saveUserInfo(const std::shared_ptr<const HXAUserProfile>& profile) {
  account_.saveUserInfo(profile);
}
std::shared_ptr<const HXAUserProfile> HXAAppManager::getUserInfo() const { return account_.getUserInfo(); }
void HXAAppManager::clearUserInfo() { account_.clearUserInfo(); }
bool HXAAppManager::isLoggedIn() const { return account_.isLoggedIn(); }
void HXAAppManager::logout() { account_.logout(); }

// Only per-user caches are cleared: the timestamps of the two user lists and, when installed, the
// response cache; the account itself is left to logout.
void HXAAppManager::clearPerUserCaches() {
  HXAApiKeyManager::clearCacheTimestampsForApiKey(HXAApiKeyUserSubscribeList);
  HXAApiKeyManager::clearCacheTimestampsForApiKey(HXAApiKeyUserFavoriteList);
  if (seams_.clearPerUserResponseCache) seams_.clearPerUserResponseCache();
}

void HXAAppManager::savePersistUserId(const std::optional<std::string>& userId) { account_.savePersistUserId(userId); }
std::optional<std::string> HXAAppManager::getPersistUserId() const { return account_.getPersistUserId(); }
std::string HXAAppManager::getShareId() const { return account_.getShareId(); }
// Advertising identifier first, then vendor identifier, then a random code stored in preferences.
std::string HXAAppManager::getDeviceCode() { return HXADeviceIdentity::getDeviceCode(); }

void HXAAppManager::setGuestMode(bool guest) { account_.setGuestMode(guest); }
void HXAAppManager::saveGuestUserInfo(const std::shared_ptr<HXAUserProfile>& profile) {
  account_.saveGuestUserInfo(profile);
}
std::shared_ptr<HXAUserProfile> HXAAppManager::getGuestUserInfo() const { return account_.getGuestUserInfo(); }
void HXAAppManager::saveGuestAuthToken(const std::optional<std::string>& token) { account_.saveGuestAuthToken(token); }
std::optional<std::string> HXAAppManager::getGuestAuthToken() const { return account_.getGuestAuthToken(); }
void HXAAppManager::clearGuestUserInfo() { account_.clearGuestUserInfo(); }

// ---- shell helpers ----

void HXAAppManager::showMsg(const std::string& text) {
  // This and every shell helper below does nothing, or answers null or 0, until setUI has supplied
  // a UI.
  if (ui_) ui_->showMsg(text);
}

void HXAAppManager::resetRootViewController() {
  if (ui_) ui_->resetRootViewController();
}

void HXAAppManager::rebuildTabs() {
  if (ui_) ui_->rebuildTabs();
}

std::shared_ptr<plat::ui::Window> HXAAppManager::getKeyWindow() { return ui_ ? ui_->keyWindow() : nullptr; }

std::shared_ptr<plat::ui::Window> HXAAppManager::getViewControllerWindow() {
  return ui_ ? ui_->viewControllerWindow() : nullptr;
}

std::shared_ptr<plat::ui::ViewController> HXAAppManager::getCurrentVC() {
  auto window = getViewControllerWindow();
  return window ? getCurrentVCFrom(window->rootViewController()) : nullptr;
}

std::shared_ptr<plat::ui::ViewController> HXAAppManager::getCurrentVCFrom(
    const std::shared_ptr<plat::ui::ViewController>& viewController) {
  // Without a UI the given controller is taken as the current one.
  return ui_ ? ui_->currentVCFrom(viewController) : viewController;
}

double HXAAppManager::getStatusBarHight() { return ui_ ? ui_->statusBarHeight() : 0; }

std::string HXAAppManager::localized(const std::string& key) const { return HXALocalized(key); }

std::string HXAAppManager::localizedString(const std::string& key) const { return localized(key); }

// ---- preference JSON helpers ----

void HXAAppManager::saveCachedDictionary(const plat::Json& object, const std::string& key, const std::string&) {
  // The third argument is ignored; only objects and arrays are stored, and any other value is
  // dropped without notice.
  HXAPreferenceJson::save(object, key);
}

std::optional<plat::Json> HXAAppManager::getCachedDictionaryForKey(const std::string& key, const std::string&) const {
  return HXAPreferenceJson::load(key);
}

std::optional<std::string> HXAAppManager::jsonStringFromObject(const plat::Json& object) {
  // A null object answers nullopt; a dump that throws, for example on a string that is not UTF-8,
  // also answers nullopt instead of raising.
  if (object.is_null()) return std::nullopt;
  try {
    return object.dump(2);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<plat::Json> HXAAppManager::objectFromJsonString(const std::string& text) {
  // Empty text answers nullopt without parsing, and malformed text answers nullopt instead of
  // throwing.
  if (text.empty()) return std::nullopt;
  plat::Json j = plat::parseJson(text);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

std::string HXAAppManager::jsonStringFromDictionary(const plat::Json* dictionary) {
  return HXARequestTool::jsonStringFromDictionary(dictionary);
}

std::shared_ptr<HXAFilterModel> HXAAppManager::getFilterModel() {
  if (!filterModel_) return nullptr;
  // Category names with id "2" and "1" are rewritten from localized text on every call, in the
  // shared model itself, so anyone holding the model sees the new names.
  if (filterModel_->categories)
    for (auto& c : *filterModel_->categories) {
      if (!c || !c->_id) continue;
      if (*c->_id == "2") c->name = localized("category.novel");
      else if (*c->_id == "1") c->name = localized("category.storytelling");
    }
  return filterModel_;
}

// ---- privacy consent ----

void HXAAppManager::checkPrivacyPolicyAgreed() { isAgreedPrivacyPolicy_ = HXAPrivacyConsent::storedAgreement(); }

// Stores consent but starts nothing itself; the disclaimer's confirm action calls requestIDFA and
// startupAfterAgreePrivacy afterwards. A false argument changes nothing.
void HXAAppManager::updatePrivacyPolicyArgee(bool agreed) {
  if (!agreed) return;  // consent cannot be withdrawn
  isAgreedPrivacyPolicy_ = true;
  HXAPrivacyConsent::storeAgreement();
}

void HXAAppManager::requestIDFA() {
  if (seams_.requestTracking) seams_.requestTracking();
}

void HXAAppManager::startupAfterAgreePrivacy() {
  if (seams_.startAnalytics) seams_.startAnalytics();
}

// Cancel reports false. Confirm records consent, requests tracking and starts analytics while the
// manager still exists, then reports true in either case.
void HXAAppManager::showPrivacyPolicyDisclaimer(BoolCallback callback) {
  std::string content = HXAPrivacyConsent::disclaimerText();
  HXAAppManagerUI::Alert alert;
  alert.title = localized("common.privacy_policy");
  alert.message = content;
  alert.actions.push_back({localized("common.cancel"), true, [callback] {
                             if (callback) callback(false);
                           }});
  auto weak = weakAs<HXAAppManager>();
  // Captured weakly, so an alert still on screen does not keep the manager alive.
  alert.actions.push_back({localized("common.confirm"), false, [weak, callback] {
                             if (auto self = weak.lock()) {
                               self->updatePrivacyPolicyArgee(true);
                               self->requestIDFA();
                               self->startupAfterAgreePrivacy();
                             }
                             if (callback) callback(true);
                           }});
  // Without a UI no alert is shown and the callback is never called.
  if (ui_) ui_->showAlert(alert);
}

// ---- bootstrap rounds, version check and usage limits (their own parts) ----

std::string HXAAppManager::headJsonURL(const std::string& host) { return HXABootstrapRounds::headJsonURL(host); }
void HXAAppManager::requestAppInfoWithSmartDelay(const std::string& scene, BoolCallback callback) {
  rounds_->requestAppInfoWithSmartDelay(scene, std::move(callback));
}
void HXAAppManager::requestAppInfoWithRetry(std::int64_t retry, std::int64_t maxRetries, const std::string& scene,
                                            BoolCallback callback) {
  rounds_->requestAppInfoWithRetry(retry, maxRetries, scene, std::move(callback));
}
// done always runs: on the main queue when consent is missing, or else once the round answers,
// whose success flag is discarded.
void HXAAppManager::refetchConfiguration(std::function<void()> done) {
  // Without consent no mirror is asked (the key in use came from a stored copy).
  if (!isAgreedPrivacyPolicy_) {
    plat::Context::current().dispatcher().main().async(std::move(done));
    return;
  }
  // One pass over the mirrors, answering like a login's round: a round already under way
  // answers for it.
  rounds_->requestAppInfoWithRetry(0, 0, "login", [done = std::move(done)](bool) { done(); });
}
void HXAAppManager::tryNextHostWithRetry(std::int64_t retry, std::int64_t maxRetries, const std::string& scene,
                                         BoolCallback callback) {
  rounds_->tryNextHostWithRetry(retry, maxRetries, scene, std::move(callback));
}
void HXAAppManager::processHeadJsonData(const plat::Json& document) { HXABootstrapRounds::processHeadJsonData(document); }
void HXAAppManager::precacheAPIsWithCompletion(std::function<void()> completion) {
  rounds_->precacheAPIsWithCompletion(std::move(completion));
}
// Reached from the reachability observer set up in init.
void HXAAppManager::networkStatusChanged(std::int64_t status) { rounds_->networkStatusChanged(status); }
void HXAAppManager::onNetworkBecameAvailable() { rounds_->onNetworkBecameAvailable(); }

// Same check as setupAppVersionCode uses when comparing the stored and running versions.
bool HXAAppManager::isVersionNewer(const std::string& store, const std::string& running) {
  return HXAVersionCheck::isVersionNewer(store, running);
}
void HXAAppManager::checkVersion(bool force) { version_->checkVersion(force); }
void HXAAppManager::checkVersionWithShowMsg(bool showMsg) { version_->checkVersionWithShowMsg(showMsg); }
void HXAAppManager::openAppStoreWithAppId(const std::string& appId) { version_->openAppStoreWithAppId(appId); }

// isPlayLimit and isDownloadLimit only classify a code and message; the check and popup calls go
// through limits_, which reads configuration through getConfig.
bool HXAAppManager::isPlayLimit(const std::string& code, const std::string& message) {
  return HXAUsageLimits::isPlayLimit(code, message);
}
bool HXAAppManager::isDownloadLimit(const std::string& code, const std::string& message) {
  return HXAUsageLimits::isDownloadLimit(code, message);
}
bool HXAAppManager::checkPlayLimit(const std::string& code, const std::string& message) {
  return limits_->checkPlayLimit(code, message);
}
bool HXAAppManager::checkDownloadLimit(const std::string& code, const std::string& message) {
  return limits_->checkDownloadLimit(code, message);
}
// Like every delegate to rounds_, version_ and limits_, these need the parts built by init.
void HXAAppManager::showPlayLimitPopup(const std::string& message) { limits_->showPlayLimitPopup(message); }
void HXAAppManager::showDownloadLimitPopup(const std::string& message) { limits_->showDownloadLimitPopup(message); }
