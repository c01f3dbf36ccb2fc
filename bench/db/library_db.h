/*
 * Writes a benchmark fixture of albums and chapters straight into the store's SQLite file, fills
 * the app's store with it, and runs the library list queries as raw sqlite3 statements to compare
 * against. generate creates both tables from the models' own schemas and inserts every row inside
 * one transaction, reusing two prepared statements. fillStore initialises the database manager
 * before it reads the store's path and writes the fixture there, then saves one album back through
 * the store. Plain works on a connection the caller must set in db. Its query method reads every
 * column of every row, and grouped, subscriptions and history build the lists from those rows.
 */
#pragma once
// The library database of the benchmarks: 2 000 albums with 50 chapters each (100 000 chapter
// rows) written straight into the store's file with its own table layout, and the library list
// queries as plain sqlite3 statements (every column of every row read out, as a caller of the
// sqlite3 API would).
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "plat/store/object_store.h"
#include "vexo/db/HXADBAlbumChaptersModel.h"
#include "vexo/db/HXADBAlbumModel.h"
#include "vexo/db/HXADatabaseManager.h"

namespace library_db {

constexpr int kAlbums = 2000;
constexpr int kChaptersPerAlbum = 50;

// Steps report SQLITE_DONE or SQLITE_ROW on success, so both pass here like SQLITE_OK, and any
// other code throws with the connection's error text.
inline void check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW)
    throw std::runtime_error(std::string(what) + ": " + sqlite3_errmsg(db));
}

// The index is zero-padded to four digits, so 7 gives "a0007" and 1999 gives "a1999".
inline std::string albumId(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "a%04d", i);
  return buf;
}

