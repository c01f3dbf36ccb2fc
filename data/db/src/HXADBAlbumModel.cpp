/*
 * Stores album rows in the "album" table and runs the queries over both the album and chapter
 * tables. Each query builds its where clause from the schema's column names with bound arguments.
 * rowsOrEmpty turns a failed query into an empty list. The played, favorite and download views
 * collect chapter rows, attach them to their album rows and order the albums by each album's first
 * attached chapter. Recording or clearing a download edits the chapter row and then the album's
 * downloaded_pool while one holder keeps the row-edit lock.
 */
#include "vexo/db/HXADBAlbumModel.h"

#include <algorithm>
#include <map>

#include "plat/store/object_store.h"
#include "vexo/models/models.h"

using plat::store::Clause;
using plat::store::ObjectStore;
using plat::store::Schema;
using plat::store::SchemaBuilder;

namespace {

// A missing id and an empty id are treated alike.
bool isEmpty(const std::optional<std::string>& s) { return !s || s->empty(); }

const Schema& albums() { return HXADBAlbumModel::storeSchema(); }
const Schema& chapters() { return HXADBAlbumChaptersModel::storeSchema(); }

// Gives 0 when the list is missing or empty, or when its first entry is null. The chapter lists
// used here are fetched with play_time descending, so the front entry is the latest one.
std::int64_t firstPlayTime(const std::optional<HXADBAlbumModel::Chapters>& list) {
  return list && !list->empty() && list->front() ? list->front()->play_time : 0;
}

// Sorts albums by the play_time of the first chapter of the given list, largest first.
void sortByFirstChapter(std::vector<HXADBAlbumModel::Ptr>& rows,
                        std::optional<HXADBAlbumModel::Chapters> HXADBAlbumModel::*list) {
  // stable_sort keeps query order among ties. For example, albums whose lists are empty all score
  // 0 and stay at the end in the order they came.
  std::stable_sort(rows.begin(), rows.end(), [list](const auto& a, const auto& b) {
    return firstPlayTime((*a).*list) > firstPlayTime((*b).*list);
  });
}

// Groups chapter rows by album (skipping rows without an album id), attaches each group to
// its album row and sorts the albums; groups without an album row are dropped.
std::vector<HXADBAlbumModel::Ptr> groupIntoAlbums(const std::vector<HXADBAlbumChaptersModel::Ptr>& rows,
                                                  std::optional<HXADBAlbumModel::Chapters> HXADBAlbumModel::*list) {
  // order keeps the first appearance of each album id, so albums follow the chapter query's order
  // and not the map's sorting by id.
  std::vector<std::string> order;
  std::map<std::string, HXADBAlbumModel::Chapters> groups;
  for (const auto& row : rows) {
    if (isEmpty(row->album_id)) continue;
    // try_emplace adds an empty group only for a new id. Later rows for that album are appended to
    // the existing group.
    auto [it, added] = groups.try_emplace(*row->album_id);
    if (added) order.push_back(*row->album_id);
    it->second.push_back(row);
  }
  std::vector<HXADBAlbumModel::Ptr> out;
  for (const auto& id : order) {
    // One album query per group. An album whose query fails or finds no row is left out, together
    // with its chapters.
    auto found = ObjectStore::shared().findAs<HXADBAlbumModel>({"where " + albums().column("album_id") + "=?", {id}});
    if (!found || found->empty()) continue;
    auto album = found->front();
    // Example: chapters A(play_time 50), B(40), A(30) give order [A, B] and groups A:[50, 30],
    // B:[40]. After the sort, A comes before B.
    album.get()->*list = groups[id];
    out.push_back(album);
  }
  sortByFirstChapter(out, list);
  return out;
}

// Callers cannot tell a failed query from one that matched nothing; both give an empty vector.
template <class R>
std::vector<std::shared_ptr<R>> rowsOrEmpty(const Clause& clause) {
  auto rows = ObjectStore::shared().findAs<R>(clause);
  return rows ? std::move(*rows) : std::vector<std::shared_ptr<R>>{};
}

}  // namespace

