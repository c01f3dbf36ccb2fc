#include "plat/store/object_store.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <unordered_map>

#include "encoding.h"
#include "plat/context.h"
#include "plat/json.h"
#include "plat/log.h"
#include "plat/preferences.h"

namespace plat::store {

struct ObjectStore::Statement {
  sqlite3_stmt* stmt = nullptr;
  ~Statement() { sqlite3_finalize(stmt); }
};

// One write kept until the file takes it: the columns of one row, or a statement.
struct ObjectStore::Kept {
  const Schema* schema = nullptr;           // a row's class; none for a statement
  std::vector<SqlValue> key;                // the row's key values; empty: a new row of a class without a union key
  std::map<std::string, SqlValue> columns;  // by field name, in their column encoding
  bool insert = false;                      // the row may be missing: it is then inserted with these columns
  std::string sql;                          // a statement, run once per set of values
  std::vector<std::vector<SqlValue>> argSets;
  std::size_t bytes = 0;
};

struct ObjectStore::KeptQueue {
  std::vector<Kept> writes;  // oldest first
  // A row's writes by its identity (table and key), in order.
  std::unordered_map<std::string, std::vector<std::size_t>> rows;
  // Writes before this index come before a kept statement: a row change after it is not merged
  // into them, so that the statement stays between the two.
  std::size_t afterStatement = 0;
  std::size_t bytes = 0;
  std::uint64_t dropped = 0, written = 0;
  // What the open batch wrote in its transaction, kept when its commit fails.
  std::vector<Kept> batch;
  bool told = false;            // the person was told since the file last took every write
  bool toldAtLaunch = false;    // ... by the launch's check (setWriteFailureTold): no marker either
  bool droppedTold = false;     // the writes dropped past the bound were told since then
  bool retryScheduled = false;  // a try is waiting on the main queue
  // Where the marker of kept writes stands (see the header).
  enum class Mark { None, File, Preference };
  Mark mark = Mark::None;

  // The file has taken every write: the next failure is a new episode.
  void tookEveryWrite() {
    told = false;
    toldAtLaunch = false;
    droppedTold = false;
  }

  void clear() {
    writes.clear();
    rows.clear();
    afterStatement = 0;
    bytes = 0;
  }
};

namespace {

bool bindAll(sqlite3_stmt* stmt, const std::vector<SqlValue>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    int index = static_cast<int>(i) + 1;
    int rc = SQLITE_OK;
    const auto& a = args[i];
    if (std::holds_alternative<std::monostate>(a)) rc = sqlite3_bind_null(stmt, index);
    else if (auto* n = std::get_if<std::int64_t>(&a)) rc = sqlite3_bind_int64(stmt, index, *n);
    else if (auto* d = std::get_if<double>(&a)) rc = sqlite3_bind_double(stmt, index, *d);
    else {
      const auto& s = std::get<std::string>(a);
      rc = sqlite3_bind_text(stmt, index, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
    }
    if (rc != SQLITE_OK) return false;
  }
  return true;
}

SqlValue readColumn(sqlite3_stmt* stmt, int i) {
  switch (sqlite3_column_type(stmt, i)) {
    case SQLITE_INTEGER: return static_cast<std::int64_t>(sqlite3_column_int64(stmt, i));
    case SQLITE_FLOAT: return sqlite3_column_double(stmt, i);
    case SQLITE_NULL: return std::monostate{};
    default: {
      auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, i));
      int n = sqlite3_column_bytes(stmt, i);
      return std::string(text ? text : "", static_cast<std::size_t>(n));
    }
  }
}

std::string joinKeysWhere(const Schema& schema) {
  std::string where;
  for (const auto& key : schema.unionKeys) where.append(where.empty() ? "BG_" : " and BG_").append(key).append("=?");
  return where;
}

// " " + text, or nothing for an empty text.
std::string spaced(const std::string& text) { return text.empty() ? std::string() : std::string(" ").append(text); }

bool isKey(const Schema& schema, const std::string& field) {
  return std::find(schema.unionKeys.begin(), schema.unionKeys.end(), field) != schema.unionKeys.end();
}

std::string columnType(const Schema& schema, const std::string& column) {
  if (column == kIdColumn) return "integer";
  if (column == kCreateTimeColumn || column == kUpdateTimeColumn) return "text";
  for (const auto& f : schema.fields)
    if (f.column() == column) return f.sqlType();
  return "text";
}

// The columns that name a row of a class: its union key, or BG_bg_id for a class without one.
std::vector<std::string> keyColumns(const Schema& schema) {
  if (schema.unionKeys.empty()) return {kIdColumn};
  std::vector<std::string> columns;
  for (const auto& key : schema.unionKeys) columns.push_back(schema.column(key));
  return columns;
}

std::string keyWhere(const Schema& schema) {
  std::string where;
  for (const auto& column : keyColumns(schema)) where.append(where.empty() ? "" : " and ").append(column).append("=?");
  return where;
}

// A record's key values (see keyColumns); empty for a record of a class without a union key
// that has no BG_bg_id yet.
std::vector<SqlValue> keyOf(const Record& record) {
  const Schema& schema = record.schema();
  std::vector<SqlValue> key;
  if (schema.unionKeys.empty()) {
    if (record.bg_id) key.emplace_back(*record.bg_id);
    return key;
  }
  for (const auto& name : schema.unionKeys) {
    const Field* f = schema.field(name);
    key.push_back(encoding::encode(*f, f->get(record)));
  }
  return key;
}

// A row's identity among the kept writes: its table and key values, each with its kind.
std::string rowIdentity(const std::string& table, const std::vector<SqlValue>& key) {
  std::string id = table;
  for (const auto& v : key) {
    id += '\x1f';
    id += static_cast<char>('0' + v.index());
    if (auto* n = std::get_if<std::int64_t>(&v)) id += std::to_string(*n);
    else if (auto* d = std::get_if<double>(&v)) id += std::to_string(*d);
    else if (auto* t = std::get_if<std::string>(&v)) id += *t;
  }
  return id;
}

std::size_t sizeOf(const SqlValue& v) {
  const auto* t = std::get_if<std::string>(&v);
  return 16 + (t ? t->size() : 0);
}

// The marker of kept writes is made and removed through SQLite's file layer, as the journals are,
// so that a layer put in front of the default one (a test's failing disk) sees it as well.
// SQLite's file names end with two NULs.
std::string vfsName(const std::filesystem::path& path) {
  std::string name = path.string();
  name.push_back('\0');
  return name;
}

bool makeEmptyFile(const std::filesystem::path& path) {
  sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  if (!vfs) return false;
  auto* file = static_cast<sqlite3_file*>(sqlite3_malloc(vfs->szOsFile));
  if (!file) return false;
  std::memset(file, 0, static_cast<std::size_t>(vfs->szOsFile));
  const std::string name = vfsName(path);
  int flags = 0;
  const int rc =
      vfs->xOpen(vfs, name.c_str(), file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_SUPER_JOURNAL, &flags);
  if (file->pMethods) file->pMethods->xClose(file);
  sqlite3_free(file);
  return rc == SQLITE_OK;
}

bool removeFile(const std::filesystem::path& path) {
  sqlite3_vfs* vfs = sqlite3_vfs_find(nullptr);
  const std::string name = vfsName(path);
  return vfs && vfs->xDelete(vfs, name.c_str(), 0) == SQLITE_OK;
}

// Failures after which the kept writes are left for a later try rather than one of them dropped.
bool isPassing(int code) {
  return code == SQLITE_FULL || code == SQLITE_IOERR || code == SQLITE_BUSY || code == SQLITE_LOCKED ||
         code == SQLITE_NOMEM || code == SQLITE_CANTOPEN || code == SQLITE_READONLY;
}

}  // namespace

