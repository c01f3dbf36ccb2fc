// The login screen's fields in a real window under a virtual X server, with real X clicks and
// typed keys: while a field is edited it draws a caret after the text and a clear button, whose
// click empties the field.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "HXALoginViewController.h"
#include "app_service_fixture.h"
#include "plat/render/display_list.h"
#include "plat/render/pango_measurer.h"
#include "plat/strings.h"
#include "plat/ui/ui.h"
#include "window_session.h"

namespace {

using namespace plat::ui;
using window_test::WindowSession;

class LoginWindowTest : public vexo_test::AppServiceTest {
 protected:
  std::unique_ptr<WindowSession> openWindow() {
    // Each turn's start is noted: the gap between two is what one pump of the window took (its
    // input, the turn and the frame drawn after it).
    return std::make_unique<WindowSession>(platform().sandboxRoot() / "window", [this, turn = realTurn()](double dt) {
      const auto now = std::chrono::steady_clock::now();
      if (lastTurn_) longestPump_ = std::max(longestPump_, std::chrono::duration<double>(now - *lastTurn_).count());
      lastTurn_ = now;
      turn(dt);
    });
  }
  // The longest pump since the last call.
  double takeLongestPump() {
    const double longest = longestPump_;
    longestPump_ = 0;
    lastTurn_.reset();
    return longest;
  }
  std::optional<std::chrono::steady_clock::time_point> lastTurn_;
  double longestPump_ = 0;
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

    // The caret, after the text, in the field's tint (it blinks: seen while it shows); the
    // clear button at the field's end.
    std::optional<Rect> caret;
    EXPECT_TRUE(win->pumpUntil([&] {
      caret = caretOf(field);
      return caret && shows(*win, caret->insetBy(-1, 0), field->tintColor());
    }, 5)) << (caret ? "the caret is not on screen" : "no caret while editing");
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

// 200 KB pasted into the account field (it keeps 64 KiB of it), a click on the password field
// and back, Backspace and a typed character: the window answers each within a second.
TEST_F(LoginWindowTest, ALongPasteLeavesTheWindowAnswering) {
  setConsent(true);
  launch();
  auto login = std::dynamic_pointer_cast<HXALoginViewController>(robot().topController());
  ASSERT_TRUE(login);
  // The app's own text metrics.
  plat::render::installPangoTextMeasurer(Runtime::current());
  auto win = openWindow();
  if (!win->unavailable().empty()) GTEST_SKIP() << win->unavailable();
  if (!win->hasClipboardTool()) GTEST_SKIP() << "xclip is needed to offer the X clipboard (scripts/packages/render.txt)";
  ASSERT_TRUE(win->open()) << win->unavailable();
  std::string pasted;
  while (pasted.size() < 200 * 1024) pasted += "第十二集 chapter 😀 听书 ";
  ASSERT_TRUE(win->offerClipboardText(pasted));

  const auto account = login->accountTextField(), password = login->passwordTextField();
  auto centre = [](const TextFieldPtr& f) { return f->convertPointTo(f->bounds().center(), nullptr); };
  std::size_t before = 0;
  struct Step {
    const char* name;
    std::vector<std::string> input;
    std::function<bool()> answered;
  };
  const Step steps[] = {
      {"a click into the account field", WindowSession::click(centre(account)), [&] { return account->isFirstResponder(); }},
      {"the paste", WindowSession::keys({"ctrl+v"}),
       [&] { return account->text().size() > 60 * 1024 && account->text().size() <= TextEditing::kMaxLineBytes; }},
      {"a click on the password field", WindowSession::click(centre(password)), [&] { return password->isFirstResponder(); }},
      {"a click back", WindowSession::click(centre(account)),
       [&] {
         before = account->text().size();
         return account->isFirstResponder();
       }},
      {"Backspace", WindowSession::keys({"BackSpace"}), [&] { return account->text().size() < before; }},
      {"a typed character", WindowSession::type("z"),
       [&] { return account->editing().caret() > 0 && account->text()[account->editing().caret() - 1] == 'z'; }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    takeLongestPump();
    ASSERT_TRUE(win->xdotool(step.input));
    EXPECT_TRUE(win->pumpUntil(step.answered, 5)) << "no answer";
    win->pump(5);
    EXPECT_LT(takeLongestPump(), 1.0) << "seconds of the longest pump";
  }
  EXPECT_TRUE(plat::str::isValidUtf8(account->text()));
}

}  // namespace
