// Taking a file in place of the live database: only a sound library database gets in, a failure
// at any step of the swap leaves the live file byte for byte and the store working, a stale
// journal is not played into the new file, and restores and snapshots taken while another
// thread writes never give an empty or mixed database.
#include <atomic>
#include <thread>

#include "backup_fixture.h"
#include "plat/json.h"
#include "vexo/config/HXAAppConfigStore.h"
#include "vexo/db/HXADBSearchModel.h"

namespace fs = std::filesystem;
using plat::store::ObjectStore;

namespace {

class DatabaseSwapTest : public BackupTest {
 protected:
  HXADatabaseManager& db() { return *HXADatabaseManager::sharedManager(); }
  // The store still reads and writes after whatever happened.
  void expectStoreWorks(const std::set<std::string>& ids) {
    EXPECT_EQ(albumIds(), ids);
    HXADBSearchModel s;
    s.keyword = "still writable";
    EXPECT_TRUE(ObjectStore::shared().insert(s));
  }
};

TEST_F(DatabaseSwapTest, OnlyASoundLibraryDatabaseIsTakenInAndTheLiveFileStaysByteForByte) {
  const std::string sound = libraryBytes({"C"});
  // A foreign SQLite file: sound, but none of the library's tables.
  const fs::path foreignFile = p.sandboxRoot() / "foreign.db";
  {
    ObjectStore other;
    other.setDirectory(p.sandboxRoot());
    other.setDatabaseName("foreign");
    ASSERT_TRUE(other.execute("create table notes (x text)"));
    ASSERT_TRUE(other.execute("insert into notes values ('hello')"));
  }
  struct Case {
    const char* name;
    std::string bytes;
  };
  const std::vector<Case> bad = {
      {"not SQLite", "this is a text file, not a database"},
      {"empty", ""},
      {"truncated", sound.substr(0, sound.size() / 2)},
      {"damaged pages", sound.substr(0, 4096) + std::string(sound.size() - 4096, '\x5a')},
      {"foreign", readBytes(foreignFile)},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.name);
    ObjectStore::shared().close();
    const std::string live = readBytes(dbFile());
    const fs::path incoming = p.sandboxRoot() / "incoming.db";
    writeBytes(incoming, c.bytes);
    auto reason = db().installDatabaseFile(incoming);
    ASSERT_TRUE(reason);
    EXPECT_FALSE(reason->empty());
    EXPECT_EQ(readBytes(dbFile()), live);
    EXPECT_FALSE(fs::exists(dbFile().string() + ".incoming"));
    expectStoreWorks({"A", "B"});
  }

  // The sound one gets in; the roll-back copy goes once the new file is open.
  const fs::path incoming = p.sandboxRoot() / "incoming.db";
  writeBytes(incoming, sound);
  const auto generation = ObjectStore::shared().generation();
  EXPECT_FALSE(db().installDatabaseFile(incoming));
  EXPECT_EQ(ObjectStore::shared().generation(), generation + 1);
  EXPECT_FALSE(fs::exists(dbFile().string() + ".backup"));
  EXPECT_TRUE(fs::exists(incoming));  // the caller's file is copied, not moved
  expectStoreWorks({"C"});
}

TEST_F(DatabaseSwapTest, AFailureAtEachStepOfTheSwapPutsTheLiveFileBack) {
  const std::string sound = libraryBytes({"C"});
  for (const char* step : {"rollback_copy", "journal", "rename", "reopen"}) {
    SCOPED_TRACE(step);
    ObjectStore::shared().close();
    const std::string live = readBytes(dbFile());
    const fs::path incoming = p.sandboxRoot() / "incoming.db";
    writeBytes(incoming, sound);
    const std::string failing = step;
    ObjectStore::shared().setSwapFaultForTesting([failing](const std::string& s) { return s == failing; });
    EXPECT_TRUE(db().installDatabaseFile(incoming));
    ObjectStore::shared().setSwapFaultForTesting(nullptr);
    ObjectStore::shared().close();
    EXPECT_EQ(readBytes(dbFile()), live);
    expectStoreWorks({"A", "B"});
  }
}

