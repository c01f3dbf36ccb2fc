#pragma once
// The app-wide manager: account, guest and device state, the configuration row's accessors,
// privacy consent, the bootstrap configuration fetched from the mirrors, the version check and
// the usage-limit checks. One shared instance per context.
//
// Its body lives in small parts (HXAAppManagerParts.h): HXAAccountState, HXADeviceIdentity,
// HXABootstrapRounds, HXAVersionCheck and HXAUsageLimits; the manager owns one of each and
// forwards. The parts that need the UI (toasts, alerts, the current screen, the root reset) go
// through HXAAppManagerUI, which the shell installs; without it they do nothing. The parts that
// need the network, the envelope code and the request wrappers go through HXABootstrapSeams,
// whose defaults are installed by the app and replaced by tests.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "HXAAppManagerParts.h"
#include "HXARequestEnvironment.h"
#include "plat/dispatch.h"
#include "plat/json_fwd.h"
#include "plat/object.h"
#include "vexo/models/models.h"

class HXAPlayViewController;
class HXATabBarPlayView;
class HXADBAlbumModel;

// The request pipeline reads the configuration, tokens and device code and reports usage limits
// through HXARequestEnvironment; the manager installs itself as that environment when made.
class HXAAppManager : public plat::Object, public HXARequestEnvironment {
 public:
  using BoolCallback = std::function<void(bool)>;

  static std::shared_ptr<HXAAppManager> sharedInstance();
  static std::shared_ptr<HXAAppManager> create();  // init
  ~HXAAppManager() override;
  std::string className() const override { return "HXAAppManager"; }

  // Seams.
  void setUI(std::shared_ptr<HXAAppManagerUI> ui);
  std::shared_ptr<HXAAppManagerUI> ui() const { return ui_; }
  HXABootstrapSeams& seams() { return seams_; }

  // Start-up: the consent flag, the version, the configuration row, a stored token without a
  // profile dropped, the network and (with consent) the launch round of the bootstrap document.
  void initializeApp();
  void setupAppVersionCode();
  void resetApp();

  // Configuration row.
  void setUpConfigModel();
  plat::Json getConfig(const std::string& key) override;
  void setConfigWithKey(const std::string& key, const plat::Json& value);

  // Account state.
  void saveAuthToken(const std::optional<std::string>& token);
  std::optional<std::string> getAuthToken() const override;
  void clearAuthToken();
  // The stored profile (its mapper dictionary form as JSON data); none when absent or unreadable.
  void saveUserInfo(const std::shared_ptr<const HXAUserProfile>& profile);
  // Read and decoded once for each stored value and shared by every reader (see HXAAccountState).
  std::shared_ptr<const HXAUserProfile> getUserInfo() const;
  void clearUserInfo();
  // A token and a profile are held.
  bool isLoggedIn() const override;
  void logout();
  // An absent id removes the entry.
  void savePersistUserId(const std::optional<std::string>& userId);
  std::optional<std::string> getPersistUserId() const;
  std::string getShareId() const;
  std::string getDeviceCode() override;

  // Guest session (memory only).
  void setGuestMode(bool guest);
  bool isGuestMode() const override { return account_.isGuestMode(); }
  void saveGuestUserInfo(const std::shared_ptr<HXAUserProfile>& profile);
  // The guest profile while guest mode is on, else none.
  std::shared_ptr<HXAUserProfile> getGuestUserInfo() const;
  void saveGuestAuthToken(const std::optional<std::string>& token);
  std::optional<std::string> getGuestAuthToken() const override;
  void clearGuestUserInfo();

  // The text of a key in the chosen language (the language tables).
  std::string localized(const std::string& key) const override;
  // Shell helpers (through the UI hook).
  std::string localizedString(const std::string& key) const;
  void showMsg(const std::string& text);
  void resetRootViewController();
  // The tab screens built again on the database file now in use, the selected tab kept.
  void rebuildTabs();
  // Window and current screen (through the UI hook; none, or 0, without it).
  // The key window, or none.
  std::shared_ptr<plat::ui::Window> getKeyWindow();
  // The application delegate's window when its level is normal, else the first window of the
  // normal level, else the delegate's window.
  std::shared_ptr<plat::ui::Window> getViewControllerWindow();
  // getCurrentVCFrom applied to the root of getViewControllerWindow.
  std::shared_ptr<plat::ui::ViewController> getCurrentVC();
  // Follows the presented controllers to the end; a tab bar controller goes on with its selected
  // controller and a navigation controller with its visible one; any other is the answer.
  std::shared_ptr<plat::ui::ViewController> getCurrentVCFrom(
      const std::shared_ptr<plat::ui::ViewController>& viewController);
  // The status bar height of the scene of the application's first window (0 without a window).
  double getStatusBarHight();

