#include "vexo/db/HXADatabaseManager.h"

#include <charconv>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "plat/context.h"
#include "plat/json.h"
#include "plat/log.h"
#include "plat/store/object_store.h"
#include "vexo/config/HXAAppConfigStore.h"
#include "vexo/db/HXADBAlbumChaptersModel.h"
#include "vexo/db/HXADBAlbumModel.h"
#include "vexo/db/HXADBSearchModel.h"

using plat::store::ObjectStore;

HXADatabaseManager::Ptr HXADatabaseManager::sharedManager() {
  return plat::Context::current().shared<HXADatabaseManager>();
}

HXADatabaseManager::Ptr HXADatabaseManager::create() {
  auto m = std::make_shared<HXADatabaseManager>();
  m->migrationMode = 1;
  return m;
}

void HXADatabaseManager::initializeDatabase() { ObjectStore::shared().setDatabaseName(kDatabaseName); }

std::int64_t HXADatabaseManager::getCurrentDatabaseVersion() { return storedDatabaseVersion().value_or(1); }

std::optional<std::int64_t> HXADatabaseManager::storedDatabaseVersion() {
  auto value = plat::Context::current().preferences().objectForKey(kVersionKey);
  if (!value) return std::nullopt;
  if (value->is_number_integer()) return value->get<std::int64_t>();
  if (value->is_number_unsigned()) return static_cast<std::int64_t>(value->get<std::uint64_t>());
  if (value->is_number_float()) {
    const double d = value->get<double>();
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) return static_cast<std::int64_t>(d);
  }
  if (value->is_string()) {
    const auto& text = value->get_ref<const std::string&>();
    std::int64_t n = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec == std::errc() && end == text.data() + text.size() && !text.empty()) return n;
  }
  return std::nullopt;
}

bool HXADatabaseManager::hasCurrentLayout(const std::filesystem::path& file) {
  std::string why;
  auto layout = ObjectStore::fileLayout(file, &why);
  if (!layout) {
    plat::log("⚠️ 数据库文件无法读取结构: " + why);
    return false;
  }
  if (layout->empty()) return true;
  bool anyLibraryTable = false;
  for (const auto& table : libraryTables()) anyLibraryTable = anyLibraryTable || layout->count(table) > 0;
  if (!anyLibraryTable) return false;
  for (const plat::store::Schema* schema :
       {&HXADBAlbumModel::storeSchema(), &HXADBAlbumChaptersModel::storeSchema(), &HXADBSearchModel::storeSchema()}) {
    auto it = layout->find(schema->table);
    if (it == layout->end()) continue;
    std::vector<std::string> expected{plat::store::kIdColumn, plat::store::kCreateTimeColumn,
                                      plat::store::kUpdateTimeColumn};
    for (const auto& field : schema->fields) expected.push_back(field.column());
    if (it->second != expected) return false;
  }
  return true;
}

void HXADatabaseManager::saveDatabaseVersion(std::int64_t version) {
  auto& prefs = plat::Context::current().preferences();
  prefs.setInteger(kVersionKey, version);
  prefs.synchronize();
}

std::optional<HXADatabaseManager::Unopenable> HXADatabaseManager::probeFile(const std::filesystem::path& file) {
  auto failure = [](int error) {
    const auto kind = error == EACCES || error == EPERM ? Unopenable::Kind::NoPermission : Unopenable::Kind::Other;
    return Unopenable{kind, std::generic_category().message(error)};
  };
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    const int error = errno;
    // A new file is made in its place, but not through a link to nothing: that would make the
    // library where the link points (a folder of a disk not mounted, a file moved away).
    if (error != ENOENT || (::lstat(file.c_str(), &st) == 0 && S_ISLNK(st.st_mode))) return failure(error);
  } else if (S_ISDIR(st.st_mode)) {
    return Unopenable{Unopenable::Kind::Folder, std::generic_category().message(EISDIR)};
  } else if (!S_ISREG(st.st_mode)) {
    // A FIFO, a socket or a device: never opened, since reading a FIFO waits for a writer.
    return Unopenable{Unopenable::Kind::NotAFile, "not a regular file"};
  } else {
    // Opening reads and writes nothing: it only asks what SQLite's own open will ask.
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return failure(errno);
    ::close(fd);
  }
  // A folder or another kind of file where the journal goes: SQLite could neither play it back
  // nor write one (and, without a file, would make a new library that can take no write).
  if (auto obstacle = ObjectStore::obstacleAt(file)) return Unopenable{Unopenable::Kind::Journal, obstacle->path.string()};
  return std::nullopt;
}

