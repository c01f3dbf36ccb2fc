#include <algorithm>
#include <ctime>
#include <fstream>
#include <iterator>

#include "db_fixture.h"

namespace {

namespace fs = std::filesystem;

class ManagerTest : public ::testing::Test {
 protected:
  HXADatabaseManager& manager() { return *HXADatabaseManager::sharedManager(); }
  fs::path documents() { return p.ctx().sandbox().documents(); }
  void writeFile(const fs::path& path, std::size_t bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
  }
  std::int64_t albumRows() { return *plat::store::ObjectStore::shared().count(HXADBAlbumModel::storeSchema()); }
  plat_test::TestPlatform p;
};

std::string readBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The copies the destructive migration kept beside the database.
std::vector<fs::path> keptCopies(const fs::path& documents) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(documents)) {
    const auto name = entry.path().filename().string();
    if (name.find(".pre-migration-") != std::string::npos && name.find("-journal") == std::string::npos)
      out.push_back(entry.path());
  }
  return out;
}

// A launch whose stored version is missing, unreadable, old or current, over a filled database
// of the current layout or over a file of another kind: rows are kept unless the file really
// must go, and a file that goes is first copied beside the database under a dated name.
TEST_F(ManagerTest, MigrationByStoredVersionAndFileLayout) {
  enum class Prefs { Absent, FileDeleted, Unreadable, NumericText, Two, Three, Four };
  enum class File { Current, ForeignLayout, NotADatabase };
  struct Case {
    const char* name;
    Prefs prefs;
    File file;
    bool kept;  // the rows survive; else the file was copied aside and the tables start empty
    std::int64_t after;
  };
  const Case cases[] = {
      {"no version, current layout", Prefs::Absent, File::Current, true, 3},
      {"preferences file deleted", Prefs::FileDeleted, File::Current, true, 3},
      {"unreadable version", Prefs::Unreadable, File::Current, true, 3},
      {"version as text", Prefs::NumericText, File::Current, true, 3},
      {"version 2", Prefs::Two, File::Current, false, 3},
      {"no version, another layout", Prefs::Absent, File::ForeignLayout, false, 3},
      {"no version, not a database", Prefs::Absent, File::NotADatabase, false, 3},
      {"version 3", Prefs::Three, File::Current, true, 3},
      {"version 4", Prefs::Four, File::Current, true, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat_test::TestPlatform t;
    auto db = HXADatabaseManager::sharedManager();
    db->initializeDatabase();
    auto& store = plat::store::ObjectStore::shared();
    auto model = std::make_shared<HXAAlbumModel>();
    model->album_id = "a";
    auto album = HXADBAlbumModel::getOrCreateDBAlbumWithModel(model);
    ASSERT_TRUE(album);
    album->speed = 1.5;
    ASSERT_TRUE(store.saveOrUpdate(*album));
    auto chapterModel = std::make_shared<HXAAlbumChapterItemModel>();
    chapterModel->chapter_id = 7;
    auto chapter = HXADBAlbumChaptersModel::getOrCreateDBAlbumChapterWithModel(model, chapterModel, "");
    ASSERT_TRUE(chapter);
    chapter->c_time = 123'456;
    ASSERT_TRUE(store.saveOrUpdate(*chapter));
    const fs::path file = t.ctx().sandbox().documents() / "vexo.db";
    store.close();
    if (c.file == File::ForeignLayout) {
      ASSERT_TRUE(store.execute("drop table album"));
      ASSERT_TRUE(store.execute("create table album (id integer, name text)"));
      store.close();
    } else if (c.file == File::NotADatabase) {
      std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(4096, 'x');
    }
    const std::string bytesBefore = readBytes(file);

    auto& prefs = t.ctx().preferences();
    switch (c.prefs) {
      case Prefs::Absent: prefs.remove("DatabaseVersion"); break;
      case Prefs::FileDeleted: break;
      case Prefs::Unreadable: prefs.setString("DatabaseVersion", "three"); break;
      case Prefs::NumericText: prefs.setString("DatabaseVersion", "3"); break;
      case Prefs::Two: prefs.setInteger("DatabaseVersion", 2); break;
      case Prefs::Three: prefs.setInteger("DatabaseVersion", 3); break;
      case Prefs::Four: prefs.setInteger("DatabaseVersion", 4); break;
    }
    prefs.synchronize();
    const fs::path prefsFile = prefs.file();
    if (c.prefs == Prefs::FileDeleted) fs::remove(prefsFile);

    t.restart();
    t.ctx().log().setCapture(true);
    db = HXADatabaseManager::sharedManager();
    db->initializeDatabase();
    db->checkAndMigrateDatabase();
    EXPECT_EQ(t.ctx().preferences().integerForKey("DatabaseVersion"), c.after);
    EXPECT_EQ(db->getCurrentDatabaseVersion(), c.after);

    auto storedAlbum = HXADBAlbumModel::getAlbumByAlbumId("a");
    auto copies = keptCopies(t.ctx().sandbox().documents());
    if (c.kept) {
      ASSERT_TRUE(storedAlbum);
      EXPECT_EQ(storedAlbum->speed, 1.5);
      auto chapters = HXADBAlbumModel::getAllChaptersByAlbumId("a", true);
      ASSERT_EQ(chapters.size(), 1u);
      EXPECT_EQ(chapters[0]->c_time, 123'456);
      EXPECT_TRUE(copies.empty());
      continue;
    }
    EXPECT_FALSE(storedAlbum);
    EXPECT_EQ(*plat::store::ObjectStore::shared().count(HXADBAlbumModel::storeSchema()), 0);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(readBytes(copies[0]), bytesBefore);
    const auto lines = t.ctx().log().captured();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.find(copies[0].string()) != std::string::npos; }))
        << "the log names where the copy went";
    // The new file works.
    EXPECT_TRUE(HXADBAlbumModel::getOrCreateDBAlbumWithModel(model));
  }
}

