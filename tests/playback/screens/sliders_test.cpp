// The player's progress slider geometry and the two spare sliders: LzySlider's thumb view and
// WWSliderView's knob under drags.
#include <gtest/gtest.h>

#include <cmath>

#include "BSSlider.h"
#include "SpareSliders.h"
#include "plat/ui/ui.h"
#include "plat_test/robot.h"
#include "plat_test/test_platform.h"

namespace {

using namespace plat::ui;

class SlidersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = Window::create();
    window_->makeKeyAndVisible();
    p_.runUntilIdle();
  }
  void TearDown() override { window_.reset(); }
  plat_test::TestPlatform p_;
  plat_test::Robot robot_{p_};
  WindowPtr window_;
};

TEST_F(SlidersTest, ProgressSliderTrackAndThumb) {
  auto plain = Slider::create({0, 0, 360, 20});
  auto bs = BSSlider::create({0, 0, 360, 20});
  auto thumb = Image::withColor(Color::whiteColor(), {20, 20});
  plain->setThumbImage(thumb);
  bs->setThumbImage(thumb);
  Rect track = bs->trackRectForBounds(bs->bounds());
  EXPECT_EQ(track, (Rect{0, 9, 360, 4}));
  for (double value : {0.0, 0.5, 1.0}) {
    Rect mine = bs->thumbRectForBounds(bs->bounds(), track, value);
    Rect wider{track.x() - 5, track.y(), track.width() + 10, track.height()};
    Rect platform = plain->thumbRectForBounds(plain->bounds(), wider, value);
    EXPECT_EQ(mine, platform.insetBy(5, 5)) << value;
    EXPECT_DOUBLE_EQ(mine.width(), 10);
  }
}

TEST_F(SlidersTest, WWSliderKnobFollowsADragWithinItsRangeAndAnEmptyRangeStaysAtTheStart) {
  auto slider = WWSliderView::create({20, 300, 240, 40}, Color::gray(), Color::red(), Color::red(), Color::blue(),
                                     Color::blue());
  window_->addSubview(slider);
  p_.runUntilIdle();
  EXPECT_FLOAT_EQ(slider->upperValue(), 24);
  EXPECT_EQ(slider->rightLabel()->text(), "00:00");
  EXPECT_DOUBLE_EQ(slider->upperKnobLayer()->frame().midX(), 240);
  // A touch outside the knob starts no drag.
  robot_.drag({60, 320}, {200, 320});
  EXPECT_FLOAT_EQ(slider->upperValue(), 24);
  // From the knob across the whole track to the left, then back.
  robot_.drag({258, 320}, {-100, 320}, 8);
  EXPECT_FLOAT_EQ(slider->upperValue(), 0);
  EXPECT_DOUBLE_EQ(slider->upperKnobLayer()->frame().midX(), 0);
  EXPECT_EQ(slider->rightLabel()->text(), "00:00");
  robot_.drag({20, 320}, {400, 320}, 8);
  EXPECT_FLOAT_EQ(slider->upperValue(), 24);
  // The gradient segment runs from the lower to the upper value at the track's full height,
  // with square ends (only the track itself is rounded).
  const auto& segment = slider->trackLayer()->middleLayer;
  EXPECT_EQ(segment->frame(), (Rect{0, 0, 240, 2}));
  EXPECT_DOUBLE_EQ(segment->cornerRadius(), 0);
  EXPECT_DOUBLE_EQ(slider->trackLayer()->cornerRadius(), 1);
  // An empty range or an empty width puts the knob at the start, never at NaN.
  slider->setMaximumValue(0);
  slider->setMinimumValue(0);
  slider->setUpperValue(0);
  EXPECT_DOUBLE_EQ(slider->upperKnobLayer()->frame().midX(), 0);
  auto thin = WWSliderView::create({0, 0, 0, 40}, Color::gray(), Color::red(), Color::red(), Color::blue(), Color::blue());
  EXPECT_FALSE(std::isnan(thin->upperKnobLayer()->frame().x()));
  EXPECT_DOUBLE_EQ(thin->upperKnobLayer()->frame().midX(), 0);
  EXPECT_EQ(WWSliderView::convertTimToStr(90000), "01:30");
}

TEST_F(SlidersTest, LzySliderThumbViewFollowsTheThumbAndKnowsTheDrag) {
  auto thumbView = LzyThumbView::initWitSize({30, 30});
  auto slider = LzySlider::initWithThumbView(thumbView);
  slider->setFrame({20, 400, 300, 30});
  window_->addSubview(slider);
  std::vector<std::uint64_t> typesDuringMove;
  int starts = 0, ends = 0;
  slider->sliderStart = [&](LzySlider&) { ++starts; };
  slider->sliderMove = [&](LzySlider& s) { typesDuringMove.push_back(s.thumbView()->type()); };
  slider->sliderEnd = [&](LzySlider&) { ++ends; };
  p_.runUntilIdle();
  EXPECT_TRUE(slider->isValid());
  EXPECT_EQ(thumbView->superview(), slider);
  EXPECT_EQ(thumbView->frame(), slider->thumbRectForBounds(slider->bounds(), slider->trackRectForBounds(slider->bounds()), 0));
  robot_.slide(slider, 0.75);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(ends, 1);
  ASSERT_FALSE(typesDuringMove.empty());
  for (auto t : typesDuringMove) EXPECT_EQ(t, 1u);
  EXPECT_EQ(thumbView->type(), 0u);
  EXPECT_NEAR(slider->value(), 0.75, 0.02);
  EXPECT_DOUBLE_EQ(thumbView->value(), slider->value());
  p_.runUntilIdle();
  EXPECT_EQ(thumbView->frame(),
            slider->thumbRectForBounds(slider->bounds(), slider->trackRectForBounds(slider->bounds()), slider->value()));
  slider->setValue(0.25);
  EXPECT_DOUBLE_EQ(thumbView->value(), 0.25);
  // Without a thumb view it is the plain slider.
  auto plain = LzySlider::create();
  plain->setValue(0.5);
  EXPECT_DOUBLE_EQ(plain->value(), 0.5);
}

}  // namespace
