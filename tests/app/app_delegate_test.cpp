#include "AppDelegate.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../core/shell/env_guard.h"
#include "HXAAdsManager.h"
#include "HXAAppManager.h"
#include "HXADataSyncManager.h"
#include "HXABaseViewController.h"
#include "HXALaunchAnimationView.h"
#include "HXAScreens.h"
#include "HXAPlayViewController.h"
#include "HXASysTabBarController.h"
#include "HXATabBarPlayView.h"
#include "HXAThemeManager.h"
#include "MyColor.h"
#include "plat/analytics.h"
#include "plat/context.h"
#include "plat/json.h"
#include "plat/kits/alert_sheet.h"
#include "plat/kits/empty_placeholder.h"
#include "plat/store/object_store.h"
#include "plat/ui/ui.h"
#include "plat_test/robot.h"
#include "plat_test/test_platform.h"
#include "vexo/db/HXADBAlbumChaptersModel.h"
#include "vexo/db/HXADatabaseManager.h"

namespace {

using namespace plat::ui;

// A screen of any class name, on the app's base screen (its appearance re-places the mini player).
class NamedScreen : public HXABaseViewController {
 public:
  explicit NamedScreen(std::string name) : name_(std::move(name)) {}
  std::string className() const override { return name_; }

 private:
  std::string name_;
};

// The default notched phone: 390 × 844 points, 34 points of bottom safe area, a tab bar of
// 49 + 34 points.
constexpr double kWindowHeight = 844;
constexpr double kAboveTabBarY = kWindowHeight - (83 + 8) - 62;
constexpr double kAboveSafeAreaY = kWindowHeight - (34 + 8) - 62;
constexpr double kLaunchAnimationEnd = 2.3;

class AppDelegateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    useLocale(env_, "C");
    prepareStores();
  }
  // Fresh managers (each context has its own): no network for the bootstrap fetch, and the
  // database at its current version so that launch keeps the rows a test wrote.
  void prepareStores() {
    HXAAppManager::sharedInstance()->seams().fetch = [](const std::string&, HXABootstrapSeams::FetchCallback cb) {
      cb(plat::Json(), true);
    };
    auto db = HXADatabaseManager::sharedManager();
    db->initializeDatabase();
    db->saveDatabaseVersion(HXADatabaseManager::kCurrentVersion);
  }
  void logIn() {
    auto manager = HXAAppManager::sharedInstance();
    manager->saveAuthToken(std::string("token"));
    auto profile = std::make_shared<HXAUserProfile>();
    profile->user_id = "7";
    manager->saveUserInfo(profile);
  }
  void addPlayHistory() {
    HXADBAlbumChaptersModel row;
    row.album_id = "12";
    row.chapter_id = 3;
    row.title = "第三章";
    row.played = true;
    ASSERT_TRUE(plat::store::ObjectStore::shared().insert(row));
  }
  std::shared_ptr<AppDelegate> launch() {
    auto delegate = robot_.launchApp<AppDelegate>();
    return delegate;
  }
  std::shared_ptr<HXATabBarPlayView> playView() { return HXAAppManager::sharedInstance()->tabBarPlayView(); }
  std::shared_ptr<HXAAdsManager> ads() { return HXAAdsManager::sharedManager(); }
  std::shared_ptr<plat::kits::AlertSheet> dialog() {
    return std::dynamic_pointer_cast<plat::kits::AlertSheet>(robot_.findController("AlertSheet"));
  }
  // Taps the dialog's action with that title and lets the dialog close.
  bool tapDialogAction(const std::string& title) {
    auto sheet = dialog();
    if (!sheet) return false;
    for (std::size_t i = 0; i < sheet->actions().size(); ++i) {
      if (sheet->actions()[i].title != title) continue;
      bool tapped = robot_.tap(sheet->buttonForAction(i));
      p_.advance(0.5);
      return tapped;
    }
    return false;
  }
  void TearDown() override { robot_.app().setDelegate(nullptr); }

  EnvGuard env_;
  plat_test::TestPlatform p_;
  plat_test::Robot robot_{p_};
};

