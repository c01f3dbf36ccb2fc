// The batch refresh of an album's chapter rows from the album's chapter list.
#include <algorithm>
#include <mutex>
#include <set>

#include "plat/context.h"
#include "plat/json.h"
#include "plat/store/object_store.h"
#include "vexo/config/HXAAppConfigStore.h"
#include "vexo/db/HXADBAlbumChaptersModel.h"
#include "vexo/models/models.h"

using plat::store::ObjectStore;
using plat::store::SqlValue;

namespace {

// Albums whose refresh runs now (kept in memory only).
struct RunningRefreshes {
  // Kept in the context's state, so the set lasts while that context lives and is not saved.
  std::set<std::string> albums;
};

// Uses "chapter_list_minutes" from the "cache_rules" config when it is a number. Otherwise,
// including when the config is not an object, it falls back to kDefaultChapterListMinutes.
std::int64_t chapterListMinutes() {
  plat::Json rules = HXAAppConfigStore::getConfig("cache_rules");
  if (rules.is_object()) {
    auto it = rules.find("chapter_list_minutes");
    if (it != rules.end() && it->is_number()) return it->get<std::int64_t>();
  }
  return HXADBAlbumChaptersModel::kDefaultChapterListMinutes;
}

// A missing string is bound as SQL NULL.
SqlValue text(const std::optional<std::string>& s) { return s ? SqlValue(*s) : SqlValue(std::monostate{}); }

bool isStored(const HXADBAlbumChaptersModel& row) {
  const auto& s = HXADBAlbumChaptersModel::storeSchema();
  auto n = ObjectStore::shared().count(
      s, {"where " + s.column("album_id") + "=? and " + s.column("chapter_id") + "=?", {text(row.album_id), row.chapter_id}});
  // A count that failed reads as not stored, so that row is included in the slice's save.
  return n && *n > 0;
}

// Saves rows in slices on the main queue with pause seconds between slices, passing success along.
// Example: 25 rows with first size 10 and size 500 save rows 0–9, then after the pause rows 10–24,
// and then call completion.
void saveSlices(std::shared_ptr<std::vector<HXADBAlbumChaptersModel::Ptr>> rows, std::size_t from,
                std::size_t firstBatchSize, std::size_t batchSize, double pause, bool okSoFar,
                std::function<void(bool)> completion) {
  // An empty list calls completion at once with okSoFar.
  if (from >= rows->size()) {
    if (completion) completion(okSoFar);
    return;
  }
  // A size of 0 is raised to 1, so each call moves forward by at least one row.
  std::size_t size = std::max<std::size_t>(1, from == 0 ? firstBatchSize : batchSize);
  std::size_t to = std::min(rows->size(), from + size);
  bool ok;
  {
    // A row made meanwhile (the player started a chapter during a pause) is left as it is: the
    // slice only adds rows, it never writes over one.
    std::lock_guard guard(HXADBAlbumChaptersModel::rowEditLock());
    std::vector<plat::store::RecordPtr> slice;
    for (std::size_t i = from; i < to; ++i) {
      const auto& row = (*rows)[i];
      if (!isStored(*row)) slice.push_back(row);
    }
    // An empty slice counts as success. One failed slice makes the final result false, but later
    // slices still run.
    ok = (slice.empty() || ObjectStore::shared().saveOrUpdate(slice)) && okSoFar;
  }
  if (to >= rows->size()) {
    if (completion) completion(ok);
    return;
  }
  // The lambda captures the rows' shared pointer, which keeps the vector alive until the last
  // slice.
  plat::Context::current().dispatcher().main().after(pause, [=] {
    saveSlices(rows, to, firstBatchSize, batchSize, pause, ok, completion);
  });
}

}  // namespace

