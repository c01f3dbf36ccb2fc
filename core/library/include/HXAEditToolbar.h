#pragma once
// The bottom bar of a list's edit mode: select-all at the left, the selected count in the
// middle, a red delete button at the right. It keeps no selection: it reports taps to its
// owner and shows the count and all-selected state the owner sets.
#include <cstdint>
#include <memory>
#include <string>

#include "plat/ui/controls.h"
#include "plat/ui/view.h"

class HXAEditToolbarDelegate {
 public:
  virtual ~HXAEditToolbarDelegate() = default;
  // YES: select everything; NO: clear the selection.
  virtual void editToolbarDidTapSelectAll(bool /*selectAll*/) {}
  virtual void editToolbarDidTapDelete() {}
};

class HXAEditToolbar : public plat::ui::View {
 public:
  static constexpr double kHeight = 60;
  static constexpr const char* kDeleteHex = "#FF3B30";

  std::string className() const override { return "HXAEditToolbar"; }
  static std::shared_ptr<HXAEditToolbar> create(plat::ui::Rect frame = {});

  void setDelegate(std::weak_ptr<HXAEditToolbarDelegate> d) { delegate_ = std::move(d); }
  void setSelectedCount(std::int64_t count);
  std::int64_t selectedCount() const { return selectedCount_; }
  void setIsAllSelected(bool all);
  bool isAllSelected() const { return isAllSelected_; }
  // Slides in from b + 60 below (b the bottom safe-area inset) with a spring, or at once.
  void show(bool animated);
  // Slides out to b + 60 below and hides, or hides at once; a show() before the slide ends
  // keeps the bar shown.
  void hide(bool animated);
  void updateThemeColors();
  void updateLanguageText();

  const plat::ui::ViewPtr& separatorLine() const { return separator_; }
  const plat::ui::ButtonPtr& selectAllButton() const { return selectAll_; }
  const plat::ui::LabelPtr& countLabel() const { return count_; }
  const plat::ui::ButtonPtr& deleteButton() const { return delete_; }

  void layoutSubviews() override;

 private:
  void build();
  void refreshCount();
  double slideDistance() const;

  std::weak_ptr<HXAEditToolbarDelegate> delegate_;
  std::int64_t selectedCount_ = 0;
  bool isAllSelected_ = false;
  // Counts show() calls, so that a hide's completion knows whether a show came after it.
  std::uint64_t shows_ = 0;
  plat::ui::ViewPtr separator_;
  plat::ui::ButtonPtr selectAll_;
  plat::ui::LabelPtr count_;
  plat::ui::ButtonPtr delete_;
};
