#include "HXAUIHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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

// A source of w × h pixels whose left half is red and right half blue, all opaque.
ImagePtr halves(int w, int h) {
  auto rgba = std::make_shared<std::vector<std::uint8_t>>();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool left = x < w / 2;
      rgba->insert(rgba->end(), {static_cast<std::uint8_t>(left ? 255 : 0), 0, static_cast<std::uint8_t>(left ? 0 : 255), 255});
    }
  return Image::withPixels(w, h, rgba);
}

TEST(ImageByScaling, DrawsTheSourceAspectFitAndCentred) {
  plat_test::TestPlatform p;
  p.ctx().log().setCapture(true);
  // 'r' red, 'b' blue, 'g' the solid colour, 'm' an opaque blend, '.' transparent; one character
  // per pixel, rows top to bottom.
  struct Case {
    ImagePtr source;
    Size size;
    std::vector<std::string> rows;
  };
  const Color green = Color::rgba(0, 1, 0, 1);
  const Case cases[] = {
      // The same size: drawn over the whole bitmap.
      {halves(4, 2), {4, 2}, {"rrbb", "rrbb"}},
      // Room to spare in height: twice as large (blended where the halves meet), centred
      // vertically.
      {halves(4, 2), {8, 8}, {"........", "........", "rrrmmbbb", "rrrmmbbb", "rrrmmbbb", "rrrmmbbb", "........", "........"}},
      // Room to spare in width: centred horizontally.
      {halves(4, 2), {8, 2}, {"..rrbb..", "..rrbb.."}},
      // Smaller: each pixel averages the source it covers.
      {halves(8, 4), {4, 4}, {"....", "rrbb", "rrbb", "...."}},
      // A solid colour is drawn as its colour.
      {Image::withColor(green, {10, 5}), {4, 4}, {"....", "gggg", "gggg", "...."}},
      // A bare size draws nothing: a clear bitmap of the new size.
      {Image::withSize({100, 50}), {3, 2}, {"...", "..."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.size.width) + "x" + std::to_string(c.size.height));
    auto scaled = ImageHelper::imageByScalingToSize(c.source, c.size);
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->size(), c.size);
    EXPECT_EQ(scaled->scale(), 1);
    ASSERT_TRUE(scaled->pixels());
    ASSERT_EQ(scaled->pixelWidth(), static_cast<int>(c.size.width));
    ASSERT_EQ(scaled->pixelHeight(), static_cast<int>(c.size.height));
    const auto& px = *scaled->pixels();
    std::vector<std::string> rows;
    for (int y = 0; y < scaled->pixelHeight(); ++y) {
      std::string row;
      for (int x = 0; x < scaled->pixelWidth(); ++x) {
        const auto* q = &px[static_cast<std::size_t>(y * scaled->pixelWidth() + x) * 4];
        char ch = '?';
        if (q[3] == 0) ch = '.';
        else if (q[3] == 255 && q[0] == 255 && q[1] == 0 && q[2] == 0) ch = 'r';
        else if (q[3] == 255 && q[0] == 0 && q[1] == 0 && q[2] == 255) ch = 'b';
        else if (q[3] == 255 && q[0] == 0 && q[1] == 255 && q[2] == 0) ch = 'g';
        else if (q[3] == 255) ch = 'm';
        row += ch;
      }
      rows.push_back(row);
    }
    EXPECT_EQ(rows, c.rows);
  }
  EXPECT_TRUE(p.ctx().log().captured().empty());

  // No image comes out: nothing to draw, no size, a bitmap beyond bounds.
  for (const auto& [source, size] : std::vector<std::pair<ImagePtr, Size>>{
           {nullptr, {40, 40}}, {halves(4, 2), {0, 40}}, {halves(4, 2), {100000, 100000}}}) {
    const auto before = p.ctx().log().captured().size();
    EXPECT_FALSE(ImageHelper::imageByScalingToSize(source, size));
    const auto lines = p.ctx().log().captured();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(before), lines.end()),
              std::vector<std::string>{"could not scale image"});
  }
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