TEST_F(ManagerTest, FirstInstallFindsNothingToDeleteAndCreatesTheFileOnFirstUse) {
  manager().initializeDatabase();
  EXPECT_EQ(manager().getCurrentDatabaseVersion(), 1);
  manager().checkAndMigrateDatabase();
  EXPECT_EQ(manager().getCurrentDatabaseVersion(), 3);
  EXPECT_FALSE(manager().findDatabaseFile());
  EXPECT_EQ(manager().getDatabaseFileSize(), "0 KB");
  HXADBSearchModel::addSearchModel("x");
  EXPECT_EQ(manager().findDatabaseFile(), documents() / "vexo.db");
}

TEST_F(ManagerTest, LocatorPrefersTheDbFile) {
  writeFile(documents() / "vexo.sqlite3", 1);
  EXPECT_EQ(manager().findDatabaseFile(), documents() / "vexo.sqlite3");
  writeFile(documents() / "vexo.sqlite", 1);
  EXPECT_EQ(manager().findDatabaseFile(), documents() / "vexo.sqlite");
  writeFile(documents() / "vexo.db", 2048);
  EXPECT_EQ(manager().findDatabaseFile(), documents() / "vexo.db");
  EXPECT_EQ(manager().getDatabaseFileSize(), "2.00 KB");
}

TEST_F(ManagerTest, SizeTexts) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 B"},          {1023, "1023 B"},        {1024, "1.00 KB"},          {1'048'575, "1024.00 KB"},
      {1'048'576, "1.00 MB"}, {1'073'741'823, "1024.00 MB"}, {1'073'741'824, "1.00 GB"}, {5'368'709'120, "5.00 GB"}};
  for (auto [n, text] : cases) EXPECT_EQ(HXADatabaseManager::formatFileSize(n), text) << n;
}

TEST_F(ManagerTest, RollBackCopyIsPutBack) {
  manager().initializeDatabase();
  EXPECT_FALSE(manager().backupDatabase());  // no file yet
  EXPECT_FALSE(manager().restoreDatabase());  // no copy
  auto a = std::make_shared<HXAAlbumModel>();
  a->album_id = "kept";
  ASSERT_TRUE(HXADBAlbumModel::getOrCreateDBAlbumWithModel(a));
  ASSERT_TRUE(manager().backupDatabase());
  EXPECT_TRUE(fs::exists(documents() / "vexo.db.backup"));
  a->album_id = "later";
  ASSERT_TRUE(HXADBAlbumModel::getOrCreateDBAlbumWithModel(a));
  EXPECT_EQ(albumRows(), 2);
  ASSERT_TRUE(manager().restoreDatabase());
  EXPECT_EQ(albumRows(), 1);
  EXPECT_TRUE(HXADBAlbumModel::getAlbumByAlbumId("kept"));
}

}  // namespace

