#pragma once
// Everything about the database file: its name, the schema version kept in the preferences,
// the migration at launch, the locator, size texts, and the roll-back copy.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "plat/object.h"

class HXADatabaseManager : public plat::Object {
 public:
  using Ptr = std::shared_ptr<HXADatabaseManager>;
  static constexpr const char* kDatabaseName = "vexo";
  static constexpr const char* kVersionKey = "DatabaseVersion";
  static constexpr std::int64_t kCurrentVersion = 3;

  static Ptr sharedManager();
  static Ptr create();  // init
  std::string className() const override { return "HXADatabaseManager"; }

  std::int64_t migrationMode = 1;  // 1: destructive migration

  // Hands the name "vexo" to the object store.
  void initializeDatabase();
  // Version 2 or less (absent counts as 1): the destructive migration, then version 3.
  void checkAndMigrateDatabase();
  std::int64_t getCurrentDatabaseVersion();
  void saveDatabaseVersion(std::int64_t version);
  // The first of vexo.db, vexo.sqlite, vexo.sqlite3, vexo in the documents folder that exists.
  std::optional<std::filesystem::path> findDatabaseFile();
  // "0 KB" without a file, "未知" when its size cannot be read, else formatFileSize.
  std::string getDatabaseFileSize();
  // "%llu B" up to 1023, "%.2f KB" up to 1048575, "%.2f GB" from 2^30, else "%.2f MB".
  static std::string formatFileSize(std::uint64_t bytes);
  // Closes the store, deletes the file (errors ignored) and hands the name to the store again.
  void performDestructiveMigration();
  // Copies the database file to its path + ".backup"; true only when the copy succeeded.
  bool backupDatabase();
  // Puts the ".backup" copy in place of the database file; false without a copy or on failure.
  bool restoreDatabase();
};
