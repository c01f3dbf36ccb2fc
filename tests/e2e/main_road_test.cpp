// A listener's main road through the running app, in two runs on one home folder: guest entry
// with the privacy consent, the feed, an album, a chapter played on libmpv, play settings, the
// mini player, SIGTERM and the termination save; then the relaunch, the resume at the signal's
// position and speed, the one-episode sleep timer, an account for subscribing, and the logout.
#include <gtest/gtest.h>

#include <cmath>

#include "HXAHomeSubscribeViewController.h"
#include "HXAHomeViewController.h"
#include "HXAPlayControlViewController.h"
#include "HXASleepViewController.h"
#include "HXASysTabBarController.h"
#include "HXAUserViewController.h"
#include "e2e_fixture.h"
#include "plat/kits/stepper.h"

namespace e2e_test {
namespace {

using namespace plat::ui;

constexpr const char* kAlbum = "102";  // eight chapters, the demo user holds no subscription of it
constexpr double kChapterSeconds = 20;

class MainRoadTest : public AppRoadTest {};

TEST_F(MainRoadTest, FirstRunPlaysAndIsEndedBySigtermSecondRunResumesAndSleepsAfterOneEpisode) {
  service().control().setChapterAudio(kAlbum, kChapterSeconds, 8000);
  demoAlbumsFirst({102, 101, 103, 104, 105});

  // ---- first run: a fresh home folder ----
  launch();
  ASSERT_EQ(rootClassName(), "NavBarNavigationController");
  ASSERT_TRUE(loginScreen());
  ASSERT_TRUE(robot().tap(loginScreen()->guestLoginButton()));
  ASSERT_TRUE(sheet()) << "no consent alert";
  EXPECT_EQ(sheet()->titleText(), L("common.privacy_policy"));
  ASSERT_TRUE(tapSheetAction(L("common.confirm")));
  ASSERT_TRUE(waitFor([&] { return manager()->isGuestMode(); }));
  ASSERT_TRUE(advanceUntil([&] { return rootClassName() == "HXASysTabBarController"; }, 3));

  // The feed shows the demo albums; album 102 opens with its eight chapters.
  ASSERT_TRUE(openFromFeed(kAlbum, 8));
  auto page = albumPage();
  EXPECT_EQ(page->album_id_s(), kAlbum);

  // Chapter 2: the player opens and libmpv's position advances.
  ASSERT_TRUE(tapChapter(page, 2));
  auto screen = player();
  ASSERT_EQ(robot().topController(), screen);
  EXPECT_EQ(screen->playIndex_s(), 2);
  ASSERT_TRUE(realUntil([&] { return screen->getIsPlaying() && position() > 0; }, 20)) << "chapter 2 does not play";
  const auto first = position();
  ASSERT_TRUE(realUntil([&] { return position() > first + 500; }, 10)) << "the position stays at " << first;

  // Play settings: speed 1.5 and a five-second intro skip, confirmed.
  ASSERT_TRUE(robot().tap(screen->playView()->moreBtn()));
  robot().settle();
  auto settings = std::dynamic_pointer_cast<HXAPlayControlViewController>(robot().topController());
  ASSERT_TRUE(settings);
  ASSERT_TRUE(robot().tap(settings->controlView()->speedBtn()->increaseButton()));
  ASSERT_TRUE(robot().tap(settings->controlView()->speedBtn()->increaseButton()));
  EXPECT_DOUBLE_EQ(settings->controlView()->speedBtn()->currentNumber(), 1.5);
  robot().slide(settings->controlView()->headSlider(), 5000);
  const auto intro = static_cast<std::int64_t>(settings->controlView()->headSlider()->value());
  EXPECT_GT(intro, 0);
  ASSERT_TRUE(robot().tap(settings->controlView()->controlBtn()));
  robot().settle();
  EXPECT_EQ(robot().topController(), screen);
  EXPECT_TRUE(hasToast(L("player.config_success")));
  auto albumRow = HXADBAlbumModel::getAlbumByAlbumId(std::string(kAlbum));
  ASSERT_TRUE(albumRow);
  EXPECT_DOUBLE_EQ(albumRow->speed, 1.5);
  EXPECT_EQ(albumRow->head_time, intro);

  // Back: the mini player shows chapter 2 playing.
  ASSERT_TRUE(robot().tap(screen->playView()->backBtn()));
  robot().settle();
  EXPECT_EQ(robot().topController(), page);
  auto bar = mini();
  ASSERT_TRUE(bar->superview());
  EXPECT_FALSE(bar->isHidden());
  EXPECT_EQ(bar->chapterTitleLabel()->text(), "第2集");
  EXPECT_TRUE(bar->isPlaying());

  // Past 10 s of the chapter, SIGTERM: the terminate event saves the position.
  ASSERT_TRUE(realUntil([&] { return position() > 10500; }, 30)) << "position " << position();
  const auto atSignal = position();
  ASSERT_TRUE(sendSigterm());
  auto saved = chapterRow(kAlbum, 2);
  ASSERT_TRUE(saved);
  EXPECT_GE(saved->c_time, atSignal);
  EXPECT_LT(saved->c_time - atSignal, 1000);

  // ---- second run on the same home folder ----
  // What this run's screens held goes with it (its player still owns a playing engine).
  screen.reset();
  page.reset();
  bar.reset();
  settings.reset();
  relaunch();
  // A guest is not kept: the login screen again, and no consent alert this time.
  ASSERT_EQ(rootClassName(), "NavBarNavigationController");
  ASSERT_TRUE(loginScreen());
  ASSERT_TRUE(robot().tap(loginScreen()->guestLoginButton()));
  EXPECT_FALSE(sheet());
  ASSERT_TRUE(waitFor([&] { return manager()->isGuestMode(); }));
  ASSERT_TRUE(advanceUntil([&] { return rootClassName() == "HXASysTabBarController"; }, 3));
  bar = mini();
  ASSERT_TRUE(bar->superview());
  EXPECT_FALSE(bar->isHidden());
  EXPECT_EQ(bar->chapterTitleLabel()->text(), "第2集");
  EXPECT_FALSE(bar->isPlaying());

  // Play: the player opens and resumes chapter 2 at the position held at the signal, at 1.5×.
  ASSERT_TRUE(robot().tap(bar->playPauseButton()));
  robot().settle();
  screen = player();
  EXPECT_EQ(robot().topController(), screen);
  ASSERT_TRUE(realUntil([&] { return screen->getIsPlaying() && position() > 0; }, 20)) << "no resume";
  EXPECT_EQ(screen->playIndex_s(), 2);
  EXPECT_LT(std::abs(position() - saved->c_time), 1000) << "resumed at " << position();
  EXPECT_DOUBLE_EQ(screen->core()->speed(), 1.5);

  // Sleep timer "1 episode": chapter 2 plays to its end, chapter 3 is prepared and not started.
  ASSERT_TRUE(robot().tap(screen->playView()->timeBtn()));
  robot().settle();
  auto sleep = std::dynamic_pointer_cast<HXASleepViewController>(robot().topController());
  ASSERT_TRUE(sleep);
  auto one = sleep->sleepView()->partBtnArray().front();
  ASSERT_TRUE(robot().tap(one));
  ASSERT_TRUE(robot().tap(sleep->sleepView()->controlBtn()));
  robot().settle();
  if (robot().topController() == sleep) {
    ASSERT_TRUE(robot().tap(sleep->navBar()->backButton()));
    robot().settle();
  }
  ASSERT_EQ(robot().topController(), screen);
  EXPECT_TRUE(screen->playView()->isSleepReminderShown());
  ASSERT_TRUE(realUntil([&] { return screen->playIndex_s() == 3; }, 30)) << "chapter 3 never came";
  ASSERT_TRUE(realUntil([&] { return !screen->core()->isLoading(); }, 10));
  runUntilIdle();
  EXPECT_FALSE(screen->getIsPlaying());
  EXPECT_FALSE(screen->core()->currentEngine());
  EXPECT_EQ(screen->core()->currentPosition(), 0);
  EXPECT_FALSE(screen->playView()->isSleepReminderShown());
  auto next = chapterRow(kAlbum, 3);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->c_time, 0);

