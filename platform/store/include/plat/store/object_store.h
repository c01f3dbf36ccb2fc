#pragma once
// The object store: one SQLite file in the documents folder, one table per record class.
// Every value reaches SQL as a bound parameter; table and column names come only from the
// record classes' field tables. Operations run on the calling thread, one at a time.
//
// Failures are told apart from "no rows": queries answer std::nullopt when the database
// rejects them (lastError() says why); a table that does not exist yet simply has no rows.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "plat/store/record.h"

struct sqlite3;

namespace plat::store {

// A value bound to a "?" of a statement: NULL, integer, real or text.
using SqlValue = std::variant<std::monostate, std::int64_t, double, std::string>;

// The text after "select * from <table>" (or after "delete from <table>"), with its "?" values:
// {"where BG_album_id=? order by BG_play_time desc limit ?", {albumId, 50}}.
struct Clause {
  std::string text;
  std::vector<SqlValue> args;
};

// One row of a raw statement, by column name.
using Row = std::map<std::string, SqlValue>;

class ObjectStore {
 public:
  ObjectStore();
  ~ObjectStore();
  ObjectStore(const ObjectStore&) = delete;
  ObjectStore& operator=(const ObjectStore&) = delete;

  // The store of the current context.
  static ObjectStore& shared();

  // The database file is <directory>/<name>.db; the directory defaults to the current
  // context's documents folder. Setting the name closes an open file.
  void setDatabaseName(const std::string& name);
  std::string databaseName() const;
  void setDirectory(const std::filesystem::path& dir);
  std::filesystem::path databasePath() const;
  // Closes the file; the next operation opens whichever file is present.
  void close();

  std::optional<std::vector<RecordPtr>> find(const Schema& schema, const Clause& clause = {});
  template <class R>
  std::optional<std::vector<std::shared_ptr<R>>> findAs(const Clause& clause = {}) {
    auto rows = find(R::storeSchema(), clause);
    if (!rows) return std::nullopt;
    std::vector<std::shared_ptr<R>> out;
    out.reserve(rows->size());
    for (auto& r : *rows) out.push_back(std::static_pointer_cast<R>(r));
    return out;
  }
  // Rows matching an optional where clause ({"where ...", args}).
  std::optional<std::int64_t> count(const Schema& schema, const Clause& where = {});

  // Inserts one row: BG_bg_id becomes the largest id plus one, both time stamps now; fields
  // without a value stay NULL. On success the record carries its id and time stamps.
  bool insert(Record& record);
  // Updates the row with the same union key (or the same BG_bg_id for classes without one),
  // else inserts. Fields without a value keep their stored value.
  bool saveOrUpdate(Record& record);
  // How a write ended: in the file; kept, because the file could not take it (it is written
  // once the file takes writes, and reads see it meanwhile: see "writes the file could not
  // take"); or failed, nothing of it kept.
  enum class Saved { Written, Kept, Failed };
  // saveOrUpdate, telling a kept write from a failed one.
  Saved save(Record& record);
  // All or nothing, in one transaction.
  bool saveOrUpdate(const std::vector<RecordPtr>& records);
  // Deletes the rows matching a where clause ({"where ...", args}).
  bool deleteWhere(const Schema& schema, const Clause& where);
  bool deleteAll(const Schema& schema);
  // Runs one statement with bound values; its rows, or none when the database rejects it.
  std::optional<std::vector<Row>> execute(const std::string& sql, const std::vector<SqlValue>& args = {});
  // Runs one statement once per set of bound values, all in one transaction: every run or
  // none (rolled back at the first failure).
  bool executeBatch(const std::string& sql, const std::vector<std::vector<SqlValue>>& argSets);
  bool tableExists(const std::string& table);

