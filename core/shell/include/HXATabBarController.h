#pragma once
// A custom-drawn tab bar: the controller hides the platform bar's own contents and lays its own
// bar of buttons over it, with the same four tabs as the root tab bar. Not used by the app's
// screens (the root tab bar is HXASysTabBarController).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "plat/ui/controller.h"
#include "plat/ui/controls.h"

class HXATabBar;

class HXATabBarDelegate {
 public:
  virtual ~HXATabBarDelegate() = default;
  // tabBar:didSelectedButtonFrom:to: — the tags of the previous and the tapped button.
  virtual void didSelectedButtonFrom(HXATabBar& tabBar, std::int64_t from, std::int64_t to) = 0;
};

// A button showing one tab item: image in the upper 60 %, title below, no highlight on touch.
class HXATabButton : public plat::ui::Button {
 public:
  std::string className() const override { return "HXATabButton"; }
  // initWithFrame:
  static std::shared_ptr<HXATabButton> create(plat::ui::Rect frame = {});
  void setHighlighted(bool) override {}
  plat::ui::Rect imageRectForContentRect(plat::ui::Rect content) const override;
  plat::ui::Rect titleRectForContentRect(plat::ui::Rect content) const override;
  const plat::ui::TabBarItem& tabBarItem() const { return tabBarItem_; }
  void setTabBarItem(const plat::ui::TabBarItem& item);

 private:
  plat::ui::TabBarItem tabBarItem_;
};
using HXATabButtonPtr = std::shared_ptr<HXATabButton>;

class HXATabBar : public plat::ui::View {
 public:
  std::string className() const override { return "HXATabBar"; }
  // init
  static std::shared_ptr<HXATabBar> create(plat::ui::Rect frame = {});

  std::vector<HXATabButtonPtr>& tabbarBtnArray() { return buttons_; }
  HXATabButtonPtr selectedButton() const { return selected_.lock(); }
  void setDelegate(std::weak_ptr<HXATabBarDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<HXATabBarDelegate> delegate() const { return delegate_.lock(); }

  // A button for the item; the first one added starts selected.
  void addTabBarButtonWithTabBarItem(const plat::ui::TabBarItem& item);
  void tabBarBtnClick(const HXATabButtonPtr& button);
  void updateThemeColor();
  void updateLanguageTitle(const std::vector<std::string>& titles);
  void didTapPostBtn() {}

  void layoutSubviews() override;
  // Takes no touches while the platform bar under it is hidden, transparent or off screen.
  plat::ui::ViewPtr hitTest(plat::ui::Point p) override;

 private:
  std::vector<HXATabButtonPtr> buttons_;
  std::weak_ptr<HXATabButton> selected_;
  std::weak_ptr<HXATabBarDelegate> delegate_;
};
using HXATabBarPtr = std::shared_ptr<HXATabBar>;

class HXATabBarController : public plat::ui::TabBarController, public HXATabBarDelegate {
 public:
  static std::shared_ptr<HXATabBarController> create() { return std::make_shared<HXATabBarController>(); }
  ~HXATabBarController() override;
  std::string className() const override { return "HXATabBarController"; }

  const HXATabBarPtr& mainTabBar() const { return mainTabBar_; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void didReceiveMemoryWarning();

  void hideSystemTabBar();
  void cleanupSystemTabBarViews();
  void setupMainTabBar();
  void setupChildVcs();
  void handleThemeChange();
  void handleLanguageChange();
  void didSelectedButtonFrom(HXATabBar& tabBar, std::int64_t from, std::int64_t to) override;

 private:
  HXATabBarPtr mainTabBar_;
};