TEST_F(AppDelegateTest, LoggedOutLaunchShowsTheLoginStackAndPlacesNoMiniPlayer) {
  auto delegate = launch();
  ASSERT_TRUE(delegate->window);
  EXPECT_TRUE(delegate->window->isKeyWindow());
  auto nav = std::dynamic_pointer_cast<NavigationController>(delegate->window->rootViewController());
  ASSERT_TRUE(nav);
  ASSERT_EQ(nav->viewControllers().size(), 1u);
  EXPECT_EQ(nav->viewControllers().front()->className(), "HXALoginViewController");
  // The animation's start made the mini player, off the window; its finish leaves it alone.
  EXPECT_TRUE(delegate->isShowingLaunchAnimation);
  EXPECT_TRUE(playView()->isHidden());
  EXPECT_FALSE(playView()->superview());
  p_.advance(kLaunchAnimationEnd + 0.5);
  EXPECT_FALSE(delegate->isShowingLaunchAnimation);
  EXPECT_FALSE(playView()->superview());
  EXPECT_TRUE(playView()->isHidden());
}

// The features reach one another's screens only through HXAScreens: the launch registers every
// maker, and each makes the screen or view of the feature that owns it.
TEST_F(AppDelegateTest, LaunchRegistersEveryScreenMakerOfTheFeatures) {
  const auto& screens = HXAScreens::current();
  EXPECT_FALSE(screens.missingMakers().empty()) << "nothing is registered before the launch";
  EXPECT_FALSE(screens.login(true)) << "an operation without its maker gives nothing";
  EXPECT_FALSE(screens.appWindow());
  auto delegate = launch();
  EXPECT_EQ(screens.missingMakers(), std::vector<std::string>{});
  EXPECT_EQ(screens.appWindow(), delegate->window);

  struct Case {
    const char* what;
    std::function<ViewControllerPtr()> make;
    const char* className;
  };
  const Case cases[] = {
      {"album page", [&] { return screens.albumPage("12", 3); }, "HXAAlbumViewController"},
      {"category list", [&] { return screens.categoryList(); }, "HXATypeListViewController"},
      {"login", [&] { return screens.login(true); }, "HXALoginViewController"},
      {"feedback form", [&] { return screens.feedbackForm("12", "Album"); }, "HXAFeedBackViewController"},
  };
  for (const auto& c : cases) {
    auto screen = c.make();
    ASSERT_TRUE(screen) << c.what;
    EXPECT_EQ(screen->className(), c.className) << c.what;
    // Only the album page answers to its album id.
    EXPECT_EQ(screens.albumPageId(screen), c.className == std::string("HXAAlbumViewController")
                                                  ? std::optional<std::string>("12")
                                                  : std::nullopt)
        << c.what;
  }
  // The mini player is the one the app manager keeps; the banner strip starts hidden without
  // creatives, and no pre-roll is due without an ad configuration.
  EXPECT_EQ(screens.miniPlayer(), std::static_pointer_cast<View>(playView()));
  auto banner = screens.homeBanner(nullptr);
  ASSERT_TRUE(banner.view);
  EXPECT_EQ(banner.view->className(), "HXAHomeBanner");
  EXPECT_TRUE(banner.view->isHidden());
  EXPECT_TRUE(banner.setShowing && banner.refresh);
  auto slot = View::create();
  bool willShow = false;
  EXPECT_FALSE(screens.playerAd(slot, [&] { willShow = true; }, nullptr).view);
  EXPECT_FALSE(willShow);
  EXPECT_FALSE(screens.downloadFolder().empty());
}

