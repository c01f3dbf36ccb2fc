#pragma once
// The part of a cell that hosts an album card: it keeps its own copies of the album, the badge,
// the edit mode and the selection and passes each on to the card's operation of the same name.
#include <memory>

#include "vexo/models/models.h"

template <class Card>
class HXAAlbumCardHost {
 public:
  virtual ~HXAAlbumCardHost() = default;

  void setAlbumModel(std::shared_ptr<HXAAlbumModel> album) {
    albumModel_ = album;
    card_->setAlbumModel(std::move(album));
  }
  const std::shared_ptr<HXAAlbumModel>& albumModel() const { return albumModel_; }
  void setShowUpdateBadge(bool show) {
    showUpdateBadge_ = show;
    card_->setShowUpdateBadge(show);
  }
  bool showUpdateBadge() const { return showUpdateBadge_; }
  void setIsEditMode(bool edit) {
    isEditMode_ = edit;
    card_->setIsEditMode(edit);
  }
  bool isEditMode() const { return isEditMode_; }
  void setIsSelected(bool selected) {
    isSelected_ = selected;
    card_->setIsSelected(selected);
  }
  // Named apart from the cell's own selection state.
  bool isAlbumSelected() const { return isSelected_; }
  virtual void updateThemeColors() { card_->updateThemeColors(); }

 protected:
  // After the cell's own reuse preparation: the card shows no album and no badge; the cell's
  // values and the card's edit and selection state stay.
  void clearCardForReuse() {
    card_->setAlbumModel(nullptr);
    card_->setShowUpdateBadge(false);
  }

  std::shared_ptr<Card> card_;

 private:
  std::shared_ptr<HXAAlbumModel> albumModel_;
  bool showUpdateBadge_ = false, isEditMode_ = false, isSelected_ = false;
};