const Schema& HXADBAlbumModel::storeSchema() {
  using M = HXADBAlbumModel;
  // Keyed by album_id alone. The field _decsription is stored under that spelling as its column
  // name.
  static const Schema schema = SchemaBuilder<M>("HXADBAlbumModel", "album")
                                   .field("ascending", &M::ascending)
                                   .field("subscribe", &M::subscribe)
                                   .field("played", &M::played)
                                   .field("album_id", &M::album_id)
                                   .field("title", &M::title)
                                   .field("author", &M::author)
                                   .field("teller", &M::teller)
                                   .field("type", &M::type)
                                   .field("cat", &M::cat)
                                   .field("cover_url", &M::cover_url)
                                   .field("status", &M::status)
                                   .field("synopsis", &M::synopsis)
                                   .field("_decsription", &M::_decsription)
                                   .field("count", &M::count)
                                   .field("type_id", &M::type_id)
                                   .field("time", &M::time)
                                   .field("subscribe_time", &M::subscribe_time)
                                   .field("played_index", &M::played_index)
                                   .field("head_time", &M::head_time)
                                   .field("foot_time", &M::foot_time)
                                   .field("volume", &M::volume)
                                   .field("speed", &M::speed)
                                   .field("played_pool", &M::played_pool)
                                   .field("downloaded_pool", &M::downloaded_pool)
                                   .field("followed_pool", &M::followed_pool)
                                   .field("downloadedChapters", &M::downloadedChapters)
                                   .unionKey({"album_id"})
                                   .build();
  return schema;
}

HXADBAlbumModel::Ptr HXADBAlbumModel::getOrCreateDBAlbumWithModel(const std::shared_ptr<HXAAlbumModel>& album) {
  if (!album || isEmpty(album->album_id)) return nullptr;
  auto& store = ObjectStore::shared();
  // A row that a write the file could not take yet holds counts as stored.
  auto stored = store.findByKeyAs<HXADBAlbumModel>({*album->album_id});
  // The lookup failed: null is returned and nothing is inserted, as in the chapter model.
  if (!stored) return nullptr;
  if (*stored) return *stored;

  auto row = newRow(*album);
  // Only called when the lookup ran and found no row.
  store.insert(*row);  // a failed insert is not reported: the row is saved by the caller's next save
  return row;
}

HXADBAlbumModel::Ptr HXADBAlbumModel::newRow(const HXAAlbumModel& album) {
  auto row = std::make_shared<HXADBAlbumModel>();
  row->album_id = album.album_id;
  row->title = album.title;
  row->author = album.author;
  row->teller = album.teller;
  row->type = album.type;
  row->cat = album.cat;
  row->cover_url = album.cover_url;
  row->status = album.status;
  row->synopsis = album.synopsis;
  // The source field _description feeds the stored _decsription column.
  row->_decsription = album._description;
  row->count = album.count;
  // The three pools start as empty vectors rather than absent, so later edits find a list to work
  // on.
  row->played_pool = std::vector<std::int64_t>{};
  row->downloaded_pool = std::vector<std::int64_t>{};
  row->followed_pool = std::vector<std::int64_t>{};
  // -1 means no chapter index has been played yet; volume and speed start at 1.0.
  row->played_index = -1;
  row->ascending = true;
  row->subscribe = false;
  row->subscribe_time = 0;
  row->played = false;
  row->head_time = 0;
  row->foot_time = 0;
  row->volume = 1.0;
  row->speed = 1.0;
  return row;
}

HXADBAlbumModel::Ptr HXADBAlbumModel::getAlbumByAlbumId(const std::optional<std::string>& albumId) {
  if (isEmpty(albumId)) return nullptr;
  const auto& s = albums();
  const auto id = s.column("album_id");
  // The id must equal the argument and be neither NULL nor empty. With "limit 1", only the first
  // row by bg_updateTime descending comes back.
  auto rows = rowsOrEmpty<HXADBAlbumModel>(
      {"where " + id + "=? AND (" + id + " IS NOT NULL and " + id + " != '') order by " + s.column("bg_updateTime") +
           " desc limit 1",
       {*albumId}});
  return rows.empty() ? nullptr : rows.front();
}

std::vector<HXADBAlbumModel::Ptr> HXADBAlbumModel::getAllAlbumPlayedHistoryWithChapters() {
  const auto& s = albums();
  const auto id = s.column("album_id");
  auto rows = rowsOrEmpty<HXADBAlbumModel>(
      {"where " + s.column("played") + "=? AND (" + id + " IS NOT NULL and " + id + " != '')", {std::int64_t{1}}});
  // Each album costs one more chapter query for its played chapters, newest first.
  for (auto& row : rows) row->playedChapters = getPlayedChaptersByAlbumId(row->album_id);
  // Albums are ordered by their most recently played chapter.
  sortByFirstChapter(rows, &HXADBAlbumModel::playedChapters);
  return rows;
}