TEST_F(DatabaseSwapTest, AStaleJournalOfTheOldFileIsNotPlayedIntoTheNewOne) {
  const std::string sound = libraryBytes({"C"});
  // A journal left by a crash of the old file's last transaction: played into the new file,
  // it would write the old file's pages over it.
  const std::string live = readBytes(dbFile());
  writeBytes(dbFile().string() + "-journal", std::string(512, '\0') + live.substr(0, 4096));
  const fs::path incoming = p.sandboxRoot() / "incoming.db";
  writeBytes(incoming, sound);
  EXPECT_FALSE(db().installDatabaseFile(incoming));
  EXPECT_FALSE(fs::exists(dbFile().string() + "-journal"));
  EXPECT_FALSE(ObjectStore::checkDatabaseFile(dbFile(), HXADatabaseManager::libraryTables()));
  expectStoreWorks({"C"});
}

TEST_F(DatabaseSwapTest, TheRollBackCopyOfTheManagerIsASnapshotAndComesBackChecked) {
  ASSERT_TRUE(db().backupDatabase());
  EXPECT_FALSE(ObjectStore::checkDatabaseFile(dbFile().string() + ".backup", HXADatabaseManager::libraryTables()));
  addAlbum("later");
  ASSERT_TRUE(db().restoreDatabase());
  expectStoreWorks({"A", "B"});
  // A roll-back copy that is no database is refused.
  writeBytes(dbFile().string() + ".backup", "garbage");
  ObjectStore::shared().close();
  const std::string live = readBytes(dbFile());
  EXPECT_FALSE(db().restoreDatabase());
  EXPECT_EQ(readBytes(dbFile()), live);
}

TEST_F(DatabaseSwapTest, TheConfigurationRowHeldFromTheOldFileIsNotWrittenOverTheNewOne) {
  HXAAppConfigStore::setUp();
  HXAAppConfigStore::setConfigWithKey("email", "in the backup");
  const std::string backup = libraryBytes({"C"});
  HXAAppConfigStore::setConfigWithKey("email", "changed after the backup");
  const fs::path incoming = p.sandboxRoot() / "incoming.db";
  writeBytes(incoming, backup);
  ASSERT_FALSE(db().installDatabaseFile(incoming));

  // The held row is read again from the new file: a later write changes only its own field.
  EXPECT_EQ(HXAAppConfigStore::getConfig("email"), "in the backup");
  HXAAppConfigStore::setConfigWithKey("ua", "after the restore");
  auto rows = ObjectStore::shared().findAs<HXAAppModel>();
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->front()->email, "in the backup");
  EXPECT_EQ(rows->front()->ua, "after the restore");
}

