// Writes the database file cannot take (its disk full, failing, or turned read-only) are kept in
// memory, told once, and written once the file takes writes again, without overwriting anything
// written after them; a session that ends with writes kept leaves a mark for the next launch.
// The disk is a file layer whose writes fail on demand (plat_test/faulty_disk.h).
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "plat/context.h"
#include "plat/json.h"
#include "plat/preferences.h"
#include "plat/store/object_store.h"
#include "plat_test/faulty_disk.h"
#include "plat_test/test_platform.h"

using namespace plat::store;
using Fault = plat_test::FaultyDisk::Fault;

namespace {

// A row of the person's library, keyed by its code.
struct Mark : Record {
  bool flag = false;
  std::int64_t count = 0;
  std::optional<std::string> code;
  std::optional<std::string> note;
  static const Schema& storeSchema() {
    static const Schema schema = SchemaBuilder<Mark>("Mark", "mark")
                                     .field("flag", &Mark::flag)
                                     .field("count", &Mark::count)
                                     .field("code", &Mark::code)
                                     .field("note", &Mark::note)
                                     .unionKey({"code"})
                                     .build();
    return schema;
  }
  const Schema& schema() const override { return storeSchema(); }
};

// Rows without a union key (a history of words).
struct Word : Record {
  std::optional<std::string> word;
  static const Schema& storeSchema() {
    static const Schema schema = SchemaBuilder<Word>("Word", "word").field("word", &Word::word).build();
    return schema;
  }
  const Schema& schema() const override { return storeSchema(); }
};

class KeptWritesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store().setDatabaseName("kept");
    p.ctx().notifications().addObserver(ObjectStore::kWriteFailedNotification, nullptr, nullptr,
                                        [this](const plat::Notification& n) {
                                          const auto cause = n.info("cause");
                                          told.push_back(cause.is_string() ? cause.get<std::string>() : "");
                                        });
    p.ctx().notifications().addObserver(ObjectStore::kWritesDroppedNotification, nullptr, nullptr,
                                        [this](const plat::Notification&) { ++toldDropped; });
  }
  ObjectStore& store() { return ObjectStore::shared(); }

  // A row as the file holds it, read on a connection of its own (the store's reads lay the
  // kept writes over the file).
  std::map<std::string, std::string> fileRow(const std::string& table, const std::string& where) {
    std::map<std::string, std::string> row;
    sqlite3* db = nullptr;
    sqlite3_open_v2(store().databasePath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    const std::string sql = "select * from " + table + " where " + where;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
      for (int i = 0; i < sqlite3_column_count(st); ++i) {
        auto* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
        row[sqlite3_column_name(st, i)] = text ? text : "NULL";
      }
    }
    sqlite3_finalize(st);
    sqlite3_close(db);
    return row;
  }
  std::map<std::string, std::string> fileMark(const std::string& code) { return fileRow("mark", "BG_code='" + code + "'"); }

  std::shared_ptr<Mark> mark(const std::string& code) {
    auto row = store().findByKeyAs<Mark>({code});
    return row ? *row : nullptr;
  }
  // A read-modify-write of one row, as the app's writers make it.
  bool edit(const std::string& code, const std::function<void(Mark&)>& change) {
    auto row = mark(code);
    if (!row) return false;
    change(*row);
    return store().saveOrUpdate(*row);
  }
  bool insertMark(const std::string& code, const std::string& note, std::int64_t count = 0) {
    Mark m;
    m.code = code;
    m.note = note;
    m.count = count;
    return store().insert(m);
  }
  bool addWord(const std::string& text) {
    Word w;
    w.word = text;
    return store().insert(w);
  }

  // Made before the platform, so that the store's connection goes through it, and gone after.
  plat_test::FaultyDisk disk{Fault::None, [](std::string_view path) {
                               return path.ends_with("/kept.db") || path.find("/kept.db-") != std::string_view::npos;
                             }};
  plat_test::TestPlatform p;
  std::vector<std::string> told;  // the cause of each notification
  int toldDropped = 0;
};

std::string causeOf(Fault fault) {
  switch (fault) {
    case Fault::Full: return "disk_full";
    case Fault::ReadOnly: return "read_only";
    default: return "io_error";
  }
}

}  // namespace

