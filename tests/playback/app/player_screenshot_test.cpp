// Screenshots of the player's screens in the light and the dark theme, drawn with real text
// metrics and read back pixel by pixel: the full player (its cover placeholder while the cover
// fails to load, its white frame and its thin buffer bar), the chapter sheet, the settings and
// sleep-timer screens (the options' colours in their two states) and the mini player. Set VEXO_SCREENSHOT_DIR to keep the PNGs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "BSSlider.h"
#include "HXAPalette.h"
#include "MyColor.h"
#include "player_app_fixture.h"
#include "plat/render/cairo_renderer.h"
#include "plat/render/pango_measurer.h"
#include "plat/ui/runtime.h"
#include "plat/ui/ui.h"

namespace player_app_test {
namespace {

using namespace plat::ui;

class PlayerScreenshotTest : public PlayerAppTest {
 protected:
  void SetUp() override {
    PlayerAppTest::SetUp();
    const char* keep = std::getenv("VEXO_SCREENSHOT_DIR");
    keep_ = keep && *keep;
    dir_ = keep_ ? std::filesystem::path(keep) : plat_test::TestPlatform::makeTempDir("vexo-player-shots");
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    PlayerAppTest::TearDown();
    if (!keep_) std::filesystem::remove_all(dir_);
  }
  // Draws the screen now, writes it and keeps the renderer for pixel checks.
  plat::render::CairoRenderer shoot(const std::string& name) {
    runUntilIdle();
    plat::render::CairoRenderer r(ctx().profile().scale);
    r.render(plat::render::buildScreenDisplayList());
    EXPECT_TRUE(r.writePng(dir_ / (name + ".png")));
    return r;
  }
  static Color at(const plat::render::CairoRenderer& r, Point p) {
    return r.pixel(static_cast<int>(p.x * r.scale()), static_cast<int>(p.y * r.scale()));
  }
  static Point in(const ViewPtr& v, Point local) { return v->convertPointTo(local, nullptr); }
  static std::string rgb(Color c) {
    char b[32];
    std::snprintf(b, sizeof b, "%.0f,%.0f,%.0f", c.r * 255, c.g * 255, c.b * 255);
    return b;
  }

