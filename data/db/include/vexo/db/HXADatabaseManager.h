#pragma once
// Everything about the database file: its name, the schema version kept in the preferences,
// the migration at launch, the locator, size texts, and the roll-back copy.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
  // Version 2 or less: the destructive migration, then version 3. In the stepwise mode: the
  // roll-back copy, one step per version up to 3, then version 3; a step that fails puts the
  // copy back and leaves the stored version as it was.
  // A version that is missing or unreadable (lost or damaged preferences) says nothing about
  // the file: without a file (a first install), or with a file whose tables have the current
  // layout, the version is written back and every row kept. Only a file of another layout
  // goes through the migration.
  //
  // At the current version the file is still opened and its structure checked (header, schema
  // and columns: a few pages, whatever the library's size): a file that SQLite finds damaged
  // or cut short, an empty (zero-length) file, or a
  // database of another layout (tables, none of the library's) is kept beside it as
  // "vexo.db.damaged-<yyyyMMdd_HHmmss>" with its journal, and a new database takes its place;
  // damagedFileKeptAside() then says where the old one went. When a restore's roll-back copy
  // ("vexo.db.backup", a sound library database) is there, it takes the place of a missing or
  // damaged file instead: a restore stopped half-way leaves the live file in it. When the
  // copy cannot be made nothing is deleted (the next launch tries again). A file that cannot be
  // opened or read for another reason (locked, permissions) is left alone.
  //
  // Once the file is in place and sound, what interrupted restores and backups left behind is
  // removed (see removeLeftoverFiles).
  //
  // A database file that cannot be opened at all (a folder in its place, a FIFO, socket or
  // device, a file this process has no permission to read and write, a loop of links, a link to
  // nothing, a folder or another kind of file where its journal goes) is left as it is: no
  // migration, no copy, no new file anywhere else; unopenableFile() then says why. So is a file
  // at the current version whose disk is full (a write to it fails for want of room).
  void checkAndMigrateDatabase();
  // Why this launch's check could not open, or write, the database file.
  struct Unopenable {
    enum class Kind { Folder, NoPermission, NotAFile, Journal, DiskFull, Other };
    Kind kind = Kind::Other;
    std::string detail;  // the system's words; for Journal, the path of what is in the way
  };
  std::optional<Unopenable> unopenableFile() const { return unopenable_; }
  // Whether the last session ended with changes the file never took (the store's marker, see
  // ObjectStore::takeUnsavedWritesLeftBehind), as this launch's check found.
  bool unsavedWritesLeftBehind() const { return unsavedLeftBehind_; }
  // Whether the file can be opened for reading and writing, without opening anything that is
  // not a regular file; none when it can or is missing (not when only a link to it is there),
  // and when nothing but a regular file (or nothing) is where its journals go.
  static std::optional<Unopenable> probeFile(const std::filesystem::path& file);
  // Where this launch's checks kept a damaged database file; none when they kept none.
  std::optional<std::filesystem::path> damagedFileKeptAside() const { return damagedKeptAside_; }
  // The check of every page ("PRAGMA quick_check"), which takes tens of milliseconds on a big
  // library and so is left out of the launch: it runs on a background queue over its own
  // connection while the app goes on. A file it finds damaged is then, on the main queue,
  // kept beside it as "vexo.db.damaged-<yyyyMMdd_HHmmss>" and replaced in the store by a new
  // database, as the launch check does (see replaceDamagedFile). `done` is called on the main
  // queue with whether the file was replaced.
  void checkPagesInBackground(std::function<void(bool replaced)> done);
  // Swaps a new, empty database in for the open one, which is kept beside it as
  // "vexo.db.damaged-<yyyyMMdd_HHmmss>" (damagedFileKeptAside() then says where); no
  // read-modify-write of a row straddles the swap. False, with nothing changed, when the copy
  // or the swap fails.
  bool replaceDamagedFile(const std::string& why);
  // Removes "vexo.db.incoming" (a restore's staged file), "vexo.db.previous" (the roll-back
  // copy's own staging), "vexo.db.backup" while the database file is there and sound, and the
  // snapshots "vexo-snapshot-*.db" (with their journals) in the temporary folder. Called at
  // launch, before anything else can have started a restore or a backup.
  void removeLeftoverFiles();
  // The stepwise mode's run from `fromVersion`; true when every step succeeded.
  bool performStepwiseMigration(std::int64_t fromVersion);
  // The work of the step to `version` (none for versions 2 and 3); a step reports failure by
  // throwing. Tests put their own steps here.
  std::function<void()>& migrationStep(std::int64_t version) { return steps_[version]; }
  // Appends {"type", "from_version", "to_version", "timestamp" (seconds since 1970), "device",
  // "os_version"} to the preference array "MigrationLogs".
  void logMigration(const std::string& type, std::int64_t fromVersion, std::int64_t toVersion);
  // The stored version, or 1 when it is missing or unreadable.
  std::int64_t getCurrentDatabaseVersion();
  // The stored version; none when it is missing or not a whole number.
  std::optional<std::int64_t> storedDatabaseVersion();
  // True when the file is a sound SQLite file whose album, chapter and search tables (those it
  // has) have exactly the columns the store makes today, and that holds no foreign tables
  // without any library table. An empty file counts as current.
  static bool hasCurrentLayout(const std::filesystem::path& file);
  void saveDatabaseVersion(std::int64_t version);
  // The first of vexo.db, vexo.sqlite, vexo.sqlite3, vexo in the documents folder that exists.
  std::optional<std::filesystem::path> findDatabaseFile();
  // "0 KB" without a file, "未知" when its size cannot be read, else formatFileSize.
  std::string getDatabaseFileSize();
  // "%llu B" up to 1023, "%.2f KB" up to 1048575, "%.2f GB" from 2^30, else "%.2f MB".
  static std::string formatFileSize(std::uint64_t bytes);
  // Closes the store, keeps a copy of the file beside it under a dated name (and its journal,
  // so that the copy reads as the file did), logs where it went, deletes the file and its
  // journal (errors ignored) and hands the name to the store again. When the copy cannot be
  // made nothing is deleted and the result is false (the migration then waits for the next
  // launch).
  bool performDestructiveMigration();
  // The copy the destructive migration keeps: the file's name + ".pre-migration-" + the local
  // time as "yyyyMMdd_HHmmss" (+ "-2", "-3"... when taken), in the file's folder; none when the
  // copy fails.
  std::optional<std::filesystem::path> keepCopyBeside(const std::filesystem::path& file);
  // The same with another label: the file's name + "." + label + "-" + the local time.
  std::optional<std::filesystem::path> keepCopyBeside(const std::filesystem::path& file, const std::string& label);
  // "<file>.<label>-<yyyyMMdd_HHmmss>", with "-2", "-3"… added while that name is taken.
  std::filesystem::path freeCopyName(const std::filesystem::path& file, const std::string& label);
  // Copies the database file to its path + ".backup" (the store's file as a snapshot taken
  // under its lock); true only when the copy succeeded.
  bool backupDatabase();
  // Puts the ".backup" copy in place of the database file, checked and swapped in under the
  // store's lock; false without a copy or on failure (the database file is then unchanged).
  bool restoreDatabase();

  // The file the store opens: "vexo.db" in the documents folder.
  std::filesystem::path databasePath() const;
  // Tables of which a database file must hold at least one to be taken in.
  static const std::vector<std::string>& libraryTables();
  // Takes a database file in place of the live one: copies it (or writes the bytes) beside the
  // database, requires it to be a sound SQLite file with one of the library tables, then swaps
  // it in under the row-edit lock and the store's lock, keeping the live file as
  // "vexo.db.backup" until the new one has opened (the copy is removed after). None when the new file is in use, else the reason;
  // the live file and the store are then as they were.
  std::optional<std::string> installDatabaseFile(const std::filesystem::path& incoming);
  std::optional<std::string> installDatabaseBytes(const std::string& bytes);
  // A consistent copy of the live database in the temporary folder, or none (the store's
  // error is logged). The caller removes the file.
  std::optional<std::filesystem::path> snapshotDatabase();

 private:
  std::optional<std::string> installStaged(const std::filesystem::path& staged);
  // The launch check at the current version; false when the file is left as it was found
  // (unreadable for a reason other than damage, or its copy could not be made).
  bool checkFileAtLaunch();
  // Tries a write to the file that is rolled back; true (and unopenableFile() says so) when it
  // failed for want of room on the disk.
  bool foundDiskFull(const std::filesystem::path& file);
  // Puts a sound roll-back copy in place of the (missing) database file; true when it did.
  bool recoverRollbackCopy(const std::filesystem::path& file);
  std::optional<std::filesystem::path> damagedKeptAside_;
  std::optional<Unopenable> unopenable_;
  bool unsavedLeftBehind_ = false;
  std::map<std::int64_t, std::function<void()>> steps_;
  std::atomic<std::uint64_t> snapshotSerial_{0};
};
