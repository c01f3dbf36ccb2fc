#pragma once
// The stored row of one chapter of one album, table "chapter", keyed by album_id + chapter_id.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "plat/store/object_store.h"
#include "plat/store/record.h"

class HXAAlbumModel;
class HXAAlbumChapterItemModel;

class HXADBAlbumChaptersModel : public plat::store::Record {
 public:
  using Ptr = std::shared_ptr<HXADBAlbumChaptersModel>;

  static const plat::store::Schema& storeSchema();
  const plat::store::Schema& schema() const override { return storeSchema(); }
  std::string className() const override { return "HXADBAlbumChaptersModel"; }

  // The chapter's row, made and inserted when missing (play_url from playUrl, play_time now);
  // an existing row is returned unchanged. None when the lookup fails in the database, so that
  // no caller saves a fresh row over the stored one, and for an album without an id.
  static Ptr getOrCreateDBAlbumChapterWithModel(const std::shared_ptr<HXAAlbumModel>& album,
                                                const std::shared_ptr<HXAAlbumChapterItemModel>& chapter,
                                                const std::optional<std::string>& playUrl);

  // Reads the row of (albumId, chapterId) afresh, lets `edit` change the caller's columns and
  // saves it, so that columns other writers set meanwhile are kept. Every such edit of an album
  // or chapter row holds rowEditLock() from the read to the save. The saved row (also when the
  // file cannot take it yet: the store keeps it and writes it later), or none when the row does
  // not exist or the store fails.
  static Ptr updateColumns(const std::string& albumId, std::int64_t chapterId,
                           const std::function<void(HXADBAlbumChaptersModel&)>& edit);

  // The lock of every read-modify-write of album and chapter rows, and of the swap of the whole
  // database file (a restore): an edit runs wholly before or wholly after a swap, so rows read
  // from the old file are never written into the new one. Recursive; taken before the store's
  // own lock. It counts the threads waiting for it (tests wait for a thread to be held there).
  class RowEditLock {
   public:
    void lock();
    void unlock() { mu_.unlock(); }
    bool try_lock() { return mu_.try_lock(); }
    int waiting() const { return waiting_.load(); }

   private:
    std::recursive_mutex mu_;
    std::atomic<int> waiting_{0};
  };
  static RowEditLock& rowEditLock();

  // The album and chapter row writes made on this thread while one lives reach the file in one
  // commit (a chapter start writes both rows several times). It holds rowEditLock() first, in
  // the order every row edit takes the two locks. With Commit::Background the commit is made
  // off the calling thread (see ObjectStore::WriteBatch); the next store operation waits for it.
  class RowWriteBatch {
   public:
    explicit RowWriteBatch(plat::store::ObjectStore::Commit commit = plat::store::ObjectStore::Commit::Now);

   private:
    std::lock_guard<RowEditLock> rows_;
    plat::store::ObjectStore::WriteBatch store_;
  };

  // A new, unsaved row of the chapter as getOrCreate makes it (no play URL, play_time now).
  static Ptr newRow(const std::string& albumId, const HXAAlbumChapterItemModel& chapter);
  // A new chapter model with chapter_id, index, title, duration, creator_type, creator_id.
  std::shared_ptr<HXAAlbumChapterItemModel> toChapterItemModel() const;

  // Batch refresh of an album's chapter rows from its chapter list: existing rows get the
  // list's chapter_id, title, duration, creator_type and creator_id (bound values, 500 to a
  // transaction), missing rows are made as getOrCreate makes them and saved in slices (10
  // first, then 500) with a pause between slices on the current queue. Runs at most once per
  // "chapter_list_minutes" of the configuration's "cache_rules" (default 1440) for an album,
  // and never twice at once; false (and no completion) when refused. The completion gets
  // whether every write succeeded. The time of the last refresh is kept in the preferences
  // under kBatchTimestampPrefix + "chapter" + album id.
  static bool saveOrUpdateAllChapters(const std::shared_ptr<HXAAlbumModel>& album,
                                      const std::vector<std::shared_ptr<HXAAlbumChapterItemModel>>& chapters,
                                      std::function<void(bool ok)> completion = nullptr);
  // Updates the descriptive columns of the rows' stored twins (same album and chapter id),
  // `batchSize` rows to a transaction. False when a transaction failed.
  static bool batchUpdate(const std::vector<Ptr>& rows, std::size_t batchSize = 500);
  // Saves the rows in slices (firstBatchSize, then batchSize) with `pause` seconds between
  // slices on the main queue, leaving out rows stored meanwhile; the completion gets whether
  // every slice was saved.
  static void saveBatchWithArray(std::vector<Ptr> rows, std::size_t firstBatchSize, std::size_t batchSize,
                                 double pause, std::function<void(bool ok)> completion);
  static constexpr const char* kBatchStatusPrefix = "HXADataSync_Status_";
  static constexpr const char* kBatchTimestampPrefix = "HXADataSync_Timestamp_";
  static constexpr std::int64_t kDefaultChapterListMinutes = 1440;
  std::string durationLabel() const;

  // Stored fields, in column order.
  bool follow = false;
  bool played = false;
  bool download = false;
  std::int64_t chapter_id = 0;
  std::int64_t index = 0;
  std::optional<std::string> title;
  std::int64_t duration = 0;  // seconds
  std::optional<std::string> creator_type;
  std::optional<std::string> creator_id;
  std::optional<std::string> album_id;
  std::optional<std::string> play_url;
  std::int64_t play_time = 0;  // ms since 1970
  std::int64_t c_time = 0;     // position, ms
  std::int64_t t_time = 0;     // length, ms
  std::optional<std::string> download_path;
};
