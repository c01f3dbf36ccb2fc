// The size remote pictures are decoded for: what their view shows, in the window's pixels.
#include <gtest/gtest.h>

#include "HXARemoteImage.h"
#include "plat/ui/window_scale.h"
#include "plat_test/test_platform.h"

namespace {

using plat::net::DecodeSize;
using plat::ui::ImageView;
using plat::ui::Rect;
using plat::ui::Size;

TEST(RemoteImageDecodeSize, IsTheShownSizeInTheWindowsPixels) {
  plat_test::TestPlatform p;  // a 390 × 844 point screen at 3 pixels a point
  auto laidOut = ImageView::create(Rect{0, 0, 100, 50});
  auto notYet = ImageView::create(Rect{});
  struct Case {
    const char* name;
    double windowScale;  // 0: none set by a host
    plat::ui::ImageViewPtr view;
    Size largest;
    DecodeSize expected;
  } cases[] = {
      {"its bounds, at the screen's scale", 0, laidOut, {}, {300, 150}},
      {"the size given", 0, laidOut, {200, 200}, {600, 600}},
      {"not laid out: the screen", 0, notYet, {}, {1170, 2532}},
      {"a window drawn at 1", 1, laidOut, {}, {100, 50}},
      {"a window drawn at 2, not laid out", 2, notYet, {}, {780, 1688}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plat::ui::setMainWindowScale(c.windowScale);
    const DecodeSize got = HXARemoteImage::decodeSizeFor(*c.view, c.largest);
    EXPECT_EQ(got.width, c.expected.width);
    EXPECT_EQ(got.height, c.expected.height);
  }
}

}  // namespace
