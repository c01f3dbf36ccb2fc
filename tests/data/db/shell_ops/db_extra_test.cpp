/*
 * Tests the album model's per-album chapter queries, the batched chapter refresh and the database
 * migration, all against the fixture's store. The helpers write chapter rows directly, reduce
 * query results to chapter ids, count an album's rows and build incoming chapter lists. The
 * refresh tests drive the fixture's clock with p.advance and p.clock() to release the later slices
 * and to step past the refresh interval. The migration tests share fillAtVersion2, which leaves
 * one album and one chapter and stores version 2 before each checkAndMigrateDatabase run.
 */
#include <stdexcept>

#include "../db_fixture.h"
#include "plat/json.h"
#include "vexo/config/HXAAppConfigStore.h"

namespace {

class DbExtraTest : public DbTest {
 protected:
  // Writes a chapter row straight through the store, not through the model's getOrCreate path, so
  // each test sets index, play_time and the three flags exactly. The title comes from the id, so
  // id 3 gives "c3". An ASSERT_TRUE in a void helper ends only this helper on failure, not the
  // calling test.
  void addChapter(const std::string& albumId, std::int64_t id, std::int64_t index, std::int64_t playTime,
                  bool follow = false, bool download = false, bool played = false) {
    HXADBAlbumChaptersModel row;
    row.album_id = albumId;
    row.chapter_id = id;
    row.index = index;
    row.title = "c" + std::to_string(id);
    row.play_time = playTime;
    row.follow = follow;
    row.download = download;
    row.played = played;
    ASSERT_TRUE(store().saveOrUpdate(row));
  }
  // Keeps the chapter ids in the order the query returned them, so the cases below check ordering
  // as well as membership.
  static std::vector<std::int64_t> ids(const HXADBAlbumModel::Chapters& rows) {
    std::vector<std::int64_t> out;
    for (const auto& r : rows) out.push_back(r->chapter_id);
    return out;
  }
  // Counts one album's rows through a bound parameter. A failed count gives -1, which never equals
  // a real expected count.
  std::int64_t chapterCount(const std::string& albumId) {
    return store()
        .count(HXADBAlbumChaptersModel::storeSchema(), {"where BG_album_id=?", {albumId}})
        .value_or(-1);
  }
  // Builds chapters 1..n with duration 60+i and creator id "u"+i. For example, the first entry of
  // chapterList(25) has title "new1", duration 61 and creator "u1", which the refresh test later
  // reads back from the stored row.
  static std::vector<std::shared_ptr<HXAAlbumChapterItemModel>> chapterList(std::int64_t n,
                                                                             const std::string& title = "new") {
    std::vector<std::shared_ptr<HXAAlbumChapterItemModel>> out;
    for (std::int64_t i = 1; i <= n; ++i) {
      auto c = chapter(i, title + std::to_string(i));
      c->duration = 60 + i;
      c->creator_type = "narrator";
      c->creator_id = "u" + std::to_string(i);
      out.push_back(c);
    }
    return out;
  }
};

TEST_F(DbExtraTest, PerAlbumChapterQueries) {
  auto a = HXADBAlbumModel::getOrCreateDBAlbumWithModel(album("A"));
  a->played = true;
  ASSERT_TRUE(store().saveOrUpdate(*a));
  HXADBAlbumModel::getOrCreateDBAlbumWithModel(album("B"));  // not played
  // Indexes 30, 10 and 20 for ids 1, 2 and 3 make index order (2, 3, 1) differ from id order, so
  // the ascending and descending cases really test the sort.
  addChapter("A", 1, 30, 100, /*follow*/ true, /*download*/ false, /*played*/ true);
  addChapter("A", 2, 10, 300, true, true, true);
  addChapter("A", 3, 20, 200, false, true);
  addChapter("B", 4, 10, 900, true, true);
  // The chapter exists, but its album has no row, and the all-chapters query returns nothing for
  // it.
  addChapter("orphan", 5, 10, 900, true, true);  // no album row

  struct Case {
    const char* name;
    HXADBAlbumModel::Chapters got;
    std::vector<std::int64_t> want;
  };
  // Each query runs while the array is built, which is after every row above has been written.
  const Case cases[] = {
      {"all ascending by index", HXADBAlbumModel::getAllChaptersByAlbumId("A", true), {2, 3, 1}},
      {"all descending by index", HXADBAlbumModel::getAllChaptersByAlbumId("A", false), {1, 3, 2}},
      {"all of an album without a row", HXADBAlbumModel::getAllChaptersByAlbumId("orphan", true), {}},
      {"all without an id", HXADBAlbumModel::getAllChaptersByAlbumId(std::nullopt, true), {}},
      {"favourites newest first", HXADBAlbumModel::getFavoriteChaptersByAlbumId("A"), {2, 1}},
      {"favourites, empty id", HXADBAlbumModel::getFavoriteChaptersByAlbumId(""), {}},
      {"downloads by index", HXADBAlbumModel::getDownloadedChaptersByAlbumId("A"), {2, 3}},
      {"downloads of another album", HXADBAlbumModel::getDownloadedChaptersByAlbumId("B"), {4}},
  };
  for (const auto& c : cases) {
    // SCOPED_TRACE adds the case name to any failure reported inside this iteration.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ids(c.got), c.want);
  }

  // Only album A is marked played, so only it yields a history, and its played chapters are 1 and
  // 2.
  auto history = HXADBAlbumModel::getAlbumPlayedHistoryWithChaptersByAlbumId("A");
  ASSERT_TRUE(history);
  ASSERT_TRUE(history->playedChapters);
  EXPECT_EQ(ids(*history->playedChapters), (std::vector<std::int64_t>{2, 1}));
  EXPECT_FALSE(HXADBAlbumModel::getAlbumPlayedHistoryWithChaptersByAlbumId("B"));  // not played
  EXPECT_FALSE(HXADBAlbumModel::getAlbumPlayedHistoryWithChaptersByAlbumId(std::nullopt));
  // A quote in an id is a value, not part of the statement.
  EXPECT_TRUE(HXADBAlbumModel::getFavoriteChaptersByAlbumId("A' or '1'='1").empty());
}

TEST_F(DbExtraTest, BatchRefreshUpdatesStoredRowsAndSavesNewOnesInSlices) {
  auto a = album("A");
  // Two stored chapters with state of their own that the refresh must keep.
  auto stored = HXADBAlbumChaptersModel::getOrCreateDBAlbumChapterWithModel(a, chapter(1, "old"), std::string("u1"));
  stored->c_time = 12345;
  stored->follow = true;
  ASSERT_TRUE(store().saveOrUpdate(*stored));
  HXADBAlbumChaptersModel::getOrCreateDBAlbumChapterWithModel(a, chapter(2, "old"), std::nullopt);

  auto list = chapterList(25);
  // A title made of quotes and statement text must come back byte for byte, which holds only if
  // values are bound rather than spliced into SQL.
  list[0]->title = "it's \"quoted\"; drop table chapter; --";
  bool done = false, ok = false;
  ASSERT_TRUE(HXADBAlbumChaptersModel::saveOrUpdateAllChapters(a, list, [&](bool r) {
    done = true;
    ok = r;
  }));
  // The updates and the first slice of ten new rows are written at once, the rest after the
  // pauses.
  EXPECT_EQ(chapterCount("A"), 2 + 10);
  // The callback has not run yet: of the 23 new chapters, 13 still wait for the fixture's clock.
  EXPECT_FALSE(done);
  // A second refresh of the same album while this one runs is refused.
  EXPECT_FALSE(HXADBAlbumChaptersModel::saveOrUpdateAllChapters(a, list, nullptr));
  // The player starts a chapter of a later slice during the pause: its row is kept as it is.
  auto started = HXADBAlbumChaptersModel::getOrCreateDBAlbumChapterWithModel(a, chapter(20, "playing"), std::string("p20"));
  started->c_time = 777;
  ASSERT_TRUE(store().saveOrUpdate(*started));
  // A tenth of a second lets every pending slice run, after which the callback reports success and
  // all 25 chapters exist.
  p.advance(0.1);
  EXPECT_TRUE(done);
  EXPECT_TRUE(ok);
  EXPECT_EQ(chapterCount("A"), 25);

  auto rows = store().findAs<HXADBAlbumChaptersModel>({"where BG_album_id=? and BG_chapter_id=?", {std::string("A"), std::int64_t{1}}});
  ASSERT_TRUE(rows && rows->size() == 1);
  const auto& first = *rows->front();
  EXPECT_EQ(first.title, list[0]->title);
  EXPECT_EQ(first.duration, 61);
  EXPECT_EQ(first.creator_id, "u1");
  EXPECT_EQ(first.c_time, 12345);  // what the listener did stays
  EXPECT_TRUE(first.follow);
  EXPECT_EQ(first.play_url, "u1");
  auto fresh = store().findAs<HXADBAlbumChaptersModel>({"where BG_album_id=? and BG_chapter_id=?", {std::string("A"), std::int64_t{25}}});
  ASSERT_TRUE(fresh && fresh->size() == 1);
  EXPECT_EQ(fresh->front()->title, "new25");
  EXPECT_EQ(fresh->front()->download_path, "");
  EXPECT_FALSE(fresh->front()->played);
  auto kept = store().findAs<HXADBAlbumChaptersModel>({"where BG_album_id=? and BG_chapter_id=?", {std::string("A"), std::int64_t{20}}});
  ASSERT_TRUE(kept && kept->size() == 1);
  EXPECT_EQ(kept->front()->c_time, 777);
  EXPECT_EQ(kept->front()->play_url, "p20");

  // Within the configured interval the refresh does not run again; after it, it does.
  EXPECT_FALSE(HXADBAlbumChaptersModel::saveOrUpdateAllChapters(a, list, nullptr));
  // Moves the wall clock 1440 minutes (86 400 000 ms) ahead, past the interval started by the
  // first refresh.
  p.clock().setWall(p.clock().wallMs() + 1440 * 60 * 1000);
  EXPECT_TRUE(HXADBAlbumChaptersModel::saveOrUpdateAllChapters(a, list, nullptr));
  p.advance(1);
  // An album without an id is refused.
  EXPECT_FALSE(HXADBAlbumChaptersModel::saveOrUpdateAllChapters(album(""), list, nullptr));
}

TEST_F(DbExtraTest, BatchRefreshIntervalComesFromTheCacheRules) {
  // Cache rules set the interval to one minute. The refresh is refused right after the first run
  // and allowed again 61 s later.
  HXAAppConfigStore::setConfigWithKey("cache_rules_json", plat::Json{{"chapter_list_minutes", 1}}.dump());
  auto a = album("A");
  ASSERT_TRUE(HXADBAlbumChaptersModel::saveOrUpdateAllChapters(a, chapterList(2), nullptr));
  p.advance(1);
  EXPECT_FALSE(HXADBAlbumChaptersModel::saveOrUpdateAllChapters(a, chapterList(2), nullptr));
  p.clock().setWall(p.clock().wallMs() + 61 * 1000);
  EXPECT_TRUE(HXADBAlbumChaptersModel::saveOrUpdateAllChapters(a, chapterList(2), nullptr));
}

class MigrationTest : public DbExtraTest {
 protected:
  // Leaves one album and one chapter, then records version 2 as the stored schema version that
  // migration starts from.
  void fillAtVersion2() {
    HXADBAlbumModel::getOrCreateDBAlbumWithModel(album("A"));
    addChapter("A", 1, 1, 100);
    HXADatabaseManager::sharedManager()->saveDatabaseVersion(2);
  }
};

TEST_F(MigrationTest, StepwiseFromVersion2KeepsTheRowsAndStoresVersion3) {
  fillAtVersion2();
  auto db = HXADatabaseManager::sharedManager();
  // Mode 2 is the stepwise path that keeps rows. Mode 1, used below, empties the tables.
  db->migrationMode = 2;
  db->checkAndMigrateDatabase();
  EXPECT_EQ(db->getCurrentDatabaseVersion(), 3);
  EXPECT_TRUE(HXADBAlbumModel::getAlbumByAlbumId("A"));
  EXPECT_EQ(chapterCount("A"), 1);
  // The destructive mode from the same state empties the tables.
  db->saveDatabaseVersion(2);
  db->migrationMode = 1;
  db->checkAndMigrateDatabase();
  EXPECT_FALSE(HXADBAlbumModel::getAlbumByAlbumId("A"));
}

TEST_F(MigrationTest, AFailingStepPutsTheCopyBackAndKeepsTheVersion) {
  fillAtVersion2();
  auto db = HXADatabaseManager::sharedManager();
  db->migrationMode = 2;
  // Replaces step 3 with one that deletes every chapter and then throws. The checks below show the
  // deletion is undone and the stored version stays 2.
  db->migrationStep(3) = [this] {
    store().execute("delete from chapter");
    throw std::runtime_error("step failed");
  };
  db->checkAndMigrateDatabase();
  EXPECT_EQ(db->getCurrentDatabaseVersion(), 2);
  EXPECT_EQ(chapterCount("A"), 1);  // the deletion was rolled back with the copy
}

TEST_F(MigrationTest, LogMigrationAppendsItsRecord) {
  auto db = HXADatabaseManager::sharedManager();
  // A wall time of 1 700 000 000 123 ms is logged as timestamp 1 700 000 000: whole seconds, with
  // the milliseconds dropped.
  p.clock().setWall(1'700'000'000'123);
  db->logMigration("stepwise", 2, 3);
  db->logMigration("destructive", 1, 3);
  // Each logMigration call appends one record, in call order, to the array under
  // kMigrationLogsKey.
  auto logs = p.ctx().preferences().arrayForKey(HXADatabaseManager::kMigrationLogsKey);
  ASSERT_TRUE(logs);
  ASSERT_EQ(logs->size(), 2u);
  const auto& first = (*logs)[0];
  EXPECT_EQ(first["type"], "stepwise");
  EXPECT_EQ(first["from_version"], 2);
  EXPECT_EQ(first["to_version"], 3);
  EXPECT_EQ(first["timestamp"], 1'700'000'000);
  EXPECT_EQ(first["device"], p.ctx().profile().model);
  EXPECT_EQ(first["os_version"], p.ctx().profile().systemVersion);
  EXPECT_EQ((*logs)[1]["type"], "destructive");
}

}  // namespace