// A row edit (a player save) that has read its row from the live file when a restore on
// another thread begins: the swap waits for the edit to save, so the restored file holds the
// backup's rows untouched, and an edit made after the restore changes only its own column of the
// restored row.
TEST_F(DatabaseSwapTest, ARowEditDuringARestoreNeverWritesTheOldFilesRowIntoTheNewOne) {
  auto& store = ObjectStore::shared();
  // The backup: album A with other settings and no subscription, its chapter at another place.
  store.deleteAll(HXADBAlbumModel::storeSchema());
  HXADBAlbumModel backupAlbum;
  backupAlbum.album_id = "A";
  backupAlbum.title = "from the backup";
  backupAlbum.speed = 2;
  ASSERT_TRUE(store.saveOrUpdate(backupAlbum));
  HXADBAlbumChaptersModel backupChapter;
  backupChapter.album_id = "A";
  backupChapter.chapter_id = 1;
  backupChapter.c_time = 9000;
  ASSERT_TRUE(store.saveOrUpdate(backupChapter));
  auto snapshot = db().snapshotDatabase();
  ASSERT_TRUE(snapshot);
  // The live file: album A subscribed (the fixture's rows), its chapter a favourite.
  store.deleteAll(HXADBAlbumModel::storeSchema());
  addAlbum("A");
  HXADBAlbumChaptersModel liveChapter = backupChapter;
  liveChapter.c_time = 100;
  liveChapter.follow = true;
  ASSERT_TRUE(store.saveOrUpdate(liveChapter));
  const fs::path incoming = p.sandboxRoot() / "incoming.db";

  // Starts the restore on another thread and returns once it has swapped the file or waits for
  // the row edit that is under way.
  auto restoreMidway = [&](std::thread& restorer, std::atomic<bool>& restored) {
    restorer = std::thread([&] {
      EXPECT_FALSE(db().installDatabaseFile(incoming));
      restored = true;
    });
    while (!restored && HXADBAlbumChaptersModel::rowEditLock().waiting() == 0) std::this_thread::yield();
  };
  struct Case {
    const char* name;
    // Edits a row; `midway` runs between its read and its save.
    std::function<void(const std::function<void()>& midway)> edit;
    double volume;       // after the edit against the restored file
    std::int64_t tTime;  // likewise
  };
  const Case cases[] = {
      {"album settings",
       [](const std::function<void()>& midway) {
         HXADBAlbumModel::updateColumns("A", [&](HXADBAlbumModel& row) {
           midway();
           row.volume = 0.5;
         });
       },
       0.5, 0},
      {"chapter position",
       [](const std::function<void()>& midway) {
         HXADBAlbumChaptersModel::updateColumns("A", 1, [&](HXADBAlbumChaptersModel& row) {
           midway();
           row.t_time = 60000;
         });
       },
       0, 60000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::copy_file(*snapshot, incoming, fs::copy_options::overwrite_existing);
    std::thread restorer;
    std::atomic<bool> restored{false};
    c.edit([&] { restoreMidway(restorer, restored); });
    restorer.join();
    auto album = HXADBAlbumModel::getAlbumByAlbumId("A");
    auto chapters = HXADBAlbumModel::getAllChaptersByAlbumId("A", true);
    ASSERT_TRUE(album);
    ASSERT_EQ(chapters.size(), 1u);
    // The backup's rows as they were.
    EXPECT_EQ(album->title, "from the backup");
    EXPECT_FALSE(album->subscribe);
    EXPECT_EQ(album->speed, 2);
    EXPECT_EQ(album->volume, 0);
    EXPECT_EQ(chapters[0]->c_time, 9000);
    EXPECT_FALSE(chapters[0]->follow);
    EXPECT_EQ(chapters[0]->t_time, 0);

    // The same edit against the restored file changes its own column only.
    c.edit([] {});
    album = HXADBAlbumModel::getAlbumByAlbumId("A");
    chapters = HXADBAlbumModel::getAllChaptersByAlbumId("A", true);
    EXPECT_EQ(album->title, "from the backup");
    EXPECT_FALSE(album->subscribe);
    EXPECT_EQ(album->speed, 2);
    EXPECT_EQ(chapters[0]->c_time, 9000);
    EXPECT_FALSE(chapters[0]->follow);
    EXPECT_EQ(album->volume, c.volume);
    EXPECT_EQ(chapters[0]->t_time, c.tTime);

    // Back to the live file of the next case.
    ObjectStore::shared().deleteAll(HXADBAlbumModel::storeSchema());
    ObjectStore::shared().deleteAll(HXADBAlbumChaptersModel::storeSchema());
    addAlbum("A");
    ASSERT_TRUE(ObjectStore::shared().saveOrUpdate(liveChapter));
  }
  fs::remove(*snapshot);
}

TEST_F(DatabaseSwapTest, RestoresAndSnapshotsWhileAnotherThreadWritesNeverGiveAnEmptyOrMixedDatabase) {
  const std::string sound = libraryBytes({"C", "D"});
  const fs::path incoming = p.sandboxRoot() / "incoming.db";
  std::atomic<bool> stop{false};
  std::atomic<int> written{0};
  auto* context = &p.ctx();
  std::thread writer([&] {
    (void)context;
    for (int i = 0; !stop; ++i) {
      HXADBSearchModel s;
      s.keyword = "w" + std::to_string(i);
      if (ObjectStore::shared().insert(s)) written++;
      HXADBAlbumModel a;
      a.album_id = "w" + std::to_string(i % 5);
      a.title = "written by the other thread";
      ObjectStore::shared().saveOrUpdate(a);
    }
  });
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    writeBytes(incoming, sound);
    ASSERT_FALSE(db().installDatabaseFile(incoming));
    // Right after the swap the file is the backup, whole: its albums are there and nothing of
    // the old file is (the other thread's rows can only be new ones).
    auto ids = albumIds();
    EXPECT_TRUE(ids.count("C") && ids.count("D"));
    EXPECT_FALSE(ids.count("A") || ids.count("B"));
    auto snapshot = db().snapshotDatabase();
    ASSERT_TRUE(snapshot);
    EXPECT_FALSE(ObjectStore::checkDatabaseFile(*snapshot, HXADatabaseManager::libraryTables()));
    fs::remove(*snapshot);
  }
  stop = true;
  writer.join();
  EXPECT_GT(written.load(), 0);
  ObjectStore::shared().close();
  EXPECT_FALSE(ObjectStore::checkDatabaseFile(dbFile(), HXADatabaseManager::libraryTables()));
}

}  // namespace