HXADBAlbumChaptersModel::Ptr HXADBAlbumModel::getLatestPlayedChapterByAlbumId(const std::optional<std::string>& albumId) {
  if (isEmpty(albumId)) return nullptr;
  const auto& s = chapters();
  const auto title = s.column("title");
  auto rows = rowsOrEmpty<HXADBAlbumChaptersModel>(
      {"where " + s.column("album_id") + "=? and " + s.column("played") + "=? and " + title + " IS NOT NULL and " +
           title + " != '' and " + s.column("chapter_id") + " != 0 order by " + s.column("play_time") + " desc limit 1",
       {*albumId, std::int64_t{1}}});
  return rows.empty() ? nullptr : rows.front();
}

HXADBAlbumModel::Chapters HXADBAlbumModel::getPlayedChaptersByAlbumId(const std::optional<std::string>& albumId) {
  if (isEmpty(albumId)) return {};
  const auto& s = chapters();
  return rowsOrEmpty<HXADBAlbumChaptersModel>(
      {"where " + s.column("album_id") + "=? and " + s.column("played") + "=? order by " + s.column("play_time") +
           " desc",
       {*albumId, std::int64_t{1}}});
}

std::vector<HXADBAlbumModel::Ptr> HXADBAlbumModel::getAllAlbumWithFavoritedChapters(std::int32_t limit) {
  const auto& s = chapters();
  Clause clause{"where " + s.column("follow") + "=? order by " + s.column("play_time") + " desc", {std::int64_t{1}}};
  // A limit below 1 means no limit. The limit counts chapter rows, not albums, so "limit 10" can
  // give fewer than 10 albums.
  if (limit >= 1) {
    clause.text += " limit ?";
    clause.args.push_back(std::int64_t{limit});
  }
  // The favorited chapters are attached to each album's playedChapters member.
  return groupIntoAlbums(rowsOrEmpty<HXADBAlbumChaptersModel>(clause), &HXADBAlbumModel::playedChapters);
}

std::vector<HXADBAlbumModel::Ptr> HXADBAlbumModel::getAllAlbumWithDownloadedChapters(std::int32_t limit) {
  const auto& s = chapters();
  // Here the limit is always bound. In SQLite, a negative LIMIT sets no bound and 0 returns no
  // rows.
  Clause clause{"where " + s.column("download") + "=? order by " + s.column("play_time") + " desc limit ?",
                {std::int64_t{1}, std::int64_t{limit}}};
  return groupIntoAlbums(rowsOrEmpty<HXADBAlbumChaptersModel>(clause), &HXADBAlbumModel::downloadedChapters);
}

std::vector<HXADBAlbumModel::Ptr> HXADBAlbumModel::getAllAlbumSubscribedWithChapters() {
  const auto& s = albums();
  return rowsOrEmpty<HXADBAlbumModel>(
      {"where " + s.column("subscribe") + "=? order by " + s.column("subscribe_time") + " desc", {std::int64_t{1}}});
}

HXADBAlbumModel::Ptr HXADBAlbumModel::getAlbumPlayedHistoryWithChaptersByAlbumId(
    const std::optional<std::string>& albumId) {
  if (isEmpty(albumId)) return nullptr;
  const auto& s = albums();
  auto rows = rowsOrEmpty<HXADBAlbumModel>(
      {"where " + s.column("album_id") + "=? and " + s.column("played") + "=?", {*albumId, std::int64_t{1}}});
  if (rows.empty()) return nullptr;
  auto row = rows.front();
  // The played chapters are attached only when the album row itself is marked played.
  row->playedChapters = getPlayedChaptersByAlbumId(albumId);
  return row;
}

HXADBAlbumModel::Chapters HXADBAlbumModel::getAllChaptersByAlbumId(const std::optional<std::string>& albumId,
                                                                   bool ascending) {
  // Chapters come back only when the album row exists, ordered by their index in the chosen
  // direction.
  if (!getAlbumByAlbumId(albumId)) return {};
  const auto& s = chapters();
  return rowsOrEmpty<HXADBAlbumChaptersModel>(
      {"where " + s.column("album_id") + "=? order by " + s.column("index") + (ascending ? " asc" : " desc"),
       {*albumId}});
}

