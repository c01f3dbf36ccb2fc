#include "AppDelegate.h"

#include <utility>

#include "HXAAccountScreens.h"
#include "HXAAdsManager.h"
#include "HXAAdsModels.h"
#include "HXAAdsScreens.h"
#include "HXAAppManager.h"
#include "HXAAppShellUI.h"
#include "HXABaseViewController.h"
#include "HXABrowseScreens.h"
#include "HXAControllerFactory.h"
#include "HXADataSyncManager.h"
#include "HXAHomeViewController.h"
#include "HXALaunchAnimationView.h"
#include "HXALocalizationManager.h"
#include "HXALoginViewController.h"
#include "HXAPalette.h"
#include "HXAPlayViewController.h"
#include "HXAPlaybackScreens.h"
#include "HXAScreens.h"
#include "HXASettingViewController.h"
#include "HXASysTabBarController.h"
#include "HXATabBarPlayView.h"
#include "HXAThemeManager.h"
#include "HXAiCloudBackupManager.h"
#include "HXATypeViewController.h"
#include "HXAUserViewController.h"
#include "MyColor.h"
#include "plat/context.h"
#include "plat/json.h"
#include "plat/kits/alert_sheet.h"
#include "plat/kits/empty_placeholder.h"
#include "plat/kits/nav_bar.h"
#include "plat/kits/refresh.h"
#include "plat/store/object_store.h"
#include "plat/strings.h"
#include "plat/ui/alert.h"
#include "vexo/db/HXADatabaseManager.h"

using namespace plat::ui;

namespace {

bool isDark() { return HXAThemeManager::sharedManager()->isDarkMode(); }

// A dialog laid over a screen (an alert, a sheet such as the player's chapter list) is no
// screen of its own.
bool isDialog(const ViewControllerPtr& vc) {
  return std::dynamic_pointer_cast<plat::kits::AlertSheet>(vc) || std::dynamic_pointer_cast<AlertController>(vc);
}

// The screen now shown, looking through the dialogs laid over it: the mini player is placed
// for that screen, so a sheet opened on the player does not bring it over the player.
ViewControllerPtr currentScreen(const ViewControllerPtr& root) {
  auto vc = root;
  for (int guard = 0; vc && guard < 64; ++guard) {
    if (auto p = vc->presentedViewController(); p && !isDialog(p)) {
      vc = p;
      continue;
    }
    if (auto n = std::dynamic_pointer_cast<NavigationController>(vc); n && n->topViewController()) {
      vc = n->topViewController();
      continue;
    }
    if (auto t = std::dynamic_pointer_cast<TabBarController>(vc); t && t->selectedViewController()) {
      vc = t->selectedViewController();
      continue;
    }
    return vc;
  }
  return vc;
}

// What one feature opens or shows of another goes through HXAScreens; each feature registers its
// makers here, and the app adds its window and the mini player's placement.
void registerFeatureScreens() {
  auto& makers = HXAScreens::current().makers();
  registerAccountScreens(makers);
  registerAdsScreens(makers);
  registerBrowseScreens(makers);
  registerPlaybackScreens(makers);
  makers.appWindow = []() -> WindowPtr {
    auto delegate = AppDelegate::current();
    return delegate ? delegate->window : nullptr;
  };
  makers.placeMiniPlayer = [](const std::string& scene) {
    if (auto delegate = AppDelegate::current()) delegate->setupPlayViewComponentsForScene(scene);
  };
}

// The tab roots are made from their class names.
void registerScreenClasses() {
  auto& factory = HXAControllerFactory::current();
  factory.registerClass("HXAHomeViewController", [] { return HXAHomeViewController::create(); });
  factory.registerClass("HXATypeViewController", [] { return HXATypeViewController::create(); });
  factory.registerClass("HXAUserViewController", [] { return HXAUserViewController::create(); });
  factory.registerClass("HXASettingViewController", [] { return HXASettingViewController::create(); });
}

}  // namespace

std::shared_ptr<AppDelegate> AppDelegate::current() {
  return std::dynamic_pointer_cast<AppDelegate>(Application::shared().delegate());
}

const std::set<std::string>& AppDelegate::hiddenClassNames() {
  static const std::set<std::string> names{
      "HXALoginViewController",       "HXARegisterViewController", "HXAPlayViewController",
      "HXASplashAdViewController",    "HXAInterstitialAdViewController", "HXASleepViewController",
      "HXAPlayControlViewController", "HXACacheViewController",    "HXAFeedBackViewController",
      "HXAWebViewController"};
  return names;
}