  std::filesystem::path dir_;
  bool keep_ = false;
};

TEST_F(PlayerScreenshotTest, PlayerScreensInBothThemes) {
  struct Theme {
    bool dark;
    const char* name;
  } themes[] = {{true, "dark"}, {false, "light"}};
  Color playerBackdrop[2];
  for (int t = 0; t < 2; ++t) {
    const bool dark = themes[t].dark;
    if (t == 1) {
      TearDown();
      SetUp();
    }
    storeHistory();
    setDarkTheme(dark);
    setLanguage(2);
    service().control().setFile("/img/cover_102.png", vexo::service::FileVariant::NotFound);
    installFakeMedia();
    plat::render::installPangoTextMeasurer(Runtime::current());
    start();
    const std::string theme = themes[t].name;

    // The mini player over the home tab: icons in the theme's colour.
    auto bar = mini();
    {
      auto r = shoot("mini-player-" + theme);
      Color icon = at(r, in(bar->playPauseButton(), {14, 4}));
      EXPECT_TRUE(icon.near(colorFromHexString(dark ? "#FFFFFF" : "#333333"), 0.08)) << theme << " " << rgb(icon);
    }

    // The full player: the cover placeholder while the cover fails, in its white frame, over a
    // backdrop that does not follow the theme.
    robot().tap(bar->tapButton());
    robot().settle();
    ASSERT_TRUE(advanceUntil([&] { return player()->getIsPlaying(); }, 5));
    advance(1);
    auto view = player()->playView();
    EXPECT_EQ(view->listBtn()->currentTitle(), "Episodes");
    EXPECT_EQ(view->timeBtn()->currentTitle(), "Timer");
    EXPECT_EQ(view->moreBtn()->currentTitle(), "Settings");
    {
      auto r = shoot("player-" + theme);
      auto cover = view->imageView();
      Color placeholder = at(r, in(cover, {cover->bounds().width() / 2, cover->bounds().height() / 3}));
      EXPECT_TRUE(placeholder.near(colorFromHexString("#E7EEF8"), 0.03)) << theme << " " << rgb(placeholder);
      auto frame = view->imageView_bg();
      Color border = at(r, in(frame, {frame->bounds().width() / 2, 1.5}));
      EXPECT_TRUE(border.near(Color::whiteColor(), 0.03)) << theme << " " << rgb(border);
      playerBackdrop[t] = at(r, in(view, {8, view->bounds().height() / 2}));
      // The buffer bar is a thin bar under the slider's track, whatever its frame's height:
      // drawn in the top 4 points of its frame, not below them.
      auto buffer = view->progressView();
      const Color bufferGrey{230 / 255.0, 230 / 255.0, 230 / 255.0, 1};
      auto greyShare = [&](double top, double bottom) {
        int grey = 0, all = 0;
        const double x0 = buffer->bounds().width() * 0.5;
        for (double y = top; y < bottom; y += 0.5)
          for (double x = x0; x < x0 + 60; x += 1, ++all)
            if (at(r, in(buffer, {x, y})).near(bufferGrey, 0.04)) ++grey;
        return static_cast<double>(grey) / all;
      };
      ASSERT_GT(buffer->bounds().height(), 4);
      EXPECT_GT(greyShare(0.5, 3.5), 0.9) << theme << ": no buffer bar at the top of its frame";
      EXPECT_LT(greyShare(4.5, buffer->bounds().height()), 0.05) << theme << ": the buffer bar is over 4 points high";
      Rect track = view->slider()->trackRectForBounds(view->slider()->bounds());
      Rect bar = buffer->barRectForBounds(buffer->bounds());
      EXPECT_NEAR(buffer->convertRectTo(bar, nullptr).minY(), view->slider()->convertRectTo(track, nullptr).minY(), 0.5)
          << theme << ": the bar lies under the slider's track";
      // The side buttons' titles draw in white under their icons, centred with them.
      for (const auto& b : {view->timeBtn(), view->listBtn(), view->moreBtn()}) {
        const std::string name = b->currentTitle().value_or("");
        Rect icon = b->imageView()->convertRectTo(b->imageView()->bounds(), nullptr);
        Rect title = b->titleLabel()->convertRectTo(b->titleLabel()->bounds(), nullptr);
        ASSERT_GT(title.width(), 0) << theme << " " << name;
        ASSERT_GT(title.height(), 0) << theme << " " << name;
        EXPECT_NEAR(title.midX(), icon.midX(), 1) << theme << " " << name;
        EXPECT_GE(title.y(), icon.maxY()) << theme << " " << name;
        int white = 0;
        for (double y = title.y(); y < title.maxY(); y += 0.5)
          for (double x = title.x(); x < title.maxX(); x += 0.5)
            if (at(r, {x, y}).near(Color::whiteColor(), 0.15)) ++white;
        EXPECT_GT(white, 10) << theme << " " << name << ": no title drawn under the icon";
      }
    }

    // The chapter sheet: page-coloured separators, played and unplayed rows.
    robot().tap(view->listBtn());
    robot().settle();
    ASSERT_TRUE(advanceUntil([&] { return player()->chapterSheet() != nullptr; }, 3));
    advance(0.5);
    {
      auto tables = findViews(player()->chapterSheet()->view(),
                              [](const View& v) { return v.tag() == HXAPlayViewController::kChapterListTag; });
      ASSERT_EQ(tables.size(), 1u);
      auto table = std::dynamic_pointer_cast<TableView>(tables.front());
      table->setContentOffset({0, 0});
      runUntilIdle();
      auto r = shoot("chapter-sheet-" + theme);
      auto played = table->cellForRowAtIndexPath(IndexPath::forRow(0, 0));
      auto unplayed = table->cellForRowAtIndexPath(IndexPath::forRow(1, 0));
      ASSERT_TRUE(played && unplayed);
      double grey = dark ? 0.25 : 0.9;
      Color p = at(r, in(played, {played->bounds().width() - 6, 10}));
      Color u = at(r, in(unplayed, {unplayed->bounds().width() - 6, 10}));
      Color sep = at(r, in(played, {played->bounds().width() / 2, played->bounds().height() - 0.5}));
      EXPECT_TRUE(p.near(Color{grey, grey, grey, 1}, 0.02)) << theme << " played " << rgb(p);
      EXPECT_TRUE(u.near(colorFromHexString(dark ? "#2C2C2E" : "#EEEFF2"), 0.02)) << theme << " unplayed " << rgb(u);
      EXPECT_TRUE(sep.near(colorFromHexString(dark ? "#1C1C1E" : "#F7F9FB"), 0.02)) << theme << " table " << rgb(sep);
    }
    player()->chapterSheet()->close();
    robot().settle();
    advance(0.5);

    // Settings and sleep timer: page background and the blue buttons.
    robot().tap(view->moreBtn());
    robot().settle();
    {
      auto settings = std::dynamic_pointer_cast<HXAPlayControlViewController>(robot().topController());
      ASSERT_TRUE(settings);
      EXPECT_EQ(settings->title(), "Playback Settings");
      auto r = shoot("settings-" + theme);
      auto content = settings->controlView();
      Color page = at(r, in(content, {content->bounds().width() - 4, content->bounds().height() / 2}));
      auto confirm = settings->controlView()->controlBtn();
      Color button = at(r, in(confirm, {6, 6}));
      EXPECT_TRUE(page.near(colorFromHexString(dark ? "#1C1C1E" : "#F7F9FB"), 0.02)) << theme << " " << rgb(page);
      EXPECT_TRUE(button.near(colorFromHexString("#4681F2"), 0.02)) << theme << " " << rgb(button);
      robot().tap(settings->navBar()->backButton());
      robot().settle();
    }
    robot().tap(view->timeBtn());
    robot().settle();
    {
      auto sleep = std::dynamic_pointer_cast<HXASleepViewController>(robot().topController());
      ASSERT_TRUE(sleep);
      auto r = shoot("sleep-" + theme);
      auto options = sleep->sleepView();
      Color page = at(r, in(options, {options->bounds().width() - 4, options->bounds().height() / 2}));
      Color button = at(r, in(options->controlBtn(), {6, 6}));
      EXPECT_TRUE(page.near(colorFromHexString(dark ? "#1C1C1E" : "#F7F9FB"), 0.02)) << theme << " " << rgb(page);
      EXPECT_TRUE(button.near(colorFromHexString("#4681F2"), 0.02)) << theme << " " << rgb(button);

      // The options: the preselected 10 minutes white on a filled accent disc, the others'
      // numbers in the accent and their units grey on the page, inside a ring.
      ASSERT_GE(options->timeBtnArray().size(), 2u);
      struct Option {
        ButtonPtr button;
        bool selected;
        Color number, unit, middle;
      } rows[] = {
          {options->timeBtnArray()[0], true, Color::whiteColor(), Color::whiteColor(), colorFromHexString("#4681F2")},
          {options->timeBtnArray()[1], false, colorFromHexString("#4681F2"), Color::gray(),
           colorFromHexString(dark ? "#1C1C1E" : "#F7F9FB")},
      };
      for (const auto& o : rows) {
        ASSERT_EQ(o.button->isSelected(), o.selected);
        std::vector<LabelPtr> lines;
        for (const auto& sub : o.button->subviews())
          if (auto l = std::dynamic_pointer_cast<Label>(sub); l && !l->text().empty() && !l->isHidden()) lines.push_back(l);
        ASSERT_EQ(lines.size(), 2u) << "number and unit";
        const std::string what = theme + " option " + lines[0]->text() + (o.selected ? " (selected)" : "");
        struct Line {
          LabelPtr label;
          Color colour;
          const char* name;
        } parts[] = {{lines[0], o.number, "number"}, {lines[1], o.unit, "unit"}};
        for (const auto& part : parts) {
          Rect box = part.label->convertRectTo(part.label->bounds(), nullptr);
          int inColour = 0;
          for (double y = box.y(); y < box.maxY(); y += 0.5)
            for (double x = box.x(); x < box.maxX(); x += 0.5)
              if (at(r, {x, y}).near(part.colour, 0.06)) ++inColour;
          EXPECT_GT(inColour, 6) << what << ": the " << part.name << " is not drawn in " << rgb(part.colour);
        }
        // Left of the text, inside the circle: the disc's fill or the page inside the ring.
        Rect b = o.button->convertRectTo(o.button->bounds(), nullptr);
        Color middle = at(r, {b.x() + 12, b.midY()});
        EXPECT_TRUE(middle.near(o.middle, 0.03)) << what << ": " << rgb(middle);
      }
    }
  }
  EXPECT_TRUE(playerBackdrop[0].near(playerBackdrop[1], 0.02))
      << "the player looks alike in both themes: " << rgb(playerBackdrop[0]) << " / " << rgb(playerBackdrop[1]);
}

// An album title wider than the player's title label runs sideways over the player's backdrop,
// in both themes: its text moves between two moments and so do the pixels of the title's box.
TEST_F(PlayerScreenshotTest, LongAlbumTitleRunsAcrossTheTitleInBothThemes) {
  const std::string title = "山海异闻录：一部很长很长的有声小说，标题比播放页的标题栏宽得多";
  for (const bool dark : {true, false}) {
    const std::string theme = dark ? "dark" : "light";
    if (!dark) {
      TearDown();
      SetUp();
    }
    setDarkTheme(dark);
    installFakeMedia();
    plat::render::installPangoTextMeasurer(Runtime::current());
    start();
    player()->play(album(kAlbum, title), chapter(kAlbum, 1), false);
    ASSERT_TRUE(advanceUntil([&] { return player()->getIsPlaying(); }, 5));
    robot().tap(mini()->tapButton());
    robot().settle();
    auto label = player()->playView()->titleLabel();
    ASSERT_EQ(label->text(), title) << theme;
    ASSERT_TRUE(label->isScrolling()) << theme;
    const Rect box = label->convertRectTo(label->bounds(), nullptr);
    auto shot = [&](const std::string& name, double& x) {
      auto r = shoot("player-long-title-" + name);
      const auto list = plat::render::buildScreenDisplayList();
      const auto* run = list.textRun(title);
      x = run ? run->screenRect().x() : -1;
      return r;
    };
    double x0 = 0, x1 = 0;
    auto before = shot(theme + "-0", x0);
    advance(1);
    auto after = shot(theme + "-1", x1);
    ASSERT_GT(x0, -1) << theme;
    ASSERT_GT(x1, -1) << theme;
    EXPECT_NEAR(x0 - x1, 30, 0.5) << theme << ": the title runs 30 points a second";
    int changed = 0;
    for (double y = box.y(); y < box.maxY(); y += 0.5)
      for (double x = box.x(); x < box.maxX(); x += 0.5)
        if (!at(before, {x, y}).near(at(after, {x, y}), 0.1)) ++changed;
    EXPECT_GT(changed, 20) << theme << ": the title's pixels do not move";
  }
}

}  // namespace
}  // namespace player_app_test