// Writes the fixture with the store's own table layout.
inline void generate(const std::string& path) {
  sqlite3* db = nullptr;
  check(sqlite3_open(path.c_str(), &db), db, "open");
  // A single transaction covers the table creation and all 102 000 inserts (2 000 albums and 100
  // 000 chapters).
  check(sqlite3_exec(db, "begin", nullptr, nullptr, nullptr), db, "begin");
  check(sqlite3_exec(db, HXADBAlbumModel::storeSchema().createStatement().c_str(), nullptr, nullptr, nullptr), db, "album");
  check(sqlite3_exec(db, HXADBAlbumChaptersModel::storeSchema().createStatement().c_str(), nullptr, nullptr, nullptr), db,
        "chapter");
  sqlite3_stmt* a = nullptr;
  check(sqlite3_prepare_v2(db,
                           "insert into album (BG_bg_id,BG_bg_createTime,BG_bg_updateTime,BG_ascending,BG_subscribe,"
                           "BG_played,BG_album_id,BG_title,BG_author,BG_teller,BG_cover_url,BG_status,BG_synopsis,"
                           "BG_subscribe_time,BG_played_index,BG_volume,BG_speed,BG_played_pool,BG_downloaded_pool,"
                           "BG_followed_pool) values (?,'2026-01-01 08:00:00.000','2026-01-01 08:00:00.000',1,?,?,?,?,"
                           "'author','teller','https://img.invalid/c.jpg','1','synopsis of the album',?,-1,1.0,1.0,"
                           "'[\n  1,\n  2\n]','[]','[]')",
                           -1, &a, nullptr),
        db, "prepare album");
  sqlite3_stmt* c = nullptr;
  check(sqlite3_prepare_v2(db,
                           "insert into chapter (BG_bg_id,BG_bg_createTime,BG_bg_updateTime,BG_follow,BG_played,"
                           "BG_download,BG_chapter_id,BG_index,BG_title,BG_duration,BG_creator_type,BG_creator_id,"
                           "BG_album_id,BG_play_url,BG_play_time,BG_c_time,BG_t_time,BG_download_path) values (?,"
                           "'2026-01-01 08:00:00.000','2026-01-01 08:00:00.000',?,?,?,?,?,?,1800,'1','42',?,"
                           "'https://media.invalid/x.m4a',?,15000,1800000,?)",
                           -1, &c, nullptr),
        db, "prepare chapter");
  // chapterRow counts on across albums from 1 to 100 000 and serves as each chapter's BG_bg_id and
  // as the input for its flags.
  std::int64_t chapterRow = 0;
  for (int i = 0; i < kAlbums; ++i) {
    const auto id = albumId(i);
    // Every tenth album is played (200 of them) and every seventh is subscribed (i = 0 to 1995,
    // 286 albums); BG_bg_id is i + 1 and the subscribe time grows with i.
    const bool played = i % 10 == 0;
    sqlite3_bind_int64(a, 1, i + 1);
    sqlite3_bind_int(a, 2, i % 7 == 0);
    sqlite3_bind_int(a, 3, played);
    sqlite3_bind_text(a, 4, id.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(a, 5, ("Album " + id).c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int64(a, 6, 1'700'000'000'000 + i);
    check(sqlite3_step(a), db, "album row");
    sqlite3_reset(a);
    for (int k = 1; k <= kChaptersPerAlbum; ++k) {
      ++chapterRow;
      // Every 100th row is followed (1 000 rows) and every 97th is downloaded (1 030 rows); only
      // the first five chapters of a played album are played, 200 × 5 = 1 000 rows.
      const bool follow = chapterRow % 100 == 0;
      const bool download = chapterRow % 97 == 0;
      sqlite3_bind_int64(c, 1, chapterRow);
      sqlite3_bind_int(c, 2, follow);
      sqlite3_bind_int(c, 3, played && k <= 5);
      sqlite3_bind_int(c, 4, download);
      // Chapter id and index are both k, so chapter ids repeat in every album and only BG_bg_id is
      // distinct per row.
      sqlite3_bind_int64(c, 5, k);
      sqlite3_bind_int64(c, 6, k);
      sqlite3_bind_text(c, 7, ("Chapter " + std::to_string(k)).c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(c, 8, id.c_str(), -1, SQLITE_TRANSIENT);
      // 7919 × 100 000 stays under the modulus, so play time rises with chapterRow; row 1 gets 1
      // 700 000 007 919, and the newest chapters belong to the last albums.
      sqlite3_bind_int64(c, 9, 1'700'000'000'000 + (chapterRow * 7919) % 1'000'000'007);
      // Only downloaded rows get a path; the others store an empty string, not NULL.
      sqlite3_bind_text(c, 10, download ? "/data/dche/x.m4a" : "", -1, SQLITE_TRANSIENT);
      check(sqlite3_step(c), db, "chapter row");
      sqlite3_reset(c);
    }
  }
  sqlite3_finalize(a);
  sqlite3_finalize(c);
  check(sqlite3_exec(db, "commit", nullptr, nullptr, nullptr), db, "commit");
  sqlite3_close(db);
}

// The app's database set up and filled with the fixture, its tables prepared by a first write
// as the app's first write of a launch does. The first album's row.
inline HXADBAlbumModel::Ptr fillStore() {
  HXADatabaseManager::sharedManager()->initializeDatabase();
  auto& store = plat::store::ObjectStore::shared();
  generate(store.databasePath().string());
  // albumId(1) is "a0001", the second album generated; a missing row or a failed save throws.
  auto first = HXADBAlbumModel::getAlbumByAlbumId(albumId(1));
  if (!first || !store.saveOrUpdate(*first)) throw std::runtime_error("the fixture's first album cannot be saved");
  return first;
}

// Plain SQL: every column of every row is read out, as a caller of the sqlite3 API would.
struct Plain {
  sqlite3* db = nullptr;
  struct Row {
    std::vector<std::string> texts;
    std::vector<std::int64_t> numbers;
  };
  // Text arguments bind from position 1 in order, and intArg binds after them only when it is 0 or
  // more, so -1 means no integer parameter. Integer and float columns (the floats truncated) go to
  // numbers and text columns go to texts, so an index counts only the columns of that kind. NULL
  // and blob columns are dropped. The loop ends at the first step that is not SQLITE_ROW.
  std::vector<Row> query(const std::string& sql, const std::vector<std::string>& textArgs = {},
                         std::int64_t intArg = -1) {
    sqlite3_stmt* s = nullptr;
    check(sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr), db, "prepare");
    int n = 1;
    for (const auto& t : textArgs) sqlite3_bind_text(s, n++, t.c_str(), -1, SQLITE_TRANSIENT);
    if (intArg >= 0) sqlite3_bind_int64(s, n, intArg);
    std::vector<Row> rows;
    const int columns = sqlite3_column_count(s);
    while (sqlite3_step(s) == SQLITE_ROW) {
      Row r;
      for (int i = 0; i < columns; ++i) {
        switch (sqlite3_column_type(s, i)) {
          case SQLITE_INTEGER: r.numbers.push_back(sqlite3_column_int64(s, i)); break;
          case SQLITE_FLOAT: r.numbers.push_back(static_cast<std::int64_t>(sqlite3_column_double(s, i))); break;
          case SQLITE_TEXT: r.texts.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, i))); break;
          default: break;
        }
      }
      rows.push_back(std::move(r));
    }
    sqlite3_finalize(s);
    return rows;
  }
  // Chapters ordered by play time, grouped by album, each album read, albums sorted.
  std::size_t grouped(const std::string& flag, int limit) {
    auto chapters = query("select * from chapter where " + flag + "=1 order by BG_play_time desc limit ?", {}, limit);
    std::vector<std::string> order;
    std::map<std::string, std::int64_t> first;
    for (auto& c : chapters) {
      const auto& album = c.texts.at(5);  // creation time, update time, title, creator type, creator id, album id
      // emplace succeeds only the first time an album appears, so order holds each album once, in
      // the order of its newest chapter by play time.
      if (first.emplace(album, c.numbers.at(0)).second) order.push_back(album);
    }
    std::size_t albums = 0;
    // One album query runs per distinct album; the sum counts the album rows found.
    for (auto& id : order) albums += query("select * from album where BG_album_id=?", {id}).size();
    std::sort(order.begin(), order.end(), [&](auto& x, auto& y) { return first[x] > first[y]; });
    return albums;
  }
  // Every subscribed album, newest subscription first.
  std::size_t subscriptions() {
    // With the fixture this returns 286 rows.
    return query("select * from album where BG_subscribe=1 order by BG_subscribe_time desc").size();
  }
  std::size_t history() {
    auto albums = query("select * from album where BG_played=1 AND (BG_album_id IS NOT NULL and BG_album_id != '')");
    std::vector<std::pair<std::int64_t, std::size_t>> keys;
    for (std::size_t i = 0; i < albums.size(); ++i) {
      // One chapter query runs per played album; with the fixture that is 200 queries.
      auto chapters = query("select * from chapter where BG_album_id=? and BG_played=1 order by BG_play_time desc",
                            {albums[i].texts.at(2)});
      // An album with no played chapter gets key 0, so it sorts after every album that has one.
      keys.emplace_back(chapters.empty() ? 0 : chapters[0].numbers.at(0), i);
    }
    std::sort(keys.begin(), keys.end(), [](auto& x, auto& y) { return x.first > y.first; });
    return keys.size();
  }
};

}  // namespace library_db
