#include "HXAAdTopController.h"

#include "HXAAppManager.h"
#include "plat/ui/window.h"

namespace HXAAdTopController {

using plat::ui::ViewControllerPtr;

ViewControllerPtr topViewControllerWithRootViewController(const ViewControllerPtr& root) {
  if (!root) return nullptr;
  // A presented screen covers its presenter and that one's children: it is looked at first, so
  // that a sheet or an alert over the tab bar is what the ad screens present from.
  if (auto presented = root->presentedViewController()) return topViewControllerWithRootViewController(presented);
  if (auto tabs = std::dynamic_pointer_cast<plat::ui::TabBarController>(root))
    return topViewControllerWithRootViewController(tabs->selectedViewController());
  if (auto nav = std::dynamic_pointer_cast<plat::ui::NavigationController>(root))
    return topViewControllerWithRootViewController(nav->visibleViewController());
  return root;
}

ViewControllerPtr topViewController() {
  auto window = HXAAppManager::sharedInstance()->getKeyWindow();
  return window ? topViewControllerWithRootViewController(window->rootViewController()) : nullptr;
}

}  // namespace HXAAdTopController
