/*
 * Copies the library database into the app's cloud container as timestamped backups, lists them,
 * trims the old ones and restores the newest. Each public operation does its work on a background
 * queue and reports on the main thread through report. A backup is written under a hidden partial
 * name and renamed into place, then watched until the cloud reports it uploaded; only then are all
 * but the newest kKeepCount removed. A restore waits for a placeholder to download, then has
 * HXADatabaseManager check and install the file before the database is initialized again.
 */
#include "HXAiCloudBackupManager.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <regex>

#include "HXARequestEnvironment.h"
#include "plat/cloud_container.h"
#include "plat/context.h"
#include "plat/dispatch.h"
#include "plat/log.h"
#include "plat/store/object_store.h"
#include "plat/strings.h"
#include "vexo/db/HXADatabaseManager.h"

namespace fs = std::filesystem;

namespace {

// A text of the language tables, through the app's environment.
std::string localized(const std::string& key) { return HXARequestEnvironment::localizedText(key); }

// The unit for monitorUploadProgress's size thresholds: its time limits and the shortcut for small
// files.
constexpr std::uint64_t kMiB = 1'048'576;

plat::Context& ctx() { return plat::Context::current(); }
plat::CloudContainer& cloud() { return plat::CloudContainer::current(); }

const char* const kNotConfiguredMessage =
    "iCloud 未配置。请在 Xcode 中添加 iCloud Capability（Target → Signing & Capabilities → + Capability → iCloud → 勾选 "
    "iCloud Documents）";
const char* const kCopySpaceMessage =
    "iCloud 存储空间不足，无法完成备份。\n\n请前往「设置 → Apple ID → iCloud → 管理储存空间」清理空间或升级容量。";

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The store's out-of-space and quota errors, and errors that say so.
bool isSpaceError(const plat::FileError& e) {
  // The text test is case-sensitive and matches parts of words, so any description with "space" in
  // lower case counts, whatever its code.
  if (e.domain == plat::kCocoaErrorDomain &&
      (e.code == plat::kFileWriteOutOfSpaceError || e.code == plat::kUbiquitousFileNotUploadedDueToQuotaError))
    return true;
  return contains(e.description, "quota") || contains(e.description, "space") || contains(e.description, "storage");
}

// Reports on the main thread.
void report(const HXAiCloudBackupManager::Completion& completion, bool ok, const std::string& message) {
  // The completion and message are captured by value, so they outlive the caller's frame. A null
  // completion is allowed and is skipped.
  ctx().dispatcher().main().async([completion, ok, message] {
    if (completion) completion(ok, message);
  });
}

std::string failedText(const char* key, const std::string& detail) {
  return plat::str::fmt("%@: %@", localized(key), detail);
}

std::optional<fs::path> backupsFolder() {
  auto root = cloud().containerURL();
  // No root URL means no path; when a path is given, the folder itself may not exist yet.
  if (!root) return std::nullopt;
  return *root / HXAiCloudBackupManager::kDocumentsFolder / HXAiCloudBackupManager::kBackupsFolder;
}

bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

constexpr const char* kPartialMarker = ".partial-";

// The temporary name of a backup being copied in: "." + its name + ".partial-<process>-<n>".
std::string partialName(const std::string& name) {
  static std::atomic<std::uint64_t> serial{0};
  // In process 412, the first call for "backup_X.db" gives ".backup_X.db.partial-412-1". The
  // leading dot and the missing ".db" ending keep it out of getICloudBackupList. The counter is
  // per process, so each call gets a distinct name.
  return "." + name + kPartialMarker + std::to_string(::getpid()) + "-" + std::to_string(++serial);
}

// Removes the temporary copies in the backups folder; with `othersOnly`, those of this process
// (a backup still copying) stay.
void removePartialCopies(const fs::path& folder, bool othersOnly) {
  auto& c = cloud();
  auto names = c.contentsOfDirectory(folder);
  if (!names) return;
  // The closing "-" stops process 412's marker ".partial-412-" from matching a copy of process
  // 4123, ".partial-4123-1".
  const std::string own = kPartialMarker + std::to_string(::getpid()) + "-";
  for (const auto& entry : *names) {
    // Only hidden entries that carry the marker are touched, so finished backups and cloud
    // placeholders (hidden names ending in ".icloud") are left alone.
    if (entry.empty() || entry[0] != '.' || entry.find(kPartialMarker) == std::string::npos) continue;
    if (othersOnly && entry.find(own) != std::string::npos) continue;
    if (!c.removeItem(folder / entry)) plat::log("🧹 已删除未完成的备份副本: " + (folder / entry).string());
  }
}

}  // namespace

