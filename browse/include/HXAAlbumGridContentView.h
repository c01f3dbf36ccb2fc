#pragma once
// The grid album card: a rounded card with a 60 × 80 cover at the top left, up to three title
// lines and the status beside it, the author line and the info line under it (138 pt of
// content). Hosted by HXAAlbumGridCollectionCell.
#include <memory>
#include <string>

#include "HXAAlbumCardView.h"

class HXAAlbumGridContentView : public HXAAlbumCardView {
 public:
  HXAAlbumGridContentView() : HXAAlbumCardView(Style::Grid) {}
  std::string className() const override { return "HXAAlbumGridContentView"; }
  // initWithFrame:
  static std::shared_ptr<HXAAlbumGridContentView> create(plat::ui::Rect frame = {});
};
using HXAAlbumGridContentViewPtr = std::shared_ptr<HXAAlbumGridContentView>;
