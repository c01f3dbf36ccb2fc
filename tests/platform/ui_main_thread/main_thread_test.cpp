// Debug builds stop a change of views or controllers that comes from another thread.
#include <gtest/gtest.h>

#include "plat/ui/controller.h"
#include "plat/ui/view.h"
#include "plat_test/test_platform.h"

namespace {

TEST(ToolkitMainThreadDeathTest, ViewAndControllerChangesOffTheMainThreadAbort) {
#ifdef NDEBUG
  GTEST_SKIP() << "checked in debug builds only";
#endif
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const std::vector<Case> cases{
      {"addSubview", [] { plat::ui::View::create({0, 0, 10, 10})->addSubview(plat::ui::View::create({0, 0, 1, 1})); }},
      {"setFrame", [] { plat::ui::View::create({0, 0, 10, 10})->setFrame({0, 0, 5, 5}); }},
      {"view loading", [] { plat::ui::ViewController::create()->view(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(
        {
          plat_test::TestPlatform p;
          p.ctx().dispatcher().global().async(c.change);
          p.runUntilIdle();
        },
        "UI toolkit called off the main thread");
    // The same change on the main thread is fine.
    plat_test::TestPlatform p;
    c.change();
    p.ctx().dispatcher().main().async(c.change);
    p.runUntilIdle();
  }
}

}  // namespace
