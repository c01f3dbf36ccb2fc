#pragma once
// Moving what is on screen to another presenter: a root that is replaced, or a screen that closes
// from under a dialog presented over it, hands what it presents to the screen that stays.
#include <vector>

#include "plat/ui/controller.h"

namespace plat::ui {

// What `host` presents, and what that one presents in turn, bottom to top, dismissed without
// animation. One already being dismissed, and what is above it, is left to end where it is.
std::vector<ViewControllerPtr> takePresentedControllers(const ViewControllerPtr& host);
// Presents `controllers` without animation, the first from `host`, each next one from the one
// before; stops at the first that cannot be presented.
void presentControllers(const ViewControllerPtr& host, const std::vector<ViewControllerPtr>& controllers);

}  // namespace plat::ui
