// The library file's disk fills, fails or turns read-only while the app runs: the person is told
// once, and what they did meanwhile (positions, a subscription, a setting, the sync's rows, a
// download) reaches the file once it takes writes again. Changes the app can no longer keep are
// told as being lost: past the bound of kept writes at once, and at the next launch when the
// session ended with changes unsaved. The disk is an SQLite file layer whose writes fail on demand.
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
#include "HXAAlbumChapterDownloads.h"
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

class DiskSessionTest;

struct Case {
  const char* name;
  Fault fault;
  // What the person does while the disk is full; the app is launched, logged in, with chapter 1
  // of the album played to 30 s.
  std::function<void(DiskSessionTest&)> act;
  // What they go on doing once they have confirmed the notice, the disk still full.
  std::function<void(DiskSessionTest&)> more;
  // The first save after the disk has room again; none: the store's own retry.
  std::function<void(DiskSessionTest&)> nextSave;
  // What the file holds then.
  std::function<void(DiskSessionTest&)> check;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DiskSessionTest : public player_app_test::PlayerAppTest {
 public:
  // For the cases' steps.
  using AppServiceTest::advance;
  using AppServiceTest::advanceUntil;
  using AppServiceTest::robot;
  using AppServiceTest::runUntilIdle;
  using AppServiceTest::waitFor;
  using AppServiceTest::L;
  using AppServiceTest::hasToast;
  using AppServiceTest::toastTexts;
  using PlayerAppTest::album;
  using PlayerAppTest::chapter;
  using PlayerAppTest::mini;
  using PlayerAppTest::player;

  void SetUp() override {
    PlayerAppTest::SetUp();
    storeHistory();  // chapter 1 played to 30 s: the mini player offers it
    installFakeMedia();
    start();
    waitForTheSync();
  }
  void waitForTheSync() {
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

  // The download button of a row of the album page.
  std::shared_ptr<HXAAlbumRowButton> downloadButton(const HXAAlbumViewController& page, std::int64_t row) {
    auto ip = plat::ui::IndexPath::forRow(row, 0);
    page.tableView()->scrollToRowAtIndexPath(ip, plat::ui::TableViewScrollPosition::Middle, false);
    page.tableView()->layoutIfNeeded();
    auto cell = page.tableView()->cellForRowAtIndexPath(ip);
    return cell ? std::dynamic_pointer_cast<HXAAlbumRowButton>(
                      cell->contentView()->viewWithTag(HXAAlbumViewController::kDownloadButtonTag))
                : nullptr;
  }
  // The notice's text for a write the file could not take.
  static std::string writeFailedNotice(const std::string& file, Fault fault) {
    const char* reason = fault == Fault::Full       ? "database.unavailable_disk_full"
                         : fault == Fault::ReadOnly ? "database.write_failed_read_only"
                                                    : "database.write_failed_io";
    return plat::str::fmt(L("database.write_failed"), file, L(reason));
  }
  std::string databaseFile() { return (ctx().sandbox().documents() / "vexo.db").string(); }
  // Confirms the notice on screen, which must say `text`.
  void confirmNotice(const std::string& text) {
    auto notice = sheet();
    ASSERT_TRUE(notice) << "no notice: " << text;
    EXPECT_EQ(notice->contentText(), text);
    ASSERT_TRUE(tapSheetAction(L("common.confirm")));
    runUntilIdle();
  }

  plat_test::FaultyDisk disk;  // made before the app opens its database (in SetUp), gone after
  Fault fault = Fault::None;   // the disk's fault while the person acts
  // The chapter a case downloaded: its id and index.
  std::int64_t downloadedId = 0, downloadedIndex = 0;
};

class DiskFullSessionTest : public DiskSessionTest, public ::testing::WithParamInterface<Case> {};

TEST_P(DiskFullSessionTest, TheFullDiskIsToldOnceAndTheSessionsChangesAreWrittenOnceItHasRoom) {
  const auto& c = GetParam();
  ASSERT_FALSE(sheet());
  fault = c.fault;
  disk.setFault(c.fault);
  c.act(*this);
  ASSERT_FALSE(HasFatalFailure());
  runUntilIdle();
  ASSERT_GT(disk.failedWrites(), 0) << "the action wrote nothing";

  // Told once, with the words for the fault.
  confirmNotice(writeFailedNotice(databaseFile(), c.fault));
  ASSERT_FALSE(HasFatalFailure());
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
void playChapterTwo(DiskSessionTest& t) {
  // A chapter not played before: its row is made while the disk is full; its position is stored
  // every ten seconds or so.
  t.player()->play(DiskSessionTest::album(kAlbum, "山海异闻录"), DiskSessionTest::chapter(kAlbum, 2), false);
  ASSERT_TRUE(t.advanceUntil([&] { return t.player()->getIsPlaying(); }, 5));
  t.advance(25);
}

void pause(DiskSessionTest& t) {
  ASSERT_TRUE(t.robot().tap(t.mini()->playPauseButton()));
  t.runUntilIdle();
  ASSERT_FALSE(t.player()->getIsPlaying());
}

void positionsKept(DiskSessionTest& t) {
  const std::int64_t chapter = DiskSessionTest::chapter(kAlbum, 2)->chapter_id;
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
                          {std::string(kAlbum), DiskSessionTest::chapter(kAlbum, 1)->chapter_id}),
            30000);
}

void subscribe(DiskSessionTest& t) {
  t.disk.setFault(Fault::None);  // the page's own row is made before
  auto page = t.openAlbumPage();
  ASSERT_TRUE(page);
  ASSERT_FALSE(page->model().isSubscribed);
  t.disk.setFault(t.fault);
  t.robot().tap(page->subscribeBtn());
  ASSERT_TRUE(t.waitFor([&] { return page->model().isSubscribed; }));
}

void subscriptionKept(DiskSessionTest& t) {
  EXPECT_EQ(t.fileInteger("select BG_subscribe from album where BG_album_id=?", {std::string(kAlbum)}), 1);
  EXPECT_GT(t.fileInteger("select BG_subscribe_time from album where BG_album_id=?", {std::string(kAlbum)}), 0);
}

// A chapter downloaded while the disk refuses its rows: reported as done, the page shows it
// downloaded, and the rows reach the file later.
void download(DiskSessionTest& t) {
  t.disk.setFault(Fault::None);
  auto page = t.openAlbumPage();
  ASSERT_TRUE(page);
  ASSERT_TRUE(t.waitFor([&] { return !page->model().isLoadingChapters && page->model().sortedchapters.size() > 2; }));
  const auto chapter = page->model().sortedchapters[2];
  t.downloadedId = chapter->chapter_id;
  t.downloadedIndex = chapter->index;
  auto button = t.downloadButton(*page, 2);
  ASSERT_TRUE(button);
  ASSERT_EQ(button->currentTitle().value_or(""), "↓");
  t.disk.setFault(t.fault);
  ASSERT_TRUE(t.robot().tap(button));
  const std::string failed = plat::str::format(DiskSessionTest::L("album.download_failed"), {""});
  auto ended = [&] {
    for (const auto& text : t.toastTexts())
      if (text == DiskSessionTest::L("album.download_success") || text.starts_with(failed)) return true;
    return false;
  };
  ASSERT_TRUE(t.waitFor(ended, 2000)) << "the download does not end";
  EXPECT_TRUE(t.hasToast(DiskSessionTest::L("album.download_success"))) << ::testing::PrintToString(t.toastTexts());
  t.runUntilIdle();
  EXPECT_EQ(t.downloadButton(*page, 2)->currentTitle().value_or(""), "✓");
}

void downloadKept(DiskSessionTest& t) {
  const std::vector<SqlValue> key{std::string(kAlbum), t.downloadedId};
  EXPECT_EQ(t.fileInteger("select BG_download from chapter where BG_album_id=? and BG_chapter_id=?", key), 1);
  auto path = t.fileValue("select BG_download_path from chapter where BG_album_id=? and BG_chapter_id=?", key);
  EXPECT_TRUE(std::holds_alternative<std::string>(path) && std::get<std::string>(path).ends_with(
                                                               "/" + std::to_string(t.downloadedId) + ".m3u8"));
  auto pool = t.fileValue("select BG_downloaded_pool from album where BG_album_id=?", {std::string(kAlbum)});
  EXPECT_EQ(plat::parseJson(std::holds_alternative<std::string>(pool) ? std::get<std::string>(pool) : ""),
            plat::Json::array({t.downloadedIndex}));
}

const Case kCases[] = {
    {"PositionsDuringPlay", Fault::Full, playChapterTwo, pause,
     // The next save: the chapter plays on a little and is paused again.
     [](DiskSessionTest& t) {
       t.robot().tap(t.mini()->playPauseButton());
       t.advance(1);
       t.robot().tap(t.mini()->playPauseButton());
     },
     positionsKept},
    {"ASubscription", Fault::Full, subscribe, nullptr, nullptr, subscriptionKept},
    {"ASetting", Fault::Full,
     [](DiskSessionTest& t) {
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
     [](DiskSessionTest& t) {
       auto speed = t.fileValue("select BG_speed from album where BG_album_id=?", {std::string(kAlbum)});
       ASSERT_TRUE(std::holds_alternative<double>(speed));
       EXPECT_DOUBLE_EQ(std::get<double>(speed), 1.25);
     }},
    {"TheSyncsRows", Fault::Full,
     [](DiskSessionTest& t) {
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
     [](DiskSessionTest& t) {
       for (const char* id : {"101", "103", "104"})
         EXPECT_EQ(t.fileInteger("select BG_subscribe from album where BG_album_id=?", {std::string(id)}), 1) << id;
     }},
    {"ASubscriptionOnAFailingDisk", Fault::IoError, subscribe, nullptr, nullptr, subscriptionKept},
    // The file system turns read-only under the app (a failing disk remounted read-only).
    {"ASubscriptionOnAReadOnlyDisk", Fault::ReadOnly, subscribe, nullptr, nullptr, subscriptionKept},
    {"PositionsOnAReadOnlyDisk", Fault::ReadOnly, playChapterTwo, pause,
     [](DiskSessionTest& t) {
       t.robot().tap(t.mini()->playPauseButton());
       t.advance(1);
       t.robot().tap(t.mini()->playPauseButton());
     },
     positionsKept},
    {"ADownload", Fault::Full, download, nullptr, nullptr, downloadKept},
};

INSTANTIATE_TEST_SUITE_P(Changes, DiskFullSessionTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// A session that ends while the file still refuses its changes (killed, or closed) loses them (a
// chapter's position here):
// the next launch says so, once, whether the mark could be left beside the file (a full disk
// still takes an empty file) or only in the preferences (a read-only disk takes none).
TEST_F(DiskSessionTest, TheNextLaunchTellsOfChangesASessionEndedWithoutSaving) {
  for (const Fault f : {Fault::Full, Fault::ReadOnly}) {
    SCOPED_TRACE(f == Fault::Full ? "a full disk" : "a read-only disk");
    fault = f;
    disk.setFault(f);
    playChapterTwo(*this);
    ASSERT_FALSE(HasFatalFailure());
    runUntilIdle();
    confirmNotice(writeFailedNotice(databaseFile(), f));
    ASSERT_FALSE(HasFatalFailure());
    // The app ends (its last try to write fails too), and the disk takes writes at the next
    // launch.
    robot().settle();
    robot().app().setDelegate(nullptr);
    platform().restart();
    ctx().log().setCapture(true);
    disk.setFault(Fault::None);
    for (int run = 0; run < 2; ++run) {
      SCOPED_TRACE(run == 0 ? "the next launch" : "the one after");
      if (run == 1) {
        robot().settle();
        robot().app().setDelegate(nullptr);
        platform().restart();
        ctx().log().setCapture(true);
      }
      installFakeMedia();
      launch();
      HXAAppManager::sharedInstance()->processHeadJsonData(service().control().document());
      advance(3);
      runUntilIdle();
      if (run == 0) {
        confirmNotice(plat::str::fmt(L("database.unsaved_lost"), databaseFile()));
        ASSERT_FALSE(HasFatalFailure());
        advance(3);
      }
      EXPECT_FALSE(sheet()) << "told once";
    }
    EXPECT_LT(fileInteger("select BG_c_time from chapter where BG_album_id=? and BG_chapter_id=?",
                          {std::string(kAlbum), chapter(kAlbum, 2)->chapter_id}),
              25000)
        << "the position was lost";
  }
}

// Past the bound of the changes kept in memory, the oldest are dropped: the person is told, once.
TEST_F(DiskSessionTest, ChangesLostPastTheKeptBoundAreToldOnce) {
  auto& store = ObjectStore::shared();
  ASSERT_TRUE(store.execute("create table if not exists bulk (x text)"));
  disk.setFault(Fault::Full);
  const std::string big(1 << 20, 'x');
  auto fill = [&](std::size_t writes) {
    for (std::size_t i = 0; i < writes; ++i) store.execute("insert into bulk (x) values (?)", {big});
    runUntilIdle();
  };
  fill(2);
  confirmNotice(writeFailedNotice(databaseFile(), Fault::Full));
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_FALSE(sheet());
  fill(ObjectStore::kMaxKeptBytes / big.size() + 2);
  ASSERT_GT(store.keptWrites().dropped, 0u);
  confirmNotice(plat::str::fmt(L("database.writes_dropped"), databaseFile()));
  ASSERT_FALSE(HasFatalFailure());
  fill(4);
  advance(ObjectStore::kRetrySeconds * 2);
  runUntilIdle();
  EXPECT_FALSE(sheet()) << "told once";
  disk.setFault(Fault::None);
  advance(ObjectStore::kRetrySeconds);
  runUntilIdle();
  EXPECT_EQ(store.keptWrites().writes, 0u);
  EXPECT_FALSE(sheet());
}

}  // namespace
