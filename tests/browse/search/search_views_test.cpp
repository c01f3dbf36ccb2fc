// The search screen's own views without the app: the tag block and its row, the hot-ranking
// row, the section header and the search bar's modes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "HXALocalizationManager.h"
#include "HXASearchRows.h"
#include "HXASearchView.h"
#include "HXAThemeManager.h"
#include "MyColor.h"
#include "plat/context.h"
#include "plat/json.h"
#include "plat/ui/ui.h"
#include "plat_test/test_platform.h"

namespace {

using namespace plat::ui;
using plat::Json;

// Each test gets its own TestPlatform, which supplies the current context and the screen profile.
// setDark sets theme mode 1 for dark and 0 for light, then runs until idle so that theme observers
// have repainted before any colour is checked.
class SearchViewsTest : public ::testing::Test {
 protected:
  void setDark(bool dark) {
    HXAThemeManager::sharedManager()->setThemeMode(dark ? 1 : 0);
    p.runUntilIdle();
  }
  double screenWidth() const { return plat::Context::current().profile().width; }
  plat_test::TestPlatform p;
};

// Records every tag title the tag view reports to its delegate.
struct TagRecorder : HXATagViewDelegate {
  void handleSelectTag(const std::string& title) override { tapped.push_back(title); }
  std::vector<std::string> tapped;
};

TEST_F(SearchViewsTest, TagsWrapIntoLinesAndTheHeightFollows) {
  // A tag button's width is its title's text width at size 12 plus 35 points of padding.
  auto width = [](const std::string& t) { return HXATagView::calculateString(t, 12) + 35; };
  // A title of screen-width/6 minus 8 "w"s is too wide to share a line with "ab", so it forces a
  // wrap.
  const std::string wide(static_cast<std::size_t>(screenWidth() / 6) - 8, 'w');  // most of a line
  // Tags start at x 10, y 10, are 33 high and have 10-point gaps. A wrapped line starts at
  // 10+33+10 = 53, and the height is the last line's bottom plus 10. So one line gives 53, two
  // lines give 53+33+10 = 96, and no tags give 10.
  struct Case {
    std::vector<std::string> tags;
    std::vector<Rect> frames;
    double height;
  } cases[] = {
      {{}, {}, 10},
      {{"ab", "cd"}, {{10, 10, width("ab"), 33}, {10 + width("ab") + 10, 10, width("cd"), 33}}, 53},
      {{"ab", wide}, {{10, 10, width("ab"), 33}, {10, 53, width(wide), 33}}, 96},
  };
  for (const auto& c : cases) {
    // The view starts with height 0 at y 100. setArr sets the height from the lines while keeping
    // y.
    auto view = HXATagView::create({0, 100, screenWidth(), 0});
    view->setArr(c.tags);
    EXPECT_DOUBLE_EQ(view->frame().height(), c.height) << c.tags.size();
    EXPECT_DOUBLE_EQ(view->frame().y(), 100);
    ASSERT_EQ(view->tagButtons().size(), c.frames.size());
    for (std::size_t i = 0; i < c.frames.size(); ++i) {
      EXPECT_EQ(view->tagButtons()[i]->frame(), c.frames[i]) << c.tags[i];
      EXPECT_EQ(view->tagButtons()[i]->currentTitle(), c.tags[i]);
    }
  }

  // The row hosts a tag view over its whole content; a tap reports the tag's title.
  auto recorder = std::make_shared<TagRecorder>();
  auto cell = HXASearchTagTableViewCell::create(TableViewCellStyle::Default, "HXASearchTagTableViewCell", {"x", "'or'1'='1"});
  cell->tagView()->setDelegate(recorder);
  cell->setFrame({0, 0, screenWidth(), 53});
  cell->layoutIfNeeded();
  EXPECT_EQ(cell->tagView()->frame(), cell->contentView()->bounds());
  // Tapping the second button reports its title exactly as given, quotes included.
  cell->tagView()->tagButtons()[1]->sendActionsForControlEvents(ControlEvent::TouchUpInside);
  EXPECT_EQ(recorder->tapped, (std::vector<std::string>{"'or'1'='1"}));
  // A view without a delegate sends nothing anywhere.
  auto lone = HXATagView::create();
  lone->setArr({"z"});
  lone->tagButtons()[0]->sendActionsForControlEvents(ControlEvent::TouchUpInside);
  EXPECT_EQ(recorder->tapped.size(), 1u);
}

TEST_F(SearchViewsTest, HotRowsShowRankStatusAndInfoInTheTheme) {
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    setDark(dark);
    const Color grey = colorFromHexString(dark ? "#999999" : "#A1A0AB");
    // Ranks 1 to 3 have fixed badge colours in both themes, and ranks from 4 on take the theme's
    // grey.
    const Color ranks[] = {Color::rgba(1.0, 0.84, 0.0), Color::rgba(0.75, 0.75, 0.75), Color::rgba(0.8, 0.5, 0.2), grey,
                           grey};
    auto cell = HXAHotSearchAlbumItemCell::create();
    for (int rank = 1; rank <= 5; ++rank) {
      cell->setRankNumber(rank);
      EXPECT_TRUE(cell->rankLabel()->backgroundColor()->near(ranks[rank - 1])) << rank;
      EXPECT_EQ(cell->rankLabel()->text(), std::to_string(rank));
      EXPECT_TRUE(cell->rankLabel()->textColor().near(Color::whiteColor()));
    }
    // The card background, title colour and author colour follow the theme; the author shares the
    // badge grey.
    cell->setItemData({{"title", "星河"}, {"author", "林一"}});
    EXPECT_TRUE(cell->cardBgView()->backgroundColor()->near(colorFromHexString(dark ? "#2C2C2E" : "#FFFFFF")));
    EXPECT_TRUE(cell->titleLabel()->textColor().near(colorFromHexString(dark ? "#FFFFFF" : "#333333")));
    EXPECT_TRUE(cell->authorLabel()->textColor().near(grey));
  }

