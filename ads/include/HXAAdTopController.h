#pragma once
// The controller the ad screens present from and open landing pages from: starting at the key
// window's root, a tab bar controller gives way to its selected controller, a navigation
// controller to its visible one and a presenting controller to the one it presents.
#include <memory>

#include "plat/ui/controller.h"

namespace HXAAdTopController {

std::shared_ptr<plat::ui::ViewController> topViewController();
std::shared_ptr<plat::ui::ViewController> topViewControllerWithRootViewController(
    const std::shared_ptr<plat::ui::ViewController>& root);

}  // namespace HXAAdTopController
