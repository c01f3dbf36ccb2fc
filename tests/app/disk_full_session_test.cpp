// The library file's disk fills (or fails) while the app runs: the person is told once, and what
// they did meanwhile (positions, a subscription, a setting, the sync's rows) reaches the file
// once it takes writes again. The disk is an SQLite file layer whose writes fail on demand.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "AppDelegate.h"
#include "HXAAlbumViewController.h"
#include "HXAAppManager.h"
#include "HXADataSyncManager.h"
#include "HXAPlayControlView.h"
#include "HXAPlayControlViewController.h"
#include "HXAPlayViewController.h"
#include "HXARequestTool.h"
#include "HXATabBarPlayView.h"
#include "BHPlayView.h"
#include "player_app_fixture.h"
#include "plat/context.h"
#include "plat/json.h"
#include "plat/json_depth.h"
#include "plat/kits/stepper.h"
#include "plat/store/object_store.h"
#include "plat/strings.h"
#include "plat_test/faulty_disk.h"
#include "vexo/db/HXADBAlbumChaptersModel.h"
#include "vexo/db/HXADBAlbumModel.h"
#include "vexo/db/HXADatabaseManager.h"

namespace {

using Fault = plat_test::FaultyDisk::Fault;
using plat::store::ObjectStore;
using plat::store::SqlValue;

// The history's album (chapters of 90 s); the demo user is not subscribed to it.
constexpr const char* kAlbum = "102";

class DiskFullSessionTest;

struct Case {
  const char* name;
  Fault fault;
  // What the person does while the disk is full; the app is launched, logged in, with chapter 1
  // of the album played to 30 s.
  std::function<void(DiskFullSessionTest&)> act;
  // What they go on doing once they have confirmed the notice, the disk still full.
  std::function<void(DiskFullSessionTest&)> more;
  // The first save after the disk has room again; none: the store's own retry.
  std::function<void(DiskFullSessionTest&)> nextSave;
  // What the file holds then.
  std::function<void(DiskFullSessionTest&)> check;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DiskFullSessionTest : public player_app_test::PlayerAppTest, public ::testing::WithParamInterface<Case> {
 public:
  // For the cases' steps.
  using AppServiceTest::advance;
  using AppServiceTest::advanceUntil;
  using AppServiceTest::robot;
  using AppServiceTest::runUntilIdle;
  using AppServiceTest::waitFor;
  using PlayerAppTest::album;
  using PlayerAppTest::chapter;
  using PlayerAppTest::mini;
  using PlayerAppTest::player;

  void SetUp() override {
    PlayerAppTest::SetUp();
    storeHistory();  // chapter 1 played to 30 s: the mini player offers it
    installFakeMedia();
    start();
    auto sync = HXADataSyncManager::sharedInstance();
    ASSERT_TRUE(waitFor(
        [&] {
          return sync->getSyncStatus(HXADataSyncManager::kSyncTypeSubscriptions) == HXADataSyncManager::kStatusDone &&
                 sync->getSyncStatus(HXADataSyncManager::kSyncTypeFavorites) == HXADataSyncManager::kStatusDone;
        },
        20000))
        << "the launch's sync";
    runUntilIdle();
  }

  // A value as the file holds it, read on a connection of its own.
  SqlValue fileValue(const std::string& sql, const std::vector<SqlValue>& args = {}) {
    ObjectStore file;
    file.setDirectory(ctx().sandbox().documents());
    file.setDatabaseName(HXADatabaseManager::kDatabaseName);
    auto rows = file.execute(sql, args);
    if (!rows || rows->empty() || rows->front().empty()) return std::monostate{};
    return rows->front().begin()->second;
  }
  std::int64_t fileInteger(const std::string& sql, const std::vector<SqlValue>& args = {}) {
    auto v = fileValue(sql, args);
    return std::holds_alternative<std::int64_t>(v) ? std::get<std::int64_t>(v) : -1;
  }

  std::shared_ptr<HXAAlbumViewController> openAlbumPage() {
    auto page = HXAAlbumViewController::initWithAlbumId(kAlbum);
    auto top = robot().topController();
    if (!top || !top->navigationController()) return nullptr;
    top->navigationController()->pushViewController(page, true);
    robot().settle();
    if (!waitFor([&] { return page->model().album && page->model().dbAlbum && page->subscribeBtn(); })) return nullptr;
    runUntilIdle();
    return page;
  }
  // The mini player's chapter resumes in the player.
  void openPlayer() {
    robot().tap(mini()->tapButton());
    robot().settle();
    ASSERT_TRUE(advanceUntil([&] { return player()->getIsPlaying(); }, 5));
  }

  plat_test::FaultyDisk disk;  // made before the app opens its database (in SetUp), gone after
};

TEST_P(DiskFullSessionTest, TheFullDiskIsToldOnceAndTheSessionsChangesAreWrittenOnceItHasRoom) {
  const auto& c = GetParam();
  ASSERT_FALSE(sheet());
  disk.setFault(c.fault);
  c.act(*this);
  ASSERT_FALSE(HasFatalFailure());
  runUntilIdle();
  ASSERT_GT(disk.failedWrites(), 0) << "the action wrote nothing";

  // Told once, with the words for the fault.
  if (auto notice = sheet()) {
    const auto file = (ctx().sandbox().documents() / "vexo.db").string();
    const auto reason = L(c.fault == Fault::Full ? "database.unavailable_disk_full" : "database.write_failed_io");
    EXPECT_EQ(notice->contentText(), plat::str::fmt(L("database.write_failed"), file, reason));
    ASSERT_TRUE(tapSheetAction(L("common.confirm")));
  } else {
    ADD_FAILURE() << "no notice";
  }
  // More writes fail meanwhile (the person's, the store's retries): no second notice.
  const int failedBefore = disk.failedWrites();
  if (c.more) c.more(*this);
  ASSERT_FALSE(HasFatalFailure());
  advance(ObjectStore::kRetrySeconds * 2);
  runUntilIdle();
  EXPECT_GT(disk.failedWrites(), failedBefore);
  EXPECT_FALSE(sheet()) << "told once";

  disk.setFault(Fault::None);
  if (c.nextSave) c.nextSave(*this);
  else advance(ObjectStore::kRetrySeconds);
  runUntilIdle();
  c.check(*this);
  EXPECT_FALSE(sheet());
}

// The person's changes of each kind.
void playChapterTwo(DiskFullSessionTest& t) {
  // A chapter not played before: its row is made while the disk is full; its position is stored
  // every ten seconds or so.
  t.player()->play(DiskFullSessionTest::album(kAlbum, "山海异闻录"), DiskFullSessionTest::chapter(kAlbum, 2), false);
  ASSERT_TRUE(t.advanceUntil([&] { return t.player()->getIsPlaying(); }, 5));
  t.advance(25);
}

void pause(DiskFullSessionTest& t) {
  ASSERT_TRUE(t.robot().tap(t.mini()->playPauseButton()));
  t.runUntilIdle();
  ASSERT_FALSE(t.player()->getIsPlaying());
}

void positionsKept(DiskFullSessionTest& t) {
  const std::int64_t chapter = DiskFullSessionTest::chapter(kAlbum, 2)->chapter_id;
  const std::vector<SqlValue> key{std::string(kAlbum), chapter};
  EXPECT_GE(t.fileInteger("select BG_c_time from chapter where BG_album_id=? and BG_chapter_id=?", key), 25000);
  EXPECT_EQ(t.fileInteger("select BG_t_time from chapter where BG_album_id=? and BG_chapter_id=?", key), 90000);
  EXPECT_EQ(t.fileInteger("select BG_played from chapter where BG_album_id=? and BG_chapter_id=?", key), 1);
  EXPECT_EQ(t.fileInteger("select BG_played_index from album where BG_album_id=?", {std::string(kAlbum)}), 2);
  auto pool = t.fileValue("select BG_played_pool from album where BG_album_id=?", {std::string(kAlbum)});
  EXPECT_EQ(plat::parseJson(std::holds_alternative<std::string>(pool) ? std::get<std::string>(pool) : ""),
            plat::Json::array({1, 2}));
  // Chapter 1's earlier position is still there.
  EXPECT_EQ(t.fileInteger("select BG_c_time from chapter where BG_album_id=? and BG_chapter_id=?",
                          {std::string(kAlbum), DiskFullSessionTest::chapter(kAlbum, 1)->chapter_id}),
            30000);
}

void subscribe(DiskFullSessionTest& t) {
  t.disk.setFault(Fault::None);  // the page's own row is made before
  auto page = t.openAlbumPage();
  ASSERT_TRUE(page);
  ASSERT_FALSE(page->model().isSubscribed);
  t.disk.setFault(t.GetParam().fault);
  t.robot().tap(page->subscribeBtn());
  ASSERT_TRUE(t.waitFor([&] { return page->model().isSubscribed; }));
}

void subscriptionKept(DiskFullSessionTest& t) {
  EXPECT_EQ(t.fileInteger("select BG_subscribe from album where BG_album_id=?", {std::string(kAlbum)}), 1);
  EXPECT_GT(t.fileInteger("select BG_subscribe_time from album where BG_album_id=?", {std::string(kAlbum)}), 0);
}

const Case kCases[] = {
    {"PositionsDuringPlay", Fault::Full, playChapterTwo, pause,
     // The next save: the chapter plays on a little and is paused again.
     [](DiskFullSessionTest& t) {
       t.robot().tap(t.mini()->playPauseButton());
       t.advance(1);
       t.robot().tap(t.mini()->playPauseButton());
     },
     positionsKept},
    {"ASubscription", Fault::Full, subscribe, nullptr, nullptr, subscriptionKept},
    {"ASetting", Fault::Full,
     [](DiskFullSessionTest& t) {
       t.disk.setFault(Fault::None);
       t.openPlayer();
       ASSERT_FALSE(t.HasFatalFailure());
       t.robot().tap(t.player()->playView()->moreBtn());
       t.robot().settle();
       auto settings = std::dynamic_pointer_cast<HXAPlayControlViewController>(t.robot().topController());
       ASSERT_TRUE(settings);
       t.disk.setFault(Fault::Full);
       t.robot().tap(settings->controlView()->speedBtn()->increaseButton());
       t.robot().tap(settings->controlView()->controlBtn());
       t.robot().settle();
     },
     nullptr, nullptr,
     [](DiskFullSessionTest& t) {
       auto speed = t.fileValue("select BG_speed from album where BG_album_id=?", {std::string(kAlbum)});
       ASSERT_TRUE(std::holds_alternative<double>(speed));
       EXPECT_DOUBLE_EQ(std::get<double>(speed), 1.25);
     }},
    {"TheSyncsRows", Fault::Full,
     [](DiskFullSessionTest& t) {
       // The account subscribed to one more album elsewhere; the lists are synced again.
       bool subscribed = false;
       HXARequestTool::issueSubscribeAlbum("103", true, [&](const plat::Json&) { subscribed = true; },
                                           [](const std::string&, const std::string&) {});
       ASSERT_TRUE(t.waitFor([&] { return subscribed; }));
       bool synced = false;
       HXADataSyncManager::sharedInstance()->syncListsFromAccount([&](bool) { synced = true; });
       ASSERT_TRUE(t.waitFor([&] { return synced; }, 20000));
     },
     nullptr, nullptr,
     [](DiskFullSessionTest& t) {
       for (const char* id : {"101", "103", "104"})
         EXPECT_EQ(t.fileInteger("select BG_subscribe from album where BG_album_id=?", {std::string(id)}), 1) << id;
     }},
    {"ASubscriptionOnAFailingDisk", Fault::IoError, subscribe, nullptr, nullptr, subscriptionKept},
};

INSTANTIATE_TEST_SUITE_P(Changes, DiskFullSessionTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
