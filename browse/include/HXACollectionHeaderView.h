#pragma once
// The strip above the three library lists: a one-line description, an edit button and, for the
// subscriptions (type 0), a grid/list toggle. Taps go to the owner, which switches edit mode.
#include <cstdint>
#include <memory>
#include <string>

#include "plat/ui/controls.h"
#include "plat/ui/view.h"

class HXACollectionHeaderViewDelegate {
 public:
  virtual ~HXACollectionHeaderViewDelegate() = default;
  virtual void collectionHeaderViewDidTapEditButton() = 0;
  virtual void collectionHeaderViewDidTapLayoutToggleButton(bool /*isGridLayout*/) {}
};

class HXACollectionHeaderView : public plat::ui::View {
 public:
  static constexpr double kHeight = 50;

  std::string className() const override { return "HXACollectionHeaderView"; }
  // initWithFrame:type: — 0 subscriptions, 1 favourites, 2 downloads.
  static std::shared_ptr<HXACollectionHeaderView> create(plat::ui::Rect frame, std::int64_t type = 0);

  void setDelegate(std::weak_ptr<HXACollectionHeaderViewDelegate> d) { delegate_ = std::move(d); }
  std::int64_t headerType() const { return type_; }
  bool isGridLayout() const { return isGridLayout_; }
  bool isEditMode() const { return isEditMode_; }
  bool hasData() const { return hasData_; }
  void setHasData(bool hasData);
  void updateEditButtonState(bool editing);
  void updateLayoutToggleButton(bool grid);
  void updateThemeColors();
  void updateLanguageText();
  std::string getDescriptionText() const;

  // w = a + t + 8: a is the image width + 4, or 20 without an image; t the title's width.
  static double editButtonWidth(double imageWidth, double titleWidth);
  double descriptionInset() const { return descriptionInset_; }

  const plat::ui::ButtonPtr& editButton() const { return editButton_; }
  const plat::ui::ButtonPtr& layoutToggleButton() const { return toggle_; }
  const plat::ui::LabelPtr& descriptionLabel() const { return description_; }

  void layoutSubviews() override;

 private:
  void build();
  double currentEditWidth() const;

  std::weak_ptr<HXACollectionHeaderViewDelegate> delegate_;
  std::int64_t type_ = 0;
  bool isGridLayout_ = true, isEditMode_ = false, hasData_ = false;
  double editWidth_ = 0, descriptionInset_ = 0;
  plat::ui::ButtonPtr editButton_, toggle_;
  plat::ui::LabelPtr description_;
};