void HXAiCloudBackupManager::removeLeftoverCopies() {
  auto folder = backupsFolder();
  if (!folder || !cloud().fileExists(*folder)) return;
  // This removes partial copies of every process, this one included, so a backup that is still
  // copying would lose its temporary file.
  removePartialCopies(*folder, false);
}

std::shared_ptr<HXAiCloudBackupManager> HXAiCloudBackupManager::sharedManager() {
  return ctx().shared<HXAiCloudBackupManager>();
}

std::string HXAiCloudBackupManager::formatFileSize(std::uint64_t bytes) { return HXADatabaseManager::formatFileSize(bytes); }

// Local time, to the second, as yyyyMMdd_HHmmss. Two backups made in the same second get the same
// name, and the later one replaces the earlier.
std::string HXAiCloudBackupManager::backupStamp(std::int64_t wallMs) {
  std::time_t seconds = static_cast<std::time_t>(wallMs / 1000);
  std::tm tm{};
  localtime_r(&seconds, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d_%H%M%S", &tm);
  return buf;
}

std::optional<std::int64_t> HXAiCloudBackupManager::dateFromBackupName(const std::string& name) {
  // regex_search, not regex_match, so the pattern may sit inside a longer name.
  static const std::regex pattern(R"(backup_(\d{8})_(\d{6})\.db)");
  std::smatch m;
  if (!std::regex_search(name, m, pattern)) return std::nullopt;
  const std::string digits = m[1].str() + m[2].str();
  std::tm tm{};
  tm.tm_year = std::stoi(digits.substr(0, 4)) - 1900;
  tm.tm_mon = std::stoi(digits.substr(4, 2)) - 1;
  tm.tm_mday = std::stoi(digits.substr(6, 2));
  tm.tm_hour = std::stoi(digits.substr(8, 2));
  tm.tm_min = std::stoi(digits.substr(10, 2));
  tm.tm_sec = std::stoi(digits.substr(12, 2));
  // The digits are read as local time, and mktime decides daylight saving. Out-of-range digits,
  // such as month 13, are normalized by mktime rather than refused.
  tm.tm_isdst = -1;
  std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<std::int64_t>(t) * 1000;
}

bool HXAiCloudBackupManager::isICloudAvailable() {
  auto& c = cloud();
  // Either sign is enough, so this can answer true while backupsFolder has no path; a backup then
  // fails with the not-configured message.
  return c.containerURL().has_value() || c.ubiquityIdentityToken().has_value();
}

void HXAiCloudBackupManager::backupDatabaseToICloud(Completion completion) {
  auto self = sharedAs<HXAiCloudBackupManager>();
  ctx().dispatcher().global().async([self, completion] {
    auto fail = [&](const std::string& message) { report(completion, false, message); };
    if (!self->isICloudAvailable()) return fail(localized("backup.icloud_unavailable"));
    auto db = HXADatabaseManager::sharedManager();
    auto file = db->findDatabaseFile();
    std::error_code ec;
    if (!file || !fs::exists(*file, ec)) return fail(localized("backup.database_not_found"));
    const std::uint64_t size = fs::file_size(*file, ec);
    if (ec || size == 0) return fail("数据库文件为空，无法备份");
    auto folder = backupsFolder();
    if (!folder) return fail(kNotConfiguredMessage);
    auto& c = cloud();
    // Twice the database size must be free: a 120 MiB database needs 240 MiB. When the capacity is
    // unknown, the check is skipped.
    if (auto free = c.availableCapacity(); free && *free < 2 * size) {
      return fail(plat::str::fmt(
          "iCloud 存储空间不足\n\n需要: %@\n可用: %@\n\n请前往「设置 → Apple ID → iCloud → 管理储存空间」清理空间或升级容量。",
          formatFileSize(2 * size), formatFileSize(*free)));
    }
    if (!c.fileExists(*folder)) {
      if (auto error = c.createDirectory(*folder)) return fail(failedText("backup.failed", error->description));
    }
    const std::string name = "backup_" + backupStamp(ctx().clock().wallMs()) + ".db";
    const fs::path target = *folder / name;
    // The copy is written under a temporary name that the listing passes over, synced, then
    // renamed to the backup's name (replacing a backup of the same second): a copy stopped
    // half-way never carries a backup's name. What earlier runs stopped half-way goes first.
    removePartialCopies(*folder, true);
    const fs::path partial = *folder / partialName(name);

    // The store's own file is copied from a snapshot taken under its lock; a file of another
    // name (which the store never writes) as it is.
    std::optional<fs::path> snapshot;
    // Only the path the store itself uses gets a snapshot; any other file found is copied
    // directly.
    if (*file == db->databasePath()) {
      snapshot = db->snapshotDatabase();
      if (!snapshot) return fail(failedText("backup.failed", plat::store::ObjectStore::shared().lastError()));
    }
    auto error = c.copyItem(snapshot.value_or(*file), partial);
    // The snapshot is removed whether or not the copy succeeded, before the rename.
    if (snapshot) fs::remove(*snapshot, ec);
    // The rename runs only after a successful copy; an error from either step takes the same path
    // below.
    if (!error) error = c.moveItem(partial, target);
    if (error) {
      // The partial copy is removed here so a failed run leaves nothing behind. Space errors are
      // checked first; other errors in the Cocoa domain get the localized prefix, and the rest
      // pass their description as it is.
      if (c.fileExists(partial)) c.removeItem(partial);
      if (isSpaceError(*error)) return fail(kCopySpaceMessage);
      if (error->domain == plat::kCocoaErrorDomain) return fail(failedText("backup.failed", error->description));
      return fail(error->description);
    }
    // The monitor calls back on its background queue, and report moves the answer to the main
    // thread. Old backups are trimmed only after the monitor answers true, including the
    // small-file background-sync case, whose message is replaced by the success text; after a
    // failure every backup is kept.
    self->monitorUploadProgress(target, size, [self, completion, folder](bool ok, const std::string& message) {
      if (!ok) return report(completion, false, message);
      self->cleanupOldBackups(*folder, kKeepCount);
      report(completion, true, localized("backup.success"));
    });
  });
}

void HXAiCloudBackupManager::monitorUploadProgress(const fs::path& file, std::uint64_t fileSize, Completion completion) {
  auto& d = ctx().dispatcher();
  d.global(plat::Priority::Background).async([file, fileSize, completion] {
    auto done = [&](bool ok, const std::string& message) {
      if (completion) completion(ok, message);
    };
    // Files up to 10 MiB wait 30 s, up to 50 MiB 60 s, and larger files 120 s. At one poll every 2
    // s, that is 15, 30 or 60 polls.
    const double limit = fileSize <= 10 * kMiB ? 30 : fileSize <= 50 * kMiB ? 60 : 120;
    auto& c = cloud();
    if (!c.fileExists(file)) return done(false, "文件未能复制到 iCloud 容器");
    double elapsed = 0;
    int uploadedStreak = 0;
    while (elapsed < limit) {
      auto status = c.status(file);
      if (status.uploadingError) {
        return done(false, isSpaceError(*status.uploadingError) ? kCopySpaceMessage : status.uploadingError->description);
      }
      // Success needs "uploaded" on two polls in a row, 2 s apart; any poll that is not uploaded
      // starts the count again.
      if (status.isUploaded) {
        if (uploadedStreak > 0) return done(true, "上传成功");
        uploadedStreak = 1;
      } else {
        // A file under 1 MiB counts as done from the fourth poll (elapsed 6) even if the cloud has
        // not reported it uploaded.
        if (elapsed >= 6 && fileSize < kMiB) return done(true, "上传成功");
        uploadedStreak = 0;
      }
      ctx().dispatcher().sleepFor(2);
      elapsed += 2;
    }
    // At the time limit, a file under 10 MiB still succeeds with the background-sync text. A file
    // of exactly 10 MiB waits only 30 s but fails here, because the limit test uses <= and this
    // one uses <.
    if (fileSize < 10 * kMiB) return done(true, "备份完成（iCloud 后台同步中）");
    done(false, plat::str::fmt("备份已保存到 iCloud 容器，但同步状态未确认。\n\niCloud 将在后台继续同步。\n\n文件大小: %@",
                               formatFileSize(fileSize)));
  });
}

// Listing also starts downloads, for placeholders and for files not yet current, so calling it has
// side effects in the container.
std::vector<HXAiCloudBackupEntry> HXAiCloudBackupManager::getICloudBackupList() {
  std::vector<HXAiCloudBackupEntry> list;
  if (!isICloudAvailable()) return list;
  auto folder = backupsFolder();
  auto& c = cloud();
  if (!folder || !c.fileExists(*folder)) return list;
  auto names = c.contentsOfDirectory(*folder);
  if (!names) return list;
  for (const auto& entryName : *names) {
    HXAiCloudBackupEntry e;
    if (endsWith(entryName, ".db")) {
      e.name = entryName;
    } else if (!entryName.empty() && entryName[0] == '.' && endsWith(entryName, ".icloud")) {
      // ".a.db.icloud" (12 characters) gives substr(1, 12 - 1 - 7) = "a.db". Placeholders whose
      // stripped name does not end in ".db" are skipped.
      e.name = entryName.substr(1, entryName.size() - 1 - std::string(".icloud").size());
      if (!endsWith(e.name, ".db")) continue;
      e.isICloudPlaceholder = true;
    } else {
      continue;
    }
    e.placeholderPath = *folder / entryName;
    e.path = *folder / e.name;
    e.url = "file://" + e.placeholderPath.string();
    // For a plain ".db" entry, placeholderPath and path are the same file, so its status is read
    // from the file itself.
    auto status = c.status(e.placeholderPath);
    e.isDownloaded = !e.isICloudPlaceholder && status.downloadStatus == plat::CloudDownloadStatus::Current;
    e.isDownloading = status.isDownloading;
    if (e.isICloudPlaceholder || status.downloadStatus != plat::CloudDownloadStatus::Current)
      c.startDownloading(e.placeholderPath);
    auto attributes = c.attributes(e.placeholderPath);
    std::optional<std::int64_t> date = attributes ? attributes->modifiedMs : std::nullopt;
    if (!date && e.isICloudPlaceholder) date = dateFromBackupName(e.name);
    // The date is taken from the file's modification time. For a placeholder without one it comes
    // from the backup's name, and otherwise it is now, which sorts such an entry first.
    e.date = date.value_or(ctx().clock().wallMs());
    e.size = attributes && attributes->size ? *attributes->size : 0;
    list.push_back(std::move(e));
  }
  // Newest first; the stable sort keeps entries with equal dates in directory order.
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.date > b.date; });
  return list;
}