bool HXADatabaseManager::foundDiskFull(const std::filesystem::path& file) {
  auto failure = ObjectStore::probeWrite(file);
  if (!failure || !failure->diskFull) return false;
  plat::log("❌ 数据库文件所在磁盘已满，无法写入，保持原样: " + file.string() + ": " + failure->why);
  unopenable_ = Unopenable{Unopenable::Kind::DiskFull, failure->why};
  // The launch's notice tells it: the writes that fail in this session for want of room do not
  // tell it again.
  ObjectStore::shared().setWriteFailureTold();
  return true;
}

void HXADatabaseManager::checkAndMigrateDatabase() {
  std::error_code ec;
  damagedKeptAside_.reset();
  // Asked before anything of this launch can be kept.
  if (ObjectStore::shared().takeUnsavedWritesLeftBehind()) unsavedLeftBehind_ = true;
  unopenable_ = probeFile(databasePath());
  if (unopenable_) {
    // Whatever is wrong with it, it is the person's library: nothing is moved, copied or made
    // in its place, and the next launch looks again. The launch's notice says that nothing can
    // be saved: the writes that fail in this session do not say it again.
    plat::log("❌ 数据库文件无法打开，保持原样: " + databasePath().string() + ": " + unopenable_->detail);
    ObjectStore::shared().setWriteFailureTold();
    return;
  }
  const auto stored = storedDatabaseVersion();
  if (stored && *stored >= kCurrentVersion) {
    // The file as it stands can be read; whether it can take a write is asked after the check
    // (a journal left beside it is played back first), and on a full disk nothing is removed.
    if (checkFileAtLaunch() && !(std::filesystem::exists(databasePath(), ec) && foundDiskFull(databasePath())))
      removeLeftoverFiles();
    return;
  }
  if (!stored) {
    // Lost preferences lose the version, not the database: a file that already has the
    // current layout is current, and so is the absence of a file.
    auto file = findDatabaseFile();
    if (!file || hasCurrentLayout(*file)) {
      if (file) plat::log("⚠️ 未找到数据库版本，数据库结构为当前版本，保留全部数据: " + file->string());
      saveDatabaseVersion(kCurrentVersion);
      removeLeftoverFiles();
      return;
    }
  }
  const auto version = stored.value_or(1);
  if (migrationMode == 1) {
    if (!performDestructiveMigration()) return;  // nothing was deleted; the next launch tries again
  } else if (!performStepwiseMigration(version)) {
    return;  // the copy is back in place; the next launch tries again
  }
  saveDatabaseVersion(kCurrentVersion);
  removeLeftoverFiles();
}

bool HXADatabaseManager::performStepwiseMigration(std::int64_t fromVersion) {
  bool hasFile = findDatabaseFile().has_value();
  if (hasFile && !backupDatabase()) return false;  // no step runs without a way back
  try {
    for (std::int64_t v = fromVersion + 1; v <= kCurrentVersion; ++v) {
      auto it = steps_.find(v);
      if (it != steps_.end() && it->second) it->second();
    }
  } catch (const std::exception&) {
    if (hasFile) restoreDatabase();
    return false;
  }
  return true;
}

void HXADatabaseManager::logMigration(const std::string& type, std::int64_t fromVersion, std::int64_t toVersion) {
  auto& ctx = plat::Context::current();
  auto& prefs = ctx.preferences();
  plat::Json logs = prefs.arrayForKey(kMigrationLogsKey).value_or(plat::Json::array());
  logs.push_back({{"type", type},
                  {"from_version", fromVersion},
                  {"to_version", toVersion},
                  {"timestamp", ctx.clock().wallMs() / 1000},
                  {"device", ctx.profile().model},
                  {"os_version", ctx.profile().systemVersion}});
  prefs.setObject(kMigrationLogsKey, logs);
  prefs.synchronize();
}

