/*
 * Backs up the local database to the service and restores it from there. A backup finds the
 * database file and reads its bytes, taking a locked snapshot when the file is the store's own,
 * then uploads them. A restore downloads a backup by id, hands the bytes to the database manager
 * to install, and then calls initializeDatabase. Each outcome, including early failures, goes
 * through onMain, so every completion runs on the main thread.
 */
#include "HXAiServerBackupManager.h"

#include <fstream>
#include <iterator>
#include <optional>

#include "HXARequestEnvironment.h"
#include "HXARequestTool.h"
#include "plat/context.h"
#include "plat/dispatch.h"
#include "plat/json.h"
#include "plat/log.h"
#include "plat/strings.h"
#include "vexo/db/HXADatabaseManager.h"

namespace fs = std::filesystem;

namespace {

// A text of the language tables, through the app's environment.
std::string localized(const std::string& key) { return HXARequestEnvironment::localizedText(key); }

// Reads the whole file as raw bytes. Returns none when the file cannot be opened or a read error
// occurs.
std::optional<std::string> readFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reaching the end of the file sets failbit and eofbit, which is normal here; only badbit means
  // the read failed.
  if (in.bad()) return std::nullopt;
  return bytes;
}

// The completion as a block that always reports on the main thread, as the next task of the
// main queue: the early failures, found on the caller's thread, and the pipeline's answers alike.
std::function<void(bool, const std::string&)> onMain(HXAiServerBackupManager::Completion completion) {
  return [completion = std::move(completion)](bool ok, const std::string& message) {
    // Each report is queued as its own main-queue task, so the completion never runs inside the
    // caller's frame, even for failures found synchronously.
    plat::Context::current().dispatcher().main().async([completion, ok, message] {
      if (completion) completion(ok, message);
    });
  };
}

}  // namespace

std::shared_ptr<HXAiServerBackupManager> HXAiServerBackupManager::sharedManager() {
  return plat::Context::current().shared<HXAiServerBackupManager>();
}

std::string HXAiServerBackupManager::formatFileSize(std::uint64_t bytes) { return HXADatabaseManager::formatFileSize(bytes); }

void HXAiServerBackupManager::backupDatabaseToServer(Completion completion) {
  auto done = onMain(std::move(completion));
  auto db = HXADatabaseManager::sharedManager();
  auto file = db->findDatabaseFile();
  std::error_code ec;
  if (!file || !fs::exists(*file, ec)) return done(false, localized("backup.db_not_found"));
  // The store's file is read from a snapshot taken under its lock.
  std::optional<std::string> bytes;
  // Only the store's live file needs a snapshot; the snapshot is deleted once read, whether or not
  // the read worked.
  if (*file == db->databasePath()) {
    if (auto snapshot = db->snapshotDatabase()) {
      bytes = readFile(*snapshot);
      fs::remove(*snapshot, ec);
    }
  } else {
    bytes = readFile(*file);
  }
  // An empty read counts as a failure, so empty bytes are never uploaded.
  if (!bytes || bytes->empty()) return done(false, localized("backup.read_failed"));
  HXARequestTool::issueUploadDatabase(
      *bytes, [done](const plat::Json&) { done(true, localized("backup.success")); },
      [done](const std::string& message, const std::string&) {
        done(false, plat::str::fmt("%@: %@", localized("backup.failed"), message));
      });
}

void HXAiServerBackupManager::restoreDatabaseFromServer(const std::string& backupId, Completion completion) {
  auto done = onMain(std::move(completion));
  HXARequestTool::issueDownloadDatabase(
      plat::Json(backupId),
      [done](const std::string& bytes) {
        auto db = HXADatabaseManager::sharedManager();
        // A returned reason means the bytes were rejected; initializeDatabase is reached only
        // after a successful install.
        if (auto reason = db->installDatabaseBytes(bytes)) {
          plat::log("❌ 写入服务器备份失败: " + *reason);
          return done(false, localized("restore.write_failed"));
        }
        db->initializeDatabase();
        done(true, localized("restore.success"));
      },
      [done](const std::string& message, const std::string&) {
        done(false, plat::str::fmt("%@: %@", localized("restore.failed"), message));
      });
}