TEST_F(AppDelegateTest, LoggedInLaunchWithHistorySpringsTheMiniPlayerUpAndShowsItAfterTheAnimation) {
  logIn();
  addPlayHistory();
  auto delegate = launch();
  ASSERT_TRUE(std::dynamic_pointer_cast<HXASysTabBarController>(delegate->window->rootViewController()));
  auto view = playView();
  ASSERT_EQ(view->superview(), delegate->window);
  EXPECT_DOUBLE_EQ(view->frame().origin.y, kWindowHeight);  // below the visible area
  EXPECT_TRUE(view->isHidden());                             // the animation's start hid it
  p_.advance(0.3 + 0.4 + 0.05);
  EXPECT_DOUBLE_EQ(view->frame().origin.y, kAboveTabBarY);
  EXPECT_DOUBLE_EQ(view->frame().origin.x, 12);
  EXPECT_DOUBLE_EQ(view->frame().width(), 390 - 24);
  EXPECT_DOUBLE_EQ(view->frame().height(), 62);
  EXPECT_TRUE(view->isHidden());
  p_.advance(kLaunchAnimationEnd);
  EXPECT_FALSE(view->isHidden());
}

TEST_F(AppDelegateTest, LoggedInLaunchWithoutHistoryWaitsForTheFirstChapterStart) {
  logIn();
  auto delegate = launch();
  p_.advance(kLaunchAnimationEnd + 0.5);
  auto view = playView();
  EXPECT_FALSE(view->superview());

  delegate->setupPlayViewComponentsForScene("play");
  ASSERT_EQ(view->superview(), delegate->window);
  EXPECT_TRUE(view->isHidden());
  p_.advance(0.1 + 0.3);
  EXPECT_FALSE(view->isHidden());
  EXPECT_DOUBLE_EQ(view->frame().origin.y, kAboveTabBarY);
}

// Logged in, animation over, mini player on the window; screens are pushed on the home stack.
class PlacementTest : public AppDelegateTest {
 protected:
  void SetUp() override {
    AppDelegateTest::SetUp();
    logIn();
    delegate_ = launch();
    p_.advance(kLaunchAnimationEnd + 0.5);
    delegate_->setupPlayViewComponentsForScene("play");
    p_.advance(0.5);
    tabs_ = std::dynamic_pointer_cast<HXASysTabBarController>(delegate_->window->rootViewController());
    ASSERT_TRUE(tabs_);
    home_ = std::dynamic_pointer_cast<NavigationController>(tabs_->viewControllers().front());
    ASSERT_TRUE(home_);
  }
  void push(const std::string& name, bool hidesBottomBar) {
    auto screen = std::make_shared<NamedScreen>(name);
    screen->setHidesBottomBarWhenPushed(hidesBottomBar);
    home_->pushViewController(screen, false);
    p_.advance(0.5);
  }

  std::shared_ptr<AppDelegate> delegate_;
  std::shared_ptr<HXASysTabBarController> tabs_;
  NavigationControllerPtr home_;
};

TEST_F(PlacementTest, PlacementFollowsTheScreenShowing) {
  struct Case {
    const char* screen;
    bool hidesBottomBar;
    bool hidden;
    double y;
  };
  const Case cases[] = {
      {"HXAHomeSubscribeViewController", false, false, kAboveTabBarY},  // above-tab-bar set
      {"HXAUserViewController", true, false, kAboveTabBarY},           // the set wins over the flag
      {"HXAAlbumViewController", false, false, kAboveTabBarY},          // tab bar visible
      {"HXAAlbumViewController", true, false, kAboveSafeAreaY},         // hides the bottom bar
      {"HXAPlayViewController", true, true, 0},                         // hidden set
      {"HXAWebViewController", false, true, 0},
      {"HXASplashAdViewController", false, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.screen) + (c.hidesBottomBar ? " hiding the bar" : ""));
    push(c.screen, c.hidesBottomBar);
    auto view = playView();
    EXPECT_EQ(view->isHidden(), c.hidden);
    if (!c.hidden) {
      EXPECT_DOUBLE_EQ(view->frame().origin.y, c.y);
      EXPECT_EQ(delegate_->window->subviews().back(), view);  // brought to the front
    }
    home_->popToRootViewControllerAnimated(false);
    p_.advance(0.5);
  }
  // Back on the home root: shown above the tab bar again.
  EXPECT_FALSE(playView()->isHidden());
  EXPECT_DOUBLE_EQ(playView()->frame().origin.y, kAboveTabBarY);
}

