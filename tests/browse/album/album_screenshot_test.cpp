// Screenshots of the album page in the light and the dark theme, rendered to PNG with real text
// metrics and read back: the loaded page (a played row, the last-played clock, a downloaded
// "✓", the faded-in bar) and the skeleton. Set VEXO_SCREENSHOT_DIR to keep the pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "MyColor.h"
#include "plat/kits/alert_sheet.h"
#include "plat/render/display_list.h"
#include "album_fixture.h"
#include "plat/ui/ui.h"
#include "png_image.h"
#include "screenshot_support.h"

using namespace plat::ui;
using vexo_test::Png;

namespace album_test {
namespace {

class AlbumScreenshotTest : public vexo_test::ScreenshotTestOf<AlbumPageTest> {
 protected:
  // The screen kept as a PNG under that name; its path.
  std::filesystem::path shoot(const std::string& name) {
    ScreenshotTestOf::shoot(name);
    return *folder_ / name;
  }
  // A region of a view, in window points.
  static Rect onScreen(const ViewPtr& v, Rect local) { return v->convertRectTo(local, nullptr); }
  double scale() { return ctx().profile().scale; }
};

struct Theme {
  bool dark;
  const char* name;
  Color page, row, played, bar, placeholder;
  friend void PrintTo(const Theme& t, std::ostream* os) { *os << t.name; }
};

const Theme kThemes[] = {
    {false, "light", colorFromHexString("#F7F9FB"), Color::whiteColor(), Color::white(0.9), colorFromHexString("#4681F2"),
     Color::white(0.85)},
    {true, "dark", colorFromHexString("#1C1C1E"), colorFromHexString("#2C2C2E"), Color::white(0.25),
     colorFromHexString("#12161F"), Color::white(0.2)},
};

class LoadedPageShot : public AlbumScreenshotTest, public ::testing::WithParamInterface<Theme> {};
class SkeletonShot : public AlbumScreenshotTest, public ::testing::WithParamInterface<Theme> {};

TEST_P(LoadedPageShot, HeaderRowsAndFadedBar) {
  {
    const Theme& theme = GetParam();
    setLanguage(2);  // English button texts
    start(true, theme.dark);
    storeRow("101", true, true, {1}, 2, {3});
    auto page = open("101", 12);
    for (auto [tag, key] : {std::pair{100, "album.details"}, {101, "album.select_episodes"}, {102, "album.ascending"},
                            {103, "album.feedback"}})
      EXPECT_EQ(headerButton(*page, tag)->currentTitle().value_or(""), L(key));
    EXPECT_EQ(L("album.details"), "Details");

    // The header at the top.
    page->tableView()->setContentOffset(Point{0, 0});
    runUntilIdle();
    Png top(shoot(std::string("album-loaded-") + theme.name + ".png"));
    ASSERT_TRUE(top.ok());
    const double s = scale();
    // Page colour between the information labels and the synopsis, right of the labels' texts.
    auto info = page->infoHeaderView();
    EXPECT_GT(top.shareNear(onScreen(info, Rect{info->bounds().width() / 2 - 10, 2, 20, 10}), s, theme.page), 0.9)
        << vexo_test::describe(top.pixel(static_cast<int>(195 * s), static_cast<int>(onScreen(info, Rect{0, 5, 1, 1}).y() * s)));
    // The subscribe button's fill above its title.
    auto subscribe = page->subscribeBtn();
    EXPECT_GT(top.shareNear(onScreen(subscribe, Rect{8, 2, subscribe->bounds().width() - 16, 5}), s,
                            colorFromHexString("#4681F2")), 0.9);

    // Rows: the played one (index 1), the last played (clock, index 2), the downloaded (index 3),
    // all on screen at one offset.
    cell(*page, 2);
    page->tableView()->layoutIfNeeded();
    auto rowAt = [&](std::int64_t row) {
      auto c = page->tableView()->cellForRowAtIndexPath(IndexPath::forRow(row, 0));
      EXPECT_TRUE(c) << row;
      return c;
    };
    auto played = rowAt(0), clockRow = rowAt(1), downloaded = rowAt(2);
    // Right of the texts, left of the download button.
    auto plainPart = [&](const TableViewCellPtr& c) { return onScreen(c, Rect{c->bounds().width() - 110, 6, 40, 20}); };
    const Rect playedArea = plainPart(played), downloadedArea = plainPart(downloaded);
    runUntilIdle();
    Png rows(shoot(std::string("album-rows-") + theme.name + ".png"));
    ASSERT_TRUE(rows.ok());
    EXPECT_GT(rows.shareNear(playedArea, s, theme.played), 0.9);
    EXPECT_GT(rows.shareNear(downloadedArea, s, theme.row), 0.9);
    auto clock = clockRow->contentView()->viewWithTag(HXAAlbumViewController::kClockTag);
    EXPECT_FALSE(clock->isHidden());
    // The clock glyph draws something other than the row colour.
    EXPECT_LT(rows.shareNear(onScreen(clock, clock->bounds()), s, theme.played, 0.05), 0.95);
    auto check = downloaded->contentView()->viewWithTag(HXAAlbumViewController::kDownloadButtonTag);
    const Color green = Color::rgb255(52, 199, 89);
    EXPECT_GT(rows.shareNear(onScreen(check, Rect{0, 0, 30, 30}), s, green, 0.12), 0.02);

    // Scrolled past the header: the bar has faded in.
    page->tableView()->setContentOffset(Point{0, 400});
    runUntilIdle();
    Png scrolled(shoot(std::string("album-scrolled-") + theme.name + ".png"));
    ASSERT_TRUE(scrolled.ok());
    const double S = page->navBarBackgroundView()->frame().height() - 44;
    EXPECT_GT(scrolled.shareNear(Rect{ctx().profile().width - 60, 2, 50, S - 4}, s, theme.bar), 0.9);
  }
}

TEST_P(SkeletonShot, HeaderAndRowPlaceholders) {
  {
    const Theme& theme = GetParam();
    start(true, theme.dark);
    // The album never arrives (the skeleton header stays); the list is still loading.
    service().control().setFault("album_detail", failing(500));
    service().control().setFault("chapters_list", fault([](auto& f) { f.delayMs = 1500; }));
    // The push ends and the queued loading state shows the skeleton rows, without waiting for
    // the slow answer.
    platform().dispatcher().setExternalWaitLimit(0.05);
    auto page = push("102", /*settle=*/false);
    advance(0.4);
    ASSERT_EQ(page->tableView()->numberOfRowsInSection(0), HXAAlbumViewController::kSkeletonRows);
    Png png(shoot(std::string("album-skeleton-") + theme.name + ".png"));
    ASSERT_TRUE(png.ok());
    const double s = scale();
    // Placeholders: the info lines and the rows' covers show the placeholder grey where the
    // shimmer's band is not, and greys between it and the band's brighter grey elsewhere.
    const Color band = Color::white(theme.dark ? 0.3 : 0.95);
    auto shimmering = [&](const ViewPtr& v) {
      const Rect r = onScreen(v, v->bounds().insetBy(2, 2));
      int total = 0, inRange = 0;
      for (int y = static_cast<int>(r.minY() * s); y < static_cast<int>(r.maxY() * s); ++y)
        for (int x = static_cast<int>(r.minX() * s); x < static_cast<int>(r.maxX() * s); ++x) {
          const Color c = png.pixel(x, y);
          ++total;
          const double lo = std::min(theme.placeholder.r, band.r) - 0.02, hi = std::max(theme.placeholder.r, band.r) + 0.02;
          inRange += std::abs(c.r - c.g) < 0.02 && std::abs(c.g - c.b) < 0.02 && c.r >= lo && c.r <= hi;
        }
      EXPECT_GT(png.shareNear(r, s, theme.placeholder, 0.02), 0.05);
      return total ? static_cast<double>(inRange) / total : 0;
    };
    auto line = page->infoHeaderView()->subviews().front();
    EXPECT_GT(shimmering(line), 0.95);
    auto skeleton = page->tableView()->cellForRowAtIndexPath(IndexPath::forRow(0, 0));
    ASSERT_TRUE(skeleton);
    auto cover = skeleton->contentView()->viewWithTag(HXAAlbumViewController::kSkeletonFirstTag);
    EXPECT_GT(shimmering(cover), 0.95);
    // The skeleton row's own colour right of its bars.
    EXPECT_GT(png.shareNear(onScreen(skeleton, Rect{skeleton->bounds().width() - 50, 30, 30, 10}), s, theme.row), 0.9);
    platform().dispatcher().setExternalWaitLimit(30);
    waitFor([&] { return !page->model().isLoadingChapters; });
  }
}

class MegabyteTextsShot : public AlbumScreenshotTest, public ::testing::WithParamInterface<Theme> {};

// Each label in the tree: what it lays out of its text.
void collectLabels(const ViewPtr& v, std::vector<LabelPtr>& out) {
  if (auto l = std::dynamic_pointer_cast<Label>(v)) out.push_back(l);
  for (const auto& s : v->subviews()) collectLabels(s, out);
}

// An album whose title, author, teller and synopsis are a megabyte each: the page and its
// synopsis sheet lay out and draw only what their boxes show (each label its lines' worth of
// characters at its font's narrowest advance, the renderer no longer text), and the sheet shows
// whole on the screen: its title, the start of the synopsis in its colour down to the last line
// that fits, and the close action.
TEST_P(MegabyteTextsShot, TheSynopsisSheetShowsTheStartOfAMegabyte) {
  const Theme& theme = GetParam();
  start(true, theme.dark);
  std::string megabyte;
  while (megabyte.size() < 1'000'000) megabyte += "第一章 The road north, told again by the fire. 风雪夜归人。";
  for (const char* field : {"title", "author", "teller", "synopsis"})
    service().control().setAlbumText("101", field, field + std::string(": ") + megabyte);
  auto page = open("101", 12);
  ASSERT_TRUE(page->model().album);
  EXPECT_EQ(page->model().album->synopsis.value_or("").size(), megabyte.size() + 10);
  page->showDetailAction();
  robot().settle();
  auto sheet = std::dynamic_pointer_cast<plat::kits::AlertSheet>(robot().presented());
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->contentText().size(), megabyte.size() + 10);

