// Screenshots of the profile tab as demo in the light and the dark theme, rendered to PNG with
// real text metrics and read back. Set VEXO_SCREENSHOT_DIR to keep the pictures.
#include <gtest/gtest.h>

#include "MyColor.h"
#include "plat/kits/alert_sheet.h"
#include "plat/render/cairo_renderer.h"
#include "plat/render/pango_measurer.h"
#include "plat/ui/ui.h"
#include "png_image.h"
#include "profile_test_support.h"
#include "screenshot_folder.h"

using namespace plat::ui;
using vexo_test::describe;
using vexo_test::Png;

namespace {

class ProfileScreenshotTest : public profile_test::ProfileTest {
 protected:
  static Rect inWindow(const ViewPtr& v) { return v->convertRectTo(v->bounds(), nullptr); }
  double scale() { return ctx().profile().scale; }
  vexo_test::ScreenshotFolder shots_{"vexo-profile-shots"};
};

struct Theme {
  const char* name;
  bool dark;
  Color page, card, divider, bar;
};
const Theme kThemes[] = {
    {"light", false, colorFromHexString("#F7F9FB"), Color::whiteColor(), colorFromHexString("#E6E6E6"),
     colorFromHexString("#4681F2")},
    {"dark", true, colorFromHexString("#1C1C1E"), colorFromHexString("#2C2C2E"), colorFromHexString("#383839"),
     colorFromHexString("#12161F")},
};

TEST_F(ProfileScreenshotTest, TheTabAsDemoInBothThemes) {
  const Color edit = MyColor::colorWithHexString("2F6AB1");
  for (const auto& theme : kThemes) {
    SCOPED_TRACE(theme.name);
    TearDown();
    SetUp();
    plat::render::installPangoTextMeasurer(Runtime::current());
    setDarkTheme(theme.dark);
    setLanguage(2);  // English
    auto s = launchOnProfile("demo", "demo1234");
    ASSERT_TRUE(s);
    runUntilIdle();
    const auto png = shots_ / (std::string("profile-") + theme.name + ".png");
    ASSERT_TRUE(plat::render::writeScreenshot(png));
    Png shot(png);
    ASSERT_TRUE(shot.ok());

    // The page: the left margin beside the user card, and the gap below it.
    const Rect card = inWindow(s->userInfoCard());
    EXPECT_GT(shot.shareNear({2, card.minY() + 20, 10, 100}, scale(), theme.page), 0.95) << describe(shot.pixel(4, 300));
    EXPECT_GT(shot.shareNear({40, card.maxY() + 2, 200, 6}, scale(), theme.page), 0.95);
    // The user card right of the counts, the divider across it, the edit button's border.
    EXPECT_GT(shot.shareNear({card.maxX() - 60, card.minY() + 60, 40, 40}, scale(), theme.card), 0.95);
    const Rect divider = inWindow(s->dividerLine1());
    EXPECT_GT(shot.shareNear({divider.minX() + 10, divider.minY(), divider.width() - 20, 0.34}, scale(), theme.divider, 0.03),
              0.9)
        << describe(shot.pixel(static_cast<int>((divider.minX() + 20) * scale()), static_cast<int>(divider.minY() * scale())));
    const Rect button = inWindow(s->editButton());
    EXPECT_GT(shot.shareNear({button.minX(), button.midY() - 5, 0.67, 10}, scale(), edit, 0.05), 0.9)
        << describe(shot.pixel(static_cast<int>(button.minX() * scale()), static_cast<int>(button.midY() * scale())));
    EXPECT_GT(shot.shareNear({button.minX() + 3, button.minY() + 3, 4, 4}, scale(), theme.card), 0.9) << "inside the border";
    // The navigation bar below the status bar.
    EXPECT_GT(shot.shareNear({4, metrics::statusBarHeight() + 4, 60, 30}, scale(), theme.bar), 0.95);
    // An option card and its English title, drawn in the title colour on the card.
    auto history = s->optionCard("profile.history");
    EXPECT_EQ(HXAUserViewController::titleLabelOf(history)->text(), "Play History");
    const Rect historyCard = inWindow(history);
    EXPECT_GT(shot.shareNear({historyCard.maxX() - 100, historyCard.minY() + 4, 40, 8}, scale(), theme.card), 0.95);
    const Rect title = inWindow(HXAUserViewController::titleLabelOf(history));
    const Color titleColour = theme.dark ? Color::whiteColor() : colorFromHexString("#333333");
    EXPECT_GT(shot.shareNear(title, scale(), titleColour, 0.15), 0.03) << "no title drawn";
  }
}

// The edit sheet, the deletion warning and the password alert after it: header and action area
// in the theme's surface colour (the toolkit's panel follows the theme), the rounded fields on
// their own surface with the text in the theme's text colour.
TEST_F(ProfileScreenshotTest, SheetsAndAlertsFollowTheTheme) {
  struct Look {
    const char* name;
    bool dark;
    Color surface, field, text;
  } looks[] = {
      {"light", false, Color::whiteColor(), Color::whiteColor(), Color::black()},
      {"dark", true, colorFromHexString("#2C2C2E"), Color::rgb255(28, 28, 30), Color::whiteColor()},
  };
  for (const auto& look : looks) {
    SCOPED_TRACE(look.name);
    TearDown();
    SetUp();
    plat::render::installPangoTextMeasurer(Runtime::current());
    setDarkTheme(look.dark);
    setLanguage(2);  // English
    auto s = launchOnProfile("demo", "demo1234");
    ASSERT_TRUE(s);
    auto snap = [&](const std::string& name) {
      runUntilIdle();
      advance(0.5);
      const auto png = shots_ / (name + "-" + look.name + ".png");
      EXPECT_TRUE(plat::render::writeScreenshot(png));
      return std::make_unique<Png>(png);
    };
    // The action area: each action's row away from its centred title, and the header above.
    auto checkPanel = [&](const plat::kits::AlertSheetPtr& sheet, const Png& shot) {
      ASSERT_TRUE(sheet);
      const Rect header = inWindow(sheet->header());
      EXPECT_GT(shot.shareNear({header.minX() + 2, header.maxY() - 6, 6, 4}, scale(), look.surface), 0.95) << "header";
      for (std::size_t i = 0; i < sheet->actions().size(); ++i) {
        const Rect row = inWindow(sheet->buttonForAction(i));
        EXPECT_GT(shot.shareNear({row.minX() + 4, row.minY() + 4, 20, row.height() - 8}, scale(), look.surface), 0.95)
            << "action " << i << ": " << describe(shot.pixel(static_cast<int>((row.minX() + 8) * scale()),
                                                             static_cast<int>(row.midY() * scale())));
      }
    };
    auto textDrawn = [&](const Png& shot, const TextFieldPtr& field) {
      const Rect box = inWindow(field);
      return shot.shareNear({box.minX() + 6, box.minY() + 8, 60, box.height() - 16}, scale(), look.text, 0.25);
    };

    robot().tap(s->editButton());
    robot().settle();
    auto edit = std::dynamic_pointer_cast<plat::kits::AlertSheet>(robot().presented());
    ASSERT_TRUE(edit);
    auto editShot = snap("profile-edit-sheet");
    checkPanel(edit, *editShot);
    auto fields = findViewsOf<TextField>(edit->view());
    ASSERT_EQ(fields.size(), 3u);
    const Rect name = inWindow(fields[0]);
    EXPECT_GT(editShot->shareNear({name.maxX() - 30, name.minY() + 4, 20, name.height() - 8}, scale(), look.field), 0.95)
        << "the field's surface: " << describe(editShot->pixel(static_cast<int>((name.maxX() - 20) * scale()),
                                                               static_cast<int>(name.midY() * scale())));
    EXPECT_GT(textDrawn(*editShot, fields[0]), 0.02) << "the name in the theme's text colour";
    edit->close();
    robot().settle();

    s->deleteAccountAction();
    robot().settle();
    auto warning = std::dynamic_pointer_cast<plat::kits::AlertSheet>(robot().presented());
    checkPanel(warning, *snap("profile-delete-alert"));
    robot().tap(warning->buttonForAction(1));
    robot().settle();
    auto password = std::dynamic_pointer_cast<plat::kits::AlertSheet>(robot().presented());
    ASSERT_TRUE(password);
    ASSERT_NE(password, warning);
    ASSERT_EQ(password->textFields().size(), 1u);
    auto passwordShot = snap("profile-password-alert");
    checkPanel(password, *passwordShot);
    const Rect field = inWindow(password->textFields()[0]);
    EXPECT_GT(passwordShot->shareNear({field.maxX() - 30, field.minY() + 4, 20, field.height() - 8}, scale(), look.field),
              0.95);
    password->close();
    robot().settle();
  }
}

}  // namespace
