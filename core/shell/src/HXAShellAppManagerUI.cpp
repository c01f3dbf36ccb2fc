#include "HXAShellAppManagerUI.h"

#include "HXABaseViewController.h"
#include "HXAPalette.h"
#include "HXASysTabBarController.h"
#include "plat/ui/alert.h"
#include "plat/ui/presented_move.h"
#include "vexo/db/HXADatabaseManager.h"

using namespace plat::ui;

WindowPtr HXAShellAppManagerUI::getKeyWindow() { return Application::shared().keyWindow(); }

WindowPtr HXAShellAppManagerUI::viewControllerWindow() {
  constexpr double kNormalLevel = 0;
  auto window = delegateWindow();
  if (window && window->windowLevel() == kNormalLevel) return window;
  for (const auto& w : Application::shared().windows()) {
    if (w->windowLevel() == kNormalLevel) return w;
  }
  return window;
}

ViewControllerPtr HXAShellAppManagerUI::currentVCFrom(const ViewControllerPtr& viewController) {
  auto vc = viewController;
  // Bounded: a controller cannot present itself, but a broken chain must not hang the caller.
  for (int depth = 0; vc && depth < 64; ++depth) {
    while (auto presented = vc->presentedViewController()) vc = presented;
    if (auto tabs = std::dynamic_pointer_cast<TabBarController>(vc)) {
      auto selected = tabs->selectedViewController();
      if (!selected) return vc;
      vc = selected;
    } else if (auto nav = std::dynamic_pointer_cast<NavigationController>(vc)) {
      auto visible = nav->visibleViewController();
      if (!visible) return vc;
      vc = visible;
    } else {
      return vc;
    }
  }
  return vc;
}

double HXAShellAppManagerUI::statusBarHeight() {
  auto& app = Application::shared();
  if (app.windows().empty()) return 0;
  return app.statusBarFrame().height();
}

void HXAShellAppManagerUI::showMsg(const std::string& text) {
  auto window = getKeyWindow();
  if (!window) return;
  double h = window->bounds().height();
  double bottom = window->screenSafeArea().bottom;
  HXABaseViewController::toastOn(window, text, h / 2 - (bottom + metrics::kTabBarHeight) / 2 - metrics::kToastLift);
}

void HXAShellAppManagerUI::showAlert(const Alert& alert) {
  auto window = getKeyWindow();
  auto presenter = window ? visibleController(window->rootViewController()) : nullptr;
  if (!presenter) return;
  auto controller = AlertController::create(alert.title, alert.message, AlertStyle::Alert);
  for (const auto& action : alert.actions) {
    auto handler = action.handler;
    plat::ui::AlertAction a;
    a.title = action.title;
    a.style = action.cancel ? AlertActionStyle::Cancel : AlertActionStyle::Default;
    a.handler = [handler](const plat::ui::AlertAction&) {
      if (handler) handler();
    };
    controller->addAction(std::move(a));
  }
  presenter->presentViewController(controller, true);
}

void HXAShellAppManagerUI::openURL(const std::string& url) { Application::shared().openURL(url); }

bool HXAShellAppManagerUI::canOpenURL(const std::string& url) { return Application::shared().canOpenURL(url); }

void HXAShellAppManagerUI::resetRootViewController() { swapInNewTabs(false); }

void HXAShellAppManagerUI::rebuildTabs() { swapInNewTabs(true); }

void HXAShellAppManagerUI::swapInNewTabs(bool keepSelectedTab) {
  HXADatabaseManager::sharedManager()->initializeDatabase();
  auto window = getKeyWindow();
  if (!window) {
    auto all = Application::shared().windows();
    if (all.empty()) return;
    window = all.front();
  }
  // A touch in flight ends on the screens it began on, so that its control's action runs on a
  // screen still in the window (a dialog it opens is then moved over with the rest); the new
  // tabs come in once the finger is up.
  window->whenNotTouching([window, keepSelectedTab] {
    auto tabs = HXASysTabBarController::create();
    if (keepSelectedTab) {
      if (auto old = std::dynamic_pointer_cast<TabBarController>(window->rootViewController())) {
        tabs->view();  // the tabs are made with the view; the first is selected then
        if (old->selectedIndex() < tabs->viewControllers().size()) tabs->setSelectedIndex(old->selectedIndex());
      }
    }
    View::transitionWithView(
        window, 0.3, AnimationOptions::TransitionCrossDissolve,
        [window, tabs] {
          // What the old screens present (a splash ad, a sheet, a dialog) stays on screen over
          // the new ones and ends as it would have: left on the old root it would go on unseen,
          // out of reach of the taps that close it.
          auto shown = takePresentedControllers(window->rootViewController());
          window->setRootViewController(tabs);
          presentControllers(tabs, shown);
        },
        nullptr);
    window->makeKeyAndVisible();
  });
}