TEST_F(KeptWritesTest, AWriteTheFileCannotTakeIsKeptToldOnceAndWrittenWhenItCan) {
  struct Case {
    const char* name;
    Fault fault;
    bool byTimer;  // written by the retry on the main queue rather than by the next write
    bool reopened = false;  // the file is opened again while it takes no writes
  };
  const Case cases[] = {
      {"a full disk, written by the next write", Fault::Full, false},
      {"an I/O error, written by the next write", Fault::IoError, false},
      {"a full disk, written by the retry", Fault::Full, true},
      // Its journal cannot be made: "unable to open database file".
      {"a read-only disk, written by the next write", Fault::ReadOnly, false},
      // Opened read-only: "attempt to write a readonly database".
      {"a read-only disk, the file opened again, written by the retry", Fault::ReadOnly, true, true},
  };
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string n = std::to_string(++run);
    const std::string a = "a" + n, b = "b" + n, fresh = "c" + n;
    told.clear();
    ASSERT_TRUE(insertMark(a, "old", 1));
    const auto before = store().keptWrites();

    disk.setFault(c.fault);
    if (c.reopened) store().close();
    // The person's changes: two of one row, a new row, a word of the history.
    EXPECT_FALSE(edit(a, [](Mark& m) { m.note = "new"; }));
    EXPECT_FALSE(edit(a, [](Mark& m) { m.count = 2; }));
    EXPECT_FALSE(insertMark(b, "made"));
    EXPECT_FALSE(addWord("w" + n));
    p.runUntilIdle();
    EXPECT_EQ(told, std::vector<std::string>{causeOf(c.fault)}) << "told once";
    EXPECT_EQ(store().keptWrites().writes, 3u) << "the two changes of one row are one write";
    // The session sees its changes; the file does not hold them.
    if (auto seen = mark(a)) {
      EXPECT_EQ(seen->note.value_or(""), "new");
      EXPECT_EQ(seen->count, 2);
    } else {
      ADD_FAILURE() << "the row is not seen";
    }
    EXPECT_TRUE(mark(b)) << "a row only kept writes hold";
    disk.setFault(Fault::None);
    EXPECT_EQ(fileMark(a)["BG_note"], "old");
    EXPECT_TRUE(fileMark(b).empty());

    if (c.byTimer) {
      p.advance(ObjectStore::kRetrySeconds);
    } else {
      EXPECT_TRUE(insertMark(fresh, "after"));
    }
    EXPECT_EQ(fileMark(a)["BG_note"], "new");
    EXPECT_EQ(fileMark(a)["BG_count"], "2");
    EXPECT_EQ(fileMark(b)["BG_note"], "made");
    EXPECT_EQ(fileRow("word", "BG_word='w" + n + "'")["BG_word"], "w" + n);
    if (!c.byTimer) {
      EXPECT_EQ(fileMark(fresh)["BG_note"], "after");
    }
    const auto after = store().keptWrites();
    EXPECT_EQ(after.writes, 0u);
    // The write that found room went behind the kept ones, and with them.
    EXPECT_EQ(after.written - before.written, c.byTimer ? 3u : 4u);
    EXPECT_EQ(after.dropped, 0u);

    // The next time the disk fills is told again.
    disk.setFault(c.fault);
    EXPECT_FALSE(edit(a, [](Mark& m) { m.note = "again"; }));
    p.runUntilIdle();
    EXPECT_EQ(told.size(), 2u);
    disk.setFault(Fault::None);
    EXPECT_TRUE(store().writeKeptWrites());
    EXPECT_EQ(fileMark(a)["BG_note"], "again");
  }
}

// A kept change is the columns it changed, made again in its place among the kept statements:
// what was written after it (by a statement, or by another change of the row) is not undone.
TEST_F(KeptWritesTest, AKeptChangeOverwritesNothingAskedForAfterIt) {
  ASSERT_TRUE(insertMark("a", "note", 1));
  ASSERT_TRUE(insertMark("b", "note", 1));
  disk.setFault(Fault::Full);
  EXPECT_FALSE(edit("a", [](Mark& m) { m.count = 5; }));
  // A clearing statement after it (as the history's delete), then a change of another column
  // by a writer that read the row with the kept count.
  EXPECT_FALSE(store().execute("update mark set BG_count=?", {std::int64_t{0}}));
  EXPECT_FALSE(edit("a", [](Mark& m) { m.flag = true; }));
  // A row deleted after its change was kept stays deleted.
  EXPECT_FALSE(edit("b", [](Mark& m) { m.note = "changed"; }));
  EXPECT_FALSE(store().deleteWhere(Mark::storeSchema(), {"where BG_code=?", {std::string("b")}}));
  disk.setFault(Fault::None);
  EXPECT_TRUE(store().writeKeptWrites());
  auto a = fileMark("a");
  EXPECT_EQ(a["BG_count"], "0");
  EXPECT_EQ(a["BG_flag"], "1");
  EXPECT_EQ(a["BG_note"], "note");
  EXPECT_TRUE(fileMark("b").empty());
  EXPECT_EQ(store().keptWrites().dropped, 0u);
}