const std::set<std::string>& AppDelegate::aboveTabBarClassNames() {
  static const std::set<std::string> names{
      "HXAHomeViewController",          "HXATypeViewController",           "HXAUserViewController",
      "HXASettingViewController",       "HXAHomeContentPodcastViewController", "HXAHomeContentSubViewController",
      "HXAHomeFavoriteViewController",  "HXAHomeDownloadViewController",   "HXAHomeSubscribeViewController"};
  return names;
}

bool AppDelegate::didFinishLaunchingWithOptions(Application& application, const plat::Json& options) {
  (void)application;
  (void)options;
  auto& ctx = plat::Context::current();
  registerScreenClasses();
  registerFeatureScreens();
  // Toasts, alerts (consent, version check, usage limits) and the root reset of the app
  // manager go through the shell.
  HXAAppManager::sharedInstance()->setUI(HXAAppShellUI::create());
  // The splash ad comes over everything once the launch animation has finished: the app's
  // notices wait until it has ended, or until it is clear that none shows.
  auto launchHold = notices_->hold();

  setupDatabase();
  setupAdsWarmUp();
  HXAAppManager::sharedInstance()->initializeApp();
  HXAThemeManager::sharedManager()->updateTheme();
  HXAAdsManager::sharedManager()->initialize();
  applyRefreshTitlesLanguage();
  setupWindow();
  setupListPlaceholderDefaults();

  std::weak_ptr<AppDelegate> weak = weak_from_this();
  ctx.notifications().addObserver(HXAThemeManager::kThemeDidChangeNotification, nullptr, &ctx.dispatcher().main(),
                                  [weak](const plat::Notification&) {
                                    auto self = weak.lock();
                                    if (!self) return;
                                    self->setupListPlaceholderDefaults();
                                    self->applyThemeToWindow();
                                  });
  // The placeholder's text is the network message in the language chosen: a language change
  // reaches the lists that show it as a theme change does.
  ctx.notifications().addObserver(HXALocalizationManager::kLanguageDidChangeNotification, nullptr,
                                  &ctx.dispatcher().main(), [weak](const plat::Notification&) {
                                    auto self = weak.lock();
                                    if (!self) return;
                                    self->setupListPlaceholderDefaults();
                                    self->applyRefreshTitlesLanguage();
                                  });
  setupLaunchAnimationObservers();
  HXALaunchAnimationView::showInWindow(window, [launchHold] {
    HXAAdsManager::sharedManager()->showSplashAdIfNeeded(false, [launchHold] { launchHold->end(); });
  });
  return true;
}

void AppDelegate::setupAdsWarmUp() {
  // The ad configuration's answer maps onto the ad models, which the pipeline finds by name;
  // each answer, cached or fresh, is stored and its creatives preloaded before the warm-up
  // announces it.
  registerAdsModelClasses();
  HXAAppManager::sharedInstance()->seams().adsInfoLoaded = [](plat::ObjectPtr model) {
    auto ads = HXAAdsManager::sharedManager();
    ads->saveAdsCache(std::dynamic_pointer_cast<HXAAdsInfoModel>(model));
    ads->preloadAds();
  };
}