TEST_F(PlacementTest, ATabBarReportingNoHeightCountsAsSafeAreaPlus49) {
  auto bar = tabs_->tabBar();
  Rect frame = bar->frame();
  frame.size.height = 0;
  bar->setFrame(frame);
  delegate_->updateTabBarPlayViewLayout();
  EXPECT_DOUBLE_EQ(playView()->frame().origin.y, kWindowHeight - (34 + 49 + 8) - 62);
}

TEST_F(PlacementTest, AnUnknownSceneOnlyRePlacesAndLoginWithoutHistoryHides) {
  push("HXAAlbumViewController", true);
  playView()->setFrame({0, 0, 10, 10});
  delegate_->setupPlayViewComponentsForScene("other");
  EXPECT_DOUBLE_EQ(playView()->frame().origin.y, kAboveSafeAreaY);
  EXPECT_FALSE(playView()->isHidden());
  // "login" with the mini player on the window and no history hides it before re-placing, and
  // the re-placement on a screen outside the hidden set shows it again.
  delegate_->setupPlayViewComponentsForScene("login");
  EXPECT_FALSE(playView()->isHidden());
  EXPECT_EQ(playView()->superview(), delegate_->window);
}

TEST_F(AppDelegateTest, ReturningFromTheBackgroundAsksForASplashAndResignActiveAloneDoesNot) {
  auto delegate = launch();
  EXPECT_TRUE(ads()->splashChecks().empty());  // the launch check waits for the animation
  p_.advance(kLaunchAnimationEnd + 0.5);
  ASSERT_EQ(ads()->splashChecks(), std::vector<bool>{false});

  robot_.resignActive();
  robot_.becomeActive();
  EXPECT_EQ(ads()->splashChecks(), std::vector<bool>{false});
  EXPECT_FALSE(delegate->isBackground);

  robot_.enterBackground();
  EXPECT_TRUE(delegate->isBackground);
  EXPECT_TRUE(ads()->enterBackgroundTime().has_value());
  robot_.becomeActive();
  EXPECT_FALSE(delegate->isBackground);
  EXPECT_EQ(ads()->splashChecks(), (std::vector<bool>{false, true}));
}

TEST_F(AppDelegateTest, LaunchAnimationAnnouncesItsStartAndEndThenTheSplashCheckRuns) {
  std::vector<std::string> events;
  auto& center = plat::Context::current().notifications();
  for (const char* name : {HXALaunchAnimationView::kDidStartNotification, HXALaunchAnimationView::kDidFinishNotification}) {
    center.addObserver(name, nullptr, nullptr, [&events, this](const plat::Notification& n) {
      events.push_back(n.name + (ads()->splashChecks().empty() ? "" : " after splash check"));
    });
  }
  auto delegate = launch();
  ASSERT_EQ(events, std::vector<std::string>{HXALaunchAnimationView::kDidStartNotification});
  EXPECT_TRUE(robot_.find("HXALaunchAnimationView"));
  p_.advance(kLaunchAnimationEnd + 0.1);
  EXPECT_EQ(events, (std::vector<std::string>{HXALaunchAnimationView::kDidStartNotification,
                                              HXALaunchAnimationView::kDidFinishNotification}));
  EXPECT_FALSE(robot_.find("HXALaunchAnimationView"));
  EXPECT_FALSE(delegate->isShowingLaunchAnimation);
  EXPECT_EQ(ads()->splashChecks(), std::vector<bool>{false});
}

