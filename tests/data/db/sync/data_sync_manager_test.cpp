// The data sync's serial queue: the after-login announcement and the user-switch clearing.
#include "HXADataSyncManager.h"

#include <gtest/gtest.h>

#include "../db_fixture.h"
#include "plat/dispatch.h"

namespace {

class DataSyncManagerTest : public DbTest {
 protected:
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
  std::shared_ptr<HXADataSyncManager> sync = HXADataSyncManager::sharedInstance();
};

TEST_F(DataSyncManagerTest, ClearingDropsThePerUserMarksOnlyAndReturnsAtOnce) {
  addMarkedRows();
  sync->clearLocalAlbumAndChapterData();
  ASSERT_TRUE(HXADBAlbumModel::getAlbumByAlbumId("12")->subscribe);  // not yet: it runs on the queue
  p.runUntilIdle();

  auto album = HXADBAlbumModel::getAlbumByAlbumId("12");
  EXPECT_FALSE(album->subscribe);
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
    EXPECT_TRUE(order.empty());
    release->signal();
  });
  p.advance(1);
  EXPECT_EQ(order, (std::vector<std::string>{"old sequence wrote", "after clearing", "sync announced"}));
  EXPECT_EQ(completed, 1);
  EXPECT_FALSE(HXADBAlbumModel::getAlbumByAlbumId("12")->subscribe);
}

}  // namespace
