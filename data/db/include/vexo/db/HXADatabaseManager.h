#pragma once
// Everything about the database file: its name, the schema version kept in the preferences,
// the migration at launch, the locator, size texts, and the roll-back copy.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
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

  std::int64_t migrationMode = 1;  // 1: destructive migration, any other value: stepwise
  static constexpr const char* kMigrationLogsKey = "MigrationLogs";

  // Hands the name "vexo" to the object store.
  void initializeDatabase();
  // Version 2 or less (absent counts as 1): the destructive migration, then version 3. In the
  // stepwise mode: the roll-back copy, one step per version up to 3, then version 3; a step
  // that fails puts the copy back and leaves the stored version as it was.
  void checkAndMigrateDatabase();
  // The stepwise mode's run from `fromVersion`; true when every step succeeded.
  bool performStepwiseMigration(std::int64_t fromVersion);
  // The work of the step to `version` (none for versions 2 and 3); a step reports failure by
  // throwing. Tests put their own steps here.
  std::function<void()>& migrationStep(std::int64_t version) { return steps_[version]; }
  // Appends {"type", "from_version", "to_version", "timestamp" (seconds since 1970), "device",
  // "os_version"} to the preference array "MigrationLogs".
  void logMigration(const std::string& type, std::int64_t fromVersion, std::int64_t toVersion);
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

 private:
  std::map<std::int64_t, std::function<void()>> steps_;
};
