#pragma once
// The app manager's parts, each a small class that tests can build alone: account and guest
// state, device identity, bootstrap rounds, the version check and the usage limits.
// HXAAppManager owns one of each and forwards its operations to them.
//
// What the parts need of the outside they read through HXAAppManagerLinks at the moment they
// need it: the interface hook (toasts, alerts, addresses; nothing without it) and the seams to
// the network, the envelope code and the request wrappers.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "plat/json_fwd.h"
#include "plat/object.h"
#include "vexo/models/models.h"

namespace plat::ui {
class Window;
class ViewController;
}  // namespace plat::ui

// What the app manager asks of the shell. Every operation is optional.
class HXAAppManagerUI {
 public:
  struct AlertAction {
    std::string title;
    bool cancel = false;
    std::function<void()> handler;  // runs after the alert has closed
  };
  struct Alert {
    std::string title;
    std::string message;
    bool darkModeStyle = true;  // the dark-mode alert helper's look, else the plain limit popup
    double cornerRadius = 8;
    std::vector<AlertAction> actions;
  };
  virtual ~HXAAppManagerUI() = default;
  // Text toast on the key window (nothing without one).
  virtual void showMsg(const std::string& text) { (void)text; }
  virtual void showAlert(const Alert& alert) { (void)alert; }
  // Opens an address outside the app (store page, popup buttons).
  virtual void openURL(const std::string& url) { (void)url; }
  // Whether the store application's page can be opened.
  virtual bool canOpenURL(const std::string& url) { (void)url; return false; }
  virtual void resetRootViewController() {}
  // The tab screens built again on the database file now in use (it was replaced under them).
  virtual void rebuildTabs() {}
  // The key window, or none.
  virtual std::shared_ptr<plat::ui::Window> keyWindow() { return nullptr; }
  // The window that holds the app's screens (the application delegate's, or the first window
  // of the normal level).
  virtual std::shared_ptr<plat::ui::Window> viewControllerWindow() { return nullptr; }
  // The screen the user sees, starting from the given controller.
  virtual std::shared_ptr<plat::ui::ViewController> currentVCFrom(
      const std::shared_ptr<plat::ui::ViewController>& viewController) {
    return viewController;
  }
  // The status bar's height in points.
  virtual double statusBarHeight() { return 0; }
};

// The outside pieces the bootstrap and the version check use.
struct HXABootstrapSeams {
  using FetchCallback = std::function<void(const plat::Json& body, bool error)>;
  // GET of a mirror document or the store lookup, no cache, answer on the main queue.
  std::function<void(const std::string& url, FetchCallback)> fetch;
  // The document unwrapped from a mirror's answer, or none on any failure.
  std::function<std::optional<plat::Json>(const plat::Json& answer)> decryptHeadJson;
  // Warms the three API caches; calls the completion (when given) when all three answered.
  std::function<void(std::function<void()> completion)> precache;
  // Starts the analytics kit (once consent is given); default: the shell's analytics wrapper.
  std::function<void()> startAnalytics;
  // Sets the HTTP helper's defaults (User-Agent, filtered cache keys, cost limit, time-out).
  std::function<void()> setupNetwork;
  // Hands a fresh or cached ad configuration to the ads manager (save, then preload).
  std::function<void(plat::ObjectPtr adsInfo)> adsInfoLoaded;
  // Removes the stored answers of the per-user lists from the response cache.
  std::function<void()> clearPerUserResponseCache;
  // Asks the platform for tracking permission; default: the platform's tracking service.
  std::function<void()> requestTracking;
};

// The outside as the parts see it; the manager owns one and hands it to each part.
struct HXAAppManagerLinks {
  HXABootstrapSeams seams;
  std::shared_ptr<HXAAppManagerUI> ui;

  void showMsg(const std::string& text) const {
    if (ui) ui->showMsg(text);
  }
  void showAlert(const HXAAppManagerUI::Alert& alert) const {
    if (ui) ui->showAlert(alert);
  }
};

