#pragma once
// The list state of one podcast sub-tab, apart from its view: the whole ranked list, the prefix
// shown so far (pages of 50, added as the listener reaches the end) and skeleton mode.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vexo/models/models.h"

class HXAPodcastTabPages {
 public:
  static constexpr std::int64_t kPageSize = 50;
  static constexpr std::int64_t kSkeletonCells = 5;
  using Albums = std::vector<std::shared_ptr<HXAAlbumModel>>;

  const Albums& allData() const { return all_; }
  const Albums& displayedData() const { return displayed_; }
  std::int64_t currentPage() const { return currentPage_; }
  bool isSkeletonLoading() const { return skeleton_; }
  // album_id of the first album of the whole list, "" when there is none.
  std::string firstAlbumId() const;

  // Leaves skeleton mode and shows the first page of the new list.
  void replaceAll(Albums albums);
  // Appends the next page; answers whether albums remain after it (NO, and no change, once
  // everything is shown).
  bool loadNextPage();
  // Enters skeleton mode, only while nothing is shown; answers whether it did.
  bool enterSkeleton();
  // The placeholder cells show: skeleton mode with nothing shown.
  bool showsSkeleton() const { return skeleton_ && displayed_.empty(); }
  std::int64_t itemCount() const;
  // Everything is shown and there was something to show.
  bool allShown() const;

 private:
  Albums all_, displayed_;
  std::int64_t currentPage_ = 0;
  bool skeleton_ = false;
};
