#pragma once
// Screens: view controllers with a lazily made view and appearance callbacks, child
// containment, navigation stacks, tab bar controllers and full-screen modal presentation.
// Appearance order (tests pin it):
//   push / set stack:  new viewDidLoad, old willDisappear, new willAppear, old didDisappear, new didAppear
//   pop:               top willDisappear, below willAppear, top didDisappear, below didAppear
//   tab switch:        new willAppear, old willDisappear, old didDisappear, new didAppear
//   present:           presenter willDisappear, presented willAppear, presented didAppear, presenter didDisappear
//   dismiss:           presented willDisappear, presenter willAppear, presenter didAppear, presented didDisappear
// Animated transitions take kTransitionDuration of virtual time; others end in the same call.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plat/ui/controls.h"
#include "plat/ui/view.h"

namespace plat::ui {

class ViewController;
class NavigationController;
class TabBarController;
class PanGestureRecognizer;
using ViewControllerPtr = std::shared_ptr<ViewController>;

inline constexpr double kTransitionDuration = 0.35;

enum class ModalPresentationStyle { FullScreen, OverFullScreen, OverCurrentContext };
enum class StatusBarStyle { Default, LightContent, DarkContent };

// Bar looks as the app sets them (recorded; a renderer draws them).
struct BarItemAppearance {
  OptColor iconColor, titleColor;                  // normal state
  OptColor selectedIconColor, selectedTitleColor;  // selected state
};
struct BarAppearance {
  bool opaque = false;
  OptColor backgroundColor;
  OptColor shadowColor;  // the hairline; none = no hairline
  ImagePtr shadowImage;
  ImagePtr backgroundImage;
  OptColor titleColor;
  std::optional<Font> titleFont;
  BarItemAppearance stackedItem;  // icon above title
  std::optional<Font> itemTitleFont, selectedItemTitleFont;  // the stacked items' titles
  static BarAppearance opaqueBackground() {
    BarAppearance a;
    a.opaque = true;
    return a;
  }
};

// The navigation controller's own bar (screens of the app draw their own and hide this one).
// It records its looks and never takes touches.
class NavigationBar : public View {
 public:
  std::string className() const override { return "NavigationBar"; }
  std::optional<BarAppearance> standardAppearance, scrollEdgeAppearance, compactAppearance;
  OptColor barTintColor;
  bool translucent = true;
  std::optional<Font> titleFont;
  OptColor titleColor;
};

struct TabBarItem {
  std::string title;
  ImagePtr image, selectedImage;
  std::int64_t tag = 0;
  std::optional<std::string> badgeValue;
};

class ViewController : public Responder {
 public:
  ViewController();
  ~ViewController() override;
  std::string className() const override { return "ViewController"; }
  static ViewControllerPtr create();

  // The root view, made on first use (loadView, then viewDidLoad).
  const ViewPtr& view();
  const ViewPtr& viewIfLoaded() const { return view_; }
  bool isViewLoaded() const { return static_cast<bool>(view_); }
  void setView(ViewPtr v);
  // Makes the root view; the default is a plain view of the screen's size.
  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewWillAppear(bool animated) { (void)animated; }
  virtual void viewDidAppear(bool animated) { (void)animated; }
  virtual void viewWillDisappear(bool animated) { (void)animated; }
  virtual void viewDidDisappear(bool animated) { (void)animated; }
  virtual void viewWillLayoutSubviews() {}
  virtual void viewDidLayoutSubviews() {}

