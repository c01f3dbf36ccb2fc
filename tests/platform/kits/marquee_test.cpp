// The marquee label on screen: the display list and the pixels drawn at moments of the virtual
// clock, with real text metrics.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <utility>
#include <string>
#include <vector>

#include "kits_fixture.h"
#include "plat/kits/marquee.h"
#include "plat/render/cairo_renderer.h"
#include "plat/render/display_list.h"
#include "plat/render/pango_measurer.h"
#include "plat/ui/diagnostics.h"
#include "plat/ui/window_scale.h"

using namespace plat::ui;
using plat::kits::MarqueeLabel;
using plat::kits::MarqueeLabelPtr;
using plat::render::DisplayItem;

namespace {

const std::string kLong = "A chapter title much longer than the label it sits in";

struct Marquee {
  kits_fixture::Screen s;
  MarqueeLabelPtr m;
  explicit Marquee(Rect frame = {20, 100, 100, 24}, const std::string& text = kLong) {
    s.robot.launch(std::make_shared<ApplicationDelegate>());
    plat::render::installPangoTextMeasurer(Runtime::current());
    m = MarqueeLabel::create(frame);
    m->setFont(Font::system(18));
    m->setTextColor(Color::black());
    s.root->addSubview(m);
    m->setText(text);
    s.p.runUntilIdle();
  }
  plat::render::DisplayList list() const { return plat::render::buildDisplayList(*s.window); }
  // The screen x of each drawn run of the label's text, left to right.
  std::vector<double> runs() const {
    std::vector<double> xs;
    const auto drawn = list();
    for (const auto* item : drawn.ofKind(DisplayItem::Kind::Text))
      if (item->text == m->text()) xs.push_back(item->screenRect().x());
    std::sort(xs.begin(), xs.end());
    return xs;
  }
  double cycle() const { return m->textWidth() + MarqueeLabel::kTrailingBuffer; }
};

TEST(MarqueeOnScreen, RunsLeftAtItsSpeedAndComesRoundWithACopyAfterTheGap) {
  Marquee t;
  const double cycle = t.cycle();
  ASSERT_GT(cycle, 200);
  // Moments after the text was set: at the start, running, and past one whole round.
  double now = 0;
  for (double at : {0.0, 1.0, 2.5, cycle / 30 + 0.5}) {
    t.s.p.advance(at - now);
    now = at;
    const double run = std::fmod(30 * at, cycle);
    const auto xs = t.runs();
    ASSERT_EQ(xs.size(), 2u) << "at " << at << " s: the text and its copy after the gap";
    EXPECT_NEAR(xs[0], 20 - run, 0.01) << "at " << at << " s";
    EXPECT_NEAR(xs[1], 20 - run + cycle, 0.01) << "at " << at << " s";
    EXPECT_NEAR(t.m->scrollOffset(), run, 0.01);
  }
}

TEST(MarqueeOnScreen, TextThatFitsStandsStillAsAligned) {
  struct Case {
    TextAlignment align;
    double (*x)(double width);  // screen x of a text `width` wide in the label at 20…120
  } cases[] = {
      {TextAlignment::Center, [](double w) { return 20 + (100 - w) / 2; }},
      {TextAlignment::Left, [](double) { return 20.0; }},
      {TextAlignment::Right, [](double w) { return 120 - w; }},
  };
  for (const auto& c : cases) {
    Marquee t({20, 100, 100, 24}, "Short");
    t.m->setTextAlignment(c.align);
    // A long text runs from the left edge; the short one after it stands as aligned.
    t.m->setText(kLong);
    t.s.p.runUntilIdle();
    t.m->setText("Short");
    for (double wait : {0.0, 2.0}) {
      t.s.p.advance(wait);
      auto list = t.list();
      const auto* run = list.textRun("Short");
      ASSERT_NE(run, nullptr);
      EXPECT_NEAR(run->screenRect().x(), c.x(run->screenRect().width()), 0.01) << static_cast<int>(c.align);
      EXPECT_EQ(t.runs().size(), 1u);
      for (const auto* g : list.ofKind(DisplayItem::Kind::PushGroup)) EXPECT_TRUE(g->colors.empty()) << "no fade";
    }
    EXPECT_FALSE(t.m->isScrolling());
    EXPECT_TRUE(std::isinf(frameIntervalOnScreen()));
  }
}

TEST(MarqueeOnScreen, StartsOverOnForegroundRestartAndNewText) {
  struct Case {
    const char* what;
    std::function<void(Marquee&)> act;
  } cases[] = {
      {"foreground",
       [](Marquee& t) {
         t.s.robot.app().enterBackground();
         t.s.robot.app().enterForeground();
       }},
      {"restartLabel", [](Marquee& t) { t.m->restartLabel(); }},
      {"new text", [](Marquee& t) { t.m->setText(kLong + " again"); }},
  };
  for (const auto& c : cases) {
    Marquee t;
    t.m->setRestartsOnForeground(true);
    t.s.p.advance(1.5);
    ASSERT_FALSE(t.runs().empty());
    EXPECT_NEAR(t.runs()[0], 20 - 45, 0.01) << c.what;
    c.act(t);
    t.s.p.runUntilIdle();
    ASSERT_FALSE(t.runs().empty());
    EXPECT_NEAR(t.runs()[0], 20, 0.01) << c.what;
    t.s.p.advance(1);
    EXPECT_NEAR(t.runs()[0], 20 - 30, 0.01) << c.what << ": runs on from the start";
  }
}

// The host draws the run as often as it moves a device pixel, and only the label's box; nothing
// while the label is hidden or paused.
TEST(MarqueeOnScreen, AsksFramesAtItsPaceAndRedrawsOnlyItsBox) {
  Marquee t;
  const double scale = mainWindowScale() > 0 ? mainWindowScale() : 1;
  EXPECT_NEAR(frameIntervalOnScreen(), std::max(kMinFrameInterval, 1 / (30 * scale)), 1e-9);

  plat::render::CairoRenderer r(scale);
  r.update(t.list());
  t.s.p.advance(0.5);
  const plat::render::PixelRect box = r.update(t.list());
  EXPECT_FALSE(box.empty()) << "the run moved";
  // Between the label's sides and over the height of its line, with the point of room the
  // renderer leaves round a clip.
  const auto drawn = t.list();
  ASSERT_NE(drawn.textRun(kLong), nullptr);
  const Rect line = drawn.textRun(kLong)->screenRect();
  EXPECT_GE(box.x, std::floor(19 * scale) - 1);
  EXPECT_LE(box.x + box.width, std::ceil(121 * scale) + 1);
  EXPECT_GE(box.y, std::floor((line.minY() - 1) * scale) - 1);
  EXPECT_LE(box.y + box.height, std::ceil((line.maxY() + 1) * scale) + 1);

  struct Case {
    const char* what;
    std::function<void()> act, undo;
  } still[] = {
      {"hidden", [&] { t.m->setHidden(true); }, [&] { t.m->setHidden(false); }},
      {"paused", [&] { t.m->pauseLabel(); }, [&] { t.m->unpauseLabel(); }},
  };
  for (const auto& c : still) {
    c.act();
    EXPECT_TRUE(std::isinf(frameIntervalOnScreen())) << c.what;
    const double at = t.m->scrollOffset();
    t.s.p.advance(1);
    if (!t.m->isHidden()) {
      EXPECT_NEAR(t.m->scrollOffset(), at, 1e-9) << c.what;
    }
    c.undo();
    EXPECT_FALSE(std::isinf(frameIntervalOnScreen())) << c.what;
  }
  // Unpaused, it goes on from where it stood.
  const double at = t.m->scrollOffset();
  t.s.p.advance(0.5);
  EXPECT_NEAR(t.m->scrollOffset(), std::fmod(at + 15, t.cycle()), 0.01);
}

// Ink of the text in a column band of the label's rows: how far the pixels are from the
// background, summed.
double ink(const plat::render::CairoRenderer& r, double x0, double x1, Rect label, Color bg) {
  const double s = r.scale();
  double sum = 0;
  for (int y = static_cast<int>(label.minY() * s); y < static_cast<int>(label.maxY() * s); ++y)
    for (int x = static_cast<int>(x0 * s); x < static_cast<int>(x1 * s); ++x) {
      const Color c = r.pixel(x, y);
      sum += std::fabs(c.r - bg.r) + std::fabs(c.g - bg.g) + std::fabs(c.b - bg.b);
    }
  return sum;
}

TEST(MarqueeOnScreen, FadesAtTheLeftAndRightEdgesOverALightAndADarkBackground) {
  struct Case {
    const char* name;
    Color background, text;
  } cases[] = {{"light", Color::whiteColor(), Color::black()}, {"dark", Color::rgb255(28, 28, 30), Color::whiteColor()}};
  const Rect frame{20, 100, 200, 30};
  const char* keep = std::getenv("VEXO_SCREENSHOT_DIR");
  for (const auto& c : cases) {
    Marquee t(frame, "HHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHH");
    t.s.window->setBackgroundColor(c.background);
    t.s.root->setBackgroundColor(c.background);
    t.m->setTextColor(c.text);
    t.m->setFont(Font::system(22));
    t.s.p.advance(0.2);
    plat::render::CairoRenderer faded(2), plain(2);
    faded.render(t.list());
    t.m->setFadeLength(0);
    plain.render(t.list());
    if (keep && *keep) faded.writePng(std::string(keep) + "/marquee-fade-" + c.name + ".png");
    // The outer five points of each edge against the middle of the label.
    const double left[2] = {ink(faded, 20, 25, frame, c.background), ink(plain, 20, 25, frame, c.background)};
    const double right[2] = {ink(faded, 215, 220, frame, c.background), ink(plain, 215, 220, frame, c.background)};
    const double middle[2] = {ink(faded, 60, 180, frame, c.background), ink(plain, 60, 180, frame, c.background)};
    ASSERT_GT(left[1], 0) << c.name;
    ASSERT_GT(right[1], 0) << c.name;
    EXPECT_LT(left[0], 0.5 * left[1]) << c.name << ": fainter at the left edge";
    EXPECT_LT(right[0], 0.5 * right[1]) << c.name << ": fainter at the right edge";
    EXPECT_NEAR(middle[0], middle[1], 0.01 * middle[1]) << c.name << ": whole in the middle";
    // What lies behind shows through the fade unchanged.
    EXPECT_TRUE(faded.pixel(41, 201).near(c.background, 0.01)) << c.name;
  }
}

// Running on the screen's frames, the text is drawn from a raster the renderer keeps (one for
// the text and its copy), copied at each frame's offset: the frames brought up to date by the
// run's splices show what the same lists drawn with the text shaped anew show, faded at both
// edges, wherever the run has moved it. A label between device pixels, lower than its text,
// cuts the text at its top and bottom edges as the text shaped anew is cut.
TEST(MarqueeOnScreen, RunsFromOneKeptRasterOfItsText) {
  struct Case {
    const char* name;
    Rect frame;
  } cases[] = {{"on whole pixels", {20, 100, 200, 30}}, {"between pixels, cutting the text", {20, 100.25, 200, 15.5}}};
  const Color bg = Color::whiteColor();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Rect frame = c.frame;
    Marquee t(frame, "HHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHH");
    t.s.window->setBackgroundColor(bg);
    t.s.root->setBackgroundColor(bg);
    t.m->setFont(Font::system(22));
    t.s.p.runUntilIdle();
    // The test's frames take the views' marks, as a window host's do (the fixture's check then
    // stands aside); they check themselves against whole builds.
    Runtime::current().setDisplayPass(nullptr);
    plat::render::ScreenFrames frames;
    frames.setVerify(true);
    plat::render::CairoRenderer live(2);
    live.render(frames.whole());
    for (int tick = 0; tick < 12; ++tick) {
      SCOPED_TRACE(tick);
      // Steps of three points, whole device pixels: the raster stands where the text drawn anew
      // stands (between whole pixels the raster is set on the nearer one).
      t.s.p.advance(0.1);
      const auto& now = frames.next();
      live.update(now, frames.splices());
      std::size_t runs = 0;
      for (const auto* item : now.ofKind(DisplayItem::Kind::Text)) {
        if (item->text != t.m->text()) continue;
        EXPECT_TRUE(item->keepsRaster);
        ++runs;
      }
      EXPECT_GE(runs, 1u);
      auto shaped = now;
      for (auto& item : shaped.items) item.keepsRaster = false;
      plat::render::CairoRenderer direct(2);
      direct.render(shaped);
      // The faded edges and the middle, from the raster as from the text shaped anew.
      for (const auto& [x0, x1] : {std::pair{20.0, 25.0}, std::pair{60.0, 180.0}, std::pair{215.0, 220.0}}) {
        const double kept = ink(live, x0, x1, frame, bg), drawn = ink(direct, x0, x1, frame, bg);
        EXPECT_NEAR(kept, drawn, 0.05 * drawn + 1) << "points " << x0 << " to " << x1;
      }
      // Above and below the label (its edge rows on, where it stands between pixels) as shaped anew.
      for (const Rect& band : {Rect{frame.x(), frame.minY() - 4, frame.width(), 4.5},
                               Rect{frame.x(), frame.maxY() - 0.5, frame.width(), 4.5}}) {
        const double kept = ink(live, 20, 220, band, bg), drawn = ink(direct, 20, 220, band, bg);
        EXPECT_NEAR(kept, drawn, 0.05 * drawn + 1) << "rows " << band.minY() << " to " << band.maxY();
      }
    }
    EXPECT_EQ(live.textRastersMade(), 1u) << "the text and its copy from one raster, made once";
    EXPECT_EQ(frames.mismatches(), 0u) << frames.lastMismatch();
  }
}

