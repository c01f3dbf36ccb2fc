// The cloud backup and restore on the scripted container, on the virtual clock: the space
// rule, the upload watch's limits and streak, copy and upload errors, availability, keeping
// three backups, the listing with placeholders and dates, the restore's download wait, and
// restores of files that are no library database.
#include "HXAiCloudBackupManager.h"
#include "backup_fixture.h"
#include "plat/strings.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace fs = std::filesystem;
using plat::FileError;
using plat::ScriptedCloudContainer;
using plat::store::ObjectStore;

namespace {

// Bytes in a mebibyte, so 20 * kMiB shows as "20.00 MB" in the expected messages, the same
// division by 1024 twice that formatFileSize uses.
constexpr std::uint64_t kMiB = 1'048'576;

// Wraps the manager's asynchronous calls in the fixture's run, so each helper returns one Result
// holding the completion count, the outcome, the message and the virtual time it arrived.
class ICloudBackupTest : public BackupTest {
 protected:
  std::shared_ptr<HXAiCloudBackupManager> manager() { return HXAiCloudBackupManager::sharedManager(); }
  // Each call gets a fresh completion; the tests check r.calls to make sure it fired exactly once.
  Result backup() {
    return run([this](Completion c) { manager()->backupDatabaseToICloud(c); });
  }
  Result restore() {
    return run([this](Completion c) { manager()->restoreDatabaseFromICloud(c); });
  }
  // A file copied into the container through the store (so its upload script applies).
  fs::path copyIn(const std::string& name) {
    // The source file is rewritten on each call, so every copied-in file holds the same five bytes
    // whatever the name.
    writeBytes(p.sandboxRoot() / "source.bin", "bytes");
    fs::create_directories(backupsDir());
    auto target = backupsDir() / name;
    // copyItem yields no error on success, which is why the test expects a false value here.
    EXPECT_FALSE(cloud->copyItem(p.sandboxRoot() / "source.bin", target));
    return target;
  }
  Result watch(const fs::path& file, std::uint64_t size) {
    return run([&](Completion c) { manager()->monitorUploadProgress(file, size, c); });
  }
  // Names in the manager's listing order, which the first test shows is newest first.
  std::vector<std::string> backupNames() {
    std::vector<std::string> names;
    for (const auto& e : manager()->getICloudBackupList()) names.push_back(e.name);
    return names;
  }
};

TEST_F(ICloudBackupTest, ABackupCopiesASnapshotIntoTheContainerAndKeepsTheThreeNewest) {
  std::vector<std::string> made;
  for (int i = 0; i < 4; ++i) {
    // The stamp is taken from the virtual clock before the backup runs, so it names the file this
    // iteration should create.
    made.push_back("backup_" + HXAiCloudBackupManager::backupStamp(p.ctx().clock().wallMs()) + ".db");
    auto r = backup();
    ASSERT_EQ(r.calls, 1);
    EXPECT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.message, L("backup.success"));
    // Moving the clock a minute ahead gives each backup its own second-resolution stamp and a
    // strict date order, so the fourth backup has a clear oldest one to drop.
    p.advance(60);
  }
  // The fourth backup removed the oldest by date; the newest comes first.
  auto names = backupNames();
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0].substr(0, 7), "backup_");
  // made[0] is the first and oldest backup, so it must be the one removed.
  EXPECT_TRUE(std::find(names.begin(), names.end(), made[0]) == names.end()) << made[0];
  // The backup is a sound copy of the library.
  auto newest = manager()->getICloudBackupList().front();
  // checkDatabaseFile returns no error for a sound file holding the library tables.
  EXPECT_FALSE(ObjectStore::checkDatabaseFile(newest.path, HXADatabaseManager::libraryTables()));
  EXPECT_TRUE(newest.isDownloaded);
  EXPECT_FALSE(newest.isICloudPlaceholder);
}

