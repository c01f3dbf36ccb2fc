#pragma once
// The album page: header, chapter list, filter, downloads, subscribe and play. Opened with an
// album id by the cards, rows, search, the lists and the player.
#include <memory>
#include <string>

#include "HXABaseViewController.h"

class HXAAlbumViewController : public HXABaseViewController {
 public:
  // initWithAlbumId:
  static std::shared_ptr<HXAAlbumViewController> initWithAlbumId(const std::string& albumId);
  std::string className() const override { return "HXAAlbumViewController"; }

  const std::string& album_id_s() const { return album_id_s_; }
  // The chapter index the list scrolls to once it is loaded (−1: none).
  void setJump_index(long index) { jump_index_ = index; }
  long jump_index() const { return jump_index_; }
  // Scrolls the list to a chapter index.
  void jumpTo(long index);

 private:
  std::string album_id_s_;
  long jump_index_ = -1;
};
