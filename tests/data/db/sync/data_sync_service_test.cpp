// The data sync against the stand-in service: the demo accounts' lists through the real
// pipeline into real SQLite rows, faults of the list endpoint, and switching
// users (also while the previous user's sync is still waiting for its list). The paging bound
// is shown on the pager alone (data_sync_manager_test.cpp).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "HXAApiKeyManager.h"
#include "HXAAppManager.h"
#include "HXADataSyncManager.h"
#include "HXALoginViewController.h"
#include "app_service_fixture.h"
#include "plat/json.h"
#include "plat/store/object_store.h"
#include "vexo/db/HXADBAlbumChaptersModel.h"
#include "vexo/db/HXADBAlbumModel.h"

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