namespace {

// Files in the folder whose names begin with the prefix (journals of copies aside).
std::vector<fs::path> filesStartingWith(const fs::path& folder, const std::string& prefix) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const auto name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0 && name.find("-journal") == std::string::npos) out.push_back(entry.path());
  }
  return out;
}

// A library with one album row, closed, at the current version.
void fillLibrary(const std::string& albumId) {
  auto db = HXADatabaseManager::sharedManager();
  db->initializeDatabase();
  db->saveDatabaseVersion(HXADatabaseManager::kCurrentVersion);
  auto model = std::make_shared<HXAAlbumModel>();
  model->album_id = albumId;
  ASSERT_TRUE(HXADBAlbumModel::getOrCreateDBAlbumWithModel(model));
  // Enough rows for several pages, so that cutting the file short loses some of them.
  std::vector<plat::store::RecordPtr> rows;
  for (int i = 0; i < 100; ++i) {
    auto row = std::make_shared<HXADBAlbumModel>();
    row->album_id = "filler-" + std::to_string(i);
    row->title = std::string(200, 't');
    rows.push_back(row);
  }
  ASSERT_TRUE(plat::store::ObjectStore::shared().saveOrUpdate(rows));
  plat::store::ObjectStore::shared().close();
}

// The open database takes a new album row and passes SQLite's own integrity check.
void expectItStoresAndChecks(const std::string& albumId) {
  auto model = std::make_shared<HXAAlbumModel>();
  model->album_id = albumId;
  ASSERT_TRUE(HXADBAlbumModel::getOrCreateDBAlbumWithModel(model));
  auto check = plat::store::ObjectStore::shared().execute("pragma integrity_check");
  ASSERT_TRUE(check && check->size() == 1u);
  EXPECT_EQ(std::get<std::string>((*check)[0].begin()->second), "ok");
}

