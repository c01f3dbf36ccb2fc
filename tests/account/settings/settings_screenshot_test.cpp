// Screenshots of the settings tab, the cache screen, the feedback form (a type chosen) and the
// privacy page, in English, in the light and the dark theme, rendered to PNG with real text
// metrics and read back. Set VEXO_SCREENSHOT_DIR to keep the pictures.
#include <gtest/gtest.h>

#include <optional>

#include "HXACacheViewController.h"
#include "HXAFeedBackViewController.h"
#include "HXATabBarPlayView.h"
#include "HXAWebViewController.h"
#include "plat/render/cairo_renderer.h"
#include "plat/render/pango_measurer.h"
#include "png_image.h"
#include "screenshot_folder.h"
#include "settings_fixture.h"

namespace settings_test {
namespace {

using namespace plat::ui;
using vexo_test::describe;
using vexo_test::Png;

class SettingsScreenshotTest : public SettingsAppTest {
 protected:
  void SetUp() override {
    SettingsAppTest::SetUp();
    folder_.emplace("vexo-settings-shots");
  }
  void TearDown() override {
    folder_.reset();
    SettingsAppTest::TearDown();
  }
  static Rect inWindow(const ViewPtr& v, double dx = 0, double dy = 0) {
    return v->convertRectTo(v->bounds(), nullptr).insetBy(dx, dy);
  }
  double scale() { return ctx().profile().scale; }
  std::unique_ptr<Png> shoot(const std::string& name) {
    const auto file = *folder_ / (name + ".png");
    EXPECT_TRUE(plat::render::writeScreenshot(file));
    auto png = std::make_unique<Png>(file);
    EXPECT_TRUE(png->ok());
    return png;
  }
  // The bar below the status bar, left of any item.
  Rect barRegion() { return {60, metrics::statusBarHeight() + 4, 60, 30}; }

