#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "plat/ui/ui.h"
#include "plat_test/test_platform.h"

using namespace plat::ui;

namespace {
struct Done {
  int calls = 0;
  std::optional<bool> finished;
  View::Completion fn() {
    return [this](bool f) {
      ++calls;
      finished = f;
    };
  }
};
}  // namespace

TEST(Animation, ModelChangesAtOnceAndPresentationFollowsMediaTime) {
  plat_test::TestPlatform p;
  auto v = View::create({0, 0, 100, 100});
  Done d;
  View::animateWithDuration(1.0, 0, AnimationOptions::CurveLinear, [&] { v->setAlpha(0); }, d.fn());
  EXPECT_DOUBLE_EQ(v->alpha(), 0);
  p.advance(0.25);
  EXPECT_NEAR(v->layer().presentationOpacity(), 0.75, 1e-9);
  EXPECT_EQ(d.calls, 0);
  p.advance(0.75);
  EXPECT_EQ(d.calls, 1);
  EXPECT_EQ(d.finished, true);
  EXPECT_DOUBLE_EQ(v->layer().presentationOpacity(), 0);
}

TEST(Animation, AnInterruptedAnimationCompletesWithFinishedFalse) {
  plat_test::TestPlatform p;
  auto v = View::create({0, 0, 100, 100});
  Done first, second;
  View::animateWithDuration(1.0, [&] { v->setFrame({0, 200, 100, 100}); }, first.fn());
  p.advance(0.5);
  View::animateWithDuration(1.0, [&] { v->setFrame({0, 400, 100, 100}); }, second.fn());
  // Not inside the call: the completion comes with the end of the turn.
  EXPECT_EQ(first.calls, 0);
  p.runUntilIdle();
  EXPECT_EQ(first.calls, 1);
  EXPECT_EQ(first.finished, false);
  EXPECT_EQ(second.calls, 0);
  p.advance(1.0);
  EXPECT_EQ(second.finished, true);
  EXPECT_EQ(first.calls, 1);

  Done third;
  View::animateWithDuration(1.0, [&] { v->setAlpha(0.5); }, third.fn());
  v->layer().removeAllAnimations();
  p.runUntilIdle();
  EXPECT_EQ(third.finished, false);
}

TEST(Animation, SpringCompletionFiresAtItsDurationOnTheVirtualClock) {
  plat_test::TestPlatform p;
  auto v = View::create({12, 844, 366, 62});
  Done d;
  // Started 0.3 s later from the main queue, as a delayed slide-in does.
  p.ctx().dispatcher().main().after(0.3, [&] {
    View::animateWithDuration(0.4, 0, 0.8, 0.5, AnimationOptions::CurveEaseOut,
                              [&] { v->setFrame({12, 700, 366, 62}); }, d.fn());
  });
  p.advance(0.3 + 0.399);
  EXPECT_EQ(d.calls, 0);
  double y = v->layer().presentationFrame().y();
  EXPECT_LT(y, 844);
  p.advance(0.001);
  EXPECT_EQ(d.calls, 1);
  EXPECT_EQ(d.finished, true);
  EXPECT_DOUBLE_EQ(v->layer().presentationFrame().y(), 700);
}

TEST(Animation, ABlockWithoutChangesCompletesAtTheEndOfTheTurnAndDelaysCount) {
  plat_test::TestPlatform p;
  auto v = View::create({0, 0, 10, 10});
  Done none, delayed;
  View::animateWithDuration(0.5, [] {}, none.fn());
  EXPECT_EQ(none.calls, 0);
  p.runUntilIdle();
  EXPECT_EQ(none.finished, true);
  View::animateWithDuration(0.2, 0.3, AnimationOptions::None, [&] { v->setAlpha(0); }, delayed.fn());
  p.advance(0.1);
  EXPECT_DOUBLE_EQ(v->layer().presentationOpacity(), 1);  // the from value shows during the delay
  p.advance(0.399);
  EXPECT_EQ(delayed.calls, 0);
  p.advance(0.001);
  EXPECT_EQ(delayed.calls, 1);
}

TEST(Animation, RepeatingRotationAngleIsRightAfterPauseAndResume) {
  plat_test::TestPlatform p;
  const double pi = std::numbers::pi;
  auto v = View::create({0, 0, 64, 64});
  Animation spin;
  spin.keyPath = "transform.rotation.z";
  spin.to = toAnim(2 * pi);
  spin.duration = 1;
  spin.cumulative = true;
  spin.repeatCount = kRepeatForever;
  v->layer().addAnimation(spin, "rotationAnimation");
  p.runUntilIdle();  // an endless animation never keeps the loop busy
  p.advance(0.25);
  EXPECT_NEAR(v->layer().presentationRotation(), pi / 2, 1e-9);

  // Pause: freeze the layer's time where it is.
  auto& layer = v->layer();
  double paused = layer.convertTime(Runtime::current().mediaTime());
  layer.setSpeed(0);
  layer.setTimeOffset(paused);
  p.advance(5);
  EXPECT_NEAR(layer.presentationRotation(), pi / 2, 1e-9);

  // Resume: continue from the paused angle.
  double pausedTime = layer.timeOffset();
  layer.setSpeed(1);
  layer.setTimeOffset(0);
  layer.setBeginTime(0);
  layer.setBeginTime(layer.convertTime(Runtime::current().mediaTime()) - pausedTime);
  EXPECT_NEAR(layer.presentationRotation(), pi / 2, 1e-9);
  p.advance(0.5);
  EXPECT_NEAR(layer.presentationRotation(), 3 * pi / 2, 1e-9);
  p.advance(1.0);
  EXPECT_NEAR(layer.presentationRotation(), 2 * pi + 3 * pi / 2, 1e-9);  // each turn continues
  ASSERT_TRUE(layer.animationForKey("rotationAnimation"));
}