ObjectStore::ObjectStore() : kept_(std::make_unique<KeptQueue>()) { link_->store = this; }

ObjectStore::~ObjectStore() {
  {
    // Waits for a background commit (or a try of the kept writes) under way; one not started
    // yet finds no store.
    std::lock_guard cut(link_->mu);
    link_->store = nullptr;
  }
  std::lock_guard lock(mu_);
  settleLocked();
  // The last chance of the writes the file could not take.
  if (!kept_->writes.empty()) {
    const auto count = kept_->writes.size();
    if (!openLocked() || !replayLocked(false))
      plat::log("❌ 数据库关闭时仍有 " + std::to_string(count) + " 项写入未能保存，已丢失: " + lastError_);
  }
  closeLocked();
}

std::unique_lock<std::recursive_mutex> ObjectStore::lockSettled() {
  std::unique_lock lock(mu_);
  settleLocked();
  return lock;
}

void ObjectStore::settleLocked() {
  if (!commitPending_) return;
  commitPending_ = false;
  endBatchLocked();
}

void ObjectStore::endBatchLocked() {
  failCode_ = 0;
  if (execLocked("release bg_write_batch", {})) {
    const bool wrote = !kept_->batch.empty();
    kept_->batch.clear();
    // Writes kept meanwhile (behind earlier ones, or in this batch) are tried now; a batch that
    // wrote without any says that the file takes writes again.
    if (!kept_->writes.empty()) replayLocked();
    else if (wrote) kept_->tookEveryWrite();
    return;
  }
  cleanUpLocked({"rollback to bg_write_batch", "release bg_write_batch"});
  preparedTables_.clear();
  knownTables_.clear();
  auto batch = std::move(kept_->batch);
  kept_->batch.clear();
  if (!troubleLocked()) {
    plat::log("❌ 批量写入提交失败，已回滚: " + lastError_);
    return;
  }
  // The batch's writes come before anything kept after them.
  auto later = std::move(kept_->writes);
  kept_->clear();
  for (auto& k : batch) keepLocked(std::move(k));
  for (auto& k : later) keepLocked(std::move(k));
  tellLocked(causeLocked(), lastError_);
}

void ObjectStore::cleanUpLocked(std::initializer_list<const char*> statements) {
  // Without an open transaction there is nothing to roll back: SQLite rolled it back itself.
  if (!db_ || sqlite3_get_autocommit(db_)) return;
  const std::string error = lastError_;
  const int code = failCode_, sysErrno = failErrno_;
  for (const char* sql : statements) execLocked(sql, {});
  lastError_ = error;
  failCode_ = code;
  failErrno_ = sysErrno;
}

ObjectStore& ObjectStore::shared() {
  auto& ctx = plat::Context::current();
  auto& store = ctx.state<ObjectStore>();
  std::lock_guard lock(store.mu_);
  if (store.dir_.empty()) store.dir_ = ctx.sandbox().documents();
  return store;
}

void ObjectStore::setDatabaseName(const std::string& name) {
  std::lock_guard lock(mu_);
  closeLocked();
  name_ = name;
}

std::string ObjectStore::databaseName() const {
  std::lock_guard lock(mu_);
  return name_;
}

void ObjectStore::setDirectory(const std::filesystem::path& dir) {
  std::lock_guard lock(mu_);
  closeLocked();
  dir_ = dir;
}

std::filesystem::path ObjectStore::databasePath() const {
  std::lock_guard lock(mu_);
  return dir_ / (name_ + ".db");
}

void ObjectStore::close() {
  std::lock_guard lock(mu_);
  closeLocked();
}

std::string ObjectStore::lastError() const {
  std::lock_guard lock(mu_);
  return lastError_;
}

std::string ObjectStore::timeStamp(std::int64_t wallMs) {
  auto seconds = static_cast<std::time_t>(std::floor(static_cast<double>(wallMs) / 1000.0));
  auto millis = static_cast<int>(wallMs - static_cast<std::int64_t>(seconds) * 1000);
  std::tm tm{};
  localtime_r(&seconds, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
  char out[40];
  std::snprintf(out, sizeof out, "%s.%03d", buf, millis);
  return out;
}

SqlValue ObjectStore::columnValue(const Schema& schema, const std::string& field, const FieldValue& value) {
  const Field* f = schema.field(field);
  if (!f) throw std::logic_error("no field " + field + " in " + schema.className);
  return encoding::encode(*f, value);
}

std::string ObjectStore::nowText() const {
  if (auto* ctx = plat::Context::currentOrNull()) return timeStamp(ctx->clock().wallMs());
  auto now = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  return timeStamp(now.count());
}

void ObjectStore::fail(const std::string& message) {
  lastError_ = message;
  plat::log("❌ 数据库操作失败: " + message);
}

void ObjectStore::closeLocked() {
  // Closing would roll the open transaction of a pending commit back.
  if (db_) settleLocked();
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
  openDev_ = openIno_ = 0;
  preparedTables_.clear();
  knownTables_.clear();
}

std::optional<ObjectStore::Obstacle> ObjectStore::obstacleAt(const std::filesystem::path& file) {
  for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
    auto path = file;
    path += suffix;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode)) continue;
    return Obstacle{S_ISDIR(st.st_mode) ? Obstacle::Kind::Folder : Obstacle::Kind::NotAFile, path};
  }
  return std::nullopt;
}

std::optional<ObjectStore::WriteFailure> ObjectStore::probeWrite(const std::filesystem::path& file) {
  if (auto obstacle = obstacleAt(file)) return WriteFailure{false, "not a file: " + obstacle->path.string()};
  sqlite3* db = nullptr;
  std::optional<WriteFailure> failure;
  auto failed = [&failure, &db](int rc) {
    failure = WriteFailure{(rc & 0xff) == SQLITE_FULL, db ? sqlite3_errmsg(db) : "out of memory"};
  };
  if (int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr); rc != SQLITE_OK) {
    failed(rc);
  } else {
    sqlite3_busy_timeout(db, 5000);
    if (int rc = sqlite3_exec(db, "begin immediate", nullptr, nullptr, nullptr); rc != SQLITE_OK) {
      failed(rc);
    } else {
      if (int rc = sqlite3_exec(db, "create table bg_write_probe (x)", nullptr, nullptr, nullptr); rc != SQLITE_OK)
        failed(rc);
      sqlite3_exec(db, "rollback", nullptr, nullptr, nullptr);
    }
  }
  sqlite3_close_v2(db);
  return failure;
}