// At the current version a damaged database file (cut short, random bytes, empty, a database of
// another kind) is copied aside with its journal, a new database takes its place and the
// manager says where the old one went; the next launch finds the new one sound and says
// nothing. A file that is sound stays as it is.
TEST(LaunchCheck, DamagedFileAtTheCurrentVersionIsKeptAsideAndReplaced) {
  enum class Damage { None, Truncated, Random, ZeroLength, AnotherLayout };
  const struct {
    const char* name;
    Damage damage;
    bool journal;  // a journal left beside it goes with the copy
  } cases[] = {
      {"sound", Damage::None, false},
      {"truncated", Damage::Truncated, true},
      {"random bytes", Damage::Random, false},
      {"zero length", Damage::ZeroLength, false},
      {"another layout", Damage::AnotherLayout, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plat_test::TestPlatform t;
    fillLibrary("a");
    const fs::path file = t.ctx().sandbox().documents() / "vexo.db";
    const fs::path journal = file.string() + "-journal";
    switch (c.damage) {
      case Damage::None: break;
      case Damage::Truncated: {
        const auto size = fs::file_size(file);
        ASSERT_GT(size, 3u * 4096u);
        fs::resize_file(file, size / 2);
        break;
      }
      case Damage::Random: {
        std::string bytes(64 * 1024, '\0');
        std::uint32_t x = 12345;
        for (auto& b : bytes) b = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
        break;
      }
      case Damage::ZeroLength: std::ofstream(file, std::ios::binary | std::ios::trunc).flush(); break;
      case Damage::AnotherLayout: {
        fs::remove(file);
        auto& store = plat::store::ObjectStore::shared();
        ASSERT_TRUE(store.execute("create table notes (id integer, body text)"));
        ASSERT_TRUE(store.execute("insert into notes values (1, 'kept')"));
        store.close();
        break;
      }
    }
    if (c.journal) std::ofstream(journal, std::ios::binary) << std::string(512, 'j');
    const std::string bytesBefore = readBytes(file);

    t.restart();
    t.ctx().log().setCapture(true);
    auto db = HXADatabaseManager::sharedManager();
    db->initializeDatabase();
    db->checkAndMigrateDatabase();
    auto copies = filesStartingWith(file.parent_path(), "vexo.db.damaged-");
    if (c.damage == Damage::None) {
      EXPECT_FALSE(db->damagedFileKeptAside());
      EXPECT_TRUE(copies.empty());
      EXPECT_TRUE(HXADBAlbumModel::getAlbumByAlbumId("a"));
      continue;
    }
    ASSERT_TRUE(db->damagedFileKeptAside());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(*db->damagedFileKeptAside(), copies[0]);
    EXPECT_EQ(readBytes(copies[0]), bytesBefore);
    if (c.journal) EXPECT_EQ(readBytes(copies[0].string() + "-journal"), std::string(512, 'j'));
    EXPECT_FALSE(fs::exists(journal));
    const auto lines = t.ctx().log().captured();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const std::string& l) { return l.find(copies[0].string()) != std::string::npos; }))
        << "the log names where the copy went";
    // A new database that reads and writes.
    EXPECT_EQ(t.ctx().preferences().integerForKey("DatabaseVersion"), 3);
    EXPECT_FALSE(HXADBAlbumModel::getAlbumByAlbumId("a"));
    expectItStoresAndChecks("b");

    // The next launch finds it sound: nothing more is kept aside.
    t.restart();
    db = HXADatabaseManager::sharedManager();
    db->initializeDatabase();
    db->checkAndMigrateDatabase();
    EXPECT_FALSE(db->damagedFileKeptAside());
    EXPECT_EQ(filesStartingWith(file.parent_path(), "vexo.db.damaged-").size(), 1u);
    EXPECT_TRUE(HXADBAlbumModel::getAlbumByAlbumId("b"));
  }
}

// The launch reads the file's structure only; a page damaged below it is found by the page check
// that runs in the background afterwards, and the file is then kept aside and replaced while
// the store stays open. A sound file is left as it is.
TEST(LaunchCheck, ADamagedPageIsFoundAfterTheLaunchAndTheFileReplaced) {
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "a damaged page" : "sound");
    plat_test::TestPlatform t;
    fillLibrary("a");
    const fs::path file = t.ctx().sandbox().documents() / "vexo.db";
    if (damaged) {
      // The album table's first page, which the header and the schema do not touch.
      auto root = plat::store::ObjectStore::shared().execute("select rootpage from sqlite_master where name='album'");
      ASSERT_TRUE(root && root->size() == 1u);
      const auto page = std::get<std::int64_t>((*root)[0].begin()->second);
      plat::store::ObjectStore::shared().close();
      std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
      out.seekp((page - 1) * 4096);
      out << std::string(4096, '\x5a');
    }
    const std::string bytesBefore = readBytes(file);

    t.restart();
    auto db = HXADatabaseManager::sharedManager();
    db->initializeDatabase();
    db->checkAndMigrateDatabase();
    EXPECT_FALSE(db->damagedFileKeptAside()) << "the structure is sound";
    std::optional<bool> replaced;
    db->checkPagesInBackground([&](bool r) { replaced = r; });
    t.runUntilIdle();
    ASSERT_TRUE(replaced);
    EXPECT_EQ(*replaced, damaged);
    const auto copies = filesStartingWith(file.parent_path(), "vexo.db.damaged-");
    if (!damaged) {
      EXPECT_TRUE(copies.empty());
      EXPECT_TRUE(HXADBAlbumModel::getAlbumByAlbumId("a"));
      continue;
    }
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(db->damagedFileKeptAside(), copies[0]);
    EXPECT_EQ(readBytes(copies[0]), bytesBefore);
    EXPECT_FALSE(fs::exists(file.string() + ".incoming"));
    // The open store works on a new file.
    EXPECT_FALSE(HXADBAlbumModel::getAlbumByAlbumId("a"));
    expectItStoresAndChecks("b");
  }
}

