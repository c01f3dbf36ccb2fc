#pragma once
// One album section of the favourite, download and history lists: the stored album row, the
// chapter rows shown under its header (row r >= 1 shows chapters[r - 1]), how many rows the
// database returned before the list capped them, and whether the chapter rows are shown.
#include <cstdint>
#include <memory>
#include <vector>

#include "vexo/db/HXADBAlbumModel.h"

class HXAAlbumGroupModel {
 public:
  static std::shared_ptr<HXAAlbumGroupModel> create() { return std::make_shared<HXAAlbumGroupModel>(); }

  std::shared_ptr<HXADBAlbumModel> album;
  std::vector<std::shared_ptr<HXADBAlbumChaptersModel>> chapters;
  std::int64_t totalChapterCount = 0;
  bool isExpanded = false;
};