// The largest difference of a channel between the two renderers' pixels in the box.
double largestDifference(const plat::render::CairoRenderer& a, const plat::render::CairoRenderer& b,
                         const plat::render::PixelRect& box) {
  double worst = 0;
  for (int y = box.y; y < box.y + box.height; ++y)
    for (int x = box.x; x < box.x + box.width; ++x) {
      const Color p = a.pixel(x, y), q = b.pixel(x, y);
      worst = std::max({worst, std::fabs(p.r - q.r), std::fabs(p.g - q.g), std::fabs(p.b - q.b)});
    }
  return worst;
}

// A running title's frames drawn without its list (as the window's compositor thread draws
// them while the loop sleeps): the kept backdrop, then the texts from their rasters moved by
// what the slide moved since the list was built, through the kept fade, then what lies over the
// title (a sheet's dim, a panel across it) composed once, show what the list of that later
// moment draws, also past a whole round; told to, the renderer draws the box from its list
// again.
TEST(MarqueeOnScreen, SlidingFramesShowWhatTheLaterListDraws) {
  const Rect frame{20, 100.25, 200, 30};
  const Color bg = Color::rgb255(28, 28, 30);
  enum class Over { Nothing, Dim, DimAndPanel };
  // How far on the list is drawn again (past a round: a round and this), and what lies over the
  // title.
  struct Case {
    const char* name;
    double later;
    bool pastARound;
    Over over;
  } cases[] = {{"a tenth of a second", 0.1, false, Over::Nothing},
               {"a second and a half", 1.5, false, Over::Nothing},
               {"past a round", 0.35, true, Over::Nothing},
               {"under a dim", 1.5, false, Over::Dim},
               {"under a dim, past a round", 0.35, true, Over::Dim},
               {"under a dim and a rounded panel across it", 0.7, false, Over::DimAndPanel}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Marquee t(frame, "HHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHHH");
    t.s.window->setBackgroundColor(bg);
    t.s.root->setBackgroundColor(bg);
    t.m->setTextColor(Color::whiteColor());
    t.m->setFont(Font::system(22));
    if (c.over != Over::Nothing) {
      // As a sheet or an alert lies over the screen: a translucent dim over all of it, and a
      // panel with rounded corners, a border and a shadow over part of the title.
      auto dim = View::create(t.s.window->bounds());
      dim->setBackgroundColor(Color::black().withAlpha(0.4));
      t.s.window->addSubview(dim);
      if (c.over == Over::DimAndPanel) {
        auto panel = View::create({120.5, 108, 150, 60});
        panel->setBackgroundColor(Color::whiteColor().withAlpha(0.9));
        panel->layer().setCornerRadius(9);
        panel->layer().setBorderWidth(1);
        panel->layer().setBorderColor(Color::red());
        panel->layer().setShadowOpacity(0.5);
        panel->layer().setShadowRadius(4);
        t.s.window->addSubview(panel);
      }
    }
    t.s.p.runUntilIdle();
    t.s.p.advance(0.3);
    Runtime::current().setDisplayPass(nullptr);
    plat::render::ScreenFrames frames;
    plat::render::CairoRenderer live(2);
    live.render(frames.whole());
    const plat::render::DisplayList before = frames.list();
    const auto parts = frames.timedParts();
    ASSERT_EQ(parts.size(), 1u);
    auto sliding = live.slidingFrames(frames.list(), parts[0].begin, parts[0].end);
    ASSERT_TRUE(sliding);
    const auto slides = steadySlidesOnScreen();
    ASSERT_TRUE(slides && slides->size() == 1);
    const auto& slide = slides->front();
    auto origin = [&] { return *slide.originAt(slide.rate * Runtime::current().mediaTime() + slide.offset); };
    const Point from = origin();
    t.s.p.advance(c.later + (c.pastARound ? t.cycle() / t.m->scrollSpeed() : 0));
    const Point to = origin();
    const Transform& p = parts[0].parent;
    sliding->draw(2 * (p.a * (to.x - from.x) + p.c * (to.y - from.y)), 2 * (p.b * (to.x - from.x) + p.d * (to.y - from.y)));
    plat::render::CairoRenderer later(2);
    later.render(plat::render::buildScreenDisplayList());
    EXPECT_LT(largestDifference(live, later, sliding->box()), 0.02);
    // Ink moved: the frame is not the one before (white on the dark ground, 0.6 of it under the
    // dim).
    plat::render::CairoRenderer first(2);
    first.render(before);
    EXPECT_GT(largestDifference(live, first, sliding->box()), c.over == Over::Nothing ? 0.5 : 0.3);
    // Told, the renderer draws the box from the list it has again.
    live.invalidate(sliding->box());
    live.update(before);
    EXPECT_LT(largestDifference(live, first, sliding->box()), 0.02);
  }
}

}  // namespace
