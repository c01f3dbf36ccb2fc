#pragma once
// The short branded animation over the window right after launch: a light-blue screen with the
// logo and a three-frame wave that plays twice (one second a cycle), then fades out. Its start
// and end are announced so that the shell can keep the mini player hidden meanwhile; the
// completion block runs after the end.
#include <functional>
#include <memory>
#include <vector>

#include "plat/ui/controls.h"
#include "plat/ui/window.h"

class HXALaunchAnimationView : public plat::ui::View {
 public:
  using Completion = std::function<void()>;
  static constexpr const char* kDidStartNotification = "HXALaunchAnimationDidStartNotification";
  static constexpr const char* kDidFinishNotification = "HXALaunchAnimationDidFinishNotification";

  HXALaunchAnimationView();
  ~HXALaunchAnimationView() override;
  std::string className() const override { return "HXALaunchAnimationView"; }
  // Launch animation views alive in the process: 0 again once an app that showed one has
  // ended, whether the animation had finished or not.
  static int liveCount();

  // Covers the window (above everything), posts the start notification and starts.
  static std::shared_ptr<HXALaunchAnimationView> showInWindow(const plat::ui::WindowPtr& window, Completion completion);
  // initWithFrame:
  static std::shared_ptr<HXALaunchAnimationView> create(plat::ui::Rect frame);

  void setupViews();
  // With frames: two one-second cycles, then the end; without: the end after 0.5 s.
  void startAnimation();
  // Fades out over 0.3 s, then leaves the window, posts the finish notification and runs the
  // completion block. The fade holds the view weakly: its animation lives on the view's own
  // layer, and an app that ends during the fade releases the view with its window.
  void finishAnimation();

  const plat::ui::ImageViewPtr& backgroundImageView() const { return backgroundImageView_; }
  const plat::ui::ImageViewPtr& animationImageView() const { return animationImageView_; }
  const std::vector<plat::ui::ImagePtr>& animationImages() const { return animationImages_; }

  static constexpr double kCycleSeconds = 1.0;
  static constexpr int kCycles = 2;

 private:
  plat::ui::ImageViewPtr backgroundImageView_;
  plat::ui::ImageViewPtr animationImageView_;
  std::vector<plat::ui::ImagePtr> animationImages_;
  Completion completionBlock_;
};
