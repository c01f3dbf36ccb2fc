// The data sync against the stand-in service: the demo accounts' lists through the real
// pipeline into real SQLite rows, faults of the list endpoint, and switching
// users (also while the previous user's sync is still waiting for its list). The paging bound
// is shown on the pager alone (data_sync_manager_test.cpp).
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "HXAApiKeyManager.h"
#include "HXAAppManager.h"
#include "HXADataSyncManager.h"
#include "HXALoginViewController.h"
#include "HXARequestTool.h"
#include "app_service_fixture.h"
#include "plat/json.h"
#include "plat/store/object_store.h"
#include "vexo/db/HXADBAlbumChaptersModel.h"
#include "vexo/db/HXADBAlbumModel.h"
#include "vexo/db/HXADatabaseManager.h"

using plat::store::ObjectStore;
using vexo::service::Fault;
using vexo::service::FaultBody;

namespace {

class DataSyncServiceTest : public vexo_test::AppServiceTest {
 protected:
  struct Outcome {
    int completions = 0;
    bool ok = false;
    std::uint64_t type = 0;
    std::optional<std::string> message;
  };

  // The app on its login screen, with the configuration in place; the account is stored as a
  // login stores it.
  void startAs(const std::string& account, const std::string& password) {
    setConsent(true);
    storeBootstrapDocument();
    launch();
    logInAs(account, password);
    ctx().notifications().addObserver(HXADataSyncManager::kSyncStateDidCompleteNotification, nullptr, nullptr,
                                      [this](const plat::Notification&) { ++announced; });
  }
  std::shared_ptr<HXADataSyncManager> sync() { return HXADataSyncManager::sharedInstance(); }

  // Runs one sequence to its completion.
  Outcome runSync() {
    auto out = std::make_shared<Outcome>();
    sync()->forceSyncAll([out, this](bool ok, std::uint64_t type, const std::optional<std::string>& message) {
      EXPECT_TRUE(ctx().dispatcher().isMainThread());
      out->completions++;
      out->ok = ok;
      out->type = type;
      out->message = message;
    });
    EXPECT_TRUE(waitFor([&] { return out->completions > 0; }, 5000));
    runUntilIdle();
    return *out;
  }

  static std::set<std::string> subscribedAlbums() {
    std::set<std::string> ids;
    auto rows = ObjectStore::shared().findAs<HXADBAlbumModel>({"where BG_subscribe=1", {}});
    for (const auto& a : rows.value()) ids.insert(a->album_id.value_or(""));
    return ids;
  }
  static std::vector<HXADBAlbumChaptersModel::Ptr> favouriteChapters() {
    return ObjectStore::shared().findAs<HXADBAlbumChaptersModel>({"where BG_follow=1", {}}).value();
  }
  static std::set<std::string> manyAlbums() {
    std::set<std::string> ids;
    for (int id = 2001; id < 2001 + 250; ++id) ids.insert(std::to_string(id));
    return ids;
  }
  std::optional<double> stamp(std::uint64_t type) { return sync()->getLastSyncTime(type); }

