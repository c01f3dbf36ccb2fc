// The library lists in the running app (home pages 2 to 4 and the play history), rendered to
// PNG in the light and the dark theme and read back. Set VEXO_SCREENSHOT_DIR to keep them.
#include <gtest/gtest.h>

#include "HXAAlbumGridCollectionCell.h"
#include "HXAAlbumGroupHeaderCell.h"
#include "HXAHomeDownloadViewController.h"
#include "HXAHomeFavoriteViewController.h"
#include "HXAHomeSubscribeViewController.h"
#include "HXAHomeViewController.h"
#include "HXAUserPlayHistoryViewController.h"
#include "plat/context.h"
#include "plat/kits/paging.h"
#include "plat/store/object_store.h"
#include "plat/strings.h"
#include "plat/ui/ui.h"
#include "png_image.h"
#include "screenshot_support.h"

using namespace plat::ui;
using vexo_test::describe;
using vexo_test::Png;

namespace {

// One theme run: name labels the trace and the PNG file names, dark is passed to setDarkTheme, and
// page and row are the colours expected on a page background and on a group header row.
struct Theme {
  const char* name;
  bool dark;
  Color page, row;
};
const Theme kThemes[] = {
    {"light", false, colorFromHexString("#F7F9FB"), Color::whiteColor()},
    {"dark", true, colorFromHexString("#1C1C1E"), colorFromHexString("#2C2C2E")},
};

class LibraryScreenshotTest : public vexo_test::ScreenshotTest {
 protected:
  // Converts the view's bounds into window coordinates (nullptr target), so the rect lines up with
  // the screenshot; shareNear takes it in points along with scale() to reach pixels.
  static Rect inWindow(const ViewPtr& v) { return v->convertRectTo(v->bounds(), nullptr); }
  double scale() { return ctx().profile().scale; }
  // The screen kept as a PNG under that name (shoot) and read back.
  vexo_test::Png shootPng(const std::string& name) {
    // shoot writes the PNG into folder_, and the Png is loaded back from that same path, so the
    // file must exist before it is read.
    shoot(name);
    return vexo_test::Png(*folder_ / name);
  }
  // Two subscribed, played albums go into the shared store: 101 with status "1" stamped two days
  // back (2 × 86,400,000 ms), and 102 with status "2" stamped now. Each gets two followed, played
  // chapters.
  static void seed() {
    auto& store = plat::store::ObjectStore::shared();
    const std::int64_t now = plat::Context::current().clock().wallMs();
    const struct {
      const char* id;
      const char* status;
      std::int64_t stamp;
    } albums[] = {{"101", "1", now - 2 * 86400000LL}, {"102", "2", now}};
    for (const auto& a : albums) {
      HXADBAlbumModel row;
      row.album_id = a.id;
      row.title = std::string("Album ") + a.id;
      row.author = "Someone";
      row.status = a.status;
      row.subscribe = true;
      row.subscribe_time = a.stamp;
      row.played = true;
      ASSERT_TRUE(store.saveOrUpdate(row));
      for (std::int64_t i = 1; i <= 2; ++i) {
        HXADBAlbumChaptersModel c;
        c.album_id = a.id;
        c.chapter_id = i;
        c.index = i;
        c.title = "Chapter " + std::to_string(i);
        c.follow = true;
        c.played = true;
        // Status "1" gives play times 2001 and 2002, and any other status gives 1001 and 1002.
        c.play_time = (a.status[0] == '1' ? 2000 : 1000) + i;
        ASSERT_TRUE(store.saveOrUpdate(c));
      }
    }
  }
  // dynamic_pointer_cast yields null when the top controller is another type, which the test
  // catches with ASSERT_TRUE(home()).
  std::shared_ptr<HXAHomeViewController> home() {
    return std::dynamic_pointer_cast<HXAHomeViewController>(robot().topController());
  }
  // Takes a zero-based index into the title buttons, so showPage(2) opens page 3. settle() lets
  // the switch finish before cells are read.
  void showPage(std::size_t index) {
    ASSERT_TRUE(robot().tap(home()->pageTitleView()->titleButtons()[index]));
    robot().settle();
  }

};

TEST_F(LibraryScreenshotTest, HomePagesAndHistoryInBothThemes) {
  for (const auto& theme : kThemes) {
    SCOPED_TRACE(theme.name);
    // Each theme starts from a fresh fixture. Theme, language, consent and login are set before
    // launch().
    TearDown();
    SetUp();
    setDarkTheme(theme.dark);
    setLanguage(2);
    setConsent(true);
    logInAs("demo", "demo1234");
    launch();
    seed();
    ASSERT_TRUE(home());

    // Favourites (page 3): the first group open, edit mode, one chapter selected.
    showPage(2);
    auto favorites = std::dynamic_pointer_cast<HXAHomeFavoriteViewController>(home()->childArr()[2]);
    ASSERT_TRUE(favorites && favorites->isViewLoaded());
    // One section per seeded album.
    ASSERT_EQ(favorites->state().sectionCount(), 2);
    // Row 0 of a section is the group header. Opening it through the middle area puts a chapter at
    // row 1, which is then tapped in edit mode.
    auto header0 = std::dynamic_pointer_cast<HXAAlbumGroupHeaderCell>(favorites->tableView()->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(header0);
    ASSERT_TRUE(robot().tap(header0->middleAreaButton()));
    robot().settle();
    ASSERT_TRUE(robot().tap(favorites->headerView()->editButton()));
    robot().settle();
    auto chapterRow = favorites->tableView()->cellForRowAtIndexPath({0, 1});
    ASSERT_TRUE(chapterRow);
    ASSERT_TRUE(robot().tap(chapterRow));
    robot().settle();
    // The edit bar sits on the tab bar's top edge in the tab bar controller's view.
    auto bar = favorites->editToolbar();
    auto tabs = favorites->tabBarController();
    ASSERT_TRUE(tabs);
    EXPECT_EQ(bar->superview(), tabs->view());
    // The bar's bottom edge must equal the tab bar's top edge exactly.
    EXPECT_DOUBLE_EQ(bar->frame().maxY(), tabs->tabBar()->frame().minY());
    EXPECT_EQ(bar->countLabel()->text(), "1 selected");
    Png fav = shootPng(std::string("favorites-") + theme.name + ".png");
    ASSERT_TRUE(fav.ok());
    // The header is fetched again from the table after the shot, not reused from before.
    header0 = std::dynamic_pointer_cast<HXAAlbumGroupHeaderCell>(favorites->tableView()->cellForRowAtIndexPath({0, 0}));
    const Rect h = inWindow(header0);
    // Checks a 20×8 pt patch that starts 100 pt in from the header's right edge and 4 pt down;
    // over 95% of it must match the row colour. On failure it prints one pixel inside that patch.
    // At scale 2 with maxX 375, that pixel sits at x = 280 × 2 = 560.
    EXPECT_GT(fav.shareNear({h.maxX() - 100, h.minY() + 4, 20, 8}, scale(), theme.row), 0.95)
        << describe(fav.pixel(static_cast<int>((h.maxX() - 95) * scale()), static_cast<int>((h.minY() + 6) * scale())));
    const Rect ongoing = inWindow(header0->statusLabel());
    // The status label, inset 2 pt on each side, must be more than half within tolerance 0.05 of
    // orange. Section 1's label is checked the same way against green.
    EXPECT_GT(fav.shareNear(ongoing.insetBy(2, 2), scale(), colorFromHexString("#FF9500"), 0.05), 0.5);
    auto header1 = std::dynamic_pointer_cast<HXAAlbumGroupHeaderCell>(favorites->tableView()->cellForRowAtIndexPath({1, 0}));
    ASSERT_TRUE(header1);
    EXPECT_GT(fav.shareNear(inWindow(header1->statusLabel()).insetBy(2, 2), scale(), colorFromHexString("#34C759"), 0.05), 0.5);
    const Rect del = inWindow(bar->deleteButton());
    // A 6×6 pt patch, 20 pt into the delete button, must be over 90% red.
    EXPECT_GT(fav.shareNear({del.minX() + 20, del.minY() + 2, 6, 6}, scale(), colorFromHexString("#FF3B30"), 0.05), 0.9)
        << describe(fav.pixel(static_cast<int>((del.minX() + 22) * scale()), static_cast<int>((del.minY() + 4) * scale())));
    // Tapping edit again leaves edit mode before the page changes.
    ASSERT_TRUE(robot().tap(favorites->headerView()->editButton()));
    robot().settle();

    // Subscriptions (page 2): a grid whose first card (stamped two days ago) has the dot.
    showPage(1);
    auto subs = std::dynamic_pointer_cast<HXAHomeSubscribeViewController>(home()->childArr()[1]);
    ASSERT_TRUE(subs && subs->isViewLoaded());
    ASSERT_EQ(subs->albums().size(), 2u);
    Png grid = shootPng(std::string("subscriptions-") + theme.name + ".png");
    ASSERT_TRUE(grid.ok());
    // The card at index path {0, 1} must be showing its update badge.
    auto card = std::dynamic_pointer_cast<HXAAlbumGridCollectionCell>(subs->collectionView()->cellForItemAtIndexPath({0, 1}));
    ASSERT_TRUE(card && card->showUpdateBadge());
    const Rect dot = inWindow(card->contentViewWrapper()->badgeView());
    // The badge is inset 3 pt so its edges are left out, and over 80% of what remains must be near
    // red.
    EXPECT_GT(grid.shareNear(dot.insetBy(3, 3), scale(), Color{1.0, 0.23, 0.19, 1.0}, 0.05), 0.8);
    const Rect page = inWindow(subs->view());
    // A 100×20 pt strip, 60 pt above the page's bottom and 2 pt in, must show the theme's page
    // colour.
    EXPECT_GT(grid.shareNear({page.minX() + 2, page.maxY() - 60, 100, 20}, scale(), theme.page), 0.95);

    // Downloads (page 4): nothing downloaded, the empty state.
    showPage(3);
    auto downloads = std::dynamic_pointer_cast<HXAHomeDownloadViewController>(home()->childArr()[3]);
    ASSERT_TRUE(downloads && downloads->isViewLoaded());
    // seed sets no download data, so the empty state must be showing.
    ASSERT_FALSE(downloads->emptyStateView()->isHidden());
    Png empty = shootPng(std::string("empty-") + theme.name + ".png");
    ASSERT_TRUE(empty.ok());
    const Rect button = inWindow(downloads->emptyStateView()->actionButton());
    EXPECT_GT(empty.shareNear({button.minX() + 24, button.minY() + 4, 8, 8}, scale(), colorFromHexString("#4681F2"), 0.05), 0.9);

    // The play history, pushed on the home stack.
    auto history = HXAUserPlayHistoryViewController::create();
    // The push is animated, so settle() waits for it to finish before the state is read.
    home()->navigationController()->pushViewController(history, true);
    robot().settle();
    ASSERT_EQ(history->state().sectionCount(), 2);
    Png hist = shootPng(std::string("history-") + theme.name + ".png");
    ASSERT_TRUE(hist.ok());
    auto hh = std::dynamic_pointer_cast<HXAAlbumGroupHeaderCell>(history->tableView()->cellForRowAtIndexPath({0, 0}));
    ASSERT_TRUE(hh);
    const Rect hr = inWindow(hh);
    // The history header row must be exactly 104 pt tall in window coordinates.
    EXPECT_DOUBLE_EQ(hr.height(), 104);
    EXPECT_GT(hist.shareNear({hr.maxX() - 100, hr.minY() + 4, 20, 8}, scale(), theme.row), 0.95);
  }
}

}  // namespace
