/*
 * Tests the launch animation overlay on a new test platform for each boot, with either the default
 * bundle or a temporary one that holds only chosen images copied from the source tree. boot
 * records the start and finish notifications, and the completion callback from recordCompletion,
 * as named events in virtual milliseconds since boot, so tests compare exact times. The tests
 * cover layout and frames, the timeline with every image, with one frame or with none, the release
 * of the view when the app ends at any point, and the capture of touches while the overlay shows.
 */
#include "HXALaunchAnimationView.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "plat/ui/ui.h"
#include "plat_test/test_platform.h"

namespace {

namespace fs = std::filesystem;
using namespace plat::ui;

// A bundle holding only the named images of the app's own.
fs::path bundleWith(const std::vector<std::string>& images) {
  // Each call makes a new temporary directory, which TearDown removes.
  fs::path root = plat_test::TestPlatform::makeTempDir("vexo-launch");
  fs::create_directories(root / "images");
  fs::path own = fs::path(VEXO_SOURCE_DIR) / "resources" / "images";
  // copy_file with default options throws if the source image is absent or the name was already
  // copied, so each name must be one of the app's images and must appear only once.
  for (const auto& name : images) fs::copy_file(own / (name + ".svg"), root / "images" / (name + ".svg"));
  return root;
}

struct Timeline {
  // Each pair holds an event name and its virtual ms since boot.
  std::vector<std::pair<std::string, std::int64_t>> events;  // what happened, at which virtual ms
};

class LaunchAnimationTest : public ::testing::Test {
 protected:
  // nullopt keeps the platform's default bundle; a list builds a bundle that holds just those
  // images.
  void boot(std::optional<std::vector<std::string>> images = std::nullopt) {
    plat_test::TestOptions o;
    if (images) {
      bundle_ = bundleWith(*images);
      o.bundleRoot = bundle_;
    }
    // The platform is made before start_ is read, because now() reads this platform's clock.
    p_ = std::make_unique<plat_test::TestPlatform>(o);
    start_ = now();
    for (const char* name : {HXALaunchAnimationView::kDidStartNotification, HXALaunchAnimationView::kDidFinishNotification}) {
      // Each observer stores the notification's own name with its time since start_, so the
      // timeline shows which event came when.
      p_->ctx().notifications().addObserver(name, nullptr, nullptr, [this, name](const plat::Notification&) {
        timeline_.events.emplace_back(name, now() - start_);
      });
    }
    // A window with a plain root controller gives the overlay a window to cover.
    window_ = Window::create();
    window_->setRootViewController(ViewController::create());
    window_->makeKeyAndVisible();
  }
  // The window goes before the platform, and the temporary directory is removed only when boot
  // made one.
  void TearDown() override {
    window_.reset();
    p_.reset();
    if (!bundle_.empty()) fs::remove_all(bundle_);
  }
  // Needs p_ to be set, so it is only valid after boot.
  std::int64_t now() { return p_->clock().steadyMs(); }
  HXALaunchAnimationView::Completion recordCompletion() {
    return [this] { timeline_.events.emplace_back("completion", now() - start_); };
  }

