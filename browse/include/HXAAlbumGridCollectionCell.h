#pragma once
// The collection cell of the grid album card (registered as "AlbumGridCell"): the card fills
// the content view; the cell's own layer carries a soft shadow.
#include <memory>
#include <string>

#include "HXAAlbumCardHost.h"
#include "HXAAlbumGridContentView.h"
#include "plat/ui/collection_view.h"

class HXAAlbumGridCollectionCell : public plat::ui::CollectionViewCell, public HXAAlbumCardHost<HXAAlbumGridContentView> {
 public:
  static constexpr const char* kReuseIdentifier = "AlbumGridCell";
  std::string className() const override { return "HXAAlbumGridCollectionCell"; }
  void initWithFrame(plat::ui::Rect frame) override;
  const std::shared_ptr<HXAAlbumGridContentView>& contentViewWrapper() const { return card_; }
  void layoutSubviews() override;
  void prepareForReuse() override;
};