  std::optional<vexo_test::ScreenshotFolder> folder_;
};

struct Theme {
  const char* name;
  bool dark;
  Color page, card, bar;
};
const Theme kThemes[] = {
    {"light", false, colorFromHexString("#F7F9FB"), Color::whiteColor(), colorFromHexString("#4681F2")},
    {"dark", true, colorFromHexString("#1C1C1E"), colorFromHexString("#2C2C2E"), colorFromHexString("#12161F")},
};
const Color kAccent = colorFromHexString("#4681F2");

TEST_F(SettingsScreenshotTest, SettingsCacheFeedbackAndPrivacyInBothThemes) {
  for (const auto& theme : kThemes) {
    SCOPED_TRACE(theme.name);
    TearDown();
    SetUp();
    plat::render::installPangoTextMeasurer(Runtime::current());
    setDarkTheme(theme.dark);
    setLanguage(2);  // English
    auto s = openSettings();
    ASSERT_TRUE(s);
    HXAAppManager::sharedInstance()->tabBarPlayView()->setHidden(true);

    // Settings: bar, page between the cards, the cards' right halves (away from their text).
    auto shot = shoot(std::string("settings-") + theme.name);
    EXPECT_GT(shot->shareNear(barRegion(), scale(), theme.bar), 0.95) << describe(shot->pixel(70, 60));
    for (const auto& card : s->cards()) {
      Rect r = inWindow(card);
      EXPECT_GT(shot->shareNear({r.midX() - 40, r.minY() + 4, 30, 8}, scale(), theme.card), 0.95);
      // Its title is drawn.
      Rect title = inWindow(card->viewWithTag(HXASettingViewController::kTitleTag));
      EXPECT_LT(shot->shareNear(title, scale(), theme.card), 0.98) << "no title";
    }
    Rect gap = inWindow(s->cleanCacheCard());
    EXPECT_GT(shot->shareNear({gap.minX() + 20, gap.maxY() + 2, 100, 6}, scale(), theme.page), 0.95);
    EXPECT_EQ(std::dynamic_pointer_cast<Label>(s->cleanCacheCard()->viewWithTag(HXASettingViewController::kTitleTag))->text(),
              "Clear Cache");

    // Cache: the rows' surface right of their titles, the page above the first row.
    ASSERT_TRUE(robot().tap(s->cleanCacheCard()));
    robot().settle();
    auto cache = top<HXACacheViewController>();
    ASSERT_TRUE(cache);
    auto cacheShot = shoot(std::string("cache-") + theme.name);
    EXPECT_GT(cacheShot->shareNear(barRegion(), scale(), theme.bar), 0.95);
    auto first = cache->tableView()->cellForRowAtIndexPath(IndexPath::forRow(0, 0));
    ASSERT_TRUE(first);
    Rect row = inWindow(first);
    EXPECT_GT(cacheShot->shareNear({row.midX() - 60, row.minY() + 3, 40, 6}, scale(), theme.card), 0.95);
    EXPECT_GT(cacheShot->shareNear({20, row.minY() - 8, 100, 5}, scale(), theme.page), 0.95);
    cache->navigationController()->popViewControllerAnimated(false);
    robot().settle();

    // Feedback with the first type chosen: the chosen type and the submit button in the accent,
    // another type on the card colour, the message box on the card colour.
    auto form = HXAFeedBackViewController::create();
    s->navigationController()->pushViewController(form, true);
    robot().settle();
    ASSERT_TRUE(waitFor([&] { return form->typeButtons().size() > 1; }));
    ASSERT_TRUE(robot().tap(form->typeButtons()[0]));
    auto formShot = shoot(std::string("feedback-") + theme.name);
    EXPECT_GT(formShot->shareNear(barRegion(), scale(), theme.bar), 0.95);
    Rect chosen = inWindow(form->typeButtons()[0]);
    EXPECT_GT(formShot->shareNear({chosen.minX() + 5, chosen.midY() - 3, 6, 6}, scale(), kAccent), 0.95);
    Rect other = inWindow(form->typeButtons()[1]);
    EXPECT_GT(formShot->shareNear({other.minX() + 5, other.midY() - 3, 6, 6}, scale(), theme.card), 0.95);
    Rect submit = inWindow(form->submitButton());
    EXPECT_GT(formShot->shareNear({submit.minX() + 14, submit.midY() - 6, 40, 12}, scale(), kAccent), 0.95);
    Rect box = inWindow(form->messageTextView());
    EXPECT_GT(formShot->shareNear({box.maxX() - 30, box.maxY() - 20, 20, 10}, scale(), theme.card), 0.95);
    EXPECT_LT(formShot->shareNear({box.minX() + 8, box.minY() + 8, 200, 20}, scale(), theme.card), 0.98)
        << "the placeholder is drawn";
    EXPECT_GT(formShot->shareNear({4, submit.maxY() + 8, 100, 10}, scale(), theme.page), 0.95);
    form->navigationController()->popViewControllerAnimated(false);
    robot().settle();

    // Privacy: the page's colour under the text, the heading drawn in the text colour.
    ASSERT_TRUE(robot().tap(s->policyCard()));
    robot().settle();
    auto page = top<HXAWebViewController>();
    ASSERT_TRUE(page);
    ASSERT_TRUE(waitFor([&] { return page->webView()->pageState() == plat::WebView::PageState::Document; }));
    runUntilIdle();
    auto webShot = shoot(std::string("privacy-") + theme.name);
    EXPECT_GT(webShot->shareNear(barRegion(), scale(), theme.bar), 0.95);
    Rect web = inWindow(page->webView());
    EXPECT_GT(webShot->shareNear({web.maxX() - 40, web.minY() + 250, 30, 30}, scale(), theme.page), 0.95);
    const auto links = page->webView()->linkPieces();
    ASSERT_FALSE(links.empty());
    Rect link = page->webView()->convertRectTo(links.front().frame, nullptr);
    EXPECT_GT(webShot->shareNear({link.minX(), link.maxY() - 2, link.width() - 2, 1}, scale(), kAccent, 0.05), 0.8)
        << "the link is underlined";
  }
}

// The feedback form's message and contact field while a part of their text is selected: the
// selection lies over the text in the view's tint at low opacity, on the card colour.
TEST_F(SettingsScreenshotTest, SelectedTextInTheFeedbackFormInBothThemes) {
  for (const auto& theme : kThemes) {
    SCOPED_TRACE(theme.name);
    TearDown();
    SetUp();
    plat::render::installPangoTextMeasurer(Runtime::current());
    setDarkTheme(theme.dark);
    setLanguage(2);  // English
    auto s = openSettings();
    ASSERT_TRUE(s);
    HXAAppManager::sharedInstance()->tabBarPlayView()->setHidden(true);
    auto form = HXAFeedBackViewController::create();
    s->navigationController()->pushViewController(form, true);
    robot().settle();
    const auto message = form->messageTextView();
    const auto contact = form->contactTextField();
    robot().type(contact, "listener@example.com");
    robot().paste(message, "The chapter stops after a minute.\n第二章播放到一半就停了，请看看。");
    const std::string& text = message->text();
    // From "stops" on the first line to the Chinese comma on the second.
    message->select(text.find("stops"), text.find("，"));

    const Color messageTint = message->tintColor();
    const Color selected = messageTint.withAlpha(TextInput::kSelectionAlpha);
    auto blend = [&](const Color& over) {
      const double a = selected.a;
      return Color{selected.r * a + over.r * (1 - a), selected.g * a + over.g * (1 - a), selected.b * a + over.b * (1 - a), 1};
    };
    auto shot = shoot(std::string("feedback-selection-") + theme.name);
    const auto rects = message->selectionRects();
    ASSERT_EQ(rects.size(), 2u) << "a rect on each line";
    for (const Rect& r : rects) {
      const Rect onScreen = message->convertRectTo(r, nullptr);
      // Between the glyphs the selection shows; outside it the card colour.
      EXPECT_GT(shot->shareNear(onScreen.insetBy(1, 1), scale(), blend(theme.card), 0.04), 0.4) << describe(
          shot->pixel(static_cast<int>((onScreen.minX() + 2) * scale()), static_cast<int>((onScreen.minY() + 2) * scale())));
    }
    EXPECT_LT(shot->shareNear(inWindow(message), scale(), blend(theme.card), 0.04), 0.2) << "only the selected part";

    // The contact field: its domain selected by a double click on it.
    const std::size_t at = contact->text().find("example") + 2;
    const Point p = contact->convertPointTo({contact->offsetOfIndex(at), contact->textBox().midY()}, nullptr);
    robot().tap(p);
    robot().tap(p);
    EXPECT_EQ(contact->editing().selectedText(), "example");
    auto fieldShot = shoot(std::string("feedback-field-selection-") + theme.name);
    const auto fieldRects = contact->selectionRects();
    ASSERT_EQ(fieldRects.size(), 1u);
    const Color fieldTint = contact->tintColor().withAlpha(TextInput::kSelectionAlpha);
    const Color fieldSelected{fieldTint.r * fieldTint.a + theme.card.r * (1 - fieldTint.a),
                              fieldTint.g * fieldTint.a + theme.card.g * (1 - fieldTint.a),
                              fieldTint.b * fieldTint.a + theme.card.b * (1 - fieldTint.a), 1};
    EXPECT_GT(fieldShot->shareNear(contact->convertRectTo(fieldRects[0], nullptr).insetBy(1, 1), scale(), fieldSelected, 0.04),
              0.4);
    EXPECT_TRUE(message->selectionRects().empty()) << "a view not edited shows no selection";
  }
}

}  // namespace
}  // namespace settings_test