  // Preference JSON helpers.
  void saveCachedDictionary(const plat::Json& object, const std::string& key, const std::string& logName);
  std::optional<plat::Json> getCachedDictionaryForKey(const std::string& key, const std::string& logName) const;
  // The JSON of the model's mapper dictionary form under the key; a null model, an unknown model
  // class or a form that cannot be written stores nothing.
  void saveCachedObject(const plat::ObjectPtr& object, const std::string& key, const std::string& modelClass,
                        const std::string& logName);
  // The entry mapped to a new model of the named class (mapper registry); none when the entry is
  // absent, not a JSON object, or the class is unknown.
  plat::ObjectPtr getCachedObjectForKey(const std::string& key, const std::string& modelClass,
                                        const std::string& logName) const;
  static std::optional<std::string> jsonStringFromObject(const plat::Json& object);
  static std::optional<plat::Json> objectFromJsonString(const std::string& text);
  static std::string jsonStringFromDictionary(const plat::Json* dictionary);

  // Filter catalogue kept in memory.
  void setFilterModel(std::shared_ptr<HXAFilterModel> filters) { filterModel_ = std::move(filters); }
  const std::shared_ptr<HXAFilterModel>& filterModel() const { return filterModel_; }
  // The catalogue with categories "2" and "1" renamed (in place) to their localised names.
  std::shared_ptr<HXAFilterModel> getFilterModel();

  // Small helpers.
  // No ad-free state is kept: always false.
  bool checkAdStatus() const { return false; }
  // Write now (whole seconds since 1970) into the configuration row's removeAdTime, save the
  // row, answer true.
  bool saveCurrentTime();
  bool resetAppDbModel();
  // The main screen is at most 320 points wide.
  static bool checkIsSmallScreen();
  // Seconds from the first to the second "yyyy-MM-dd HH:mm:ss" local time; 0 when either text
  // is not such a time.
  static std::int64_t pleaseInsertStarTime(const std::string& startTime, const std::string& endTime);
  // Now as "yyyy-MM-dd HH:mm:ss" in the local time zone.
  static std::string currentDateStr();
  // Does nothing.
  void getNotification() {}
  // The notice alert, once per process: title "common.notification", the text, corner radius
  // 8, one action "common.confirm" that runs the forced version check. The code goes to the
  // row's notice_renewal_code and today's local date ("yyyy-MM-dd") to notice_date.
  void showNotice(const std::string& text, const std::string& code);

  // Privacy consent.
  void checkPrivacyPolicyAgreed();
  bool hasAgreedPrivacyPolicy() const { return isAgreedPrivacyPolicy_; }
  void showPrivacyPolicyDisclaimer(BoolCallback callback);
  void updatePrivacyPolicyArgee(bool agreed);
  void requestIDFA();
  void startupAfterAgreePrivacy();

  // Bootstrap configuration.
  void requestAppInfoWithSmartDelay(const std::string& scene, BoolCallback callback);
  void requestAppInfoWithRetry(std::int64_t retry, std::int64_t maxRetries, const std::string& scene,
                               BoolCallback callback);
  void tryNextHostWithRetry(std::int64_t retry, std::int64_t maxRetries, const std::string& scene,
                            BoolCallback callback);
  void processHeadJsonData(const plat::Json& document);
  void precacheAPIsWithCompletion(std::function<void()> completion);
  void networkStatusChanged(std::int64_t status);
  void onNetworkBecameAvailable();
  // An answer showed a stale payload key: one pass over the mirrors (after consent only), then
  // `done` on the main queue.
  void refetchConfiguration(std::function<void()> done) override;
  // Document address of a mirror.
  static std::string headJsonURL(const std::string& host);

  bool isRequestingAppInfo() const { return rounds_->isRequestingAppInfo(); }
  bool hasSuccessfullyLoadedHeadJson() const { return rounds_->hasSuccessfullyLoadedHeadJson(); }
  std::int64_t currentHostIndex() const { return rounds_->currentHostIndex(); }
  const std::vector<std::string>& hosts() const { return rounds_->hosts(); }

