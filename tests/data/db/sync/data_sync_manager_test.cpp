// The data sync's serial queue: the after-login announcement and the user-switch clearing.
#include "HXADataSyncManager.h"

#include <gtest/gtest.h>

#include "../db_fixture.h"
#include "plat/dispatch.h"
#include "plat/json.h"

namespace {

class DataSyncManagerTest : public DbTest {
 protected:
  // Stores album 12 and its chapter 3 with both per-user marks (subscribe, follow, download,
  // downloaded_pool, download_path) and player state (played, played_pool, c_time), so the
  // clearing tests can tell which kind is dropped.
  void addMarkedRows() {
    HXADBAlbumModel a;
    a.album_id = "12";
    a.subscribe = true;
    a.played = true;
    a.downloaded_pool = std::vector<std::int64_t>{1, 2};
    a.played_pool = std::vector<std::int64_t>{1};
    ASSERT_TRUE(store().saveOrUpdate(a));
    HXADBAlbumChaptersModel c;
    c.album_id = "12";
    c.chapter_id = 3;
    c.follow = true;
    c.download = true;
    c.played = true;
    c.c_time = 4500;
    c.download_path = "dche/12/3.mp3";
    ASSERT_TRUE(store().saveOrUpdate(c));
  }
  // Uses the manager from sharedInstance, the same object the code under test reaches.
  std::shared_ptr<HXADataSyncManager> sync = HXADataSyncManager::sharedInstance();
};

TEST_F(DataSyncManagerTest, ClearingDropsThePerUserMarksOnlyAndReturnsAtOnce) {
  addMarkedRows();
  sync->clearLocalAlbumAndChapterData();
  ASSERT_TRUE(HXADBAlbumModel::getAlbumByAlbumId("12")->subscribe);  // not yet: it runs on the queue
  // Draining the fixture's queues lets the queued clearing run.
  p.runUntilIdle();

  auto album = HXADBAlbumModel::getAlbumByAlbumId("12");
  EXPECT_FALSE(album->subscribe);
  // The download marks go, while played, played_pool and c_time stay as they were.
  EXPECT_EQ(album->downloaded_pool, std::vector<std::int64_t>{});
  EXPECT_TRUE(album->played);
  EXPECT_EQ(album->played_pool, std::vector<std::int64_t>{1});
  auto rows = store().findAs<HXADBAlbumChaptersModel>();
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  const auto& c = *rows->front();
  EXPECT_FALSE(c.follow);
  EXPECT_FALSE(c.download);
  EXPECT_EQ(c.download_path, "");
  EXPECT_TRUE(c.played);
  EXPECT_EQ(c.c_time, 4500);
}

TEST_F(DataSyncManagerTest, ClearingOnAnEmptyDatabaseDoesNothingHarmful) {
  sync->clearLocalAlbumAndChapterData();
  p.runUntilIdle();
  EXPECT_EQ(store().findAs<HXADBAlbumModel>()->size(), 0u);
}

TEST_F(DataSyncManagerTest, ClearingWaitsForARunningSequenceAndComesBeforeTheNext) {
  // A sequence still running on the queue writes marks after the clearing was asked for; the
  // clearing must come after it, and a sync asked for later must come after the clearing.
  auto& queue = sync->syncQueue();
  EXPECT_EQ(queue.label(), "com.hxa.datasync");
  // A zero-count semaphore blocks the first queued block until the main queue signals it. This
  // keeps the serial queue busy while the clearing and the sync line up behind it.
  auto release = p.dispatcher().semaphore(0);
  std::vector<std::string> order;
  queue.async([&] {
    release->wait();
    addMarkedRows();
    order.push_back("old sequence wrote");
  });
  sync->clearLocalAlbumAndChapterData();
  queue.async([&] { order.push_back("after clearing"); });
  int completed = 0;
  p.ctx().notifications().addObserver(HXADataSyncManager::kSyncStateDidCompleteNotification, nullptr, nullptr,
                                      [&](const plat::Notification&) { order.push_back("sync announced"); });
  sync->syncAfterLogin([&](bool ok, std::uint64_t type, const std::optional<std::string>& message) {
    EXPECT_TRUE(p.ctx().dispatcher().isMainThread());
    EXPECT_TRUE(ok);
    EXPECT_EQ(type, HXADataSyncManager::kSyncTypeSubscriptions);
    EXPECT_FALSE(message);
    completed++;
  });
  // The running sequence is released a second later, from the main thread (as a sync's
  // request callback releases it).
  p.ctx().dispatcher().main().after(1, [&] {
    // Nothing has run yet, because the blocked serial queue holds back the clearing and every
    // later block.
    EXPECT_TRUE(order.empty());
    release->signal();
  });
  p.advance(1);
  // The clearing announces itself too (the lists reload without the old marks), then the sync.
  EXPECT_EQ(order,
            (std::vector<std::string>{"old sequence wrote", "after clearing", "sync announced", "sync announced"}));
  // Only the sync calls its completion block; the clearing's announcement does not.
  EXPECT_EQ(completed, 1);
  // The old sequence's subscribe mark on album 12 is gone, which holds only if the clearing ran
  // after that sequence.
  EXPECT_FALSE(HXADBAlbumModel::getAlbumByAlbumId("12")->subscribe);
}

TEST_F(DataSyncManagerTest, TheLaunchRuleReadsChapterListMinutesAsAnIntegerAndComparesTheAge) {
  using plat::Json;
  // Expected results: a missing, null or array value, or a non-object rule, gives 1440. Numbers
  // are cut toward zero (30.9 gives 30), a numeric string is parsed ("45" gives 45) and a
  // non-numeric string gives 0.
  const std::vector<std::pair<Json, std::int64_t>> minutes = {
      {Json::object(), 1440},
      {Json{{"chapter_list_minutes", 30}}, 30},
      {Json{{"chapter_list_minutes", 30.9}}, 30},
      {Json{{"chapter_list_minutes", "45"}}, 45},
      {Json{{"chapter_list_minutes", "abc"}}, 0},
      {Json{{"chapter_list_minutes", nullptr}}, 1440},
      {Json{{"chapter_list_minutes", Json::array()}}, 1440},
      {Json{{"homepage_hours", 2}}, 1440},
      {Json("not a dictionary"), 1440},
      {Json(), 1440},
  };
  for (const auto& [rules, expected] : minutes)
    EXPECT_EQ(HXADataSyncManager::launchCacheMinutes(rules), expected) << rules.dump();

  // Never synced: due. Then by the age of the time stamp against minutes × 60 s.
  EXPECT_TRUE(sync->needsSync(1, 30));
  sync->updateSyncTimestamp(1);
  EXPECT_TRUE(p.ctx().preferences().has("HXADataSync_Timestamp_1"));
  // With a 30-minute rule, ages of 29 and exactly 30 minutes are not due and 31 minutes is, so the
  // age must be strictly greater than 30 × 60 s.
  const std::vector<std::pair<double, bool>> ages = {{29 * 60, false}, {30 * 60, false}, {31 * 60, true}};
  const auto base = p.ctx().clock().wallMs();
  for (const auto& [age, due] : ages) {
    p.clock().setWall(base + static_cast<std::int64_t>(age * 1000));
    EXPECT_EQ(sync->needsSync(1, 30), due) << age;
  }
  // At 31 minutes, a 1440-minute rule is not due for type 1, while type 2, never stamped, is due.
  EXPECT_FALSE(sync->needsSync(1, 1440));
  EXPECT_TRUE(sync->needsSync(2, 1440));

  // kStatusFailed is stored as the integer 3 under the per-type key "HXADataSync_Status_<type>".
  sync->setSyncStatus(HXADataSyncManager::kStatusFailed, 2);
  EXPECT_EQ(sync->getSyncStatus(2), 3);
  EXPECT_EQ(p.ctx().preferences().integerForKey("HXADataSync_Status_2"), 3);
  // Clearing the stamps also resets the status to 0 and removes the last sync time.
  sync->clearAllSyncTimestamps();
  EXPECT_EQ(sync->getSyncStatus(2), 0);
  EXPECT_FALSE(sync->getLastSyncTime(1));
}

// The pager with a stand-in list: each page's answers arrive on the main queue (as the
// pipeline delivers them), or at once on the asking queue (the pipeline's early failures).
TEST_F(DataSyncManagerTest, ThePagerStopsOnAnEmptyOrUnusablePageAfterAThousandPagesAndCountsOneAnswerAPage) {
  using plat::Json;
  // How one page is answered: Items gives two albums, Empty an empty list, Array a body that is
  // not an object, Twice a cached answer then a fresh one, and FailAtOnce calls failed
  // synchronously on the asking queue.
  enum class Answer { Items, Empty, Array, Twice, FailAtOnce };
  struct Case {
    const char* name;
    std::function<Answer(std::int64_t page)> answer;
    bool ok;
    std::size_t items;
    std::int64_t requests;
  };
  // For example, three pages of two items and an empty fourth give 6 items in 4 requests. A list
  // that ignores the page stops at the 1000-page bound with 2000 items and reports failure. Pages
  // answered twice count once, so two pages give 4 items.
  const std::vector<Case> cases = {
      {"three pages then an empty one", [](std::int64_t p) { return p <= 3 ? Answer::Items : Answer::Empty; }, true, 6, 4},
      {"a page that is an array", [](std::int64_t p) { return p == 1 ? Answer::Items : Answer::Array; }, true, 2, 2},
      {"every page answered twice", [](std::int64_t p) { return p <= 2 ? Answer::Twice : Answer::Empty; }, true, 4, 3},
      {"a list that ignores the page", [](std::int64_t) { return Answer::Items; }, false, 2000, 1000},
      {"an early failure on the asking queue", [](std::int64_t p) { return p == 2 ? Answer::FailAtOnce : Answer::Items; },
       false, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::int64_t requests = 0;
    auto& main = p.dispatcher().main();
    auto request = [&](const Json& params, HXAJsonBlock succeed, HXAJsonBlock cache, HXAFailedBlock failed) {
      requests++;
      EXPECT_EQ(params["size"], 100);
      const auto page = params["page"].get<std::int64_t>();
      EXPECT_EQ(page, requests);
      // Each page carries album ids page*10 and page*10+1, so page 3 gives 30 and 31.
      const Json items = Json{{"items", {{{"album_id", page * 10}}, {{"album_id", page * 10 + 1}}}}};
      switch (c.answer(page)) {
        case Answer::Items: main.async([succeed, items] { succeed(items); }); break;
        case Answer::Empty: main.async([succeed] { succeed(Json{{"items", Json::array()}}); }); break;
        case Answer::Array: main.async([succeed] { succeed(Json::array({1, 2})); }); break;
        case Answer::Twice:
          main.async([cache, items] { cache(items); });
          main.async([succeed, items] { succeed(items); });
          break;
        case Answer::FailAtOnce: failed("未找到端点", "-1"); break;
      }
    };
    int done = 0;
    // ok starts as the opposite of the expected result, so a callback that never runs cannot pass.
    bool ok = !c.ok;
    std::size_t count = 0;
    auto pager = std::make_shared<HXADataSyncPager>(request, [&](bool result, std::vector<Json> items, const std::string&) {
      EXPECT_TRUE(p.dispatcher().isMainThread());
      done++;
      ok = result;
      count = items.size();
    });
    // Asked from the sync queue, as the sequence does.
    sync->syncQueue().async([pager] { pager->start(); });
    p.runUntilIdle();
    // The completion block runs exactly once per pager, on the main thread, whatever the pages
    // answer.
    EXPECT_EQ(done, 1);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(count, c.items);
    EXPECT_EQ(requests, c.requests);
  }
}

}  // namespace
