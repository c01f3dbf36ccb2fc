#pragma once
// The search screen's bar: a back button, a rounded text field with a magnifier icon, and one
// button that offers to search until a search has been passed on and to cancel afterwards. It
// decides nothing: it reports to its owner through HXASearchViewDelegate and sets no limit on
// what is typed. It follows the theme notification itself (the button's border keeps the
// colour of its mode).
#include <memory>
#include <string>

#include "plat/ui/controls.h"
#include "plat/ui/view.h"

class HXASearchViewDelegate {
 public:
  virtual ~HXASearchViewDelegate() = default;
  // The return key, or the button in its search form.
  virtual void search(plat::ui::TextField& /*field*/) {}
  // The back button.
  virtual void cancel(plat::ui::Button& /*backButton*/) {}
  // The field's clear button, or the button in its cancel form.
  virtual void clear(plat::ui::TextField& /*field*/) {}
};

class HXASearchView : public plat::ui::View, public plat::ui::TextFieldDelegate {
 public:
  static constexpr double kHeight = 44;
  // The button's border before a search, read by the strict six-digit reader.
  static constexpr const char* kSearchBorderHex = "2F6AB1";
  // The text field's return key of the search kind.
  static constexpr int kReturnKeySearch = 6;

  HXASearchView();
  ~HXASearchView() override;
  std::string className() const override { return "HXASearchView"; }
  // init: the three parts, and the theme observation.
  static std::shared_ptr<HXASearchView> create();

  void setDelegate(std::weak_ptr<HXASearchViewDelegate> d) { delegate_ = std::move(d); }
  const plat::ui::ButtonPtr& backBtn();
  const plat::ui::TextFieldPtr& textField();
  const plat::ui::TextFieldPtr& selectTextField() { return textField(); }
  const plat::ui::ButtonPtr& searchBtn();
  bool isSearchMode() const { return isSearchMode_; }
  // YES: the cancel form with a grey border; NO: the search form with the blue border.
  void switchToSearchMode(bool searchMode);
  void updateThemeColors();

  void layoutSubviews() override;

  // The field's delegate.
  bool textFieldShouldReturn(plat::ui::TextField& field) override;
  bool textFieldShouldClear(plat::ui::TextField& field) override;

  void searchAction();
  void backAction();

 private:
  void applyPlaceholder();

  plat::ui::ButtonPtr backBtn_, searchBtn_;
  plat::ui::TextFieldPtr textField_;
  bool isSearchMode_ = false;
  std::weak_ptr<HXASearchViewDelegate> delegate_;
};
using HXASearchViewPtr = std::shared_ptr<HXASearchView>;
