/*
 * A full-window launch splash that centres a fixed-size logo and a looping wave frame animation
 * over a solid background. showInWindow attaches the view, posts the start notification and plays
 * the frames. When the wait ends, the view fades out, removes itself, posts the finish
 * notification and then calls the completion. A process-wide count tracks how many of these views
 * are alive.
 */
#include "HXALaunchAnimationView.h"

#include <atomic>

#include "plat/context.h"

using namespace plat::ui;

namespace {
// Each constructor raises this and each destructor lowers it, so liveCount tells how many views
// still exist. It is atomic, so the count stays correct when views are made or destroyed on
// different threads.
std::atomic<int> liveViews{0};
}  // namespace

HXALaunchAnimationView::HXALaunchAnimationView() { ++liveViews; }

HXALaunchAnimationView::~HXALaunchAnimationView() { --liveViews; }

int HXALaunchAnimationView::liveCount() { return liveViews.load(); }

std::shared_ptr<HXALaunchAnimationView> HXALaunchAnimationView::showInWindow(const WindowPtr& window,
                                                                            Completion completion) {
  // With no window the view gets an empty frame and is never attached. The animation and both
  // notifications still run.
  auto view = create(window ? window->bounds() : Rect{});
  view->completionBlock_ = std::move(completion);
  if (window) window->addSubview(view);
  plat::Context::current().notifications().post(kDidStartNotification);
  view->startAnimation();
  return view;
}

std::shared_ptr<HXALaunchAnimationView> HXALaunchAnimationView::create(Rect frame) {
  auto view = std::make_shared<HXALaunchAnimationView>();
  view->setFrame(frame);
  view->setupViews();
  return view;
}

void HXALaunchAnimationView::setupViews() {
  setBackgroundColor(Color::rgba(0.11, 0.73, 0.95, 1));
  double w = bounds().width(), h = bounds().height();
  // Missing images are skipped. Without the logo, no logo view is made. The frame list keeps only
  // the wave images that load, so the loop may have fewer than three frames or none.
  if (auto logo = Image::named("launcher_animate_bg")) {
    backgroundImageView_ = ImageView::create(logo);
    backgroundImageView_->setContentMode(ContentMode::ScaleAspectFit);
    // Centres a 180-point square; in 375 by 812 bounds its origin is (97.5, 316).
    backgroundImageView_->setFrame({(w - 180) / 2, (h - 180) / 2, 180, 180});
    addSubview(backgroundImageView_);
  }
  for (const char* name : {"launcher_animate_wave1", "launcher_animate_wave2", "launcher_animate_wave3"}) {
    if (auto frame = Image::named(name)) animationImages_.push_back(frame);
  }
  if (!animationImages_.empty()) {
    animationImageView_ = ImageView::create(animationImages_.front());
    animationImageView_->setContentMode(ContentMode::ScaleAspectFit);
    animationImageView_->setFrame({(w - 120) / 2, (h - 120) / 2, 120, 120});
    addSubview(animationImageView_);
  }
}

void HXALaunchAnimationView::startAnimation() {
  // The strong copy taken here is captured by the scheduled end. This needs the view to be owned
  // by a shared_ptr already, as create ensures before showInWindow calls this.
  auto self = std::static_pointer_cast<HXALaunchAnimationView>(shared_from_this());
  // With no frames there is nothing to play, so the view still ends after half a second.
  double wait = 0.5;
  if (!animationImages_.empty()) {
    animationImageView_->setAnimationImages(animationImages_);
    animationImageView_->setAnimationDuration(kCycleSeconds);
    animationImageView_->setAnimationRepeatCount(kCycles);
    animationImageView_->startAnimating();
    // Waits out every cycle; for instance, a 1.0-second cycle repeated twice ends after 2.0
    // seconds.
    wait = kCycleSeconds * kCycles;
  }
  // The scheduled end keeps the view alive until it has run.
  plat::Context::current().dispatcher().main().after(wait, [self] { self->finishAnimation(); });
}

void HXALaunchAnimationView::finishAnimation() {
  std::weak_ptr<HXALaunchAnimationView> weak = std::static_pointer_cast<HXALaunchAnimationView>(shared_from_this());
  // The completion is kept by the fade's animation on this view's layer: a strong reference
  // would make the view own itself until the fade ends, and for good when the app ends first.
  View::animateWithDuration(
      0.3, [this] { setAlpha(0); },
      [weak](bool) {
        auto self = weak.lock();
        if (!self) return;
        self->removeFromSuperview();
        plat::Context::current().notifications().post(kDidFinishNotification);
        // The completion is moved out before it runs, so a second finish finds it empty and cannot
        // call it again.
        if (auto completion = std::move(self->completionBlock_)) completion();
      });
}
