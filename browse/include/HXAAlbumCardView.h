#pragma once
// What the grid card (HXAAlbumGridContentView) and the list card (HXAAlbumListContentView)
// share: one album drawn with its cover, title, author line, status and info line, an update
// badge, and an edit mode that dims the card under a checkbox. The cards only display; taps,
// selection and the badge decision belong to the lists that host them. Their owners call
// updateThemeColors on a theme change.
#include <memory>
#include <string>

#include "HXATopAlignedLabel.h"
#include "plat/ui/controls.h"
#include "vexo/models/models.h"

class HXAAlbumCardView : public plat::ui::View {
 public:
  static constexpr double kEditFadeDuration = 0.25;
  static constexpr const char* kStatusOngoingHex = "#388D5A";
  static constexpr const char* kStatusCompletedHex = "#5B96C5";

  ~HXAAlbumCardView() override;
  std::string className() const override { return "HXAAlbumCardView"; }

  // Stores the album and fills the card (none clears the texts and the cover only).
  void setAlbumModel(std::shared_ptr<HXAAlbumModel> album);
  const std::shared_ptr<HXAAlbumModel>& albumModel() const { return albumModel_; }
  // The red dot shows exactly when on.
  void setShowUpdateBadge(bool show);
  bool showUpdateBadge() const { return showUpdateBadge_; }
  // Acts only on a change: fades the mask and the checkbox in (on) or out (off, then hidden).
  void setIsEditMode(bool edit);
  bool isEditMode() const { return isEditMode_; }
  // The checkbox's image; its visibility follows the edit mode only.
  void setIsSelected(bool selected);
  bool isSelected() const { return isSelected_; }
  void updateThemeColors();

  double coverWidth() const { return coverWidth_; }
  double coverHeight() const { return coverHeight_; }
  // The grid card draws on itself; the list card on cardBgView, which fills it.
  const plat::ui::ViewPtr& cardBgView() const { return cardBg_; }
  const plat::ui::ImageViewPtr& coverImageView() const { return cover_; }
  const plat::ui::ViewPtr& badgeView() const { return badge_; }
  const HXATopAlignedLabelPtr& titleLabel() const { return title_; }
  const plat::ui::ViewPtr& infoContainer() const { return infoContainer_; }
  const plat::ui::LabelPtr& authorLabel() const { return author_; }
  const plat::ui::LabelPtr& statusLabel() const { return status_; }
  const plat::ui::LabelPtr& infoLabel() const { return info_; }
  const plat::ui::ViewPtr& editMaskView() const { return editMask_; }
  const plat::ui::ImageViewPtr& checkboxImageView() const { return checkbox_; }

  void layoutSubviews() override;

 protected:
  enum class Style { Grid, List };
  explicit HXAAlbumCardView(Style style);
  // initWithFrame: the cover size, then the subviews and their look.
  void build(plat::ui::Rect frame);

 private:
  void updateUI();
  void updateEditModeUI();
  void updateCheckboxState();
  void loadCover();
  plat::ui::Color statusColor() const;
  // The view the parts lie on: the card (grid) or cardBgView (list).
  plat::ui::View& surface() { return cardBg_ ? *cardBg_ : *this; }

  Style style_;
  double coverWidth_ = 0, coverHeight_ = 0;
  std::shared_ptr<HXAAlbumModel> albumModel_;
  bool showUpdateBadge_ = false, isEditMode_ = false, isSelected_ = false;
  plat::ui::ViewPtr cardBg_;
  plat::ui::ImageViewPtr cover_;
  plat::ui::ViewPtr badge_;
  HXATopAlignedLabelPtr title_;
  plat::ui::ViewPtr infoContainer_;
  plat::ui::LabelPtr author_, status_, info_;
  plat::ui::ViewPtr editMask_;
  plat::ui::ImageViewPtr checkbox_;
};