  // Back to the album page: a guest who subscribes is sent to the login screen.
  ASSERT_TRUE(robot().tap(screen->playView()->backBtn()));
  robot().settle();
  ASSERT_TRUE(openFromFeed(kAlbum, 8));
  page = albumPage();
  ASSERT_TRUE(robot().tap(page->subscribeBtn()));
  robot().settle();
  EXPECT_TRUE(hasToast(L("album.please_login")));
  auto login = loginScreen();
  ASSERT_TRUE(login) << "no login screen pushed";
  EXPECT_FALSE(page->model().isSubscribed);
  robot().type(login->accountTextField(), "demo");
  robot().type(login->passwordTextField(), "demo1234");
  ASSERT_TRUE(robot().tap(login->loginButton()));
  ASSERT_TRUE(waitFor([&] { return isLoggedIn(); }));
  advance(1);
  ASSERT_EQ(robot().topController(), page);
  // The page had moved to the last played chapter: back up to the header.
  scrollToTop(page->tableView());
  ASSERT_TRUE(robot().tap(page->subscribeBtn()));
  ASSERT_TRUE(waitFor([&] { return page->model().isSubscribed; }));
  EXPECT_EQ(lastRequest("user_subscribe")["user"], "1");

  // The home tab's subscriptions list shows the album.
  ASSERT_TRUE(robot().tap(page->backBtn()));
  robot().settle();
  auto home = std::dynamic_pointer_cast<HXAHomeViewController>(robot().findController("HXAHomeViewController"));
  ASSERT_TRUE(home);
  ASSERT_TRUE(robot().tap(home->pageTitleView()->titleButtons()[1]));
  advance(0.5);
  auto subscriptions = std::dynamic_pointer_cast<HXAHomeSubscribeViewController>(home->childArr()[1]);
  ASSERT_TRUE(subscriptions);
  ASSERT_TRUE(waitFor([&] {
    for (const auto& a : subscriptions->albums())
      if (a->album_id == kAlbum) return true;
    return false;
  }));
  EXPECT_FALSE(robot().findAllText("山海异闻录").empty());

