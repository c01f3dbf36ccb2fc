/*
 * Carries out library deletions chosen on the list screens. Local store updates run on the calling
 * thread, and the matching server requests are queued on the default global queue with their
 * results ignored. Favorites and subscriptions have a local step and a separate send step;
 * downloads and play history are changed locally only. The album id comes from each group's album,
 * or the empty string when there is none.
 */
#include "HXALibraryActions.h"

#include "HXARequestTool.h"
#include "plat/context.h"
#include "plat/json.h"
#include "plat/log.h"
#include "plat/store/object_store.h"

namespace library_actions {

namespace {

plat::Queue& globalQueue() { return plat::Context::current().dispatcher().global(plat::Priority::Default); }

// A failed statement is only logged with the store's last error; nothing is returned, so the
// caller's loop carries on.
void runLogged(const std::string& sql, const std::vector<plat::store::SqlValue>& args, const std::string& what) {
  auto& store = plat::store::ObjectStore::shared();
  if (!store.execute(sql, args)) plat::log("play history: " + what + " not cleared: " + store.lastError());
}

}  // namespace

// Clears follow on each chosen chapter. It returns one note per chapter, carrying the chapter's
// index rather than its chapter_id, for sendFavoriteRemovals.
std::vector<FavoriteNote> removeFavorites(const std::vector<HXAAlbumGroupListState::Chosen>& chosen) {
  std::vector<FavoriteNote> notes;
  for (const auto& c : chosen) {
    const std::string albumId = c.group->album ? c.group->album->album_id.value_or("") : "";
    for (const auto& chapter : c.chapters) {
      HXADBAlbumChaptersModel::updateColumns(albumId, chapter->chapter_id,
                                             [](HXADBAlbumChaptersModel& row) { row.follow = false; });
      notes.push_back({albumId, chapter->index});
    }
  }
  return notes;
}

// An empty list queues no task. The notes are moved into the closure, so the background task owns
// them, and each request sends the index as a JSON string.
void sendFavoriteRemovals(std::vector<FavoriteNote> notes) {
  if (notes.empty()) return;
  globalQueue().async([notes = std::move(notes)] {
    for (const auto& n : notes)
      HXARequestTool::issueFavoriteChapter(n.albumId, plat::Json(std::to_string(n.index)), false,
                                           [](const plat::Json&) {}, [](const std::string&, const std::string&) {});
  });
}

void removeDownloads(const std::vector<HXAAlbumGroupListState::Chosen>& chosen) {
  for (const auto& c : chosen) {
    const std::string albumId = c.group->album ? c.group->album->album_id.value_or("") : "";
    for (const auto& chapter : c.chapters) HXADBAlbumModel::clearChapterDownload(albumId, chapter->chapter_id);
  }
}

// subscribe_time is also reset to 0, which shouldShowUpdateBadge treats as no badge.
void unsubscribe(const std::vector<std::string>& albumIds) {
  for (const auto& id : albumIds) {
    HXADBAlbumModel::updateColumns(id, [](HXADBAlbumModel& row) {
      row.subscribe = false;
      row.subscribe_time = 0;
    });
  }
}

void sendUnsubscribes(std::vector<std::string> albumIds) {
  if (albumIds.empty()) return;
  globalQueue().async([ids = std::move(albumIds)] {
    for (const auto& id : ids)
      HXARequestTool::issueSubscribeAlbum(id, false, [](const plat::Json&) {},
                                          [](const std::string&, const std::string&) {});
  });
}

// Zeroes played and both times for each chosen chapter, and the album's played flag only when
// wholeGroup is set. wholeGroup compares against kept chapters only. Column names come from the
// schemas, while all values are bound as parameters.
void removeHistory(const std::vector<HXAAlbumGroupListState::Chosen>& chosen) {
  const auto& chapters = HXADBAlbumChaptersModel::storeSchema();
  const auto& albums = HXADBAlbumModel::storeSchema();
  const std::string chapterSql = "UPDATE " + chapters.table + " SET " + chapters.column("played") + "=?, " +
                                 chapters.column("c_time") + "=?, " + chapters.column("t_time") + "=? WHERE " +
                                 chapters.column("album_id") + "=? AND " + chapters.column("chapter_id") + "=?";
  const std::string albumSql =
      "UPDATE " + albums.table + " SET " + albums.column("played") + "=? WHERE " + albums.column("album_id") + "=?";
  // The lock is held across every statement, so row edits taken under the same lock elsewhere
  // cannot interleave with the batch.
  std::lock_guard guard(HXADBAlbumChaptersModel::rowEditLock());
  for (const auto& c : chosen) {
    const std::string albumId = c.group->album ? c.group->album->album_id.value_or("") : "";
    for (const auto& chapter : c.chapters)
      runLogged(chapterSql, {std::int64_t{0}, std::int64_t{0}, std::int64_t{0}, albumId, chapter->chapter_id},
                "chapter " + std::to_string(chapter->chapter_id));
    if (c.wholeGroup) runLogged(albumSql, {std::int64_t{0}, albumId}, "album");
  }
}

}  // namespace library_actions
