/*
 * Gives each test the shared object store with the database initialized and then migrated, plus
 * helpers that read a table's stored SQL and build album and chapter models. The TestPlatform
 * member is built with the fixture, before SetUp runs.
 */
#pragma once
#include <gtest/gtest.h>

#include "plat/store/object_store.h"
#include "plat_test/test_platform.h"
#include "vexo/db/HXADBAlbumModel.h"
#include "vexo/db/HXADBSearchModel.h"
#include "vexo/db/HXADatabaseManager.h"
#include "vexo/models/models.h"

// A fresh sandbox with the database opened as the launch does.
class DbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HXADatabaseManager::sharedManager()->initializeDatabase();
    HXADatabaseManager::sharedManager()->checkAndMigrateDatabase();
  }
  plat::store::ObjectStore& store() { return plat::store::ObjectStore::shared(); }
  // Returns an empty string if the query fails or sqlite_master has no row for the name.
  std::string masterSql(const std::string& table) {
    auto rows = store().execute("select sql from sqlite_master where name=?", {table});
    return rows && !rows->empty() ? std::get<std::string>((*rows)[0]["sql"]) : "";
  }
  static std::shared_ptr<HXAAlbumModel> album(const std::string& id, const std::string& title = "T") {
    auto a = std::make_shared<HXAAlbumModel>();
    a->album_id = id;
    a->title = title;
    return a;
  }
  static std::shared_ptr<HXAAlbumChapterItemModel> chapter(std::int64_t id, std::string title = "c") {
    auto c = std::make_shared<HXAAlbumChapterItemModel>();
    c->chapter_id = id;
    // Index is ten times the id, e.g. id 2 gives 20.
    c->index = id * 10;
    c->title = title;
    return c;
  }
  plat_test::TestPlatform p;
};