// Opens the file when needed. An open connection whose file has been deleted or replaced
// (a restore from a backup) is closed and the file present now is opened instead.
bool ObjectStore::openLocked() {
  if (name_.empty()) {
    fail("no database name");
    return false;
  }
  auto path = dir_ / (name_ + ".db");
  struct stat st {};
  bool present = ::stat(path.c_str(), &st) == 0;
  if (db_) {
    if (present && st.st_dev == openDev_ && st.st_ino == openIno_) return true;
    closeLocked();
  }
  // SQLite would make a new file where a link to nothing points (a folder of a disk not mounted,
  // a library moved away): the file stays missing instead, like one that cannot be opened.
  if (!present && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    fail("cannot open " + path.filename().string() + ": it is a link to nothing");
    return false;
  }
  // Nor through a FIFO (the first read would wait for ever), a folder or a device, at the file
  // or where its journal goes: the file stays as it is, unopened.
  if (auto obstacle = obstacleAt(path)) {
    fail("cannot open " + path.filename().string() + ": " + obstacle->path.filename().string() +
         (obstacle->kind == Obstacle::Kind::Folder ? " is a folder" : " is not a regular file"));
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(dir_, ec);
  if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
    fail(std::string("cannot open ") + path.filename().string() + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory"));
    closeLocked();
    return false;
  }
  sqlite3_busy_timeout(db_, 5000);
  sqlite3_commit_hook(
      db_,
      [](void* counter) {
        static_cast<std::atomic<std::uint64_t>*>(counter)->fetch_add(1);
        return 0;  // go on with the commit
      },
      &commits_);
  ++connections_;
  if (::stat(path.c_str(), &st) == 0) {
    openDev_ = st.st_dev;
    openIno_ = st.st_ino;
  }
  return true;
}

bool ObjectStore::execLocked(const std::string& sql, const std::vector<SqlValue>& args, std::vector<Row>* rows) {
  Statement s;
  if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &s.stmt, nullptr) != SQLITE_OK) {
    failCode_ = sqlite3_extended_errcode(db_) & 0xff;
    failErrno_ = sqlite3_system_errno(db_);
    fail(std::string(sqlite3_errmsg(db_)) + " in: " + sql);
    return false;
  }
  if (!bindAll(s.stmt, args)) {
    fail(std::string(sqlite3_errmsg(db_)) + " binding: " + sql);
    return false;
  }
  const int columns = sqlite3_column_count(s.stmt);
  while (true) {
    int rc = sqlite3_step(s.stmt);
    if (rc == SQLITE_DONE) return true;
    if (rc != SQLITE_ROW) {
      failCode_ = sqlite3_extended_errcode(db_) & 0xff;
      failErrno_ = sqlite3_system_errno(db_);
      fail(std::string(sqlite3_errmsg(db_)) + " in: " + sql);
      return false;
    }
    if (rows) {
      Row row;
      for (int i = 0; i < columns; ++i) row[sqlite3_column_name(s.stmt, i)] = readColumn(s.stmt, i);
      rows->push_back(std::move(row));
    }
  }
}

bool ObjectStore::tableExistsLocked(const std::string& table, bool& exists) {
  if (knownTables_.count(table)) {
    exists = true;
    return true;
  }
  std::vector<Row> rows;
  if (!execLocked("select count(*) as n from sqlite_master where type='table' and name=?", {table}, &rows)) return false;
  exists = !rows.empty() && std::get<std::int64_t>(rows[0]["n"]) > 0;
  if (exists) knownTables_.insert(table);
  return true;
}

bool ObjectStore::tableExists(const std::string& table) {
  auto lock = lockSettled();
  bool exists = false;
  return openLocked() && tableExistsLocked(table, exists) && exists;
}

// The first write of a record class in this process makes its table match its fields:
// missing columns are added, a column no field backs any more makes the table be rebuilt.
bool ObjectStore::prepareTableLocked(const Schema& schema) {
  if (preparedTables_.count(schema.table)) return true;
  bool exists = false;
  if (!tableExistsLocked(schema.table, exists)) return false;
  if (!exists) {
    if (!execLocked(schema.createStatement(), {})) return false;
    preparedTables_.insert(schema.table);
    return true;
  }
  std::vector<Row> info;
  if (!execLocked("pragma table_info(" + schema.table + ")", {}, &info)) return false;
  std::vector<std::string> existing;
  for (auto& row : info) existing.push_back(std::get<std::string>(row["name"]));
  const auto expected = schema.columns();
  bool stale = std::any_of(existing.begin(), existing.end(), [&](const std::string& c) {
    return std::find(expected.begin(), expected.end(), c) == expected.end();
  });
  if (stale) {
    if (!rebuildTableLocked(schema, existing)) return false;
  } else {
    for (const auto& column : expected) {
      if (std::find(existing.begin(), existing.end(), column) != existing.end()) continue;
      if (!execLocked("alter table " + schema.table + " add " + column + " " + columnType(schema, column) + ";", {}))
        return false;
    }
  }
  preparedTables_.insert(schema.table);
  return true;
}

bool ObjectStore::rebuildTableLocked(const Schema& schema, const std::vector<std::string>& existing) {
  std::string kept;
  for (const auto& column : schema.columns())
    if (std::find(existing.begin(), existing.end(), column) != existing.end()) kept += (kept.empty() ? "" : ",") + column;
  if (!execLocked("savepoint bg_rebuild", {})) return false;
  bool ok = execLocked("drop table if exists BGTempTable", {}) &&
            execLocked("create table BGTempTable as select * from " + schema.table, {}) &&
            execLocked("drop table " + schema.table, {}) && execLocked(schema.createStatement(), {}) &&
            execLocked("insert into " + schema.table + " (" + kept + ") select " + kept + " from BGTempTable", {}) &&
            execLocked("drop table BGTempTable", {});
  if (!ok) {
    cleanUpLocked({"rollback to bg_rebuild", "release bg_rebuild"});
    return false;
  }
  return execLocked("release bg_rebuild", {});
}

std::optional<std::vector<RecordPtr>> ObjectStore::find(const Schema& schema, const Clause& clause) {
  auto lock = lockSettled();
  if (!openLocked()) return std::nullopt;
  auto rows = findLocked(schema, clause);
  if (rows && !kept_->writes.empty())
    for (auto& row : *rows) overlayLocked(*row);
  return rows;
}

std::optional<std::vector<RecordPtr>> ObjectStore::findLocked(const Schema& schema, const Clause& clause) {
  bool exists = false;
  if (!tableExistsLocked(schema.table, exists)) return std::nullopt;
  std::vector<RecordPtr> out;
  if (!exists) return out;
  std::string sql = "select * from " + schema.table + spaced(clause.text);
  Statement s;
  if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &s.stmt, nullptr) != SQLITE_OK ||
      !bindAll(s.stmt, clause.args)) {
    failCode_ = sqlite3_extended_errcode(db_) & 0xff;
    failErrno_ = sqlite3_system_errno(db_);
    fail(std::string(sqlite3_errmsg(db_)) + " in: " + sql);
    return std::nullopt;
  }
  // Which field each column fills; -1, -2, -3 are the store's own columns.
  const int columns = sqlite3_column_count(s.stmt);
  std::vector<const Field*> fields(static_cast<std::size_t>(columns), nullptr);
  std::vector<int> own(static_cast<std::size_t>(columns), 0);
  for (int i = 0; i < columns; ++i) {
    std::string name = sqlite3_column_name(s.stmt, i);
    if (name == kIdColumn) own[i] = 1;
    else if (name == kCreateTimeColumn) own[i] = 2;
    else if (name == kUpdateTimeColumn) own[i] = 3;
    else if (name.rfind("BG_", 0) == 0) fields[i] = schema.field(name.substr(3));
  }
  while (true) {
    int rc = sqlite3_step(s.stmt);
    if (rc == SQLITE_DONE) break;
    if (rc != SQLITE_ROW) {
      failCode_ = sqlite3_extended_errcode(db_) & 0xff;
      failErrno_ = sqlite3_system_errno(db_);
      fail(std::string(sqlite3_errmsg(db_)) + " in: " + sql);
      return std::nullopt;
    }
    auto record = schema.make();
    for (int i = 0; i < columns; ++i) {
      if (own[i]) {
        auto v = readColumn(s.stmt, i);
        if (own[i] == 1) {
          if (auto* n = std::get_if<std::int64_t>(&v)) record->bg_id = *n;
        } else if (auto* t = std::get_if<std::string>(&v)) {
          (own[i] == 2 ? record->bg_createTime : record->bg_updateTime) = std::move(*t);
        }
      } else if (fields[i]) {
        fields[i]->set(*record, encoding::decode(*fields[i], readColumn(s.stmt, i)));
      }
    }
    out.push_back(std::move(record));
  }
  return out;
}

