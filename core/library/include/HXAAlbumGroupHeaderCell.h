#pragma once
// The header row of an album group (registered as "AlbumGroupHeaderCell"): cover, title, author,
// status badge, expand chevron and play button; a checkbox at the left in edit mode. It only
// draws and reports taps to its delegate; the owning list decides what every tap does.
#include <cstdint>
#include <memory>
#include <string>

#include "plat/ui/controls.h"
#include "plat/ui/table_view.h"
#include "vexo/db/HXADBAlbumModel.h"

class HXAAlbumGroupHeaderCell;

// Every operation is optional: the defaults do nothing.
class HXAAlbumGroupHeaderCellDelegate {
 public:
  virtual ~HXAAlbumGroupHeaderCellDelegate() = default;
  virtual void albumGroupHeaderCellDidTapPlayButton(HXAAlbumGroupHeaderCell&, const std::shared_ptr<HXADBAlbumModel>&) {}
  virtual void albumGroupHeaderCellDidTapExpandButton(HXAAlbumGroupHeaderCell&, const std::shared_ptr<HXADBAlbumModel>&) {}
  virtual void albumGroupHeaderCellDidTapDetailButton(HXAAlbumGroupHeaderCell&, const std::shared_ptr<HXADBAlbumModel>&) {}
  virtual void albumGroupHeaderCellDidTapCheckbox(HXAAlbumGroupHeaderCell&, const std::shared_ptr<HXADBAlbumModel>&,
                                                  bool /*isSelected*/) {}
};

class HXAAlbumGroupHeaderCell : public plat::ui::TableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "AlbumGroupHeaderCell";
  static constexpr double kEditShift = 30;
  static constexpr const char* kOngoingHex = "#FF9500";
  static constexpr const char* kCompletedHex = "#34C759";

  std::string className() const override { return "HXAAlbumGroupHeaderCell"; }
  static std::shared_ptr<HXAAlbumGroupHeaderCell> create(
      plat::ui::TableViewCellStyle style = plat::ui::TableViewCellStyle::Default, std::string reuseIdentifier = {});
  void initWithStyle(plat::ui::TableViewCellStyle style, const std::string& reuseIdentifier) override;

  void setDelegate(std::weak_ptr<HXAAlbumGroupHeaderCellDelegate> d) { delegate_ = std::move(d); }
  void setAlbumModel(std::shared_ptr<HXADBAlbumModel> album);
  const std::shared_ptr<HXADBAlbumModel>& albumModel() const { return album_; }
  // Turns the chevron (π when expanded) over 0.3 s.
  void setIsExpanded(bool expanded);
  bool isExpanded() const { return isExpanded_; }
  void setChapterCount(std::int64_t n) { chapterCount_ = n; }
  std::int64_t chapterCount() const { return chapterCount_; }
  void setIsEditMode(bool edit) { isEditMode_ = edit; }
  bool isEditMode() const { return isEditMode_; }
  // Content 30 pt right, checkbox opaque, play button at 0.3 in edit mode; laid out at once.
  void setEditMode(bool edit, bool animated);
  void setIsHeaderSelected(bool selected);
  bool isHeaderSelected() const { return isHeaderSelected_; }
  void updateThemeColors();

  const plat::ui::ViewPtr& checkboxView() const { return checkboxView_; }
  const plat::ui::ImageViewPtr& checkboxImageView() const { return checkboxImage_; }
  const plat::ui::ViewPtr& contentContainer() const { return container_; }
  const plat::ui::ButtonPtr& coverButton() const { return coverButton_; }
  const plat::ui::ImageViewPtr& coverImageView() const { return coverImage_; }
  const plat::ui::ButtonPtr& middleAreaButton() const { return middleButton_; }
  const plat::ui::LabelPtr& titleLabel() const { return title_; }
  const plat::ui::LabelPtr& authorLabel() const { return author_; }
  const plat::ui::LabelPtr& statusLabel() const { return status_; }
  const plat::ui::ButtonPtr& expandButton() const { return expandButton_; }
  const plat::ui::ButtonPtr& playButton() const { return playButton_; }
  const plat::ui::ViewPtr& separatorLine() const { return separator_; }

  void layoutSubviews() override;

 private:
  void updateCheckbox();
  void checkboxTapped();

  std::weak_ptr<HXAAlbumGroupHeaderCellDelegate> delegate_;
  std::shared_ptr<HXADBAlbumModel> album_;
  bool isExpanded_ = false, isEditMode_ = false, isHeaderSelected_ = false;
  std::int64_t chapterCount_ = 0;
  plat::ui::ViewPtr checkboxView_;
  plat::ui::ImageViewPtr checkboxImage_;
  plat::ui::ViewPtr container_;
  plat::ui::ButtonPtr coverButton_;
  plat::ui::ImageViewPtr coverImage_;
  plat::ui::ButtonPtr middleButton_;
  plat::ui::LabelPtr title_;
  plat::ui::ViewPtr holder_;
  plat::ui::LabelPtr author_, status_;
  plat::ui::ButtonPtr expandButton_, playButton_;
  plat::ui::ViewPtr separator_;
};
