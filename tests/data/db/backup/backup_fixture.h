#pragma once
// A database with a few known rows, the scripted cloud container installed in the context, and
// helpers to run a backup manager's call to its completion on the virtual clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "../db_fixture.h"
#include "HXALocalizationManager.h"
#include "plat/cloud_container.h"
#include "plat/store/object_store.h"
#include "vexo/db/HXADBAlbumModel.h"

class BackupTest : public DbTest {
 protected:
  struct Result {
    int calls = 0;
    bool ok = false;
    std::string message;
    double atSeconds = 0;  // virtual time of the completion since the call
  };
  using Completion = std::function<void(bool, const std::string&)>;

  void SetUp() override {
    DbTest::SetUp();
    cloudRoot = p.sandboxRoot() / "cloud";
    cloud = std::make_shared<plat::ScriptedCloudContainer>(p.ctx(), cloudRoot);
    p.ctx().setService<plat::CloudContainer>(cloud);
    addAlbum("A");
    addAlbum("B");
  }

  static void addAlbum(const std::string& id) {
    HXADBAlbumModel a;
    a.album_id = id;
    a.title = "Album " + id;
    a.subscribe = true;
    ASSERT_TRUE(plat::store::ObjectStore::shared().saveOrUpdate(a));
  }
  static std::set<std::string> albumIds() {
    std::set<std::string> ids;
    auto rows = plat::store::ObjectStore::shared().findAs<HXADBAlbumModel>();
    if (rows)
      for (const auto& r : *rows) ids.insert(r->album_id.value_or(""));
    return ids;
  }
  static std::string readBytes(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  static void writeBytes(const std::filesystem::path& file, const std::string& bytes) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  }
  std::filesystem::path dbFile() const { return HXADatabaseManager::sharedManager()->databasePath(); }
  std::filesystem::path backupsDir() const { return cloudRoot / "Documents" / "DatabaseBackups"; }
  // The bytes of a sound library database holding the albums given (the live rows are kept).
  std::string libraryBytes(const std::set<std::string>& ids) {
    auto& store = plat::store::ObjectStore::shared();
    auto before = readBytes(dbFile());
    store.deleteAll(HXADBAlbumModel::storeSchema());
    for (const auto& id : ids) addAlbum(id);
    auto snapshot = HXADatabaseManager::sharedManager()->snapshotDatabase();
    EXPECT_TRUE(snapshot);
    auto bytes = readBytes(*snapshot);
    std::filesystem::remove(*snapshot);
    store.deleteAll(HXADBAlbumModel::storeSchema());
    addAlbum("A");
    addAlbum("B");
    return bytes;
  }

  // Calls `start` with a completion and runs the loop until it reports.
  Result run(const std::function<void(Completion)>& start) {
    auto r = std::make_shared<Result>();
    const auto t0 = p.ctx().clock().steadyMs();
    start([r, t0, this](bool ok, const std::string& message) {
      r->calls++;
      r->ok = ok;
      r->message = message;
      r->atSeconds = static_cast<double>(p.ctx().clock().steadyMs() - t0) / 1000.0;
    });
    for (int i = 0; i < 100 && r->calls == 0; ++i) p.runUntilIdle();
    p.runUntilIdle();
    return *r;
  }
  static std::string L(const std::string& key) { return HXALocalized(key); }

  std::filesystem::path cloudRoot;
  std::shared_ptr<plat::ScriptedCloudContainer> cloud;
};
