// The app's own notice and the splash ad, in the running app against the stand-in service on the
// virtual clock: a notice found before, while or after a splash shows (or while the app is in
// the background) shows once no splash covers the screen, exactly once, and stays until its
// button; the splash ends by its skip button, its display time, its video's end or failure, or
// never shows at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "AppDelegate.h"
#include "HXAAdsManager.h"
#include "HXANoticeGate.h"
#include "HXAAdsModels.h"
#include "HXADataSyncManager.h"
#include "HXASplashAdViewController.h"
#include "app_service_fixture.h"
#include "plat/context.h"
#include "plat/fake_video.h"
#include "plat/json.h"
#include "plat/kits/alert_sheet.h"
#include "plat/ui/ui.h"
#include "plat_test/test_platform.h"
#include "vexo/db/HXADatabaseManager.h"

namespace {

using plat::Json;
using plat::kits::AlertSheet;
using Outcome = plat::FakeVideoScript::Outcome;

// What the test does at a moment of the launch (virtual seconds after it began).
enum class Act {
  Post,        // a notice is found
  ListsBack,   // the account's lists come back after a replaced database (its notice is found)
  TapSkip,     // the skip button of the splash on top
  Background,  // the app goes to the background
  Active,      // and comes back
  OpenSheet,   // the person opens a sheet over the tabs
};
struct Step {
  double at;
  Act act;
};

enum class Splash { None, Image, ImageForThreeSeconds, Video, FailingVideo };

struct Case {
  const char* name;
  Splash splash;
  std::vector<Step> steps;
  double noticeAt;  // when the notice first shows
  int splashes;     // how many splash screens show
  bool damagedFile = false;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class NoticeAfterSplashTest : public vexo_test::AppServiceTest, public ::testing::WithParamInterface<Case> {
 protected:
  static constexpr double kStep = 0.05;

  void SetUp() override {
    AppServiceTest::SetUp();
    setConsent(true);
    storeBootstrapDocument();
    logInAs("demo", "demo1234");
    setServiceInstaller([this](plat::Context& c) {
      videos_ = std::make_shared<plat::FakeVideoOutputs>(platform().dispatcher());
      c.setService<plat::VideoOutputFactory>(videos_);
    });
  }

  // The splash slot with one creative, cached as after an earlier launch; the service answers
  // the same configuration.
  void configure(Splash kind) {
    if (kind == Splash::None) return;
    const std::string base = service().baseUrl();
    Json item = {{"ad_id", 1}, {"weight", 1}, {"skip_delay_ms", 0}, {"display_duration_ms", 0}, {"muted", true}};
    if (kind == Splash::Image || kind == Splash::ImageForThreeSeconds) {
      item["creative_type"] = "image";
      item["creative_url"] = base + "/img/ad_splash_notice.png";
      if (kind == Splash::ImageForThreeSeconds) item["display_duration_ms"] = 3000;
    } else {
      // A stream counts as cached without a download.
      item["creative_type"] = "video";
      item["creative_url"] = base + "/hls/notice/index.m3u8";
    }
    const Json config = {{"types", Json::array({{{"type", "splash"}, {"items", Json::array({item})}}})}};
    service().control().setAds(config);
    auto ads = HXAAdsManager::sharedManager();
    ads->saveAdsCache(HXAAdsInfoModel::fromJson(config));
    ads->preloadAds();
    ASSERT_TRUE(waitFor([&] { return ads->selectAdToShow("splash") != nullptr; }, 2000)) << "the creative is cached";
    ctx().preferences().setBool(HXAAdsManager::kHasLaunchedBeforeKey, true);
    if (kind == Splash::Video) script_ = plat::FakeVideoScript{Outcome::Start, 0.1, 2};
    if (kind == Splash::FailingVideo) script_ = plat::FakeVideoScript{Outcome::Fail, 0.5, 2};
  }

  bool listsSynced() {
    auto sync = HXADataSyncManager::sharedInstance();
    return sync->getSyncStatus(HXADataSyncManager::kSyncTypeSubscriptions) == HXADataSyncManager::kStatusDone &&
           sync->getSyncStatus(HXADataSyncManager::kSyncTypeFavorites) == HXADataSyncManager::kStatusDone;
  }

  // What the person sees now: a splash, the notice (each notice dialog ever seen is kept).
  struct Seen {
    bool splash = false, notice = false;
  };
  Seen look() {
    Seen seen;
    for (const auto& vc : robot().findControllers("HXASplashAdViewController")) {
      if (!vc->view()->window()) continue;
      seen.splash = true;
      splashes_.insert(vc.get());
    }
    for (const auto& vc : robot().findControllers("AlertSheet")) {
      auto dialog = std::dynamic_pointer_cast<AlertSheet>(vc);
      if (!dialog || dialog->contentText() != noticeText_) continue;
      noticeDialogs_.insert(dialog.get());
      if (dialog->view()->window()) seen.notice = true;
    }
    return seen;
  }
  // A click on the notice's button, and its closing.
  bool confirmNotice() {
    for (const auto& vc : robot().findControllers("AlertSheet")) {
      auto dialog = std::dynamic_pointer_cast<AlertSheet>(vc);
      if (!dialog || dialog->contentText() != noticeText_ || dialog->actions().size() != 1u) continue;
      if (dialog->actions()[0].title != L("common.confirm") || !robot().tap(dialog->buttonForAction(0))) return false;
      advance(0.5);
      return true;
    }
    return false;
  }
  std::shared_ptr<HXASplashAdViewController> topSplash() {
    for (const auto& vc : robot().findControllers("HXASplashAdViewController"))
      if (vc->view()->window()) return std::static_pointer_cast<HXASplashAdViewController>(vc);
    return nullptr;
  }

  void act(Act a) {
    switch (a) {
      case Act::Post:
        app()->postNotice([text = noticeText_] { return text; });
        break;
      case Act::ListsBack:
        ASSERT_TRUE(waitFor([&] { return listsSynced(); }, 20000)) << "the lists come back";
        runUntilIdle();
        break;
      case Act::TapSkip: {
        auto splash = topSplash();
        ASSERT_TRUE(splash) << "a splash to skip";
        ASSERT_TRUE(robot().tap(splash->skipButton())) << "the skip button takes the tap";
        break;
      }
      case Act::Background:
        robot().enterBackground();
        break;
      case Act::Active:
        robot().becomeActive();
        break;
      case Act::OpenSheet: {
        sheet_ = AlertSheet::actionSheet();
        sheet_->addAction("A", plat::kits::AlertSheetActionStyle::Default, [this] { ++sheetActions_; });
        robot().topController()->presentViewController(sheet_, true);
        break;
      }
    }
  }

  std::shared_ptr<plat::FakeVideoOutputs> videos_;
  std::optional<plat::FakeVideoScript> script_;
  std::string noticeText_ = "本机数据库的提示";
  std::set<const void*> splashes_, noticeDialogs_;
  std::shared_ptr<AlertSheet> sheet_;
  int sheetActions_ = 0;
};

TEST_P(NoticeAfterSplashTest, TheNoticeShowsOnceWhenNoSplashCoversTheScreenAndStaysUntilConfirmed) {
  const Case& c = GetParam();
  configure(c.splash);
  ASSERT_FALSE(HasFatalFailure());
  if (c.damagedFile) {
    const auto file = ctx().sandbox().documents() / "vexo.db";
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(8192, '\x5a');
    HXADatabaseManager::sharedManager()->saveDatabaseVersion(HXADatabaseManager::kCurrentVersion);
    noticeText_ = L("database.damaged_replaced_synced");
  }

  launch(false);
  if (script_) videos_->setDefaultScript(*script_);
  if (c.damagedFile) {
    ASSERT_TRUE(HXADatabaseManager::sharedManager()->damagedFileKeptAside()) << "replaced at the launch";
  }

  // The launch sampled every 50 ms: the notice never shows while a splash does, and shows only
  // once (never gone and back).
  const double end = c.noticeAt + 2;
  std::size_t next = 0;
  std::optional<double> firstShown, overASplash;
  int appearances = 0;
  bool was = false;
  for (double t = 0; t <= end + 1e-9; t += kStep) {
    while (next < c.steps.size() && c.steps[next].at <= t + 1e-9) {
      SCOPED_TRACE("at " + std::to_string(t));
      act(c.steps[next++].act);
      ASSERT_FALSE(HasFatalFailure());
    }
    const Seen seen = look();
    if (seen.notice && seen.splash && !overASplash) overASplash = t;
    if (seen.notice && !was) {
      ++appearances;
      if (!firstShown) firstShown = t;
    }
    was = seen.notice;
    advance(kStep);
  }
  EXPECT_FALSE(overASplash) << "the notice over a splash at " << *overASplash;
  ASSERT_TRUE(firstShown) << "the notice never showed";
  EXPECT_NEAR(*firstShown, c.noticeAt, 0.15);
  EXPECT_EQ(appearances, 1) << "shown once, never gone and back";
  EXPECT_EQ(noticeDialogs_.size(), 1u) << "one notice";
  EXPECT_EQ(static_cast<int>(splashes_.size()), c.splashes);
  EXPECT_TRUE(look().notice) << "it stays until confirmed";

  ASSERT_TRUE(confirmNotice());
  EXPECT_FALSE(look().notice);
  EXPECT_FALSE(topSplash());
  if (sheet_) {
    // The sheet the person opened is still there, under the notice, and works.
    EXPECT_TRUE(sheet_->view()->window());
    ASSERT_TRUE(robot().tap(sheet_->buttonForAction(0)));
    advance(0.5);
    EXPECT_EQ(sheetActions_, 1);
    EXPECT_FALSE(sheet_->view()->window());
  }
  advance(3);
  EXPECT_EQ(appearances, 1);
  EXPECT_FALSE(look().notice);
}

// The gate alone: holds ended or dropped, notices posted and closed, turns of the main loop.
TEST(NoticeGateTest, NoticesShowOneAtATimeOnTheTurnAfterTheLastHoldEnds) {
  enum class Op { Hold, End, Drop, Post, PostNothingShows, Close, Turn };
  struct Step {
    Op op;
    int arg = 0;                  // End, Drop: which hold (in the order taken); Post: the notice
    const char* shown = nullptr;  // after the step, what has shown so far (none: not checked)
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"nothing holds: at once", {{Op::Post, 1, "1"}}},
      {"held: on the turn after the hold ends",
       {{Op::Hold}, {Op::Post, 1, ""}, {Op::Turn, 0, ""}, {Op::End, 0, ""}, {Op::Turn, 0, "1"}, {Op::Turn, 0, "1"}}},
      {"a dropped hold ends too", {{Op::Hold}, {Op::Post, 1}, {Op::Drop, 0, ""}, {Op::Turn, 0, "1"}}},
      {"two holds: after both",
       {{Op::Hold}, {Op::Hold}, {Op::Post, 1}, {Op::End, 1}, {Op::Turn, 0, ""}, {Op::End, 0}, {Op::Turn, 0, "1"}}},
      {"ended twice counts once",
       {{Op::Hold}, {Op::Hold}, {Op::Post, 1}, {Op::End, 0}, {Op::End, 0}, {Op::Turn, 0, ""}, {Op::End, 1}, {Op::Turn, 0, "1"}}},
      {"a hold taken before that turn keeps it waiting",
       {{Op::Hold}, {Op::Post, 1}, {Op::End, 0}, {Op::Hold}, {Op::Turn, 0, ""}, {Op::End, 1}, {Op::Turn, 0, "1"}}},
      {"one at a time, in order, the next when the one on screen closes",
       {{Op::Hold}, {Op::Post, 1}, {Op::Post, 2}, {Op::End, 0}, {Op::Turn, 0, "1"}, {Op::Post, 3, "1"}, {Op::Turn, 0, "1"},
        {Op::Close, 0, "12"}, {Op::Close, 0, "123"}, {Op::Close, 0, "123"}}},
      {"the next waits for a hold that began while one was on screen",
       {{Op::Post, 1, "1"}, {Op::Post, 2, "1"}, {Op::Hold}, {Op::Close, 0, "1"}, {Op::End, 0}, {Op::Turn, 0, "12"}}},
      {"one that nothing can show lets the next through",
       {{Op::Hold}, {Op::PostNothingShows}, {Op::Post, 2}, {Op::End, 0}, {Op::Turn, 0, "x2"}}},
      {"nothing waiting: an end shows nothing", {{Op::Hold}, {Op::End, 0}, {Op::Turn, 0, ""}, {Op::Post, 1, "1"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plat_test::TestPlatform p;
    auto gate = HXANoticeGate::create();
    std::vector<std::shared_ptr<HXANoticeGate::Hold>> holds;
    std::vector<HXANoticeGate::Closed> onScreen;
    std::string shown;
    for (const auto& step : c.steps) {
      switch (step.op) {
        case Op::Hold: holds.push_back(gate->hold()); break;
        case Op::End: holds[static_cast<std::size_t>(step.arg)]->end(); break;
        case Op::Drop: holds[static_cast<std::size_t>(step.arg)].reset(); break;
        case Op::Post:
          gate->post([&, n = step.arg](HXANoticeGate::Closed closed) {
            shown += std::to_string(n);
            onScreen.push_back(std::move(closed));
            return true;
          });
          break;
        case Op::PostNothingShows:
          gate->post([&](HXANoticeGate::Closed) {
            shown += "x";
            return false;
          });
          break;
        case Op::Close: {
          // The notice shown last closes (again, when it was closed already: nothing happens).
          auto closed = onScreen.back();
          closed();
          break;
        }
        case Op::Turn: p.runUntilIdle(); break;
      }
      if (step.shown) {
        EXPECT_EQ(shown, step.shown);
      }
    }
  }
}

// The launch animation ends at 2.3 s and a launch splash shows 0.1 s later.
INSTANTIATE_TEST_SUITE_P(
    Orders, NoticeAfterSplashTest,
    ::testing::Values(
        Case{"NoSplashFoundDuringTheLaunchAnimation", Splash::None, {{1.0, Act::Post}}, 2.3, 0},
        Case{"NoSplashFoundAfterTheLaunch", Splash::None, {{5.0, Act::Post}}, 5.0, 0},
        Case{"FoundBeforeASkippedSplash", Splash::Image, {{1.0, Act::Post}, {4.0, Act::TapSkip}}, 4.0, 1},
        Case{"FoundWhileASkippedSplashShows", Splash::Image, {{3.0, Act::Post}, {4.0, Act::TapSkip}}, 4.0, 1},
        Case{"FoundAfterTheSplashWasSkipped", Splash::Image, {{3.0, Act::TapSkip}, {4.0, Act::Post}}, 4.0, 1},
        Case{"FoundWhileTheSplashShowsForItsDisplayTime", Splash::ImageForThreeSeconds, {{3.0, Act::Post}}, 5.4, 1},
        Case{"FoundWhileAVideoPlaysToItsEnd", Splash::Video, {{3.0, Act::Post}}, 4.5, 1},
        Case{"FoundWhileAVideoFailsAndClosesLater", Splash::FailingVideo, {{3.0, Act::Post}}, 5.9, 1},
        Case{"ADatabaseReplacedAtLaunchItsListsBackBeforeTheSplash", Splash::Image,
             {{0.5, Act::ListsBack}, {4.0, Act::TapSkip}}, 4.0, 1, true},
        Case{"FoundInTheBackgroundBackWithin15Seconds", Splash::Image,
             {{3.0, Act::TapSkip}, {4.0, Act::Background}, {5.0, Act::Post}, {10.0, Act::Active}}, 10.0, 1},
        Case{"FoundInTheBackgroundBackAfter15SecondsToASplash", Splash::Image,
             {{3.0, Act::TapSkip}, {4.0, Act::Background}, {5.0, Act::Post}, {25.0, Act::Active}, {27.0, Act::TapSkip}},
             27.0, 2},
        Case{"FoundUnderTheLaunchSplashThenAwayAndBackToASecondSplash", Splash::Image,
             {{3.0, Act::Post}, {3.5, Act::Background}, {20.0, Act::Active}, {21.0, Act::TapSkip}, {22.0, Act::TapSkip}},
             22.0, 2},
        Case{"FoundWhileASheetIsOpenAfterTheSplash", Splash::Image,
             {{3.0, Act::TapSkip}, {4.0, Act::OpenSheet}, {5.0, Act::Post}}, 5.0, 1}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