TEST_F(AppDelegateTest, ListPlaceholderDefaultsFollowTheTheme) {
  auto delegate = launch();
  const auto& defaults = plat::kits::EmptyPlaceholder::defaults();
  EXPECT_EQ(defaults.text, "网络异常，请稍后重试");
  ASSERT_TRUE(defaults.image);
  EXPECT_EQ(defaults.image->name(), "list_placeholder");
  EXPECT_EQ(defaults.textColor, colorFromHexString("#A1A0AB"));
  EXPECT_EQ(delegate->window->backgroundColor(), colorFromHexString("#F7F9FB"));
  HXAThemeManager::sharedManager()->toggleThemeMode();
  p_.runUntilIdle();
  EXPECT_EQ(defaults.textColor, colorFromHexString("#999999"));
}

TEST_F(AppDelegateTest, UsageLimitPopupIsThePlainThemedPopup) {
  HXAThemeManager::sharedManager()->setThemeMode(1);
  launch();
  p_.advance(kLaunchAnimationEnd + 0.5);
  EXPECT_TRUE(HXAAppManager::sharedInstance()->checkPlayLimit("498", "今日收听次数已用完"));
  p_.advance(0.5);
  auto sheet = dialog();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->titleText(), "提示");
  EXPECT_EQ(sheet->contentText(), "今日收听次数已用完");
  EXPECT_EQ(sheet->headerColor(), colorFromHexString("#2C2C2E"));
  EXPECT_EQ(sheet->titleColor(), colorFromHexString("#FFFFFF"));
  EXPECT_EQ(sheet->contentColor(), colorFromHexString("#999999"));
  ASSERT_EQ(sheet->actions().size(), 1u);
  ASSERT_TRUE(tapDialogAction("确定"));
  EXPECT_FALSE(dialog());
}

TEST_F(AppDelegateTest, AnalyticsStartOnlyAfterConsentAndOnceAfterIt) {
  launch();
  p_.advance(kLaunchAnimationEnd + 0.5);
  auto& kit = plat::AnalyticsKit::of(plat::Context::current());
  EXPECT_FALSE(kit.isStarted());

  // An account action asks for consent; cancelling starts nothing.
  auto manager = HXAAppManager::sharedInstance();
  manager->showPrivacyPolicyDisclaimer(nullptr);
  p_.advance(0.5);
  ASSERT_TRUE(dialog());
  EXPECT_EQ(dialog()->titleText(), "隐私政策");
  EXPECT_DOUBLE_EQ(dialog()->cornerRadius(), 8);
  ASSERT_TRUE(tapDialogAction("取消"));
  EXPECT_FALSE(dialog());
  EXPECT_FALSE(kit.isStarted());

  manager->showPrivacyPolicyDisclaimer(nullptr);
  p_.advance(0.5);
  ASSERT_TRUE(tapDialogAction("确定"));
  EXPECT_TRUE(kit.isStarted());
  EXPECT_EQ(kit.startCount(), 1);
  EXPECT_EQ(kit.refusedStartCount(), 0);

  // The next launch starts them at once, without asking.
  robot_.app().setDelegate(nullptr);
  p_.restart();
  prepareStores();
  launch();
  auto& next = plat::AnalyticsKit::of(plat::Context::current());
  EXPECT_TRUE(next.isStarted());
  EXPECT_EQ(next.startCount(), 1);
  EXPECT_FALSE(dialog());
}

