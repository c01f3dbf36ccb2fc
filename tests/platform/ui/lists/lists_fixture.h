#pragma once
// A key window with a plain root view, for list tests that act through the window.
#include <memory>

#include "frame_check.h"
#include "plat/ui/ui.h"
#include "plat_test/robot.h"
#include "plat_test/scroll_robot.h"
#include "plat_test/test_platform.h"

namespace lists_fixture {

struct Screen {
  plat_test::TestPlatform p;
  plat_test::Robot robot{p};
  plat::ui::WindowPtr window = plat::ui::Window::create();
  plat::ui::ViewPtr root = plat::ui::View::create(window->bounds());
  // Every frame built in parts is checked against a whole build (to the end, with the window).
  vexo_test::ExpectFramesAsWhole frames{p.ctx()};
  Screen() {
    window->addSubview(root);
    window->makeKeyAndVisible();
    p.runUntilIdle();
  }
};

}  // namespace lists_fixture