  const std::string& title() const { return title_; }
  virtual void setTitle(std::string t);
  // Changes made through this reference show in the tab bar at its next layout pass.
  TabBarItem& tabBarItem();
  const TabBarItem& tabBarItem() const { return tabBarItem_; }
  bool hidesBottomBarWhenPushed() const { return hidesBottomBar_; }
  void setHidesBottomBarWhenPushed(bool h) { hidesBottomBar_ = h; }
  ModalPresentationStyle modalPresentationStyle() const { return modalStyle_; }
  void setModalPresentationStyle(ModalPresentationStyle s) { modalStyle_ = s; }
  StatusBarStyle preferredStatusBarStyle() const { return statusBarStyle_; }
  void setPreferredStatusBarStyle(StatusBarStyle s) { statusBarStyle_ = s; }
  bool prefersStatusBarHidden() const { return statusBarHidden_; }
  void setPrefersStatusBarHidden(bool h) { statusBarHidden_ = h; }
  // The light/dark style this screen asks for (the app answers from its own theme).
  virtual InterfaceStyle overrideUserInterfaceStyle() const { return style_; }
  void setOverrideUserInterfaceStyle(InterfaceStyle s);
  // False: the controller drives its children's appearance callbacks itself (a pager).
  virtual bool shouldAutomaticallyForwardAppearanceMethods() const { return true; }
  EdgeInsets additionalSafeAreaInsets() const { return additionalInsets_; }
  void setAdditionalSafeAreaInsets(EdgeInsets i);

  // Containment ------------------------------------------------------------------------------
  ViewControllerPtr parentViewController() const { return parent_.lock(); }
  const std::vector<ViewControllerPtr>& childViewControllers() const { return children_; }
  void addChildViewController(const ViewControllerPtr& child);
  void removeFromParentViewController();
  virtual void willMoveToParentViewController(ViewController*) {}
  virtual void didMoveToParentViewController(ViewController*) {}
  std::shared_ptr<NavigationController> navigationController() const;
  std::shared_ptr<TabBarController> tabBarController() const;

  // Modal presentation ---------------------------------------------------------------------
  using Completion = std::function<void()>;
  // Presented from the outermost parent; refused (logged, no completion) when that one already
  // presents or its view is not in a window.
  void presentViewController(const ViewControllerPtr& vc, bool animated, Completion completion = nullptr);
  // On a presenting controller dismisses what it presents; on a presented one, itself.
  void dismissViewControllerAnimated(bool animated, Completion completion = nullptr);
  ViewControllerPtr presentedViewController() const { return presented_; }
  ViewControllerPtr presentingViewController() const { return presenting_.lock(); }
  bool isBeingPresented() const { return beingPresented_; }
  bool isBeingDismissed() const { return beingDismissed_; }

  // Appearance state (tests and containers).
  enum class Appearance { Disappeared, Appearing, Appeared, Disappearing };
  Appearance appearance() const { return appearance_; }
  bool isVisible() const { return appearance_ == Appearance::Appeared; }
  // Drives the callbacks and forwards them to the children that are on screen.
  void beginAppearanceTransition(bool appearing, bool animated);
  void endAppearanceTransition();

  Responder* nextResponder() const override;

 protected:
  // Children that receive this controller's appearance callbacks.
  virtual std::vector<ViewControllerPtr> appearanceChildren() const;
  // Container hook: the frame a child's view gets.
  virtual void layoutContainer() {}
  // Containers that drive their children's callbacks themselves (navigation, tabs) answer
  // true; other children appear when their view enters the window of a visible parent.
  virtual bool managesChildAppearance() const { return false; }
  friend class View;
  friend class Window;
  friend class NavigationController;
  friend class TabBarController;

 private:
  void layoutHookWill();
  void layoutHookDid();

  ViewPtr view_;
  bool loading_ = false;
  std::string title_;
  TabBarItem tabBarItem_;
  bool hidesBottomBar_ = false, statusBarHidden_ = false;
  ModalPresentationStyle modalStyle_ = ModalPresentationStyle::FullScreen;
  StatusBarStyle statusBarStyle_ = StatusBarStyle::Default;
  InterfaceStyle style_ = InterfaceStyle::Unspecified;
  EdgeInsets additionalInsets_;
  std::weak_ptr<ViewController> parent_;
  std::vector<ViewControllerPtr> children_;
  ViewControllerPtr presented_;
  std::weak_ptr<ViewController> presenting_;
  bool beingPresented_ = false, beingDismissed_ = false;
  Appearance appearance_ = Appearance::Disappeared;
  bool appearanceAnimated_ = false;
};

class NavigationControllerDelegate {
 public:
  virtual ~NavigationControllerDelegate() = default;
  // navigationController:willShowViewController:animated: / didShow…
  virtual void willShowViewController(NavigationController&, const ViewControllerPtr&, bool) {}
  virtual void didShowViewController(NavigationController&, const ViewControllerPtr&, bool) {}
};

class NavigationController : public ViewController {
 public:
  NavigationController();
  std::string className() const override { return "NavigationController"; }
  // initWithRootViewController:
  static std::shared_ptr<NavigationController> create(const ViewControllerPtr& root);