// Backups are private to the user whatever the umask: the folders the backup makes are 0700,
// the backup files 0600.
TEST_F(ICloudBackupTest, ABackupIsPrivateToTheUser) {
  // With umask 022 a plain create would leave folders 0755 and files 0644, so 0700 and 0600 only
  // appear if the manager sets the modes itself. The old mask is restored at once, before any
  // assertion can return early.
  const mode_t previous = ::umask(022);
  auto r = backup();
  ::umask(previous);
  ASSERT_TRUE(r.ok) << r.message;
  // Masking with perms::all drops the set-id and sticky bits, leaving only the nine permission
  // bits to compare.
  auto mode = [](const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; };
  for (const auto& folder : {cloudRoot, cloudRoot / "Documents", backupsDir()}) {
    SCOPED_TRACE(folder.string());
    EXPECT_EQ(mode(folder), fs::perms::owner_all);
  }
  const auto newest = manager()->getICloudBackupList().front();
  EXPECT_EQ(mode(newest.path), fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ICloudBackupTest, TheUploadWatchFollowsItsLimitsAndNeedsTwoUploadedPollsInARow) {
  struct Case {
    const char* name;
    std::uint64_t size;
    std::vector<ScriptedCloudContainer::UploadStep> script;
    bool ok;
    std::string message;
    double atSeconds;
  };
  // One step at second 0 that never marks the file uploaded; any error comes from the size limits
  // alone.
  const std::vector<ScriptedCloudContainer::UploadStep> never = {{0, false, std::nullopt}};
  const std::string unconfirmed =
      "备份已保存到 iCloud 容器，但同步状态未确认。\n\niCloud 将在后台继续同步。\n\n文件大小: 20.00 MB";
  const std::string spaceMessage =
      "iCloud 存储空间不足，无法完成备份。\n\n请前往「设置 → Apple ID → iCloud → 管理储存空间」清理空间或升级容量。";
  // The expected times imply the watch polls every 2 s. "Uploaded at once" succeeds at 2 s, on the
  // second uploaded poll in a row. In the flapping case the polls go uploaded at 0, not at 2
  // (changed at 1), then uploaded at 4 and 6, so it succeeds at 6. The quota error scripted at 3 s
  // is seen at the 4 s poll, and an error present from 0 ends the watch at 0. A file that never
  // uploads gets 6, 30, 60 or 120 s depending on its size, and only the two larger sizes fail.
  const std::vector<Case> cases = {
      {"500 KB never uploaded", 500 * 1024, never, true, "上传成功", 6},
      {"5 MiB never uploaded", 5 * kMiB, never, true, "备份完成（iCloud 后台同步中）", 30},
      {"20 MiB never uploaded", 20 * kMiB, never, false, unconfirmed, 60},
      {"60 MiB never uploaded", 60 * kMiB, never, false,
       "备份已保存到 iCloud 容器，但同步状态未确认。\n\niCloud 将在后台继续同步。\n\n文件大小: 60.00 MB", 120},
      {"uploaded at once", 5 * kMiB, {{0, true, std::nullopt}}, true, "上传成功", 2},
      {"uploaded, then not, then again", 5 * kMiB,
       {{0, true, std::nullopt}, {1, false, std::nullopt}, {3, true, std::nullopt}}, true, "上传成功", 6},
      {"quota error while uploading", 5 * kMiB,
       {{0, false, std::nullopt}, {3, false, FileError{plat::kCocoaErrorDomain, 4354, "not uploaded"}}}, false,
       spaceMessage, 4},
      {"other upload error", 5 * kMiB, {{0, false, FileError{"NSURLErrorDomain", -1009, "offline"}}}, false, "offline", 0},
  };
  // A counter gives each case its own file name, so one case's upload script cannot apply to
  // another case's file.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = "watched_" + std::to_string(n++) + ".db";
    // The script is registered before copyIn so that it is already in place when the copy lands in
    // the container.
    cloud->scriptUpload(name, c.script);
    auto r = watch(copyIn(name), c.size);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.message, c.message);
    EXPECT_DOUBLE_EQ(r.atSeconds, c.atSeconds);
  }
  // A file that never reached the container is reported without any polling.
  EXPECT_EQ(watch(backupsDir() / "missing.db", 10).message, "文件未能复制到 iCloud 容器");
}

