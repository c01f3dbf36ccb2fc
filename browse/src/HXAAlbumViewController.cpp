/*
 * Creates album pages by id and records a chapter index for the page to jump to.
 */
#include "HXAAlbumViewController.h"

std::shared_ptr<HXAAlbumViewController> HXAAlbumViewController::initWithAlbumId(const std::string& albumId) {
  auto vc = std::make_shared<HXAAlbumViewController>();
  vc->album_id_s_ = albumId;
  return vc;
}

void HXAAlbumViewController::jumpTo(long index) { jump_index_ = index; }
