#include <fstream>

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

TEST_F(ManagerTest, MigrationByStoredVersion) {
  struct Case {
    std::optional<std::int64_t> version;
    bool emptied;
    std::int64_t after;
  };
  for (const Case& c : {Case{std::nullopt, true, 3}, Case{2, true, 3}, Case{3, false, 3}, Case{4, false, 4}}) {
    SCOPED_TRACE(c.version ? *c.version : 0);
    plat_test::TestPlatform t;
    HXADatabaseManager::sharedManager()->initializeDatabase();
    auto row = std::make_shared<HXAAlbumModel>();
    row->album_id = "a";
    ASSERT_TRUE(HXADBAlbumModel::getOrCreateDBAlbumWithModel(row));
    auto& prefs = t.ctx().preferences();
    if (c.version) prefs.setInteger("DatabaseVersion", *c.version);
    t.restart();
    HXADatabaseManager::sharedManager()->initializeDatabase();
    HXADatabaseManager::sharedManager()->checkAndMigrateDatabase();
    EXPECT_EQ(*plat::store::ObjectStore::shared().count(HXADBAlbumModel::storeSchema()), c.emptied ? 0 : 1);
    EXPECT_EQ(t.ctx().preferences().integerForKey("DatabaseVersion"), c.after);
    EXPECT_EQ(HXADatabaseManager::sharedManager()->getCurrentDatabaseVersion(), c.after);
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
