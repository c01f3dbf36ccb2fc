// Covers from the image loader are drawn with their pictures: the home feed's album cards, the
// album page (header and rows), the full player and the mini player show the stand-in service's
// cover pixels once they load, while a cover that fails to load keeps its card's placeholder. Set VEXO_SCREENSHOT_DIR to keep
// the pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>

#include "HXAAlbumCardView.h"
#include "HXAAlbumViewController.h"
#include "HXAAppManager.h"
#include "HXAHomeContentPodcastViewController.h"
#include "HXAPlayViewController.h"
#include "HXATabBarPlayView.h"
#include "HXAPodcastRankLists.h"
#include "HXAPalette.h"
#include "plat/json.h"
#include "plat/net/image_loader.h"
#include "plat/ui/ui.h"
#include "screenshot_support.h"

namespace {

using namespace plat::ui;

class CoverScreenshotTest : public vexo_test::ScreenshotTest {
 protected:
  // The card on screen whose album has that id.
  std::shared_ptr<HXAAlbumCardView> card(const std::string& albumId) {
    for (auto& c : robot().findAllOf<HXAAlbumCardView>())
      if (c->albumModel() && c->albumModel()->album_id == albumId && c->window()) return c;
    return nullptr;
  }
  static bool showsPixels(const ImageViewPtr& v) { return v && v->image() && v->image()->pixels(); }

  // The picture's colour at a point of the view, placed as the view places it (aspect fill).
  static Color pictureAt(const ImageView& v, Point p) {
    const auto& img = *v.image();
    const Rect b = v.bounds();
    const double s = std::max(b.width() / img.size().width, b.height() / img.size().height);
    const double left = b.midX() - img.size().width * s / 2, top = b.midY() - img.size().height * s / 2;
    const int x = std::clamp(static_cast<int>((p.x - left) / s * img.scale()), 0, img.pixelWidth() - 1);
    const int y = std::clamp(static_cast<int>((p.y - top) / s * img.scale()), 0, img.pixelHeight() - 1);
    const auto* px = img.pixels()->data() + (static_cast<std::size_t>(y) * img.pixelWidth() + x) * 4;
    return Color::rgb255(px[0], px[1], px[2]);
  }

  // Over a grid of points inside the view, the last shot shows the picture's colour (under a
  // black shade of that opacity, when the view has one) at nearly every one, and the picture
  // there is not one flat colour. Points on the letter's edges blend two colours, and what lies
  // over the picture (a play button) hides some: `least` is the share that must match.
  void expectShowsPicture(const ImageViewPtr& v, const std::string& what, double shade = 0, double least = 0.85) {
    ASSERT_TRUE(showsPixels(v)) << what << ": no pixels";
    ASSERT_EQ(v->contentMode(), ContentMode::ScaleAspectFill) << what;
    const Rect b = v->bounds();
    int total = 0, matching = 0;
    std::set<std::string> wanted;
    std::string firstMiss;
    for (int i = 1; i < 10; ++i)
      for (int j = 1; j < 10; ++j) {
        const Point p{b.width() * i / 10, b.height() * j / 10};
        const Color picture = pictureAt(*v, p);
        const Color want{picture.r * (1 - shade), picture.g * (1 - shade), picture.b * (1 - shade), 1};
        const Color got = at(inWindow(v, p));
        wanted.insert(describe(picture));
        ++total;
        if (got.near(want, 0.06)) ++matching;
        else if (firstMiss.empty()) firstMiss = "want " + describe(want) + ", got " + describe(got);
      }
    EXPECT_GE(matching, total * least) << what << ": " << matching << " of " << total << "; " << firstMiss;
    EXPECT_GE(wanted.size(), 2u) << what << ": the picture is one colour";
  }