std::optional<std::int64_t> ObjectStore::count(const Schema& schema, const Clause& where) {
  auto lock = lockSettled();
  if (!openLocked()) return std::nullopt;
  bool exists = false;
  if (!tableExistsLocked(schema.table, exists)) return std::nullopt;
  if (!exists) return 0;
  std::vector<Row> rows;
  if (!execLocked("select count(*) as n from " + schema.table + spaced(where.text), where.args,
                  &rows))
    return std::nullopt;
  return std::get<std::int64_t>(rows.at(0)["n"]);
}

bool ObjectStore::insertLocked(Record& record, std::string now, std::int64_t* newId) {
  const Schema& schema = record.schema();
  std::vector<std::pair<std::string, SqlValue>> values;
  for (const auto& field : schema.fields) {
    auto value = encoding::encode(field, field.get(record));
    if (!std::holds_alternative<std::monostate>(value)) values.emplace_back(field.column(), std::move(value));
  }
  return insertRowLocked(schema, std::move(values), now, newId);
}

bool ObjectStore::insertRowLocked(const Schema& schema, std::vector<std::pair<std::string, SqlValue>> values,
                                  const std::string& now, std::int64_t* newId) {
  std::vector<Row> rows;
  if (!execLocked(std::string("select max(") + kIdColumn + ") as m from " + schema.table, {}, &rows)) return false;
  std::int64_t id = 1;
  if (auto* m = std::get_if<std::int64_t>(&rows.at(0)["m"])) id = *m + 1;
  std::string columns = std::string(kIdColumn) + "," + kCreateTimeColumn + "," + kUpdateTimeColumn;
  std::string marks = "?,?,?";
  std::vector<SqlValue> args{id, now, now};
  for (auto& [column, value] : values) {
    columns.append(",").append(column);
    marks += ",?";
    args.push_back(std::move(value));
  }
  if (!execLocked("insert into " + schema.table + " (" + columns + ") values (" + marks + ")", args)) return false;
  if (newId) *newId = id;
  return true;
}

// Writes one record; *newId is set when it was inserted.
bool ObjectStore::saveLocked(Record& record, const std::string& now, std::int64_t* newId) {
  const Schema& schema = record.schema();
  std::string sets;
  std::vector<SqlValue> args;
  for (const auto& field : schema.fields) {
    if (isKey(schema, field.name)) continue;
    auto value = encoding::encode(field, field.get(record));
    if (std::holds_alternative<std::monostate>(value)) continue;
    sets += field.column() + "=?,";
    args.push_back(std::move(value));
  }
  sets += std::string(kUpdateTimeColumn) + "=?";
  args.push_back(now);

  if (!schema.unionKeys.empty()) {
    std::vector<SqlValue> keys;
    for (const auto& key : schema.unionKeys) keys.push_back(encoding::encode(*schema.field(key), schema.field(key)->get(record)));
    std::vector<Row> rows;
    if (!execLocked("select count(*) as n from " + schema.table + " where " + joinKeysWhere(schema), keys, &rows))
      return false;
    if (std::get<std::int64_t>(rows.at(0)["n"]) == 0) return insertLocked(record, now, newId);
    args.insert(args.end(), keys.begin(), keys.end());
    return execLocked("update " + schema.table + " set " + sets + " where " + joinKeysWhere(schema), args);
  }
  if (record.bg_id) {
    args.push_back(*record.bg_id);
    if (!execLocked("update " + schema.table + " set " + sets + " where " + kIdColumn + "=?", args)) return false;
    // The row it came from is gone (the table was emptied meanwhile): keep the values as a new row.
    if (sqlite3_changes(db_) > 0) return true;
  }
  return insertLocked(record, now, newId);
}

bool ObjectStore::insert(Record& record) {
  auto lock = lockSettled();
  if (!openLocked()) return false;
  failCode_ = 0;
  auto keep = [&] { keepLocked(rowChangeLocked(record)); };
  if (keepingLocked()) return keptBehindLocked(keep) == Saved::Written;
  if (!prepareTableLocked(record.schema())) return failedWriteLocked(keep) == Saved::Written;
  const std::string now = nowText();
  std::int64_t id = 0;
  if (!insertLocked(record, now, &id)) return failedWriteLocked(keep) == Saved::Written;
  record.bg_id = id;
  record.bg_createTime = now;
  record.bg_updateTime = now;
  wroteLocked([&] { kept_->batch.push_back(wholeRow(record)); });
  return true;
}

bool ObjectStore::saveOrUpdate(Record& record) { return save(record) == Saved::Written; }

ObjectStore::Saved ObjectStore::save(Record& record) {
  auto lock = lockSettled();
  if (!openLocked()) return Saved::Failed;
  failCode_ = 0;
  auto keep = [&] { keepLocked(rowChangeLocked(record)); };
  if (keepingLocked()) return keptBehindLocked(keep);
  if (!prepareTableLocked(record.schema())) return failedWriteLocked(keep);
  const std::string now = nowText();
  std::int64_t id = 0;
  if (!saveLocked(record, now, &id)) return failedWriteLocked(keep);
  if (id) {
    record.bg_id = id;
    record.bg_createTime = now;
  }
  record.bg_updateTime = now;
  wroteLocked([&] { kept_->batch.push_back(wholeRow(record)); });
  return Saved::Written;
}

bool ObjectStore::saveOrUpdate(const std::vector<RecordPtr>& records) {
  auto lock = lockSettled();
  if (!openLocked()) return false;
  failCode_ = 0;
  // Each row's change is taken against the rows kept before it, those of this call included.
  auto keep = [&] {
    for (const auto& record : records)
      if (record) keepLocked(rowChangeLocked(*record));
  };
  if (keepingLocked()) return keptBehindLocked(keep) == Saved::Written;
  // A savepoint rather than "begin": it also nests inside an open WriteBatch.
  if (!execLocked("savepoint bg_save", {})) return failedWriteLocked(keep) == Saved::Written;
  const std::string now = nowText();
  std::vector<std::int64_t> ids(records.size(), 0);
  bool ok = true;
  for (std::size_t i = 0; ok && i < records.size(); ++i) {
    if (!records[i]) continue;
    ok = prepareTableLocked(records[i]->schema()) && saveLocked(*records[i], now, &ids[i]);
  }
  if (!ok || !execLocked("release bg_save", {})) {
    cleanUpLocked({"rollback to bg_save", "release bg_save"});
    preparedTables_.clear();
    knownTables_.clear();
    return failedWriteLocked(keep) == Saved::Written;
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (!records[i]) continue;
    if (ids[i]) {
      records[i]->bg_id = ids[i];
      records[i]->bg_createTime = now;
    }
    records[i]->bg_updateTime = now;
  }
  wroteLocked([&] {
    for (const auto& record : records)
      if (record) kept_->batch.push_back(wholeRow(*record));
  });
  return true;
}

bool ObjectStore::deleteWhere(const Schema& schema, const Clause& where) {
  auto lock = lockSettled();
  if (!openLocked()) return false;
  failCode_ = 0;
  const std::string sql = "delete from " + schema.table + spaced(where.text);
  auto keep = [&] { keepLocked(statement(sql, {where.args})); };
  // Behind kept writes also when the table is missing: a kept write may make it.
  if (keepingLocked()) return keptBehindLocked(keep) == Saved::Written;
  bool exists = false;
  if (!tableExistsLocked(schema.table, exists)) return false;
  if (!exists) return true;
  if (!execLocked(sql, where.args)) return failedWriteLocked(keep) == Saved::Written;
  wroteLocked([&] { kept_->batch.push_back(statement(sql, {where.args})); });
  return true;
}

