// Debug builds stop a change of views or controllers that comes from another thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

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
  // The statement runs in a child, this program started again, which dies before it could remove
  // its platform's folder: it makes it under a name this process knows (its parent's id) and this
  // process removes it.
  const auto childSandbox = [](pid_t parent) {
    return std::filesystem::temp_directory_path() / ("vexo-death-" + std::to_string(parent));
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(
        {
          plat_test::TestOptions options;
          options.sandboxRoot = childSandbox(getppid());
          plat_test::TestPlatform p(options);
          p.ctx().dispatcher().global().async(c.change);
          p.runUntilIdle();
        },
        "UI toolkit called off the main thread");
    std::error_code ec;
    std::filesystem::remove_all(childSandbox(getpid()), ec);
    // The same change on the main thread is fine.
    plat_test::TestPlatform p;
    c.change();
    p.ctx().dispatcher().main().async(c.change);
    p.runUntilIdle();
  }
}

}  // namespace