// A database file found damaged is replaced by a new one: the sync time stamps go, the sync
// asks for the account's lists at once, and the person is told once, after the launch
// animation; the next launch finds the new file sound and says nothing. A damaged header is
// found by the launch itself; a damaged page below a sound structure by the page check that
// runs once the launch animation has finished, which also builds the tab screens again on the
// new file.
TEST_F(AppDelegateTest, ADamagedDatabaseIsReplacedSyncedAgainAndToldOnce) {
  for (const bool headerDamaged : {true, false}) {
    SCOPED_TRACE(headerDamaged ? "damaged header" : "damaged page");
    logIn();
    addPlayHistory();
    auto sync = HXADataSyncManager::sharedInstance();
    sync->updateSyncTimestamp(HXADataSyncManager::kSyncTypeSubscriptions);
    sync->updateSyncTimestamp(HXADataSyncManager::kSyncTypeFavorites);
    auto& store = plat::store::ObjectStore::shared();
    const auto file = store.databasePath();
    std::int64_t page = 1;
    if (!headerDamaged) {
      auto root = store.execute("select rootpage from sqlite_master where name='chapter'");
      ASSERT_TRUE(root && root->size() == 1u);
      page = std::get<std::int64_t>((*root)[0].begin()->second);
    }
    store.close();
    {
      std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
      out.seekp((page - 1) * 4096);
      out << std::string(headerDamaged ? 8192 : 4096, '\x5a');
    }
    robot_.app().setDelegate(nullptr);
    p_.restart();
    prepareStores();

    auto delegate = launch();
    EXPECT_TRUE(delegate->isShowingLaunchAnimation);
    EXPECT_FALSE(dialog()) << "not over the launch animation";
    // The header is read at launch; the pages once the launch animation has finished.
    EXPECT_EQ(HXADatabaseManager::sharedManager()->damagedFileKeptAside().has_value(), headerDamaged);
    p_.advance(kLaunchAnimationEnd + 0.5);
    sync = HXADataSyncManager::sharedInstance();
    EXPECT_FALSE(sync->getLastSyncTime(HXADataSyncManager::kSyncTypeSubscriptions));
    EXPECT_FALSE(sync->getLastSyncTime(HXADataSyncManager::kSyncTypeFavorites));
    EXPECT_NE(sync->getSyncStatus(HXADataSyncManager::kSyncTypeSubscriptions), 0) << "the sync ran";
    EXPECT_FALSE(HXAAppManager::sharedInstance()->checkHasPlayHistory());
    EXPECT_TRUE(robot_.findController("HXASysTabBarController"));
    auto sheet = dialog();
    ASSERT_TRUE(sheet);
    // Without the service the lists could not come back: the notice says they will later.
    EXPECT_EQ(sheet->contentText(), HXAAppManager::sharedInstance()->localized("database.damaged_replaced_later"));
    EXPECT_NE(sheet->contentText(), "database.damaged_replaced_later");
    ASSERT_EQ(sheet->actions().size(), 1u);
    ASSERT_TRUE(tapDialogAction("确定"));
    EXPECT_FALSE(dialog());
    int copies = 0;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
      copies += entry.path().filename().string().rfind("vexo.db.damaged-", 0) == 0 ? 1 : 0;
    EXPECT_EQ(copies, 1);

    robot_.app().setDelegate(nullptr);
    p_.restart();
    prepareStores();
    launch();
    p_.advance(kLaunchAnimationEnd + 0.5);
    EXPECT_FALSE(dialog());
    // The next round starts from a clean home.
    robot_.app().setDelegate(nullptr);
    p_.restart();
    plat::store::ObjectStore::shared().close();
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
      std::filesystem::remove_all(entry.path());
    prepareStores();
  }
}

}  // namespace

namespace {

TEST(PlayHistoryTest, OnlyAPlayedChapterWithTitleAndIdCounts) {
  struct Case {
    const char* name;
    bool played;
    std::optional<std::string> title;
    std::int64_t chapterId;
    bool counts;
  };
  const Case cases[] = {
      {"played, titled, with id", true, "第一章", 5, true},
      {"not played", false, "第一章", 5, false},
      {"no title", true, std::nullopt, 5, false},
      {"empty title", true, "", 5, false},
      {"chapter id 0", true, "第一章", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plat_test::TestPlatform p;
    auto manager = HXAAppManager::sharedInstance();
    HXADatabaseManager::sharedManager()->initializeDatabase();
    EXPECT_FALSE(manager->checkHasPlayHistory());  // no table yet
    HXADBAlbumChaptersModel row;
    row.album_id = "1";
    row.played = c.played;
    row.title = c.title;
    row.chapter_id = c.chapterId;
    ASSERT_TRUE(plat::store::ObjectStore::shared().insert(row));
    EXPECT_EQ(manager->checkHasPlayHistory(), c.counts);
  }
}

}  // namespace
