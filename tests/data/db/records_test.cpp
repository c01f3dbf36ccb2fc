/*
 * Checks how the album, chapter and search records map to SQLite: the create statements, a full
 * write and read back of every field, the defaults of a new album row, getOrCreate returning
 * stored rows, a failing lookup, and the ten-entry search history. Rows are written with
 * store().saveOrUpdate or the models' getOrCreate helpers, and raw SQL reads check what was
 * actually stored.
 */
#include "db_fixture.h"
#include "plat/json.h"

using plat::store::SqlValue;

namespace {

// Every column carries a BG_ prefix and each table starts with bg_id, bg_createTime and
// bg_updateTime; album is keyed by album_id, chapter by album_id plus chapter_id, and search by an
// autoincrement bg_id.
TEST_F(DbTest, TablesAreCreatedExactlyAsTheLayoutRulesSay) {
  const std::string albumSql =
      "album (BG_bg_id integer,BG_bg_createTime text,BG_bg_updateTime text,BG_ascending integer,"
      "BG_subscribe integer,BG_played integer,BG_album_id text,BG_title text,BG_author text,BG_teller text,"
      "BG_type text,BG_cat text,BG_cover_url text,BG_status text,BG_synopsis text,BG__decsription text,"
      "BG_count text,BG_type_id text,BG_time text,BG_subscribe_time integer,BG_played_index integer,"
      "BG_head_time integer,BG_foot_time integer,BG_volume real,BG_speed real,BG_played_pool text,"
      "BG_downloaded_pool text,BG_followed_pool text,BG_downloadedChapters text,primary key (BG_album_id))";
  const std::string chapterSql =
      "chapter (BG_bg_id integer,BG_bg_createTime text,BG_bg_updateTime text,BG_follow integer,"
      "BG_played integer,BG_download integer,BG_chapter_id integer,BG_index integer,BG_title text,"
      "BG_duration integer,BG_creator_type text,BG_creator_id text,BG_album_id text,BG_play_url text,"
      "BG_play_time integer,BG_c_time integer,BG_t_time integer,BG_download_path text,"
      "primary key (BG_album_id,BG_chapter_id))";
  const std::string searchSql =
      "search (BG_bg_id integer primary key autoincrement,BG_bg_createTime text,BG_bg_updateTime text,"
      "BG_index integer,BG_keyword text)";
  EXPECT_EQ(HXADBAlbumModel::storeSchema().createStatement(), "create table if not exists " + albumSql + ";");
  EXPECT_EQ(HXADBAlbumChaptersModel::storeSchema().createStatement(), "create table if not exists " + chapterSql + ";");
  EXPECT_EQ(HXADBSearchModel::storeSchema().createStatement(), "create table if not exists " + searchSql + ";");

  // One row is written to each table before sqlite_master is read. SQLite keeps the stored text as
  // CREATE TABLE plus the body, without the if not exists clause and the semicolon, which is why
  // the expected strings differ from the create statements.
  ASSERT_TRUE(HXADBAlbumModel::getOrCreateDBAlbumWithModel(album("a")));
  ASSERT_TRUE(HXADBAlbumChaptersModel::getOrCreateDBAlbumChapterWithModel(album("a"), chapter(1), std::nullopt));
  ASSERT_TRUE(HXADBSearchModel::addSearchModel("k"));
  EXPECT_EQ(masterSql("album"), "CREATE TABLE " + albumSql);
  EXPECT_EQ(masterSql("chapter"), "CREATE TABLE " + chapterSql);
  EXPECT_EQ(masterSql("search"), "CREATE TABLE " + searchSql);
}

// The chapter is saved on its own and also held in the album's downloadedChapters, so reading the
// album back must bring the nested chapter with it.
TEST_F(DbTest, EveryFieldReadsBack) {
  auto ch = std::make_shared<HXADBAlbumChaptersModel>();
  ch->follow = ch->played = ch->download = true;
  ch->chapter_id = 42;
  ch->index = 7;
  ch->title = "第七回";
  ch->duration = 3601;
  ch->creator_type = "1";
  ch->creator_id = "99";
  // A quote in the key checks that values are bound rather than pasted into SQL.
  ch->album_id = "a'1";
  ch->play_url = "https://example.invalid/x.m4a";
  // A millisecond timestamp that needs more than 32 bits.
  ch->play_time = 1'767'225'600'123;
  ch->c_time = 15000;
  ch->t_time = 3'601'000;
  ch->download_path = "/data/x.m4a";
  ASSERT_TRUE(store().saveOrUpdate(*ch));

  HXADBAlbumModel a;
  a.ascending = a.subscribe = a.played = true;
  a.album_id = "a'1";
  a.title = "t";
  a.author = "au";
  a.teller = "te";
  a.type = "ty";
  a.cat = "ca";
  a.cover_url = "cu";
  a.status = "1";
  a.synopsis = "sy";
  a._decsription = "de";
  a.count = "12";
  a.type_id = "ti";
  a.time = "tm";
  a.subscribe_time = 5;
  a.played_index = 6;
  a.head_time = 7000;
  a.foot_time = 8000;
  a.volume = 1.5;
  a.speed = 0.75;
  a.played_pool = std::vector<std::int64_t>{1, 2};
  a.downloaded_pool = std::vector<std::int64_t>{3};
  // Set to an empty list rather than left unset, so the read back must give an empty list too, not
  // null.
  a.followed_pool = std::vector<std::int64_t>{};
  a.downloadedChapters = HXADBAlbumModel::Chapters{ch};
  ASSERT_TRUE(store().saveOrUpdate(a));

  auto back = HXADBAlbumModel::getAlbumByAlbumId("a'1");
  ASSERT_TRUE(back);
  // Saving the chapter made no album row, so the store holds only this one.
  EXPECT_EQ(plat::store::ObjectStore::shared().findAs<HXADBAlbumModel>()->size(), 1u);
  // Turns each field into JSON by its variant type; nested record lists compare only by count, and
  // a null field leaves its key out, so null on one side and a value on the other still differ.
  const auto json = [](const plat::store::Record& r) {
    auto j = plat::Json::object();
    for (const auto& f : r.schema().fields) {
      auto v = f.get(r);
      if (auto* i = std::get_if<std::int64_t>(&v)) j[f.name] = *i;
      else if (auto* d = std::get_if<double>(&v)) j[f.name] = *d;
      else if (auto* s = std::get_if<std::string>(&v)) j[f.name] = *s;
      else if (auto* n = std::get_if<std::vector<std::int64_t>>(&v)) j[f.name] = *n;
      else if (auto* rs = std::get_if<std::vector<plat::store::RecordPtr>>(&v)) j[f.name] = rs->size();
    }
    return j;
  };
  EXPECT_EQ(json(*back), json(a));
  ASSERT_TRUE(back->downloadedChapters && back->downloadedChapters->size() == 1);
  EXPECT_EQ(json(*(*back->downloadedChapters)[0]), json(*ch));
  // The chapter row exists, so getOrCreate returns it unchanged and the url other is not written.
  auto chBack = HXADBAlbumChaptersModel::getOrCreateDBAlbumChapterWithModel(back->toAlbumModel(),
                                                                            ch->toChapterItemModel(), "other");
  EXPECT_EQ(json(*chBack), json(*ch));
  // 3601 seconds is 1 hour, 0 minutes and 1 second.
  EXPECT_EQ(chBack->durationLabel(), "01:00:01");
}

// A second call with a new title returns the stored row with its old title and bg_id, and adds no
// row.
TEST_F(DbTest, GettingAnExistingAlbumReturnsTheStoredRow) {
  auto first = HXADBAlbumModel::getOrCreateDBAlbumWithModel(album("a1", "Old"));
  ASSERT_TRUE(first);
  auto again = HXADBAlbumModel::getOrCreateDBAlbumWithModel(album("a1", "New"));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->title, "Old");
  EXPECT_EQ(again->bg_id, first->bg_id);
  EXPECT_EQ(store().count(HXADBAlbumModel::storeSchema()), 1);
}

