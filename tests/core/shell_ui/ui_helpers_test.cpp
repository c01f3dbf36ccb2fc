#include "HXAUIHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

#include "plat/ui/ui.h"
#include "plat_test/test_platform.h"

namespace {

using namespace plat::ui;

TEST(ImageWithColor, SizesAndColours) {
  struct Case {
    std::optional<Color> color;
    Size size;
    Size expected;
    Color fill;
    const char* warning;  // the one expected warning, or none
  };
  const Color red = Color::red();
  const Case cases[] = {
      {red, {20, 30}, {20, 30}, red, nullptr},
      {red, {0, 50}, {1, 1}, red, "⚠️ [UIImage+Helper] imageWithColor: 无效的 size (0.0, 50.0)，使用默认值 (1, 1)"},
      {red, {20, -1}, {1, 1}, red, "⚠️ [UIImage+Helper] imageWithColor: 无效的 size (20.0, -1.0)，使用默认值 (1, 1)"},
      {red, {std::nan(""), 5}, {1, 1}, red, nullptr},
      {red, {20000, 30}, {10000, 30}, red, "⚠️ [UIImage+Helper] imageWithColor: size 过大 (20000.0, 30.0)，限制为 (10000, 10000)"},
      {std::nullopt, {40, 40}, {40, 40}, Color::clear(), "⚠️ [UIImage+Helper] imageWithColor: color 为 nil，使用透明色"},
  };
  for (const auto& c : cases) {
    plat_test::TestPlatform p;
    p.ctx().log().setCapture(true);
    auto image = ImageHelper::imageWithColor(c.color, c.size);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), c.expected) << c.size.width << "x" << c.size.height;
    ASSERT_TRUE(image->solidColor());
    EXPECT_EQ(*image->solidColor(), c.fill);
    auto lines = p.ctx().log().captured();
    if (std::isnan(c.size.width)) {
      EXPECT_EQ(lines.size(), 1u);
    } else if (c.warning) {
      EXPECT_EQ(lines, std::vector<std::string>{c.warning});
    } else {
      EXPECT_TRUE(lines.empty());
    }
  }
  plat_test::TestPlatform p;
  EXPECT_EQ(ImageHelper::imageWithColor(Color::whiteColor())->size(), (Size{1, 1}));
}

TEST(ImageByScaling, NewSizeOrNone) {
  plat_test::TestPlatform p;
  p.ctx().log().setCapture(true);
  auto scaled = ImageHelper::imageByScalingToSize(Image::withSize({100, 50}), {40, 40});
  ASSERT_TRUE(scaled);
  EXPECT_EQ(scaled->size(), (Size{40, 40}));
  EXPECT_FALSE(ImageHelper::imageByScalingToSize(nullptr, {40, 40}));
  EXPECT_EQ(p.ctx().log().captured(), std::vector<std::string>{"could not scale image"});
}

TEST(MyLabel, PlainLabel) {
  plat_test::TestPlatform p;
  auto label = MyLabel::labelWithFontSize(13, TextAlignment::Center, Color::red());
  EXPECT_EQ(label->font(), Font::system(13));
  EXPECT_EQ(label->textAlignment(), TextAlignment::Center);
  EXPECT_EQ(label->textColor(), Color::red());
  EXPECT_EQ(*label->backgroundColor(), Color::clear());
  EXPECT_EQ(label->text(), "");
}

TEST(LayerTool, PauseFreezesAndResumeContinuesFromTheSameFrame) {
  plat_test::TestPlatform p;
  auto view = View::create({0, 0, 64, 64});
  Animation spin;
  spin.keyPath = "transform.rotation.z";
  spin.from = toAnim(0.0);
  spin.to = toAnim(2 * M_PI);
  spin.duration = 1;
  spin.repeatCount = kRepeatForever;
  view->layer().addAnimation(spin, "spin");
  p.advance(0.25);
  LayerTool::pauseAnimation(view->layer());
  double frozen = view->layer().presentationRotation();
  EXPECT_NEAR(frozen, M_PI / 2, 1e-6);
  p.advance(3.6);
  EXPECT_NEAR(view->layer().presentationRotation(), frozen, 1e-9);
  LayerTool::resumeAnimation(view->layer());
  EXPECT_NEAR(view->layer().presentationRotation(), frozen, 1e-6);
  p.advance(0.25);
  EXPECT_NEAR(view->layer().presentationRotation(), M_PI, 1e-6);
}

}  // namespace