namespace {

// The journals SQLite keeps beside a database file.
constexpr const char* kJournalSuffixes[] = {"-journal", "-wal", "-shm"};

std::filesystem::path withSuffix(const std::filesystem::path& file, const char* suffix) {
  auto out = file;
  out += suffix;
  return out;
}

}  // namespace

std::optional<std::filesystem::path> HXADatabaseManager::keepCopyBeside(const std::filesystem::path& file) {
  return keepCopyBeside(file, "pre-migration");
}

std::filesystem::path HXADatabaseManager::freeCopyName(const std::filesystem::path& file, const std::string& label) {
  const std::time_t seconds = static_cast<std::time_t>(plat::Context::current().clock().wallMs() / 1000);
  std::tm tm{};
  localtime_r(&seconds, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &tm);
  const std::string base = file.string() + "." + label + "-" + stamp;
  std::error_code ec;
  std::filesystem::path copy = base;
  for (int n = 2; std::filesystem::exists(copy, ec); ++n) copy = base + "-" + std::to_string(n);
  return copy;
}

std::optional<std::filesystem::path> HXADatabaseManager::keepCopyBeside(const std::filesystem::path& file,
                                                                        const std::string& label) {
  const auto copy = freeCopyName(file, label);
  std::error_code ec;
  auto undo = [&] {
    std::error_code ignored;
    std::filesystem::remove(copy, ignored);
    for (const char* suffix : kJournalSuffixes) std::filesystem::remove(withSuffix(copy, suffix), ignored);
  };
  std::filesystem::copy_file(file, copy, ec);
  if (ec) {
    plat::log("❌ 无法保留数据库副本 " + copy.string() + ": " + ec.message());
    undo();
    return std::nullopt;
  }
  // A journal left by an interrupted write belongs to the file: it goes with the copy.
  for (const char* suffix : kJournalSuffixes) {
    const auto journal = withSuffix(file, suffix);
    if (!std::filesystem::exists(journal, ec)) continue;
    std::filesystem::copy_file(journal, withSuffix(copy, suffix), ec);
    if (ec) {
      plat::log("❌ 无法保留数据库日志副本 " + journal.string() + ": " + ec.message());
      undo();
      return std::nullopt;
    }
  }
  return copy;
}

bool HXADatabaseManager::performDestructiveMigration() {
  auto& store = ObjectStore::shared();
  store.close();
  if (auto file = findDatabaseFile()) {
    auto copy = keepCopyBeside(*file);
    if (!copy) {
      store.setDatabaseName(kDatabaseName);
      return false;
    }
    plat::log("⚠️ 数据库迁移将删除 " + file->string() + "，原文件已保留在 " + copy->string());
    std::error_code ec;
    std::filesystem::remove(*file, ec);
    for (const char* suffix : kJournalSuffixes) std::filesystem::remove(withSuffix(*file, suffix), ec);
  }
  store.setDatabaseName(kDatabaseName);
  return true;
}

bool HXADatabaseManager::recoverRollbackCopy(const std::filesystem::path& file) {
  const std::filesystem::path rollback = file.string() + ".backup";
  std::error_code ec;
  if (!std::filesystem::exists(rollback, ec)) return false;
  if (auto reason = ObjectStore::checkDatabaseFile(rollback, libraryTables())) {
    plat::log("⚠️ 回滚副本无法使用，未放回: " + rollback.string() + ": " + *reason);
    return false;
  }
  for (const char* suffix : kJournalSuffixes) std::filesystem::remove(withSuffix(file, suffix), ec);
  std::filesystem::rename(rollback, file, ec);
  if (ec) {
    plat::log("❌ 无法放回回滚副本 " + rollback.string() + ": " + ec.message());
    return false;
  }
  plat::log("⚠️ 上次恢复未完成，已放回回滚副本: " + file.string());
  return true;
}