  // Every label on the screen lays out at most its lines' worth, as does the renderer.
  std::vector<LabelPtr> labels;
  ASSERT_TRUE(sheet->view()->window());
  collectLabels(std::dynamic_pointer_cast<View>(sheet->view()->window()->shared_from_this()), labels);
  std::size_t longest = 0;
  for (const auto& l : labels) {
    const std::size_t lines = l->numberOfLines() > 0 ? l->numberOfLines() : Label::kUnlimitedLines;
    // Four bytes at most to a character, with the ellipsis.
    EXPECT_LE(l->laidOutText().size(), lines * l->lineCharacters(l->bounds().width()) * 4 + 3) << l->text().substr(0, 40);
    longest = std::max(longest, l->laidOutText().size());
  }
  const auto list = plat::render::buildScreenDisplayList();
  for (const auto& item : list.items) EXPECT_LE(item.text.size(), std::max<std::size_t>(longest, 64));

  Png png(shoot(std::string("album-megabyte-synopsis-") + theme.name + ".png"));
  ASSERT_TRUE(png.ok());
  const double s = scale();
  const Rect panel = sheet->panel()->convertRectTo(sheet->panel()->bounds(), nullptr);
  EXPECT_GE(panel.minY(), 0);
  EXPECT_LE(panel.maxY(), static_cast<double>(ctx().profile().height));
  const auto content = sheet->contentLabel();
  EXPECT_GT(content->numberOfLines(), 10);
  EXPECT_EQ(content->laidOutText().substr(content->laidOutText().size() - 3), "…");
  // The panel's own colour in the margin beside the text, from the top of the text to its end.
  const Rect text = onScreen(content, content->bounds());
  const Color surface = sheet->header()->backgroundColor().value_or(Color::whiteColor());
  EXPECT_GT(png.shareNear(Rect{panel.minX() + 2, text.minY(), 10, text.height()}, s, surface), 0.95);
  // The text drawn in the synopsis colour, on its first line and on its last.
  const Color ink = colorFromHexString(theme.dark ? "#999999" : "#A1A0AB");
  const double line = content->bounds().height() / content->numberOfLines();
  EXPECT_GT(png.shareNear(Rect{text.minX(), text.minY(), text.width(), line}, s, ink, 0.08), 0.02);
  EXPECT_GT(png.shareNear(Rect{text.minX(), text.maxY() - line, text.width() / 2, line}, s, ink, 0.08), 0.02);
  // The title above and the close action below, both on the panel.
  const Rect title = onScreen(sheet->header(), Rect{0, 0, panel.width(), text.minY() - panel.minY()});
  EXPECT_LT(png.shareNear(title, s, surface), 0.99);
  const auto close = sheet->buttonForAction(0);
  ASSERT_TRUE(close);
  const Rect closeRect = onScreen(close, close->bounds());
  EXPECT_GE(closeRect.minY(), text.maxY());
  EXPECT_LE(closeRect.maxY(), panel.maxY() + 1e-9);
  EXPECT_LT(png.shareNear(closeRect, s, png.pixel(static_cast<int>((closeRect.minX() + 4) * s),
                                                  static_cast<int>((closeRect.minY() + 4) * s))),
            0.99);
  robot().tap(robot().findText(L("album.close")));
  robot().settle();
  EXPECT_FALSE(robot().presented());
}

std::string themeName(const ::testing::TestParamInfo<Theme>& info) { return info.param.name; }
INSTANTIATE_TEST_SUITE_P(Themes, LoadedPageShot, ::testing::ValuesIn(kThemes), themeName);
INSTANTIATE_TEST_SUITE_P(Themes, SkeletonShot, ::testing::ValuesIn(kThemes), themeName);
INSTANTIATE_TEST_SUITE_P(Themes, MegabyteTextsShot, ::testing::ValuesIn(kThemes), themeName);

}  // namespace
}  // namespace album_test
