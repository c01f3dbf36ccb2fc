#pragma once
// Checks every frame of a test's screen: at the end of each main-loop turn the screen's list is
// built in parts from what views marked changed (as the window host builds it) and compared with
// a whole build; a difference is a setter that did not mark its view. Screen tests on the
// virtual clock install it for the whole test (AppServiceTest does at launch, the toolkit's
// screen fixtures hold an ExpectFramesAsWhole). Without the renderer it checks nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "plat/context.h"

namespace vexo_test {

#ifdef VEXO_FRAME_CHECK
class FrameCheck {
 public:
  // Installs the check as the display pass of the context's toolkit runtime.
  explicit FrameCheck(plat::Context& ctx);
  ~FrameCheck();
  FrameCheck(const FrameCheck&) = delete;
  FrameCheck& operator=(const FrameCheck&) = delete;

  // Checks a frame of the screen as it is now (at the end of a test).
  void checkNow();
  // Frames built in parts unlike the whole build, and the last difference.
  std::uint64_t mismatches() const;
  std::string lastMismatch() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};
#else
class FrameCheck {
 public:
  explicit FrameCheck(plat::Context&) {}
  void checkNow() {}
  std::uint64_t mismatches() const { return 0; }
  std::string lastMismatch() const { return {}; }
};
#endif

// A frame check that fails the test when it ends with a difference seen (it checks the screen
// once more then: hold it where the window is still there).
class ExpectFramesAsWhole {
 public:
  explicit ExpectFramesAsWhole(plat::Context& ctx) : check_(ctx) {}
  ~ExpectFramesAsWhole() {
    check_.checkNow();
    EXPECT_EQ(check_.mismatches(), 0u) << "frames built from what views marked unlike a whole build; the last: "
                                       << check_.lastMismatch();
  }
  ExpectFramesAsWhole(const ExpectFramesAsWhole&) = delete;
  ExpectFramesAsWhole& operator=(const ExpectFramesAsWhole&) = delete;

 private:
  FrameCheck check_;
};

}  // namespace vexo_test
