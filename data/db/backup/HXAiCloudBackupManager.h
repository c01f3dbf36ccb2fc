#pragma once
// Backups of the local database in the cloud document store (CloudContainer): the file is
// copied into the container's "Documents/DatabaseBackups" (under a temporary name, synced, then
// renamed) as "backup_yyyyMMdd_HHmmss.db", its
// upload is watched, the three newest backups are kept; a restore takes the newest backup
// (downloading it first when it is only a cloud placeholder) in place of the database file.
//
// Backup and restore run on a global queue and report once, on the main thread, with a
// message for the user. The copy that goes to the cloud is a snapshot taken under the store's
// lock, so no write lands in it half-way. A restore never leaves a half-written or foreign
// database: the backup is copied beside the database, must be a sound SQLite file holding one
// of the library's tables, and is swapped in under the store's lock (HXADatabaseManager::
// installDatabaseFile); any failure leaves the live file as it was, and the store working.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plat/object.h"

// One backup found in the container.
struct HXAiCloudBackupEntry {
  std::string name;                       // the backup's file name (a placeholder's: the name inside it)
  std::filesystem::path path;             // where the backup is, or will be once downloaded
  std::filesystem::path placeholderPath;  // the directory entry as found
  std::string url;                        // file URL of the directory entry
  std::int64_t date = 0;                  // ms since 1970
  std::uint64_t size = 0;
  bool isDownloaded = false;
  bool isDownloading = false;
  bool isICloudPlaceholder = false;
};

class HXAiCloudBackupManager : public plat::Object {
 public:
  using Completion = std::function<void(bool success, const std::string& message)>;
  static constexpr const char* kDocumentsFolder = "Documents";
  static constexpr const char* kBackupsFolder = "DatabaseBackups";
  static constexpr std::size_t kKeepCount = 3;

  static std::shared_ptr<HXAiCloudBackupManager> sharedManager();
  static std::shared_ptr<HXAiCloudBackupManager> create() { return std::make_shared<HXAiCloudBackupManager>(); }
  std::string className() const override { return "HXAiCloudBackupManager"; }

  // YES when the default container can be had, or else the store has a cloud identity.
  bool isICloudAvailable();
  void backupDatabaseToICloud(Completion completion);
  void restoreDatabaseFromICloud(Completion completion);
  // Every backup of the container, newest first; starts the download of each one not here yet.
  std::vector<HXAiCloudBackupEntry> getICloudBackupList();
  // Deletes every backup after the first keepCount of the list (the folder is not used).
  void cleanupOldBackups(const std::filesystem::path& folder, std::size_t keepCount);
  // Watches a file's upload on a background queue, polling every 2 s up to a limit set by its
  // size; the completion runs on that queue.
  void monitorUploadProgress(const std::filesystem::path& file, std::uint64_t fileSize, Completion completion);
  static std::string formatFileSize(std::uint64_t bytes);
  // Removes the temporary copies ("." + a backup's name + ".partial-…") that backups stopped
  // half-way left in the backups folder; the launch calls it, and each backup does for the
  // copies of earlier runs.
  void removeLeftoverCopies();

  // The local time of `wallMs` as "yyyyMMdd_HHmmss", and back (none for another text).
  static std::string backupStamp(std::int64_t wallMs);
  static std::optional<std::int64_t> dateFromBackupName(const std::string& name);
};
