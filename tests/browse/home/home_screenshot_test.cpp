// Screenshots of the home tab in the light and the dark theme (stored before launch, in
// English): the loaded feed and the skeleton feed, rendered with real text metrics. The pixels
// of the header, the page, the underline and selected title, a card and a skeleton cell are
// checked. Set VEXO_SCREENSHOT_DIR to keep the PNGs.
#include <gtest/gtest.h>

#include "HXAAlbumListCollectionCell.h"
#include "HXAHomeContentPodcastViewController.h"
#include "HXAHomeViewController.h"
#include "HXAPodcastRankLists.h"
#include "MyColor.h"
#include "app_service_fixture.h"
#include "plat/render/cairo_renderer.h"
#include "plat/render/display_list.h"
#include "plat/render/pango_measurer.h"
#include "plat/ui/ui.h"
#include "screenshot_folder.h"

namespace {

using namespace plat::ui;

Color hex(const char* text) { return colorFromHexString(text); }

class HomeScreenshotTest : public vexo_test::AppServiceTest, public ::testing::WithParamInterface<bool> {
 protected:
  // Launches logged in, in English, in the theme; the rank APIs fail when asked to.
  void launchIn(bool dark, bool failLists) {
    plat::render::installPangoTextMeasurer(Runtime::current());
    setConsent(true);
    storeBootstrapDocument();
    logInAs("demo", "demo1234");
    setLanguage(2);
    setDarkTheme(dark);
    for (int i = 1; i <= 5; ++i) service().control().setMirror(i, vexo::service::MirrorMode::Status, 503);
    if (failLists) {
      vexo::service::Fault f;
      f.status = 500;
      service().control().setFault("rank_recommend_novel", f);
      service().control().setFault("rank_recommend_pingshu", f);
    }
    launch();
    auto feed = std::dynamic_pointer_cast<HXAHomeContentPodcastViewController>(
        robot().findController("HXAHomeContentPodcastViewController"));
    ASSERT_TRUE(feed);
    feed_ = feed;
    if (!failLists) {
      ASSERT_TRUE(waitFor([&] { return !feed_->tabVCs()[0]->displayedData().empty(); }));
    }
    advance(3);  // toasts gone
  }
  // Renders the screen, keeps the PNG, and answers the renderer for pixel reads.
  std::unique_ptr<plat::render::CairoRenderer> shoot(const std::string& name) {
    scale_ = ctx().profile().scale;
    auto r = std::make_unique<plat::render::CairoRenderer>(scale_);
    r->render(plat::render::buildScreenDisplayList());
    EXPECT_TRUE(r->writePng(shots_ / name));
    return r;
  }
  // Share of the pixels of a window rectangle (points) near the colour.
  double share(const plat::render::CairoRenderer& r, Rect rect, Color c, double tolerance = 0.02) {
    int total = 0, near = 0;
    for (int y = static_cast<int>(rect.minY() * scale_); y < static_cast<int>(rect.maxY() * scale_); ++y)
      for (int x = static_cast<int>(rect.minX() * scale_); x < static_cast<int>(rect.maxX() * scale_); ++x) {
        ++total;
        if (r.pixel(x, y).near(c, tolerance)) ++near;
      }
    return total ? static_cast<double>(near) / total : 0;
  }
  static Rect inWindow(const ViewPtr& v, Rect r) { return v->convertRectTo(r, nullptr); }
  static Rect inWindow(const ViewPtr& v) { return v->convertRectTo(v->bounds(), nullptr); }
  static Rect inset(Rect r, double d) { return {r.x() + d, r.y() + d, r.width() - 2 * d, r.height() - 2 * d}; }