// JSON kept as data in the preferences (the cached bootstrap document, the warm-up answers).
namespace HXAPreferenceJson {
// Stores a dictionary or array; anything else stores nothing.
void save(const plat::Json& object, const std::string& key);
// The JSON read back, or none when absent or not JSON.
std::optional<plat::Json> load(const std::string& key);
}  // namespace HXAPreferenceJson

// Account and guest state: the stored token, profile and persisted user id, and the guest
// session kept in memory.
class HXAAccountState {
 public:
  static constexpr const char* kAuthToken = "HXA_AUTH_TOKEN";
  static constexpr const char* kUserInfo = "HXA_USER_INFO";
  static constexpr const char* kPersistUserId = "HXA_PERSIST_USER_ID";

  // `userChanged` runs when answers kept for the account must go: at logout and when another
  // user id (or none) replaces the persisted one.
  explicit HXAAccountState(std::function<void()> userChanged = nullptr) : userChanged_(std::move(userChanged)) {}

  // A non-empty token is stored; none or empty leaves the stored one.
  void saveAuthToken(const std::optional<std::string>& token);
  std::optional<std::string> getAuthToken() const;
  void clearAuthToken();
  // The profile's mapper dictionary form as JSON data; none, or a form that cannot be written,
  // stores nothing.
  void saveUserInfo(const std::shared_ptr<const HXAUserProfile>& profile);
  // None when absent or unreadable. The stored profile is read and decoded once for each value
  // the preferences hold under kUserInfo, whoever wrote it; every read in between shares that
  // one profile, so it is never changed in place: a caller that edits it edits a copy and saves
  // that.
  std::shared_ptr<const HXAUserProfile> getUserInfo() const;
  void clearUserInfo();
  // A non-empty stored token and a readable profile (the shared one above: no decoding of its
  // own).
  bool isLoggedIn() const;
  // Token, profile, guest mode and guest state go; the persisted id stays.
  void logout();
  // A token stored without a readable profile (a login cut short after its token was written)
  // is removed: it is no login, and it would be sent in place of a later guest token.
  void dropTokenWithoutProfile();
  // An absent id removes the entry.
  void savePersistUserId(const std::optional<std::string>& userId);
  // A number stored there reads as its text.
  std::optional<std::string> getPersistUserId() const;
  // The stored profile's share_code, "" without one.
  std::string getShareId() const;
  // How many times the stored profile has been read from the preferences and decoded.
  std::uint64_t userInfoDecodes() const;

  // The guest session is read by requests built on worker threads: every access takes the lock.
  void setGuestMode(bool guest);
  bool isGuestMode() const;
  void saveGuestUserInfo(const std::shared_ptr<HXAUserProfile>& profile);
  // The guest profile while guest mode is on, else none.
  std::shared_ptr<HXAUserProfile> getGuestUserInfo() const;
  void saveGuestAuthToken(const std::optional<std::string>& token);
  std::optional<std::string> getGuestAuthToken() const;
  void clearGuestUserInfo();

 private:
  std::shared_ptr<const HXAUserProfile> decodeUserInfo() const;

  std::function<void()> userChanged_;
  // The stored profile as last decoded (or saved) and the preferences' version of its entry
  // then; requests read it on worker threads, so every access takes the lock.
  static constexpr std::uint64_t kNotRead = ~std::uint64_t{0};
  mutable std::mutex userInfoMutex_;
  mutable std::uint64_t userInfoVersion_ = kNotRead;
  mutable std::shared_ptr<const HXAUserProfile> userInfo_;
  mutable std::uint64_t userInfoDecodes_ = 0;
  mutable std::mutex guestMutex_;
  bool isGuestMode_ = false;
  std::shared_ptr<HXAUserProfile> guestUserInfo_;
  std::optional<std::string> guestAuthToken_;
};

// The device code: the advertising identifier when tracking allows it, else the vendor
// identifier, else a random UUID kept under "HXA_DEVICE_CODE".
class HXADeviceIdentity {
 public:
  static constexpr const char* kDeviceCode = "HXA_DEVICE_CODE";
  static std::string getDeviceCode();
};