// The writes of a batch reach the file together or are kept together: a write in it that fails,
// or its commit, leaves nothing of the batch in the file, and all of it is written later.
TEST_F(KeptWritesTest, ABatchIsWrittenWholeOrKeptWhole) {
  for (const bool atCommit : {false, true}) {
    SCOPED_TRACE(atCommit ? "its commit fails" : "a write in it fails");
    const std::string x = atCommit ? "x2" : "x1", y = atCommit ? "y2" : "y1";
    ASSERT_TRUE(insertMark(x, "before"));
    {
      ObjectStore::WriteBatch batch(store());
      EXPECT_TRUE(edit(x, [](Mark& m) { m.note = "in the batch"; }));
      if (atCommit) {
        EXPECT_TRUE(insertMark(y, "in the batch"));
        disk.setFault(Fault::Full);
      } else {
        disk.setFault(Fault::Full);
        EXPECT_FALSE(insertMark(y, "in the batch"));
      }
    }
    EXPECT_EQ(fileMark(x)["BG_note"], "before") << "nothing of the batch is written";
    EXPECT_TRUE(fileMark(y).empty());
    EXPECT_EQ(mark(x)->note.value_or(""), "in the batch");
    EXPECT_TRUE(mark(y));
    disk.setFault(Fault::None);
    EXPECT_TRUE(insertMark("after-" + x, "after"));
    EXPECT_EQ(fileMark(x)["BG_note"], "in the batch");
    EXPECT_EQ(fileMark(y)["BG_note"], "in the batch");
    EXPECT_EQ(store().keptWrites().writes, 0u);
  }
  p.runUntilIdle();
  EXPECT_EQ(told.size(), 2u);
}

// Memory stays bounded while the disk stays full: the oldest kept writes are dropped, and
// counted, beyond kMaxKeptBytes.
TEST_F(KeptWritesTest, KeptWritesStayWithinTheirBound) {
  ASSERT_TRUE(addWord("first"));
  disk.setFault(Fault::Full);
  const std::string big(512 * 1024, 'x');
  const std::size_t many = ObjectStore::kMaxKeptBytes / big.size() + 4;
  for (std::size_t i = 0; i < many; ++i) EXPECT_FALSE(addWord(std::to_string(i) + big));
  const auto kept = store().keptWrites();
  EXPECT_LE(kept.bytes, ObjectStore::kMaxKeptBytes);
  EXPECT_GT(kept.dropped, 1u);
  EXPECT_EQ(kept.writes + kept.dropped, many);
  p.runUntilIdle();
  EXPECT_EQ(toldDropped, 1) << "the changes being lost are told, once";
  disk.setFault(Fault::None);
  EXPECT_TRUE(store().writeKeptWrites());
  EXPECT_EQ(store().count(Word::storeSchema()), static_cast<std::int64_t>(1 + kept.writes));
  EXPECT_FALSE(fileRow("word", "BG_word like '" + std::to_string(many - 1) + "x%'").empty()) << "the newest are kept";
}

// A session that ends with writes kept (the process killed, or closed while the file still
// refuses them) leaves a mark that the next launch finds once: an empty file beside the database
// file, or, where the disk takes no file, a preference. Writes that reach the file remove it.
TEST_F(KeptWritesTest, ASessionEndingWithKeptWritesLeavesAMarkForTheNextLaunch) {
  struct Case {
    const char* name;
    Fault fault;
    bool markerFile;  // else the preference
  };
  const Case cases[] = {
      {"a full disk: the marker file", Fault::Full, true},
      {"a read-only disk: the preference", Fault::ReadOnly, false},
  };
  const auto marker = ObjectStore::unsavedMarkerPath(store().databasePath());
  auto& prefs = p.ctx().preferences();
  auto marked = [&] { return std::filesystem::exists(marker) || prefs.has(ObjectStore::kUnsavedWritesKey); };
  int run = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string code = "m" + std::to_string(++run);
    ASSERT_TRUE(insertMark(code, "old"));
    // An episode that ends with the writes written leaves nothing.
    disk.setFault(c.fault);
    EXPECT_FALSE(edit(code, [](Mark& m) { m.note = "kept"; }));
    EXPECT_EQ(std::filesystem::exists(marker), c.markerFile);
    EXPECT_EQ(prefs.has(ObjectStore::kUnsavedWritesKey), !c.markerFile);
    EXPECT_FALSE(store().takeUnsavedWritesLeftBehind()) << "the session's own writes are still kept";
    disk.setFault(Fault::None);
    EXPECT_TRUE(store().writeKeptWrites());
    EXPECT_FALSE(marked());

    // A session that ends with them kept.
    {
      ObjectStore session;
      session.setDirectory(store().databasePath().parent_path());
      session.setDatabaseName("kept");
      auto row = session.findByKeyAs<Mark>({code});
      ASSERT_TRUE(row && *row);
      disk.setFault(c.fault);
      (*row)->note = "lost";
      EXPECT_EQ(session.save(**row), ObjectStore::Saved::Kept);
      EXPECT_TRUE(marked());
    }
    disk.setFault(Fault::None);
    EXPECT_EQ(fileMark(code)["BG_note"], "kept");
    EXPECT_TRUE(store().takeUnsavedWritesLeftBehind()) << "the next launch finds it";
    EXPECT_FALSE(marked());
    EXPECT_FALSE(store().takeUnsavedWritesLeftBehind()) << "once";
  }
}