void HXAiCloudBackupManager::cleanupOldBackups(const fs::path&, std::size_t keepCount) {
  // The list is read again from the container, so the newest keepCount entries by the dates above
  // are kept, whatever names they carry.
  auto list = getICloudBackupList();
  auto& c = cloud();
  for (std::size_t i = keepCount; i < list.size(); ++i) c.removeItem(list[i].path);  // a placeholder's is not there yet
}

namespace {

// Waits for a backup that is only a cloud placeholder to be downloaded: polls every 2 s, at
// most 30 times, until its size has stayed the same (above 10,000 bytes) for three polls. The
// failure message, or none when it is here.
std::optional<std::string> waitForDownload(const HXAiCloudBackupEntry& entry) {
  auto& c = cloud();
  if (auto error = c.startDownloading(entry.placeholderPath)) return "下载失败: " + error->description;
  constexpr int kPolls = 30;
  std::uint64_t previous = 0;
  int streak = 0;
  for (int poll = 0; poll < kPolls; ++poll) {
    if (c.fileExists(entry.path)) {
      auto attributes = c.attributes(entry.path);
      const std::uint64_t size = attributes && attributes->size ? *attributes->size : 0;
      if (size > previous) {
        streak = 0;
      } else if (size == previous && size != 0) {
        if (streak >= 2 && size > 10'000) return std::nullopt;
        ++streak;
      }
      previous = size;
    }
    ctx().dispatcher().sleepFor(2);
  }
  // 60 s is the 30 polls times the 2 s sleep.
  return plat::str::fmt(
      "文件下载超时（已等待 %ld 秒）。\n\n建议：\n1. 检查网络连接\n2. 检查 iCloud 存储空间\n3. 在设置中重启 iCloud Drive\n4. 稍后再试",
      60L);
}

}  // namespace

// Only the newest backup is restored. When it is missing, empty or not a sound library
// database (the check before the swap), the restore fails with the reason and the database
// stays as it was.
void HXAiCloudBackupManager::restoreDatabaseFromICloud(Completion completion) {
  auto self = sharedAs<HXAiCloudBackupManager>();
  ctx().dispatcher().global().async([self, completion] {
    auto fail = [&](const std::string& message) { report(completion, false, message); };
    if (!self->isICloudAvailable()) return fail(localized("restore.icloud_unavailable"));
    auto list = self->getICloudBackupList();
    if (list.empty()) return fail(localized("restore.no_backups"));
    const auto& newest = list.front();
    // isDownloaded is false for every placeholder and for plain files that are not current, so
    // both wait here.
    if (!newest.isDownloaded) {
      if (auto error = waitForDownload(newest)) return fail(*error);
    }
    auto& c = cloud();
    if (!c.fileExists(newest.path)) return fail("备份文件不存在");
    auto attributes = c.attributes(newest.path);
    // Missing attributes, an unknown size and a size of zero all end as "empty" before the
    // database manager is asked.
    if (!attributes || !attributes->size || *attributes->size == 0) return fail("备份文件为空");
    auto db = HXADatabaseManager::sharedManager();
    // A reason means the file was refused, and the current database stays in place. No reason
    // means it was installed.
    if (auto reason = db->installDatabaseFile(newest.path)) {
      plat::log("❌ 恢复失败: " + *reason);
      return fail(failedText("restore.failed", *reason));
    }
    // The database is initialized again only after a successful install, before success is
    // reported.
    db->initializeDatabase();
    report(completion, true, localized("restore.success"));
  });
}