  const std::vector<ViewControllerPtr>& viewControllers() const { return stack_; }
  void setViewControllers(std::vector<ViewControllerPtr> stack, bool animated = false);
  ViewControllerPtr topViewController() const { return stack_.empty() ? nullptr : stack_.back(); }
  // The presented controller of the top one, or the top one.
  ViewControllerPtr visibleViewController() const;
  // A controller already in another stack is taken out of it first.
  virtual void pushViewController(const ViewControllerPtr& vc, bool animated);
  virtual ViewControllerPtr popViewControllerAnimated(bool animated);
  std::vector<ViewControllerPtr> popToRootViewControllerAnimated(bool animated);
  std::vector<ViewControllerPtr> popToViewController(const ViewControllerPtr& vc, bool animated);
  bool isTransitioning() const { return static_cast<bool>(transition_); }

  const std::shared_ptr<NavigationBar>& navigationBar();
  bool isNavigationBarHidden() const { return barHidden_; }
  void setNavigationBarHidden(bool hidden, bool animated = false);
  // True when a controller above the root hides the bottom bar.
  bool hidesBottomBar() const;

  // The back swipe: a pan that starts on the view and pops when released past the middle.
  // shouldBegin (when set) decides for each start point in the navigation view's coordinates;
  // otherwise it starts within 20 points of the left edge.
  const std::shared_ptr<PanGestureRecognizer>& interactivePopGestureRecognizer();
  void setPopGestureShouldBegin(std::function<bool(Point)> f) { popShouldBegin_ = std::move(f); }

  void setDelegate(std::weak_ptr<NavigationControllerDelegate> d) { delegate_ = std::move(d); }

  void viewDidLoad() override;

 protected:
  std::vector<ViewControllerPtr> appearanceChildren() const override;
  void layoutContainer() override;
  bool managesChildAppearance() const override { return true; }

 private:
  struct Transition;
  void transitionTo(std::vector<ViewControllerPtr> stack, bool animated, bool pop);
  void finishTransition();
  void remove(const ViewControllerPtr& vc);

  std::vector<ViewControllerPtr> stack_;
  std::shared_ptr<Transition> transition_;
  bool barHidden_ = false;
  std::shared_ptr<NavigationBar> bar_;
  std::shared_ptr<PanGestureRecognizer> popGesture_;
  std::function<bool(Point)> popShouldBegin_;
  std::weak_ptr<NavigationControllerDelegate> delegate_;
};
using NavigationControllerPtr = std::shared_ptr<NavigationController>;

// The bar of a tab bar controller: one button per item, the icon above the title. The bar draws
// its items from its appearance: the standard appearance (else the scroll-edge one), with the
// named values of appearance() taking precedence. After changing an appearance, call
// setNeedsLayout() (or applyAppearance()) so the items are redrawn.
class TabBar : public View {
 public:
  TabBar();
  std::string className() const override { return "TabBar"; }
  const std::vector<TabBarItem*>& items() const { return items_; }
  std::size_t selectedIndex() const { return selected_; }
  bool isTranslucent() const { return translucent_; }
  void setTranslucent(bool t) { translucent_ = t; }
  OptColor barTintColor() const { return barTint_; }
  void setBarTintColor(OptColor c) { barTint_ = c; }
  OptColor unselectedItemTintColor() const { return unselectedTint_; }
  void setUnselectedItemTintColor(OptColor c) { unselectedTint_ = c; }
  std::optional<BarAppearance> standardAppearance, scrollEdgeAppearance;
  // Appearance values kept by name: "<standard|scrollEdge>.background", "….shadow",
  // "….stacked.<normal|selected>.<icon|title>" (e.g. "scrollEdge.stacked.selected.icon").
  std::map<std::string, Color>& appearance() { return appearance_; }
  // The button of tab i (for taps through hit testing).
  ButtonPtr buttonAt(std::size_t i) const { return i < buttons_.size() ? buttons_[i] : nullptr; }
  // The hairline along the top edge (hidden when the appearance has no shadow colour).
  const ViewPtr& hairline() const { return hairline_; }