bool ObjectStore::deleteAll(const Schema& schema) { return deleteWhere(schema, {}); }

bool ObjectStore::readOnlyLocked(const std::string& sql) {
  Statement s;
  if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &s.stmt, nullptr) != SQLITE_OK) return true;
  return s.stmt == nullptr || sqlite3_stmt_readonly(s.stmt) != 0;
}

std::optional<std::vector<Row>> ObjectStore::execute(const std::string& sql, const std::vector<SqlValue>& args) {
  auto lock = lockSettled();
  if (!openLocked()) return std::nullopt;
  failCode_ = 0;
  // A raw statement may drop or alter tables: what is known about them is read again.
  preparedTables_.clear();
  knownTables_.clear();
  auto keep = [&] { keepLocked(statement(sql, {args})); };
  if (keepingLocked() && !readOnlyLocked(sql)) {
    if (keptBehindLocked(keep) != Saved::Written) return std::nullopt;
    return std::vector<Row>{};
  }
  std::vector<Row> rows;
  if (!execLocked(sql, args, &rows)) {
    if (troubleLocked() && !readOnlyLocked(sql)) failedWriteLocked(keep);
    return std::nullopt;
  }
  // Only a write says that the file takes writes again (the statement is looked at only then).
  if ((batchDepth_ > 0 || kept_->told) && !readOnlyLocked(sql))
    wroteLocked([&] { kept_->batch.push_back(statement(sql, {args})); });
  return rows;
}

bool ObjectStore::executeBatch(const std::string& sql, const std::vector<std::vector<SqlValue>>& argSets) {
  auto lock = lockSettled();
  if (!openLocked()) return false;
  failCode_ = 0;
  preparedTables_.clear();
  knownTables_.clear();
  auto keep = [&] { keepLocked(statement(sql, argSets)); };
  if (keepingLocked()) return keptBehindLocked(keep) == Saved::Written;
  if (!execLocked("savepoint bg_batch_statement", {})) return failedWriteLocked(keep) == Saved::Written;
  bool ok = true;
  for (std::size_t i = 0; ok && i < argSets.size(); ++i) ok = execLocked(sql, argSets[i]);
  if (!ok || !execLocked("release bg_batch_statement", {})) {
    cleanUpLocked({"rollback to bg_batch_statement", "release bg_batch_statement"});
    return failedWriteLocked(keep) == Saved::Written;
  }
  wroteLocked([&] { kept_->batch.push_back(statement(sql, argSets)); });
  return true;
}

std::optional<ObjectStore::ChangeStamp> ObjectStore::changeStamp() {
  auto lock = lockSettled();
  if (!openLocked()) return std::nullopt;
  ChangeStamp stamp;
  stamp.connection = connections_;
  stamp.ownChanges = sqlite3_total_changes64(db_);
  std::vector<Row> rows;
  if (!execLocked("pragma data_version", {}, &rows) || rows.empty()) return std::nullopt;
  stamp.dataVersion = std::get<std::int64_t>(rows[0]["data_version"]);
  rows.clear();
  if (!execLocked("pragma schema_version", {}, &rows) || rows.empty()) return std::nullopt;
  stamp.schemaVersion = std::get<std::int64_t>(rows[0]["schema_version"]);
  return stamp;
}

// ---- writes the file could not take ----

// A file that turns read-only after it was opened fails a write with SQLITE_CANTOPEN (its journal
// cannot be made), SQLITE_READONLY (a connection opened meanwhile is read-only) or an I/O error.
bool ObjectStore::troubleLocked() const {
  return failCode_ == SQLITE_FULL || failCode_ == SQLITE_IOERR || failCode_ == SQLITE_CANTOPEN ||
         failCode_ == SQLITE_READONLY;
}

const char* ObjectStore::causeLocked() const {
  if (failCode_ == SQLITE_FULL) return "disk_full";
  if (failCode_ == SQLITE_CANTOPEN || failCode_ == SQLITE_READONLY || failErrno_ == EROFS) return "read_only";
  return "io_error";
}

bool ObjectStore::keepingLocked() const { return !kept_->writes.empty(); }

ObjectStore::Kept ObjectStore::wholeRow(const Record& record) {
  Kept kept;
  kept.schema = &record.schema();
  kept.key = keyOf(record);
  kept.insert = true;
  for (const auto& field : kept.schema->fields) {
    auto value = encoding::encode(field, field.get(record));
    if (!std::holds_alternative<std::monostate>(value)) kept.columns.emplace(field.name, std::move(value));
  }
  return kept;
}

ObjectStore::Kept ObjectStore::statement(const std::string& sql, std::vector<std::vector<SqlValue>> argSets) {
  Kept kept;
  kept.sql = sql;
  kept.argSets = std::move(argSets);
  return kept;
}

// The columns in which the record differs from its row as the session sees it; the whole record
// when there is no such row (or it cannot be read).
ObjectStore::Kept ObjectStore::rowChangeLocked(const Record& record) {
  Kept whole = wholeRow(record);
  if (whole.key.empty()) return whole;
  const std::string error = lastError_;
  const int code = failCode_, sysErrno = failErrno_;
  auto view = findByKeyLocked(*whole.schema, whole.key);
  lastError_ = error;
  failCode_ = code;
  failErrno_ = sysErrno;
  if (!view || !*view) return whole;
  Kept change;
  change.schema = whole.schema;
  change.key = whole.key;
  for (auto& [name, value] : whole.columns) {
    if (isKey(*change.schema, name)) continue;
    const Field* field = change.schema->field(name);
    if (encoding::encode(*field, field->get(**view)) != value) change.columns.emplace(name, std::move(value));
  }
  return change;
}

void ObjectStore::keepLocked(Kept kept) {
  auto& q = *kept_;
  if (kept.schema && !kept.insert && kept.columns.empty()) return;  // it changes nothing
  auto bytesOf = [](const Kept& k) {
    std::size_t n = 64 + k.sql.size();
    for (const auto& v : k.key) n += sizeOf(v);
    for (const auto& [name, v] : k.columns) n += name.size() + sizeOf(v);
    for (const auto& args : k.argSets)
      for (const auto& v : args) n += sizeOf(v);
    return n;
  };
  std::string id;
  if (kept.schema && !kept.key.empty()) {
    id = rowIdentity(kept.schema->table, kept.key);
    // The row's last kept write, when no kept statement comes after it, takes the new values.
    if (auto it = q.rows.find(id); it != q.rows.end() && it->second.back() >= q.afterStatement) {
      auto& into = q.writes[it->second.back()];
      for (auto& [name, value] : kept.columns) into.columns[name] = std::move(value);
      into.insert = into.insert || kept.insert;
      q.bytes -= into.bytes;
      into.bytes = bytesOf(into);
      q.bytes += into.bytes;
      markUnsavedLocked();
      scheduleRetryLocked();
      return;
    }
  }
  kept.bytes = bytesOf(kept);
  q.bytes += kept.bytes;
  const bool isStatement = kept.schema == nullptr;
  q.writes.push_back(std::move(kept));
  if (!id.empty()) q.rows[id].push_back(q.writes.size() - 1);
  if (isStatement) q.afterStatement = q.writes.size();
  if (q.bytes > kMaxKeptBytes) {
    // Memory stays bounded: the oldest writes go first.
    std::size_t drop = 0;
    while (q.bytes > kMaxKeptBytes && drop + 1 < q.writes.size()) q.bytes -= q.writes[drop++].bytes;
    q.writes.erase(q.writes.begin(), q.writes.begin() + static_cast<std::ptrdiff_t>(drop));
    q.dropped += drop;
    plat::log("❌ 未能写入数据库的更改过多，最早的 " + std::to_string(drop) + " 项已丢弃");
    // The person was told that the changes are kept: that some are now lost is told too, once.
    if (!q.droppedTold) {
      q.droppedTold = true;
      if (auto* ctx = plat::Context::currentOrNull()) {
        ctx->dispatcher().main().async([drop] {
          if (auto* c = plat::Context::currentOrNull())
            c->notifications().post(kWritesDroppedNotification, nullptr, Json{{"dropped", drop}});
        });
      }
    }
    q.rows.clear();
    q.afterStatement = 0;
    for (std::size_t i = 0; i < q.writes.size(); ++i) {
      const auto& k = q.writes[i];
      if (!k.schema) q.afterStatement = i + 1;
      else if (!k.key.empty()) q.rows[rowIdentity(k.schema->table, k.key)].push_back(i);
    }
  }
  markUnsavedLocked();
  scheduleRetryLocked();
}