TEST_F(DbTest, ANewAlbumRowTakesTheCreationValues) {
  // The JSON intro key feeds the _decsription column.
  auto model = HXAAlbumModel::fromJson(plat::Json::parse(R"({"id": "a1", "title": "T", "intro": "in"})"));
  auto row = HXADBAlbumModel::getOrCreateDBAlbumWithModel(model);
  ASSERT_TRUE(row);
  auto raw = store().execute("select * from album");
  ASSERT_TRUE(raw && raw->size() == 1);
  auto& r = (*raw)[0];
  EXPECT_EQ(std::get<std::string>(r["BG_teller"]), "");
  EXPECT_EQ(std::get<std::string>(r["BG__decsription"]), "in");
  // A new row is ascending, has played_index -1, volume and speed 1.0, and the played pool as the
  // JSON text []; teller is an empty string while type_id, time and downloadedChapters are NULL.
  EXPECT_EQ(std::get<std::int64_t>(r["BG_ascending"]), 1);
  EXPECT_EQ(std::get<std::int64_t>(r["BG_played_index"]), -1);
  EXPECT_EQ(std::get<double>(r["BG_volume"]), 1.0);
  EXPECT_EQ(std::get<double>(r["BG_speed"]), 1.0);
  EXPECT_EQ(std::get<std::string>(r["BG_played_pool"]), "[]");
  for (const char* null : {"BG_type_id", "BG_time", "BG_downloadedChapters"})
    EXPECT_TRUE(std::holds_alternative<std::monostate>(r[null])) << null;
  // An empty album id creates no row.
  EXPECT_FALSE(HXADBAlbumModel::getOrCreateDBAlbumWithModel(album("")));
}