  int announced = 0;
};

TEST_F(DataSyncServiceTest, ManyPagesThroughThreeListPagesAndSubscribesEveryAlbum) {
  startAs("many", "many1234");
  const auto now = ctx().clock().wallMs();
  auto outcome = runSync();

  EXPECT_EQ(outcome.completions, 1);
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(outcome.type, HXADataSyncManager::kSyncTypeSubscriptions);
  EXPECT_FALSE(outcome.message);
  EXPECT_EQ(announced, 1);
  // Pages 1 to 3 carry 100, 100 and 50 items, page 4 is empty.
  EXPECT_EQ(requestCount("user_subscribe_list"), 4);
  EXPECT_EQ(lastRequest("user_subscribe_list")["params"], (plat::Json{{"page", 4}, {"size", 100}}));
  EXPECT_EQ(requestCount("album_detail"), 250);
  EXPECT_EQ(requestCount("user_favorite_list"), 1);
  EXPECT_EQ(sync()->getSyncStatus(1), HXADataSyncManager::kStatusDone);
  EXPECT_EQ(sync()->getSyncStatus(2), HXADataSyncManager::kStatusDone);
  EXPECT_EQ(ctx().preferences().integerForKey("HXADataSync_Status_1"), 2);
  ASSERT_TRUE(stamp(1) && stamp(2));
  EXPECT_NEAR(*stamp(1), static_cast<double>(now) / 1000, 1);

  EXPECT_EQ(subscribedAlbums(), manyAlbums());
  auto row = HXADBAlbumModel::getAlbumByAlbumId("2001");
  ASSERT_TRUE(row);
  EXPECT_NEAR(static_cast<double>(row->subscribe_time), static_cast<double>(now), 1000);
  EXPECT_TRUE(row->title && !row->title->empty());
  EXPECT_TRUE(favouriteChapters().empty());
}

TEST_F(DataSyncServiceTest, DemoFavouriteMatchesTheChapterIndexAndTheSyncOnlyAddsMarks) {
  startAs("demo", "demo1234");
  // Marks the server does not know stay.
  HXADBAlbumModel local;
  local.album_id = "999";
  local.subscribe = true;
  ASSERT_TRUE(ObjectStore::shared().saveOrUpdate(local));
  HXADBAlbumChaptersModel localChapter;
  localChapter.album_id = "999";
  localChapter.chapter_id = 7;
  localChapter.index = 7;
  localChapter.follow = true;
  ASSERT_TRUE(ObjectStore::shared().saveOrUpdate(localChapter));

  auto outcome = runSync();
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(subscribedAlbums(), (std::set<std::string>{"101", "104", "999"}));
  auto favourites = favouriteChapters();
  ASSERT_EQ(favourites.size(), 2u);
  std::erase_if(favourites, [](const auto& c) { return c->album_id == "999"; });
  ASSERT_EQ(favourites.size(), 1u);
  // "chapter_idx" 2 is the chapter whose index is 2 (its chapter id is 101502).
  EXPECT_EQ(favourites[0]->album_id, "101");
  EXPECT_EQ(favourites[0]->index, 2);
  EXPECT_EQ(favourites[0]->chapter_id, 101502);
  EXPECT_EQ(favourites[0]->play_url, "");
  EXPECT_EQ(requestCount("chapters_list"), 1);

  // A second run saves the same rows again: still one row per album and chapter.
  runSync();
  EXPECT_EQ(*ObjectStore::shared().count(HXADBAlbumModel::storeSchema(), {"where BG_album_id='101'", {}}), 1);
  EXPECT_EQ(favouriteChapters().size(), 2u);
}

TEST_F(DataSyncServiceTest, AFailingOrUnusableListStillEndsItsStepAndTheSequence) {
  startAs("demo", "demo1234");
  struct Case {
    const char* name;
    Fault fault;
    std::int64_t status;  // of the subscriptions
  };
  const std::vector<Case> cases = {
      {"status 500", {.status = 500, .detail = "boom"}, HXADataSyncManager::kStatusFailed},
      {"not JSON", {.body = FaultBody::NotJson}, HXADataSyncManager::kStatusFailed},
      {"an array", {.body = FaultBody::Array}, HXADataSyncManager::kStatusDone},
      {"dropped", {.drop = true}, HXADataSyncManager::kStatusFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service().control().clearFaults();
    sync()->clearAllSyncTimestamps();
    HXAApiKeyManager::clearCacheTimestampsForApiKey(HXAApiKeyUserSubscribeList);
    announced = 0;
    service().control().setFault("user_subscribe_list", c.fault);
    auto outcome = runSync();
    EXPECT_EQ(outcome.completions, 1);
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(sync()->getSyncStatus(1), c.status);
    EXPECT_EQ(stamp(1).has_value(), c.status == HXADataSyncManager::kStatusDone);
    // The favourites run all the same.
    EXPECT_EQ(sync()->getSyncStatus(2), HXADataSyncManager::kStatusDone);
    EXPECT_TRUE(stamp(2));
  }
}

// One item of a list failing in each way the service or the database can fail it: the other
// items are marked and the player columns that a row already had survive the marks. An item the
// service does not answer is skipped and the step ends as done; a row the database refuses
// makes the step fail and keep its old time stamp, so the next launch syncs again.
TEST_F(DataSyncServiceTest, PerItemFaultsCostOnlyTheirItemAndRowsNotSavedFailTheStep) {
  startAs("demo", "demo1234");
  // A favourite whose chapter index matches no chapter of its album.
  bool favourited = false;
  HXARequestTool::issueFavoriteChapter(
      "104", plat::Json("9999"), true, [&](const plat::Json&) { favourited = true; }, nullptr);
  ASSERT_TRUE(waitFor([&] { return favourited; }));
  auto& store = ObjectStore::shared();
  using Favourites = std::set<std::pair<std::string, std::int64_t>>;  // album, index
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::set<std::string> subscribed;
    Favourites favourites;
    std::int64_t subscriptionsStatus;
  };
  auto pathFault = [](const char* suffix, int status) {
    Fault f;
    f.status = status;
    f.detail = "stand-in fault";
    f.pathSuffix = suffix;
    return f;
  };
  const std::vector<Case> cases = {
      {"every item answers", [] {}, {"101", "104"}, {{"101", 2}}, HXADataSyncManager::kStatusDone},
      {"one album lookup answers 404",
       [&] { service().control().setFault("album_detail", pathFault("/104", 404)); },
       {"101"},
       {{"101", 2}},
       HXADataSyncManager::kStatusDone},
      {"one chapter list fails",
       [&] { service().control().setFault("chapters_list", pathFault("/101", 500)); },
       {"101", "104"},
       {},
       HXADataSyncManager::kStatusDone},
      {"the database refuses one album row",
       [&] {
         ASSERT_TRUE(store.execute("create trigger refuse_104 before insert on album when new.BG_album_id='104' "
                                   "begin select raise(abort, 'refused'); end"));
       },
       {"101"},
       {{"101", 2}},
       HXADataSyncManager::kStatusFailed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service().control().clearFaults();
    store.execute("drop trigger if exists refuse_104");
    store.deleteAll(HXADBAlbumModel::storeSchema());
    store.deleteAll(HXADBAlbumChaptersModel::storeSchema());
    HXAApiKeyManager::clearAllCacheTimestamps();
    // The last sync two hours ago.
    const double old = ctx().clock().wallSeconds() - 7200;
    for (const char* key : {"HXADataSync_Timestamp_1", "HXADataSync_Timestamp_2"}) ctx().preferences().setDouble(key, old);
    // Rows the player wrote earlier: settings and a position.
    HXADBAlbumModel album;
    album.album_id = "101";
    album.speed = 1.5;
    album.volume = 0.5;
    album.head_time = 3000;
    album.foot_time = 4000;
    album.played = true;
    ASSERT_TRUE(store.saveOrUpdate(album));
    HXADBAlbumChaptersModel chapter;
    chapter.album_id = "101";
    chapter.chapter_id = 101502;
    chapter.index = 2;
    chapter.c_time = 5000;
    chapter.t_time = 60000;
    chapter.played = true;
    ASSERT_TRUE(store.saveOrUpdate(chapter));
    c.arrange();

    auto outcome = runSync();
    EXPECT_TRUE(outcome.ok);
    EXPECT_EQ(subscribedAlbums(), c.subscribed);
    Favourites favourites;
    for (const auto& f : favouriteChapters()) favourites.insert({f->album_id.value_or(""), f->index});
    EXPECT_EQ(favourites, c.favourites);
    EXPECT_EQ(sync()->getSyncStatus(1), c.subscriptionsStatus);
    EXPECT_EQ(sync()->getSyncStatus(2), HXADataSyncManager::kStatusDone);
    const bool subscriptionsDone = c.subscriptionsStatus == HXADataSyncManager::kStatusDone;
    EXPECT_EQ(*stamp(1) > old, subscriptionsDone);
    EXPECT_GT(*stamp(2), old);
    EXPECT_EQ(sync()->needsSync(1, 60), !subscriptionsDone);

    auto row = HXADBAlbumModel::getAlbumByAlbumId("101");
    ASSERT_TRUE(row);
    EXPECT_EQ(row->speed, 1.5);
    EXPECT_EQ(row->volume, 0.5);
    EXPECT_EQ(row->head_time, 3000);
    EXPECT_EQ(row->foot_time, 4000);
    EXPECT_TRUE(row->played);
    auto chapters = HXADBAlbumModel::getAllChaptersByAlbumId("101", true);
    ASSERT_FALSE(chapters.empty());
    EXPECT_EQ(chapters[0]->c_time, 5000);
    EXPECT_EQ(chapters[0]->t_time, 60000);
    EXPECT_TRUE(chapters[0]->played);
  }
  store.execute("drop trigger if exists refuse_104");
}

// A clearing that no sync follows (a guest login) still announces itself, so that the library
// lists reload; when they do, no mark of the previous user is left.
TEST_F(DataSyncServiceTest, TheClearingAloneAnnouncesItselfAfterTheMarksAreGone) {
  startAs("demo", "demo1234");
  runSync();
  ASSERT_FALSE(subscribedAlbums().empty());
  announced = 0;
  std::vector<std::size_t> marksSeen;
  ctx().notifications().addObserver(HXADataSyncManager::kSyncStateDidCompleteNotification, nullptr, nullptr,
                                    [&](const plat::Notification&) {
                                      EXPECT_TRUE(ctx().dispatcher().isMainThread());
                                      marksSeen.push_back(subscribedAlbums().size() + favouriteChapters().size());
                                    });
  sync()->clearLocalAlbumAndChapterData();
  ASSERT_TRUE(waitFor([&] { return announced == 1; }));
  runUntilIdle();
  EXPECT_EQ(announced, 1);
  EXPECT_EQ(marksSeen, (std::vector<std::size_t>{0}));
}

// A restore swaps the file while a sync step holds rows it read from the old one: the swap waits
// for the step's save, so the restored rows stay as the backup had them, and only what the sync
// saves after the swap (read from the restored file) is added to them.
TEST_F(DataSyncServiceTest, ASyncFinishingDuringARestoreLeavesTheRestoredRowsAsTheRestorePutThem) {
  startAs("demo", "demo1234");
  auto& store = ObjectStore::shared();
  auto db = HXADatabaseManager::sharedManager();
  HXADBAlbumModel album;
  album.album_id = "101";
  album.title = "from the backup";
  album.speed = 2;
  ASSERT_TRUE(store.saveOrUpdate(album));
  auto backup = db->snapshotDatabase();
  ASSERT_TRUE(backup);
  album.title = "live";
  album.speed = 0.5;
  ASSERT_TRUE(store.saveOrUpdate(album));

  std::thread restorer;
  std::atomic<bool> restored{false};
  bool started = false;
  sync()->beforeRowsSavedForTesting = [&] {
    if (std::exchange(started, true)) return;
    restorer = std::thread([&] {
      EXPECT_FALSE(db->installDatabaseFile(*backup));
      restored = true;
    });
    // On until the swap is done or waits for this step's save.
    while (!restored && HXADBAlbumChaptersModel::rowEditLock().waiting() == 0) std::this_thread::yield();
  };
  runSync();
  ASSERT_TRUE(started);
  restorer.join();
  sync()->beforeRowsSavedForTesting = nullptr;
  std::filesystem::remove(*backup);

  // The subscriptions went into the old file; the favourites step came after the swap.
  auto row = HXADBAlbumModel::getAlbumByAlbumId("101");
  ASSERT_TRUE(row);
  EXPECT_EQ(row->title, "from the backup");
  EXPECT_EQ(row->speed, 2);
  EXPECT_FALSE(row->subscribe);
  EXPECT_FALSE(HXADBAlbumModel::getAlbumByAlbumId("104"));
  EXPECT_EQ(favouriteChapters().size(), 1u);

  // The next sync marks the restored rows and keeps their columns.
  HXAApiKeyManager::clearAllCacheTimestamps();
  runSync();
  row = HXADBAlbumModel::getAlbumByAlbumId("101");
  EXPECT_EQ(subscribedAlbums(), (std::set<std::string>{"101", "104"}));
  EXPECT_EQ(row->title, "from the backup");
  EXPECT_EQ(row->speed, 2);
}

TEST_F(DataSyncServiceTest, ASwitchInsideTheListsCachePeriodLeavesOnlyTheNewUsersMarks) {
  startAs("demo", "demo1234");
  runSync();
  ASSERT_EQ(subscribedAlbums(), (std::set<std::string>{"101", "104"}));
  advance(60);  // well inside the lists' 3600 s

  // The login of another user: the clearing, then the sync.
  logInAs("many", "many1234");
  sync()->clearLocalAlbumAndChapterData();
  auto outcome = runSync();
  EXPECT_TRUE(outcome.ok);
  EXPECT_EQ(subscribedAlbums(), manyAlbums());
  EXPECT_TRUE(favouriteChapters().empty());
}

// The user switches while the previous user's sync waits for a slow subscription list: the
// clearing runs on the sync queue after that sync and before the next, so the old user's
// answers, which still arrive, are cleared and only the new user's marks remain.
TEST_F(DataSyncServiceTest, ASwitchWhileTheOldSyncWaitsForItsListLeavesOnlyTheNewUsersMarks) {
  startAs("demo", "demo1234");
  EXPECT_EQ(HXADataSyncManager::kQueueLabel, std::string("com.hxa.datasync"));
  service().control().setFault("user_subscribe_list", {.delayMs = 1500, .count = 1});
  int completions = 0;
  auto counted = [&](bool, std::uint64_t, const std::optional<std::string>&) { completions++; };
  sync()->syncAfterLogin(counted);
  // Runs on the main thread once the demo sync has sent for its list and waits for it: the
  // login of "many" as the login screen does it (the clearing, then the sync).
  bool switched = false;
  ctx().dispatcher().main().async([&] {
    EXPECT_EQ(completions, 0);
    logInAs("many", "many1234");
    sync()->clearLocalAlbumAndChapterData();
    sync()->syncAfterLogin(counted);
    switched = true;
  });
  ASSERT_TRUE(waitFor([&] { return completions == 2; }, 5000));
  EXPECT_TRUE(switched);
  runUntilIdle();

  // Demo's list did arrive and its albums were asked for (and marked, then cleared).
  EXPECT_GE(requestCount("album_detail"), 253);
  EXPECT_EQ(subscribedAlbums(), manyAlbums());
  EXPECT_TRUE(favouriteChapters().empty());
}

TEST_F(DataSyncServiceTest, TheLaunchRuleSyncsALoggedInUserOncePerChapterListPeriod) {
  setConsent(true);
  storeBootstrapDocument();
  logInAs("demo", "demo1234");
  launch();  // first launch after a login: no time stamps, so the sequence runs
  ASSERT_TRUE(waitFor([&] { return sync()->getSyncStatus(2) == HXADataSyncManager::kStatusDone; }, 2000));
  EXPECT_EQ(requestCount("user_subscribe_list"), 2);
  EXPECT_EQ(subscribedAlbums(), (std::set<std::string>{"101", "104"}));

  relaunch();  // a day has not passed: no sync
  runUntilIdle();
  EXPECT_EQ(sync()->getSyncStatus(1), 0);
  EXPECT_EQ(requestCount("user_subscribe_list"), 2);

  // A day and a minute later (the stamps are moved back instead of the new clock forward).
  auto& prefs = ctx().preferences();
  prefs.setDouble("HXADataSync_Timestamp_2", prefs.doubleForKey("HXADataSync_Timestamp_2") - 1441 * 60);
  prefs.synchronize();
  const double old = ctx().preferences().doubleForKey("HXADataSync_Timestamp_2");
  relaunch();
  // The sequence runs (its lists may come from the response cache).
  ASSERT_TRUE(waitFor([&] { return sync()->getSyncStatus(2) == HXADataSyncManager::kStatusDone; }, 2000));
  EXPECT_GT(*sync()->getLastSyncTime(2), old + 1440 * 60);

  // Logged out: "未登录" and no request.
  HXAAppManager::sharedInstance()->logout();
  std::optional<std::string> message;
  sync()->syncOnAppLaunchIfNeeded([&](bool ok, std::uint64_t, const std::optional<std::string>& m) {
    EXPECT_TRUE(ok);
    message = m;
  });
  EXPECT_EQ(message, "未登录");
}

}  // namespace