  std::unique_ptr<plat_test::TestPlatform> p_;
  fs::path bundle_;
  WindowPtr window_;
  Timeline timeline_;
  std::int64_t start_ = 0;
};

using Events = std::vector<std::pair<std::string, std::int64_t>>;

TEST_F(LaunchAnimationTest, FullTimelineWithAllImages) {
  boot();
  auto view = HXALaunchAnimationView::showInWindow(window_, recordCompletion());
  // After view.reset below, the test holds only this weak pointer, so the view's life depends on
  // the window and the animation alone.
  std::weak_ptr<HXALaunchAnimationView> weak = view;
  EXPECT_EQ(window_->subviews().back(), view);
  EXPECT_EQ(view->frame(), window_->bounds());
  ASSERT_TRUE(view->backgroundImageView());
  // With the 390 × 844 window bounds, the 180-point image is centred at x = 105 and y = 332.
  EXPECT_EQ(view->backgroundImageView()->frame(), Rect((390 - 180) / 2.0, (844 - 180) / 2.0, 180, 180));
  ASSERT_EQ(view->animationImages().size(), 3u);
  // The 120-point frame view is centred at x = 135 and y = 362.
  EXPECT_EQ(view->animationImageView()->frame(), Rect((390 - 120) / 2.0, (844 - 120) / 2.0, 120, 120));
  EXPECT_TRUE(view->backgroundColor()->near(Color::rgba(0.11, 0.73, 0.95, 1)));
  view.reset();

  p_->advance(0.4);
  EXPECT_EQ(weak.lock()->animationImageView()->displayedImage()->name(), "launcher_animate_wave2");
  p_->advance(1.6);  // t = 2.0: the fade begins
  ASSERT_FALSE(weak.expired());
  EXPECT_TRUE(weak.lock()->superview());
  // The fade starts at 2.0 s and lasts 0.3 s: at 2.29 s the view is still there, and by 2.31 s the
  // finish and completion have both come at 2300 ms.
  p_->advance(0.29);
  EXPECT_TRUE(weak.lock()->superview());
  p_->advance(0.02);
  EXPECT_EQ(timeline_.events, (Events{{"HXALaunchAnimationDidStartNotification", 0},
                                      {"HXALaunchAnimationDidFinishNotification", 2300},
                                      {"completion", 2300}}));
  p_->runUntilIdle();
  EXPECT_TRUE(weak.expired());  // nothing keeps the view once it has ended
}

// An app that ends at any point of the animation (its window and platform gone) leaves no
// launch animation view behind: during the fade the view's own layer holds the fade's
// completion, which must not hold the view.
TEST_F(LaunchAnimationTest, AnAppEndingAtAnyPointReleasesTheView) {
  struct Case {
    const char* name;
    double endAt;
    bool showing;
  };
  const Case cases[] = {
      {"during the waves", 1.0, true},
      {"during the fade", 2.1, true},
      {"after the end", 2.5, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Taken per case because live views from earlier boots or tests would shift an absolute count.
    const int before = HXALaunchAnimationView::liveCount();
    boot();
    std::weak_ptr<HXALaunchAnimationView> weak = HXALaunchAnimationView::showInWindow(window_, recordCompletion());
    EXPECT_EQ(HXALaunchAnimationView::liveCount(), before + 1);
    p_->advance(c.endAt);
    EXPECT_EQ(!weak.expired() && weak.lock()->superview(), c.showing);
    // Window and platform are dropped in the same order as TearDown, and the view must be gone
    // whichever phase it was in.
    window_.reset();
    p_.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(HXALaunchAnimationView::liveCount(), before);
  }
}

TEST_F(LaunchAnimationTest, OnlyTheSecondFrame) {
  boot(std::vector<std::string>{"launcher_animate_wave2"});
  auto view = HXALaunchAnimationView::showInWindow(window_, recordCompletion());
  EXPECT_FALSE(view->backgroundImageView());
  ASSERT_EQ(view->animationImages().size(), 1u);
  EXPECT_EQ(view->animationImages()[0]->name(), "launcher_animate_wave2");
  p_->advance(1.5);
  // A single frame is shown for the whole animation, and the timeline still ends at 2300 ms as it
  // does with all frames.
  EXPECT_EQ(view->animationImageView()->displayedImage()->name(), "launcher_animate_wave2");
  p_->advance(1.0);
  EXPECT_EQ(timeline_.events.back(), (std::pair<std::string, std::int64_t>{"completion", 2300}));
}

TEST_F(LaunchAnimationTest, WithoutFramesItEndsAfterHalfASecond) {
  boot(std::vector<std::string>{"launcher_animate_bg"});
  auto view = HXALaunchAnimationView::showInWindow(window_, nullptr);
  EXPECT_TRUE(view->backgroundImageView());
  EXPECT_FALSE(view->animationImageView());
  p_->advance(1.0);
  // Without frames the animation ends after 500 ms, and the 300 ms fade brings the finish to 800
  // ms; a null completion adds no event.
  EXPECT_EQ(timeline_.events, (Events{{"HXALaunchAnimationDidStartNotification", 0},
                                      {"HXALaunchAnimationDidFinishNotification", 800}}));
  EXPECT_FALSE(view->superview());
}

TEST_F(LaunchAnimationTest, TouchesGoToTheAnimation) {
  boot();
  auto below = View::create({0, 0, 390, 844});
  window_->rootViewController()->view()->addSubview(below);
  auto view = HXALaunchAnimationView::showInWindow(window_, nullptr);
  // The centre and two corners of the window all hit the overlay or one of its subviews, not the
  // view below.
  for (Point pt : {Point{195, 422}, Point{10, 10}, Point{380, 830}}) {
    auto hit = window_->hitTest(pt);
    ASSERT_TRUE(hit);
    EXPECT_TRUE(hit.get() == view.get() || hit->isDescendantOfView(view.get())) << hit->className();
  }
  p_->advance(3);
  // Once the overlay has gone, touches reach the view below.
  EXPECT_EQ(window_->hitTest({195, 422}), below);
}

}  // namespace