void AppDelegate::setupDatabase() {
  auto db = HXADatabaseManager::sharedManager();
  db->initializeDatabase();
  db->checkAndMigrateDatabase();
  // The lists come back from the account once the window is up (setupWindow).
  replacedAtLaunch_ = db->damagedFileKeptAside().has_value();
  if (auto unopenable = db->unopenableFile()) {
    postNotice([unopenable = *unopenable, file = db->databasePath().string()] {
      auto manager = HXAAppManager::sharedInstance();
      using Kind = HXADatabaseManager::Unopenable::Kind;
      std::string reason = unopenable.detail;
      if (unopenable.kind == Kind::Folder) {
        reason = manager->localized("database.unavailable_folder");
      } else if (unopenable.kind == Kind::NoPermission) {
        reason = manager->localized("database.unavailable_permission");
      } else if (unopenable.kind == Kind::NotAFile) {
        reason = manager->localized("database.unavailable_not_file");
      } else if (unopenable.kind == Kind::Journal) {
        reason = plat::str::fmt(manager->localized("database.unavailable_journal"), unopenable.detail);
      } else if (unopenable.kind == Kind::DiskFull) {
        reason = manager->localized("database.unavailable_disk_full");
      }
      return plat::str::fmt(manager->localized("database.unavailable"), file, reason);
    });
  }
  // The last session ended with changes the file never took: they are lost.
  if (db->unsavedWritesLeftBehind()) {
    postNotice([file = db->databasePath().string()] {
      return plat::str::fmt(HXAAppManager::sharedInstance()->localized("database.unsaved_lost"), file);
    });
  }
  // A write that the file cannot take during the session (its disk filled, failed or turned
  // read-only): the store keeps the changes and writes them once it can; the person is told
  // once, and once more when the store can keep no more and drops the oldest.
  auto& ctx = plat::Context::current();
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  ctx.notifications().addObserver(
      plat::store::ObjectStore::kWriteFailedNotification, nullptr, &ctx.dispatcher().main(),
      [weak, file = db->databasePath().string()](const plat::Notification& n) {
        auto self = weak.lock();
        if (!self) return;
        const auto& cause = n.info("cause");
        const std::string why = cause.is_string() ? cause.get<std::string>() : "";
        self->postNotice([why, file] {
          auto manager = HXAAppManager::sharedInstance();
          const char* key = why == "disk_full"   ? "database.unavailable_disk_full"
                            : why == "read_only" ? "database.write_failed_read_only"
                                                 : "database.write_failed_io";
          return plat::str::fmt(manager->localized("database.write_failed"), file, manager->localized(key));
        });
      });
  ctx.notifications().addObserver(
      plat::store::ObjectStore::kWritesDroppedNotification, nullptr, &ctx.dispatcher().main(),
      [weak, file = db->databasePath().string()](const plat::Notification&) {
        auto self = weak.lock();
        if (!self) return;
        self->postNotice([file] {
          return plat::str::fmt(HXAAppManager::sharedInstance()->localized("database.writes_dropped"), file);
        });
      });
  HXAiCloudBackupManager::sharedManager()->removeLeftoverCopies();
}

void AppDelegate::checkDatabasePagesAfterLaunch() {
  if (pageCheckStarted_) return;
  pageCheckStarted_ = true;
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  HXADatabaseManager::sharedManager()->checkPagesInBackground([weak](bool replaced) {
    auto self = weak.lock();
    if (self && replaced) self->databaseReplacedAfterLaunch();
  });
}

void AppDelegate::databaseReplacedAfterLaunch() {
  auto manager = HXAAppManager::sharedInstance();
  // The tab screens hold rows of the old file: they are built again on the new one. The login
  // screen shows none.
  if (manager->isLoggedIn()) manager->rebuildTabs();
  syncListsAfterReplacement();
}

void AppDelegate::syncListsAfterReplacement() {
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  HXADataSyncManager::sharedInstance()->syncListsFromAccount([weak](bool listsBack) {
    auto self = weak.lock();
    if (!self) return;
    // The notice says what became of the lists, so it waits for the sync.
    self->postNotice([listsBack] {
      return HXAAppManager::sharedInstance()->localized(listsBack ? "database.damaged_replaced_synced"
                                                                  : "database.damaged_replaced_later");
    });
  });
}

void AppDelegate::postNotice(std::function<std::string()> message) {
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  notices_->post([weak, message = std::move(message)](HXANoticeGate::Closed closed) {
    auto self = weak.lock();
    return self && self->showNotice(message(), std::move(closed));
  });
}

bool AppDelegate::showNotice(const std::string& message, std::function<void()> closed) {
  auto manager = HXAAppManager::sharedInstance();
  auto ui = manager->ui();
  if (!ui) return false;
  HXAAppManagerUI::Alert alert;
  alert.title = manager->localized("common.dialog_title");
  alert.message = message;
  alert.cornerRadius = 12;
  // One at a time: the next waits for this one's confirmation.
  alert.actions.push_back({manager->localized("common.confirm"), false, std::move(closed)});
  ui->showAlert(alert);
  return true;
}