// Rounds of mirror trials for the bootstrap document, by scene, with the stored copy.
class HXABootstrapRounds : public std::enable_shared_from_this<HXABootstrapRounds> {
 public:
  using BoolCallback = std::function<void(bool)>;
  static constexpr const char* kHeadJsonCache = "HXA_HEAD_JSON_CACHE";

  // `consentGiven` tells whether a network change may start a round.
  HXABootstrapRounds(HXAAppManagerLinks& links, std::vector<std::string> hosts, std::function<bool()> consentGiven);

  // The stored copy applies first; "login" answers from it at once, else runs a round of 3
  // retries 1 s apart; other scenes start a round of 5 retries (10 s apart) after 2 s.
  void requestAppInfoWithSmartDelay(const std::string& scene, BoolCallback callback);
  // A round; while one runs, a "login" callback waits for its outcome and others are dropped.
  void requestAppInfoWithRetry(std::int64_t retry, std::int64_t maxRetries, const std::string& scene,
                               BoolCallback callback);
  void tryNextHostWithRetry(std::int64_t retry, std::int64_t maxRetries, const std::string& scene,
                            BoolCallback callback);
  // Copies the document's members into the configuration row, member by member.
  static void processHeadJsonData(const plat::Json& document);
  void precacheAPIsWithCompletion(std::function<void()> completion);
  // 1 (cellular) and 2 (Wi-Fi) may start a round.
  void networkStatusChanged(std::int64_t status);
  void onNetworkBecameAvailable();
  static std::string headJsonURL(const std::string& host);

  bool isRequestingAppInfo() const { return isRequestingAppInfo_; }
  bool hasSuccessfullyLoadedHeadJson() const { return hasSuccessfullyLoadedHeadJson_; }
  std::int64_t currentHostIndex() const { return currentHostIndex_; }
  const std::vector<std::string>& hosts() const { return hosts_; }

 private:
  void finishWaitingLoginCallbacks(bool ok);

  HXAAppManagerLinks& links_;
  std::vector<std::string> hosts_;
  std::function<bool()> consentGiven_;
  bool isRequestingAppInfo_ = false;
  bool hasSuccessfullyLoadedHeadJson_ = false;
  std::int64_t currentHostIndex_ = 0;
  std::vector<BoolCallback> waitingLoginCallbacks_;
};

// The store's version lookup, the update alert and the store page.
class HXAVersionCheck : public std::enable_shared_from_this<HXAVersionCheck> {
 public:
  explicit HXAVersionCheck(HXAAppManagerLinks& links) : links_(links) {}
  // Once per process unless forced.
  void checkVersion(bool force);
  // A newer store version offers the update; otherwise a user-asked check says why nothing is
  // offered.
  void checkVersionWithShowMsg(bool showMsg);
  void openAppStoreWithAppId(const std::string& appId);
  // Compares dot-separated numeric components.
  static bool isVersionNewer(const std::string& store, const std::string& running);
  bool isCheckedVersion() const { return isCheckedVersion_; }

 private:
  HXAAppManagerLinks& links_;
  bool isCheckedVersion_ = false;
};

// The play and download limit answers and their configured popups.
class HXAUsageLimits : public std::enable_shared_from_this<HXAUsageLimits> {
 public:
  // `getConfig` reads the configuration's popup objects at the moment a popup shows.
  HXAUsageLimits(HXAAppManagerLinks& links, std::function<plat::Json(const std::string&)> getConfig)
      : links_(links), getConfig_(std::move(getConfig)) {}
  static bool isPlayLimit(const std::string& code, const std::string& message);
  static bool isDownloadLimit(const std::string& code, const std::string& message);
  // True, after the popup, when the failure is a limit answer.
  bool checkPlayLimit(const std::string& code, const std::string& message);
  bool checkDownloadLimit(const std::string& code, const std::string& message);
  void showPlayLimitPopup(const std::string& message);
  void showDownloadLimitPopup(const std::string& message);

 private:
  void showLimitPopup(const std::string& configKey, const std::string& message);
  HXAAppManagerLinks& links_;
  std::function<plat::Json(const std::string&)> getConfig_;
};