  // For a round view that may be turning (the mini player's cover): inside its circle, the last
  // shot shows only the picture's own colours, and more than one of them.
  void expectShowsPictureColours(const ImageViewPtr& v, const std::string& what) {
    ASSERT_TRUE(showsPixels(v)) << what << ": no pixels";
    const auto& img = *v->image();
    std::vector<Color> palette;
    for (std::size_t i = 0; i + 3 < img.pixels()->size(); i += 4) {
      const auto* px = img.pixels()->data() + i;
      const Color c = Color::rgb255(px[0], px[1], px[2]);
      if (std::none_of(palette.begin(), palette.end(), [&](const Color& k) { return k.near(c, 0.02); })) palette.push_back(c);
    }
    const Rect b = v->bounds();
    const double radius = std::min(b.width(), b.height()) / 2 * 0.8;
    int total = 0, matching = 0;
    std::set<std::size_t> seen;
    std::string firstMiss;
    for (double dx = -radius; dx <= radius; dx += radius / 5)
      for (double dy = -radius; dy <= radius; dy += radius / 5) {
        if (dx * dx + dy * dy > radius * radius) continue;
        const Color got = at(inWindow(v, {b.midX() + dx, b.midY() + dy}));
        ++total;
        bool known = false;
        for (std::size_t k = 0; k < palette.size(); ++k)
          if (got.near(palette[k], 0.06)) {
            ++matching;
            seen.insert(k);
            known = true;
            break;
          }
        if (!known && firstMiss.empty()) firstMiss = describe(got);
      }
    EXPECT_GE(matching, total * 0.85) << what << ": " << matching << " of " << total << "; first other colour " << firstMiss;
    EXPECT_GE(seen.size(), 2u) << what;
  }
};

TEST_F(CoverScreenshotTest, LoadedCoversDrawTheirPicturesAndAFailedOneKeepsThePlaceholder) {
  for (const bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    if (dark) {
      TearDown();
      SetUp();
    }
    // The feed's lists show catalogue albums 101–103; 102's cover answers 404.
    for (const char* list : {"latest", "hot", "recommend", "serial"})
      service().control().setRankList("rank_recommend_novel", list, plat::Json::array({"101", "102", "103"}));
    service().control().setFile("/img/cover_102.png", vexo::service::FileVariant::NotFound);
    setDarkTheme(dark);
    setConsent(true);
    storeBootstrapDocument();
    logInAs("demo", "demo1234");
    launch();
    auto feed = std::dynamic_pointer_cast<HXAHomeContentPodcastViewController>(
        robot().findController("HXAHomeContentPodcastViewController"));
    ASSERT_TRUE(feed);
    ASSERT_TRUE(waitFor([&] { return !feed->tabVCs()[0]->displayedData().empty(); }));
    runUntilIdle();
    ASSERT_TRUE(waitFor([&] { return card("101") && card("102"); }));
    auto loaded = card("101"), failed = card("102");
    ASSERT_TRUE(waitFor([&] { return showsPixels(loaded->coverImageView()); }));
    // The failing address answers 404 to the loader as well; by then the card's own load has
    // ended too.
    bool failedToo = false;
    auto& loader = plat::net::imageLoader(ctx());
    const std::string failedUrl = failed->albumModel()->cover_url.value_or("");
    ASSERT_FALSE(failedUrl.empty());
    loader.loadImage(failedUrl, [&](auto image, auto error, auto) { failedToo = !image && error; });
    ASSERT_TRUE(waitFor([&] { return failedToo; }));
    runUntilIdle();

    shoot(std::string("covers-feed-") + (dark ? "dark" : "light") + ".png");
    expectShowsPicture(loaded->coverImageView(), "album 101's card");
    const auto& placeholder = failed->coverImageView();
    EXPECT_FALSE(showsPixels(placeholder));
    const Rect pb = placeholder->bounds();
    expectColour(inWindow(placeholder, {pb.midX(), pb.midY()}), palette::kCoverPlaceholder.color(dark),
                 "album 102's placeholder");
    // The placeholder is not what a loaded cover would show.
    EXPECT_FALSE(at(inWindow(loaded->coverImageView(), {pb.midX(), pb.height() * 0.15}))
                     .near(palette::kCoverPlaceholder.color(dark), 0.06));

    // The album page: its header cover and its rows' covers.
    ASSERT_TRUE(robot().tap(loaded));
    robot().settle();
    auto page = std::dynamic_pointer_cast<HXAAlbumViewController>(robot().topController());
    ASSERT_TRUE(page);
    const std::string url = loaded->albumModel()->cover_url.value_or("");
    auto coversOnPage = [&] {
      std::vector<ImageViewPtr> out;
      for (auto& v : findViewsOf<ImageView>(page->view()))
        if (v->image() && v->image()->name() == url && v->window()) out.push_back(v);
      return out;
    };
    ASSERT_TRUE(waitFor([&] { return coversOnPage().size() >= 3 && page->tableView()->numberOfRowsInSection(0) > 1; }));
    robot().settle();
    runUntilIdle();
    shoot(std::string("covers-album-") + (dark ? "dark" : "light") + ".png");
    ImageViewPtr header;
    for (auto& v : coversOnPage())
      if (v->isDescendantOfView(page->floatingHeaderView().get()) && v->bounds().width() < 100) header = v;
    auto firstRow = page->tableView()->cellForRowAtIndexPath(IndexPath::forRow(0, 0));
    ASSERT_TRUE(header && firstRow);
    auto row = std::dynamic_pointer_cast<ImageView>(firstRow->contentView()->viewWithTag(HXAAlbumViewController::kCoverTag));
    ASSERT_TRUE(row);
    expectShowsPicture(header, "the album page's header cover");
    // A row's cover lies under a 30 % black shade and its play button.
    expectShowsPicture(row, "a chapter row's cover", 0.3, 0.7);

    // The row's play button opens the player: its cover and the framed backdrop.
    ASSERT_TRUE(robot().tap(firstRow->contentView()->viewWithTag(HXAAlbumViewController::kPlayButtonTag)));
    robot().settle();
    auto player = std::dynamic_pointer_cast<HXAPlayViewController>(robot().topController());
    ASSERT_TRUE(player);
    ASSERT_TRUE(waitFor([&] { return showsPixels(player->playView()->imageView()); }));
    robot().settle();
    runUntilIdle();
    shoot(std::string("covers-player-") + (dark ? "dark" : "light") + ".png");
    expectShowsPicture(player->playView()->imageView(), "the player's cover");

    // Back on the album page, the mini player shows the playing album's cover.
    ASSERT_TRUE(robot().tap(player->playView()->backBtn()));
    robot().settle();
    auto mini = HXAAppManager::sharedInstance()->tabBarPlayView();
    ASSERT_TRUE(mini && mini->window());
    ASSERT_TRUE(waitFor([&] { return showsPixels(mini->coverImageView()); }));
    robot().settle();
    advance(1);
    shoot(std::string("covers-mini-player-") + (dark ? "dark" : "light") + ".png");
    expectShowsPictureColours(mini->coverImageView(), "the mini player's cover");
  }
}

}  // namespace