  // Status 1, as a number or as text, means ongoing in green; any other value or none means
  // completed in blue. The author line appends the narrator after four spaces. The info line is
  // cat, then " · " and the count with the episodes word, accepting the count as text. The type is
  // used only when cat is empty.
  const std::string ongoing = HXALocalized("album.status.ongoing"), completed = HXALocalized("album.status.completed");
  const std::string episodes = HXALocalized("album.episodes");
  const std::string author = HXALocalized("album.author") + ": 林一", teller = HXALocalized("album.narrator") + ": 陈朗";
  struct Case {
    Json item;
    std::string status, hex, author, info;
  } cases[] = {
      {{{"status", 1}, {"author", "林一"}}, ongoing, "#388D5A", author, ""},
      {{{"status", "1"}, {"author", "林一"}, {"teller", "陈朗"}}, ongoing, "#388D5A", author + "    " + teller, ""},
      {{{"status", 0}, {"cat", "有声小说"}, {"count", 120}}, completed, "#5B96C5", "", "有声小说 \u00B7 120" + episodes},
      {{{"status", 2}, {"cat", "有声小说"}, {"type", "未分类"}, {"count", "3"}}, completed, "#5B96C5", "",
       "有声小说 \u00B7 3" + episodes},
      {{{"cat", ""}, {"type", "玄幻"}}, completed, "#5B96C5", "", "玄幻"},
  };
  for (const auto& c : cases) {
    auto cell = HXAHotSearchAlbumItemCell::create();
    cell->setItemData(c.item);
    EXPECT_EQ(cell->statusLabel()->text(), c.status) << c.item.dump();
    EXPECT_TRUE(cell->statusLabel()->textColor().near(colorFromHexString(c.hex))) << c.item.dump();
    EXPECT_EQ(cell->authorLabel()->text(), c.author) << c.item.dump();
    EXPECT_EQ(cell->infoLabel()->text(), c.info) << c.item.dump();
    // None of these items has a title, so the title label stays empty.
    EXPECT_EQ(cell->titleLabel()->text(), "");
  }

  // Frames in a 76-point row.
  auto cell = HXAHotSearchAlbumItemCell::create();
  // In a 375-wide row the card is inset 8 on each side (375-16 = 359). The info column runs from x
  // 85 to 351, 16 short of the card's right edge. The status label sits at the right end of the
  // info container, since 216+50 = 266.
  cell->setFrame({0, 0, 375, 76});
  cell->layoutIfNeeded();
  EXPECT_EQ(cell->cardBgView()->frame(), (Rect{8, 0, 359, 76}));
  EXPECT_EQ(cell->rankLabel()->frame(), (Rect{8, 8, 16, 16}));
  EXPECT_EQ(cell->coverImageView()->frame(), (Rect{32, 8, 45, 60}));
  EXPECT_EQ(cell->infoLabel()->frame(), (Rect{85, 52, 266, 16}));
  EXPECT_EQ(cell->infoContainer()->frame(), (Rect{85, 32, 266, 18}));
  EXPECT_EQ(cell->statusLabel()->frame(), (Rect{216, 0, 50, 18}));
}

