#pragma once
// The test driver: launches an app delegate on the test platform and acts as a user would,
// always through hit testing (a tap lands on whatever view is frontmost at that point).
// Time only moves through the platform (runUntilIdle / advance); acts run the main loop until
// idle afterwards, and settle() lets transitions and short animations finish.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plat/json_fwd.h"
#include "plat/ui/ui.h"
#include "plat_test/test_platform.h"

namespace plat_test {

class Robot {
 public:
  explicit Robot(TestPlatform& platform) : p_(platform) {}

  // Boot -----------------------------------------------------------------------------------------
  template <class Delegate, class... Args>
  std::shared_ptr<Delegate> launchApp(Args&&... args) {
    auto d = std::make_shared<Delegate>(std::forward<Args>(args)...);
    launch(d);
    return d;
  }
  void launch(std::shared_ptr<plat::ui::ApplicationDelegate> delegate);
  plat::ui::Application& app();
  plat::ui::WindowPtr window() const;

  // Time -----------------------------------------------------------------------------------------
  void runUntilIdle() { p_.runUntilIdle(); }
  void advance(double seconds) { p_.advance(seconds); }
  // Lets a navigation or modal transition finish.
  void settle() { p_.advance(plat::ui::kTransitionDuration); }

  // Query (visible views of the key window, frontmost window first) -----------------------------
  std::vector<plat::ui::ViewPtr> findAll(const std::string& className) const;
  plat::ui::ViewPtr find(const std::string& className) const;
  // Views whose visible text equals the text (labels, buttons, fields); the frontmost last.
  std::vector<plat::ui::ViewPtr> findAllText(const std::string& text) const;
  plat::ui::ViewPtr findText(const std::string& text) const;
  plat::ui::ViewPtr findTag(std::int64_t tag) const;
  plat::ui::ViewPtr findId(const std::string& accessibilityId) const;
  template <class T>
  std::vector<std::shared_ptr<T>> findAllOf() const {
    auto w = window();
    return w ? plat::ui::findViewsOf<T>(w) : std::vector<std::shared_ptr<T>>{};
  }

  // Controllers of that class name anywhere under the key window's root (children, navigation
  // stacks, tabs and presented ones), parents first.
  std::vector<plat::ui::ViewControllerPtr> findControllers(const std::string& className) const;
  plat::ui::ViewControllerPtr findController(const std::string& className) const;

  // The screen the user sees (presented, navigation top, selected tab).
  plat::ui::ViewControllerPtr topController() const;
  plat::ui::ViewControllerPtr presented() const;
  // The stack of the navigation controller holding the visible screen.
  std::vector<plat::ui::ViewControllerPtr> navigationStack() const;
  std::optional<std::size_t> selectedTab() const;
  plat::ui::AlertControllerPtr alert() const;
  // The toasts on screen that are not fading out.
  std::vector<std::shared_ptr<plat::ui::Toast>> toasts() const;
  std::size_t busyCount(const plat::ui::ViewPtr& on) const;

  // Act ------------------------------------------------------------------------------------------
  // Taps the centre of the view; true when the touch landed on it or inside it.
  bool tap(const plat::ui::ViewPtr& view);
  void tap(plat::ui::Point windowPoint);
  bool longPress(const plat::ui::ViewPtr& view, double seconds = 1.0);
  // A pan from x = fraction of the width, at mid height, to the right edge, then release.
  void swipeBack(double fromFraction = 0.02);
  void drag(plat::ui::Point from, plat::ui::Point to, int steps = 5, double seconds = 0.2);
  void slide(const std::shared_ptr<plat::ui::Slider>& slider, double value);
  // Taps the field when it is not editing (then goes on at the end of its text), then types
  // character by character, or pastes the text as one change; either replaces a selection.
  void type(const plat::ui::ViewPtr& input, const std::string& text);
  void paste(const plat::ui::ViewPtr& input, const std::string& text);
  void deleteBackward(const plat::ui::ViewPtr& input, int count = 1);
  void pressReturn(const plat::ui::ViewPtr& input);
  void tapClear(const std::shared_ptr<plat::ui::TextField>& field);
  // Taps the button of the presented alert's action and lets the alert close.
  bool tapAlertAction(const std::string& title);
  bool tapTab(std::size_t index);
  // Taps a point of the visible screen's view that holds no subview (the top-left corner below
  // the status bar when all else is covered).
  void tapBackground();

  // System events ----------------------------------------------------------------------------
  void enterBackground();
  void becomeActive();
  void resignActive();
  void terminate();
  // The keyboard's will-show / will-hide notifications with a height and a duration.
  void keyboardShow(double height, double duration = 0.25);
  void keyboardHide(double duration = 0.25);
  const std::vector<std::string>& openedURLs() { return app().openedURLs(); }

 private:
  plat::ui::Point centerOf(const plat::ui::ViewPtr& v) const;
  plat::ui::Window* windowOf(const plat::ui::ViewPtr& v) const;
  TestPlatform& p_;
};

}  // namespace plat_test