TEST_F(ICloudBackupTest, ABackupFailsWithTheMessageOfItsCause) {
  const std::string spaceMessage =
      "iCloud 存储空间不足，无法完成备份。\n\n请前往「设置 → Apple ID → iCloud → 管理储存空间」清理空间或升级容量。";
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string message;
  };
  // ENOSPC and EDQUOT both map to the space message. Any other POSIX error is shown as the failure
  // text plus "copy: " and strerror. An error from another domain passes through only its
  // description.
  const std::vector<Case> cases = {
      {"full disk while copying", [&] { cloud->failNextCopy(plat::fileErrorFromErrno(ENOSPC, "copy")); }, spaceMessage},
      {"quota while copying", [&] { cloud->failNextCopy(plat::fileErrorFromErrno(EDQUOT, "copy")); }, spaceMessage},
      {"other file error", [&] { cloud->failNextCopy(plat::fileErrorFromErrno(EIO, "copy")); },
       L("backup.failed") + ": copy: " + std::strerror(EIO)},
      {"error of another domain", [&] { cloud->failNextCopy({"NSPOSIXErrorDomain", 5, "I/O"}); }, "I/O"},
      {"no container, an identity", [&] { cloud->setContainerMissing(true); },
       "iCloud 未配置。请在 Xcode 中添加 iCloud Capability（Target → Signing & Capabilities → + Capability → iCloud → "
       "勾选 iCloud Documents）"},
      {"neither container nor identity",
       [&] {
         cloud->setContainerMissing(true);
         cloud->setIdentity(std::nullopt);
       },
       L("backup.icloud_unavailable")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts with a container and an identity, because the last two cases take them
    // away.
    cloud->setContainerMissing(false);
    cloud->setIdentity("test-identity");
    c.arrange();
    auto r = backup();
    EXPECT_EQ(r.calls, 1);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message, c.message);
  }
  cloud->setContainerMissing(false);
  cloud->setIdentity("test-identity");
  // The copy failures left nothing behind, and the container cases never got as far as writing a
  // file.
  EXPECT_TRUE(backupNames().empty());  // a failed copy leaves no partial backup

  // The space rule names twice the database size and the free space: a 3 MiB database (a file
  // the store does not open, so its size is exact) with 2 MiB free.
  ObjectStore::shared().close();
  fs::remove(dbFile());
  writeBytes(dbFile().parent_path() / "vexo.sqlite", std::string(3 * kMiB, 'x'));
  cloud->setAvailableCapacity(2 * kMiB);
  EXPECT_EQ(backup().message,
            "iCloud 存储空间不足\n\n需要: 6.00 MB\n可用: 2.00 MB\n\n请前往「设置 → Apple ID → iCloud → 管理储存空间」清理空间或升级容量。");
  // Truncating the fallback file to zero bytes hits the empty-file check before the space rule.
  writeBytes(dbFile().parent_path() / "vexo.sqlite", "");
  EXPECT_EQ(backup().message, "数据库文件为空，无法备份");
  // With neither file present, the database is reported as not found.
  fs::remove(dbFile().parent_path() / "vexo.sqlite");
  EXPECT_EQ(backup().message, L("backup.database_not_found"));
}

TEST_F(ICloudBackupTest, TheListReadsPlaceholdersAndDatesAndStartsTheirDownloads) {
  fs::create_directories(backupsDir());
  writeBytes(backupsDir() / "backup_20251231_120000.db", "x");
  // The local backup is dated by the time in its own name, so its position in the list is fixed.
  cloud->setModified(backupsDir() / "backup_20251231_120000.db", *HXAiCloudBackupManager::dateFromBackupName(
                                                                      "backup_20251231_120000.db"));
  // Neither name matches a database backup, the placeholder included, so the list shows only three
  // entries.
  writeBytes(backupsDir() / "notes.txt", "skipped");
  writeBytes(backupsDir() / ".other.txt.icloud", "skipped: not a database");
  // Without a date of its own a placeholder is dated by its name; with one, by that.
  cloud->addPlaceholder({.name = "backup_20260101_080000.db", .bytes = "y"});
  // This placeholder's date comes from a 2024 name while its own name says 2025; either way it
  // sorts last.
  cloud->addPlaceholder(
      {.name = "backup_20250101_000000.db", .bytes = "z", .modifiedMs = HXAiCloudBackupManager::dateFromBackupName(
                                                                           "backup_20240101_000000.db")});
  auto list = manager()->getICloudBackupList();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].name, "backup_20260101_080000.db");
  EXPECT_EQ(list[0].date, *HXAiCloudBackupManager::dateFromBackupName("backup_20260101_080000.db"));
  EXPECT_TRUE(list[0].isICloudPlaceholder);
  EXPECT_EQ(list[1].name, "backup_20251231_120000.db");
  EXPECT_FALSE(list[1].isICloudPlaceholder);
  EXPECT_TRUE(list[1].isDownloaded);
  EXPECT_EQ(list[2].name, "backup_20250101_000000.db");
  EXPECT_TRUE(list[2].isICloudPlaceholder);
  EXPECT_FALSE(list[2].isDownloaded);
  EXPECT_EQ(list[2].path, backupsDir() / "backup_20250101_000000.db");
  EXPECT_EQ(list[2].placeholderPath, backupsDir() / ".backup_20250101_000000.db.icloud");
  EXPECT_EQ(list[2].url, "file://" + list[2].placeholderPath.string());
  // Listing asks for a download of the placeholder that is not yet downloaded, once, and never for
  // a file that is already local.
  EXPECT_EQ(cloud->downloadRequests("backup_20250101_000000.db"), 1);
  EXPECT_EQ(cloud->downloadRequests("backup_20251231_120000.db"), 0);

  // Cleanup keeps the first entries; a placeholder's backup is not there to delete.
  manager()->cleanupOldBackups(backupsDir(), 1);
  EXPECT_FALSE(fs::exists(backupsDir() / "backup_20251231_120000.db"));
  EXPECT_TRUE(fs::exists(backupsDir() / ".backup_20250101_000000.db.icloud"));
}