TEST_F(SearchViewsTest, HeaderShowsItsDeleteButtonOnlyWhenAsked) {
  auto header = HXASearchTableViewHeader::create("HXASearchTableViewHeader0");
  header->setTitle("Recent");
  header->setFrame({0, 0, 375, 30});
  header->layoutIfNeeded();
  EXPECT_EQ(header->titleLabel()->text(), "Recent");
  EXPECT_TRUE(header->deleteBtn()->isHidden());
  header->setUseDelete(true);
  EXPECT_FALSE(header->deleteBtn()->isHidden());
  // In a 375 by 30 header the delete button is 40 by 20. It ends 15 from the right edge and has 5
  // points above and below.
  EXPECT_EQ(header->deleteBtn()->frame(), (Rect{320, 5, 40, 20}));
  header->setUseDelete(false);
  EXPECT_TRUE(header->deleteBtn()->isHidden());
}

// Logs each bar event with the field's text at the moment it arrives.
struct BarRecorder : HXASearchViewDelegate {
  void search(TextField& f) override { events.push_back("search:" + f.text()); }
  void cancel(Button&) override { events.push_back("cancel"); }
  void clear(TextField& f) override { events.push_back("clear:" + f.text()); }
  std::vector<std::string> events;
};

TEST_F(SearchViewsTest, TheBarSearchesCancelsAndClears) {
  auto bar = HXASearchView::create();
  auto recorder = std::make_shared<BarRecorder>();
  bar->setDelegate(recorder);
  bar->setFrame({0, 0, 375, 44});
  bar->layoutIfNeeded();
  // In a 375 by 44 bar: back sits at 12, and the search button ends at 363, leaving 12 on the
  // right. The field spans 50 to 297, 16 short of the button.
  EXPECT_EQ(bar->backBtn()->frame(), (Rect{12, 7, 30, 30}));
  EXPECT_EQ(bar->searchBtn()->frame(), (Rect{313, 8, 50, 28}));
  EXPECT_EQ(bar->textField()->frame(), (Rect{50, 4, 247, 36}));
  // In normal mode the search button's border is this blue in either theme.
  const Color blue = MyColor::colorWithHexString("2F6AB1");
  EXPECT_TRUE(bar->searchBtn()->layer().borderColor()->near(blue));
  EXPECT_EQ(bar->searchBtn()->currentTitle(), HXALocalized("common.search"));

  // Return on an empty field still searches and turns the button into cancel.
  bar->textField()->pressReturn();
  EXPECT_EQ(recorder->events, (std::vector<std::string>{"search:"}));
  EXPECT_TRUE(bar->isSearchMode());
  EXPECT_EQ(bar->searchBtn()->currentTitle(), HXALocalized("common.cancel"));

  // A theme change in cancel mode keeps the grey border and repaints the field.
  setDark(true);
  EXPECT_TRUE(bar->searchBtn()->layer().borderColor()->near(colorFromHexString("#999999")));
  EXPECT_TRUE(bar->textField()->backgroundColor()->near(colorFromHexString("#2C2C2E")));
  EXPECT_TRUE(bar->textField()->textColor().near(Color::whiteColor()));
  setDark(false);
  EXPECT_TRUE(bar->searchBtn()->layer().borderColor()->near(colorFromHexString("#A1A0AB")));
  EXPECT_TRUE(bar->textField()->backgroundColor()->near(Color::whiteColor()));

  // Cancel empties the field, closes the keyboard and sends clear:.
  bar->textField()->setText("abc");
  bar->searchBtn()->sendActionsForControlEvents(ControlEvent::TouchUpInside);
  EXPECT_EQ(recorder->events.back(), "clear:");
  EXPECT_FALSE(bar->textField()->isFirstResponder());
  EXPECT_FALSE(bar->isSearchMode());
  EXPECT_TRUE(bar->searchBtn()->layer().borderColor()->near(blue));

  // The button in search form sends search: with the text; the field's clear button in
  // normal mode still sends clear:.
  bar->textField()->setText("k");
  bar->searchBtn()->sendActionsForControlEvents(ControlEvent::TouchUpInside);
  EXPECT_EQ(recorder->events.back(), "search:k");
  // Back to normal mode, so the field's own clear button must send exactly one clear: event and
  // leave the mode unchanged.
  bar->switchToSearchMode(false);
  const std::size_t before = recorder->events.size();
  bar->textField()->clear();
  EXPECT_EQ(recorder->events.size(), before + 1);
  // rfind from position 0 returning 0 checks that the last event starts with "clear:".
  EXPECT_EQ(recorder->events.back().rfind("clear:", 0), 0u);
  EXPECT_FALSE(bar->isSearchMode());
  // The back button reports cancel with no text.
  bar->backBtn()->sendActionsForControlEvents(ControlEvent::TouchUpInside);
  EXPECT_EQ(recorder->events.back(), "cancel");
}

}  // namespace
