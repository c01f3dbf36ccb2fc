#pragma once
// The stored row of one album, table "album", keyed by album_id, and the library queries.
// Every query returns fresh rows; a caller changes its copy and saves the whole row with
// plat::store::ObjectStore::shared().saveOrUpdate(row).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plat/store/record.h"
#include "vexo/db/HXADBAlbumChaptersModel.h"

class HXAAlbumModel;

class HXADBAlbumModel : public plat::store::Record {
 public:
  using Ptr = std::shared_ptr<HXADBAlbumModel>;
  using Chapters = std::vector<HXADBAlbumChaptersModel::Ptr>;

  static const plat::store::Schema& storeSchema();
  const plat::store::Schema& schema() const override { return storeSchema(); }
  std::string className() const override { return "HXADBAlbumModel"; }

  // The album's row, made from the album and inserted when missing; an existing row is
  // returned unchanged. None when the lookup fails in the database or the album has no id.
  static Ptr getOrCreateDBAlbumWithModel(const std::shared_ptr<HXAAlbumModel>& album);
  // A new, unsaved row of the album as getOrCreate makes it.
  static Ptr newRow(const HXAAlbumModel& album);
  // The row with this id (the most recently updated), or none.
  static Ptr getAlbumByAlbumId(const std::optional<std::string>& albumId);
  // Played albums, each with playedChapters, newest first-chapter play_time first.
  static std::vector<Ptr> getAllAlbumPlayedHistoryWithChapters();
  // The chapter played last (with a title and a chapter id), or none.
  static HXADBAlbumChaptersModel::Ptr getLatestPlayedChapterByAlbumId(const std::optional<std::string>& albumId);
  // Played chapters of an album, newest play_time first.
  static Chapters getPlayedChaptersByAlbumId(const std::optional<std::string>& albumId);
  // The newest `limit` favourite chapters (limit < 1: all), grouped into their album rows'
  // playedChapters; albums without a row are left out.
  static std::vector<Ptr> getAllAlbumWithFavoritedChapters(std::int32_t limit);
  // As above over downloaded chapters, always limited, into downloadedChapters.
  static std::vector<Ptr> getAllAlbumWithDownloadedChapters(std::int32_t limit);
  // Subscribed albums, newest subscription first.
  static std::vector<Ptr> getAllAlbumSubscribedWithChapters();

  // The album's row when it is marked played, with its played chapters; none for an absent or
  // empty id or an album not played.
  static Ptr getAlbumPlayedHistoryWithChaptersByAlbumId(const std::optional<std::string>& albumId);
  // Every chapter row of an album that has a row, by index (ascending or descending); empty
  // for an absent or empty id or an album without a row.
  static Chapters getAllChaptersByAlbumId(const std::optional<std::string>& albumId, bool ascending);
  // Favourite chapters of an album, newest play_time first.
  static Chapters getFavoriteChaptersByAlbumId(const std::optional<std::string>& albumId);
  // Downloaded chapters of an album, by index.
  static Chapters getDownloadedChaptersByAlbumId(const std::optional<std::string>& albumId);

  // Reads the album row afresh, lets `edit` change the caller's columns and saves it (under the
  // row-edit lock, see HXADBAlbumChaptersModel::updateColumns). The saved row (also when kept
  // for later by the store), or none when the row does not exist or the store fails.
  static Ptr updateColumns(const std::string& albumId, const std::function<void(HXADBAlbumModel&)>& edit);

  // The two rows a chapter download lives in, as saved (either may be none when missing).
  struct DownloadRows {
    HXADBAlbumChaptersModel::Ptr chapter;
    Ptr album;
  };
  // Records a finished download: the chapter row's download YES and download_path, and the
  // chapter's index added once to its album row's downloaded_pool. Each row is read afresh and
  // only those columns change. Nothing without a stored chapter row.
  static DownloadRows recordChapterDownload(const std::string& albumId, std::int64_t chapterId,
                                            const std::string& path);
  // Clears a download: the chapter row's download NO and download_path "", its index removed
  // from the album row's downloaded_pool. The file itself is left alone.
  static DownloadRows clearChapterDownload(const std::string& albumId, std::int64_t chapterId);

  // A new album model with the descriptive fields copied (no fix-up runs).
  std::shared_ptr<HXAAlbumModel> toAlbumModel() const;

  // Stored fields, in column order.
  bool ascending = false;
  bool subscribe = false;
  bool played = false;
  std::optional<std::string> album_id;
  std::optional<std::string> title;
  std::optional<std::string> author;
  std::optional<std::string> teller;
  std::optional<std::string> type;
  std::optional<std::string> cat;
  std::optional<std::string> cover_url;
  std::optional<std::string> status;
  std::optional<std::string> synopsis;
  std::optional<std::string> _decsription;
  std::optional<std::string> count;
  std::optional<std::string> type_id;
  std::optional<std::string> time;
  std::int64_t subscribe_time = 0;  // ms since 1970
  std::int64_t played_index = 0;
  std::int64_t head_time = 0;  // ms
  std::int64_t foot_time = 0;  // ms
  double volume = 0;
  double speed = 0;
  std::optional<std::vector<std::int64_t>> played_pool;
  std::optional<std::vector<std::int64_t>> downloaded_pool;
  std::optional<std::vector<std::int64_t>> followed_pool;
  std::optional<Chapters> downloadedChapters;

  // In memory only: the chapters attached by the history and favourites queries.
  std::optional<Chapters> playedChapters;
};