  // The looks the items are drawn with, resolved from the appearances and defaults.
  struct ItemLook {
    Color icon, title;
    Font font;
  };
  ItemLook itemLook(bool selected) const;
  OptColor resolvedShadowColor() const;
  OptColor resolvedBackgroundColor() const;
  // Pushes the resolved looks to the buttons, the hairline and the background now.
  void applyAppearance();
  void layoutSubviews() override;

 private:
  friend class TabBarController;
  void rebuild(const std::vector<TabBarItem*>& items, std::size_t selected);
  void syncButtons();
  void attachChrome();
  std::optional<Color> named(const std::string& key) const;
  const BarAppearance* activeAppearance() const;
  std::vector<TabBarItem*> items_;
  std::vector<ButtonPtr> buttons_;
  ViewPtr background_, hairline_;
  std::size_t selected_ = 0;
  bool translucent_ = true;
  bool chromeAttached_ = false;
  OptColor barTint_, unselectedTint_;
  std::map<std::string, Color> appearance_;
};
using TabBarPtr = std::shared_ptr<TabBar>;

class TabBarControllerDelegate {
 public:
  virtual ~TabBarControllerDelegate() = default;
  // tabBarController:shouldSelectViewController:, tabBarController:didSelectViewController:
  virtual bool shouldSelectViewController(TabBarController&, const ViewControllerPtr&) { return true; }
  virtual void didSelectViewController(TabBarController&, const ViewControllerPtr&) {}
};

class TabBarController : public ViewController {
 public:
  TabBarController();
  std::string className() const override { return "TabBarController"; }
  static std::shared_ptr<TabBarController> create();

  const std::vector<ViewControllerPtr>& viewControllers() const { return tabs_; }
  void setViewControllers(std::vector<ViewControllerPtr> tabs, bool animated = false);
  std::size_t selectedIndex() const { return selected_; }
  // Programmatic selection: no delegate questions.
  void setSelectedIndex(std::size_t i);
  ViewControllerPtr selectedViewController() const { return selected_ < tabs_.size() ? tabs_[selected_] : nullptr; }
  void setSelectedViewController(const ViewControllerPtr& vc);
  // A user's tap on tab i: asks the delegate, selects, tells the delegate.
  void userSelect(std::size_t i);
  const TabBarPtr& tabBar();
  // Height of the bar including the bottom safe-area inset.
  double tabBarHeight() const;
  void setDelegate(std::weak_ptr<TabBarControllerDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<TabBarControllerDelegate> delegate() const { return delegate_.lock(); }
  // Re-evaluates whether the bar shows (a pushed screen that hides the bottom bar).
  void updateTabBarVisibility();
  // Rebuilds the bar's buttons from the tabs' items (titles, images).
  void refreshItems();

 protected:
  std::vector<ViewControllerPtr> appearanceChildren() const override;
  void layoutContainer() override;
  void loadView() override;
  bool managesChildAppearance() const override { return true; }

 private:
  std::vector<ViewControllerPtr> tabs_;
  std::size_t selected_ = 0;
  TabBarPtr tabBar_;
  std::weak_ptr<TabBarControllerDelegate> delegate_;
};
using TabBarControllerPtr = std::shared_ptr<TabBarController>;

// The controller the user sees: follows presented controllers, navigation tops and selected tabs.
ViewControllerPtr visibleController(const ViewControllerPtr& root);

}  // namespace plat::ui