// A damaged file whose copy cannot be made is not deleted: the next launch tries again.
TEST(LaunchCheck, DamagedFileThatCannotBeCopiedIsLeftInPlace) {
  plat_test::TestPlatform t;
  fillLibrary("a");
  const fs::path file = t.ctx().sandbox().documents() / "vexo.db";
  std::ofstream(file, std::ios::binary | std::ios::trunc) << std::string(8192, 'x');
  // Its shared-memory file cannot be copied (a folder stands in its name), so neither can the
  // file with it.
  fs::create_directories(file.string() + "-shm");
  t.restart();
  auto db = HXADatabaseManager::sharedManager();
  db->initializeDatabase();
  db->checkAndMigrateDatabase();
  EXPECT_FALSE(db->damagedFileKeptAside());
  EXPECT_EQ(readBytes(file), std::string(8192, 'x'));
  EXPECT_TRUE(filesStartingWith(file.parent_path(), "vexo.db.damaged-").empty());
}

// A restore stopped while it put the live file back, or between removing it and putting the
// new one in place, leaves the live file in the roll-back copy: the launch puts that back
// instead of starting empty. What restores and backups stopped half-way left is removed once the
// file is in place.
TEST(LaunchCheck, RollBackCopyOfAStoppedRestoreIsPutBackAndLeftoversGo) {
  enum class Live { Sound, Missing, Damaged };
  const struct {
    const char* name;
    Live live;
    bool soundCopy;
  } cases[] = {
      {"sound file, copy of a finished swap", Live::Sound, true},
      {"sound file, copy cut short", Live::Sound, false},
      {"file missing", Live::Missing, true},
      {"file cut short while put back", Live::Damaged, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plat_test::TestPlatform t;
    fillLibrary("old");
    const fs::path file = t.ctx().sandbox().documents() / "vexo.db";
    const fs::path rollback = file.string() + ".backup";
    fs::copy_file(file, rollback);
    if (!c.soundCopy) fs::resize_file(rollback, fs::file_size(rollback) / 2);
    if (c.live == Live::Sound) {
      auto model = std::make_shared<HXAAlbumModel>();
      model->album_id = "new";
      ASSERT_TRUE(HXADBAlbumModel::getOrCreateDBAlbumWithModel(model));
      plat::store::ObjectStore::shared().close();
    } else if (c.live == Live::Missing) {
      fs::remove(file);
    } else {
      fs::resize_file(file, fs::file_size(file) / 2);
    }
    // What stopped restores and backups leave behind.
    std::ofstream(file.string() + ".incoming", std::ios::binary) << std::string(4096, 'i');
    const fs::path tmp = t.ctx().sandbox().temporary();
    fs::create_directories(tmp);
    std::ofstream(tmp / "vexo-snapshot-1-1.db", std::ios::binary) << std::string(4096, 's');
    std::ofstream(tmp / "vexo-snapshot-1-1.db-journal", std::ios::binary) << std::string(512, 's');
    std::ofstream(tmp / "other.txt") << "stays";

    t.restart();
    auto db = HXADatabaseManager::sharedManager();
    db->initializeDatabase();
    db->checkAndMigrateDatabase();
    EXPECT_FALSE(db->damagedFileKeptAside());
    EXPECT_EQ(filesStartingWith(file.parent_path(), "vexo.db.damaged-").size(), c.live == Live::Damaged ? 1u : 0u);
    EXPECT_TRUE(HXADBAlbumModel::getAlbumByAlbumId("old"));
    EXPECT_EQ(static_cast<bool>(HXADBAlbumModel::getAlbumByAlbumId("new")), c.live == Live::Sound);
    EXPECT_FALSE(fs::exists(rollback));
    EXPECT_FALSE(fs::exists(file.string() + ".incoming"));
    EXPECT_FALSE(fs::exists(tmp / "vexo-snapshot-1-1.db"));
    EXPECT_FALSE(fs::exists(tmp / "vexo-snapshot-1-1.db-journal"));
    EXPECT_TRUE(fs::exists(tmp / "other.txt"));
  }
}

}  // namespace