  // Version check.
  void checkVersionWithShowMsg(bool showMsg);
  void checkVersion(bool force);
  void openAppStoreWithAppId(const std::string& appId);
  // True when store is newer than running, comparing dot-separated numeric components.
  static bool isVersionNewer(const std::string& store, const std::string& running);

  // Usage limits: true (after the popup) when the failure is a limit answer.
  bool checkPlayLimit(const std::string& code, const std::string& message) override;
  bool checkDownloadLimit(const std::string& code, const std::string& message) override;
  static bool isPlayLimit(const std::string& code, const std::string& message);
  static bool isDownloadLimit(const std::string& code, const std::string& message);
  void showPlayLimitPopup(const std::string& message);
  void showDownloadLimitPopup(const std::string& message);

  // The one player controller and the one mini player, each made on its first request and kept
  // for the life of the process. Defined with the app's launch code (vexo_app), which links the
  // player's classes.
  std::shared_ptr<HXAPlayViewController> playViewController();
  bool hasPlayViewController() const { return playViewController_ != nullptr; }
  std::shared_ptr<HXATabBarPlayView> tabBarPlayView();
  // Whether the database holds a played chapter with a title and a chapter id.
  bool checkHasPlayHistory();
  // The latest played album (by its row's last save) whose latest played chapter has a title and
  // a chapter id, as a one-element list; empty when none qualifies.
  std::vector<std::shared_ptr<HXADBAlbumModel>> findLatestDBAlbum();
  // The mini player's taps: the app manager is its delegate (through a small forwarder made
  // with the mini player).
  void tabBarPlayViewDidTapPlayPause(HXATabBarPlayView& view);
  void tabBarPlayViewDidTapFavorite(HXATabBarPlayView& view);
  void tabBarPlayViewDidTapList(HXATabBarPlayView& view);
  void tabBarPlayViewDidTap(HXATabBarPlayView& view);
  // Opens the player screen on the current screen's stack ("play", "list" or "cell"); with
  // nothing loaded it resumes the latest played chapter.
  void tabBarPlayViewPushVC(const std::string& kind);

  // Preference keys.
  static constexpr const char* kAuthToken = HXAAccountState::kAuthToken;
  static constexpr const char* kUserInfo = HXAAccountState::kUserInfo;
  static constexpr const char* kPersistUserId = HXAAccountState::kPersistUserId;
  static constexpr const char* kDeviceCode = HXADeviceIdentity::kDeviceCode;
  static constexpr const char* kAppVersion = "APP_VERSION_STR";
  static constexpr const char* kHeadJsonCache = HXABootstrapRounds::kHeadJsonCache;
  static constexpr const char* kFilterInfo = "HXA_FILTER_INFO";
  static constexpr const char* kRecommendNovelInfo = "HXA_RECOMMEND_NOVEL_INFO";
  static constexpr const char* kPrivacyAgreed = "HasAgreePrivacyPolicy";
  static constexpr const char* kAdsInfoLoaded = "ads_info_loaded";
  static constexpr const char* kFilterDataLoaded = "filter_data_loaded";
  // The HTTP client's reachability notification and its status member (-1/0/1/2).
  static constexpr const char* kReachabilityNotification = "plat.net.reachability.change";
  static constexpr const char* kReachabilityStatusKey = "status";

 private:
  HXAAppManager() : account_([this] { clearPerUserCaches(); }) {}
  void init();
  void installServiceSeams();
  void precacheThroughWrappers(std::function<void()> completion);
  // Per-user cached answers must not outlive the user they belong to.
  void clearPerUserCaches();

  bool isShowNotic_ = false;
  bool isAgreedPrivacyPolicy_ = false;
  std::shared_ptr<HXAFilterModel> filterModel_;

  // The outside the parts read (seams and interface hook), under the names the manager's own
  // code uses.
  HXAAppManagerLinks links_;
  std::shared_ptr<HXAAppManagerUI>& ui_ = links_.ui;
  HXABootstrapSeams& seams_ = links_.seams;
  // The parts (made by init).
  HXAAccountState account_;
  std::shared_ptr<HXABootstrapRounds> rounds_;
  std::shared_ptr<HXAVersionCheck> version_;
  std::shared_ptr<HXAUsageLimits> limits_;
  std::shared_ptr<HXAPlayViewController> playViewController_;
  std::shared_ptr<HXATabBarPlayView> tabBarPlayView_;
  // The mini player's delegate, forwarding its taps to this manager.
  std::shared_ptr<void> tabBarPlayViewDelegate_;
};