TEST_F(DbTest, ChapterRowKeepsItsFirstPlayUrl) {
  // play_time takes the wall clock in milliseconds when the chapter row is made.
  p.clock().setWall(1'800'000'000'123);
  auto first = HXADBAlbumChaptersModel::getOrCreateDBAlbumChapterWithModel(album("a"), chapter(1), "u1");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->play_time, 1'800'000'000'123);
  EXPECT_EQ(first->download_path, "");
  // The second call finds the stored row, so u2 is not written.
  auto again = HXADBAlbumChaptersModel::getOrCreateDBAlbumChapterWithModel(album("a"), chapter(1), "u2");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->play_url, "u1");
  EXPECT_EQ(again->play_time, 1'800'000'000'123);
  // Without a url the column is stored as NULL, not as an empty string.
  auto noUrl = HXADBAlbumChaptersModel::getOrCreateDBAlbumChapterWithModel(album("a"), chapter(2), std::nullopt);
  auto raw = store().execute("select BG_play_url from chapter where BG_chapter_id=2");
  EXPECT_TRUE(std::holds_alternative<std::monostate>((*raw)[0]["BG_play_url"]));
  auto item = noUrl->toChapterItemModel();
  EXPECT_EQ(item->chapter_id, 2);
  // The index comes from the fixture's chapter helper, ten times the id.
  EXPECT_EQ(item->index, 20);
}

// A lookup the database rejects must not be taken for a missing row: a fresh default row
// handed back would later be saved over the stored one.
TEST_F(DbTest, AFailingLookupGivesNoRowInsteadOfAFreshOne) {
  // Tables with these names but without the expected columns make the lookups fail in SQL rather
  // than return no row.
  ASSERT_TRUE(store().execute("create table album (BG_bg_id integer, BG_other text)"));
  ASSERT_TRUE(store().execute("create table chapter (BG_bg_id integer, BG_other text)"));
  EXPECT_FALSE(HXADBAlbumModel::getOrCreateDBAlbumWithModel(album("a1")));
  EXPECT_FALSE(HXADBAlbumChaptersModel::getOrCreateDBAlbumChapterWithModel(album("a1"), chapter(1), "u"));
  auto rows = store().execute("select count(*) as n from album");
  EXPECT_EQ(std::get<std::int64_t>((*rows)[0]["n"]), 0);
}

TEST_F(DbTest, SearchHistoryKeepsTheTenNewestDistinctKeywords) {
  auto history = [&] {
    std::vector<std::string> out;
    auto rows = store().findAs<HXADBSearchModel>({"order by BG_bg_createTime desc", {}});
    for (auto& r : *rows) out.push_back(*r->keyword);
    return out;
  };
  auto search = [&](const std::string& k) {
    // Each search moves the test clock on so creation times differ and the order is fixed.
    p.advance(0.01);
    ASSERT_TRUE(HXADBSearchModel::addSearchModel(k));
  };
  search("a");
  for (int i = 1; i <= 9; ++i) search("k" + std::to_string(i));
  search("a");  // moves to the top, still ten entries
  EXPECT_EQ(history().size(), 10u);
  EXPECT_EQ(history().front(), "a");
  search("k10");  // the oldest, k1, goes
  auto h = history();
  ASSERT_EQ(h.size(), 10u);
  EXPECT_EQ(h[0], "k10");
  EXPECT_EQ(h[1], "a");
  EXPECT_EQ(std::find(h.begin(), h.end(), "k1"), h.end());
  // Nine more searches push out the nine oldest: k2 to k9 and then a.
  for (int i = 11; i <= 19; ++i) search("k" + std::to_string(i));
  h = history();
  EXPECT_EQ(std::find(h.begin(), h.end(), "a"), h.end());

  // A keyword is plain text: it neither matches other rows nor appears twice.
  search("' OR '1'='1");
  search("' OR '1'='1");
  h = history();
  // Ten entries remain, so no other keyword was deleted along with it.
  EXPECT_EQ(h.size(), 10u);
  EXPECT_EQ(h[0], "' OR '1'='1");
  EXPECT_EQ(std::count(h.begin(), h.end(), "' OR '1'='1"), 1);
}

}  // namespace
