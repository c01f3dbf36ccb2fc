// The shared album views: both album cards and their cells, the chapter row of album groups,
// the top-aligned label and the no-result header.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "HXAAlbumGridCollectionCell.h"
#include "HXAAlbumGridContentView.h"
#include "HXAAlbumGroupChapterCell.h"
#include "HXAAlbumListCollectionCell.h"
#include "HXAAlbumListContentView.h"
#include "HXAAlbumListTableViewCell.h"
#include "HXALocalizationManager.h"
#include "HXASearchRecomTableViewHeader.h"
#include "HXAThemeManager.h"
#include "HXATopAlignedLabel.h"
#include "MyColor.h"
#include "plat/ui/ui.h"
#include "plat_test/test_platform.h"

namespace {

using namespace plat::ui;
using Opt = std::optional<std::string>;

// Builds the album that every card test uses, with the fixed id "7" and title "长夜". std::nullopt
// leaves a field absent, while "" makes it present but empty, and the cases below rely on the
// cards treating these two differently.
std::shared_ptr<HXAAlbumModel> album(Opt cat, Opt type, Opt count, Opt author = std::nullopt, Opt teller = std::nullopt,
                                     Opt status = std::nullopt) {
  auto a = std::make_shared<HXAAlbumModel>();
  a->album_id = "7";
  a->title = "长夜";
  a->cat = std::move(cat);
  a->type = std::move(type);
  a->count = std::move(count);
  a->author = std::move(author);
  a->teller = std::move(teller);
  a->status = std::move(status);
  return a;
}

// Where the label drew its text, in its own coordinates.
Rect drawnTextRect(Label& label) {
  // Returns the rect of the first "text" command in the label's display list. A label that drew no
  // text gives an empty Rect, and its height of 0 then fails the callers' line-height checks.
  for (const auto& c : label.display())
    if (c.op == "text") return c.rect;
  return {};
}

// Both cards build the same info line from cat, type and count plus the episodes text, joined by "
// · ", and leave out parts that are empty or absent. A count of "0" is still shown. The type "未分类"
// is dropped (the second case gives "有声小说 · 3" + episodes), but the same text as a cat stays. The
// author line differs only in its gap, two spaces on the grid and four on the list. An absent
// author drops its key, while a present empty one keeps it.
TEST(HXAAlbumCardTest, InfoAuthorAndStatusLinesFollowTheAlbum) {
  plat_test::TestPlatform p;
  const std::string episodes = HXALocalized("album.episodes");
  const std::string authorKey = HXALocalized("album.author") + ": ";
  const std::string tellerKey = HXALocalized("album.narrator") + ": ";
  struct Case {
    std::shared_ptr<HXAAlbumModel> album;
    std::string info, gridAuthor, listAuthor;
  } cases[] = {
      {album("有声小说", "玄幻", "12"), "有声小说 \u00B7 玄幻 \u00B7 12" + episodes, "", ""},
      {album("有声小说", "未分类", "3"), "有声小说 \u00B7 3" + episodes, "", ""},
      {album("未分类", "", "0"), "未分类 \u00B7 0" + episodes, "", ""},
      {album("", "", ""), "", "", ""},
      {album(std::nullopt, "武侠", std::nullopt, "林一", "陈朗"), "武侠", authorKey + "林一  " + tellerKey + "陈朗",
       authorKey + "林一    " + tellerKey + "陈朗"},
      // A present but empty author still shows its key; an empty teller too.
      {album("", "", "", "", ""), "", authorKey + "  " + tellerKey, authorKey + "    " + tellerKey},
      {album("", "", "", std::nullopt, "陈朗"), "", tellerKey + "陈朗", tellerKey + "陈朗"},
  };
  // Each card is created once and reused for every case, so each setAlbumModel must overwrite
  // every text the previous album set; the all-empty fourth case proves this against the third.
  auto grid = HXAAlbumGridContentView::create({0, 0, 170, 150});
  auto list = HXAAlbumListContentView::create({0, 0, 351, 76});
  for (const auto& c : cases) {
    grid->setAlbumModel(c.album);
    list->setAlbumModel(c.album);
    EXPECT_EQ(grid->infoLabel()->text(), c.info);
    EXPECT_EQ(list->infoLabel()->text(), c.info);
    EXPECT_EQ(grid->authorLabel()->text(), c.gridAuthor);
    EXPECT_EQ(list->authorLabel()->text(), c.listAuthor);
    EXPECT_EQ(grid->titleLabel()->text(), "长夜");
  }

  // Only the exact string "1" picks the ongoing text and colour. "01", any other word and an
  // absent status all fall to completed, so the match is on the text, not on a number.
  struct StatusCase {
    Opt status;
    const char* key;
    const char* hex;
  } statuses[] = {{"1", "album.status.ongoing", "#388D5A"},
                  {"01", "album.status.completed", "#5B96C5"},
                  {"ongoing", "album.status.completed", "#5B96C5"},
                  {std::nullopt, "album.status.completed", "#5B96C5"}};
  // Runs mode 0 and then mode 1 through the shared theme manager. The expected status colours are
  // the same in both modes. The manager is global, so this loop leaves it in mode 1.
  for (int dark = 0; dark < 2; ++dark) {
    HXAThemeManager::sharedManager()->setThemeMode(dark);
    for (const auto& s : statuses) {
      list->setAlbumModel(album("", "", "", std::nullopt, std::nullopt, s.status));
      list->updateThemeColors();
      EXPECT_EQ(list->statusLabel()->text(), HXALocalized(s.key)) << s.status.value_or("none");
      EXPECT_TRUE(list->statusLabel()->textColor().near(colorFromHexString(s.hex))) << s.status.value_or("none");
    }
  }

  // No album: texts and cover cleared, nothing else.
  list->setShowUpdateBadge(true);
  list->setIsSelected(true);
  // A null album resets the title, info, status and cover. The badge and selection set just before
  // survive, because they belong to the view and not to the album.
  list->setAlbumModel(nullptr);
  EXPECT_EQ(list->titleLabel()->text(), "");
  EXPECT_EQ(list->infoLabel()->text(), "");
  EXPECT_EQ(list->statusLabel()->text(), "");
  EXPECT_EQ(list->coverImageView()->image(), nullptr);
  EXPECT_FALSE(list->badgeView()->isHidden());
  EXPECT_TRUE(list->isSelected());
}

// The grid frames follow its 170×150 size. The status label runs from 80 = 12 + 60 + 8, right of
// the 60-wide cover, to 158 = 170 - 12. The info rows are 146 = 170 - 2·12 wide. The 40-pt
// checkbox is centred at (170 - 40)/2 = 65 and (150 - 40)/2 = 55.
TEST(HXAAlbumCardTest, GeometryAndThemeOfBothCards) {
  plat_test::TestPlatform p;
  auto grid = HXAAlbumGridContentView::create({0, 0, 170, 150});
  auto list = HXAAlbumListContentView::create({0, 0, 351, 76});
  grid->setAlbumModel(album("有声小说", "玄幻", "12", "林一"));
  list->setAlbumModel(album("有声小说", "玄幻", "12", "林一"));

  EXPECT_EQ(grid->coverImageView()->frame(), (Rect{12, 12, 60, 80}));
  EXPECT_EQ(grid->badgeView()->frame(), (Rect{4, 8, 12, 12}));
  EXPECT_EQ(grid->statusLabel()->frame(), (Rect{80, 74, 78, 18}));
  EXPECT_EQ(grid->infoContainer()->frame(), (Rect{12, 100, 146, 18}));
  EXPECT_EQ(grid->infoLabel()->frame(), (Rect{12, 122, 146, 16}));
  EXPECT_EQ(grid->checkboxImageView()->frame(), (Rect{65, 55, 40, 40}));
  EXPECT_EQ(grid->titleLabel()->numberOfLines(), 3);

  EXPECT_EQ(list->cardBgView()->frame(), (Rect{0, 0, 351, 76}));
  // On the 351×76 list card the cover fills the height less 8 pt on each side (76 - 16 = 60). The
  // info rows start at 61 = 8 + 45 + 8 and are 282 = 351 - 61 - 8 wide.
  EXPECT_EQ(list->coverImageView()->frame(), (Rect{8, 8, 45, 60}));
  EXPECT_EQ(list->badgeView()->frame(), (Rect{0, 4, 12, 12}));
  EXPECT_EQ(list->infoLabel()->frame(), (Rect{61, 52, 282, 16}));
  EXPECT_EQ(list->infoContainer()->frame(), (Rect{61, 32, 282, 18}));
  // These two frames are in the info container's coordinates. The 50-wide status label sits at its
  // right end (282 - 50 = 232), and the author label takes the rest less an 8-pt gap (224 = 232 -
  // 8).
  EXPECT_EQ(list->statusLabel()->frame(), (Rect{232, 0, 50, 18}));
  EXPECT_EQ(list->authorLabel()->frame(), (Rect{0, 0, 224, 18}));
  EXPECT_EQ(list->titleLabel()->numberOfLines(), 1);
  // The cover shows the placeholder colour until an image arrives.
  ASSERT_TRUE(list->coverImageView()->image());
  EXPECT_TRUE(list->coverImageView()->image()->solidColor()->near(colorFromHexString("#E7EEF8")));

  // Each mode lists the card colour, then the title, author and info text colours. The grid paints
  // the card colour on itself, while the list keeps its own background clear and paints
  // cardBgView; the badge border takes the card colour in both.
  struct Theme {
    int mode;
    const char *card, *title, *author, *info;
  } themes[] = {{0, "#FFFFFF", "#333333", "#A1A0AB", "#999999"}, {1, "#2C2C2E", "#FFFFFF", "#999999", "#4DEBEBEB"}};
  for (const auto& t : themes) {
    HXAThemeManager::sharedManager()->setThemeMode(t.mode);
    grid->updateThemeColors();
    list->updateThemeColors();
    EXPECT_TRUE(grid->backgroundColor()->near(colorFromHexString(t.card))) << t.mode;
    EXPECT_TRUE(list->cardBgView()->backgroundColor()->near(colorFromHexString(t.card))) << t.mode;
    EXPECT_EQ(list->backgroundColor(), Color::clear());
    for (auto* card : {static_cast<HXAAlbumCardView*>(grid.get()), static_cast<HXAAlbumCardView*>(list.get())}) {
      EXPECT_TRUE(card->titleLabel()->textColor().near(colorFromHexString(t.title))) << t.mode;
      EXPECT_TRUE(card->authorLabel()->textColor().near(colorFromHexString(t.author))) << t.mode;
      EXPECT_TRUE(card->infoLabel()->textColor().near(colorFromHexString(t.info))) << t.mode;
      EXPECT_TRUE(card->badgeView()->layer().borderColor()->near(colorFromHexString(t.card))) << t.mode;
    }
  }
}

// The mask and checkbox start hidden. Fades last 0.25 s, so each 0.3 s advance lets one finish.
TEST(HXAAlbumCardTest, EditModeFadesOnlyOnAChangeAndAnInterruptedFadeOutStaysVisible) {
  plat_test::TestPlatform p;
  auto card = HXAAlbumListContentView::create({0, 0, 351, 76});
  auto& mask = *card->editMaskView();
  auto& box = *card->checkboxImageView();
  EXPECT_TRUE(mask.isHidden());
  EXPECT_TRUE(box.isHidden());

  // Same value: nothing starts.
  card->setIsEditMode(false);
  // Setting the value the card already holds must start no animation; a repeated true further down
  // is checked the same way.
  EXPECT_FALSE(mask.layer().hasAnimations());

  card->setIsEditMode(true);
  EXPECT_FALSE(mask.isHidden());
  EXPECT_FALSE(box.isHidden());
  EXPECT_EQ(card->cardBgView()->subviews().back().get(), &box);  // the checkbox lies on the mask
  p.advance(0.3);
  card->setIsEditMode(true);
  EXPECT_FALSE(mask.layer().hasAnimations());

  // Off fades over 0.25 s, then hides.
  card->setIsEditMode(false);
  EXPECT_TRUE(mask.layer().hasAnimations());
  // Partway through the fade-out the mask is still shown, with an opacity strictly between 0 and
  // 1. Only after the full duration are the mask and checkbox hidden.
  p.advance(0.1);
  EXPECT_FALSE(mask.isHidden());
  EXPECT_GT(mask.layer().presentationOpacity(), 0.0);
  EXPECT_LT(mask.layer().presentationOpacity(), 1.0);
  p.advance(0.2);
  EXPECT_TRUE(mask.isHidden());
  EXPECT_TRUE(box.isHidden());

  // On again fades in from 0; off then on within 0.25 s ends visible at full opacity.
  card->setIsEditMode(true);
  p.advance(0.3);
  // Edit mode is turned off and then on again 0.1 s into the fade-out. The end of that fade-out
  // must not hide or dim the mask, so after 0.5 s both the model alpha and the presented opacity
  // are 1.
  card->setIsEditMode(false);
  p.advance(0.1);
  card->setIsEditMode(true);
  p.advance(0.5);
  EXPECT_FALSE(mask.isHidden());
  EXPECT_FALSE(box.isHidden());
  EXPECT_DOUBLE_EQ(mask.alpha(), 1);
  EXPECT_DOUBLE_EQ(box.alpha(), 1);
  EXPECT_DOUBLE_EQ(mask.layer().presentationOpacity(), 1);

  // Selection changes the checkbox image only.
  card->setIsSelected(true);
  EXPECT_EQ(box.image()->name(), "icon_checkbox_selected");
  card->setIsSelected(false);
  EXPECT_EQ(box.image()->name(), "icon_checkbox_unselected");
}

TEST(HXAAlbumCellsTest, CellsPassValuesOnAndReuseClearsAlbumAndBadgeOnly) {
  plat_test::TestPlatform p;
  auto grid = std::make_shared<HXAAlbumGridCollectionCell>();
  grid->initWithFrame({0, 0, 170, 150});
  auto listItem = std::make_shared<HXAAlbumListCollectionCell>();
  listItem->initWithFrame({0, 0, 351, 76});
  auto row = HXAAlbumListTableViewCell::create(TableViewCellStyle::Default, "HXAAlbumListTableViewCell");
  row->setFrame({0, 0, 375, 76});

  // Each setter is called on the cell and read back from the card, so every cell kind must pass
  // the album, edit mode, selection and badge on to its card.
  auto check = [&](auto& cell, HXAAlbumCardView& card, Rect cardFrame) {
    cell.setAlbumModel(album("有声小说", "玄幻", "12"));
    cell.setIsEditMode(true);
    cell.setIsSelected(true);
    cell.setShowUpdateBadge(true);
    cell.updateThemeColors();
    cell.layoutIfNeeded();
    EXPECT_EQ(card.frame(), cardFrame);
    EXPECT_EQ(card.titleLabel()->text(), "长夜");
    EXPECT_TRUE(card.isEditMode());
    EXPECT_TRUE(card.isSelected());
    EXPECT_FALSE(card.badgeView()->isHidden());

    // Reuse clears the card's album, title and badge, but edit mode and selection stay on the
    // card. After reuse the cell and its card disagree until the next setter call.
    cell.prepareForReuse();
    EXPECT_EQ(card.albumModel(), nullptr);
    EXPECT_EQ(card.titleLabel()->text(), "");
    EXPECT_TRUE(card.badgeView()->isHidden());
    EXPECT_TRUE(card.isEditMode());
    EXPECT_TRUE(card.isSelected());
    // The cell keeps its own copies.
    EXPECT_NE(cell.albumModel(), nullptr);
    EXPECT_TRUE(cell.showUpdateBadge());
    EXPECT_TRUE(cell.isAlbumSelected());
  };
  check(*grid, *grid->contentViewWrapper(), Rect{0, 0, 170, 150});
  check(*listItem, *listItem->albumContentView(), Rect{0, 0, 351, 76});
  // The table row centres its 351-wide card in the 375-wide row: (375 - 351)/2 = 12.
  check(*row, *row->albumContentView(), Rect{12, 0, 351, 76});

  // The grid cell's layer casts a faint shadow 2 pt down. masksToBounds stays false, because
  // masking to bounds would clip that shadow.
  EXPECT_DOUBLE_EQ(grid->layer().shadowOpacity(), 0.06);
  EXPECT_EQ(grid->layer().shadowOffset(), (Size{0, 2}));
  EXPECT_FALSE(grid->layer().masksToBounds());
  EXPECT_EQ(row->selectionStyle(), TableViewCellSelectionStyle::None);
  EXPECT_EQ(row->contentView()->backgroundColor(), Color::clear());
}

// A zero duration with no title gives two empty labels. The second setChapterModel passes the same
// object, changed in place, so the cell must refresh even when the pointer is unchanged. The
// duration text is compared with the model's own durationLabel().
TEST(HXAAlbumGroupChapterCellTest, RowShowsTitleDurationAndTheEditCheckbox) {
  plat_test::TestPlatform p;
  auto cell = HXAAlbumGroupChapterCell::create(TableViewCellStyle::Default, "ChapterCell");
  cell->setFrame({0, 0, 375, 64});
  auto chapter = std::make_shared<HXADBAlbumChaptersModel>();
  chapter->duration = 0;
  cell->setChapterModel(chapter);
  EXPECT_EQ(cell->titleLabel()->text(), "");
  EXPECT_EQ(cell->durationLabel()->text(), "");
  chapter->title = "第1集";
  chapter->duration = 75;
  cell->setChapterModel(chapter);
  EXPECT_EQ(cell->titleLabel()->text(), "第1集");
  EXPECT_EQ(cell->durationLabel()->text(), chapter->durationLabel());
  EXPECT_FALSE(cell->durationLabel()->text().empty());

  // The title's left edge is measured in the cell's coordinates, so any shift of the content view
  // is included. Edit mode moves it from 16 to 46 and shows the checkbox at alpha 1. Even when
  // animated is true, no animation is left on the checkbox layer.
  auto titleLeft = [&] { return cell->titleLabel()->convertRectTo(cell->titleLabel()->bounds(), cell.get()).minX(); };
  struct Case {
    bool edit;
    double titleX, checkboxAlpha;
  } cases[] = {{true, 46, 1}, {false, 16, 0}};
  for (const auto& c : cases) {
    cell->setIsEditMode(c.edit);
    cell->setEditMode(c.edit, true);
    EXPECT_DOUBLE_EQ(titleLeft(), c.titleX);
    EXPECT_DOUBLE_EQ(cell->checkboxView()->alpha(), c.checkboxAlpha);
    EXPECT_FALSE(cell->checkboxView()->layer().hasAnimations());
  }
  // The title never reaches the duration.
  EXPECT_LE(cell->titleLabel()->frame().maxX() + 8, cell->durationLabel()->frame().minX());
  EXPECT_EQ(cell->titleLabel()->numberOfLines(), 2);

  // The content and separator colours follow the mode. The selected checkbox is a template image
  // with one fixed tint in both modes, while the unselected one takes a tint that depends on the
  // mode.
  for (int dark = 0; dark < 2; ++dark) {
    HXAThemeManager::sharedManager()->setThemeMode(dark);
    cell->updateThemeColors();
    EXPECT_TRUE(cell->contentView()->backgroundColor()->near(colorFromHexString(dark ? "#1C1C1E" : "#F7F9FB")));
    EXPECT_TRUE(cell->separatorLine()->backgroundColor()->near(colorFromHexString(dark ? "#383839" : "#E6E6E6")));
    cell->setIsChapterSelected(true);
    EXPECT_EQ(cell->checkboxImageView()->image()->name(), "checkmark.circle.fill");
    EXPECT_EQ(cell->checkboxImageView()->image()->renderingMode(), RenderingMode::Template);
    EXPECT_TRUE(cell->checkboxImageView()->tintColor().near(colorFromHexString("#4681F2")));
    cell->setIsChapterSelected(false);
    EXPECT_EQ(cell->checkboxImageView()->image()->name(), "circle");
    EXPECT_TRUE(cell->checkboxImageView()->tintColor().near(colorFromHexString(dark ? "#4DEBEBEB" : "#999999")));
  }
}

// A 200×60, three-line label holds one short line. Alignment 0 draws it at the top with one line's
// height, and alignment 2 puts its bottom at 60, the label's height.
TEST(HXATopAlignedLabelTest, ShortTextIsDrawnInTheFirstOrTheLastLine) {
  plat_test::TestPlatform p;
  auto label = HXATopAlignedLabel::create({0, 0, 200, 60});
  label->setFont(Font::system(15));
  label->setNumberOfLines(3);
  label->setText("短");
  // The line height comes from the runtime's text measurer, so the checks hold for whatever font
  // metrics the platform reports.
  const double line = Runtime::current().textMeasurer().lineHeight(label->font());
  EXPECT_EQ(label->verticalAlignment(), 0);
  EXPECT_DOUBLE_EQ(drawnTextRect(*label).y(), 0);
  EXPECT_NEAR(drawnTextRect(*label).height(), line, 0.01);
  label->setVerticalAlignment(2);
  EXPECT_TRUE(label->needsDisplay());
  EXPECT_NEAR(drawnTextRect(*label).maxY(), 60, 0.01);
  EXPECT_NEAR(drawnTextRect(*label).height(), line, 0.01);
  // Another value keeps the label's own (middle) placement: the whole bounds.
  label->setVerticalAlignment(1);
  EXPECT_EQ(drawnTextRect(*label), (Rect{0, 0, 200, 60}));
}

// Before any setTitle the label shows its default no-result text. The label lives in the content
// view, inset 10 pt on each side of the 375-wide header (355 = 375 - 2·10), at the full content
// height.
TEST(HXASearchRecomTableViewHeaderTest, ShowsTheNoResultTextUntilSetTitle) {
  plat_test::TestPlatform p;
  auto header = HXASearchRecomTableViewHeader::create("header");
  header->setFrame({0, 0, 375, 40});
  header->layoutIfNeeded();
  EXPECT_EQ(header->titleLabel()->text(), "抱歉，暂无相关资源");
  EXPECT_EQ(header->titleLabel()->superview(), header->contentView());
  EXPECT_EQ(header->titleLabel()->frame(), (Rect{10, 0, 355, header->contentView()->bounds().height()}));
  header->setTitle("换个词试试");
  EXPECT_EQ(header->titleLabel()->text(), "换个词试试");
  EXPECT_EQ(header->title(), "换个词试试");
}

}  // namespace
