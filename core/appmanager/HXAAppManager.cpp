#include "HXAAppManager.h"

#include <algorithm>

#include "HXAApiKeyManager.h"
#include "HXARequestTool.h"
#include "vexo/config/HXAAppConfigStore.h"
#include "HXALocalizationManager.h"
#include "HXAPrivacyConsent.h"
#include "plat/context.h"
#include "plat/json.h"
#include "plat/strings.h"
#include "plat/tracking.h"
#include "plat/ui/window.h"

namespace {

plat::Preferences& prefs() { return plat::Context::current().preferences(); }

const char* const kZeroUuid = "00000000-0000-0000-0000-000000000000";

std::optional<plat::Json> parseBytes(const plat::Bytes& bytes) {
  std::string text(bytes.begin(), bytes.end());
  plat::Json j = plat::Json::parse(text, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

plat::Bytes toBytes(const std::string& s) { return plat::Bytes(s.begin(), s.end()); }

std::vector<std::int64_t> versionComponents(const std::string& v) {
  std::vector<std::int64_t> parts;
  for (const auto& p : plat::str::split(v, ".")) parts.push_back(plat::str::integerValue(p));
  while (!parts.empty() && parts.back() == 0) parts.pop_back();
  return parts;
}

}  // namespace

std::shared_ptr<HXAAppManager> HXAAppManager::sharedInstance() {
  return plat::Context::current().shared<HXAAppManager>();
}

std::shared_ptr<HXAAppManager> HXAAppManager::create() {
  std::shared_ptr<HXAAppManager> m(new HXAAppManager());
  m->init();
  return m;
}

HXAAppManager::~HXAAppManager() = default;

void HXAAppManager::init() {
  auto& ctx = plat::Context::current();
  hosts_ = ctx.settings().strings(plat::Settings::kMirrors);
  seams_.startAnalytics = [] { HXAPrivacyConsent::startupAfterAgreePrivacy(); };
  seams_.requestTracking = [] { HXAPrivacyConsent::requestIDFA(); };
  installServiceSeams();
  // The request pipeline reaches the context's shared manager through its environment.
  HXARequestEnvironment::install([] { return std::static_pointer_cast<HXARequestEnvironment>(sharedInstance()); });
  isRequestingAppInfo_ = false;
  currentHostIndex_ = 0;
  // Reachability: 1 (cellular) and 2 (Wi-Fi) may start a bootstrap round.
  // Held weakly by the centre: the observation ends with the manager.
  auto weak = weakAs<HXAAppManager>();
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
  checkPrivacyPolicyAgreed();
  setupAppVersionCode();
  setUpConfigModel();
  if (seams_.setupNetwork) seams_.setupNetwork();
  if (isAgreedPrivacyPolicy_) {
    if (seams_.startAnalytics) seams_.startAnalytics();
    requestAppInfoWithSmartDelay("launch", nullptr);
  }
}

void HXAAppManager::setupAppVersionCode() {
  auto& ctx = plat::Context::current();
  std::string running = ctx.bundle().shortVersion();
  auto stored = prefs().stringForKey(kAppVersion);
  if (!stored || versionComponents(*stored) != versionComponents(running)) {
    prefs().setString(kAppVersion, running);
    prefs().synchronize();
  }
}

void HXAAppManager::resetApp() {
  HXAAppConfigStore::deleteAllRows();
  initializeApp();
}

// ---- configuration row ----

void HXAAppManager::setUpConfigModel() { HXAAppConfigStore::setUp(); }

plat::Json HXAAppManager::getConfig(const std::string& key) { return HXAAppConfigStore::getConfig(key); }

void HXAAppManager::setConfigWithKey(const std::string& key, const plat::Json& value) {
  HXAAppConfigStore::setConfigWithKey(key, value);
}

// ---- account ----

void HXAAppManager::saveAuthToken(const std::optional<std::string>& token) {
  if (!token || token->empty()) return;
  prefs().setString(kAuthToken, *token);
  prefs().synchronize();
}

std::optional<std::string> HXAAppManager::getAuthToken() const { return prefs().stringForKey(kAuthToken); }

void HXAAppManager::clearAuthToken() {
  prefs().remove(kAuthToken);
  prefs().synchronize();
}

void HXAAppManager::saveUserInfo(const std::shared_ptr<HXAUserProfile>& profile) {
  if (!profile) return;
  std::string text;
  try {
    text = vexo::models::jsonForm(*profile, HXAUserProfile::mapping()).dump();
  } catch (const std::exception&) {
    return;  // not writable as JSON: store nothing
  }
  prefs().setData(kUserInfo, toBytes(text));
  prefs().synchronize();
}

std::shared_ptr<HXAUserProfile> HXAAppManager::getUserInfo() const {
  auto data = prefs().dataForKey(kUserInfo);
  if (!data) return nullptr;
  auto j = parseBytes(*data);
  if (!j || !j->is_object()) return nullptr;
  return HXAUserProfile::fromJson(*j);
}

void HXAAppManager::clearUserInfo() {
  prefs().remove(kUserInfo);
  prefs().synchronize();
}

bool HXAAppManager::isLoggedIn() const {
  auto token = getAuthToken();
  return token && !token->empty() && getUserInfo() != nullptr;
}

void HXAAppManager::logout() {
  clearAuthToken();
  clearUserInfo();
  setGuestMode(false);
  clearGuestUserInfo();
  clearPerUserCaches();
}

void HXAAppManager::clearPerUserCaches() {
  HXAApiKeyManager::clearCacheTimestampsForApiKey(HXAApiKeyUserSubscribeList);
  HXAApiKeyManager::clearCacheTimestampsForApiKey(HXAApiKeyUserFavoriteList);
  if (seams_.clearPerUserResponseCache) seams_.clearPerUserResponseCache();
}

void HXAAppManager::savePersistUserId(const std::optional<std::string>& userId) {
  auto old = getPersistUserId();
  if (userId) {
    prefs().setString(kPersistUserId, *userId);
  } else {
    prefs().remove(kPersistUserId);
  }
  prefs().synchronize();
  if (old && old != userId) clearPerUserCaches();
}

std::optional<std::string> HXAAppManager::getPersistUserId() const { return prefs().stringForKey(kPersistUserId); }

std::string HXAAppManager::getShareId() const {
  auto profile = getUserInfo();
  return profile ? profile->share_code.value_or("") : "";
}

std::string HXAAppManager::getDeviceCode() {
  auto& tracking = plat::TrackingService::of(plat::Context::current());
  auto idfa = tracking.advertisingIdentifier();
  if (idfa && !idfa->empty() && *idfa != kZeroUuid) return *idfa;
  auto idfv = tracking.vendorIdentifier();
  if (idfv && !idfv->empty()) return *idfv;
  auto stored = prefs().stringForKey(kDeviceCode);
  if (stored && !stored->empty()) return *stored;
  std::string code = plat::str::uuid();
  prefs().setString(kDeviceCode, code);
  prefs().synchronize();
  return code;
}

// ---- guest ----

void HXAAppManager::setGuestMode(bool guest) { isGuestMode_ = guest; }

void HXAAppManager::saveGuestUserInfo(const std::shared_ptr<HXAUserProfile>& profile) { guestUserInfo_ = profile; }

std::shared_ptr<HXAUserProfile> HXAAppManager::getGuestUserInfo() const {
  return isGuestMode_ ? guestUserInfo_ : nullptr;
}

void HXAAppManager::saveGuestAuthToken(const std::optional<std::string>& token) { guestAuthToken_ = token; }

std::optional<std::string> HXAAppManager::getGuestAuthToken() const { return guestAuthToken_; }

void HXAAppManager::clearGuestUserInfo() {
  guestUserInfo_.reset();
  guestAuthToken_.reset();
}

// ---- shell helpers ----

void HXAAppManager::showMsg(const std::string& text) {
  if (ui_) ui_->showMsg(text);
}

void HXAAppManager::resetRootViewController() {
  if (ui_) ui_->resetRootViewController();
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
  return ui_ ? ui_->currentVCFrom(viewController) : viewController;
}

double HXAAppManager::getStatusBarHight() { return ui_ ? ui_->statusBarHeight() : 0; }

std::string HXAAppManager::localized(const std::string& key) const { return HXALocalized(key); }

std::string HXAAppManager::localizedString(const std::string& key) const { return localized(key); }

// ---- preference JSON helpers ----

void HXAAppManager::saveCachedDictionary(const plat::Json& object, const std::string& key, const std::string&) {
  if (!object.is_object() && !object.is_array()) return;
  prefs().setData(key, toBytes(object.dump()));
  prefs().synchronize();
}

std::optional<plat::Json> HXAAppManager::getCachedDictionaryForKey(const std::string& key, const std::string&) const {
  auto data = prefs().dataForKey(key);
  if (!data) return std::nullopt;
  return parseBytes(*data);
}

std::optional<std::string> HXAAppManager::jsonStringFromObject(const plat::Json& object) {
  if (object.is_null()) return std::nullopt;
  try {
    return object.dump(2);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<plat::Json> HXAAppManager::objectFromJsonString(const std::string& text) {
  if (text.empty()) return std::nullopt;
  plat::Json j = plat::Json::parse(text, nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

std::string HXAAppManager::jsonStringFromDictionary(const plat::Json* dictionary) {
  return HXARequestTool::jsonStringFromDictionary(dictionary);
}

std::shared_ptr<HXAFilterModel> HXAAppManager::getFilterModel() {
  if (!filterModel_) return nullptr;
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

void HXAAppManager::showPrivacyPolicyDisclaimer(BoolCallback callback) {
  std::string content = HXAPrivacyConsent::disclaimerText();
  HXAAppManagerUI::Alert alert;
  alert.title = localized("common.privacy_policy");
  alert.message = content;
  alert.actions.push_back({localized("common.cancel"), true, [callback] {
                             if (callback) callback(false);
                           }});
  auto weak = weakAs<HXAAppManager>();
  alert.actions.push_back({localized("common.confirm"), false, [weak, callback] {
                             if (auto self = weak.lock()) {
                               self->updatePrivacyPolicyArgee(true);
                               self->requestIDFA();
                               self->startupAfterAgreePrivacy();
                             }
                             if (callback) callback(true);
                           }});
  if (ui_) ui_->showAlert(alert);
}

// ---- version check ----

bool HXAAppManager::isVersionNewer(const std::string& store, const std::string& running) {
  auto a = versionComponents(store);
  auto b = versionComponents(running);
  std::size_t n = std::max(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    std::int64_t x = i < a.size() ? a[i] : 0;
    std::int64_t y = i < b.size() ? b[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}

void HXAAppManager::checkVersion(bool force) {
  if (!force) {
    if (isCheckedVersion_) return;
    isCheckedVersion_ = true;
  }
  checkVersionWithShowMsg(false);
}

void HXAAppManager::checkVersionWithShowMsg(bool showMsg) {
  auto& ctx = plat::Context::current();
  std::string running = ctx.bundle().shortVersion();
  auto lookup = ctx.settings().string(plat::Settings::kStoreLookupUrl);
  std::string appId = ctx.settings().string(plat::Settings::kAppStoreId).value_or("");
  if (!lookup || lookup->empty() || !seams_.fetch) return;
  std::string url = *lookup + (lookup->find('?') == std::string::npos ? "?" : "&") + "id=" + plat::str::percentEncode(appId, true);
  auto weak = weakAs<HXAAppManager>();
  seams_.fetch(url, [weak, showMsg, running, appId](const plat::Json& body, bool error) {
    auto self = weak.lock();
    if (!self || error) return;  // a failed lookup shows nothing
    const plat::Json* first = nullptr;
    if (body.is_object()) {
      auto results = body.find("results");
      if (results != body.end() && results->is_array() && !results->empty() && results->front().is_object())
        first = &results->front();
    }
    const plat::Json* version = nullptr;
    if (first) {
      auto v = first->find("version");
      if (v != first->end() && v->is_string()) version = &*v;
    }
    if (!version) {
      if (showMsg) self->showMsg(self->localized("common.no_available_new_version"));
      return;
    }
    if (isVersionNewer(version->get<std::string>(), running)) {
      std::string notes;
      auto n = first->find("releaseNotes");
      if (n != first->end() && n->is_string()) notes = n->get<std::string>();
      HXAAppManagerUI::Alert alert;
      alert.title = self->localized("common.new_version");
      alert.message = notes;
      alert.actions.push_back({self->localized("common.cancel"), true, nullptr});
      alert.actions.push_back({self->localized("common.confirm"), false, [weak, appId] {
                                 if (auto s = weak.lock()) s->openAppStoreWithAppId(appId);
                               }});
      if (self->ui_) self->ui_->showAlert(alert);
    } else if (showMsg) {
      self->showMsg(self->localized("common.u_are_latest_version"));
    }
  });
}

void HXAAppManager::openAppStoreWithAppId(const std::string& appId) {
  auto& settings = plat::Context::current().settings();
  auto build = [&](const char* key) -> std::string {
    std::string base = settings.string(key).value_or("");
    if (base.empty()) return "";
    // A "%@" in the address takes the store identifier; otherwise the address is complete.
    if (base.find("%@") != std::string::npos) return plat::str::fmt(base, appId);
    return base;
  };
  std::string storeUrl = build(plat::Settings::kStorePageUrl);
  std::string webUrl = build(plat::Settings::kStoreWebUrl);
  if (!ui_) return;
  if (!storeUrl.empty() && ui_->canOpenURL(storeUrl)) ui_->openURL(storeUrl);
  else if (!webUrl.empty()) ui_->openURL(webUrl);
}

// ---- usage limits ----

bool HXAAppManager::isPlayLimit(const std::string& code, const std::string& message) {
  if (code == "498") return true;
  return code == "429" && (message.find("播放") != std::string::npos || message.find("收听") != std::string::npos);
}

bool HXAAppManager::isDownloadLimit(const std::string& code, const std::string& message) {
  if (code == "499") return true;
  return code == "429" && message.find("下载") != std::string::npos;
}

bool HXAAppManager::checkPlayLimit(const std::string& code, const std::string& message) {
  if (!isPlayLimit(code, message)) return false;
  showPlayLimitPopup(message);
  return true;
}

bool HXAAppManager::checkDownloadLimit(const std::string& code, const std::string& message) {
  if (!isDownloadLimit(code, message)) return false;
  showDownloadLimitPopup(message);
  return true;
}

void HXAAppManager::showPlayLimitPopup(const std::string& message) { showLimitPopup("play_limit_popup", message); }

void HXAAppManager::showDownloadLimitPopup(const std::string& message) {
  showLimitPopup("download_limit_popup", message);
}

void HXAAppManager::showLimitPopup(const std::string& configKey, const std::string& message) {
  plat::Json config = getConfig(configKey);
  if (!config.is_object()) {
    showMsg(message);
    return;
  }
  auto text = [&](const char* key, const std::string& fallback) {
    auto it = config.find(key);
    return it != config.end() && it->is_string() ? it->get<std::string>() : fallback;
  };
  HXAAppManagerUI::Alert alert;
  alert.darkModeStyle = false;
  alert.cornerRadius = 0;
  alert.title = text("title", "提示");
  alert.message = text("message", message);
  auto buttons = config.find("buttons");
  bool hadButtons = buttons != config.end() && buttons->is_array() && !buttons->empty();
  if (hadButtons) {
    auto weak = weakAs<HXAAppManager>();
    for (const auto& b : *buttons) {
      if (!b.is_object()) continue;
      auto label = b.find("label");
      if (label == b.end() || !label->is_string() || label->get<std::string>().empty()) continue;
      std::string url;
      if (auto u = b.find("url"); u != b.end() && u->is_string()) url = u->get<std::string>();
      std::function<void()> handler;
      if (!url.empty())
        handler = [weak, url] {
          if (auto s = weak.lock())
            if (s->ui_) s->ui_->openURL(url);
        };
      alert.actions.push_back({label->get<std::string>(), false, handler});
    }
  }
  // Without any usable button the popup still needs a way to close.
  if (alert.actions.empty()) alert.actions.push_back({"确定", false, nullptr});
  if (ui_) ui_->showAlert(alert);
}
