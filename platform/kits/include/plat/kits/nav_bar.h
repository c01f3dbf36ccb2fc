#pragma once
// The navigation-bar kit: every screen draws its own bar (title, tint, bar colour, back image,
// right items, item size) at the top of its view, hidden per screen or per appearance; the
// kit's navigation controller hides the platform bar and lets the back swipe start only in
// the left share of the screen that the top screen allows (popGestureEdgeRatio). Holding the
// back button lists the earlier screens of the stack when the history list is on; choosing one
// goes back to it.
#include <memory>
#include <string>
#include <vector>

#include "plat/ui/controller.h"

namespace plat::kits {

class NavBarView : public plat::ui::View {
 public:
  std::string className() const override { return "NavBarView"; }
  static std::shared_ptr<NavBarView> create();
  // 44 points (50 on a pad) below the status bar.
  static double barHeight();
  const plat::ui::LabelPtr& titleLabel() const { return title_; }
  const plat::ui::ButtonPtr& backButton() const { return back_; }
  const std::vector<plat::ui::ButtonPtr>& rightItems() const { return right_; }
  void setRightItems(std::vector<plat::ui::ButtonPtr> items);
  double itemSize() const { return itemSize_; }
  void setItemSize(double s) { itemSize_ = s; setNeedsLayout(); }
  // An image item is a square of the item size; a text item is as wide as its title plus the
  // padding, never narrower than the item size.
  double itemWidth(const plat::ui::Button& item) const;
  static constexpr double kTextItemPadding = 8;
  void layoutSubviews() override;

 private:
  plat::ui::LabelPtr title_;
  plat::ui::ButtonPtr back_;
  std::vector<plat::ui::ButtonPtr> right_;
  double itemSize_ = 44;
};

// The base of screens with a kit bar. Subclasses call the base's viewDidLoad and
// viewWillAppear first.
class NavBarViewController : public plat::ui::ViewController {
 public:
  std::string className() const override { return "NavBarViewController"; }
  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidLayoutSubviews() override;
  void setTitle(std::string t) override;

  const std::shared_ptr<NavBarView>& navBar();
  bool isNavBarHidden() const { return barHidden_; }
  void setNavBarHidden(bool h);
  plat::ui::Color navBarTintColor() const { return tint_; }
  void setNavBarTintColor(plat::ui::Color c);
  plat::ui::OptColor navBarBackgroundColor() const { return barColor_; }
  void setNavBarBackgroundColor(plat::ui::OptColor c);
  plat::ui::Font navBarTitleFont() const { return titleFont_; }
  void setNavBarTitleFont(plat::ui::Font f);
  plat::ui::ImagePtr navBarBackImage() const { return backImage_; }
  void setNavBarBackImage(plat::ui::ImagePtr i);
  double navBarItemSize() const { return itemSize_; }
  void setNavBarItemSize(double s);
  bool historyListEnabled() const { return history_; }
  void setHistoryListEnabled(bool e) { history_ = e; }
  // The hand-over from the platform bar (recorded; the kit always draws its own bar).
  bool smoothHandoffEnabled() const { return handoff_; }
  void setSmoothHandoffEnabled(bool e) { handoff_ = e; }
  // Share of the view's width from the left edge in which the back swipe may start.
  double popGestureEdgeRatio() const { return edgeRatio_; }
  void setPopGestureEdgeRatio(double r) { edgeRatio_ = r; }
  // The earlier screens of the stack as the history list offers them (nearest first).
  std::vector<plat::ui::ViewControllerPtr> historyList() const;
  // Shows the history list (an action sheet); false when it is off or there is no history.
  bool showHistoryList();

 private:
  void applyLook();
  std::shared_ptr<NavBarView> bar_;
  bool barHidden_ = false, history_ = false, handoff_ = true;
  plat::ui::Color tint_ = plat::ui::Color::black();
  plat::ui::OptColor barColor_ = plat::ui::Color::whiteColor();
  plat::ui::Font titleFont_ = plat::ui::Font::bold(17);
  plat::ui::ImagePtr backImage_;
  double itemSize_ = 44, edgeRatio_ = 0.1;
};

class NavBarNavigationController : public plat::ui::NavigationController {
 public:
  std::string className() const override { return "NavBarNavigationController"; }
  // initWithRootViewController:
  static std::shared_ptr<NavBarNavigationController> create(const plat::ui::ViewControllerPtr& root);
  void viewDidLoad() override;
};

}  // namespace plat::kits
