#pragma once
// The list album card: a compact rounded row with a soft shadow, a 45 × 60 cover at the left
// and three lines beside it (title; author with the status at its right end; info line).
// Hosted by HXAAlbumListCollectionCell and HXAAlbumListTableViewCell (76 pt rows fit it).
#include <memory>
#include <string>

#include "HXAAlbumCardView.h"

class HXAAlbumListContentView : public HXAAlbumCardView {
 public:
  HXAAlbumListContentView() : HXAAlbumCardView(Style::List) {}
  std::string className() const override { return "HXAAlbumListContentView"; }
  // initWithFrame:
  static std::shared_ptr<HXAAlbumListContentView> create(plat::ui::Rect frame = {});
};
using HXAAlbumListContentViewPtr = std::shared_ptr<HXAAlbumListContentView>;
