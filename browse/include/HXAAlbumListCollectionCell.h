#pragma once
// The collection cell of the list album card: the card fills the content view.
#include <memory>
#include <string>

#include "HXAAlbumCardHost.h"
#include "HXAAlbumListContentView.h"
#include "plat/ui/collection_view.h"

class HXAAlbumListCollectionCell : public plat::ui::CollectionViewCell, public HXAAlbumCardHost<HXAAlbumListContentView> {
 public:
  std::string className() const override { return "HXAAlbumListCollectionCell"; }
  void initWithFrame(plat::ui::Rect frame) override;
  const std::shared_ptr<HXAAlbumListContentView>& albumContentView() const { return card_; }
  void layoutSubviews() override;
  void prepareForReuse() override;
};