void AppDelegate::setupWindow() {
  window = Window::create(mainScreenBounds());
  window->setBackgroundColor(palette::kPage.color(isDark()));
  applyThemeToWindow();
  bool loggedIn = HXAAppManager::sharedInstance()->isLoggedIn();
  if (loggedIn) {
    window->setRootViewController(HXASysTabBarController::create());
  } else {
    window->setRootViewController(plat::kits::NavBarNavigationController::create(HXALoginViewController::create()));
  }
  window->makeKeyAndVisible();
  if (loggedIn) setupPlayViewComponentsForScene("login");
  // After a replaced database the account's lists are asked of the service whatever the
  // launch rule says; otherwise the sync decides itself whether to run.
  if (replacedAtLaunch_) {
    syncListsAfterReplacement();
  } else {
    HXADataSyncManager::sharedInstance()->syncOnAppLaunchIfNeeded(nullptr);
  }
  // Table section headers get no extra top padding: the toolkit's tables start with none.
}

void AppDelegate::applyThemeToWindow() {
  // The toolkit's own controls (alert panels, rounded fields, labels without a colour of
  // their own) draw in the theme's appearance.
  if (window) window->setOverrideUserInterfaceStyle(isDark() ? InterfaceStyle::Dark : InterfaceStyle::Light);
}

void AppDelegate::setupListPlaceholderDefaults() {
  auto& defaults = plat::kits::EmptyPlaceholder::defaults();
  bool dark = isDark();
  defaults.image = Image::named("list_placeholder");
  defaults.text = HXALocalizationManager::sharedManager()->localizedStringForKey("error.network");
  defaults.textColor = palette::kTextSecondary.color(dark);
  defaults.font = Font::system(metrics::kPlaceholderTipFontSize);
  defaults.backgroundColor = palette::kSurface.color(dark);
  defaults.spacing = metrics::kPlaceholderSpacing;
  plat::kits::EmptyPlaceholder::defaultsChanged();
}

void AppDelegate::applyRefreshTitlesLanguage() {
  plat::kits::setTitlesLanguage(HXALocalizationManager::sharedManager()->shownLanguage());
}

void AppDelegate::setupLaunchAnimationObservers() {
  auto& notifications = plat::Context::current().notifications();
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  notifications.addObserver(HXALaunchAnimationView::kDidStartNotification, nullptr, nullptr,
                            [weak](const plat::Notification&) {
                              if (auto self = weak.lock()) self->handleLaunchAnimationDidStart();
                            });
  notifications.addObserver(HXALaunchAnimationView::kDidFinishNotification, nullptr, nullptr,
                            [weak](const plat::Notification&) {
                              if (auto self = weak.lock()) self->handleLaunchAnimationDidFinish();
                            });
}

void AppDelegate::handleLaunchAnimationDidStart() {
  isShowingLaunchAnimation = true;
  HXAAppManager::sharedInstance()->tabBarPlayView()->setHidden(true);
}

void AppDelegate::handleLaunchAnimationDidFinish() {
  isShowingLaunchAnimation = false;
  auto playView = HXAAppManager::sharedInstance()->tabBarPlayView();
  // A mini player that was never put on the window stays off it.
  if (playView->superview()) playView->setHidden(!checkHasPlayHistory());
  checkDatabasePagesAfterLaunch();
}

bool AppDelegate::checkHasPlayHistory() { return HXAAppManager::sharedInstance()->checkHasPlayHistory(); }

void AppDelegate::setupTabBarPlayViewLayoutObserver() {
  if (layoutObserverInstalled_) return;
  layoutObserverInstalled_ = true;
  std::weak_ptr<AppDelegate> weak = weak_from_this();
  plat::Context::current().notifications().addObserver(HXABaseViewController::kViewControllerDidAppearNotification,
                                                       nullptr, nullptr, [weak](const plat::Notification&) {
                                                         if (auto self = weak.lock()) self->updateTabBarPlayViewLayout();
                                                       });
}

