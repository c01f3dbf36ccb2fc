#pragma once
// Screenshot tests of the running app against the stand-in service: real text metrics, the
// screen rendered with cairo into a PNG (kept in VEXO_SCREENSHOT_DIR when it is set, else in a
// temporary folder removed afterwards) and its pixels read back in points.
//
//   class MyShots : public vexo_test::ScreenshotTest {};
//   TEST_F(MyShots, Light) { …launch…; shoot("my-light.png"); expectColour({10, 200}, "#F7F9FB", "page"); }
//
// A test that restarts inside its body (TearDown(); SetUp();) gets a fresh folder each time.
//
// Link plat_render beside vexo_app_service_fixture.
#include <memory>
#include <optional>
#include <string>

#include "MyColor.h"
#include "app_service_fixture.h"
#include "plat/render/cairo_renderer.h"
#include "plat/render/pango_measurer.h"
#include "plat/ui/ui.h"
#include "screenshot_folder.h"

namespace vexo_test {

class ScreenshotTest : public AppServiceTest {
 protected:
  void SetUp() override {
    AppServiceTest::SetUp();
    folder_.emplace("vexo-shots");
    plat::render::installPangoTextMeasurer(plat::ui::Runtime::current());
  }
  void TearDown() override {
    folder_.reset();
    AppServiceTest::TearDown();
  }

  // "r,g,b" in 0–255.
  static std::string describe(plat::ui::Color c) {
    return std::to_string(static_cast<int>(c.r * 255 + 0.5)) + "," + std::to_string(static_cast<int>(c.g * 255 + 0.5)) +
           "," + std::to_string(static_cast<int>(c.b * 255 + 0.5));
  }
  // Renders the screen and keeps it as a PNG under that name.
  void shoot(const std::string& name) {
    renderer_ = std::make_unique<plat::render::CairoRenderer>(ctx().profile().scale);
    renderer_->render(plat::render::buildScreenDisplayList());
    EXPECT_TRUE(renderer_->writePng(*folder_ / name));
  }
  // The colour of the last shot at a point of the window (in points).
  plat::ui::Color at(plat::ui::Point p) const {
    const double s = renderer_->scale();
    return renderer_->pixel(static_cast<int>(p.x * s), static_cast<int>(p.y * s));
  }
  static plat::ui::Point inWindow(const plat::ui::ViewPtr& v, plat::ui::Point p) { return v->convertPointTo(p, nullptr); }
  void expectColour(plat::ui::Point p, const plat::ui::Color& want, const std::string& what, double tolerance = 0.02) {
    const plat::ui::Color got = at(p);
    EXPECT_TRUE(got.near(want, tolerance)) << what << ": want " << describe(want) << ", got " << describe(got)
                                           << " at " << p.x << "," << p.y;
  }
  void expectColour(plat::ui::Point p, const char* hex, const std::string& what, double tolerance = 0.02) {
    expectColour(p, colorFromHexString(hex), what, tolerance);
  }

  std::optional<ScreenshotFolder> folder_;
  std::unique_ptr<plat::render::CairoRenderer> renderer_;
};

}  // namespace vexo_test
