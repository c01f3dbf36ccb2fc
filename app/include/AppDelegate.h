#pragma once
// The application delegate: brings the subsystems up in order at launch, builds the one window
// with the root chosen by the login state, runs the launch animation and then the splash check,
// forwards the life-cycle events, and is the only place that decides where the mini player
// sits on the window and whether it shows.
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "HXANoticeGate.h"
#include "HXAPalette.h"
#include "plat/json_fwd.h"
#include "plat/ui/window.h"

class AppDelegate : public plat::ui::ApplicationDelegate, public std::enable_shared_from_this<AppDelegate> {
 public:
  static std::shared_ptr<AppDelegate> create() { return std::make_shared<AppDelegate>(); }
  // The delegate of the current context's application, when it is an AppDelegate.
  static std::shared_ptr<AppDelegate> current();

  // The one window of the app.
  plat::ui::WindowPtr window;
  // True from entering the background until the next activation.
  bool isBackground = false;
  // True between the launch animation's start and finish notifications.
  bool isShowingLaunchAnimation = false;

  // application:didFinishLaunchingWithOptions:
  bool didFinishLaunchingWithOptions(plat::ui::Application& application, const plat::Json& options) override;
  void applicationWillTerminate(plat::ui::Application& application) override;
  void applicationWillResignActive(plat::ui::Application& application) override;
  void applicationDidEnterBackground(plat::ui::Application& application) override;
  void applicationDidBecomeActive(plat::ui::Application& application) override;

  // Puts the mini player on the window or re-evaluates it; scene "login" or "play".
  void setupPlayViewComponentsForScene(const std::string& scene);
  // Visibility and frame of the mini player for the screen now showing.
  void updateTabBarPlayViewLayout();
  bool checkHasPlayHistory();

  // Steps of the launch sequence.
  void setupAdsWarmUp();
  // The database opened, migrated and checked. A damaged file replaced at this launch has the
  // account's lists asked of the service once the window is up (not the launch rule's sync),
  // and a notice, posted when the sync has ended, says whether they came back or will at the
  // next sync. A database file that cannot be opened is told the same way, with the reason,
  // once per launch. Then what interrupted restores and backups left behind is removed.
  void setupDatabase();
  // Once the launch animation has finished, every page of the database file is checked in the
  // background (the launch itself reads only its structure, so that a big library does not
  // delay the first frames). A file found damaged then is replaced as at the launch (keeping
  // the configuration row the app holds): the tab screens are built anew on the new file, the
  // lists are asked of the service, and the notice is posted when that sync has ended.
  void checkDatabasePagesAfterLaunch();
  // One of the app's own notices (a dialog with a confirm button), its text made when it shows
  // so that it is in the language of the moment. It shows once no splash ad covers the screen
  // or may still come (HXANoticeGate): not before the launch animation and the splash after it
  // have ended, nor while the app is in the background or until the splash of its return has.
  void postNotice(std::function<std::string()> message);
  void setupWindow();
  void setupListPlaceholderDefaults();
  // The refresh kit words its own titles (the load-more footer's of the feed) in the language
  // the app shows (set at launch and on each language change).
  void applyRefreshTitlesLanguage();
  // The window's appearance follows the theme (set at launch and on each theme change).
  void applyThemeToWindow();
  void setupLaunchAnimationObservers();
  void handleLaunchAnimationDidStart();
  void handleLaunchAnimationDidFinish();
  void setupTabBarPlayViewLayoutObserver();

  // viewControllerDidAppear: re-runs the placement; viewControllerWillDisappear: does nothing.
  void viewControllerDidAppear(const plat::ui::ViewControllerPtr& viewController);
  void viewControllerWillDisappear(const plat::ui::ViewControllerPtr& viewController);

  // Screens on which the mini player is hidden, and screens on which it sits on the tab bar.
  static const std::set<std::string>& hiddenClassNames();
  static const std::set<std::string>& aboveTabBarClassNames();

  // Mini-player geometry, in points.
  static constexpr double kMargin = metrics::kMiniPlayerMargin;
  static constexpr double kHeight = metrics::kMiniPlayerHeight;
  static constexpr double kGap = metrics::kMiniPlayerGap;
  // Stands in for the tab bar's height when it is missing or reports 0.
  static constexpr double kTabBarHeight = metrics::kTabBarHeight;

 private:
  // False when there is nothing to show it with.
  bool showNotice(const std::string& message, std::function<void()> closed);
  void databaseReplacedAfterLaunch();
  void syncListsAfterReplacement();
  bool layoutObserverInstalled_ = false;
  bool pageCheckStarted_ = false;
  bool replacedAtLaunch_ = false;
  std::shared_ptr<HXANoticeGate> notices_ = HXANoticeGate::create();
  // Held from entering the background until the return's splash has ended (or none came).
  std::shared_ptr<HXANoticeGate::Hold> backgroundHold_;
};
