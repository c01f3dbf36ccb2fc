/*
 * Clears the network cache and resets the play, download and play-setting columns in the album and
 * chapter tables of the shared object store, and can also empty the library tables. realCleanCache
 * sends each kind to its clearing. For the play and download kinds it first asks the player to
 * drop its own cache, then blanks the columns. Every column update goes through run.
 */
#include "HXACacheCleaner.h"

#include <cstdint>
#include <vector>

#include "HXAAppManager.h"
#include "HXARequestTool.h"
#include "HXAScreens.h"
#include "plat/log.h"
#include "plat/store/object_store.h"
#include "plat/strings.h"
#include "vexo/db/HXADBAlbumChaptersModel.h"
#include "vexo/db/HXADBAlbumModel.h"
#include "vexo/db/HXADBSearchModel.h"

using plat::store::ObjectStore;
using plat::store::SqlValue;

namespace cache_cleaner {

namespace {

constexpr const char* kClearAlbumPlay = "UPDATE album set BG_played=?, BG_played_pool=?";
constexpr const char* kClearChapterPlay =
    "UPDATE chapter set BG_played=?, BG_play_url=?, BG_play_time=?, BG_c_time=?, BG_t_time=?";
constexpr const char* kClearAlbumDownloads = "UPDATE album SET BG_downloaded_pool=?";
constexpr const char* kClearChapterDownloads = "UPDATE chapter SET BG_download=?, BG_download_path=?";
constexpr const char* kResetPlaySettings = "UPDATE album set BG_head_time=?, BG_foot_time=?, BG_volume=?, BG_speed=?";

// A table the store lacks is skipped without a message, so cleaning before any album was stored
// does nothing. A failed statement is only logged, and callers never learn of it.
void run(const std::string& table, const char* sql, const std::vector<SqlValue>& args) {
  auto& store = ObjectStore::shared();
  if (!store.tableExists(table)) return;
  if (!store.execute(sql, args)) plat::log(plat::str::fmt("❌ 清理缓存语句失败: %@", store.lastError()));
}

// Builds the album schema's stored value for an empty list in the named pool column, so the
// argument takes the same form the column holds.
SqlValue emptyPool(const char* field) {
  return ObjectStore::columnValue(HXADBAlbumModel::storeSchema(), field, std::vector<std::int64_t>{});
}

const std::string& albumTable() { return HXADBAlbumModel::storeSchema().table; }
const std::string& chapterTable() { return HXADBAlbumChaptersModel::storeSchema().table; }

}  // namespace

// A kind that matches none of the three constants does nothing.
void realCleanCache(const std::string& kind) {
  if (kind == kNetwork) {
    HXARequestTool::cleanNetworkCache();
  } else if (kind == kPlay) {
    HXAScreens::current().playerTask(HXAScreens::PlayerTask::ClearPlayCache);
    clearPlayColumns();
  } else if (kind == kDownload) {
    HXAScreens::current().playerTask(HXAScreens::PlayerTask::ClearDownloadCache);
    clearDownloadColumns();
  }
}

void clearPlayColumns() {
  const SqlValue no = std::int64_t{0};
  run(albumTable(), kClearAlbumPlay, {no, emptyPool("played_pool")});
  // The arguments follow the placeholders of kClearChapterPlay in order: played is 0, the play URL
  // is emptied, and the three times are 0.
  run(chapterTable(), kClearChapterPlay, {no, std::string(), no, no, no});
}

void clearDownloadColumns() {
  run(albumTable(), kClearAlbumDownloads, {emptyPool("downloaded_pool")});
  run(chapterTable(), kClearChapterDownloads, {std::int64_t{0}, std::string()});
}

void resetPlaySettingsColumns() {
  const auto& schema = HXADBAlbumModel::storeSchema();
  // Head and foot times go back to 0, and volume and speed go back to 1.0, each encoded the way
  // the album schema stores that column.
  run(albumTable(), kResetPlaySettings,
      {std::int64_t{0}, std::int64_t{0}, ObjectStore::columnValue(schema, "volume", 1.0),
       ObjectStore::columnValue(schema, "speed", 1.0)});
}

// Unlike the column resets, this deletes every row of the album, chapter and search tables.
void clearLibraryTables() {
  auto& store = ObjectStore::shared();
  store.deleteAll(HXADBAlbumModel::storeSchema());
  store.deleteAll(HXADBAlbumChaptersModel::storeSchema());
  store.deleteAll(HXADBSearchModel::storeSchema());
}

}  // namespace cache_cleaner