  // Log out on the profile tab: the login stack, with token and profile gone.
  ASSERT_TRUE(robot().tapTab(2));
  robot().settle();
  auto profile = std::dynamic_pointer_cast<HXAUserViewController>(robot().topController());
  ASSERT_TRUE(profile);
  auto logout = profile->optionCard("profile.logout");
  ASSERT_TRUE(logout);
  const double visibleBottom = robot().window()->bounds().height() - 160;  // above the tab bar and mini player
  for (int i = 0; i < 10 && logout->convertRectTo(logout->bounds(), nullptr).maxY() > visibleBottom; ++i)
    plat_test::dragScroll(robot(), profile->scrollView(), -200);
  advance(0.5);
  ASSERT_TRUE(robot().tap(logout));
  ASSERT_TRUE(waitFor([&] { return !isLoggedIn(); }));
  ASSERT_TRUE(advanceUntil([&] { return rootClassName() == "NavBarNavigationController"; }, 3));
  EXPECT_TRUE(loginScreen());
  EXPECT_FALSE(manager()->getAuthToken());
  EXPECT_FALSE(manager()->getUserInfo());
  EXPECT_FALSE(ctx().preferences().has(HXAAppManager::kAuthToken));
  EXPECT_EQ(requestCount("logout"), 1);
}

}  // namespace
}  // namespace e2e_test
