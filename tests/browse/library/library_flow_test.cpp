// The library lists and the play history in the running app against the stand-in service:
// real SQLite rows in the app's sandbox, taps through hit testing, requests read from the
// service's log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "HXAAlbumGridCollectionCell.h"
#include "HXAAlbumGroupChapterCell.h"
#include "HXAAlbumGroupHeaderCell.h"
#include "HXAAppManager.h"
#include "HXAHomeDownloadViewController.h"
#include "HXAHomeFavoriteViewController.h"
#include "HXAHomeSubscribeViewController.h"
#include "HXALocalizationManager.h"
#include "HXALoginViewController.h"
#include "HXARequestTool.h"
#include "HXAPlayViewController.h"
#include "HXATabBarPlayView.h"
#include "HXAUserPlayHistoryViewController.h"
#include "app_service_fixture.h"
#include "plat/context.h"
#include "plat/json.h"
#include "plat/store/object_store.h"
#include "plat/strings.h"
#include "plat/ui/ui.h"

namespace {

using namespace plat::ui;
using plat::store::ObjectStore;

// Builds a fault with the given status and delay; fault(0, 3000) is used below for a service that
// answers after 3 s.
vexo::service::Fault fault(int status, int delayMs = 0) {
  vexo::service::Fault f;
  f.status = status;
  f.detail = "stand-in fault";
  f.delayMs = delayMs;
  f.count = -1;
  return f;
}

class LibraryFlowTest : public vexo_test::AppServiceTest {
 protected:
  // Consent and login come before launch, so the app starts logged in.
  void launchLoggedIn() {
    setConsent(true);
    logInAs("demo", "demo1234");
    launch();
  }
  // Writes one album row with saveOrUpdate. By default it is not subscribed, has a stamp of 0, is
  // not played and has an empty downloaded pool. The ASSERT here, inside a void helper, returns
  // from the helper, not from the test.
  static void album(const std::string& id, bool subscribe = false, std::int64_t subscribeTime = 0, bool played = false,
                    std::vector<std::int64_t> pool = {}) {
    HXADBAlbumModel a;
    a.album_id = id;
    a.title = "Album " + id;
    a.author = "Someone";
    a.status = "1";
    a.subscribe = subscribe;
    a.subscribe_time = subscribeTime;
    a.played = played;
    a.downloaded_pool = pool;
    ASSERT_TRUE(ObjectStore::shared().saveOrUpdate(a));
  }
  // The aggregate order is album, id, playTime, follow, download, played, path, title, so {"101",
  // i, t, true} is a favourite. A title of nullopt makes a chapter without a title.
  struct Ch {
    std::string album;
    std::int64_t id;
    std::int64_t playTime;
    bool follow = false, download = false, played = false;
    std::string path = "";
    std::optional<std::string> title = "Chapter";
  };
  // The index copies the chapter id. Played chapters get c_time 5000 and t_time 60000 and unplayed
  // ones 0, so the history test can see both times return to 0. A download path is stored only
  // when one is given.
  static void chapter(const Ch& c) {
    HXADBAlbumChaptersModel r;
    r.album_id = c.album;
    r.chapter_id = c.id;
    r.index = c.id;
    r.title = c.title;
    r.play_time = c.playTime;
    r.follow = c.follow;
    r.download = c.download;
    r.played = c.played;
    r.c_time = c.played ? 5000 : 0;
    r.t_time = c.played ? 60000 : 0;
    if (!c.path.empty()) r.download_path = c.path;
    ASSERT_TRUE(ObjectStore::shared().saveOrUpdate(r));
  }
  // Looks the chapter row up by album and chapter id, passed as bound values; nullptr when there
  // is no such row.
  static HXADBAlbumChaptersModel::Ptr row(const std::string& albumId, std::int64_t id) {
    auto rows = ObjectStore::shared().findAs<HXADBAlbumChaptersModel>(
        {"where BG_album_id=? and BG_chapter_id=?", {albumId, id}});
    return rows && !rows->empty() ? rows->front() : nullptr;
  }
  template <class T>
  std::shared_ptr<T> open(std::shared_ptr<T> page) {
    auto nav = robot().topController()->navigationController();
    EXPECT_TRUE(nav);
    nav->pushViewController(page, true);
    robot().settle();
    return page;
  }
  template <class Page>
  std::shared_ptr<HXAAlbumGroupHeaderCell> header(const std::shared_ptr<Page>& page, std::int64_t section) {
    return std::dynamic_pointer_cast<HXAAlbumGroupHeaderCell>(page->tableView()->cellForRowAtIndexPath({section, 0}));
  }
  template <class Page>
  bool tapRow(const std::shared_ptr<Page>& page, IndexPath ip) {
    page->tableView()->scrollToRowAtIndexPath(ip, TableViewScrollPosition::Middle, false);
    page->tableView()->layoutIfNeeded();
    auto cell = page->tableView()->cellForRowAtIndexPath(ip);
    if (!cell) return false;
    // The chapter row takes the tap on its title; the header row on its middle area.
    ViewPtr target = cell;
    if (auto h = std::dynamic_pointer_cast<HXAAlbumGroupHeaderCell>(cell)) target = h->middleAreaButton();
    const bool ok = robot().tap(target);
    robot().settle();
    return ok;
  }
  // Requires an action sheet on screen, taps the named action and lets the result settle.
  void confirmDelete(const std::string& action) {
    ASSERT_TRUE(sheet());
    ASSERT_TRUE(tapSheetAction(action));
    robot().settle();
  }
  // The params of the last request to the endpoint, or a null Json when it has none.
  static plat::Json params(const std::string& endpoint) { return lastRequest(endpoint).value("params", plat::Json()); }
};

TEST_F(LibraryFlowTest, FavouritesListSelectDeleteAndTellTheService) {
  launchLoggedIn();
  // 51 favourites over two catalogue albums; the oldest (101/1) falls outside the 50.
  album("101");
  album("102");
  for (std::int64_t i = 1; i <= 30; ++i) chapter({"101", i, 1000 + i, true});
  for (std::int64_t i = 1; i <= 21; ++i) chapter({"102", i, 2000 + i, true});
  auto page = open(HXAHomeFavoriteViewController::create());
  ASSERT_EQ(page->state().sectionCount(), 2);
  EXPECT_EQ(*page->state().group(0)->album->album_id, "102");
  EXPECT_EQ(page->state().totalChapterCount(), 50);
  EXPECT_EQ(page->state().group(1)->chapters.back()->chapter_id, 2);

  // A chapter tap plays with the history flag NO and pushes the player. The player asks the
  // service whether the chapter is a favourite, so the service holds it as one too.
  bool marked = false;
  // The chapter index goes to the service as JSON text, and waitFor blocks until the favourite is
  // stored there.
  HXARequestTool::issueFavoriteChapter("102", plat::Json("21"), true, [&](const plat::Json&) { marked = true; },
                                       [](const std::string&, const std::string&) {});
  ASSERT_TRUE(waitFor([&] { return marked; }));
  // Row 0 is the header; tapping its middle area expands the group, and row 1 is then the newest
  // chapter, 21.
  ASSERT_TRUE(tapRow(page, {0, 0}));
  ASSERT_TRUE(tapRow(page, {0, 1}));
  auto player = std::dynamic_pointer_cast<HXAPlayViewController>(robot().topController());
  ASSERT_TRUE(player);
  EXPECT_EQ(player->album_id_s(), "102");
  EXPECT_EQ(player->playIndex_s(), 21);
  EXPECT_FALSE(player->isHistoryPlay());
  player->navigationController()->popViewControllerAnimated(true);
  robot().settle();
  // The header's play button plays the group's first chapter, also while it is playing.
  ASSERT_TRUE(robot().tap(header(page, 0)->playButton()));
  robot().settle();
  ASSERT_EQ(robot().topController(), player);
  EXPECT_EQ(player->playIndex_s(), 21);
  player->navigationController()->popViewControllerAnimated(true);
  robot().settle();

  // Edit mode: a collapsed group's checkbox selects its 21 chapters.
  ASSERT_TRUE(robot().tap(page->headerView()->editButton()));
  robot().settle();
  EXPECT_TRUE(page->isEditMode());
  EXPECT_TRUE(HXAAppManager::sharedInstance()->tabBarPlayView()->isHidden());
  EXPECT_FALSE(page->editToolbar()->isHidden());
  // Delete with nothing selected shows nothing.
  ASSERT_TRUE(robot().tap(page->editToolbar()->deleteButton()));
  EXPECT_FALSE(sheet());
  ASSERT_TRUE(robot().tap(header(page, 0)->checkboxView()));
  EXPECT_EQ(page->state().selectedCount(), 21);
  EXPECT_EQ(page->editToolbar()->countLabel()->text(), plat::str::fmt(L("collection.selected_count"), 21));
  // Expanded, its rows show checked; deselecting one clears the header.
  ASSERT_TRUE(tapRow(page, {0, 0}));
  auto first = std::dynamic_pointer_cast<HXAAlbumGroupChapterCell>(page->tableView()->cellForRowAtIndexPath({0, 1}));
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->isChapterSelected());
  ASSERT_TRUE(tapRow(page, {0, 1}));
  EXPECT_EQ(page->state().selectedCount(), 20);
  EXPECT_FALSE(header(page, 0)->isHeaderSelected());
  // A reload collapses every group and keeps the selection.
  plat::Context::current().notifications().post("HXADataSyncStateDidComleteNotification", nullptr);
  EXPECT_FALSE(page->state().group(0)->isExpanded);
  EXPECT_EQ(page->state().selectedCount(), 20);
  // Select-all, and again with everything selected, clears.
  ASSERT_TRUE(robot().tap(page->editToolbar()->selectAllButton()));
  EXPECT_EQ(page->state().selectedCount(), 50);
  ASSERT_TRUE(robot().tap(page->editToolbar()->selectAllButton()));
  EXPECT_EQ(page->state().selectedCount(), 0);