bool HXADatabaseManager::checkFileAtLaunch() {
  auto& store = ObjectStore::shared();
  const auto file = databasePath();
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) {
    // A restore stopped between removing the file and putting the new one in place.
    store.close();
    recoverRollbackCopy(file);
    store.setDatabaseName(kDatabaseName);
    return true;
  }
  store.close();
  // Opening the file plays a journal left by an interrupted write back into it (and drops the
  // journal): the copy of a file that may prove damaged is taken before, as it was found.
  std::optional<std::filesystem::path> early;
  for (const char* suffix : {"-journal", "-wal"}) {
    if (!early && std::filesystem::exists(withSuffix(file, suffix), ec)) early = keepCopyBeside(file, "damaged");
  }
  auto dropEarly = [&] {
    if (!early) return;
    std::filesystem::remove(*early, ec);
    for (const char* suffix : kJournalSuffixes) std::filesystem::remove(withSuffix(*early, suffix), ec);
  };
  // The structure only: the page check runs after the launch (checkPagesInBackground).
  const auto report = ObjectStore::inspectFile(file, ObjectStore::CheckDepth::Structure);
  std::string fault;
  if (report.verdict == ObjectStore::FileVerdict::Unavailable) {
    dropEarly();
    plat::log("⚠️ 数据库文件无法打开，保持原样: " + file.string() + ": " + report.why);
    store.setDatabaseName(kDatabaseName);
    return false;
  }
  if (report.verdict == ObjectStore::FileVerdict::Damaged) {
    fault = report.why;
  } else if (report.size == 0) {
    fault = "the file is empty";
  } else if (!report.layout.empty()) {
    bool anyLibraryTable = false;
    for (const auto& table : libraryTables()) anyLibraryTable = anyLibraryTable || report.layout.count(table) > 0;
    if (!anyLibraryTable) fault = "none of the library's tables";
  }
  if (fault.empty()) {
    dropEarly();
    store.setDatabaseName(kDatabaseName);
    return true;
  }
  auto copy = early ? early : keepCopyBeside(file, "damaged");
  if (!copy) {
    plat::log("❌ 数据库文件已损坏（" + fault + "），但无法保留副本，暂不替换: " + file.string());
    store.setDatabaseName(kDatabaseName);
    return false;
  }
  std::filesystem::remove(file, ec);
  for (const char* suffix : kJournalSuffixes) std::filesystem::remove(withSuffix(file, suffix), ec);
  if (recoverRollbackCopy(file)) {
    plat::log("⚠️ 数据库文件已损坏（" + fault + "），原文件已保留在 " + copy->string());
  } else {
    plat::log("⚠️ 数据库文件已损坏（" + fault + "），原文件已保留在 " + copy->string() + "，已新建数据库");
    damagedKeptAside_ = *copy;
  }
  store.setDatabaseName(kDatabaseName);
  return true;
}

void HXADatabaseManager::checkPagesInBackground(std::function<void(bool replaced)> done) {
  auto& dispatcher = plat::Context::current().dispatcher();
  const auto file = databasePath();
  auto self = sharedAs<HXADatabaseManager>();
  dispatcher.global(plat::Priority::Background).async([self, file, &dispatcher, done = std::move(done)]() mutable {
    auto report = ObjectStore::inspectFile(file, ObjectStore::CheckDepth::Pages);
    dispatcher.main().async([self, report = std::move(report), done = std::move(done)] {
      bool replaced = false;
      if (report.verdict == ObjectStore::FileVerdict::Damaged) {
        replaced = self->replaceDamagedFile(report.why);
      } else if (report.verdict == ObjectStore::FileVerdict::Unavailable) {
        // Locked or unreadable for now: nothing is known to be wrong with it.
        plat::log("⚠️ 数据库文件暂时无法检查: " + report.why);
      }
      if (done) done(replaced);
    });
  });
}

