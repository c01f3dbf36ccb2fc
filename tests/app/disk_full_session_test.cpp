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
#include "app_service_fixture.h"
#include "plat/context.h"
#include "plat/json.h"
#include "plat/json_depth.h"
#include "plat/kits/stepper.h"
#include "plat/media_fakes.h"
#include "plat/store/object_store.h"
#include "plat/strings.h"
#include "plat_test/faulty_disk.h"
#include "vexo/db/HXADBAlbumChaptersModel.h"
#include "vexo/db/HXADBAlbumModel.h"
#include "vexo/db/HXADatabaseManager.h"
#include "vexo/models/models.h"

namespace {

using Fault = plat_test::FaultyDisk::Fault;
using plat::store::ObjectStore;
using plat::store::SqlValue;

constexpr const char* kAlbum = "102";  // chapters of 90 s; the demo user is not subscribed to it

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

class DiskFullSessionTest : public vexo_test::AppServiceTest, public ::testing::WithParamInterface<Case> {
 public:
  // For the cases' steps.
  using AppServiceTest::advance;
  using AppServiceTest::advanceUntil;
  using AppServiceTest::robot;
  using AppServiceTest::runUntilIdle;
  using AppServiceTest::waitFor;

  void SetUp() override {
    AppServiceTest::SetUp();
    setConsent(true);
    storeBootstrapDocument();
    service().control().setChapterAudio(kAlbum, 90, 8000);
    auto db = HXADatabaseManager::sharedManager();
    db->initializeDatabase();
    db->checkAndMigrateDatabase();
    // Chapter 1 played to 30 s in an earlier session: the mini player offers it.
    auto album = albumModel();
    ASSERT_TRUE(HXADBAlbumModel::getOrCreateDBAlbumWithModel(album));
    auto row = HXADBAlbumChaptersModel::getOrCreateDBAlbumChapterWithModel(album, chapterModel(1), "");
    ASSERT_TRUE(row);
    row->played = true;
    row->c_time = 30000;
    ASSERT_TRUE(ObjectStore::shared().saveOrUpdate(*row));
    ASSERT_TRUE(HXADBAlbumModel::updateColumns(kAlbum, [](HXADBAlbumModel& a) {
      a.played = true;
      a.played_pool = std::vector<std::int64_t>{1};
    }));

    media = plat::FakeMedia::install(ctx());
    for (std::int64_t i = 1; i <= 12; ++i) {
      plat::FakeSource s;
      s.durationMs = 90000;
      media.engines->addSource(service().baseUrl() + "/media/" + kAlbum + "/" + std::to_string(i) + ".wav", s);
    }
    logInAs("demo", "demo1234");
    launch();
    HXAAppManager::sharedInstance()->processHeadJsonData(service().control().document());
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

  static std::shared_ptr<HXAAlbumModel> albumModel() {
    auto a = std::make_shared<HXAAlbumModel>();
    a->album_id = kAlbum;
    a->title = "山海异闻录";
    return a;
  }
  // A chapter as the service lists it.
  static std::shared_ptr<HXAAlbumChapterItemModel> chapterModel(std::int64_t index) {
    auto c = std::make_shared<HXAAlbumChapterItemModel>();
    c->chapter_id = std::stoll(kAlbum) * 1000 + index + 500;
    c->index = index;
    c->title = "第" + std::to_string(index) + "集";
    return c;
  }
  std::shared_ptr<HXAPlayViewController> player() { return HXAAppManager::sharedInstance()->playViewController(); }
  std::shared_ptr<HXATabBarPlayView> mini() { return HXAAppManager::sharedInstance()->tabBarPlayView(); }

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
  plat::FakeMedia media;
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
  t.player()->play(DiskFullSessionTest::albumModel(), DiskFullSessionTest::chapterModel(2), false);
  ASSERT_TRUE(t.advanceUntil([&] { return t.player()->getIsPlaying(); }, 5));
  t.advance(25);
}

void pause(DiskFullSessionTest& t) {
  ASSERT_TRUE(t.robot().tap(t.mini()->playPauseButton()));
  t.runUntilIdle();
  ASSERT_FALSE(t.player()->getIsPlaying());
}

void positionsKept(DiskFullSessionTest& t) {
  const std::int64_t chapter = DiskFullSessionTest::chapterModel(2)->chapter_id;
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
                          {std::string(kAlbum), DiskFullSessionTest::chapterModel(1)->chapter_id}),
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
