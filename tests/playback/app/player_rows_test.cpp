// The player's and the mini player's actions in the running app on the fake engine: the mini
// player's taps and their history fall-back, the player's favourite, share, chapter list and the
// hand-off to the settings and sleep-timer screens, and the sleep timer's episode options
// chapter by chapter.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "BHPlayView.h"
#include "BSSlider.h"
#include "HXAAlbumViewController.h"
#include "HXALocalizationManager.h"
#include "HXALoginViewController.h"
#include "HXAHomeContentPodcastViewController.h"
#include "HXAPlayControlViewController.h"
#include "HXASleepViewController.h"
#include "plat/strings.h"
#include "HXAThemeManager.h"
#include "player_app_fixture.h"
#include "plat/kits/alert_sheet.h"
#include "plat/pasteboard.h"
#include "plat/ui/ui.h"

namespace player_app_test {
namespace {

using namespace plat::ui;

class PlayerRowsTest : public PlayerAppTest {
 protected:
  std::shared_ptr<HXAAppManager> manager() { return HXAAppManager::sharedInstance(); }
  // Opens the player from the mini player (the history's chapter resumes).
  std::shared_ptr<HXAPlayViewController> openPlayer() {
    robot().tap(mini()->tapButton());
    robot().settle();
    EXPECT_TRUE(advanceUntil([&] { return player()->getIsPlaying(); }, 5));
    return player();
  }
  template <class T>
  std::shared_ptr<T> top() {
    return std::dynamic_pointer_cast<T>(robot().topController());
  }
  // The chapter sheet's table: null unless the sheet holds exactly one.
  static std::shared_ptr<TableView> sheetTable(const ViewPtr& sheetView) {
    auto tables = findViews(sheetView, [](const View& v) { return v.tag() == HXAPlayViewController::kChapterListTag; });
    return tables.size() == 1 ? std::dynamic_pointer_cast<TableView>(tables.front()) : nullptr;
  }
};

// A launch with a play history makes the player for the mini player without building its full
// screen; the screen, built when first asked for, shows what the player did meanwhile and
// follows it from then on.
TEST_F(PlayerRowsTest, ThePlayerScreenIsBuiltWhenFirstUsedWithThePlayersState) {
  storeHistory();
  installFakeMedia();
  start();
  EXPECT_EQ(mini()->albumTitleLabel()->text(), "山海异闻录");
  auto screen = player();
  EXPECT_FALSE(screen->isPlayViewBuilt());

  // Chapter 2 starts on the player's core alone (as a remote command's play does) and plays.
  screen->core()->play(album(kAlbum, "山海异闻录"), chapter(kAlbum, 2), false);
  ASSERT_TRUE(advanceUntil([&] { return screen->getIsPlaying() && screen->core()->currentPosition() >= 2000; }, 5));
  EXPECT_FALSE(screen->isPlayViewBuilt());

  const auto view = screen->playView();
  ASSERT_TRUE(screen->isPlayViewBuilt());
  EXPECT_EQ(view->superview(), screen->view());
  auto expectShowsThePlayer = [&](const char* when) {
    SCOPED_TRACE(when);
    EXPECT_EQ(view->titleLabel()->text(), "山海异闻录");
    EXPECT_EQ(view->subTitleLabel()->text(), "第2集");
    EXPECT_EQ(view->isPlay(), screen->getIsPlaying());
    EXPECT_FALSE(view->isLoad());
    EXPECT_TRUE(view->bufferingContainerView()->isHidden()) << "no loading indicator";
    EXPECT_DOUBLE_EQ(view->totalTime(), 90000);
    EXPECT_EQ(view->rightTimeLabel()->text(), "01:30");
    EXPECT_DOUBLE_EQ(view->currentTime(), static_cast<double>(screen->core()->currentPosition()));
    EXPECT_EQ(view->leftTimeLabel()->text(), BHPlayView::timeText(view->currentTime()));
  };
  expectShowsThePlayer("built while playing");
  EXPECT_TRUE(view->isPlay());

  // Later reports reach the built view: the position moves on, a pause stops the transport.
  advance(1);
  expectShowsThePlayer("a second later");
  screen->playerPause();
  runUntilIdle();
  EXPECT_FALSE(view->isPlay());
  expectShowsThePlayer("paused");
  EXPECT_EQ(screen->playView(), view) << "built once";
}

TEST_F(PlayerRowsTest, HistoryQueriesSkipUntitledChaptersAndChapterIdZero) {
  // Only a chapter without a title (saved last) and one with chapter id 0: no history.
  storePlayed("109", "旧城风物", 1, 0);
  auto untitled = storedChapter("109", 1);
  untitled->title = std::string();
  ASSERT_TRUE(plat::store::ObjectStore::shared().saveOrUpdate(*untitled));
  auto zero = std::make_shared<HXADBAlbumChaptersModel>();
  zero->album_id = "108";
  zero->chapter_id = 0;
  zero->title = "x";
  zero->played = true;
  ASSERT_TRUE(plat::store::ObjectStore::shared().saveOrUpdate(*zero));
  EXPECT_FALSE(manager()->checkHasPlayHistory());
  EXPECT_TRUE(manager()->findLatestDBAlbum().empty());
  // An album played earlier with a titled chapter is the answer, though another was saved later.
  storeHistory();
  auto later = HXADBAlbumModel::getAlbumByAlbumId(std::string("109"));
  later->subscribe = true;
  ASSERT_TRUE(plat::store::ObjectStore::shared().saveOrUpdate(*later));
  EXPECT_TRUE(manager()->checkHasPlayHistory());
  auto latest = manager()->findLatestDBAlbum();
  ASSERT_EQ(latest.size(), 1u);
  EXPECT_EQ(latest.front()->album_id, std::string(kAlbum));
  // Still the answer behind twenty albums played later whose chapters have no title: more
  // than the rows read at a time.
  for (int i = 0; i < 20; ++i) {
    advance(1);
    const std::string id = std::to_string(200 + i);
    storePlayed(id, "无题 " + id, 1, 0);
    auto c = storedChapter(id, 1);
    ASSERT_TRUE(c);
    c->title = std::string();
    ASSERT_TRUE(plat::store::ObjectStore::shared().saveOrUpdate(*c));
  }
  latest = manager()->findLatestDBAlbum();
  ASSERT_EQ(latest.size(), 1u);
  EXPECT_EQ(latest.front()->album_id, std::string(kAlbum));
}

TEST_F(PlayerRowsTest, WithoutHistoryTheMiniPlayersTapsOnlyAskForAnAlbum) {
  installFakeMedia();
  start();
  EXPECT_FALSE(mini()->superview()) << "no history, no mini player on the window";
  auto before = robot().navigationStack().size();
  manager()->tabBarPlayViewDidTapPlayPause(*mini());
  manager()->tabBarPlayViewDidTap(*mini());
  EXPECT_TRUE(hasToast(L("common.pls_choose_album_to_play")));
  EXPECT_EQ(robot().navigationStack().size(), before);
  EXPECT_FALSE(player()->showListNow());
}

TEST_F(PlayerRowsTest, MiniPlayerHeartActsOnTheShownChapterAndPlayRestartsAfterAnEngineError) {
  storeHistory();
  advance(2);
  storePlayed("109", "旧城风物", 1, 0);  // saved later: the database's latest album
  installFakeMedia();
  start();
  EXPECT_EQ(mini()->albumTitleLabel()->text(), "旧城风物");
  playOnFake(kAlbum, 2);
  EXPECT_EQ(mini()->chapterTitleLabel()->text(), "第2集");

  ASSERT_TRUE(robot().tap(mini()->favoriteButton()));
  ASSERT_TRUE(waitFor([&] { return hasToast(L("common.favorite_success")); }));
  EXPECT_TRUE(storedChapter(kAlbum, 2)->follow);
  EXPECT_FALSE(storedChapter("109", 1)->follow);
  EXPECT_TRUE(mini()->isFavorite());
  EXPECT_EQ(player()->playView()->collectBtn()->currentTitle(), L("album.state_favorited"));

  // An engine error leaves nothing playing; play restarts the chapter and the state follows.
  fakeEngine()->emitError(0x20030001);
  runUntilIdle();
  EXPECT_FALSE(player()->getIsPlaying());
  EXPECT_FALSE(mini()->isPlaying());
  ASSERT_TRUE(robot().tap(mini()->playPauseButton()));
  ASSERT_TRUE(advanceUntil([&] { return player()->getIsPlaying(); }, 5));
  advance(1);
  EXPECT_TRUE(mini()->isPlaying());
  EXPECT_EQ(player()->playIndex_s(), 2);
  // And play / pause pauses.
  ASSERT_TRUE(robot().tap(mini()->playPauseButton()));
  ASSERT_TRUE(advanceUntil([&] { return !player()->getIsPlaying(); }, 2)) << "still playing";
  EXPECT_FALSE(mini()->isPlaying());
}

TEST_F(PlayerRowsTest, MiniPlayerHeartNeedsAProfileAndAFailureChangesNothing) {
  storeHistory();
  installFakeMedia();
  start();
  service().control().setFault("user_favorite", {.status = 500});
  ASSERT_TRUE(robot().tap(mini()->favoriteButton()));
  ASSERT_TRUE(waitFor([&] { return hasToast(L("common.favorite") + L("common.failed")); }));
  EXPECT_FALSE(mini()->isFavorite());
  EXPECT_FALSE(storedChapter(kAlbum, 1)->follow);

  manager()->clearUserInfo();
  ASSERT_TRUE(robot().tap(mini()->favoriteButton()));
  robot().settle();
  EXPECT_TRUE(hasToast(L("profile.please_login")));
  auto login = top<HXALoginViewController>();
  ASSERT_TRUE(login);
  EXPECT_TRUE(login->showBackButton());
}

TEST_F(PlayerRowsTest, PlayerFavouriteShareAndTheSettingsHandOff) {
  storeHistory();
  installFakeMedia();
  start();
  auto screen = openPlayer();
  auto view = screen->playView();
  auto& notes = ctx().notifications();

  // Favourite: a failure toasts and keeps the row; a success sets it, the mini player and posts once.
  service().control().setFault("user_favorite", {.status = 500, .count = 1});
  robot().tap(view->collectBtn());
  ASSERT_TRUE(waitFor([&] { return hasToast("收藏失败"); }));
  EXPECT_FALSE(storedChapter(kAlbum, 1)->follow);
  robot().tap(view->collectBtn());
  ASSERT_TRUE(waitFor([&] { return mini()->isFavorite(); }));
  EXPECT_TRUE(storedChapter(kAlbum, 1)->follow);
  EXPECT_EQ(notes.postCount(HXAPlayViewController::kCollectNotification), 1u);
  service().control().setFault("user_favorite", {.status = 500, .count = 1});
  robot().tap(view->collectBtn());
  ASSERT_TRUE(waitFor([&] { return hasToast("取消收藏失败"); }));

  // Share: nothing without a configured text; the text with both share ids filled in otherwise.
  manager()->setConfigWithKey("share_config_json", "");
  robot().tap(view->shareBtn());
  EXPECT_FALSE(robot().presented());
  EXPECT_FALSE(plat::Pasteboard::general().string());
  manager()->setConfigWithKey("share_config_json", plat::Json{{"text", "听书 {share_id} / {share_id}"}}.dump());
  robot().tap(view->shareBtn());
  robot().settle();
  std::string id = manager()->getShareId();
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(plat::Pasteboard::general().string(), "听书 " + id + " / " + id);
  ASSERT_TRUE(robot().presented());
  ASSERT_TRUE(robot().tap(robot().findText(L("profile.ok"))));
  robot().settle();
  EXPECT_FALSE(robot().presented());

  // More twice pushes the settings once; the mini player stays hidden there and behind the
  // sleep timer, and shows again after any other exit.
  auto depth = robot().navigationStack().size();
  robot().tap(view->moreBtn());
  robot().tap(view->moreBtn());
  robot().settle();
  EXPECT_EQ(robot().navigationStack().size(), depth + 1);
  auto settings = top<HXAPlayControlViewController>();
  ASSERT_TRUE(settings);
  EXPECT_TRUE(mini()->isHidden());
  // A step applies at once; back without confirm returns to the saved rate.
  robot().tap(settings->controlView()->speedBtn()->increaseButton());
  EXPECT_DOUBLE_EQ(fakeEngine()->rate(), 1.25);
  robot().tap(settings->navBar()->backButton());
  robot().settle();
  EXPECT_EQ(robot().topController(), screen);
  EXPECT_DOUBLE_EQ(fakeEngine()->rate(), 1.0);
  EXPECT_TRUE(mini()->isHidden());
  robot().tap(view->timeBtn());
  robot().settle();
  EXPECT_TRUE(top<HXASleepViewController>());
  EXPECT_TRUE(mini()->isHidden());
  robot().tap(top<HXASleepViewController>()->navBar()->backButton());
  robot().settle();
  robot().tap(view->backBtn());
  robot().settle();
  EXPECT_FALSE(mini()->isHidden());

  // Not logged in: the favourite button asks for a login.
  manager()->clearUserInfo();
  robot().tap(mini()->tapButton());
  robot().settle();
  robot().tap(view->collectBtn());
  robot().settle();
  EXPECT_TRUE(hasToast("请先登录"));
  ASSERT_TRUE(top<HXALoginViewController>());
  EXPECT_TRUE(top<HXALoginViewController>()->showBackButton());
}

TEST_F(PlayerRowsTest, SleepTimerFromTheClockButtonPausesAfterTenMinutes) {
  storeHistory();
  installFakeMedia();
  start();
  auto screen = openPlayer();
  robot().tap(screen->playView()->timeBtn());
  robot().settle();
  auto sleep = top<HXASleepViewController>();
  ASSERT_TRUE(sleep);
  robot().tap(sleep->sleepView()->controlBtn());  // 10 minutes are preselected
  robot().settle();
  EXPECT_EQ(robot().topController(), screen);
  EXPECT_TRUE(screen->playView()->isSleepReminderShown());
  advance(599);
  EXPECT_TRUE(screen->getIsPlaying());
  advance(1);
  runUntilIdle();
  EXPECT_FALSE(screen->getIsPlaying());
  EXPECT_FALSE(screen->playView()->isSleepReminderShown());
  EXPECT_FALSE(sleep->timer()->isRunning());
}

TEST_F(PlayerRowsTest, EpisodeSleepOptionsStopAfterTheirChaptersAndASeekIntoTheCacheIsNotCounted) {
  // The history's chapter 1 resumes at 30 s; each chapter lasts 90 s on the fake engine. With
  // n episodes chosen, the chapters up to n play on and the one after is stopped as it loads.
  // A slider seek after the "wholly cached" notice re-prepares chapter 1 from its cache file:
  // that prepare is not an episode.
  struct Row {
    std::int64_t episodes;
    bool seekIntoCache;
    std::vector<std::int64_t> played;
  } rows[] = {{1, false, {1}}, {3, false, {1, 2, 3}}, {1, true, {1}}};
  bool first = true;
  for (const auto& r : rows) {
    const std::string row = std::to_string(r.episodes) + " ep." + (r.seekIntoCache ? " after a seek" : "");
    if (!first) {
      TearDown();
      SetUp();
    }
    first = false;
    storeHistory();
    installFakeMedia();
    start();
    auto screen = openPlayer();
    auto core = screen->core();
    robot().tap(screen->playView()->timeBtn());
    robot().settle();
    auto sleep = top<HXASleepViewController>();
    ASSERT_TRUE(sleep) << row;
    const auto& parts = sleep->sleepView()->partBtnArray();
    ASSERT_GE(parts.size(), static_cast<std::size_t>(r.episodes)) << row;
    robot().tap(parts[static_cast<std::size_t>(r.episodes - 1)]);
    robot().tap(sleep->sleepView()->controlBtn());
    robot().settle();
    ASSERT_EQ(robot().topController(), screen) << row;
    EXPECT_TRUE(screen->playView()->isSleepReminderShown()) << row;

    if (r.seekIntoCache) {
      ASSERT_TRUE(advanceUntil([&] { return core->changePlayType(); }, 5)) << row;
      robot().slide(screen->playView()->slider(), 60000);
      EXPECT_TRUE(core->isSeekPrepare()) << row;
      ASSERT_TRUE(advanceUntil([&] { return fakeEngine() && fakeEngine()->position() >= 60000; }, 5)) << row;
      EXPECT_EQ(fakeEngine()->source().rfind("file://", 0), 0u) << row << ": " << fakeEngine()->source();
      EXPECT_TRUE(screen->getIsPlaying()) << row << ": the seek's prepare was counted";
      EXPECT_EQ(core->playChapter()->index, 1) << row;
    }

    // Run on until nothing has played for 5 s, noting each chapter heard.
    std::vector<std::int64_t> heard;
    for (int second = 0, silent = 0; second < 600 && silent < 5; ++second) {
      silent = screen->getIsPlaying() ? 0 : silent + 1;
      if (screen->getIsPlaying() && (heard.empty() || heard.back() != core->playChapter()->index))
        heard.push_back(core->playChapter()->index);
      advance(1);
    }
    EXPECT_EQ(heard, r.played) << row;
    const std::int64_t stopped = r.played.back() + 1;
    ASSERT_TRUE(core->playChapter()) << row;
    EXPECT_EQ(core->playChapter()->index, stopped) << row;
    advance(30);
    EXPECT_FALSE(screen->getIsPlaying()) << row;
    EXPECT_EQ(core->playChapter()->index, stopped) << row;
    EXPECT_FALSE(screen->playView()->isSleepReminderShown()) << row;
    EXPECT_FALSE(sleep->timer()->isRunning()) << row;
    auto stored = storedChapter(kAlbum, stopped);
    ASSERT_TRUE(stored) << row;
    EXPECT_EQ(stored->c_time, 0) << row;
  }
}

TEST_F(PlayerRowsTest, AnEmptyChapterListLeadsToTheAlbumPage) {
  storeHistory();
  installFakeMedia();
  service().control().setFault("chapters_list", {.emptyMember = "chapters"});
  start();
  auto screen = openPlayer();
  robot().tap(screen->playView()->listBtn());
  ASSERT_TRUE(waitFor([&] { return top<HXAAlbumViewController>() != nullptr; }));
  robot().settle();
  auto page = top<HXAAlbumViewController>();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->album_id_s(), kAlbum);
  EXPECT_EQ(page->jump_index(), 1);
  EXPECT_FALSE(screen->chapterSheet());
}

TEST_F(PlayerRowsTest, AChapterPickedFromTheSheetLeavesTheMiniPlayerHidden) {
  storeHistory();
  installFakeMedia();
  start();
  auto screen = openPlayer();
  ASSERT_TRUE(mini()->isHidden());
  ASSERT_TRUE(waitFor([&] { return screen->allChapters() && screen->allChapters()->size() >= 3; }));
  for (std::int64_t row : {2, 4}) {
    SCOPED_TRACE(row);
    ASSERT_TRUE(robot().tap(screen->playView()->listBtn()));
    robot().settle();
    ASSERT_TRUE(screen->chapterSheet());
    auto table = sheetTable(screen->chapterSheet()->view());
    ASSERT_TRUE(table);
    auto cell = table->cellForRowAtIndexPath(IndexPath::forRow(row, 0));
    ASSERT_TRUE(robot().tap(cell));
    ASSERT_TRUE(advanceUntil([&] { return screen->playIndex_s() == row + 1 && screen->getIsPlaying(); }, 5));
    advance(1);
    EXPECT_EQ(robot().topController(), screen);
    EXPECT_TRUE(mini()->isHidden()) << "the mini player covers the player's controls";
  }
  // Leaving the player shows it again.
  ASSERT_TRUE(robot().tap(screen->playView()->backBtn()));
  robot().settle();
  EXPECT_FALSE(mini()->isHidden());
}

TEST_F(PlayerRowsTest, TheMarkOverARowsCoverPlaysThatRowsChapter) {
  storeHistory();
  installFakeMedia();
  start();
  auto screen = openPlayer();
  ASSERT_TRUE(waitFor([&] { return screen->allChapters() && screen->allChapters()->size() >= 4; }));
  // Rows of one sheet after another (the later ones reuse the rows of the earlier ones).
  for (std::int64_t row : {3, 1, 2}) {
    SCOPED_TRACE(row);
    ASSERT_TRUE(robot().tap(screen->playView()->listBtn()));
    robot().settle();
    advance(0.5);
    ASSERT_TRUE(screen->chapterSheet());
    auto table = sheetTable(screen->chapterSheet()->view());
    ASSERT_TRUE(table);
    table->setContentOffset({0, 0});
    runUntilIdle();
    auto cell = table->cellForRowAtIndexPath(IndexPath::forRow(row, 0));
    ASSERT_TRUE(cell);
    auto mark = cell->contentView()->viewWithTag(HXAPlayViewController::kPlayButtonTag);
    ASSERT_TRUE(mark);
    ASSERT_TRUE(robot().tap(mark));
    ASSERT_TRUE(advanceUntil([&] { return screen->playIndex_s() == row + 1 && screen->getIsPlaying(); }, 5));
    advance(1);
    EXPECT_FALSE(screen->chapterSheet());
  }
}

TEST_F(PlayerRowsTest, SideButtonsAllFollowTheLanguageWhenThePlayerIsShownAgain) {
  storeHistory();
  installFakeMedia();
  start();
  auto screen = openPlayer();
  const auto& view = screen->playView();
  auto titles = [&] {
    std::vector<std::string> out;
    for (const auto& b : {view->collectBtn(), view->timeBtn(), view->listBtn(), view->moreBtn()})
      out.push_back(b->currentTitle().value_or(""));
    return out;
  };
  auto expected = [] {
    return std::vector<std::string>{L("album.state_not_favorited"), L("player.timer"), L("player.list"),
                                    L("player.setting")};
  };
  EXPECT_EQ(titles(), expected());
  // Another language chosen while the player is away (English, traditional, simplified).
  for (int language : {2, 3, 1}) {
    SCOPED_TRACE(language);
    ASSERT_TRUE(robot().tap(view->backBtn()));
    robot().settle();
    HXALocalizationManager::sharedManager()->setCurrentLanguage(language);
    robot().settle();
    ASSERT_TRUE(robot().tap(mini()->tapButton()));
    robot().settle();
    ASSERT_EQ(robot().topController(), screen);
    EXPECT_EQ(titles(), expected());
  }
}

// Every text shown in a view's tree (views that are hidden, or inside hidden ones, left out).
void collectShownTexts(const ViewPtr& view, std::vector<std::string>& out) {
  if (!view || view->isHidden()) return;
  if (auto text = view->visibleText(); !text.empty()) out.push_back(text);
  for (const auto& sub : view->subviews()) collectShownTexts(sub, out);
}

TEST_F(PlayerRowsTest, LiveScreensShowANewLanguageAtOnceTheirBodiesIncluded) {
  storeHistory();
  installFakeMedia();
  setLanguage(1);
  start();
  auto feed = std::dynamic_pointer_cast<HXAHomeContentPodcastViewController>(
      robot().findController("HXAHomeContentPodcastViewController"));
  ASSERT_TRUE(feed);
  const auto& tab = feed->tabVCs().at(0);
  ASSERT_TRUE(waitFor([&] { return !tab->displayedData().empty(); }, 400));
  auto screen = openPlayer();
  // A time option running: the player shows its reminder, the sleep screen its countdown.
  robot().tap(screen->playView()->timeBtn());
  robot().settle();
  auto sleep = top<HXASleepViewController>();
  ASSERT_TRUE(sleep);
  robot().tap(sleep->sleepView()->controlBtn());  // 10 minutes are preselected
  robot().settle();
  advance(5);
  ASSERT_TRUE(screen->playView()->isSleepReminderShown());
  robot().tap(screen->playView()->timeBtn());
  robot().settle();
  ASSERT_EQ(top<HXASleepViewController>(), sleep);
  robot().tap(sleep->navBar()->backButton());
  robot().settle();
  robot().tap(screen->playView()->moreBtn());
  robot().settle();
  auto settings = top<HXAPlayControlViewController>();
  ASSERT_TRUE(settings);
  robot().slide(settings->controlView()->headSlider(), 90000);

  struct Screen {
    const char* name;
    std::function<ViewPtr()> root;
    // The texts the screen must show, read in the language now chosen.
    std::function<std::vector<std::string>()> texts;
  };
  const auto& album = tab->displayedData().front();
  const std::vector<Screen> screens = {
      {"feed rows", [&] { return ViewPtr(tab->collectionView()); },
       [&] { return std::vector<std::string>{L(album->status && *album->status == "1" ? "album.status.ongoing" : "album.status.completed")}; }},
      {"player", [&] { return ViewPtr(screen->playView()); },
       [&] {
         return std::vector<std::string>{L("player.timer"), L("player.list"), L("player.setting"),
                                         "💤 10" + L("player.after_minutes") + " " + L("player.pause_play")};
       }},
      {"sleep timer", [&] { return ViewPtr(sleep->sleepView()); },
       [&] {
         const auto left = HXASleepTimer::timeformatFromSeconds(sleep->timer()->remainingSeconds());
         return std::vector<std::string>{L("player.category_time"), L("player.category_episode"),
                                         "10\n" + L("player.after_minutes"), "1.5\n" + L("player.after_hours"),
                                         "3\n" + L("player.after_episode"), L("common.cancel"),
                                         plat::str::fmt(L("player.pause_play_with_time"), left)};
       }},
      {"play settings", [&] { return ViewPtr(settings->controlView()); },
       [&] {
         return std::vector<std::string>{L("player.speed_play"), L("player.volume_play"), L("player.skip_intro_outro"),
                                         L("player.intro") + " 01:30", L("player.outro") + " 00:00",
                                         L("player.play_control_setting_tips"), L("common.confirm")};
       }},
  };
  auto check = [&](const char* when) {
    for (const auto& s : screens) {
      SCOPED_TRACE(std::string(s.name) + " " + when);
      auto root = s.root();
      ASSERT_TRUE(root);
      // Lists place their cells in the layout pass.
      root->layoutIfNeeded();
      std::vector<std::string> shown;
      collectShownTexts(root, shown);
      for (const auto& text : s.texts()) EXPECT_NE(std::find(shown.begin(), shown.end(), text), shown.end()) << text;
    }
  };
  check("before");
  // English, then traditional Chinese, each announced by the language manager's notification.
  for (int language : {2, 3}) {
    HXALocalizationManager::sharedManager()->setCurrentLanguage(language);
    runUntilIdle();
    check(language == 2 ? "in English" : "in traditional Chinese");
  }
  EXPECT_EQ(L("player.category_time"), "按時間") << "the last language is in force";
}

TEST_F(PlayerRowsTest, EachSheetShowsItsRowsChaptersPlayedStateAndCover) {
  storeHistory();
  installFakeMedia();
  start();
  auto screen = openPlayer();
  ASSERT_TRUE(waitFor([&] { return screen->allChapters() && screen->allChapters()->size() >= 4; }));
  const bool dark = HXAThemeManager::sharedManager()->isDarkMode();
  const double grey = dark ? 0.25 : 0.9;
  const Color playedColour{grey, grey, grey, 1}, unplayedColour = colorFromHexString(dark ? "#2C2C2E" : "#EEEFF2");
  // Opened again and again (the later sheets show rows an earlier one had), with the played
  // pool growing between the openings.
  const std::vector<std::vector<std::int64_t>> pools = {{1}, {1, 3}, {1, 3, 2, 4}, {1, 3, 2, 4, 100000000}};
  for (const auto& pool : pools) {
    SCOPED_TRACE(testing::PrintToString(pool));
    screen->dbAlbum()->played_pool = pool;
    ASSERT_TRUE(robot().tap(screen->playView()->listBtn()));
    robot().settle();
    advance(0.5);
    std::weak_ptr<plat::kits::AlertSheet> sheet = screen->chapterSheet();
    ASSERT_FALSE(sheet.expired());
    auto table = sheetTable(sheet.lock()->view());
    ASSERT_TRUE(table);
    table->setContentOffset({0, 0});
    runUntilIdle();
    for (std::int64_t row = 0; row < 4; ++row) {
      SCOPED_TRACE(row);
      auto cell = table->cellForRowAtIndexPath(IndexPath::forRow(row, 0));
      ASSERT_TRUE(cell);
      auto title = std::dynamic_pointer_cast<Label>(cell->contentView()->viewWithTag(HXAPlayViewController::kTitleTag));
      ASSERT_TRUE(title);
      EXPECT_EQ(title->text(), "第" + std::to_string(row + 1) + "集");
      const bool played = std::find(pool.begin(), pool.end(), row + 1) != pool.end();
      ASSERT_TRUE(cell->contentView()->backgroundColor());
      EXPECT_EQ(*cell->contentView()->backgroundColor(), played ? playedColour : unplayedColour);
      auto cover = std::dynamic_pointer_cast<ImageView>(cell->contentView()->viewWithTag(HXAPlayViewController::kCoverTag));
      ASSERT_TRUE(cover);
      EXPECT_TRUE(advanceUntil([&] { return cover->image() != nullptr; }, 3)) << "no cover";
    }
    table.reset();
    sheet.lock()->close();
    robot().settle();
    advance(0.5);
    EXPECT_TRUE(sheet.expired());
  }
}

TEST_F(PlayerRowsTest, AnOpenChapterSheetFollowsTheThemeAndGoesWhenClosed) {
  storeHistory();
  installFakeMedia();
  start();
  auto screen = openPlayer();
  ASSERT_TRUE(waitFor([&] { return screen->allChapters() && !screen->allChapters()->empty(); }));
  robot().tap(screen->playView()->listBtn());
  robot().settle();
  std::weak_ptr<plat::kits::AlertSheet> sheet = screen->chapterSheet();
  ASSERT_FALSE(sheet.expired());
  auto table = sheetTable(sheet.lock()->view());
  ASSERT_TRUE(table);
  auto rowColour = [&] {
    auto cell = table->cellForRowAtIndexPath(IndexPath::forRow(1, 0));
    return cell && cell->backgroundColor() ? *cell->backgroundColor() : Color::clear();
  };
  // Rows drawn in the light theme turn dark with the theme, and back.
  const bool wasDark = HXAThemeManager::sharedManager()->isDarkMode();
  for (bool dark : {wasDark, !wasDark, wasDark}) {
    if (HXAThemeManager::sharedManager()->isDarkMode() != dark) HXAThemeManager::sharedManager()->toggleThemeMode();
    robot().settle();
    EXPECT_EQ(rowColour(), dark ? colorFromHexString("#2C2C2E") : Color::whiteColor()) << (dark ? "dark" : "light");
  }
  // Closed another way than by a row (a tap on the background), the sheet is not kept.
  table.reset();
  sheet.lock()->close();
  robot().settle();
  advance(0.5);
  EXPECT_FALSE(screen->chapterSheet());
  EXPECT_TRUE(sheet.expired());
}

}  // namespace
}  // namespace player_app_test
