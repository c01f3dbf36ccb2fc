// The login screen's fields in a real window under a virtual X server, with real X clicks and
// typed keys: while a field is edited it draws a caret after the text and a clear button, whose
// click empties the field.
#include <gtest/gtest.h>

#include <cstdlib>

#include "HXALoginViewController.h"
#include "app_service_fixture.h"
#include "plat/render/display_list.h"
#include "plat/ui/ui.h"
#include "window_session.h"

namespace {

using namespace plat::ui;
using window_test::WindowSession;

class LoginWindowTest : public vexo_test::AppServiceTest {
 protected:
  std::unique_ptr<WindowSession> openWindow() {
    return std::make_unique<WindowSession>(platform().sandboxRoot() / "window", realTurn());
  }
  // The caret the field draws now, in window points.
  static std::optional<Rect> caretOf(const TextFieldPtr& field) {
    auto list = plat::render::buildScreenDisplayList();
    for (auto* f : list.ofKind(plat::render::DisplayItem::Kind::Fill))
      if (f->view.lock() == field && f->screenRect().width() <= 2.01 && f->color == field->tintColor())
        return f->screenRect();
    return std::nullopt;
  }
  static bool near(long pixel, const Color& c) {
    if (pixel < 0) return false;
    auto channel = [&](int shift, double v) { return std::abs(((pixel >> shift) & 0xFF) - static_cast<long>(v * 255 + 0.5)) <= 24; };
    return channel(16, c.r) && channel(8, c.g) && channel(0, c.b);
  }
  // Whether the window shows that colour somewhere across a small box.
  static bool shows(const WindowSession& win, Rect box, const Color& c) {
    for (double y = box.y() + 1; y < box.maxY() - 1; y += 2)
      for (double x = box.x(); x <= box.maxX(); x += 1)
        if (near(win.pixel(x, y), c)) return true;
    return false;
  }
};

TEST_F(LoginWindowTest, FieldsDrawACaretAndAClearButtonThatEmptiesThemWhileEdited) {
  setConsent(true);
  launch();
  auto login = std::dynamic_pointer_cast<HXALoginViewController>(robot().topController());
  ASSERT_TRUE(login);
  auto win = openWindow();
  if (!win->unavailable().empty()) GTEST_SKIP() << win->unavailable();
  ASSERT_TRUE(win->open()) << win->unavailable();

  for (const auto& field : {login->accountTextField(), login->passwordTextField()}) {
    SCOPED_TRACE(field->placeholder());
    const Point centre = field->convertPointTo(field->bounds().center(), nullptr);
    ASSERT_TRUE(win->xdotool(WindowSession::click(centre)));
    ASSERT_TRUE(win->pumpUntil([&] { return field->isFirstResponder(); }, 5));
    ASSERT_TRUE(win->xdotool(WindowSession::type("demo")));
    ASSERT_TRUE(win->pumpUntil([&] { return field->text() == "demo"; }, 5)) << field->text();
    win->pump(10);

    // The caret, after the text, in the field's tint; the clear button at the field's end.
    auto caret = caretOf(field);
    ASSERT_TRUE(caret) << "no caret while editing";
    EXPECT_TRUE(shows(*win, caret->insetBy(-1, 0), field->tintColor())) << "the caret is not on screen";
    const auto& button = field->clearButton();
    ASSERT_TRUE(button && !button->isHidden());
    const Point clear = button->convertPointTo(button->bounds().center(), nullptr);
    EXPECT_TRUE(shows(*win, {clear.x - 2, clear.y - 8, 4, 4}, *button->backgroundColor()))
        << "the clear button is not on screen";

    // A click on it empties the field, which goes on being edited.
    ASSERT_TRUE(win->xdotool(WindowSession::click(clear)));
    ASSERT_TRUE(win->pumpUntil([&] { return field->text().empty(); }, 5)) << field->text();
    EXPECT_TRUE(field->isFirstResponder());
    win->pump(10);
    EXPECT_TRUE(button->isHidden());
  }
}

}  // namespace
