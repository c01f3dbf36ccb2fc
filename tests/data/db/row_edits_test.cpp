// Column edits on fresh reads of the album and chapter rows, and the two download records that
// keep the chapter row and the album's downloaded_pool in step.
#include <thread>

#include "db_fixture.h"

namespace {

// Every test starts with album a1 and its chapters 1 and 2, whose indices are 10 and 20.
class RowEditsTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    a = album("a1");
    ASSERT_TRUE(HXADBAlbumModel::getOrCreateDBAlbumWithModel(a));
    for (std::int64_t id : {1, 2}) ASSERT_TRUE(HXADBAlbumChaptersModel::getOrCreateDBAlbumChapterWithModel(a, chapter(id), ""));
  }
  // Each call reads a fresh copy from the store.
  HXADBAlbumModel::Ptr albumRow() { return HXADBAlbumModel::getAlbumByAlbumId(std::string("a1")); }
  HXADBAlbumChaptersModel::Ptr chapterRow(std::int64_t id) {
    // Goes through getOrCreate, so a chapter id without a row gets one; the download race test
    // uses this to add chapters 3 to 8.
    return HXADBAlbumChaptersModel::getOrCreateDBAlbumChapterWithModel(a, chapter(id), "");
  }
  std::shared_ptr<HXAAlbumModel> a;
};

TEST_F(RowEditsTest, AnEditKeepsWhatAnotherWriterSavedMeanwhile) {
  auto held = albumRow();  // a copy another screen holds
  auto page = albumRow();
  page->subscribe = true;
  ASSERT_TRUE(store().saveOrUpdate(*page));
  // updateColumns reads the row anew and applies only the lambda's change, so the subscribe saved
  // through page survives while held stays stale.
  auto saved = HXADBAlbumModel::updateColumns("a1", [](HXADBAlbumModel& r) { r.played_index = 20; });
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->subscribe);
  EXPECT_TRUE(albumRow()->subscribe);
  EXPECT_EQ(albumRow()->played_index, 20);
  EXPECT_FALSE(held->subscribe);

  auto c = chapterRow(1);
  c->follow = true;
  ASSERT_TRUE(store().saveOrUpdate(*c));
  ASSERT_TRUE(HXADBAlbumChaptersModel::updateColumns("a1", 1, [](HXADBAlbumChaptersModel& r) { r.c_time = 83000; }));
  EXPECT_TRUE(chapterRow(1)->follow);
  EXPECT_EQ(chapterRow(1)->c_time, 83000);

  // Missing rows are not made.
  EXPECT_FALSE(HXADBAlbumModel::updateColumns("nope", [](HXADBAlbumModel&) {}));
  EXPECT_FALSE(HXADBAlbumChaptersModel::updateColumns("a1", 99, [](HXADBAlbumChaptersModel&) {}));
  EXPECT_FALSE(HXADBAlbumChaptersModel::updateColumns("", 1, [](HXADBAlbumChaptersModel&) {}));
  EXPECT_EQ(*store().count(HXADBAlbumModel::storeSchema()), 1);
}

TEST_F(RowEditsTest, DownloadRecordsKeepBothRowsInStep) {
  // Speed saved beforehand must still read 1.5 after the download records.
  auto speedSet = albumRow();
  speedSet->speed = 1.5;
  ASSERT_TRUE(store().saveOrUpdate(*speedSet));

  auto rows = HXADBAlbumModel::recordChapterDownload("a1", 1, "/docs/dche/a1/1.m3u8");
  ASSERT_TRUE(rows.chapter && rows.album);
  EXPECT_TRUE(chapterRow(1)->download);
  EXPECT_EQ(chapterRow(1)->download_path, "/docs/dche/a1/1.m3u8");
  // The pool holds the chapter's index, 10, not its id 1.
  EXPECT_EQ(albumRow()->downloaded_pool, (std::vector<std::int64_t>{10}));
  // Recording again adds the index once; a second chapter adds its own.
  HXADBAlbumModel::recordChapterDownload("a1", 1, "/docs/dche/a1/1.m3u8");
  HXADBAlbumModel::recordChapterDownload("a1", 2, "/docs/dche/a1/2.m3u8");
  EXPECT_EQ(albumRow()->downloaded_pool, (std::vector<std::int64_t>{10, 20}));
  EXPECT_EQ(albumRow()->speed, 1.5);

  rows = HXADBAlbumModel::clearChapterDownload("a1", 1);
  ASSERT_TRUE(rows.chapter && rows.album);
  EXPECT_FALSE(chapterRow(1)->download);
  EXPECT_EQ(chapterRow(1)->download_path, "");
  // Clearing chapter 1 removes its index 10 and leaves chapter 2's 20, both in the returned album
  // row and in the store.
  EXPECT_EQ(rows.album->downloaded_pool, (std::vector<std::int64_t>{20}));
  EXPECT_EQ(albumRow()->downloaded_pool, (std::vector<std::int64_t>{20}));
  EXPECT_TRUE(chapterRow(2)->download);

  // Without a chapter row nothing changes; without an album row only the chapter row does.
  EXPECT_FALSE(HXADBAlbumModel::recordChapterDownload("a1", 99, "/x").chapter);
  auto other = album("a2");
  ASSERT_TRUE(HXADBAlbumChaptersModel::getOrCreateDBAlbumChapterWithModel(other, chapter(1), ""));
  // Chapter 1 of a2 has a row but album a2 has none: the chapter is marked and no album row is
  // created, as the count of 1 shows.
  rows = HXADBAlbumModel::recordChapterDownload("a2", 1, "/y");
  EXPECT_TRUE(rows.chapter);
  EXPECT_FALSE(rows.album);
  EXPECT_EQ(*store().count(HXADBAlbumModel::storeSchema()), 1);
}

TEST_F(RowEditsTest, DownloadsFinishingTogetherLoseNoIndex) {
  for (std::int64_t id = 3; id <= 8; ++id) ASSERT_TRUE(chapterRow(id));
  std::vector<std::thread> threads;
  for (std::int64_t id = 1; id <= 8; ++id) {
    // Eight downloads of one album are recorded at once; every index must end up in the pool.
    threads.emplace_back([this, id] {
      HXADBAlbumModel::recordChapterDownload("a1", id, "/f" + std::to_string(id));
    });
  }
  for (auto& t : threads) t.join();
  auto pool = albumRow()->downloaded_pool.value_or(std::vector<std::int64_t>{});
  // Sorted because the threads finish in no fixed order.
  std::sort(pool.begin(), pool.end());
  EXPECT_EQ(pool, (std::vector<std::int64_t>{10, 20, 30, 40, 50, 60, 70, 80}));
}

}  // namespace