bool HXADatabaseManager::replaceDamagedFile(const std::string& why) {
  auto& store = ObjectStore::shared();
  if (store.databaseName().empty()) store.setDatabaseName(kDatabaseName);
  const auto file = databasePath();
  // A database with a header of its own, not a zero-length file, so that a kill right after
  // the swap does not leave a file the next launch would call damaged.
  const std::filesystem::path staged = file.string() + ".incoming";
  std::error_code ec;
  std::filesystem::remove(staged, ec);
  if (auto failed = ObjectStore::createEmptyDatabase(staged)) {
    plat::log("❌ 数据库文件已损坏（" + why + "），但无法新建数据库（" + *failed + "），暂不替换: " + file.string());
    std::filesystem::remove(staged, ec);
    return false;
  }
  const auto copy = freeCopyName(file, "damaged");
  bool swapped = false;
  {
    // No read-modify-write of a row straddles the swap (see HXADBAlbumChaptersModel::RowEditLock).
    std::lock_guard rows(HXADBAlbumChaptersModel::rowEditLock());
    // The configuration row goes into the new file as the app holds it: the sync that follows
    // needs its API addresses and payload settings, which the defaults do not have.
    swapped = HXAAppConfigStore::carryAcross([&] { return store.swapIn(staged, copy); });
  }
  std::filesystem::remove(staged, ec);
  if (!swapped) {
    plat::log("❌ 数据库文件已损坏（" + why + "），但无法替换: " + store.lastError());
    std::filesystem::remove(copy, ec);
    return false;
  }
  plat::log("⚠️ 数据库文件已损坏（" + why + "），原文件已保留在 " + copy.string() + "，已新建数据库");
  damagedKeptAside_ = copy;
  return true;
}

void HXADatabaseManager::removeLeftoverFiles() {
  auto& ctx = plat::Context::current();
  const auto file = databasePath();
  std::error_code ec;
  auto removeWithJournals = [&](const std::filesystem::path& path) {
    if (std::filesystem::remove(path, ec)) plat::log("🧹 已删除遗留文件: " + path.string());
    for (const char* suffix : kJournalSuffixes) std::filesystem::remove(withSuffix(path, suffix), ec);
  };
  removeWithJournals(file.string() + ".incoming");
  // The roll-back copies are only dropped while the file they stand in for is there and sound.
  const std::filesystem::path rollback = file.string() + ".backup";
  const std::filesystem::path previous = file.string() + ".previous";
  if (std::filesystem::exists(rollback, ec) || std::filesystem::exists(previous, ec)) {
    const auto report = ObjectStore::inspectFile(file);
    if (report.verdict == ObjectStore::FileVerdict::Sound && report.size > 0) {
      removeWithJournals(rollback);
      removeWithJournals(previous);
    }
  }
  const auto& temporary = ctx.sandbox().temporary();
  std::vector<std::filesystem::path> snapshots;
  for (std::filesystem::directory_iterator it(temporary, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind("vexo-snapshot-", 0) == 0) snapshots.push_back(it->path());
  }
  for (const auto& path : snapshots) {
    if (std::filesystem::remove(path, ec)) plat::log("🧹 已删除遗留文件: " + path.string());
  }
}

std::optional<std::filesystem::path> HXADatabaseManager::findDatabaseFile() {
  const auto& documents = plat::Context::current().sandbox().documents();
  for (const char* ext : {".db", ".sqlite", ".sqlite3", ""}) {
    auto path = documents / (std::string(kDatabaseName) + ext);
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) return path;
  }
  return std::nullopt;
}