HXADBAlbumModel::Chapters HXADBAlbumModel::getFavoriteChaptersByAlbumId(const std::optional<std::string>& albumId) {
  if (isEmpty(albumId)) return {};
  const auto& s = chapters();
  return rowsOrEmpty<HXADBAlbumChaptersModel>(
      {"where " + s.column("album_id") + "=? and " + s.column("follow") + "=? order by " + s.column("play_time") +
           " desc",
       {*albumId, std::int64_t{1}}});
}

HXADBAlbumModel::Chapters HXADBAlbumModel::getDownloadedChaptersByAlbumId(const std::optional<std::string>& albumId) {
  if (isEmpty(albumId)) return {};
  const auto& s = chapters();
  // Downloaded chapters are ordered by index ascending, unlike the favorites, which go by
  // play_time.
  return rowsOrEmpty<HXADBAlbumChaptersModel>(
      {"where " + s.column("album_id") + "=? and " + s.column("download") + "=? order by " + s.column("index") +
           " asc",
       {*albumId, std::int64_t{1}}});
}

HXADBAlbumModel::Ptr HXADBAlbumModel::updateColumns(const std::string& albumId,
                                                   const std::function<void(HXADBAlbumModel&)>& edit) {
  if (albumId.empty()) return nullptr;
  // The same lock the chapter edits take, so album and chapter read-modify-write cycles do not
  // overlap.
  std::lock_guard guard(HXADBAlbumChaptersModel::rowEditLock());
  auto& store = ObjectStore::shared();
  // As the session sees it: with the columns of writes the file could not take yet.
  auto found = store.findByKeyAs<HXADBAlbumModel>({albumId});
  if (!found || !*found) return nullptr;
  auto row = *found;
  edit(*row);
  // A row the file cannot take yet is kept and written later: the session sees it saved.
  if (store.save(*row) == plat::store::ObjectStore::Saved::Failed) return nullptr;
  return row;
}

HXADBAlbumModel::DownloadRows HXADBAlbumModel::recordChapterDownload(const std::string& albumId,
                                                                     std::int64_t chapterId, const std::string& path) {
  // The lock is held across both updates, so another locking editor cannot run between the chapter
  // flag and the album pool.
  std::lock_guard guard(HXADBAlbumChaptersModel::rowEditLock());
  DownloadRows out;
  out.chapter = HXADBAlbumChaptersModel::updateColumns(albumId, chapterId, [&](HXADBAlbumChaptersModel& row) {
    row.download = true;
    row.download_path = path;
  });
  // With no chapter row, the album is left untouched and out.album stays null.
  if (!out.chapter) return out;
  const auto index = out.chapter->index;
  out.album = updateColumns(albumId, [&](HXADBAlbumModel& row) {
    auto pool = row.downloaded_pool.value_or(std::vector<std::int64_t>{});
    // The pool holds chapter indexes, not ids, with no duplicates. With pool [1, 3], index 3
    // leaves it as it is; index 5 makes [1, 3, 5].
    if (std::find(pool.begin(), pool.end(), index) == pool.end()) pool.push_back(index);
    row.downloaded_pool = std::move(pool);
  });
  return out;
}

HXADBAlbumModel::DownloadRows HXADBAlbumModel::clearChapterDownload(const std::string& albumId, std::int64_t chapterId) {
  std::lock_guard guard(HXADBAlbumChaptersModel::rowEditLock());
  DownloadRows out;
  out.chapter = HXADBAlbumChaptersModel::updateColumns(albumId, chapterId, [](HXADBAlbumChaptersModel& row) {
    row.download = false;
    row.download_path = "";
  });
  if (!out.chapter) return out;
  const auto index = out.chapter->index;
  out.album = updateColumns(albumId, [&](HXADBAlbumModel& row) {
    auto pool = row.downloaded_pool.value_or(std::vector<std::int64_t>{});
    // Removes every copy of the index; an index that is not in the pool changes nothing.
    pool.erase(std::remove(pool.begin(), pool.end(), index), pool.end());
    row.downloaded_pool = std::move(pool);
  });
  return out;
}

std::shared_ptr<HXAAlbumModel> HXADBAlbumModel::toAlbumModel() const {
  auto m = std::make_shared<HXAAlbumModel>();
  m->album_id = album_id;
  m->title = title;
  m->author = author;
  m->teller = teller;
  m->type = type;
  m->cat = cat;
  m->cover_url = cover_url;
  m->status = status;
  m->synopsis = synopsis;
  m->_description = _decsription;
  m->count = count;
  return m;
}
