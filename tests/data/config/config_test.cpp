/*
 * Tests the app configuration store, which keeps a single row in the app table of the shared
 * object store and answers reads from a copy held in memory. setUp creates the table, then loads
 * the stored row or writes defaults. getConfig and setConfigWithKey check names, and setFields
 * merges several values and writes only when something changed. model hands out a snapshot that
 * later writes do not change. Reads must survive NULL columns, wrong value types, malformed JSON
 * and an unreadable file, and other threads must never see a half-updated row.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "plat/json.h"
#include "plat/store/object_store.h"
#include "plat_test/test_platform.h"
#include "vexo/config/HXAAppConfigStore.h"

using plat::Json;
using plat::store::ObjectStore;

namespace {

class ConfigTest : public ::testing::Test {
 protected:
  // Each test selects the database by name and captures log lines so parse failures can be
  // checked.
  ConfigTest() {
    ObjectStore::shared().setDatabaseName("vexo");
    p.ctx().log().setCapture(true);
  }
  // Counts the stored rows; the count is an optional that must hold a value.
  std::int64_t rows() { return *ObjectStore::shared().count(HXAAppModel::storeSchema()); }
  plat_test::TestPlatform p;
};

TEST_F(ConfigTest, TheRowIsCreatedAsTheLayoutRulesSay) {
  HXAAppConfigStore::setUp();
  const std::string columns =
      "app (BG_bg_id integer primary key autoincrement,BG_bg_createTime text,BG_bg_updateTime text,BG_name text,"
      "BG_email text,BG_ua text,BG_feedback_url text,BG_hotsearch text,BG_notice_date text,"
      "BG_notice_renewal_code text,BG_comment_voice_max_seconds text,BG_cache_size text,BG_sync_interval text,"
      "BG_play_error_msg text,BG_payload_json text,BG_cache_rules_json text,BG_urls_json text,"
      "BG_share_config_json text,BG_reward_json text,BG_upgrade_popup_json text,BG_rate_limit_popup_json text,"
      "BG_play_limit_popup_json text,BG_download_limit_popup_json text,BG_popup_notices_json text,"
      "BG_chat_greetings_json text,BG_removeAdTime integer)";
  // The schema's statement: BG_-prefixed columns, an autoincrement id, creation and update times,
  // and every field text except the integer removeAdTime.
  EXPECT_EQ(HXAAppModel::storeSchema().createStatement(), "create table if not exists " + columns + ";");
  auto sql = ObjectStore::shared().execute("select sql from sqlite_master where name='app'");
  // SQLite keeps the statement in sqlite_master as "CREATE TABLE", without IF NOT EXISTS and the
  // semicolon, so the two forms differ.
  EXPECT_EQ(std::get<std::string>((*sql)[0]["sql"]), "CREATE TABLE " + columns);
}

TEST_F(ConfigTest, FirstLaunchWritesTheDefaultsAndReadsThemBack) {
  HXAAppConfigStore::setUp();
  EXPECT_EQ(rows(), 1);
  // Names ending in _json answer the stored text ("{}" for urls_json), while the same names
  // without the suffix answer parsed JSON.
  EXPECT_EQ(HXAAppConfigStore::getConfig("cache_rules"), Json::object());
  EXPECT_EQ(HXAAppConfigStore::getConfig("cache_size"), "500");
  EXPECT_EQ(HXAAppConfigStore::getConfig("play_error_msg"), "播放错误");
  EXPECT_EQ(HXAAppConfigStore::getConfig("feedback_url"), "");
  EXPECT_EQ(HXAAppConfigStore::getConfig("ua"), "pelrin_fm");
  EXPECT_EQ(HXAAppConfigStore::getConfig("urls_json"), "{}");
  EXPECT_EQ(HXAAppConfigStore::getConfig("removeAdTime"), 0);
  EXPECT_EQ(HXAAppConfigStore::getConfig("email"), *p.ctx().settings().string("contact_email"));
  auto raw = ObjectStore::shared().execute("select BG_hotsearch, BG_name from app");
  // hotsearch is stored as NULL, yet getConfig answers "" for it.
  EXPECT_TRUE(std::holds_alternative<std::monostate>((*raw)[0]["BG_hotsearch"]));
  EXPECT_EQ(std::get<std::string>((*raw)[0]["BG_name"]), "青柚坊");

  // A relaunch reads the stored row instead of writing another.
  HXAAppConfigStore::setConfigWithKey("cache_size", "800");
  p.restart();
  ObjectStore::shared().setDatabaseName("vexo");
  HXAAppConfigStore::setUp();
  EXPECT_EQ(rows(), 1);
  EXPECT_EQ(HXAAppConfigStore::getConfig("cache_size"), "800");
}

TEST_F(ConfigTest, KnownFieldsAlwaysAnswerAndUnknownNamesRaise) {
  HXAAppConfigStore::setUp();
  EXPECT_EQ(HXAAppConfigStore::getConfig("hotsearch"), "");
  // A row that holds no value for the play-error text.
  ASSERT_TRUE(ObjectStore::shared().execute("update app set BG_play_error_msg=NULL, BG_ua=NULL"));
  HXAAppConfigStore::setUp();
  EXPECT_EQ(HXAAppConfigStore::getConfig("play_error_msg"), "播放错误了");
  EXPECT_EQ(HXAAppConfigStore::getConfig("ua"), "pelrin_fm");
  // An unknown name throws HXAConfigKeyError from both the getter and the setter, each with its
  // own name and reason.
  try {
    HXAAppConfigStore::getConfig("nonsense");
    FAIL();
  } catch (const HXAConfigKeyError& e) {
    EXPECT_EQ(e.name(), "获取App配置项错误");
    EXPECT_EQ(e.reason(), "键（nonsense）错误");
  }
  try {
    HXAAppConfigStore::setConfigWithKey("nonsense", 1);
    FAIL();
  } catch (const HXAConfigKeyError& e) {
    EXPECT_EQ(e.name(), "设置App配置项错误");
    EXPECT_EQ(e.reason(), "键（key）错误");
  }
  HXAAppConfigStore::setConfigWithKey("hotsearch", "h");
  EXPECT_EQ(HXAAppConfigStore::getConfig("hotsearch"), "h");
}

TEST_F(ConfigTest, ObjectKeysAnswerParsedJsonOrNull) {
  // setFields works before setUp. Malformed JSON answers null for the parsed key and logs a line
  // starting with "JSON 解析失败: ".
  HXAAppConfigStore::setFields({{"urls_json", R"({"search": "https://s.invalid/q"})"}, {"payload_json", "{oops"}});
  EXPECT_EQ(HXAAppConfigStore::getConfig("urls")["search"], "https://s.invalid/q");
  EXPECT_TRUE(HXAAppConfigStore::getConfig("payload").is_null());
  auto lines = p.ctx().log().captured();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](auto& l) { return l.rfind("JSON 解析失败: ", 0) == 0; }));
  // An empty string also parses to null.
  HXAAppConfigStore::setFields({{"share_config_json", ""}});
  EXPECT_TRUE(HXAAppConfigStore::getConfig("share_config").is_null());
}

TEST_F(ConfigTest, ValuesOfTheWrongTypeNeverLeaveAFieldWithoutValue) {
  HXAAppConfigStore::setUp();
  // Wrong types fall back: null and containers for text fields give defaults, and a number becomes
  // text. An object for a _json field is kept, digit text becomes an integer, and an unknown field
  // is ignored rather than thrown.
  HXAAppConfigStore::setFields({{"ua", nullptr},
                                {"cache_size", 800},
                                {"play_error_msg", Json::object()},
                                {"email", Json::array()},
                                {"urls_json", nullptr},
                                {"cache_rules_json", Json{{"homepage_hours", 2}}},
                                {"removeAdTime", "1700000000"},
                                {"no_such_field", "x"}});
  EXPECT_EQ(HXAAppConfigStore::getConfig("ua"), "pelrin_fm");
  EXPECT_EQ(HXAAppConfigStore::getConfig("cache_size"), "800");
  EXPECT_EQ(HXAAppConfigStore::getConfig("play_error_msg"), "播放错误");
  EXPECT_EQ(HXAAppConfigStore::getConfig("email"), *p.ctx().settings().string("contact_email"));
  // urls_json set to null answers an empty object.
  EXPECT_EQ(HXAAppConfigStore::getConfig("urls"), Json::object());
  EXPECT_EQ(HXAAppConfigStore::getConfig("cache_rules")["homepage_hours"], 2);
  EXPECT_EQ(HXAAppConfigStore::getConfig("removeAdTime"), 1'700'000'000);
}

TEST_F(ConfigTest, SetConfigPersistsAndTheRowIsReplacedNotChanged) {
  HXAAppConfigStore::setConfigWithKey("removeAdTime", 1234);
  // The snapshot stays 1234 because the write replaces the held row rather than changing it.
  auto before = HXAAppConfigStore::model();
  HXAAppConfigStore::setConfigWithKey("removeAdTime", 0);
  EXPECT_EQ(before->removeAdTime, 1234);  // a reader's snapshot stays as it was
  EXPECT_EQ(HXAAppConfigStore::getConfig("removeAdTime"), 0);
  auto raw = ObjectStore::shared().execute("select BG_removeAdTime from app");
  EXPECT_EQ(std::get<std::int64_t>((*raw)[0]["BG_removeAdTime"]), 0);
  EXPECT_EQ(rows(), 1);

  // Once every row is deleted, setUp writes a fresh default row.
  HXAAppConfigStore::deleteAllRows();
  EXPECT_EQ(rows(), 0);
  HXAAppConfigStore::setUp();
  EXPECT_EQ(rows(), 1);
  EXPECT_EQ(HXAAppConfigStore::getConfig("removeAdTime"), 0);
}

TEST_F(ConfigTest, TheSameValuesAgainLeaveTheStoredRowUnwritten) {
  HXAAppConfigStore::setFields({{"ua", "x"}, {"cache_size", "700"}});
  auto stamp = [] {
    auto raw = ObjectStore::shared().execute("select BG_bg_updateTime from app");
    return std::get<std::string>((*raw)[0]["BG_bg_updateTime"]);
  };
  // The marker shows whether setFields rewrites the row: equal values leave it, and one changed
  // value replaces it.
  ASSERT_TRUE(ObjectStore::shared().execute("update app set BG_bg_updateTime = 'untouched'"));
  HXAAppConfigStore::setFields({{"ua", "x"}, {"cache_size", "700"}});
  EXPECT_EQ(stamp(), "untouched");
  HXAAppConfigStore::setFields({{"ua", "x"}, {"cache_size", "701"}});
  EXPECT_NE(stamp(), "untouched");
  auto raw = ObjectStore::shared().execute("select BG_cache_size from app");
  EXPECT_EQ(std::get<std::string>((*raw)[0]["BG_cache_size"]), "701");
  EXPECT_EQ(rows(), 1);
}

TEST_F(ConfigTest, AFailingReadKeepsTheHeldRowAndWritesNoDefaults) {
  HXAAppConfigStore::setConfigWithKey("cache_size", "900");
  // The store is closed before the file is overwritten with 4096 bytes that are not a database.
  ObjectStore::shared().close();
  // The file is no database any more: the read fails.
  std::ofstream(p.ctx().sandbox().documents() / "vexo.db", std::ios::trunc) << std::string(4096, 'x');
  HXAAppConfigStore::setUp();
  // The row held in memory from before still answers.
  EXPECT_EQ(HXAAppConfigStore::getConfig("cache_size"), "900");
}

TEST_F(ConfigTest, ReadersOnOtherThreadsSeeWholeRows) {
  HXAAppConfigStore::setFields({{"ua", "x"}, {"cache_size", "x"}});
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  // Takes up to 2000 snapshots while the writer sets ua and cache_size to the same string; a
  // missing row or differing lengths count as torn.
  std::thread reader([&] {
    for (int i = 0; i < 2000 && !stop; ++i) {
      auto row = HXAAppConfigStore::model();
      if (!row || !row->ua || row->ua->size() != row->cache_size->size()) ++torn;
    }
  });
  for (int i = 0; i < 50; ++i) {
    // Lengths cycle from 1 to 5, so a half-applied update shows as a length mismatch.
    std::string v = std::string(static_cast<std::size_t>(i % 5 + 1), 'x');
    HXAAppConfigStore::setFields({{"ua", v}, {"cache_size", v}});
  }
  stop = true;
  reader.join();
  EXPECT_EQ(torn, 0);
}

}  // namespace