// Refreshes only title, duration and creator columns. chapter_id is set to its own value, so the
// follow, played, download and play_time columns of stored rows keep what the user set.
bool HXADBAlbumChaptersModel::batchUpdate(const std::vector<Ptr>& rows, std::size_t batchSize) {
  const auto& s = storeSchema();
  const std::string sql = "UPDATE " + s.table + " SET " + s.column("chapter_id") + " = ?, " + s.column("title") +
                          " = ?, " + s.column("duration") + " = ?, " + s.column("creator_type") + " = ?, " +
                          s.column("creator_id") + " = ? WHERE " + s.column("album_id") + " = ? AND " +
                          s.column("chapter_id") + " = ?";
  bool ok = true;
  // A batch size of 0 would stop the loop from advancing, so it is raised to 1.
  batchSize = std::max<std::size_t>(1, batchSize);
  for (std::size_t from = 0; from < rows.size(); from += batchSize) {
    std::vector<std::vector<SqlValue>> argSets;
    for (std::size_t i = from; i < std::min(rows.size(), from + batchSize); ++i) {
      const auto& r = *rows[i];
      argSets.push_back({r.chapter_id, text(r.title), r.duration, text(r.creator_type), text(r.creator_id),
                         text(r.album_id), r.chapter_id});
    }
    // A failed batch makes the result false, but later batches are still tried.
    ok = ObjectStore::shared().executeBatch(sql, argSets) && ok;
  }
  return ok;
}

void HXADBAlbumChaptersModel::saveBatchWithArray(std::vector<Ptr> rows, std::size_t firstBatchSize,
                                                 std::size_t batchSize, double pause,
                                                 std::function<void(bool ok)> completion) {
  saveSlices(std::make_shared<std::vector<Ptr>>(std::move(rows)), 0, firstBatchSize, batchSize, pause, true,
             std::move(completion));
}

bool HXADBAlbumChaptersModel::saveOrUpdateAllChapters(
    const std::shared_ptr<HXAAlbumModel>& album, const std::vector<std::shared_ptr<HXAAlbumChapterItemModel>>& chapters,
    std::function<void(bool ok)> completion) {
  if (!album || !album->album_id || album->album_id->empty()) return false;
  auto& ctx = plat::Context::current();
  const std::string albumId = *album->album_id;
  // One throttle timestamp per album, in seconds.
  const std::string timestampKey = std::string(kBatchTimestampPrefix) + "chapter" + albumId;
  auto& running = ctx.state<RunningRefreshes>().albums;
  // A refresh already running for this album returns false, and its completion is never called.
  if (running.count(albumId)) return false;
  const std::int64_t now = ctx.clock().wallMs() / 1000;
  auto& prefs = ctx.preferences();
  // Example: at 30 minutes the window is 1800 s. With a stored time of 1000 and now at 2500, the
  // difference of 1500 is under 1800, so the call returns false.
  if (prefs.has(timestampKey) && now - prefs.integerForKey(timestampKey) < chapterListMinutes() * 60) return false;

  const auto& s = storeSchema();
  std::set<std::int64_t> stored;
  // Without the table, no ids are stored and every chapter becomes an insert.
  if (ObjectStore::shared().tableExists(s.table)) {
    auto found = ObjectStore::shared().execute(
        "select " + s.column("chapter_id") + " from " + s.table + " where " + s.column("album_id") + " = ?", {albumId});
    if (!found) return false;  // the database refused: nothing is written
    for (const auto& row : *found) {
      auto it = row.find(s.column("chapter_id"));
      // Only integer chapter ids count as stored.
      if (it != row.end() && std::holds_alternative<std::int64_t>(it->second))
        stored.insert(std::get<std::int64_t>(it->second));
    }
  }

  std::vector<Ptr> updates, inserts;
  std::set<std::int64_t> seen;
  for (const auto& chapter : chapters) {
    // Null chapters are skipped; for a repeated chapter_id, only the first chapter is used.
    if (!chapter || !seen.insert(chapter->chapter_id).second) continue;
    auto row = newRow(albumId, *chapter);
    (stored.count(chapter->chapter_id) ? updates : inserts).push_back(row);
  }

  // The completion lambda clears this mark. saveSlices calls it on every path, including an empty
  // insert list.
  running.insert(albumId);
  // Updates run now on this thread; inserts go in slices on the main queue.
  bool updated = batchUpdate(updates);
  saveBatchWithArray(std::move(inserts), 10, 500, 0.1, [albumId, timestampKey, updated, completion](bool saved) {
    auto& c = plat::Context::current();
    c.state<RunningRefreshes>().albums.erase(albumId);
    bool ok = updated && saved;
    // The timestamp is written only when updates and inserts both succeeded. After a failure, the
    // next call does not have to wait out the window.
    if (ok) {
      c.preferences().setInteger(timestampKey, c.clock().wallMs() / 1000);
      c.preferences().synchronize();
    }
    if (completion) completion(ok);
  });
  // True means the refresh has started; its result arrives through completion.
  return true;
}
