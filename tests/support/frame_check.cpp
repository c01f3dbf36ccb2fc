#include "frame_check.h"

#include "plat/render/display_list.h"
#include "plat/ui/runtime.h"

namespace vexo_test {

struct FrameCheck::Impl {
  plat::render::ScreenFrames screen;
  std::uint64_t frames = 0;
  bool drawn = false;
};

FrameCheck::FrameCheck(plat::Context& ctx) : impl_(std::make_shared<Impl>()) {
  impl_->screen.setVerify(true);
  std::weak_ptr<Impl> weak = impl_;
  plat::ui::Runtime::of(ctx).setDisplayPass([weak] {
    auto im = weak.lock();
    if (!im) return;
    // Nothing to draw before the first window.
    if (plat::ui::Runtime::current().liveWindows().empty()) return;
    if (im->drawn) {
      im->screen.next();
    } else {
      im->screen.whole();
      im->drawn = true;
    }
    ++im->frames;
  });
}

FrameCheck::~FrameCheck() = default;

std::uint64_t FrameCheck::frames() const { return impl_->frames; }
std::uint64_t FrameCheck::mismatches() const { return impl_->screen.mismatches(); }
std::string FrameCheck::lastMismatch() const { return impl_->screen.lastMismatch(); }

}  // namespace vexo_test