  // Where the file's content stands: equal stamps mean that nothing was written in between (by
  // this store, another connection or a replaced file), so rows read at the first are still what
  // the file holds. Empty when the file cannot be opened.
  struct ChangeStamp {
    std::uint64_t connection = 0;
    std::int64_t ownChanges = 0, dataVersion = 0, schemaVersion = 0;
    bool operator==(const ChangeStamp&) const = default;
  };
  std::optional<ChangeStamp> changeStamp();

  std::string lastError() const;

  // ---- writes the file could not take ----
  // A write that fails because the disk is full, for an I/O error, or because the file no longer
  // takes writes after it was opened (its file system turned read-only: SQLite's SQLITE_FULL,
  // SQLITE_IOERR, and SQLITE_CANTOPEN for a journal it cannot make or SQLITE_READONLY) is kept
  // in memory and made again once the file takes writes: before the next
  // write (outside a batch: at the end of the outermost one) and every kRetrySeconds on the main
  // queue meanwhile. All kept writes are made in one transaction, in the order they were asked
  // for; one that fails for another reason (the statement no longer applies) is dropped and
  // logged. While writes are kept, every later write is kept behind them, so nothing newer
  // reaches the file first; those calls answer false, as the failed one did (lastError says
  // why).
  //
  // A row is kept as the columns the write changes against the row as the session sees it (the
  // file's row with the kept columns laid over it), so making it again overwrites no column
  // that was written later; several writes of one row merge, the newest value of a column
  // winning, until a kept statement comes between. A row the file lacks is kept whole and
  // inserted when it is still missing; a column change of a row that has gone meanwhile is
  // dropped. Raw statements and deletes are kept as they were asked for. The writes of a batch
  // are kept whole (each row as the batch wrote it) when a write in it fails or its commit
  // does: its transaction is rolled back, so nothing of it is written half.
  //
  // Reads see the kept writes: rows found carry the kept column values over the file's, and
  // findByKey also answers a row only kept writes hold. Counts, raw statements and the
  // conditions of queries see the file only.
  //
  // Kept writes live in memory: a process that ends before they are written loses them (the
  // store tries once more when it goes). At most kMaxKeptBytes are kept; beyond that the oldest
  // are dropped (logged and counted), and the first drop since the file last took every write
  // posts kWritesDroppedNotification on the main queue. A file swapped in (swapIn) drops them.
  //
  // The first write kept since the file last took every write posts kWriteFailedNotification on
  // the main queue, with userInfo {"cause": "disk_full" (SQLITE_FULL), "read_only" (the file
  // no longer takes writes: SQLITE_CANTOPEN, SQLITE_READONLY, or an I/O error with EROFS) or
  // "io_error", "disk_full": whether the cause is "disk_full", "reason": SQLite's words}; the
  // next one only after the kept writes have been written.
  //
  // While writes are kept a marker says so beside the database file, for the next launch when
  // the process ends first: an empty file "<name>.db-unsaved", made (through SQLite's file
  // layer, as the journals are) when the first write is kept, where the disk allows it (a full
  // disk mostly still takes an empty file, a read-only one takes none); where it does not, the
  // preference kUnsavedWritesKey stands in. Both are removed once the kept writes are written
  // (or dropped by swapIn); takeUnsavedWritesLeftBehind() tells the next launch.
  static constexpr const char* kWriteFailedNotification = "plat.store.write_failed";
  static constexpr const char* kWritesDroppedNotification = "plat.store.writes_dropped";
  static constexpr const char* kUnsavedWritesKey = "plat.store.unsaved_writes";
  static constexpr double kRetrySeconds = 15;
  static constexpr std::size_t kMaxKeptBytes = std::size_t{8} << 20;
  struct KeptWrites {
    std::size_t writes = 0;     // rows and statements kept now
    std::size_t bytes = 0;      // their values' size, about
    std::uint64_t dropped = 0;  // dropped so far (no room kept for them, or no longer applying)
    std::uint64_t written = 0;  // written so far after being kept
  };
  KeptWrites keptWrites() const;
  // Makes the kept writes now (not inside a batch); true when none are left.
  bool writeKeptWrites();
  // Whether an earlier session of the database file ended with writes kept that never reached
  // it (the marker beside the file, or the preference); both are removed. Asked at launch,
  // before this session keeps any write (false while it keeps some).
  bool takeUnsavedWritesLeftBehind();
  // The marker's path for a database file.
  static std::filesystem::path unsavedMarkerPath(const std::filesystem::path& databaseFile);
  // The person has already been told that the file cannot take writes (the launch's check
  // found its disk full, or the file unopenable): the writes kept from now on post no
  // notification and leave no marker until the file has taken them all.
  void setWriteFailureTold();
  // The row of a keyed class (a union key, values in its order; for a class without one, the
  // BG_bg_id) as the session sees it: the file's row with the kept columns over it, or the row
  // that only kept writes hold. nullptr when there is none; std::nullopt when the read fails.
  std::optional<RecordPtr> findByKey(const Schema& schema, const std::vector<SqlValue>& key);
  template <class R>
  std::optional<std::shared_ptr<R>> findByKeyAs(const std::vector<SqlValue>& key) {
    auto row = findByKey(R::storeSchema(), key);
    if (!row) return std::nullopt;
    return std::static_pointer_cast<R>(*row);
  }