TEST(Layers, SublayersFollowTheirViewLayersTime) {
  plat_test::TestPlatform p;
  auto v = View::create({0, 0, 200, 40});
  auto g = GradientLayer::create();
  g->setFrame(v->bounds());
  g->colors = {Color::white(0.85), Color::white(0.95), Color::white(0.85)};
  g->locations = {0, 0.5, 1};
  v->layer().addSublayer(Layer::create());
  v->layer().insertSublayer(g, 0);
  ASSERT_EQ(v->layer().sublayers().size(), 2u);
  EXPECT_EQ(v->layer().sublayers().front(), g);
  EXPECT_EQ(g->superlayer(), &v->layer());

  Animation shimmer;
  shimmer.keyPath = "locations";
  shimmer.from = AnimValue{-1, -0.5, 0};
  shimmer.to = AnimValue{1, 1.5, 2};
  shimmer.duration = 1;
  shimmer.repeatCount = kRepeatForever;
  g->addAnimation(shimmer, "shimmer");
  p.advance(0.25);
  EXPECT_EQ(g->presentationValue("locations"), (AnimValue{-0.5, 0, 0.5}));
  // Pausing the view's layer freezes its sublayers too.
  double t = v->layer().convertTime(Runtime::current().mediaTime());
  v->layer().setSpeed(0);
  v->layer().setTimeOffset(t);
  p.advance(3);
  EXPECT_EQ(g->presentationValue("locations"), (AnimValue{-0.5, 0, 0.5}));
  g->removeFromSuperlayer();
  EXPECT_EQ(v->layer().sublayers().size(), 1u);
  p.advance(0.25);  // on its own again: media time 3.5 s, half way through a turn
  EXPECT_EQ(g->presentationValue("locations"), (AnimValue{0, 0.5, 1}));
}

TEST(Layers, RoundedPathsKeepOnlyTheChosenCornersRound) {
  Rect r{0, 0, 100, 50};
  struct Row {
    int corners;
    Point p;
    bool inside;
  };
  // Bottom-left (4) and bottom-right (8) rounded with radius 12.
  for (auto [corners, pt, inside] : std::vector<Row>{{12, {1, 1}, true},
                                                     {12, {1, 49}, false},
                                                     {12, {99, 49}, false},
                                                     {12, {12, 38}, true},
                                                     {15, {1, 1}, false},
                                                     {12, {50, 60}, false}}) {
    SCOPED_TRACE(std::to_string(corners) + " " + std::to_string(pt.x) + "," + std::to_string(pt.y));
    EXPECT_EQ(Path::roundedRect(r, 12, corners).contains(pt), inside);
  }
}

TEST(Animation, TheInstantSwitchEndsBlocksAtTheEndOfTheTurn) {
  plat_test::TestPlatform p;
  Runtime::current().setAnimationsInstant(true);
  auto v = View::create({0, 0, 10, 10});
  Done d;
  View::animateWithDuration(5.0, 1.0, AnimationOptions::None, [&] { v->setAlpha(0.2); }, d.fn());
  p.runUntilIdle();
  EXPECT_EQ(d.finished, true);
  EXPECT_DOUBLE_EQ(v->layer().presentationOpacity(), 0.2);
}

// A turn looks at the animated layers only when one may have ended; a change of timing above a
// finite animation (its parent sped up, or the view moved under a faster parent) brings its end
// nearer, and it still ends then, beside a repeating run that never ends.
TEST(Animation, AnEndBroughtNearerByATimingChangeStillComesOnTime) {
  struct Case {
    const char* name;
    std::function<void(View& parent, View& faster, const ViewPtr& child)> change;
  } cases[] = {
      {"the parent sped up",
       [](View& parent, View&, const ViewPtr&) {
         // Continuous at the change: local time goes on from where it is, twice as fast.
         Layer& l = parent.layer();
         const double local = l.convertTime(Runtime::current().mediaTime());
         l.setSpeed(2);
         l.setBeginTime(Runtime::current().mediaTime());
         l.setTimeOffset(local);
       }},
      {"moved under a faster parent", [](View&, View& faster, const ViewPtr& child) { faster.addSubview(child); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plat_test::TestPlatform p;
    auto parent = View::create({0, 0, 100, 100}), faster = View::create({0, 0, 100, 100});
    auto child = View::create({0, 0, 10, 10}), spinner = View::create({0, 0, 10, 10});
    parent->addSubview(child);
    parent->addSubview(spinner);
    Animation spin;
    spin.keyPath = "transform.rotation.z";
    spin.to = toAnim(6.0);
    spin.duration = 1;
    spin.repeatCount = kRepeatForever;
    spinner->layer().addAnimation(spin, "spin");
    Done d;
    View::animateWithDuration(1.0, 0, AnimationOptions::CurveLinear, [&] { child->setAlpha(0); }, d.fn());
    p.advance(0.5);  // turns have seen the end at 1 s
    {
      // The faster parent's clock: twice media time, from the same instant.
      Layer& l = faster->layer();
      const double now = Runtime::current().mediaTime();
      l.setSpeed(2);
      l.setBeginTime(now);
      l.setTimeOffset(now);
    }
    p.advance(0.01);
    ASSERT_EQ(d.calls, 0);
    c.change(*parent, *faster, child);
    // Half the animation left at twice the speed: it ends a quarter second on, not half.
    p.advance(0.2);
    EXPECT_EQ(d.calls, 0);
    p.advance(0.06);
    EXPECT_EQ(d.calls, 1);
    EXPECT_EQ(d.finished, true);
    EXPECT_TRUE(spinner->layer().animationForKey("spin"));
  }
}
