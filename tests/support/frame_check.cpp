#include "frame_check.h"

#include "plat/render/display_list.h"
#include "plat/ui/runtime.h"

namespace vexo_test {

namespace {
// A frame is checked once the clock moved this far since the last one checked, or after this many
// turns: at about a window's pace, not at every turn of a test that runs thousands at one instant
// (what the turns between change and mark is in the next frame checked).
constexpr double kCheckEvery = 0.25;
constexpr int kTurnsPerCheck = 256;
}  // namespace

struct FrameCheck::Impl {
  plat::render::ScreenFrames screen;
  bool drawn = false;
  double checkedAt = 0;
  int turns = 0;

  void check() {
    // Nothing to draw before the first window.
    auto& runtime = plat::ui::Runtime::current();
    if (runtime.liveWindows().empty()) return;
    checkedAt = runtime.mediaTime();
    turns = 0;
    if (drawn) {
      screen.next();
    } else {
      screen.whole();
      drawn = true;
    }
  }
};

FrameCheck::FrameCheck(plat::Context& ctx) : impl_(std::make_shared<Impl>()) {
  impl_->screen.setVerify(true);
  std::weak_ptr<Impl> weak = impl_;
  plat::ui::Runtime::of(ctx).setDisplayPass([weak] {
    auto im = weak.lock();
    if (!im) return;
    if (++im->turns < kTurnsPerCheck && im->drawn &&
        plat::ui::Runtime::current().mediaTime() - im->checkedAt < kCheckEvery)
      return;
    im->check();
  });
}

FrameCheck::~FrameCheck() = default;

void FrameCheck::checkNow() {
  // A window host that opened since draws the screen and takes the views' marks (it removed the
  // check's display pass): its own frames are checked by the host.
  if (plat::ui::Runtime::current().hasDisplayPass()) impl_->check();
}
std::uint64_t FrameCheck::mismatches() const { return impl_->screen.mismatches(); }
std::string FrameCheck::lastMismatch() const { return impl_->screen.lastMismatch(); }

}  // namespace vexo_test
