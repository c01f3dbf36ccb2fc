// Screenshots of the search screen in the light and the dark theme, in English: the start page
// with history tags and hot rows, then the results face. Rendered with real text metrics
// against the stand-in service (cover requests failing); the pixels that a wrong colour or a
// missing element would change are checked. Set VEXO_SCREENSHOT_DIR to keep the pictures.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "HXAHomeViewController.h"
#include "HXASearchViewController.h"
#include "MyColor.h"
#include "plat/ui/ui.h"
#include "screenshot_support.h"
#include "vexo/db/HXADBSearchModel.h"

namespace {

using namespace plat::ui;

class SearchScreenshotTest : public vexo_test::ScreenshotTest {
 protected:
  // Logged in, in a theme, in English, two keywords in the history; the search screen open.
  std::shared_ptr<HXASearchViewController> open(bool dark) {
    for (int id = 101; id <= 121; ++id)
      service().control().setFile("/img/cover_" + std::to_string(id) + ".png", vexo::service::FileVariant::NotFound);
    setDarkTheme(dark);
    setLanguage(2);
    setConsent(true);
    logInAs("demo", "demo1234");
    launch();
    HXADBSearchModel::addSearchModel("星河");
    advance(0.001);
    HXADBSearchModel::addSearchModel("storyteller");
    auto pill = robot().findTag(HXAHomeViewController::kSearchLabelTag);
    EXPECT_TRUE(pill && robot().tap(pill->superview()));
    auto screen = std::dynamic_pointer_cast<HXASearchViewController>(robot().topController());
    if (screen) waitFor([&] { return !screen->state().hotItemsShown().empty(); });
    advance(1);
    return screen;
  }

  // Some pixel along the label's middle differs from the pixel left of its text.
  void expectTextDrawn(const ViewPtr& label, const std::string& what) {
    const Rect box = label->convertRectTo(label->bounds(), nullptr);
    int differing = 0;
    const Color ground = at({box.minX() + 1, box.minY() + 2});
    for (double x = box.minX() + 5; x < box.minX() + 60; x += 1)
      if (!at({x, box.midY()}).near(ground, 0.1)) ++differing;
    EXPECT_GT(differing, 3) << what << ": no text drawn";
  }
};

TEST_F(SearchScreenshotTest, StartPageAndResultsInBothThemes) {
  struct Case {
    bool dark;
    const char *page, *surface, *grey, *startFile, *resultsFile;
  } cases[] = {{false, "#F7F9FB", "#FFFFFF", "#A1A0AB", "search-start-light.png", "search-results-light.png"},
               {true, "#1C1C1E", "#2C2C2E", "#999999", "search-start-dark.png", "search-results-dark.png"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.startFile);
    if (c.dark) {
      TearDown();
      SetUp();
    }
    auto s = open(c.dark);
    ASSERT_TRUE(s);
    ASSERT_TRUE(s->state().hasHistorySection());
    shoot(c.startFile);
    const auto& table = s->tableView();

    // Section titles in English.
    auto history = std::dynamic_pointer_cast<HXASearchTableViewHeader>(table->headerViewForSection(0));
    auto hotTitle = std::dynamic_pointer_cast<HXASearchTableViewHeader>(table->headerViewForSection(1));
    ASSERT_TRUE(history && hotTitle);
    EXPECT_EQ(history->title(), "Recent searches");
    EXPECT_EQ(hotTitle->title(), "Popular searches");
    expectTextDrawn(history->titleLabel(), "history title");
    expectTextDrawn(hotTitle->titleLabel(), "hot title");

    // The page, a tag and the field.
    auto tags = std::dynamic_pointer_cast<HXASearchTagTableViewCell>(table->cellForRowAtIndexPath(IndexPath::forRow(0, 0)));
    ASSERT_TRUE(tags);
    ASSERT_EQ(tags->tagView()->tagButtons().size(), 2u);
    const auto tag = tags->tagView()->tagButtons()[0];
    EXPECT_EQ(tag->currentTitle(), "storyteller");
    expectColour(inWindow(tag, {4, tag->bounds().height() / 2}), c.surface, "tag");
    const auto& field = s->searchView()->textField();
    expectColour(inWindow(field, {field->bounds().width() - 8, field->bounds().height() / 2}), c.surface, "field");
    auto rank1 = std::dynamic_pointer_cast<HXAHotSearchAlbumItemCell>(table->cellForRowAtIndexPath(IndexPath::forRow(0, 1)));
    auto rank4 = std::dynamic_pointer_cast<HXAHotSearchAlbumItemCell>(table->cellForRowAtIndexPath(IndexPath::forRow(0, 4)));
    ASSERT_TRUE(rank1 && rank4);
    expectColour(inWindow(tags, {3, 5}), c.page, "page above the tags");
    expectColour(inWindow(rank1->cardBgView(), {rank1->cardBgView()->bounds().width() / 2, 72}), c.surface, "hot card");
    expectColour(inWindow(rank1->rankLabel(), {3, 8}), Color::rgba(1.0, 0.84, 0.0), "rank-1 badge");
    expectColour(inWindow(rank4->rankLabel(), {3, 8}), c.grey, "rank-4 badge");
    expectTextDrawn(rank1->titleLabel(), "hot title text");
    // The search button's border before any search.
    const auto& button = s->searchView()->searchBtn();
    expectColour(inWindow(button, {0.5, button->bounds().height() / 2}), MyColor::colorWithHexString("2F6AB1"),
                 "search button border");

    // The results face: the filter bar with the selected status's blue border, album cards.
    advance(0.001);
    robot().type(field, "评书");
    robot().pressReturn(field);
    ASSERT_TRUE(waitFor([&] { return s->state().face() == HXASearchState::Face::Results; }));
    advance(1);
    shoot(c.resultsFile);
    const auto& all = s->allStatusButton();
    ASSERT_FALSE(s->filterBar()->isHidden());
    expectColour(inWindow(all, {0.5, all->bounds().height() / 2}), "#4681F2", "selected filter border");
    const auto& ongoing = s->ongoingButton();
    expectColour(inWindow(ongoing, {0.5, ongoing->bounds().height() / 2}), c.grey, "other filter border");
    expectColour(inWindow(s->view(), {3, s->filterBar()->frame().maxY() + 40}), c.page, "page beside a result");
    expectColour(inWindow(button, {0.5, button->bounds().height() / 2}), c.grey, "cancel button border");
  }
}

}  // namespace
