#pragma once
// What the album page knows and decides, without any view: the album as the service answered,
// the local album row and its marks, the chapter list in its order, the episode filter, the
// generation of the latest sort or filter (the newest one wins), the header fade, and the album
// row writes (each re-reads the row and changes only the page's own fields, so what the player
// saved meanwhile survives). The page owns one and draws from it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vexo/db/HXADBAlbumModel.h"
#include "vexo/models/models.h"

class HXAAlbumPageModel {
 public:
  using ChapterPtr = std::shared_ptr<HXAAlbumChapterItemModel>;
  using Chapters = std::vector<ChapterPtr>;

  // Lists longer than this appear first as their first kBatchRows rows, the rest kBatchDelay
  // seconds later.
  static constexpr std::size_t kBatchRows = 100;
  static constexpr double kBatchDelay = 0.5;
  // The header band below the status bar (navigation band 44 + top content 126) and the fade.
  static constexpr double kNavHeight = 44;
  static constexpr double kTopContentHeight = 126;

  explicit HXAAlbumPageModel(std::string albumId) : album_id(std::move(albumId)) {}

  // Page state ---------------------------------------------------------------------------------
  bool isAscending = true;
  bool isSubscribed = false;
  bool isLoadingChapters = false;
  bool isLoadingAlbum = true;
  std::string album_id;
  std::shared_ptr<HXAAlbumModel> album;
  Chapters sortedchapters;
  Chapters allChapters;
  HXADBAlbumModel::Ptr dbAlbum;
  // The failure message of "album_detail", kept so that actions needing the album can say why.
  std::optional<std::string> albumLoadFailure;

  // Filter conditions of the last confirm (0 none, 1 first choice, 2 second).
  std::optional<std::string> filterStartEpisode, filterEndEpisode;
  std::int64_t filterPlayedState = 0, filterDownloadedState = 0, filterFavoritedState = 0;

  // Adopting a row: none is ignored; otherwise the row, its subscription flag and its order.
  void resetDBAlbum(const HXADBAlbumModel::Ptr& row);
  // The local row of the page's album, adopted when there is one (opening the page).
  void loadLocalRow();

  // Marks --------------------------------------------------------------------------------------
  bool isPlayed(const HXAAlbumChapterItemModel& c) const;
  bool isDownloaded(const HXAAlbumChapterItemModel& c) const;
  bool isLastPlayed(const HXAAlbumChapterItemModel& c) const;
  std::int64_t playedIndex() const { return dbAlbum ? dbAlbum->played_index : -1; }

  // Sorting ------------------------------------------------------------------------------------
  // The chapters by index, increasing or decreasing (a stable copy).
  static Chapters sorted(const Chapters& chapters, bool ascending);
  // A new sort or filter begins: earlier ones that have not shown their result yet are stale.
  std::uint64_t beginListChange() { return ++listGeneration_; }
  bool isCurrentListChange(std::uint64_t generation) const { return generation == listGeneration_; }
  std::uint64_t currentListChange() const { return listGeneration_; }
  // The first row showing that chapter index, or none.
  std::optional<std::size_t> findRowIndexForChapterIndex(std::int64_t chapterIndex) const;

  // Filter -------------------------------------------------------------------------------------
  struct FilterInput {
    std::string startText, endText;
    std::int64_t played = 0, downloaded = 0, favorited = 0;
  };
  enum class FilterOutcome { Applied, RangeRefused };
  // Stores the texts (also when the range is refused) and, when it is not, the states; the kept
  // chapters in the service's order become the shown rows. `favourites` gives the favourite
  // chapter ids of the album when the favourite condition is asked.
  FilterOutcome applyFilter(const FilterInput& input, const std::function<std::set<std::int64_t>()>& favourites);
  void resetFilter();
  // The chapter ids of the album's favourite chapter rows (bound query on the page's album id,
  // with or without an album row).
  std::set<std::int64_t> favouriteChapterIds() const;

  // Header -------------------------------------------------------------------------------------
  // Alpha of the navigation overlay at a vertical content offset.
  static double headerFadeAlpha(double offsetY);

  // Actions ------------------------------------------------------------------------------------
  // The album to play or download: the service's, else the local row's; none with neither.
  std::shared_ptr<HXAAlbumModel> albumForActions() const;

  // Album row writes: with a row held, the stored row is read again, only the page's field
  // changes, it is saved and adopted (the page's flag changes either way). True when saved.
  bool updateDBAlbumAscending(bool ascending);
  bool updateDBAlbumSubscribe(bool subscribe, std::int64_t nowMs);
  // Reads the row again (after others wrote it) and adopts it; the held row stays when there is
  // none stored.
  void refreshDBAlbum();

 private:
  std::uint64_t listGeneration_ = 0;
};