void ObjectStore::markUnsavedLocked() {
  auto& q = *kept_;
  if (q.mark != KeptQueue::Mark::None || q.toldAtLaunch || q.writes.empty() || name_.empty()) return;
  const auto marker = unsavedMarkerPath(dir_ / (name_ + ".db"));
  if (makeEmptyFile(marker)) {
    q.mark = KeptQueue::Mark::File;
    return;
  }
  // No file can be made there (a read-only disk, a full one that takes not even an empty file).
  q.mark = KeptQueue::Mark::Preference;
  plat::log("⚠️ 无法在数据库旁写入未保存更改的标记，改记在偏好设置中: " + marker.string());
  if (auto* ctx = plat::Context::currentOrNull()) {
    ctx->preferences().setBool(kUnsavedWritesKey, true);
    // Written now, not with the next coalesced write: a kill right after must find it.
    ctx->preferences().flush();
  }
}

void ObjectStore::unmarkUnsavedLocked() {
  auto& q = *kept_;
  if (q.mark == KeptQueue::Mark::File) {
    removeFile(unsavedMarkerPath(dir_ / (name_ + ".db")));
  } else if (q.mark == KeptQueue::Mark::Preference) {
    if (auto* ctx = plat::Context::currentOrNull()) ctx->preferences().remove(kUnsavedWritesKey);
  }
  q.mark = KeptQueue::Mark::None;
}

bool ObjectStore::takeUnsavedWritesLeftBehind() {
  auto lock = lockSettled();
  // The marks of this session's own kept writes stay.
  if (kept_->mark != KeptQueue::Mark::None || !kept_->writes.empty()) return false;
  bool found = false;
  if (!name_.empty()) {
    const auto marker = unsavedMarkerPath(dir_ / (name_ + ".db"));
    // Looked at directly: SQLite's layer takes an empty file for a missing one.
    std::error_code ec;
    if (std::filesystem::exists(marker, ec)) {
      found = true;
      if (!removeFile(marker)) plat::log("⚠️ 无法删除未保存更改的标记: " + marker.string());
    }
  }
  if (auto* ctx = plat::Context::currentOrNull(); ctx && ctx->preferences().has(kUnsavedWritesKey)) {
    found = true;
    ctx->preferences().remove(kUnsavedWritesKey);
  }
  if (found) plat::log("⚠️ 上次结束时仍有未能写入数据库的更改，已丢失");
  return found;
}

ObjectStore::Saved ObjectStore::keptBehindLocked(const std::function<void()>& keep) {
  keep();
  if (batchDepth_ == 0 && replayLocked()) return Saved::Written;
  if (batchDepth_ > 0) fail("kept until the database file takes the writes before it");
  return Saved::Kept;
}

ObjectStore::Saved ObjectStore::failedWriteLocked(const std::function<void()>& keep) {
  if (!troubleLocked()) return Saved::Failed;
  const std::string error = lastError_;
  const int code = failCode_, sysErrno = failErrno_;
  const std::string cause = causeLocked();
  if (batchDepth_ > 0) {
    // The batch goes to the file whole or not at all: its transaction is rolled back (SQLite may
    // have done so itself, and the batch then goes on in a new one), its writes are kept, this
    // one after them.
    if (sqlite3_get_autocommit(db_)) execLocked("savepoint bg_write_batch", {});
    else execLocked("rollback to bg_write_batch", {});
    preparedTables_.clear();
    knownTables_.clear();
    auto batch = std::move(kept_->batch);
    kept_->batch.clear();
    for (auto& k : batch) keepLocked(std::move(k));
  }
  keep();
  lastError_ = error;
  failCode_ = code;
  failErrno_ = sysErrno;
  tellLocked(cause, error);
  return Saved::Kept;
}

void ObjectStore::wroteLocked(const std::function<void()>& remember) {
  if (batchDepth_ > 0) remember();
  else if (kept_->writes.empty()) kept_->tookEveryWrite();  // the file takes writes again
}

bool ObjectStore::replayLocked(bool retryLater) {
  auto& q = *kept_;
  if (q.writes.empty()) return true;
  if (batchDepth_ > 0) return false;
  // A connection opened while the file took no writes stays read-only: it is opened again.
  if (db_ && sqlite3_db_readonly(db_, "main") == 1) {
    closeLocked();
    if (!openLocked()) {
      if (retryLater) scheduleRetryLocked();
      return false;
    }
  }
  failCode_ = 0;
  bool ok = execLocked("savepoint bg_kept", {});
  std::uint64_t dropped = 0;
  for (std::size_t i = 0; ok && i < q.writes.size(); ++i) {
    ok = execLocked("savepoint bg_kept_one", {});
    if (!ok) break;
    if (replayOneLocked(q.writes[i])) {
      ok = execLocked("release bg_kept_one", {});
      continue;
    }
    if (isPassing(failCode_)) {
      ok = false;
      break;
    }
    // It no longer applies (its table or a column has gone): only this one is dropped.
    plat::log("⚠️ 暂存的数据库写入已无法执行，已丢弃: " + lastError_);
    cleanUpLocked({"rollback to bg_kept_one", "release bg_kept_one"});
    ++dropped;
  }
  if (ok) ok = execLocked("release bg_kept", {});
  if (!ok) {
    cleanUpLocked({"rollback to bg_kept", "release bg_kept"});
    preparedTables_.clear();
    knownTables_.clear();
    if (retryLater) scheduleRetryLocked();
    return false;
  }
  const auto made = q.writes.size() - dropped;
  plat::log("✅ 之前未能写入数据库的 " + std::to_string(made) + " 项更改已写入");
  q.written += made;
  q.dropped += dropped;
  q.clear();
  q.tookEveryWrite();
  unmarkUnsavedLocked();
  return true;
}

bool ObjectStore::replayOneLocked(const Kept& kept) {
  if (!kept.schema) {
    preparedTables_.clear();
    knownTables_.clear();
    for (const auto& args : kept.argSets)
      if (!execLocked(kept.sql, args)) return false;
    return true;
  }
  const Schema& schema = *kept.schema;
  if (!prepareTableLocked(schema)) return false;
  const std::string now = nowText();
  if (!kept.key.empty()) {
    std::string sets;
    std::vector<SqlValue> args;
    for (const auto& [name, value] : kept.columns) {
      if (isKey(schema, name)) continue;
      sets += schema.column(name) + "=?,";
      args.push_back(value);
    }
    sets += std::string(kUpdateTimeColumn) + "=?";
    args.push_back(now);
    args.insert(args.end(), kept.key.begin(), kept.key.end());
    if (!execLocked("update " + schema.table + " set " + sets + " where " + keyWhere(schema), args)) return false;
    if (sqlite3_changes(db_) > 0) return true;
    // The row has gone meanwhile (deleted after the change was made): the deletion stands.
    if (!kept.insert) return true;
  }
  std::vector<std::pair<std::string, SqlValue>> values;
  for (const auto& [name, value] : kept.columns) values.emplace_back(schema.column(name), value);
  return insertRowLocked(schema, std::move(values), now, nullptr);
}

