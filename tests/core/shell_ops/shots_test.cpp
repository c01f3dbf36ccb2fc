// Screenshots of the shell's looks in both themes, rendered with real text metrics: the empty
// list placeholder, the window toast, text bar items and the corner ribbon's turned text. Set
// VEXO_SCREENSHOT_DIR to keep the pictures.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numbers>

#include "../shell/env_guard.h"
#include "AppDelegate.h"
#include "HXAAppManager.h"
#include "HXABaseViewController.h"
#include "HXAPalette.h"
#include "HXAThemeManager.h"
#include "launch_logged_in.h"
#include "SpareViews.h"
#include "plat/json.h"
#include "plat/kits/empty_placeholder.h"
#include "plat/render/cairo_renderer.h"
#include "plat/render/display_list.h"
#include "plat/render/pango_measurer.h"
#include "plat/ui/ui.h"
#include "plat_test/robot.h"
#include "plat_test/test_platform.h"
#include "vexo/db/HXADatabaseManager.h"

namespace {

using namespace plat::ui;
namespace fs = std::filesystem;

// A screen of the app with an empty table, ribbons or bar items, as a test sets it up.
class ShotScreen : public HXABaseViewController {
 public:
  std::string className() const override { return "ShotScreen"; }
};

std::string describe(Color c) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%d,%d,%d,%.2f", int(c.r * 255 + 0.5), int(c.g * 255 + 0.5), int(c.b * 255 + 0.5), c.a);
  return buf;
}

// The app launched logged in, in a theme, with the launch animation over.
class ShellShotsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* keep = std::getenv("VEXO_SCREENSHOT_DIR");
    keep_ = keep && *keep;
    dir_ = keep_ ? fs::path(keep) : plat_test::TestPlatform::makeTempDir("vexo-shell-shots");
    fs::create_directories(dir_);
    useLocale(env_, "C");
  }
  void TearDown() override {
    if (robot_) robot_->app().setDelegate(nullptr);
    robot_.reset();
    p_.reset();
    if (!keep_) fs::remove_all(dir_);
  }

  void launch(bool dark) {
    p_ = std::make_unique<plat_test::TestPlatform>();
    robot_ = std::make_unique<plat_test::Robot>(*p_);
    plat::render::installPangoTextMeasurer(Runtime::current());
    delegate_ = launchLoggedIn(*p_, *robot_, dark);
  }
  // A new screen pushed on the selected tab's stack.
  std::shared_ptr<ShotScreen> pushScreen() {
    auto screen = std::make_shared<ShotScreen>();
    auto nav = std::dynamic_pointer_cast<NavigationController>(HXAAppManager::sharedInstance()->getCurrentVC()->navigationController());
    EXPECT_TRUE(nav);
    if (nav) nav->pushViewController(screen, false);
    p_->advance(0.5);
    return screen;
  }
  double scale() const { return p_->ctx().profile().scale; }
  // Renders the screen, writes it as PNG and keeps the pixels.
  void shoot(const std::string& name) {
    renderer_ = std::make_unique<plat::render::CairoRenderer>(scale());
    renderer_->render(plat::render::buildScreenDisplayList());
    ASSERT_TRUE(renderer_->writePng(dir_ / name));
  }
  Color pixel(double x, double y) const {
    return renderer_->pixel(static_cast<int>(x * scale()), static_cast<int>(y * scale()));
  }
  // Share of the pixels of a region (points) near a colour.
  double shareNear(Rect r, Color c, double tolerance = 0.02) const {
    int total = 0, near = 0;
    for (int y = int(r.minY() * scale()); y < int(r.maxY() * scale()); ++y)
      for (int x = int(r.minX() * scale()); x < int(r.maxX() * scale()); ++x) {
        ++total;
        if (renderer_->pixel(x, y).near(c, tolerance)) ++near;
      }
    return total ? double(near) / total : 0;
  }
  static Rect onScreen(const ViewPtr& v) { return v->convertRectTo(v->bounds(), nullptr); }

  EnvGuard env_;
  fs::path dir_;
  bool keep_ = false;
  std::unique_ptr<plat_test::TestPlatform> p_;
  std::unique_ptr<plat_test::Robot> robot_;
  std::shared_ptr<AppDelegate> delegate_;
  std::unique_ptr<plat::render::CairoRenderer> renderer_;
};

TEST_F(ShellShotsTest, EmptyListShowsThePlaceholderOnTheThemesSurface) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    launch(dark);
    auto screen = pushScreen();
    auto table = TableView::create(screen->view()->bounds().inset({100, 0, 0, 0}));
    screen->view()->addSubview(table);
    auto placeholder = plat::kits::EmptyPlaceholder::attach(table);
    table->reloadData();
    p_->advance(0.1);
    ASSERT_TRUE(placeholder->isShowing());
    shoot(dark ? "placeholder-dark.png" : "placeholder-light.png");
    const Color surface = palette::kSurface.color(dark);
    Rect area = onScreen(placeholder);
    // The placeholder's background away from its image and tip: the top band of the area.
    Rect band{area.minX() + 10, area.minY() + 10, area.width() - 20, 40};
    EXPECT_GT(shareNear(band, surface), 0.98) << describe(pixel(band.midX(), band.midY()));
    // The tip text is drawn in the secondary text colour on it, 10 points below the image.
    Rect tip = onScreen(placeholder->label());
    EXPECT_GT(shareNear(tip, palette::kTextSecondary.color(dark), 0.08), 0.01);
    Rect image = onScreen(placeholder->imageView());
    EXPECT_NEAR(tip.minY() - image.maxY(), 10, 1e-9);
    EXPECT_GT(image.height(), 0);

    // A theme change recolours a placeholder already showing.
    HXAThemeManager::sharedManager()->toggleThemeMode();
    p_->advance(0.1);
    shoot(dark ? "placeholder-dark-to-light.png" : "placeholder-light-to-dark.png");
    EXPECT_GT(shareNear(band, palette::kSurface.color(!dark)), 0.98);
    TearDown();
    SetUp();
  }
}

