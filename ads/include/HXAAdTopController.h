#pragma once
// The controller the ad screens present from and open landing pages from: starting at the key
// window's root, a presenting controller gives way to the one it presents (before anything
// else: the presented screen is on top of its presenter's children), a tab bar controller to its
// selected controller and a navigation controller to its visible one.
#include <memory>

#include "plat/ui/controller.h"

namespace HXAAdTopController {

std::shared_ptr<plat::ui::ViewController> topViewController();
std::shared_ptr<plat::ui::ViewController> topViewControllerWithRootViewController(
    const std::shared_ptr<plat::ui::ViewController>& root);

}  // namespace HXAAdTopController