  // Delete the 50 listed: one request each, the index as text; the 51st (101/1), never
  // listed so far, takes their place.
  ASSERT_TRUE(robot().tap(page->editToolbar()->selectAllButton()));
  ASSERT_TRUE(robot().tap(page->editToolbar()->deleteButton()));
  confirmDelete(L("common.delete"));
  EXPECT_FALSE(page->isEditMode());
  EXPECT_FALSE(HXAAppManager::sharedInstance()->tabBarPlayView()->isHidden());
  EXPECT_FALSE(row("102", 5)->follow);
  EXPECT_TRUE(row("101", 1)->follow);
  ASSERT_EQ(page->state().totalChapterCount(), 1);
  // 51 counts the 50 deletions plus the favourite marked at the start of the test.
  ASSERT_TRUE(waitFor([] { return requestCount("user_favorite") == 51; }, 2000));
  const auto p = params("user_favorite");
  EXPECT_TRUE(p["chapter_idx"].is_string());
  // The wrapper sends the flag as a JSON boolean.
  EXPECT_EQ(p["favorite"], false);

  // The last one against a slow service: the list is rebuilt at once, showing the empty state.
  service().control().setFault("user_favorite", fault(0, 3000));
  ASSERT_TRUE(robot().tap(page->headerView()->editButton()));
  ASSERT_TRUE(robot().tap(page->editToolbar()->selectAllButton()));
  ASSERT_TRUE(robot().tap(page->editToolbar()->deleteButton()));
  confirmDelete(L("common.delete"));
  EXPECT_EQ(page->state().sectionCount(), 0);
  EXPECT_FALSE(page->emptyStateView()->isHidden());
  EXPECT_TRUE(page->tableView()->isHidden());
  EXPECT_FALSE(row("101", 1)->follow);
  // 52: the single deletion just made.
  ASSERT_TRUE(waitFor([] { return requestCount("user_favorite") == 52; }, 2000));
  EXPECT_TRUE(toastTexts().empty());
}