void ObjectStore::overlayLocked(Record& record) const {
  if (kept_->writes.empty()) return;
  const auto key = keyOf(record);
  if (key.empty()) return;
  const Schema& schema = record.schema();
  auto it = kept_->rows.find(rowIdentity(schema.table, key));
  if (it == kept_->rows.end()) return;
  for (std::size_t i : it->second)
    for (const auto& [name, value] : kept_->writes[i].columns)
      if (const Field* field = schema.field(name)) field->set(record, encoding::decode(*field, value));
}

std::optional<RecordPtr> ObjectStore::findByKeyLocked(const Schema& schema, const std::vector<SqlValue>& key) {
  if (key.size() != keyColumns(schema).size()) {
    fail("a key of " + std::to_string(key.size()) + " values for " + schema.className);
    return std::nullopt;
  }
  auto rows = findLocked(schema, {"where " + keyWhere(schema) + " limit 1", key});
  if (!rows) return std::nullopt;
  if (!rows->empty()) {
    overlayLocked(*rows->front());
    return rows->front();
  }
  // A row the file lacks that a kept write inserts.
  auto it = kept_->rows.find(rowIdentity(schema.table, key));
  if (it == kept_->rows.end()) return RecordPtr{};
  const auto& writes = kept_->writes;
  if (std::none_of(it->second.begin(), it->second.end(), [&](std::size_t i) { return writes[i].insert; }))
    return RecordPtr{};
  auto record = schema.make();
  for (std::size_t i : it->second)
    for (const auto& [name, value] : writes[i].columns)
      if (const Field* field = schema.field(name)) field->set(*record, encoding::decode(*field, value));
  return record;
}

std::optional<RecordPtr> ObjectStore::findByKey(const Schema& schema, const std::vector<SqlValue>& key) {
  auto lock = lockSettled();
  if (!openLocked()) return std::nullopt;
  return findByKeyLocked(schema, key);
}

void ObjectStore::tellLocked(const std::string& cause, const std::string& reason) {
  if (kept_->told) return;
  kept_->told = true;
  plat::log("❌ 数据库文件无法写入（" + reason + "），更改暂存在内存中，稍后再写入");
  auto* ctx = plat::Context::currentOrNull();
  if (!ctx) return;
  ctx->dispatcher().main().async([cause, reason] {
    if (auto* c = plat::Context::currentOrNull())
      c->notifications().post(kWriteFailedNotification, nullptr,
                              Json{{"cause", cause}, {"disk_full", cause == "disk_full"}, {"reason", reason}});
  });
}

void ObjectStore::scheduleRetryLocked() {
  if (kept_->retryScheduled || kept_->writes.empty()) return;
  auto* ctx = plat::Context::currentOrNull();
  if (!ctx) return;
  kept_->retryScheduled = true;
  ctx->dispatcher().main().after(kRetrySeconds, [link = link_] {
    std::lock_guard reach(link->mu);
    if (link->store) link->store->retryFromTimer();
  });
}

void ObjectStore::retryFromTimer() {
  auto lock = lockSettled();
  kept_->retryScheduled = false;
  if (kept_->writes.empty()) return;
  if (batchDepth_ > 0 || !openLocked() || !replayLocked()) scheduleRetryLocked();
}

ObjectStore::KeptWrites ObjectStore::keptWrites() const {
  std::lock_guard lock(mu_);
  return {kept_->writes.size(), kept_->bytes, kept_->dropped, kept_->written};
}

bool ObjectStore::writeKeptWrites() {
  auto lock = lockSettled();
  if (kept_->writes.empty()) return true;
  if (batchDepth_ > 0 || !openLocked()) return false;
  return replayLocked();
}

std::filesystem::path ObjectStore::unsavedMarkerPath(const std::filesystem::path& databaseFile) {
  auto marker = databaseFile;
  marker += "-unsaved";
  return marker;
}

void ObjectStore::setWriteFailureTold() {
  std::lock_guard lock(mu_);
  kept_->told = true;
  kept_->toldAtLaunch = true;
}

ObjectStore::WriteBatch::WriteBatch(ObjectStore& store, Commit commit)
    : store_(store), lock_(store.lockSettled()), commit_(commit) {
  if (!store_.openLocked()) return;
  if (store_.batchDepth_ == 0) store_.kept_->batch.clear();
  if (store_.batchDepth_ == 0 && !store_.execLocked("savepoint bg_write_batch", {})) return;
  ++store_.batchDepth_;
  open_ = true;
}

ObjectStore::WriteBatch::~WriteBatch() {
  if (!open_ || --store_.batchDepth_ > 0) return;
  if (commit_ == Commit::Background) {
    store_.commitPending_ = true;
    plat::Context::current().dispatcher().global().async([link = store_.link_] {
      std::lock_guard reach(link->mu);
      if (!link->store) return;
      std::lock_guard lock(link->store->mu_);
      link->store->settleLocked();
    });
    return;
  }
  store_.endBatchLocked();
}

}  // namespace plat::store

namespace plat::store {

namespace {

bool fileExists(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::exists(p, ec);
}

// Copies byte for byte into a temporary name beside the target, then renames it over the
// target, so the target is always either the old or the new file.
bool copyReplacing(const std::filesystem::path& from, const std::filesystem::path& to, std::string* error) {
  std::filesystem::path tmp = to;
  tmp += ".tmp";
  std::error_code ec;
  std::filesystem::copy_file(from, tmp, std::filesystem::copy_options::overwrite_existing, ec);
  if (!ec) std::filesystem::rename(tmp, to, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(tmp, ignored);
    if (error) *error = ec.message();
    return false;
  }
  return true;
}

}  // namespace

void ObjectStore::setSwapFaultForTesting(std::function<bool(const std::string& step)> fault) {
  std::lock_guard lock(mu_);
  swapFault_ = std::move(fault);
}

bool ObjectStore::snapshotTo(const std::filesystem::path& file) {
  auto lock = lockSettled();
  std::error_code ec;
  std::filesystem::remove(file, ec);
  if (!fileExists(dir_ / (name_ + ".db"))) {
    fail("no database file to copy");
    return false;
  }
  if (!openLocked()) return false;
  sqlite3* dest = nullptr;
  bool ok = sqlite3_open_v2(file.c_str(), &dest, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK;
  if (ok) {
    sqlite3_backup* backup = sqlite3_backup_init(dest, "main", db_, "main");
    ok = backup && sqlite3_backup_step(backup, -1) == SQLITE_DONE;
    if (sqlite3_backup_finish(backup) != SQLITE_OK) ok = false;
    if (!ok) fail(std::string("snapshot failed: ") + sqlite3_errmsg(dest));
  } else {
    fail(std::string("cannot create ") + file.filename().string() + ": " + (dest ? sqlite3_errmsg(dest) : "out of memory"));
  }
  sqlite3_close_v2(dest);
  if (!ok) std::filesystem::remove(file, ec);
  return ok;
}

// Rows of one text column of a statement on a connection of its own; false when it fails.
static bool textRows(sqlite3* db, const std::string& sql, const std::vector<SqlValue>& args,
                     std::vector<std::string>& out) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK || !bindAll(stmt, args)) {
    sqlite3_finalize(stmt);
    return false;
  }
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    out.emplace_back(text ? text : "");
  }
  sqlite3_finalize(stmt);
  return rc == SQLITE_DONE;
}

