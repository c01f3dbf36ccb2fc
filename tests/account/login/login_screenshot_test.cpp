// Screenshots of the login and registration screens in the light and the dark theme, rendered
// to PNG with real text metrics and read back. Set VEXO_SCREENSHOT_DIR to keep the pictures.
#include <gtest/gtest.h>

#include "HXALoginViewController.h"
#include "HXARegisterViewController.h"
#include "plat/ui/ui.h"
#include "png_image.h"
#include "screenshot_support.h"

using namespace plat::ui;
using vexo_test::describe;
using vexo_test::Png;

namespace {

class LoginScreenshotTest : public vexo_test::ScreenshotTest {
 protected:
  // A region in window points of a view's frame, inset.
  static Rect inWindow(const ViewPtr& v, double dx = 0, double dy = 0) {
    return v->convertRectTo(v->bounds(), nullptr).insetBy(dx, dy);
  }
  double scale() { return ctx().profile().scale; }
  // The screen kept as a PNG under that name (shoot) and read back.
  vexo_test::Png shootPng(const std::string& name) {
    shoot(name);
    return vexo_test::Png(*folder_ / name);
  }
};

struct Theme {
  const char* name;
  bool dark;
  Color page, box;
};
const Theme kThemes[] = {
    {"light", false, colorFromHexString("#F7F9FB"), Color::whiteColor()},
    {"dark", true, colorFromHexString("#1C1C1E"), colorFromHexString("#2C2C2E")},
};
const Color kAccent = colorFromHexString("#4681F2");

TEST_F(LoginScreenshotTest, BothScreensInBothThemes) {
  for (const auto& theme : kThemes) {
    SCOPED_TRACE(theme.name);
    TearDown();
    SetUp();
    setDarkTheme(theme.dark);
    setLanguage(2);  // English
    launch();
    auto login = std::dynamic_pointer_cast<HXALoginViewController>(robot().topController());
    ASSERT_TRUE(login);
    Png shot = shootPng(std::string("login-") + theme.name + ".png");
    ASSERT_TRUE(shot.ok());
    EXPECT_EQ(shot.width(), static_cast<int>(robot().window()->bounds().width() * scale()));
    // The page: left of the toggle at the top, and below the guest button.
    EXPECT_GT(shot.shareNear({4, 4, 200, 40}, scale(), theme.page), 0.95) << describe(shot.pixel(8, 8));
    Rect guest = inWindow(login->guestLoginButton());
    EXPECT_GT(shot.shareNear({4, guest.maxY() + 8, 380, 40}, scale(), theme.page), 0.95);
    // The two boxes, right of their fields (mid height, away from the rounded corners).
    for (auto tag : {HXALoginViewController::kAccountBoxTag, HXALoginViewController::kPasswordBoxTag}) {
      Rect box = inWindow(login->contentView()->viewWithTag(tag));
      EXPECT_GT(shot.shareNear({box.maxX() - 14, box.midY() - 6, 10, 12}, scale(), theme.box), 0.95) << tag;
      // Its symbol is drawn 16 points in from the left.
      EXPECT_LT(shot.shareNear({box.minX() + 16, box.midY() - 10, 20, 20}, scale(), theme.box), 0.9) << tag;
    }
    // The guest button is a box too; the login button is the accent, with its white English
    // title in the middle.
    EXPECT_GT(shot.shareNear({guest.minX() + 14, guest.midY() - 6, 20, 12}, scale(), theme.box), 0.95);
    Rect button = inWindow(login->loginButton());
    EXPECT_GT(shot.shareNear({button.minX() + 14, button.midY() - 6, 40, 12}, scale(), kAccent), 0.95)
        << describe(shot.pixel(static_cast<int>((button.minX() + 20) * scale()), static_cast<int>(button.midY() * scale())));
    EXPECT_EQ(login->loginButton()->currentTitle(), "Log In");
    Rect title = inWindow(login->loginButton()->titleLabel());
    EXPECT_GT(shot.shareNear(title, scale(), Color::whiteColor(), 0.1), 0.05) << "no title drawn";

    // The registration form over it.
    robot().tap(login->registerButton());
    robot().settle();
    auto form = std::dynamic_pointer_cast<HXARegisterViewController>(robot().topController());
    ASSERT_TRUE(form);
    Png formShot = shootPng(std::string("register-") + theme.name + ".png");
    ASSERT_TRUE(formShot.ok());
    for (std::int64_t tag = HXARegisterViewController::kFirstBoxTag; tag <= HXARegisterViewController::kLastBoxTag; ++tag) {
      Rect box = inWindow(form->contentView()->viewWithTag(tag));
      EXPECT_GT(formShot.shareNear({box.maxX() - 14, box.midY() - 6, 10, 12}, scale(), theme.box), 0.95) << tag;
    }
    // The undisclosed gender starts selected; the other two are boxes with an accent border.
    Rect selected = inWindow(form->genderButtons()[2]);
    EXPECT_GT(formShot.shareNear({selected.minX() + 6, selected.midY() - 6, 12, 12}, scale(), kAccent), 0.95);
    Rect male = inWindow(form->genderButtons()[0]);
    EXPECT_GT(formShot.shareNear({male.minX() + 6, male.midY() - 6, 12, 12}, scale(), theme.box), 0.95);
    Rect submit = inWindow(form->registerButton());
    EXPECT_GT(formShot.shareNear({submit.minX() + 14, submit.midY() - 6, 40, 12}, scale(), kAccent), 0.95);
    Rect gap{4, selected.maxY() + 4, 20, 12};  // the page between the gender row and the button
    EXPECT_GT(formShot.shareNear(gap, scale(), theme.page), 0.95);
  }
}

}  // namespace
