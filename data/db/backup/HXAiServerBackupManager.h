#pragma once
// Backups of the local database on the service ("backup_upload", "backup_download"). No
// screen uses it. The bytes sent are a snapshot taken under the store's lock; bytes received
// are taken in only when they are a sound SQLite file holding one of the library's tables
// (HXADatabaseManager::installDatabaseBytes), else "restore.write_failed" and nothing changes.
// Completions run on the main thread.
#include <functional>
#include <memory>
#include <string>

#include "plat/json_fwd.h"
#include "plat/object.h"

class HXAiServerBackupManager : public plat::Object {
 public:
  using Completion = std::function<void(bool success, const std::string& message)>;

  static std::shared_ptr<HXAiServerBackupManager> sharedManager();
  static std::shared_ptr<HXAiServerBackupManager> create() { return std::make_shared<HXAiServerBackupManager>(); }
  std::string className() const override { return "HXAiServerBackupManager"; }

  void backupDatabaseToServer(Completion completion);
  void restoreDatabaseFromServer(const std::string& backupId, Completion completion);
  static std::string formatFileSize(std::uint64_t bytes);
};
