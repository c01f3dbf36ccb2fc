#pragma once
// What a library list shows when it has nothing: icon, title, subtitle and one button, by list
// type (0 subscriptions, 1 favourites, 2 downloads) and login state (logged out: the login
// invitation for every type). The button reports the type; the owner decides what follows.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "plat/ui/controls.h"
#include "plat/ui/view.h"

class HXAEmptyStateView : public plat::ui::View {
 public:
  static constexpr const char* kButtonHex = "#4681F2";

  std::string className() const override { return "HXAEmptyStateView"; }
  // initWithStateType:isUserLoggedIn:
  static std::shared_ptr<HXAEmptyStateView> create(std::int64_t stateType, bool isUserLoggedIn);

  std::int64_t stateType() const { return stateType_; }
  bool isUserLoggedIn() const { return loggedIn_; }
  // Only a changed value refills the content.
  void setIsUserLoggedIn(bool loggedIn);
  void updateContent();
  void updateThemeColors();
  void updateLanguageText() { updateContent(); }
  void setActionButtonTappedBlock(std::function<void(std::int64_t)> block) { action_ = std::move(block); }

  // The symbol name shown now ("" for none).
  const std::string& iconName() const { return iconName_; }
  const plat::ui::ImageViewPtr& iconImageView() const { return icon_; }
  const plat::ui::LabelPtr& titleLabel() const { return title_; }
  const plat::ui::LabelPtr& subtitleLabel() const { return subtitle_; }
  const plat::ui::ButtonPtr& actionButton() const { return button_; }

  // Lays the column out for a width and returns the height (the button's bottom).
  double layoutForWidth(double width);
  void layoutSubviews() override;

 private:
  void build();
  // Sets the view's height to its laid-out content at its current width.
  void fitHeightToContent();

  std::int64_t stateType_ = 0;
  bool loggedIn_ = false;
  std::string iconName_;
  std::function<void(std::int64_t)> action_;
  plat::ui::ImageViewPtr icon_;
  plat::ui::LabelPtr title_, subtitle_;
  plat::ui::ButtonPtr button_;
};