std::optional<std::string> ObjectStore::checkDatabaseFile(const std::filesystem::path& file,
                                                          const std::vector<std::string>& anyOfTables) {
  if (!fileExists(file)) return std::string("file not found");
  if (auto obstacle = obstacleAt(file)) return "not a file: " + obstacle->path.string();
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::string reason = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close_v2(db);
    return reason;
  }
  auto query = [db](const std::string& sql, const std::vector<SqlValue>& args, std::vector<std::string>& out) {
    return textRows(db, sql, args, out);
  };
  std::optional<std::string> reason;
  std::vector<std::string> check;
  if (!query("pragma quick_check", {}, check)) {
    reason = sqlite3_errmsg(db);
  } else if (check.size() != 1 || check[0] != "ok") {
    reason = check.empty() ? std::string("integrity check gave no answer") : "integrity check failed: " + check[0];
  } else {
    std::string marks;
    std::vector<SqlValue> names;
    for (const auto& t : anyOfTables) {
      marks += marks.empty() ? "?" : ",?";
      names.emplace_back(t);
    }
    std::vector<std::string> found;
    if (!query("select name from sqlite_master where type='table' and name in (" + marks + ")", names, found)) {
      reason = sqlite3_errmsg(db);
    } else if (found.empty()) {
      reason = std::string("not a library database (none of its tables)");
    }
  }
  sqlite3_close_v2(db);
  return reason;
}

ObjectStore::FileReport ObjectStore::inspectFile(const std::filesystem::path& file, CheckDepth depth) {
  FileReport report;
  auto failed = [&report](FileVerdict verdict, std::string reason) {
    report.verdict = verdict;
    report.why = std::move(reason);
    report.layout.clear();
    return report;
  };
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return failed(FileVerdict::Unavailable, "file not found");
  if (auto obstacle = obstacleAt(file)) return failed(FileVerdict::Unavailable, "not a file: " + obstacle->path.string());
  report.size = static_cast<std::uint64_t>(st.st_size);
  sqlite3* db = nullptr;
  // Damage is what SQLite itself calls damage, or a check that does not answer "ok"; a file
  // that is locked, cannot be opened or read (permissions, I/O) is not known to be damaged.
  auto verdictOf = [](int rc) {
    const int primary = rc & 0xff;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB ? FileVerdict::Damaged : FileVerdict::Unavailable;
  };
  if (int rc = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr); rc != SQLITE_OK) {
    std::string reason = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close_v2(db);
    return failed(verdictOf(rc), reason);
  }
  sqlite3_busy_timeout(db, 5000);
  auto texts = [db](const std::string& sql, std::vector<std::string>& out, const std::vector<SqlValue>& args = {}) {
    return textRows(db, sql, args, out);
  };
  std::vector<std::string> check, tables;
  // The schema is read first (a damaged one, or a file shorter than its header says, fails
  // here already), then the pages are checked; the first problem found is enough.
  if (!texts("select name from sqlite_master where type='table' and name not like 'sqlite_%'", tables)) {
    report.verdict = verdictOf(sqlite3_errcode(db));
    report.why = sqlite3_errmsg(db);
  } else if (depth == CheckDepth::Pages && !texts("pragma quick_check(1)", check)) {
    report.verdict = verdictOf(sqlite3_errcode(db));
    report.why = sqlite3_errmsg(db);
  } else if (depth == CheckDepth::Pages && (check.size() != 1 || check[0] != "ok")) {
    report.verdict = FileVerdict::Damaged;
    report.why = check.empty() ? std::string("integrity check gave no answer") : "integrity check failed: " + check[0];
  } else {
    for (const auto& table : tables) {
      std::vector<std::string> columns;
      if (!texts("select name from pragma_table_info(?)", columns, {table})) {
        report.verdict = verdictOf(sqlite3_errcode(db));
        report.why = sqlite3_errmsg(db);
        break;
      }
      report.layout[table] = std::move(columns);
    }
  }
  sqlite3_close_v2(db);
  if (report.verdict != FileVerdict::Sound) report.layout.clear();
  return report;
}

std::optional<std::string> ObjectStore::createEmptyDatabase(const std::filesystem::path& file) {
  std::error_code ec;
  std::filesystem::remove(file, ec);
  sqlite3* db = nullptr;
  std::optional<std::string> failed;
  // Setting the user version is a write: it makes SQLite put its header on the first page.
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK ||
      sqlite3_exec(db, "pragma user_version = 0", nullptr, nullptr, nullptr) != SQLITE_OK)
    failed = db ? sqlite3_errmsg(db) : "out of memory";
  sqlite3_close_v2(db);
  if (failed) std::filesystem::remove(file, ec);
  return failed;
}

std::optional<ObjectStore::Layout> ObjectStore::fileLayout(const std::filesystem::path& file, std::string* why) {
  auto report = inspectFile(file);
  if (report.verdict != FileVerdict::Sound) {
    if (why) *why = report.why;
    return std::nullopt;
  }
  return std::move(report.layout);
}

bool ObjectStore::swapIn(const std::filesystem::path& file, const std::filesystem::path& rollbackCopy) {
  auto lock = lockSettled();
  auto faulty = [this](const char* step) { return swapFault_ && swapFault_(step); };
  const auto db = dir_ / (name_ + ".db");
  lastError_.clear();
  closeLocked();
  const bool hadFile = fileExists(db);
  std::string error;
  std::error_code ec;

  if (hadFile && (faulty("rollback_copy") || !copyReplacing(db, rollbackCopy, &error))) {
    fail("cannot keep a copy of the database: " + (error.empty() ? std::string("injected fault") : error));
    return false;
  }
  // A journal left beside the old file would be played back into the new one.
  bool journalsGone = !faulty("journal");
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    auto journal = db;
    journal += suffix;
    if (journalsGone && fileExists(journal)) journalsGone = std::filesystem::remove(journal, ec) && !ec;
  }
  if (!journalsGone) {
    fail("cannot remove the old journal" + (ec ? ": " + ec.message() : std::string()));
    return false;
  }
  if (faulty("rename")) {
    fail("cannot move the new database into place: injected fault");
    return false;
  }
  std::filesystem::rename(file, db, ec);
  if (ec) {
    fail("cannot move the new database into place: " + ec.message());
    return false;
  }
  std::vector<Row> rows;
  bool reopened = !faulty("reopen") && openLocked() && execLocked("select count(*) as n from sqlite_master", {}, &rows);
  if (reopened) {
    generation_.fetch_add(1);
    // What was kept for the old file does not go into the new one.
    if (!kept_->writes.empty()) {
      plat::log("⚠️ 数据库文件已替换，" + std::to_string(kept_->writes.size()) + " 项未能写入旧文件的更改不再写入");
      kept_->dropped += kept_->writes.size();
      kept_->clear();
    }
    kept_->tookEveryWrite();
    unmarkUnsavedLocked();
    return true;
  }
  const std::string why = lastError_.empty() ? std::string("injected fault") : lastError_;
  closeLocked();
  // Put the live file back byte for byte (or remove the new one when there was none).
  if (hadFile) {
    copyReplacing(rollbackCopy, db, &error);
  } else {
    std::filesystem::remove(db, ec);
  }
  fail("the new database does not open: " + why);
  return false;
}

}  // namespace plat::store