TEST_F(ShellShotsTest, WindowToastIsReadableInBothThemes) {
  for (bool dark : {true, false}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    launch(dark);
    HXAAppManager::sharedInstance()->showMsg("已是最新版本 Up to date");
    auto toasts = robot_->toasts();
    ASSERT_EQ(toasts.size(), 1u);
    p_->advance(0.5);  // shown
    shoot(dark ? "toast-dark.png" : "toast-light.png");
    Rect bezel = onScreen(toasts[0]);
    const Color bezelColor = palette::kSurface.color(dark);
    const Color textColor = palette::kTextPrimary.color(dark);
    // The bezel's rim is its colour; inside it the text's colour shows, clearly apart from it.
    Rect rim{bezel.minX() + 2, bezel.minY() + 2, bezel.width() - 4, 3};
    EXPECT_GT(shareNear(rim, bezelColor), 0.95) << describe(pixel(rim.midX(), rim.midY()));
    EXPECT_GT(shareNear(bezel, textColor, 0.1), 0.01);
    double contrast = std::fabs(bezelColor.r - textColor.r) + std::fabs(bezelColor.g - textColor.g) +
                      std::fabs(bezelColor.b - textColor.b);
    EXPECT_GT(contrast, 1.5);
    TearDown();
    SetUp();
  }
}

TEST_F(ShellShotsTest, TextBarItemsShowTheirWholeTitle) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    launch(dark);
    auto screen = pushScreen();
    auto chinese = Button::create();
    chinese->setTitle("编辑");
    auto english = Button::create();
    english->setTitle("Reset to defaults");
    for (auto& b : {chinese, english}) b->setTitleColor(Color::whiteColor());
    screen->navBar()->setRightItems({english, chinese});
    p_->advance(0.1);
    shoot(dark ? "bar-items-dark.png" : "bar-items-light.png");
    auto list = plat::render::buildScreenDisplayList();
    for (const auto& item : {chinese, english}) {
      const std::string title = *item->currentTitle();
      SCOPED_TRACE(title);
      const auto* run = list.textRun(title);
      ASSERT_TRUE(run) << "the title is cut";
      Rect frame = onScreen(item);
      Rect text = run->screenRect();
      EXPECT_GE(text.minX(), frame.minX() - 0.5);
      EXPECT_LE(text.maxX(), frame.maxX() + 0.5);
      // White title pixels on the bar's colour.
      EXPECT_GT(shareNear(frame, Color::whiteColor(), 0.1), 0.02);
      EXPECT_GT(shareNear(frame, palette::kNavigationBar.color(dark), 0.02), 0.3);
    }
    TearDown();
    SetUp();
  }
}

// The main direction of the pixels near `c` in a region: the angle of their principal axis in
// screen coordinates (y down, so a positive angle turns clockwise).
double principalAngle(const plat::render::CairoRenderer& r, Rect pixels, Color c) {
  double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  for (int y = int(pixels.minY()); y < int(pixels.maxY()); ++y)
    for (int x = int(pixels.minX()); x < int(pixels.maxX()); ++x) {
      if (!r.pixel(x, y).near(c, 0.15)) continue;
      n += 1, sx += x, sy += y, sxx += double(x) * x, syy += double(y) * y, sxy += double(x) * y;
    }
  if (n < 10) return NAN;
  double cxx = sxx / n - (sx / n) * (sx / n), cyy = syy / n - (sy / n) * (sy / n), cxy = sxy / n - (sx / n) * (sy / n);
  return 0.5 * std::atan2(2 * cxy, cxx - cyy);
}

TEST_F(ShellShotsTest, RibbonTextIsTurnedWithItsCorner) {
  launch(false);
  auto screen = pushScreen();
  struct Case {
    std::int64_t direction;
    double degrees;
  } cases[] = {{1, 45}, {0, -45}};
  // Each ribbon on a black card, so that only its white text is white; the turned text reaches
  // past the ribbon's top edge, which the card leaves room for.
  std::vector<ViewPtr> cards;
  double y = 100;
  for (const auto& c : cases) {
    auto card = View::create();
    card->setFrame({15, y, 360, 300});
    card->setBackgroundColor(Color::black());
    auto ribbon = SJXSignTextView::create({100, 110, 160, 160});
    ribbon->directionType = c.direction;
    ribbon->textFont = 16;
    ribbon->bgColor = palette::kAccent.color(false);
    ribbon->setText("HOT NEW");
    card->addSubview(ribbon);
    screen->view()->addSubview(card);
    cards.push_back(card);
    y += 320;
  }
  p_->advance(0.1);
  shoot("ribbon.png");
  for (std::size_t i = 0; i < cards.size(); ++i) {
    SCOPED_TRACE(cases[i].direction);
    Rect r = onScreen(cards[i]);
    Rect px{r.minX() * scale(), r.minY() * scale(), r.width() * scale(), r.height() * scale()};
    double angle = principalAngle(*renderer_, px, Color::whiteColor()) * 180 / std::numbers::pi;
    EXPECT_NEAR(angle, cases[i].degrees, 6);
  }
}

}  // namespace
