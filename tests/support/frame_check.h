#pragma once
// Checks every frame of a test's screen: at the end of each main-loop turn the screen's list is
// built in parts from what views marked changed (as the window host builds it) and compared with
// a whole build; a difference is a setter that did not mark its view. Screen tests on the
// virtual clock install it for the whole test (AppServiceTest does at launch).
#include <cstdint>
#include <memory>
#include <string>

#include "plat/context.h"

namespace vexo_test {

class FrameCheck {
 public:
  // Installs the check as the display pass of the context's toolkit runtime.
  explicit FrameCheck(plat::Context& ctx);
  ~FrameCheck();
  FrameCheck(const FrameCheck&) = delete;
  FrameCheck& operator=(const FrameCheck&) = delete;

  // Frames checked, and those built in parts unlike the whole build (with the last difference).
  std::uint64_t frames() const;
  std::uint64_t mismatches() const;
  std::string lastMismatch() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace vexo_test