void AppDelegate::setupPlayViewComponentsForScene(const std::string& scene) {
  auto manager = HXAAppManager::sharedInstance();
  auto playView = manager->tabBarPlayView();
  auto player = manager->playViewController();
  setupTabBarPlayViewLayoutObserver();
  if (!window) return;

  if (playView->superview()) {
    if (scene == "play") {
      playView->setHidden(true);
    } else if (scene == "login") {
      if (checkHasPlayHistory()) {
        playView->setHidden(false);
        playView->setAlpha(1);
        window->bringSubviewToFront(playView);
      } else {
        playView->setHidden(true);
      }
    }
    updateTabBarPlayViewLayout();
    return;
  }

  bool login = scene == "login";
  if (login) {
    // Nothing to show without a history: the mini player stays off the window.
    if (!checkHasPlayHistory()) return;
    player->playTest();
  }
  double width = window->bounds().width();
  double height = window->bounds().height();
  double targetY = height - (window->safeAreaInsets().bottom + kTabBarHeight + kGap) - kHeight;
  Rect target{kMargin, targetY, width - 2 * kMargin, kHeight};
  Rect start = target;
  if (login) start.origin.y = height;  // just below the visible area, then sprung up
  playView->setFrame(start);
  window->addSubview(playView);
  playView->setHidden(!login);
  playView->setAlpha(1);

  std::weak_ptr<AppDelegate> weak = weak_from_this();
  auto& main = plat::Context::current().dispatcher().main();
  if (login) {
    std::weak_ptr<HXATabBarPlayView> weakView = playView;
    main.after(0.3, [weakView, target] {
      auto view = weakView.lock();
      if (!view) return;
      View::animateWithDuration(0.4, 0, 0.8, 0.5, AnimationOptions::CurveEaseOut, [view, target] { view->setFrame(target); },
                                nullptr);
    });
  } else {
    main.after(0.1, [weak] {
      if (auto self = weak.lock()) self->updateTabBarPlayViewLayout();
    });
  }
}

void AppDelegate::updateTabBarPlayViewLayout() {
  auto playView = HXAAppManager::sharedInstance()->tabBarPlayView();
  if (!playView || !playView->superview() || !window) return;
  if (isShowingLaunchAnimation) {
    if (!playView->isHidden()) playView->setHidden(true);
    return;
  }
  auto root = window->rootViewController();
  auto current = root ? currentScreen(root) : nullptr;
  std::string name = current ? current->className() : std::string();
  if (hiddenClassNames().count(name)) {
    if (!playView->isHidden()) playView->setHidden(true);
    return;
  }
  if (playView->isHidden()) playView->setHidden(false);
  if (auto parent = playView->superview()) parent->bringSubviewToFront(playView);

  double safeBottom = window->safeAreaInsets().bottom;
  double bottom = safeBottom;
  if (auto tabs = std::dynamic_pointer_cast<HXASysTabBarController>(root)) {
    const auto& bar = tabs->tabBar();
    bool aboveTabBar = aboveTabBarClassNames().count(name) > 0;
    bool barShows = bar && !bar->isHidden() && !(current && current->hidesBottomBarWhenPushed());
    if (aboveTabBar || barShows) {
      double barHeight = bar ? bar->frame().height() : 0;
      bottom = barHeight > 0 ? barHeight : safeBottom + kTabBarHeight;
    }
  }
  double width = window->bounds().width();
  double height = window->bounds().height();
  Rect frame{kMargin, height - (bottom + kGap) - kHeight, width - 2 * kMargin, kHeight};
  View::animateWithDuration(0.25, [playView, frame] { playView->setFrame(frame); });
}

void AppDelegate::viewControllerDidAppear(const ViewControllerPtr& viewController) {
  (void)viewController;
  updateTabBarPlayViewLayout();
}

void AppDelegate::viewControllerWillDisappear(const ViewControllerPtr& viewController) { (void)viewController; }

void AppDelegate::applicationWillTerminate(Application& application) {
  (void)application;
  HXAAppManager::sharedInstance()->playViewController()->saveDbAlbumAndChapter();
}

void AppDelegate::applicationWillResignActive(Application& application) { (void)application; }

void AppDelegate::applicationDidEnterBackground(Application& application) {
  (void)application;
  isBackground = true;
  HXAAdsManager::sharedManager()->recordEnterBackground();
  // A notice found while away waits for the return, and for the splash the return may show.
  if (!backgroundHold_) backgroundHold_ = notices_->hold();
}

void AppDelegate::applicationDidBecomeActive(Application& application) {
  (void)application;
  if (!isBackground) return;  // a cold launch, or a resign-active that never reached the background
  isBackground = false;
  auto hold = std::exchange(backgroundHold_, nullptr);
  HXAAdsManager::sharedManager()->showSplashAdIfNeeded(true, [hold] {
    if (hold) hold->end();
  });
}