TEST_F(LibraryFlowTest, TheHeaderRowsCoverAndPlayButtonTakeNoTapsInEditMode) {
  launchLoggedIn();
  album("101");
  chapter({"101", 1, 100, true});
  chapter({"101", 2, 200, true});
  auto page = open(HXAHomeFavoriteViewController::create());
  ASSERT_EQ(page->state().sectionCount(), 1);
  // Outside edit mode the cover opens the album page and the play button the player. In edit mode
  // both turn off touch handling, so the tap reaches the row below, which neither pushes nor
  // expands. Only the middle area still toggles expansion.
  struct Case {
    const char* name;
    bool editing;
    std::function<ButtonPtr()> button;
    const char* pushed;  // the screen on top afterwards, nullptr: the list itself
    bool expands;        // checked for the buttons that take the tap
  };
  // In edit mode the cover and play buttons take no touches: the tap reaches the row below.
  const Case cases[] = {
      {"cover", false, [&] { return header(page, 0)->coverButton(); }, "HXAAlbumViewController", false},
      {"play", false, [&] { return header(page, 0)->playButton(); }, "HXAPlayViewController", false},
      {"cover in edit mode", true, [&] { return header(page, 0)->coverButton(); }, nullptr, false},
      {"play in edit mode", true, [&] { return header(page, 0)->playButton(); }, nullptr, false},
      {"middle area in edit mode", true, [&] { return header(page, 0)->middleAreaButton(); }, nullptr, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Edit mode is toggled only when a case needs the other state; the cases are ordered so it is
    // entered once.
    if (page->isEditMode() != c.editing) {
      ASSERT_TRUE(robot().tap(page->headerView()->editButton()));
    }
    robot().settle();
    const bool expanded = page->state().group(0)->isExpanded;
    auto button = c.button();
    // A button takes touches exactly when the page is not editing or the case expects it to expand
    // the group.
    EXPECT_EQ(button->isUserInteractionEnabled(), !c.editing || c.expands);
    robot().tap(button);
    robot().settle();
    if (c.pushed) {
      EXPECT_EQ(robot().topController()->className(), c.pushed);
      // Returns to the list without animation before the next case.
      robot().topController()->navigationController()->popViewControllerAnimated(false);
      robot().settle();
    } else {
      EXPECT_EQ(robot().topController(), page);
    }
    // Expansion is checked only for buttons that take the tap: the middle area flips it, and the
    // cover and play button leave it as it was.
    if (!c.editing || c.expands) {
      EXPECT_EQ(page->state().group(0)->isExpanded, c.expands ? !expanded : expanded);
    }
    // No tap in any case selects a chapter.
    EXPECT_EQ(page->state().selectedCount(), 0);
  }
}

TEST_F(LibraryFlowTest, AFailingFavouriteRequestChangesNothingAndLeavingEndsEditMode) {
  launchLoggedIn();
  service().control().setFault("user_favorite", fault(500));
  album("101");
  chapter({"101", 1, 100, true});
  chapter({"101", 2, 200, true});
  // A favourite without an album row is never listed.
  chapter({"ghost", 1, 900, true});
  auto page = open(HXAHomeFavoriteViewController::create());
  ASSERT_EQ(page->state().sectionCount(), 1);
  ASSERT_TRUE(robot().tap(page->headerView()->editButton()));
  ASSERT_TRUE(tapRow(page, {0, 0}));
  // Row 1 is chapter 2, the newer at 200, so row 2 selects chapter 1.
  ASSERT_TRUE(tapRow(page, {0, 2}));
  ASSERT_TRUE(robot().tap(page->editToolbar()->deleteButton()));
  confirmDelete(L("common.delete"));
  ASSERT_TRUE(waitFor([] { return requestCount("user_favorite") == 1; }, 2000));
  runUntilIdle();
  const auto sent = params("user_favorite");
  EXPECT_EQ(sent["album_id"], "101");
  EXPECT_EQ(sent["chapter_idx"], "1");
  EXPECT_EQ(sent["favorite"], false);
  // The local row is updated although the service answered 500, and the page shows no toast.
  EXPECT_FALSE(row("101", 1)->follow);
  EXPECT_TRUE(row("101", 2)->follow);
  EXPECT_TRUE(toastTexts().empty());
  EXPECT_EQ(page->state().totalChapterCount(), 1);

  ASSERT_TRUE(robot().tap(page->headerView()->editButton()));
  ASSERT_TRUE(page->isEditMode());
  page->navigationController()->popViewControllerAnimated(true);
  robot().settle();
  // Popping while in edit mode ends it and hides the toolbar.
  EXPECT_FALSE(page->isEditMode());
  EXPECT_TRUE(page->editToolbar()->isHidden());
}

TEST_F(LibraryFlowTest, StaleSelectionAfterASyncReloadDeletesOnlyTheChosenRows) {
  launchLoggedIn();
  album("101");
  album("102");
  chapter({"101", 1, 100, true});
  chapter({"101", 2, 200, true});
  auto page = open(HXAHomeFavoriteViewController::create());
  ASSERT_TRUE(robot().tap(page->headerView()->editButton()));
  ASSERT_TRUE(tapRow(page, {0, 0}));
  ASSERT_TRUE(tapRow(page, {0, 2}));  // 101/1
  // A newer favourite in another album comes first after the sync's reload.
  chapter({"102", 7, 900, true});
  plat::Context::current().notifications().post("HXADataSyncStateDidComleteNotification", nullptr);
  ASSERT_EQ(*page->state().group(0)->album->album_id, "102");
  ASSERT_TRUE(robot().tap(page->editToolbar()->deleteButton()));
  confirmDelete(L("common.delete"));
  ASSERT_TRUE(waitFor([] { return requestCount("user_favorite") == 1; }, 2000));
  EXPECT_FALSE(row("101", 1)->follow);
  EXPECT_TRUE(row("101", 2)->follow);
  EXPECT_TRUE(row("102", 7)->follow);
  EXPECT_EQ(params("user_favorite")["album_id"], "101");
}

TEST_F(LibraryFlowTest, DownloadRemovalClearsBothRowsAndKeepsTheFile) {
  launchLoggedIn();
  // A real file under the sandbox's documents; the deletion must leave it in place.
  const auto file = plat::Context::current().sandbox().documents() / "dche" / "101_3.wav";
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << "audio";
  album("101", false, 0, false, {3, 4});
  // Positional fields: not a favourite, downloaded, not played, with this file as its path.
  chapter({"101", 3, 100, false, true, false, file.string()});
  chapter({"101", 4, 200, false, true, false, file.string() + "4"});
  auto page = open(HXAHomeDownloadViewController::create());
  ASSERT_EQ(page->state().totalChapterCount(), 2);
  // The measured row is the group header row.
  EXPECT_DOUBLE_EQ(page->tableView()->rectForRowAtIndexPath({0, 0}).height(), 104);
  ASSERT_TRUE(robot().tap(page->headerView()->editButton()));
  ASSERT_TRUE(tapRow(page, {0, 0}));
  // Chapter 4 is newer (200), so row 1 is chapter 4 and row 2 is chapter 3.
  ASSERT_TRUE(tapRow(page, {0, 2}));  // chapter 3
  ASSERT_TRUE(robot().tap(page->editToolbar()->deleteButton()));
  confirmDelete(L("common.delete"));
  auto r = row("101", 3);
  EXPECT_FALSE(r->download);
  EXPECT_EQ(r->download_path, "");
  EXPECT_TRUE(row("101", 4)->download);
  // Chapter 3 leaves the album's pool and only 4 remains. The file stays, and no favourite request
  // is sent.
  EXPECT_EQ(HXADBAlbumModel::getAlbumByAlbumId("101")->downloaded_pool, (std::vector<std::int64_t>{4}));
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_EQ(requestCount("user_favorite"), 0);
  // Deletions survive a restart.
  relaunch();
  EXPECT_FALSE(row("101", 3)->download);
}

TEST_F(LibraryFlowTest, SubscriptionsBadgeOpenRenewsToggleKeepsSelectionAndUnsubscribe) {
  launchLoggedIn();
  // The service holds the same subscriptions (the album page asks it).
  int subscribed = 0;
  // Three subscribe requests make the service agree with the local rows; they count toward
  // user_subscribe below.
  for (const char* id : {"101", "102", "103"})
    HXARequestTool::issueSubscribeAlbum(id, true, [&](const plat::Json&) { ++subscribed; },
                                        [](const std::string&, const std::string&) {});
  ASSERT_TRUE(waitFor([&] { return subscribed == 3; }));
  auto page = open(HXAHomeSubscribeViewController::create());
  EXPECT_FALSE(page->emptyStateView()->isHidden());
  // Stamped now, as the clock reads while the page reloads.
  const std::int64_t now = plat::Context::current().clock().wallMs();
  album("101", true, now - 86399999);
  album("102", true, now - 86400000);
  album("103", true, 0);
  plat::Context::current().notifications().post("HXADataSyncStateDidComleteNotification", nullptr);
  page->collectionView()->layoutIfNeeded();
  ASSERT_EQ(page->albums().size(), 3u);
  EXPECT_EQ(*page->albums()[0]->album_id, "101");
  auto badge = [&](std::int64_t item) {
    auto cell = std::dynamic_pointer_cast<HXAAlbumGridCollectionCell>(page->collectionView()->cellForItemAtIndexPath({0, item}));
    return cell && cell->showUpdateBadge();
  };
  EXPECT_FALSE(badge(0));
  EXPECT_TRUE(badge(1));
  EXPECT_FALSE(badge(2));

  // Opening 102 renews its stamp: no badge, first on the next appearance.
  const std::int64_t beforeTap = plat::Context::current().clock().wallMs();
  // The badge clears at the tap, before the push. The stamp renewed to at least beforeTap puts 102
  // first on return.
  ASSERT_TRUE(robot().tap(page->collectionView()->cellForItemAtIndexPath({0, 1})));
  EXPECT_FALSE(badge(1));
  robot().settle();
  EXPECT_EQ(robot().topController()->className(), "HXAAlbumViewController");
  EXPECT_GE(HXADBAlbumModel::getAlbumByAlbumId("102")->subscribe_time, beforeTap);
  robot().topController()->navigationController()->popViewControllerAnimated(true);
  robot().settle();
  EXPECT_EQ(*page->albums()[0]->album_id, "102");
  EXPECT_FALSE(badge(0));

  // The grid/list toggle keeps edit mode and the selection.
  ASSERT_TRUE(robot().tap(page->headerView()->editButton()));
  // The order is now 102, 101, 103, so item 2 is 103.
  ASSERT_TRUE(robot().tap(page->collectionView()->cellForItemAtIndexPath({0, 2})));
  ASSERT_TRUE(robot().tap(page->headerView()->layoutToggleButton()));
  robot().settle();
  EXPECT_FALSE(page->headerView()->isGridLayout());
  EXPECT_TRUE(page->isEditMode());
  EXPECT_TRUE(page->state().isSelected(2));
  ASSERT_TRUE(robot().tap(page->collectionView()->cellForItemAtIndexPath({0, 0})));
  // The selection keeps tap order: 103, then 102 at item 0.
  EXPECT_EQ(page->state().chosen(), (std::vector<std::string>{"103", "102"}));
  ASSERT_TRUE(robot().tap(page->editToolbar()->deleteButton()));
  confirmDelete(L("subscribe.unsubscribe"));
  // 5: the three subscribe requests plus two unsubscribes.
  ASSERT_TRUE(waitFor([] { return requestCount("user_subscribe") == 5; }, 2000));
  // The wrapper sends the flag as a JSON boolean.
  EXPECT_EQ(params("user_subscribe")["subscribe"], false);
  EXPECT_FALSE(HXADBAlbumModel::getAlbumByAlbumId("102")->subscribe);
  // 103's stamp returns to 0, 101 stays subscribed, and the list keeps one album.
  EXPECT_EQ(HXADBAlbumModel::getAlbumByAlbumId("103")->subscribe_time, 0);
  EXPECT_TRUE(HXADBAlbumModel::getAlbumByAlbumId("101")->subscribe);
  ASSERT_EQ(page->albums().size(), 1u);
}

TEST_F(LibraryFlowTest, SubscriptionsSelectAllClearsAgainAndUnsubscribesEveryAlbum) {
  launchLoggedIn();
  int subscribed = 0;
  for (const char* id : {"101", "102", "103"})
    HXARequestTool::issueSubscribeAlbum(id, true, [&](const plat::Json&) { ++subscribed; },
                                        [](const std::string&, const std::string&) {});
  ASSERT_TRUE(waitFor([&] { return subscribed == 3; }));
  // All three are stamped 1000, so all three are listed.
  for (const char* id : {"101", "102", "103"}) album(id, true, 1000);
  auto page = open(HXAHomeSubscribeViewController::create());
  ASSERT_EQ(page->albums().size(), 3u);
  auto mini = HXAAppManager::sharedInstance()->tabBarPlayView();
  // Made visible so the test can see edit mode hide it and the end of editing restore it.
  mini->setHidden(false);
  ASSERT_TRUE(robot().tap(page->headerView()->editButton()));
  robot().settle();
  const auto bar = page->editToolbar();
  // Select-all, then again with everything selected: the title and the count follow.
  struct Step {
    std::int64_t selected;
    const char* title;
  } steps[] = {{3, "collection.deselect_all"}, {0, "collection.select_all"}, {3, "collection.deselect_all"}};
  for (const auto& st : steps) {
    ASSERT_TRUE(robot().tap(bar->selectAllButton()));
    EXPECT_EQ(page->state().chosen().size(), static_cast<std::size_t>(st.selected));
    EXPECT_EQ(bar->selectAllButton()->currentTitle().value_or(""), L(st.title));
    EXPECT_EQ(bar->deleteButton()->isEnabled(), st.selected > 0);
  }
  const int before = requestCount("user_subscribe");
  ASSERT_TRUE(robot().tap(bar->deleteButton()));
  confirmDelete(L("subscribe.unsubscribe"));
  // Three unsubscribes on top of the requests counted before.
  ASSERT_TRUE(waitFor([&] { return requestCount("user_subscribe") == before + 3; }, 2000));
  EXPECT_EQ(params("user_subscribe")["subscribe"], false);
  for (const char* id : {"101", "102", "103"}) EXPECT_FALSE(HXADBAlbumModel::getAlbumByAlbumId(id)->subscribe) << id;
  EXPECT_TRUE(page->albums().empty());
  EXPECT_FALSE(page->emptyStateView()->isHidden());
  EXPECT_FALSE(page->isEditMode());
  // After 0.5 s the toolbar's slide-out has ended, so it is hidden and the mini player is back.
  advance(0.5);
  EXPECT_TRUE(bar->isHidden());
  EXPECT_FALSE(mini->isHidden());
}

TEST_F(LibraryFlowTest, EmptyStateOpensLoginWhenLoggedOutAndFollowsTheLoginNotification) {
  // Launched without logging in.
  setConsent(true);
  launch();
  // Logged out: the login stack; the page is pushed on it.
  auto page = open(HXAHomeFavoriteViewController::create());
  EXPECT_FALSE(page->emptyStateView()->isHidden());
  EXPECT_EQ(page->emptyStateView()->iconName(), "lock.circle");
  ASSERT_TRUE(robot().tap(page->emptyStateView()->actionButton()));
  robot().settle();
  auto login = std::dynamic_pointer_cast<HXALoginViewController>(robot().topController());
  ASSERT_TRUE(login);
  // The login screen has a back button because it was pushed over the page.
  EXPECT_TRUE(login->showBackButton());
  login->navigationController()->popViewControllerAnimated(true);
  robot().settle();
  logInAs("demo", "demo1234");
  // Logging in alone does not notify the page; the notification is posted by hand, after which the
  // icon changes to "heart".
  plat::Context::current().notifications().post("HXAUserLoginStateDidChangeNotification", nullptr);
  EXPECT_EQ(page->emptyStateView()->iconName(), "heart");
}

TEST_F(LibraryFlowTest, DoneThenEditAtOnceKeepsTheEditBarAndLeavingEndsEditModeWithTheMiniPlayerBack) {
  struct Row {
    const char* name;
    std::function<ViewControllerPtr()> make;
    std::function<ButtonPtr(const ViewControllerPtr&)> editButton;
    std::function<std::shared_ptr<HXAEditToolbar>(const ViewControllerPtr&)> bar;
    std::function<bool(const ViewControllerPtr&)> editing;
  };
  using Fav = HXAHomeFavoriteViewController;
  using History = HXAUserPlayHistoryViewController;
  // One row per page type, each with its own accessors; the same steps run on both.
  const Row rows[] = {
      {"favourites", [] { return Fav::create(); },
       [](const ViewControllerPtr& p) { return std::static_pointer_cast<Fav>(p)->headerView()->editButton(); },
       [](const ViewControllerPtr& p) { return std::static_pointer_cast<Fav>(p)->editToolbar(); },
       [](const ViewControllerPtr& p) { return std::static_pointer_cast<Fav>(p)->isEditMode(); }},
      {"play history", [] { return History::create(); },
       [](const ViewControllerPtr& p) { return std::static_pointer_cast<History>(p)->editButton(); },
       [](const ViewControllerPtr& p) { return std::static_pointer_cast<History>(p)->editToolbar(); },
       [](const ViewControllerPtr& p) { return std::static_pointer_cast<History>(p)->isEditMode(); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // TearDown then SetUp gives each row a fresh app, store and service.
    TearDown();
    SetUp();
    launchLoggedIn();
    album("101", false, 0, true);
    // One played favourite chapter, so both the favourites and the history list a row.
    chapter({"101", 1, 100, true, false, true});
    auto mini = HXAAppManager::sharedInstance()->tabBarPlayView();
    auto page = open(row.make());
    mini->setHidden(false);
    auto bar = row.bar(page);
    ASSERT_TRUE(robot().tap(row.editButton(page)));
    robot().settle();
    ASSERT_TRUE(row.editing(page));
    EXPECT_FALSE(bar->isHidden());
    EXPECT_TRUE(mini->isHidden());

    // Done, then Edit again before the bar's 0.3 s slide-out has ended: the bar stays.
    ASSERT_TRUE(robot().tap(row.editButton(page)));
    advance(0.1);
    ASSERT_TRUE(robot().tap(row.editButton(page)));
    advance(0.6);
    ASSERT_TRUE(row.editing(page));
    EXPECT_FALSE(bar->isHidden());
    EXPECT_EQ(bar->transform(), Transform::identity());
    EXPECT_TRUE(robot().tap(bar->selectAllButton()));

    // Leaving the page ends edit mode, hides the bar and brings the mini player back.
    page->navigationController()->popViewControllerAnimated(true);
    robot().settle();
    advance(0.5);
    EXPECT_FALSE(row.editing(page));
    EXPECT_TRUE(bar->isHidden());
    EXPECT_FALSE(mini->isHidden());
  }
}

TEST_F(LibraryFlowTest, EmptyStateButtonStaysWholeAcrossALanguageChangeAndOpensTheCategoryList) {
  struct Row {
    const char* name;
    std::function<ViewControllerPtr()> make;
    std::function<std::shared_ptr<HXAEmptyStateView>(const ViewControllerPtr&)> empty;
  };
  const Row rows[] = {
      {"subscriptions", [] { return HXAHomeSubscribeViewController::create(); },
       [](const ViewControllerPtr& p) { return std::static_pointer_cast<HXAHomeSubscribeViewController>(p)->emptyStateView(); }},
      {"favourites", [] { return HXAHomeFavoriteViewController::create(); },
       [](const ViewControllerPtr& p) { return std::static_pointer_cast<HXAHomeFavoriteViewController>(p)->emptyStateView(); }},
      {"downloads", [] { return HXAHomeDownloadViewController::create(); },
       [](const ViewControllerPtr& p) { return std::static_pointer_cast<HXAHomeDownloadViewController>(p)->emptyStateView(); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    TearDown();
    SetUp();
    launchLoggedIn();
    auto page = open(row.make());
    auto empty = row.empty(page);
    ASSERT_FALSE(empty->isHidden());
    const double before = empty->frame().height();
    // The English texts take more lines than the base table's.
    HXALocalizationManager::sharedManager()->setCurrentLanguage(2);
    robot().settle();
    EXPECT_GT(empty->frame().height(), before);
    const Rect button = empty->actionButton()->frame();
    EXPECT_DOUBLE_EQ(button.maxY(), empty->bounds().height());
    // The button's title key follows the row's name.
    EXPECT_EQ(empty->actionButton()->currentTitle().value_or(""), L(row.name == std::string("subscriptions")
                                                                      ? "empty.subscribe.button"
                                                                      : row.name == std::string("favourites")
                                                                            ? "empty.favorite.button"
                                                                            : "empty.download.button"));
    ASSERT_TRUE(robot().tap(empty->actionButton()));
    robot().settle();
    EXPECT_EQ(robot().topController()->className(), "HXATypeListViewController");
  }
}

TEST_F(LibraryFlowTest, HistoryShowsFiftyPlaysResumingAndDeletesOnlyItsOwnRows) {
  launchLoggedIn();
  album("101", false, 0, true);
  // 60 played chapters with play times 1001 to 1060, so 101 heads the history.
  for (std::int64_t i = 1; i <= 60; ++i) chapter({"101", i, 1000 + i, false, false, true});
  // Album ids with single quotes; deletion must match them as plain values and touch only the
  // chosen row.
  album("o'brien", false, 0, true);
  chapter({"o'brien", 1, 500, false, false, true});
  album("x' OR '1'='1", false, 0, true);
  chapter({"x' OR '1'='1", 1, 400, false, false, true});
  chapter({"x' OR '1'='1", 2, 300, false, false, true});
  // Never listed: no title, chapter id 0.
  album("104", false, 0, true);
  // A chapter with no title and one with chapter id 0; neither is listed, so 104 adds no section.
  chapter({"104", 1, 5000, false, false, true, "", std::nullopt});
  chapter({"104", 0, 5001, false, false, true});
  auto page = open(HXAUserPlayHistoryViewController::create());
  ASSERT_EQ(page->state().sectionCount(), 3);
  // Of the 60, only the 50 newest are shown.
  EXPECT_EQ(page->state().group(0)->chapters.size(), 50u);
  EXPECT_FALSE(page->editButton()->isHidden());

  // A row resumes with the history flag YES.
  ASSERT_TRUE(tapRow(page, {0, 0}));
  // Row 1 is the newest chapter, 60.
  ASSERT_TRUE(tapRow(page, {0, 1}));
  auto player = std::dynamic_pointer_cast<HXAPlayViewController>(robot().topController());
  ASSERT_TRUE(player);
  EXPECT_TRUE(player->isHistoryPlay());
  EXPECT_EQ(player->playIndex_s(), 60);
  player->navigationController()->popViewControllerAnimated(true);
  robot().settle();
  ASSERT_EQ(page->state().sectionCount(), 3);

  // All 50 shown chapters of 101: they and the album leave the history, 10 stay played.
  ASSERT_TRUE(robot().tap(page->editButton()));
  // The checkbox selects the 50 shown chapters.
  ASSERT_TRUE(robot().tap(header(page, 0)->checkboxView()));
  EXPECT_EQ(page->state().selectedCount(), 50);
  // Part of the quoted album.
  ASSERT_TRUE(tapRow(page, {2, 0}));
  // Section 2 is the quoted album (400 and 300, after o'brien at 500). Row 1 is its chapter 1, the
  // newer.
  ASSERT_TRUE(tapRow(page, {2, 1}));
  ASSERT_TRUE(robot().tap(page->editToolbar()->deleteButton()));
  confirmDelete(L("common.delete"));
  EXPECT_FALSE(page->isEditMode());
  // Chapters 1 to 10 were never shown and stay played; each of the 50 deleted has both times back
  // at 0.
  std::int64_t stillPlayed = 0;
  for (std::int64_t i = 1; i <= 60; ++i) {
    auto r = row("101", i);
    if (r->played) {
      ++stillPlayed;
    } else {
      EXPECT_EQ(r->c_time, 0);
      EXPECT_EQ(r->t_time, 0);
    }
  }
  EXPECT_EQ(stillPlayed, 10);
  EXPECT_FALSE(HXADBAlbumModel::getAlbumByAlbumId("101")->played);
  EXPECT_FALSE(row("x' OR '1'='1", 1)->played);
  EXPECT_TRUE(row("x' OR '1'='1", 2)->played);
  EXPECT_TRUE(HXADBAlbumModel::getAlbumByAlbumId("x' OR '1'='1")->played);
  EXPECT_TRUE(row("o'brien", 1)->played);
  EXPECT_TRUE(HXADBAlbumModel::getAlbumByAlbumId("o'brien")->played);
  // Two sections remain: o'brien and the quoted album with its chapter 2.
  ASSERT_EQ(page->state().sectionCount(), 2);
}

}  // namespace
