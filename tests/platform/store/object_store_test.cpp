/*
 * Exercises the record store end to end. Each test drives either the shared ObjectStore singleton
 * (renamed to database "test" in SetUp) or a separately built ObjectStore opened on the same
 * directory. Records describe their columns through static Schema objects built once by
 * SchemaBuilder. Results are checked through findAs, count and raw execute queries, and in places
 * through a second sqlite3 connection that sees only committed data. The TestPlatform member
 * supplies the clock and the background queue, which tests advance or drain explicitly. Ids are
 * expected to start at 1, so each test assumes an empty database.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <thread>
#include <fstream>

#include "plat/store/object_store.h"
#include "plat_test/test_platform.h"

using namespace plat::store;

namespace {

// A record with one field of every kind, keyed by (code, part).
struct Item : Record {
  // Stored as an integer column, read back as 1 for true.
  bool flag = false;
  std::int64_t part = 0;
  std::int32_t small = 0;
  double ratio = 0;
  // Together with part, this forms the union key, so two saves with equal code and part address
  // the same row.
  std::optional<std::string> code;
  std::optional<std::string> note;
  // Written as JSON array text; left unset, it stays out of writes and the column remains NULL.
  std::optional<std::vector<std::int64_t>> pool;
  // Nested records are written as JSON text that tags each element with its class name.
  std::optional<std::vector<std::shared_ptr<Item>>> children;
  // The function-local static builds the Schema once, thread-safely, and every call returns that
  // same object; the first name is the class name used in encodings and the second the table.
  static const Schema& storeSchema() {
    // Field order here fixes the column order after the three bg_ bookkeeping columns, and the
    // union key replaces the autoincrement id as the primary key.
    static const Schema schema = SchemaBuilder<Item>("Item", "item")
                                     .field("flag", &Item::flag)
                                     .field("part", &Item::part)
                                     .field("small", &Item::small)
                                     .field("ratio", &Item::ratio)
                                     .field("code", &Item::code)
                                     .field("note", &Item::note)
                                     .field("pool", &Item::pool)
                                     .field("children", &Item::children)
                                     .unionKey({"code", "part"})
                                     .build();
    return schema;
  }
  // Lets the store reach the schema through a plain Record, as in the vector-of-RecordPtr saves
  // below.
  const Schema& schema() const override { return storeSchema(); }
};

// Rows without a union key.
struct Entry : Record {
  std::optional<std::string> word;
  static const Schema& storeSchema() {
    // Without a union key, bg_id becomes the autoincrement primary key and saveOrUpdate matches
    // rows by id.
    static const Schema schema = SchemaBuilder<Entry>("Entry", "entry").field("word", &Entry::word).build();
    return schema;
  }
  const Schema& schema() const override { return storeSchema(); }
};

// Three versions of one record class: the second gains a field, the third loses one.
struct EvoV1 : Record {
  // All three Evo versions name the same class and table, so they map onto one table whose columns
  // must follow the version in use.
  std::optional<std::string> a, b;
  static const Schema& storeSchema() {
    static const Schema s = SchemaBuilder<EvoV1>("Evo", "evo").field("a", &EvoV1::a).field("b", &EvoV1::b).build();
    return s;
  }
  const Schema& schema() const override { return storeSchema(); }
};
struct EvoV2 : Record {
  std::optional<std::string> a, b;
  // Non-optional with default 0, so rows from a table lacking BG_c read back as 0.
  std::int64_t c = 0;
  static const Schema& storeSchema() {
    static const Schema s =
        SchemaBuilder<EvoV2>("Evo", "evo").field("a", &EvoV2::a).field("b", &EvoV2::b).field("c", &EvoV2::c).build();
    return s;
  }
  const Schema& schema() const override { return storeSchema(); }
};
struct EvoV3 : Record {
  std::optional<std::string> a;
  std::int64_t c = 0;
  static const Schema& storeSchema() {
    static const Schema s = SchemaBuilder<EvoV3>("Evo", "evo").field("a", &EvoV3::a).field("c", &EvoV3::c).build();
    return s;
  }
  const Schema& schema() const override { return storeSchema(); }
};

class ObjectStoreTest : public ::testing::Test {
 protected:
  // Every test uses the same database name; the file lives at databasePath, named with a .db
  // suffix.
  void SetUp() override { store().setDatabaseName("test"); }
  // The shared singleton, as opposed to the separate stores built in the evolution and background
  // tests.
  ObjectStore& store() { return ObjectStore::shared(); }
  // Returns the CREATE text SQLite keeps for a table, or an empty string when the query fails or
  // finds no table.
  std::string masterSql(const std::string& table) {
    auto rows = store().execute("select sql from sqlite_master where name=?", {table});
    return rows && !rows->empty() ? std::get<std::string>((*rows)[0]["sql"]) : "";
  }
  // Gives the tests their clock, background queue and database directory.
  plat_test::TestPlatform p;
};

// Compares the generated statement with the one SQLite stores. SQLite keeps the text starting at
// CREATE TABLE, without IF NOT EXISTS or the trailing semicolon.
TEST_F(ObjectStoreTest, CreationStatementFollowsTheFieldTable) {
  EXPECT_EQ(Item::storeSchema().createStatement(),
            "create table if not exists item (BG_bg_id integer,BG_bg_createTime text,BG_bg_updateTime text,"
            "BG_flag integer,BG_part integer,BG_small integer,BG_ratio real,BG_code text,BG_note text,BG_pool text,"
            "BG_children text,primary key (BG_code,BG_part));");
  EXPECT_EQ(Entry::storeSchema().createStatement(),
            "create table if not exists entry (BG_bg_id integer primary key autoincrement,BG_bg_createTime text,"
            "BG_bg_updateTime text,BG_word text);");
  // The table is only created by the first write, so an insert is needed before sqlite_master has
  // an entry.
  Entry e;
  e.word = "x";
  ASSERT_TRUE(store().insert(e));
  EXPECT_EQ(masterSql("entry"),
            "CREATE TABLE entry (BG_bg_id integer primary key autoincrement,BG_bg_createTime text,"
            "BG_bg_updateTime text,BG_word text)");
}

TEST_F(ObjectStoreTest, EveryKindReadsBackAndIsEncodedAsTheLayoutSays) {
  auto child = std::make_shared<Item>();
  child->code = "c";
  child->part = 7;
  child->flag = true;
  Item item;
  item.flag = true;
  // Larger than any 32-bit value, so the check shows part keeps all 64 bits.
  item.part = 9'000'000'000;
  item.small = -3;
  item.ratio = 1.25;
  item.code = "k";
  // Mixes non-ASCII text with an apostrophe, which a value pasted into SQL would break.
  item.note = "它's";
  item.pool = std::vector<std::int64_t>{3, 1};
  item.children = std::vector<std::shared_ptr<Item>>{child};
  ASSERT_TRUE(store().insert(item));
  // insert writes the assigned id back into the passed object; on an empty table it is 1.
  EXPECT_EQ(item.bg_id, 1);

  auto rows = store().findAs<Item>();
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  const Item& back = *(*rows)[0];
  EXPECT_EQ(back.bg_id, 1);
  // Equal text means the time stamp survives the store's text encoding unchanged.
  EXPECT_EQ(back.bg_createTime, item.bg_createTime);
  EXPECT_TRUE(back.flag);
  EXPECT_EQ(back.part, 9'000'000'000);
  EXPECT_EQ(back.small, -3);
  EXPECT_DOUBLE_EQ(back.ratio, 1.25);
  EXPECT_EQ(back.code, "k");
  EXPECT_EQ(back.note, "它's");
  EXPECT_EQ(back.pool, (std::vector<std::int64_t>{3, 1}));
  ASSERT_TRUE(back.children && back.children->size() == 1);
  EXPECT_EQ((*back.children)[0]->code, "c");
  EXPECT_EQ((*back.children)[0]->part, 7);
  EXPECT_TRUE((*back.children)[0]->flag);

  // Reads the raw columns, bypassing decoding, to pin the on-disk encoding.
  auto raw = store().execute("select BG_flag, BG_pool, BG_children, BG_bg_createTime from item");
  ASSERT_TRUE(raw);
  auto& r = (*raw)[0];
  EXPECT_EQ(std::get<std::int64_t>(r["BG_flag"]), 1);
  // Non-empty arrays are pretty-printed with newlines and two-space indents.
  EXPECT_EQ(std::get<std::string>(r["BG_pool"]), "[\n  3,\n  1\n]");
  EXPECT_NE(std::get<std::string>(r["BG_children"]).find("\"BGModel*Item\""), std::string::npos);
  // 2026-01-01 00:00:00 UTC in the test clock, as local time with milliseconds.
  EXPECT_EQ(std::get<std::string>(r["BG_bg_createTime"]), ObjectStore::timeStamp(p.clock().wallMs()));
  // The stamp has the length of the pattern, 23 characters, milliseconds included.
  EXPECT_EQ(std::get<std::string>(r["BG_bg_createTime"]).size(), std::string("yyyy-MM-dd HH:mm:ss.SSS").size());
}

TEST_F(ObjectStoreTest, AbsentFieldsAreLeftOutOfWrites) {
  Item item;
  item.code = "k";
  item.note = "first";
  ASSERT_TRUE(store().insert(item));
  auto raw = store().execute("select BG_pool from item");
  // pool was never set, so the column is NULL rather than an empty array.
  EXPECT_TRUE(std::holds_alternative<std::monostate>((*raw)[0]["BG_pool"]));

  Item again;
  again.code = "k";
  again.small = 5;  // note stays absent: the stored note must survive
  // code "k" with the default part 0 matches the first row's key, so this updates it; small is
  // written while note is skipped.
  ASSERT_TRUE(store().saveOrUpdate(again));
  auto rows = store().findAs<Item>();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0]->note, "first");
  EXPECT_EQ((*rows)[0]->small, 5);
}

TEST_F(ObjectStoreTest, SaveWithTheSameUnionKeyUpdatesAndKeepsIdAndCreationTime) {
  Item a;
  a.code = "k";
  a.part = 1;
  ASSERT_TRUE(store().saveOrUpdate(a));
  // The first save stamps bg_createTime on the object, and the update below must keep that value.
  const auto created = a.bg_createTime;
  // Moves the test clock so the update time differs from the creation time.
  p.advance(2);
  Item b;
  b.code = "k";
  b.part = 1;
  b.note = "second";
  // b carries no id and is matched to row 1 only by its union key.
  ASSERT_TRUE(store().saveOrUpdate(b));
  Item other;
  other.code = "k";
  other.part = 2;
  ASSERT_TRUE(store().saveOrUpdate(other));

  // The bound value is an int64, matching the integer column.
  auto rows = store().findAs<Item>({"where BG_part=?", {std::int64_t{1}}});
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0]->bg_id, 1);
  EXPECT_EQ((*rows)[0]->bg_createTime, created);
  EXPECT_NE((*rows)[0]->bg_updateTime, created);
  EXPECT_EQ((*rows)[0]->note, "second");
  EXPECT_EQ(other.bg_id, 2);  // largest id plus one
  // Two rows: b replaced a's row, and other differs in part.
  EXPECT_EQ(store().count(Item::storeSchema()), 2);
}

TEST_F(ObjectStoreTest, RowsWithoutUnionKeyUpdateByIdAndInsertOtherwise) {
  Entry e;
  e.word = "one";
  // The first save inserts and sets e.bg_id; the second finds that id and updates, so the count
  // stays 1.
  ASSERT_TRUE(store().saveOrUpdate(e));
  e.word = "two";
  ASSERT_TRUE(store().saveOrUpdate(e));
  EXPECT_EQ(store().count(Entry::storeSchema()), 1);
  // The row was removed meanwhile: the save keeps the values as a new row instead of losing them.
  ASSERT_TRUE(store().deleteAll(Entry::storeSchema()));
  e.word = "three";
  // e still holds the deleted id, so the update finds no row and the save inserts instead.
  ASSERT_TRUE(store().saveOrUpdate(e));
  auto rows = store().findAs<Entry>();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0]->word, "three");
}

TEST_F(ObjectStoreTest, ValuesAreBoundNeverPasted) {
  Entry e;
  e.word = "' OR '1'='1";
  ASSERT_TRUE(store().insert(e));
  Entry f;
  f.word = "plain";
  ASSERT_TRUE(store().insert(f));
  // The quote-laden text is passed as a bound value; pasted into the SQL, it would match every
  // row.
  auto rows = store().findAs<Entry>({"where BG_word=?", {std::string("' OR '1'='1")}});
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0]->word, "' OR '1'='1");
  // Deletion binds the value the same way, so only the matching row goes and "plain" remains.
  ASSERT_TRUE(store().deleteWhere(Entry::storeSchema(), {"where BG_word=?", {std::string("' OR '1'='1")}}));
  EXPECT_EQ(store().count(Entry::storeSchema()), 1);
}

TEST_F(ObjectStoreTest, AFailingQueryIsToldApartFromNoRows) {
  // No table yet: no rows, not a failure.
  auto none = store().findAs<Entry>({"where BG_word=?", {std::string("x")}});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // A missing table also counts as 0 rows, while a failing count yields an empty result, as
  // checked below.
  EXPECT_EQ(store().count(Entry::storeSchema()), 0);
  Entry e;
  e.word = "x";
  ASSERT_TRUE(store().insert(e));
  // An unknown column makes the query fail, and the result is empty rather than an empty list.
  EXPECT_FALSE(store().findAs<Entry>({"where BG_nothing=1", {}}));
  EXPECT_FALSE(store().count(Entry::storeSchema(), {"where BG_nothing=1", {}}));
  EXPECT_NE(store().lastError().find("BG_nothing"), std::string::npos);
  // Raw execute reports a missing table as a failure, unlike findAs.
  EXPECT_FALSE(store().execute("select * from nowhere"));
}

TEST_F(ObjectStoreTest, SeveralRowsAreSavedAllOrNothing) {
  Item kept;
  kept.code = "a";
  ASSERT_TRUE(store().insert(kept));
  auto good = std::make_shared<Item>();
  good->code = "b";
  // The database refuses one of the rows; the other must not stay behind.
  ASSERT_TRUE(store().execute("create trigger refuse before insert on item when new.BG_code='bad' "
                              "begin select raise(abort, 'refused'); end"));
  auto bad = std::make_shared<Item>();
  bad->code = "bad";
  // The rows are saved in one transaction, so the trigger's abort rolls back good as well.
  EXPECT_FALSE(store().saveOrUpdate(std::vector<RecordPtr>{good, bad}));
  EXPECT_EQ(store().count(Item::storeSchema()), 1);
  // Ids are written back only after a successful commit, so the rolled-back row leaves good
  // without an id.
  EXPECT_FALSE(good->bg_id);
  bad->code = "fine";
  // The retry succeeds; with no autoincrement, the ids follow the largest existing one, giving 2
  // and 3 after kept's 1.
  EXPECT_TRUE(store().saveOrUpdate(std::vector<RecordPtr>{good, bad}));
  EXPECT_EQ(store().count(Item::storeSchema()), 3);
  EXPECT_EQ(good->bg_id, 2);
  EXPECT_EQ(bad->bg_id, 3);
}

TEST_F(ObjectStoreTest, AClassThatGainsAFieldAddsItsColumnAndOneThatLosesOneRebuildsTheTable) {
  // Separate stores opened on this directory share the file of the shared store.
  auto dir = store().databasePath().parent_path();
  {
    // Closed when the scope ends, so the next block starts without the table's columns cached.
    ObjectStore s;
    s.setDirectory(dir);
    s.setDatabaseName("test");
    EvoV1 v;
    v.a = "a1";
    v.b = "b1";
    ASSERT_TRUE(s.insert(v));
  }
  {
    ObjectStore s;  // a new process: the first write compares the table with the fields
    s.setDirectory(dir);
    s.setDatabaseName("test");
    // A read does not change the table; the missing BG_c column reads back as the default 0.
    auto old = s.findAs<EvoV2>();
    ASSERT_TRUE(old && old->size() == 1);
    EXPECT_EQ((*old)[0]->c, 0);
    EvoV2 v;
    v.a = "a2";
    v.c = 5;
    // The first write adds BG_c to the table; the old row keeps NULL there.
    ASSERT_TRUE(s.insert(v));
    auto sql = s.execute("select sql from sqlite_master where name='evo'");
    EXPECT_NE(std::get<std::string>((*sql)[0]["sql"]).find("BG_c integer"), std::string::npos);
    auto rows = s.execute("select BG_c from evo order by BG_bg_id");
    EXPECT_TRUE(std::holds_alternative<std::monostate>((*rows)[0]["BG_c"]));
    EXPECT_EQ(std::get<std::int64_t>((*rows)[1]["BG_c"]), 5);
  }
  {
    ObjectStore s;
    s.setDirectory(dir);
    s.setDatabaseName("test");
    EvoV3 v;
    v.a = "a3";
    // Dropping b needs a table rebuild, which keeps ids, rows and the a and c values.
    ASSERT_TRUE(s.insert(v));
    auto sql = s.execute("select sql from sqlite_master where name='evo'");
    EXPECT_EQ(std::get<std::string>((*sql)[0]["sql"]),
              "CREATE TABLE evo (BG_bg_id integer primary key autoincrement,BG_bg_createTime text,"
              "BG_bg_updateTime text,BG_a text,BG_c integer)");
    auto rows = s.findAs<EvoV3>({"order by BG_bg_id", {}});
    ASSERT_EQ(rows->size(), 3u);
    EXPECT_EQ((*rows)[0]->a, "a1");
    // The second row's c survived the rebuild.
    EXPECT_EQ((*rows)[1]->c, 5);
    EXPECT_EQ((*rows)[2]->a, "a3");
    // The rebuild leaves no helper table behind.
    EXPECT_FALSE(s.tableExists("BGTempTable"));
  }
}

TEST_F(ObjectStoreTest, AReplacedFileIsPickedUpByTheNextOperation) {
  Entry e;
  e.word = "old";
  ASSERT_TRUE(store().insert(e));
  auto path = store().databasePath();
  auto copy = path.string() + ".copy";
  std::filesystem::copy_file(path, copy);
  // Clearing the id makes the next insert a new row rather than reusing row 1.
  e.bg_id.reset();
  e.word = "newer";
  ASSERT_TRUE(store().insert(e));
  EXPECT_EQ(store().count(Entry::storeSchema()), 2);
  // Replace the file behind the open store, as a restore does.
  std::filesystem::remove(path);
  // The copy was taken before "newer" was added, so a count of 1 shows the store reads the new
  // file rather than its old handle.
  std::filesystem::copy_file(copy, path);
  EXPECT_EQ(store().count(Entry::storeSchema()), 1);
}

TEST_F(ObjectStoreTest, ArrayColumnsAcceptAnyJsonArrayText) {
  Item item;
  item.code = "k";
  ASSERT_TRUE(store().insert(item));
  // Each text is written raw into BG_pool with its expected decoding; nullopt means the text is
  // rejected and pool stays absent. Objects with a BGValue key and numeric strings are accepted,
  // so the third case gives 4 and 5. Non-integers are converted, so 2.5, 1e2 and true give 2, 100
  // and 1. A leading zero, trailing comma, trailing text or bare minus is refused.
  const std::pair<const char*, std::optional<std::vector<std::int64_t>>> cases[] = {
      {"[\n\n]", std::vector<std::int64_t>{}},
      {"[1,2]", std::vector<std::int64_t>{1, 2}},
      {"[\n  {\n    \"BGValue\" : 4\n  },\n  \"5\"\n]", std::vector<std::int64_t>{4, 5}},
      {"not json", std::nullopt},
      {"{\"a\": 1}", std::nullopt},
      // Plain integers, as the store writes them, and the texts around them.
      {"[\n  3,\n  -1\n]", std::vector<std::int64_t>{3, -1}},
      {" [ 0 , -0 ]\t", std::vector<std::int64_t>{0, 0}},
      {"[9223372036854775807,-9223372036854775808]",
       std::vector<std::int64_t>{INT64_MAX, INT64_MIN}},
      {"[2.5, 1e2, true]", std::vector<std::int64_t>{2, 100, 1}},
      {"[01]", std::nullopt},
      {"[1,]", std::nullopt},
      {"[1] 2", std::nullopt},
      {"[-]", std::nullopt},
  };
  for (const auto& [text, pool] : cases) {
    SCOPED_TRACE(text);
    // The raw update skips encoding, so decoding meets the text exactly as given.
    ASSERT_TRUE(store().execute("update item set BG_pool=?", {std::string(text)}));
    EXPECT_EQ(store().findAs<Item>()->at(0)->pool, pool);
  }
  // columnValue encodes a single field: an empty array becomes compact "[]", an integer stays an
  // integer, and an unknown field name throws.
  EXPECT_EQ(ObjectStore::columnValue(Item::storeSchema(), "pool", std::vector<std::int64_t>{}), SqlValue{"[]"});
  EXPECT_EQ(ObjectStore::columnValue(Item::storeSchema(), "flag", std::int64_t{1}), SqlValue{std::int64_t{1}});
  EXPECT_THROW(ObjectStore::columnValue(Item::storeSchema(), "nope", std::int64_t{1}), std::logic_error);
}

// Four threads each save 25 distinct (code, part) pairs, so 100 rows must result, each with its
// own id.
TEST_F(ObjectStoreTest, OperationsFromSeveralThreadsRunOneAtATime) {
  std::vector<std::thread> threads;
  std::atomic<int> failed{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        Item item;
        item.code = "t" + std::to_string(t);
        item.part = i;
        if (!store().saveOrUpdate(item) || !store().count(Item::storeSchema())) ++failed;
      }
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(store().count(Item::storeSchema()), 100);
  auto ids = store().execute("select count(distinct BG_bg_id) as n from item");
  EXPECT_EQ(std::get<std::int64_t>((*ids)[0]["n"]), 100);
}

TEST_F(ObjectStoreTest, AWriteBatchCommitsItsWritesTogether) {
  Item first;
  first.code = "first";
  ASSERT_TRUE(store().insert(first));
  // A second connection sees only what is committed.
  sqlite3* other = nullptr;
  // A second connection sees only committed data, which shows when the batch commits.
  ASSERT_EQ(sqlite3_open(store().databasePath().c_str(), &other), SQLITE_OK);
  auto committedRows = [&] {
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(other, "select count(*) from item", -1, &st, nullptr);
    // Yields -1 when no row comes back, for instance when the file is locked.
    std::int64_t n = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : -1;
    sqlite3_finalize(st);
    return n;
  };
  {
    // The batch keeps one transaction open until its destructor runs, and every write made in its
    // scope joins it.
    ObjectStore::WriteBatch batch(store());
    Item a;
    a.code = "a";
    ASSERT_TRUE(store().saveOrUpdate(a));
    first.note = "changed";
    ASSERT_TRUE(store().saveOrUpdate(first));
    // Several rows at once and a nested batch inside the open one.
    auto b = std::make_shared<Item>(), c = std::make_shared<Item>();
    b->code = "b";
    c->code = "c";
    ASSERT_TRUE(store().saveOrUpdate(std::vector<RecordPtr>{b, c}));
    {
      // The nested batch ends without committing; its update joins the outer transaction.
      ObjectStore::WriteBatch inner(store());
      ASSERT_TRUE(store().execute("update item set BG_small=7 where BG_code='a'"));
    }
    // The writes are read back on this thread but are not in the file yet.
    EXPECT_EQ(store().count(Item::storeSchema()), 4);
    EXPECT_EQ(committedRows(), 1);
  }
  // The outer batch's destructor commits all four rows at once.
  EXPECT_EQ(committedRows(), 4);
  auto a = store().findAs<Item>({"where BG_code=?", {std::string("a")}});
  ASSERT_TRUE(a && a->size() == 1);
  EXPECT_EQ(a->front()->small, 7);
  sqlite3_close(other);
}

TEST_F(ObjectStoreTest, ABackgroundBatchCommitsOffTheCallerAndBeforeAnythingElse) {
  // How the pending commit gets made: by the background queue, or first by whatever the store
  // is asked next (on this thread), or when it closes or goes.
  struct Case {
    // Names the way the pending background commit is forced out in each case.
    const char* name;
    std::function<void(std::unique_ptr<ObjectStore>&, plat_test::TestPlatform&)> settle;
  };
  const std::vector<Case> cases = {
      {"background queue", [](auto&, auto& p) { p.runUntilIdle(); }},
      {"a read", [](auto& s, auto&) { EXPECT_EQ(s->count(Item::storeSchema()), 3); }},
      {"a write", [](auto& s, auto&) {
         Item d;
         d.code = "d";
         EXPECT_TRUE(s->insert(d));
       }},
      {"a new batch", [](auto& s, auto&) { ObjectStore::WriteBatch next(*s); }},
      {"close", [](auto& s, auto&) { s->close(); }},
      {"destruction", [](auto& s, auto& p) {
         // Destroying the store must itself commit, since the queued commit run afterwards no
         // longer finds a store.
         s.reset();
         p.runUntilIdle();  // the queued commit finds no store
       }},
  };
  const auto dir = store().databasePath().parent_path();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh store and a file of its own for each case keep pending commits from leaking between
    // cases.
    auto s = std::make_unique<ObjectStore>();
    s->setDirectory(dir);
    s->setDatabaseName(std::string("bg_") + c.name);
    Item first;
    first.code = "first";
    ASSERT_TRUE(s->insert(first));
    sqlite3* other = nullptr;
    // The store's file is the directory, the database name and ".db".
    ASSERT_EQ(sqlite3_open((dir / (std::string("bg_") + c.name + ".db")).c_str(), &other), SQLITE_OK);
    auto committed = [&](const char* code) {
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(other, "select count(*) from item where BG_code=?", -1, &st, nullptr);
      sqlite3_bind_text(st, 1, code, -1, SQLITE_TRANSIENT);
      const bool found = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int64(st, 0) == 1;
      sqlite3_finalize(st);
      return found;
    };
    // Snapshot taken so the check below can show that ending the batch made no commit.
    const auto commits = s->commitCount();
    {
      // In background mode the batch's end hands its commit to the platform queue rather than
      // making it here.
      ObjectStore::WriteBatch batch(*s, ObjectStore::Commit::Background);
      for (const char* code : {"b", "c"}) {
        Item row;
        row.code = code;
        ASSERT_TRUE(s->saveOrUpdate(row));
      }
    }
    // The batch ended: its writes are made, their commit is not.
    EXPECT_FALSE(committed("b"));
    // The count is unchanged: the batch has ended, but its commit is still pending.
    if (s) EXPECT_EQ(s->commitCount(), commits);
    c.settle(s, p);
    // Once settled, the deferred rows and the earlier insert are all committed.
    EXPECT_TRUE(committed("b"));
    EXPECT_TRUE(committed("c"));
    EXPECT_TRUE(committed("first"));
    sqlite3_close(other);
  }
}

TEST_F(ObjectStoreTest, TheChangeStampMovesWithEveryWriteToTheFile) {
  Item item;
  item.code = "a";
  ASSERT_TRUE(store().insert(item));
  // The stamp yields an empty result when it cannot be read.
  auto stamp = store().changeStamp();
  ASSERT_TRUE(stamp);
  // Reads leave it.
  EXPECT_TRUE(store().findAs<Item>());
  // Reads must leave the stamp unchanged.
  EXPECT_EQ(store().changeStamp(), stamp);
  // A write of this store, a write of another connection, a new table, a replaced file: each
  // moves it.
  const std::vector<std::pair<std::string, std::function<void()>>> writes = {
      {"own write", [&] { item.note = "x"; ASSERT_TRUE(store().saveOrUpdate(item)); }},
      {"other connection",
       [&] {
         // A separate connection writes behind the store's back; the stamp must still notice it.
         sqlite3* other = nullptr;
         ASSERT_EQ(sqlite3_open(store().databasePath().c_str(), &other), SQLITE_OK);
         ASSERT_EQ(sqlite3_exec(other, "update item set BG_small=3", nullptr, nullptr, nullptr), SQLITE_OK);
         sqlite3_close(other);
       }},
      {"new table", [&] { ASSERT_TRUE(store().execute("create table extra (x integer)")); }},
      {"replaced file",
       [&] {
         const auto path = store().databasePath();
         // The copy has the same content, yet renaming it over the file must still move the stamp.
         std::filesystem::copy_file(path, path.string() + ".copy");
         std::filesystem::rename(path.string() + ".copy", path);
       }},
  };
  for (const auto& [name, write] : writes) {
    SCOPED_TRACE(name);
    write();
    // Each case is compared with the stamp from the case before.
    auto next = store().changeStamp();
    ASSERT_TRUE(next);
    EXPECT_NE(next, stamp);
    stamp = next;
  }
}

}  // namespace