std::string HXADatabaseManager::formatFileSize(std::uint64_t n) {
  char buf[64];
  if (n <= 1023) std::snprintf(buf, sizeof buf, "%llu B", static_cast<unsigned long long>(n));
  else if (n <= 1'048'575) std::snprintf(buf, sizeof buf, "%.2f KB", static_cast<double>(n) / 1024.0);
  else if (n >= 1'073'741'824) std::snprintf(buf, sizeof buf, "%.2f GB", static_cast<double>(n) / 1073741824.0);
  else std::snprintf(buf, sizeof buf, "%.2f MB", static_cast<double>(n) / 1048576.0);
  return buf;
}

std::string HXADatabaseManager::getDatabaseFileSize() {
  auto file = findDatabaseFile();
  if (!file) return "0 KB";
  std::error_code ec;
  auto size = std::filesystem::file_size(*file, ec);
  if (ec) return "未知";
  return formatFileSize(size);
}

std::filesystem::path HXADatabaseManager::databasePath() const {
  return plat::Context::current().sandbox().documents() / (std::string(kDatabaseName) + ".db");
}

const std::vector<std::string>& HXADatabaseManager::libraryTables() {
  static const std::vector<std::string> tables{"album", "chapter", "search", "app"};
  return tables;
}

bool HXADatabaseManager::backupDatabase() {
  auto file = findDatabaseFile();
  if (!file) return false;
  const std::filesystem::path copy = file->string() + ".backup";
  if (*file == databasePath()) return ObjectStore::shared().snapshotTo(copy);
  // A file of another name is not the store's: nothing writes it while it is copied.
  std::error_code ec;
  std::filesystem::copy_file(*file, copy, std::filesystem::copy_options::overwrite_existing, ec);
  return !ec;
}

bool HXADatabaseManager::restoreDatabase() {
  const std::filesystem::path backup = databasePath().string() + ".backup";
  std::error_code ec;
  if (!std::filesystem::exists(backup, ec)) return false;
  // The roll-back copy itself is taken in; the swap keeps the live file under its own name.
  auto& store = ObjectStore::shared();
  if (store.databaseName().empty()) store.setDatabaseName(kDatabaseName);
  const std::filesystem::path staged = databasePath().string() + ".incoming";
  const std::filesystem::path previous = databasePath().string() + ".previous";
  std::filesystem::copy_file(backup, staged, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return false;
  if (auto reason = ObjectStore::checkDatabaseFile(staged, libraryTables())) {
    plat::log("❌ 回滚副本无法使用: " + *reason);
    std::filesystem::remove(staged, ec);
    return false;
  }
  bool ok = false;
  {
    // No read-modify-write of a row straddles the swap (see HXADBAlbumChaptersModel::RowEditLock).
    std::lock_guard rows(HXADBAlbumChaptersModel::rowEditLock());
    ok = store.swapIn(staged, previous);
  }
  std::filesystem::remove(staged, ec);
  if (ok) std::filesystem::remove(previous, ec);
  return ok;
}

std::optional<std::string> HXADatabaseManager::installDatabaseFile(const std::filesystem::path& incoming) {
  const std::filesystem::path staged = databasePath().string() + ".incoming";
  std::error_code ec;
  std::filesystem::create_directories(staged.parent_path(), ec);
  std::filesystem::copy_file(incoming, staged, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) {
    std::filesystem::remove(staged, ec);
    return std::string("cannot copy the backup: ") + ec.message();
  }
  return installStaged(staged);
}

std::optional<std::string> HXADatabaseManager::installDatabaseBytes(const std::string& bytes) {
  const std::filesystem::path staged = databasePath().string() + ".incoming";
  std::error_code ec;
  std::filesystem::create_directories(staged.parent_path(), ec);
  {
    std::ofstream out(staged, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      out.close();
      std::filesystem::remove(staged, ec);
      return std::string("cannot write the backup beside the database");
    }
  }
  return installStaged(staged);
}

std::optional<std::string> HXADatabaseManager::installStaged(const std::filesystem::path& staged) {
  std::error_code ec;
  if (auto reason = ObjectStore::checkDatabaseFile(staged, libraryTables())) {
    std::filesystem::remove(staged, ec);
    return reason;
  }
  auto& store = ObjectStore::shared();
  if (store.databaseName().empty()) store.setDatabaseName(kDatabaseName);
  const std::filesystem::path rollback = databasePath().string() + ".backup";
  bool swapped = false;
  {
    // No read-modify-write of a row straddles the swap: a sync step, a player save or a
    // download mark that read its rows from the old file saves them before it, one that comes
    // after reads them from the new file (see HXADBAlbumChaptersModel::RowEditLock).
    std::lock_guard rows(HXADBAlbumChaptersModel::rowEditLock());
    swapped = store.swapIn(staged, rollback);
  }
  if (!swapped) {
    std::filesystem::remove(staged, ec);
    return store.lastError();
  }
  std::filesystem::remove(rollback, ec);
  return std::nullopt;
}

std::optional<std::filesystem::path> HXADatabaseManager::snapshotDatabase() {
  auto& ctx = plat::Context::current();
  std::error_code ec;
  std::filesystem::create_directories(ctx.sandbox().temporary(), ec);
  auto file = ctx.sandbox().temporary() /
              ("vexo-snapshot-" + std::to_string(ctx.clock().wallMs()) + "-" + std::to_string(++snapshotSerial_) + ".db");
  if (!ObjectStore::shared().snapshotTo(file)) return std::nullopt;
  return file;
}
