#pragma once
// The chapter row of an album group in the favourite, download and history lists (registered
// as "ChapterCell"): title and duration of the stored chapter and, in edit mode, a round
// checkbox at the left. The owning list configures it each time it hands it out with
// setChapterModel, setIsEditMode, setIsChapterSelected, updateThemeColors and
// setEditMode(mode, false), and reacts to the table's row selection itself.
#include <memory>
#include <string>

#include "plat/ui/table_view.h"
#include "vexo/db/HXADBAlbumChaptersModel.h"

class HXAAlbumGroupChapterCell : public plat::ui::TableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "ChapterCell";
  static constexpr double kEditShift = 30;

  std::string className() const override { return "HXAAlbumGroupChapterCell"; }
  // initWithStyle:reuseIdentifier:
  static std::shared_ptr<HXAAlbumGroupChapterCell> create(
      plat::ui::TableViewCellStyle style = plat::ui::TableViewCellStyle::Default, std::string reuseIdentifier = {});
  void initWithStyle(plat::ui::TableViewCellStyle style, const std::string& reuseIdentifier) override;

  void setChapterModel(std::shared_ptr<HXADBAlbumChaptersModel> chapter);
  const std::shared_ptr<HXADBAlbumChaptersModel>& chapterModel() const { return chapterModel_; }
  // Stores the flag only; the look follows at the next setEditMode.
  void setIsEditMode(bool edit) { isEditMode_ = edit; }
  bool isEditMode() const { return isEditMode_; }
  // Content 30 pt to the right and the checkbox opaque in edit mode, at once (animated has no
  // effect).
  void setEditMode(bool edit, bool animated);
  void setIsChapterSelected(bool selected);
  bool isChapterSelected() const { return isChapterSelected_; }
  void updateThemeColors();

  const plat::ui::ViewPtr& checkboxView() const { return checkboxView_; }
  const plat::ui::ImageViewPtr& checkboxImageView() const { return checkboxImage_; }
  const plat::ui::ViewPtr& contentContainer() const { return container_; }
  const plat::ui::LabelPtr& titleLabel() const { return title_; }
  const plat::ui::LabelPtr& durationLabel() const { return duration_; }
  const plat::ui::ViewPtr& separatorLine() const { return separator_; }

  void layoutSubviews() override;

 private:
  void updateCheckbox();

  bool isEditMode_ = false, isChapterSelected_ = false;
  std::shared_ptr<HXADBAlbumChaptersModel> chapterModel_;
  plat::ui::ViewPtr checkboxView_;
  plat::ui::ImageViewPtr checkboxImage_;
  plat::ui::ViewPtr container_;
  plat::ui::LabelPtr title_, duration_;
  plat::ui::ViewPtr separator_;
};