  // ---- whole files ----
  // What stands where a database file or its journals go that SQLite must not open: a folder or
  // something else that is not a regular file (a FIFO, whose reading would wait for ever, a
  // socket, a device) at the file itself or where its journal ("-journal"), write-ahead log
  // ("-wal") or its index ("-shm") goes. Looked at without opening anything; none when every
  // one of them is a regular file or missing. The store opens no database file that has one,
  // nor makes one in its place.
  struct Obstacle {
    enum class Kind { Folder, NotAFile };
    Kind kind = Kind::NotAFile;
    std::filesystem::path path;  // the file itself or the journal in the way
  };
  static std::optional<Obstacle> obstacleAt(const std::filesystem::path& file);
  // Whether the database file can take a write: a transaction on a connection of its own that
  // changes the schema and is rolled back, so that SQLite writes the page it changes to the
  // journal (on a full disk that write fails) and the file is left as it was. None when it
  // took the write, else why not. The file must exist.
  struct WriteFailure {
    bool diskFull = false;  // SQLite found no room for the write (SQLITE_FULL)
    std::string why;
  };
  static std::optional<WriteFailure> probeWrite(const std::filesystem::path& file);
  // Writes a consistent copy of the database file to `file` (replaced), taken under the
  // store's lock so that no write of this store lands half-way. False when there is no
  // database file yet or the copy fails (lastError says why); `file` is then removed.
  bool snapshotTo(const std::filesystem::path& file);
  // Checks a database file without changing it: it opens read-only, "PRAGMA quick_check"
  // answers "ok" and it holds at least one of the tables. None when it passes, else why not.
  static std::optional<std::string> checkDatabaseFile(const std::filesystem::path& file,
                                                      const std::vector<std::string>& anyOfTables);
  // The tables of an existing database file with their column names in order. The file is
  // opened without creating it (a journal left by an interrupted write is rolled back, as the
  // store's own open would) and must pass "PRAGMA quick_check"; none when it does not open or
  // does not pass (`why` says why).
  using Layout = std::map<std::string, std::vector<std::string>>;
  static std::optional<Layout> fileLayout(const std::filesystem::path& file, std::string* why = nullptr);
  // What fileLayout finds, with the failures told apart: Damaged when SQLite calls the file
  // corrupt or not a database, or the check finds a fault; Unavailable when the file is missing,
  // locked, or cannot be opened or read for another reason (it may well be sound).
  //
  // Structure reads the header, the schema and each table's columns: a few pages whatever the
  // file's size. It finds a file that is not a database, one cut short (SQLite compares the
  // page count its header gives with the file), a damaged schema and another layout. Pages also
  // runs "PRAGMA quick_check(1)", which reads every page: tens of milliseconds for a library
  // of ten megabytes.
  enum class FileVerdict { Sound, Damaged, Unavailable };
  enum class CheckDepth { Structure, Pages };
  struct FileReport {
    FileVerdict verdict = FileVerdict::Sound;
    std::string why;
    std::uint64_t size = 0;  // bytes, when the file exists
    Layout layout;           // when sound
  };
  static FileReport inspectFile(const std::filesystem::path& file, CheckDepth depth = CheckDepth::Pages);
  // Writes a new database file with no tables (its header written, so it is not a zero-length
  // file), replacing `file`. None when it did, else why not.
  static std::optional<std::string> createEmptyDatabase(const std::filesystem::path& file);
  // Puts a checked file in the place of the database file, under the store's lock: closes the
  // connection, copies the live file (when there is one) to `rollbackCopy`, drops a stale
  // journal, renames `file` over the database file and reopens it. When any of that fails, the
  // live file is put back byte for byte from the copy and the store keeps working on it; false
  // (lastError says why). `file` must be on the database file's file system.
  bool swapIn(const std::filesystem::path& file, const std::filesystem::path& rollbackCopy);
  // Transactions committed on this store's connections so far (each one costs a sync of the
  // file to the disk): benchmarks count them.
  std::uint64_t commitCount() const { return commits_.load(); }
  // How many files were swapped in so far: holders of rows read earlier compare it.
  std::uint64_t generation() const { return generation_.load(); }
  // Test aid: called with each step of swapIn ("rollback_copy", "journal", "rename",
  // "reopen"); true makes that step fail.
  void setSwapFaultForTesting(std::function<bool(const std::string& step)> fault);

