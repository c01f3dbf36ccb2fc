/*
 * Stores chapter rows in the "chapter" table and edits them. The schema is built once and keys
 * each row by album_id plus chapter_id. getOrCreate looks a row up by that key and inserts a row
 * built by newRow only when the lookup ran and found nothing. updateColumns does find, edit and
 * save while holding the shared row-edit lock. The album model's edit methods and the batch slices
 * take the same lock, so their read-modify-write cycles on rows do not overlap.
 */
#include "vexo/db/HXADBAlbumChaptersModel.h"

#include "plat/context.h"
#include "plat/store/object_store.h"
#include "vexo/models/models.h"

using plat::store::ObjectStore;
using plat::store::Schema;
using plat::store::SchemaBuilder;

const Schema& HXADBAlbumChaptersModel::storeSchema() {
  using M = HXADBAlbumChaptersModel;
  // A function-local static, so the schema is built on first use. The two-part key lets the same
  // chapter_id sit in two albums as separate rows.
  static const Schema schema = SchemaBuilder<M>("HXADBAlbumChaptersModel", "chapter")
                                   .field("follow", &M::follow)
                                   .field("played", &M::played)
                                   .field("download", &M::download)
                                   .field("chapter_id", &M::chapter_id)
                                   .field("index", &M::index)
                                   .field("title", &M::title)
                                   .field("duration", &M::duration)
                                   .field("creator_type", &M::creator_type)
                                   .field("creator_id", &M::creator_id)
                                   .field("album_id", &M::album_id)
                                   .field("play_url", &M::play_url)
                                   .field("play_time", &M::play_time)
                                   .field("c_time", &M::c_time)
                                   .field("t_time", &M::t_time)
                                   .field("download_path", &M::download_path)
                                   .unionKey({"album_id", "chapter_id"})
                                   .build();
  return schema;
}

HXADBAlbumChaptersModel::Ptr HXADBAlbumChaptersModel::getOrCreateDBAlbumChapterWithModel(
    const std::shared_ptr<HXAAlbumModel>& album, const std::shared_ptr<HXAAlbumChapterItemModel>& chapter,
    const std::optional<std::string>& playUrl) {
  // Without an album id there is no key to look up, so nothing is made.
  if (!album || !chapter || !album->album_id || album->album_id->empty()) return nullptr;
  auto& store = ObjectStore::shared();
  // A row that a write the file could not take yet holds counts as stored.
  auto stored = store.findByKeyAs<HXADBAlbumChaptersModel>({*album->album_id, chapter->chapter_id});
  // The outer optional is empty when the lookup itself failed. No row is inserted then, so a
  // failed read cannot add a duplicate; an inner null means the key was not found.
  if (!stored) return nullptr;
  if (*stored) return *stored;

  // Only play_url comes from the caller; newRow copies every other column from the chapter or sets
  // its default.
  auto row = newRow(*album->album_id, *chapter);
  row->play_url = playUrl;
  store.insert(*row);  // a failed insert is not reported: the row is saved by the caller's next save
  return row;
}

HXADBAlbumChaptersModel::Ptr HXADBAlbumChaptersModel::newRow(const std::string& albumId,
                                                           const HXAAlbumChapterItemModel& chapter) {
  auto row = std::make_shared<HXADBAlbumChaptersModel>();
  row->album_id = albumId;
  row->chapter_id = chapter.chapter_id;
  row->index = chapter.index;
  row->title = chapter.title;
  row->duration = chapter.duration;
  row->creator_type = chapter.creator_type;
  row->creator_id = chapter.creator_id;
  row->follow = false;
  // The creation time in wall-clock milliseconds. The played, favorite and download lists sort on
  // play_time, so a new row sorts as the latest.
  row->play_time = plat::Context::current().clock().wallMs();
  row->played = false;
  row->c_time = 0;
  row->t_time = 0;
  row->download = false;
  row->download_path = "";
  return row;
}

std::shared_ptr<HXAAlbumChapterItemModel> HXADBAlbumChaptersModel::toChapterItemModel() const {
  auto item = std::make_shared<HXAAlbumChapterItemModel>();
  item->chapter_id = chapter_id;
  item->index = index;
  item->title = title;
  item->duration = duration;
  item->creator_type = creator_type;
  item->creator_id = creator_id;
  return item;
}

std::string HXADBAlbumChaptersModel::durationLabel() const { return HXADurationText(duration); }

HXADBAlbumChaptersModel::RowEditLock& HXADBAlbumChaptersModel::rowEditLock() {
  // One lock for the whole process, shared by every caller of rowEditLock().
  static RowEditLock lock;
  return lock;
}

void HXADBAlbumChaptersModel::RowEditLock::lock() {
  // A free lock is taken at once. Only a caller that has to block counts in waiting_ while it
  // waits.
  if (mu_.try_lock()) return;
  waiting_.fetch_add(1);
  mu_.lock();
  waiting_.fetch_sub(1);
}

HXADBAlbumChaptersModel::RowWriteBatch::RowWriteBatch(ObjectStore::Commit commit)
    : rows_(rowEditLock()), store_(ObjectStore::shared(), commit) {}

HXADBAlbumChaptersModel::Ptr HXADBAlbumChaptersModel::updateColumns(
    const std::string& albumId, std::int64_t chapterId, const std::function<void(HXADBAlbumChaptersModel&)>& edit) {
  // An empty album id cannot match a key, so it returns at once without taking the lock.
  if (albumId.empty()) return nullptr;
  // The lock is held across find, edit and save. Without it, two edits to one row could each read
  // the old columns, and the later save would drop the other's change.
  std::lock_guard guard(rowEditLock());
  auto& store = ObjectStore::shared();
  // As the session sees it: with the columns of writes the file could not take yet.
  auto found = store.findByKeyAs<HXADBAlbumChaptersModel>({albumId, chapterId});
  // Null both when the lookup failed and when no row exists; this method never creates a row.
  if (!found || !*found) return nullptr;
  auto row = *found;
  edit(*row);
  // A row the file cannot take yet is kept and written later: the session sees it saved.
  if (store.save(*row) == ObjectStore::Saved::Failed) return nullptr;
  return row;
}
