// The first backup confirmation on the profile tab, in the dark and the light theme, rendered
// with real text metrics: the header's colour, the title's colour, and the size text drawn in
// the content. Set VEXO_SCREENSHOT_DIR to keep the pictures.
#include <gtest/gtest.h>

#include "HXALocalizationManager.h"
#include "MyColor.h"
#include "backup_test_support.h"
#include "screenshot_support.h"

using namespace plat::ui;

namespace {

class BackupScreenshotTest : public vexo_test::ScreenshotTestOf<backup_test::BackupCardsTest> {
 protected:
  // How many pixels of a rectangle (in points, stepped by half a point) are near the colour.
  int pixelsNear(const Rect& r, Color want, double tolerance = 0.08) const {
    int n = 0;
    for (double y = r.minY(); y < r.maxY(); y += 0.5)
      for (double x = r.minX(); x < r.maxX(); x += 0.5)
        if (at({x, y}).near(want, tolerance)) ++n;
    return n;
  }
};

TEST_F(BackupScreenshotTest, TheFirstConfirmationInBothThemes) {
  struct Case {
    bool dark;
    const char *header, *title, *content, *file;
  } cases[] = {{true, "#2C2C2E", "#FFFFFF", "#999999", "backup-confirm-dark.png"},
               {false, "#FFFFFF", "#333333", "#A1A0AB", "backup-confirm-light.png"}};
  bool first = true;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    if (!first) {
      TearDown();
      SetUp();
    }
    first = false;
    setDarkTheme(c.dark);
    setLanguage(2);
    ASSERT_TRUE(openProfile());
    ASSERT_TRUE(tapCard("profile.backup"));
    robot().settle();
    advance(0.5);
    auto alert = sheet();
    ASSERT_TRUE(alert);
    shoot(c.file);

    const auto& header = alert->header();
    ASSERT_TRUE(header && header->subviews().size() >= 2);
    const Rect box = header->convertRectTo(header->bounds(), nullptr);
    // The header's own colour in its top corner band, away from the text.
    const Color want = colorFromHexString(c.header);
    const Color got = at({box.minX() + 6, box.minY() + 4});
    EXPECT_TRUE(got.near(want, 0.02)) << "header: want " << c.header << ", got " << describe(got);
    // The title is drawn in its colour, and differs from the header around it.
    auto title = header->subviews()[0];
    const Rect titleBox = title->convertRectTo(title->bounds(), nullptr);
    EXPECT_GT(pixelsNear(titleBox, colorFromHexString(c.title)), 20) << "no title text in " << c.title;
    // The content (with the size text) is drawn in its colour.
    auto content = header->subviews()[1];
    const Rect contentBox = content->convertRectTo(content->bounds(), nullptr);
    EXPECT_GT(pixelsNear(contentBox, colorFromHexString(c.content), 0.1), 40) << "no content text in " << c.content;
  }
}

}  // namespace