  // A field's value in its column encoding, for raw statements that set it:
  // columnValue(HXADBAlbumModel::storeSchema(), "downloaded_pool", std::vector<std::int64_t>{})
  // gives the stored text of an empty array. std::logic_error for a name the schema lacks.
  static SqlValue columnValue(const Schema& schema, const std::string& field, const FieldValue& value);

  // The local time text of the store's time stamp columns: "yyyy-MM-dd HH:mm:ss.SSS".
  static std::string timeStamp(std::int64_t wallMs);

  // When the outermost batch's commit runs. Now: when it ends, on its thread. Background: the
  // writes are made when asked for, the commit (and its syncs to the disk) is handed to a
  // background queue of the current context, so that the caller's thread goes on at once; any
  // later operation of the store (on any thread, also closing it or its destruction) first waits
  // for that commit or makes it itself, so everything after the batch sees it committed.
  enum class Commit { Now, Background };

  // While one lives, the writes made through the store go to the file together: one
  // transaction, committed when the outermost batch ends, instead of one commit (and its syncs
  // to the disk) per write. Other threads wait for its end (and for its commit). A write that
  // fails inside still fails alone; a failed commit drops the batch's writes. A nested batch
  // commits with its outermost one.
  class WriteBatch {
   public:
    explicit WriteBatch(ObjectStore& store, Commit commit = Commit::Now);
    ~WriteBatch();
    WriteBatch(const WriteBatch&) = delete;
    WriteBatch& operator=(const WriteBatch&) = delete;

   private:
    ObjectStore& store_;
    std::unique_lock<std::recursive_mutex> lock_;
    Commit commit_;
    bool open_ = false;
  };