  // Checks shared by both feeds: header, page, underline, selected title, English titles.
  void checkChrome(const plat::render::CairoRenderer& r, bool dark) {
    auto home = std::dynamic_pointer_cast<HXAHomeViewController>(robot().findController("HXAHomeViewController"));
    ASSERT_TRUE(home);
    // The header outside the pill (its left margin).
    Rect pill = inWindow(home->searchBarContainer());
    EXPECT_GT(share(r, {1, pill.minY(), pill.minX() - 2, pill.height()}, hex(dark ? "#12161F" : "#4681F2")), 0.95);
    // The page: the sub-tab bar's background to the right of the last title's text.
    auto bar = feed_->tabTitleView();
    Rect barRect = inWindow(bar);
    EXPECT_GT(share(r, {barRect.minX() + 1, barRect.minY() + 1, 4, barRect.height() - 6}, hex(dark ? "#1C1C1E" : "#F7F9FB")),
              0.95);
    // The underline and the selected title in the accent colour.
    const Color accent = hex("#4681F2");
    EXPECT_GT(share(r, inset(inWindow(bar->indicator()), 0.5), accent), 0.9);
    auto selected = bar->titleButtons()[0];
    EXPECT_GT(share(r, inWindow(selected), accent, 0.1), 0.03) << "no accent text in the selected title";
    EXPECT_LT(share(r, inWindow(bar->titleButtons()[1]), accent, 0.1), 0.005);
    // The titles in English from the en table, each drawn (text pixels in its frame).
    for (std::size_t i = 0; i < podcast_lists::kTitleKeys.size(); ++i) {
      EXPECT_EQ(bar->titleButtons()[i]->currentTitle(), L(podcast_lists::kTitleKeys[i]));
      Rect title = inWindow(bar->titleButtons()[i]);
      EXPECT_LT(share(r, title, hex(dark ? "#1C1C1E" : "#F7F9FB")), 0.98) << "title " << i << " not drawn";
    }
    EXPECT_EQ(bar->titleButtons()[0]->currentTitle(), "Latest");
    EXPECT_LE(inWindow(bar->titleButtons().back()).maxX(), barRect.maxX());
  }

  vexo_test::ScreenshotFolder shots_{"vexo-home-shots"};
  double scale_ = 3;
  std::shared_ptr<HXAHomeContentPodcastViewController> feed_;
};

TEST_P(HomeScreenshotTest, LoadedFeed) {
  const bool dark = GetParam();
  {
    launchIn(dark, false);
    auto r = shoot(dark ? "home-feed-dark.png" : "home-feed-light.png");
    checkChrome(*r, dark);
    // A card: its surface in the strip between the cover and the texts.
    auto list = feed_->tabVCs()[0]->collectionView();
    std::shared_ptr<HXAAlbumListCollectionCell> card;
    for (const auto& c : list->visibleCells())
      if (auto cell = std::dynamic_pointer_cast<HXAAlbumListCollectionCell>(c); cell && list->indexPathForCell(cell.get())->item() == 0)
        card = cell;
    ASSERT_TRUE(card);
    auto bg = card->albumContentView()->cardBgView();
    Rect cover = inWindow(card->albumContentView()->coverImageView());
    Rect strip{cover.maxX() + 2, cover.minY() + 4, 4, cover.height() - 8};
    EXPECT_GT(share(*r, strip, dark ? hex("#2C2C2E") : Color::whiteColor()), 0.95);
  }
}

TEST_P(HomeScreenshotTest, SkeletonFeed) {
  const bool dark = GetParam();
  {
    launchIn(dark, true);
    auto tab = feed_->tabVCs()[0];
    ASSERT_TRUE(tab->isSkeletonLoading());
    // Configured afresh now, so the pulse starts at this moment (full opacity).
    tab->collectionView()->reloadData();
    runUntilIdle();
    auto r = shoot(dark ? "home-skeleton-dark.png" : "home-skeleton-light.png");
    checkChrome(*r, dark);
    auto cells = tab->collectionView()->visibleCells();
    ASSERT_EQ(cells.size(), 5u);
    auto content = cells[0]->contentView();
    Rect cell = inWindow(content);
    // The cell's surface at its right end, the square shape in "#E7EEF8" (both themes).
    EXPECT_GT(share(*r, {cell.maxX() - 6, cell.minY() + 6, 4, cell.height() - 12}, dark ? hex("#2C2C2E") : Color::whiteColor()),
              0.95);
    Rect square = inWindow(content->subviews()[0]);
    EXPECT_GT(share(*r, inset(square, 6), hex("#E7EEF8")), 0.95);
  }
}

INSTANTIATE_TEST_SUITE_P(Themes, HomeScreenshotTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Dark" : "Light"; });

}  // namespace