TEST_F(ICloudBackupTest, ARestoreWaitsForAPlaceholderUntilItsSizeHoldsThreePolls) {
  const std::string bytes = libraryBytes({"C"});
  // The file has to be large enough that its quarter and half sizes are distinct and nonzero, so
  // each growth step changes the size that is polled.
  ASSERT_GT(bytes.size(), 10'000u);
  // Downloads in 10 s, growing.
  cloud->addPlaceholder({.name = "backup_20260101_000000.db",
                         .bytes = bytes,
                         .modifiedMs = HXAiCloudBackupManager::dateFromBackupName("backup_20260101_000000.db"),
                         .growth = {{2, bytes.size() / 4}, {6, bytes.size() / 2}, {10, bytes.size()}}});
  // The restore runs on the virtual clock, so atSeconds counts the simulated polls rather than
  // real waiting.
  auto r = restore();
  EXPECT_TRUE(r.ok) << r.message;
  EXPECT_EQ(r.message, L("restore.success"));
  // Polls at 0, 2, … s: the size is whole at 10 s and the same at 12, 14 and 16 s.
  EXPECT_DOUBLE_EQ(r.atSeconds, 16);
  EXPECT_EQ(albumIds(), (std::set<std::string>{"C"}));
  // A swap that succeeds removes its roll-back copy.
  EXPECT_FALSE(fs::exists(dbFile().string() + ".backup"));
}

TEST_F(ICloudBackupTest, ARestoreEndsWithTheMessageOfItsCauseAndLeavesTheDatabaseAsItWas) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string message;  // the beginning of it
    double atSeconds;
  };
  const std::string sound = libraryBytes({"C"});
  // One fixed timestamp is used for every placeholder, so the date never decides which backup is
  // newest.
  const auto now = p.ctx().clock().wallMs();
  // The bytes are captured by value because the argument dies when backupFile returns, while the
  // lambda runs later inside the loop.
  auto backupFile = [&](const std::string& bytes) {
    return [&, bytes] { writeBytes(backupsDir() / "backup_20260101_000000.db", bytes); };
  };
  // Only the beginning of each message is compared, since parse and read errors add their own
  // detail after it.
  const std::vector<Case> cases = {
      {"no backups", [] {}, L("restore.no_backups"), 0},
      {"a small download that never settles",
       [&] { cloud->addPlaceholder({.name = "backup_20260101_000000.db", .bytes = std::string(8000, 'x'), .modifiedMs = now}); },
       "文件下载超时（已等待 60 秒）", 60},
      {"a download that cannot start",
       [&] {
         cloud->addPlaceholder({.name = "backup_20260101_000000.db", .bytes = sound, .modifiedMs = now,
                                .downloadError = FileError{plat::kCocoaErrorDomain, 4, "gone"}});
       },
       "下载失败: gone", 0},
      {"an empty backup", backupFile(""), "备份文件为空", 0},
      {"not SQLite", backupFile("plain text, no database"), L("restore.failed") + ": ", 0},
      {"truncated", backupFile(sound.substr(0, sound.size() / 2)), L("restore.failed") + ": ", 0},
      {"no cloud at all",
       [&] {
         cloud->setContainerMissing(true);
         cloud->setIdentity(std::nullopt);
       },
       L("restore.icloud_unavailable"), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the backups folder and the cloud state makes each case see only what its own
    // arrange step adds.
    fs::remove_all(backupsDir());
    cloud->setContainerMissing(false);
    cloud->setIdentity("test-identity");
    c.arrange();
    // The store is closed before and after the restore, so both reads of vexo.db happen with no
    // connection open.
    ObjectStore::shared().close();
    const std::string live = readBytes(dbFile());
    auto r = restore();
    EXPECT_EQ(r.calls, 1);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message.substr(0, c.message.size()), c.message) << r.message;
    EXPECT_DOUBLE_EQ(r.atSeconds, c.atSeconds);
    ObjectStore::shared().close();
    EXPECT_EQ(readBytes(dbFile()), live);
    // The fixture's rows A and B survive every failed restore.
    EXPECT_EQ(albumIds(), (std::set<std::string>{"A", "B"}));
  }
}