 private:
  struct Statement;
  // What a background commit reaches the store through; cut off when the store goes.
  struct CommitLink {
    std::mutex mu;
    ObjectStore* store = nullptr;
  };
  // The lock of every operation: taken, then a batch commit still pending is made first.
  std::unique_lock<std::recursive_mutex> lockSettled();
  // Makes the pending commit of a background batch, if any.
  void settleLocked();
  // Commits the outermost batch's transaction (rolled back when the commit fails).
  void endBatchLocked();
  bool openLocked();
  void closeLocked();
  bool execLocked(const std::string& sql, const std::vector<SqlValue>& args, std::vector<Row>* rows = nullptr);
  bool tableExistsLocked(const std::string& table, bool& exists);
  bool prepareTableLocked(const Schema& schema);
  bool rebuildTableLocked(const Schema& schema, const std::vector<std::string>& existing);
  bool insertLocked(Record& record, std::string now, std::int64_t* newId);
  // Inserts a row of these (column, value) pairs: BG_bg_id the largest plus one (*newId when
  // given), both time stamps `now`.
  bool insertRowLocked(const Schema& schema, std::vector<std::pair<std::string, SqlValue>> values,
                       const std::string& now, std::int64_t* newId);
  bool saveLocked(Record& record, const std::string& now, std::int64_t* newId);
  std::optional<std::vector<RecordPtr>> findLocked(const Schema& schema, const Clause& clause);
  void fail(const std::string& message);
  std::string nowText() const;

  // Kept writes (see above).
  struct Kept;
  struct KeptQueue;
  // Whether the last failure was one whose write is kept (a full disk, an I/O error, a file that
  // no longer takes writes).
  bool troubleLocked() const;
  // What the last failure says of the file: "disk_full", "read_only" or "io_error".
  const char* causeLocked() const;
  // Before a write: true when writes are kept, so that this one goes behind them.
  bool keepingLocked() const;
  Kept rowChangeLocked(const Record& record);
  static Kept wholeRow(const Record& record);
  static Kept statement(const std::string& sql, std::vector<std::vector<SqlValue>> argSets);
  void keepLocked(Kept kept);
  // A write kept behind others (outside a batch: then all of them are tried, and it may be
  // written). `keep` keeps the write (keepLocked for each of its rows or statements).
  Saved keptBehindLocked(const std::function<void()>& keep);
  // A write that failed: kept when the failure calls for it (after the writes of the open
  // batch, whose transaction is rolled back), and the person told. Kept or Failed.
  Saved failedWriteLocked(const std::function<void()>& keep);
  // The marker of kept writes, made with the first one and removed once they are written.
  void markUnsavedLocked();
  void unmarkUnsavedLocked();
  // A write that succeeded: `remember` notes what it wrote while a batch is open, in case the
  // batch's commit fails.
  void wroteLocked(const std::function<void()>& remember);
  // Makes every kept write, in one transaction; false (all still kept) when the file does not
  // take them. A failure schedules another try unless `retryLater` is false.
  bool replayLocked(bool retryLater = true);
  bool replayOneLocked(const Kept& kept);
  std::optional<RecordPtr> findByKeyLocked(const Schema& schema, const std::vector<SqlValue>& key);
  bool readOnlyLocked(const std::string& sql);
  // Runs clean-up statements after a failure, keeping what the failure said.
  void cleanUpLocked(std::initializer_list<const char*> statements);
  void overlayLocked(Record& record) const;
  void tellLocked(const std::string& cause, const std::string& reason);
  void scheduleRetryLocked();
  void retryFromTimer();
  std::unique_ptr<KeptQueue> kept_;
  int failCode_ = 0;  // primary SQLite code of the last failed statement
  int failErrno_ = 0;  // the system's error number SQLite gave for it (EROFS: a read-only file system)

  mutable std::recursive_mutex mu_;
  int batchDepth_ = 0;  // open WriteBatch scopes
  bool commitPending_ = false;  // a background batch ended, its transaction not yet committed
  std::shared_ptr<CommitLink> link_ = std::make_shared<CommitLink>();
  std::uint64_t connections_ = 0;  // connections opened so far
  sqlite3* db_ = nullptr;
  std::uint64_t openDev_ = 0, openIno_ = 0;
  std::string name_;
  std::filesystem::path dir_;
  std::set<std::string> preparedTables_;  // compared with their fields since the file was opened
  std::set<std::string> knownTables_;     // known to exist in the open file
  std::string lastError_;
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<std::uint64_t> commits_{0};
  std::function<bool(const std::string&)> swapFault_;
};

}  // namespace plat::store