// Only the newest backup is restored. When it fails the check before the swap (or is empty),
// the restore fails with its reason however sound the older ones are, and the database stays
// as it was.
TEST_F(ICloudBackupTest, ARestoreTakesOnlyTheNewestBackupAndFailsWhenItIsNotSound) {
  const std::string c = libraryBytes({"C"});
  const std::string d = libraryBytes({"D"});
  const std::string truncated = c.substr(0, c.size() / 2);
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, std::string>> backups;  // name, bytes
    bool ok;
    std::string message;  // the beginning of it
    std::set<std::string> albums;
  };
  const std::vector<Case> cases = {
      {"newest sound", {{"backup_20260103_000000.db", c}, {"backup_20260102_000000.db", d}}, true,
       L("restore.success"), {"C"}},
      {"newest truncated, older ones sound",
       {{"backup_20260103_000000.db", truncated}, {"backup_20260102_000000.db", d}, {"backup_20260101_000000.db", c}},
       false, L("restore.failed") + ": ", {"A", "B"}},
      {"newest not a database, an older one sound",
       {{"backup_20260103_000000.db", "not a database"}, {"backup_20260101_000000.db", d}}, false,
       L("restore.failed") + ": ", {"A", "B"}},
      {"newest empty, an older one sound", {{"backup_20260103_000000.db", ""}, {"backup_20260102_000000.db", d}},
       false, "备份文件为空", {"A", "B"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    fs::remove_all(backupsDir());
    for (const auto& [name, bytes] : k.backups) {
      writeBytes(backupsDir() / name, bytes);
      // Each file's date is taken from its name, so "newest" means the latest name.
      cloud->setModified(backupsDir() / name, *HXAiCloudBackupManager::dateFromBackupName(name));
    }
    ObjectStore::shared().close();
    const std::string live = readBytes(dbFile());
    auto r = restore();
    EXPECT_EQ(r.calls, 1);
    EXPECT_EQ(r.ok, k.ok);
    EXPECT_EQ(r.message.substr(0, k.message.size()), k.message) << r.message;
    // Only a success has a message with no trailing detail, so only then is the whole text
    // compared.
    if (k.ok) {
      EXPECT_EQ(r.message, k.message);
    }
    EXPECT_EQ(albumIds(), k.albums);
    if (!k.ok) {
      ObjectStore::shared().close();
      EXPECT_EQ(readBytes(dbFile()), live);
    }
    // The next case starts from the fixture's rows.
    ObjectStore::shared().deleteAll(HXADBAlbumModel::storeSchema());
    addAlbum("A");
    addAlbum("B");
  }
}

TEST_F(ICloudBackupTest, ARestoreTakesTheNewestBackupIntoVexoDbAndTheStoreReadsIt) {
  ASSERT_TRUE(backup().ok);
  p.advance(60);
  // The album added after the backup must vanish once the restore brings back the backup's A and
  // B.
  addAlbum("after the backup");
  // A stale ".sqlite" file the store never reads does not become the target.
  ObjectStore::shared().close();
  // vexo.db still exists, so the restore writes there, and the stale vexo.sqlite is left byte for
  // byte as it was.
  writeBytes(dbFile().parent_path() / "vexo.sqlite", "stale");
  auto r = restore();
  EXPECT_TRUE(r.ok) << r.message;
  EXPECT_EQ(albumIds(), (std::set<std::string>{"A", "B"}));
  EXPECT_EQ(readBytes(dbFile().parent_path() / "vexo.sqlite"), "stale");
}

}  // namespace
