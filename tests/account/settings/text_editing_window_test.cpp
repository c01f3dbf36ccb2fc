// Text editing with a desktop's habits in a real window on a virtual X server: real X keys and
// mouse (xdotool) in the login screen's fields and in the feedback form's message view and
// contact field. Typing after Ctrl+A replaces the text, Shift+Home selects, Ctrl+C copies to the
// X clipboard (read back by another client, xclip) and Ctrl+V pastes it into another field, a
// mouse drag selects (drawn in the view's tint) and a double click selects a word; the message
// view takes Return, Home/End within its line and a Chinese text offered by another client.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>

#include "HXAFeedBackViewController.h"
#include "HXALoginViewController.h"
#include "plat/render/pango_measurer.h"
#include "plat/ui/ui.h"
#include "settings_fixture.h"
#include "window_session.h"

namespace settings_test {
namespace {

using namespace plat::ui;
using window_test::WindowSession;

class TextEditingWindowTest : public SettingsAppTest {
 protected:
  void openWindow() {
    // The app's own text metrics: the caret and the selection lie where the glyphs are drawn.
    plat::render::installPangoTextMeasurer(Runtime::current());
    win_ = std::make_unique<WindowSession>(platform().sandboxRoot() / "window", realTurn());
    if (!win_->unavailable().empty()) GTEST_SKIP() << win_->unavailable();
    if (!win_->hasClipboardTool()) GTEST_SKIP() << "xclip is needed to read the X clipboard (scripts/packages/render.txt)";
    ASSERT_TRUE(win_->open()) << win_->unavailable();
  }

  // A text position of the input in window points: on its line, at the position's x.
  static Point pointAt(const ViewPtr& v, std::size_t index) {
    Point p;
    if (auto* field = dynamic_cast<TextField*>(v.get())) {
      p = {field->offsetOfIndex(index), field->textBox().midY()};
    } else if (auto* tv = dynamic_cast<TextView*>(v.get())) {
      const Rect caret = tv->caretRectForIndex(index);
      p = {caret.x(), caret.midY()};
    }
    return v->convertPointTo(p, nullptr);
  }
  static const TextEditing& editing(const ViewPtr& v) { return dynamic_cast<TextInput&>(*v).editing(); }
  static std::string textOf(const ViewPtr& v) { return editing(v).text(); }
  static std::string selectedOf(const ViewPtr& v) { return editing(v).selectedText(); }
  static std::vector<Rect> selectionOf(const ViewPtr& v) {
    if (auto* field = dynamic_cast<TextField*>(v.get())) return field->selectionRects();
    if (auto* tv = dynamic_cast<TextView*>(v.get())) return tv->selectionRects();
    return {};
  }

  void click(const ViewPtr& v) {
    ASSERT_TRUE(win_->xdotool(WindowSession::click(v->convertPointTo(v->bounds().center(), nullptr))));
    ASSERT_TRUE(win_->pumpUntil([&] { return v->isFirstResponder(); }, 5)) << v->className() << " not edited";
  }
  void keys(const std::vector<std::string>& chords) { ASSERT_TRUE(win_->xdotool(WindowSession::keys(chords))); }
  void type(const std::string& text) { ASSERT_TRUE(win_->xdotool(WindowSession::type(text))); }
  void expectSoon(const std::function<bool()>& holds, const std::string& what) {
    EXPECT_TRUE(win_->pumpUntil(holds, 5)) << what;
  }

  static long channel(long pixel, int shift) { return (pixel >> shift) & 0xFF; }
  // The window shows the selection over a rect: the tint at its opacity over the background
  // just above the selection's first line.
  void expectSelectionDrawn(const ViewPtr& v) {
    auto rects = selectionOf(v);
    ASSERT_FALSE(rects.empty());
    const Rect r = v->convertRectTo(rects.front(), nullptr);
    win_->pump(10);
    const long background = win_->pixel(r.x() + 2, r.y() - 3), selected = win_->pixel(r.x() + 2, r.y() + 1);
    ASSERT_GE(background, 0);
    const Color tint = v->tintColor();
    const double a = TextInput::kSelectionAlpha;
    const double want[3] = {tint.r * 255 * a + channel(background, 16) * (1 - a), tint.g * 255 * a + channel(background, 8) * (1 - a),
                            tint.b * 255 * a + channel(background, 0) * (1 - a)};
    for (int i = 0; i < 3; ++i)
      EXPECT_NEAR(channel(selected, 16 - 8 * i), want[i], 20) << "channel " << i << " of the selection: 0x" << std::hex
                                                              << selected << " over 0x" << background;
  }

  // What both kinds of input do: typing, select-all and typing over it, Shift+Home, copy to the
  // X clipboard and paste into the other input, a drag and a double click selecting.
  void editLikeADesktop(const ViewPtr& input, const ViewPtr& other) {
    SCOPED_TRACE(input->className());
    click(input);
    type("demo");
    expectSoon([&] { return textOf(input) == "demo"; }, "typed: " + textOf(input));
    keys({"ctrl+a"});
    type("user name");
    expectSoon([&] { return textOf(input) == "user name"; }, "not replaced: " + textOf(input));
    keys({"shift+Home"});
    expectSoon([&] { return selectedOf(input) == "user name" && editing(input).caret() == 0; }, "Shift+Home selects");
    keys({"ctrl+c"});
    EXPECT_EQ(win_->clipboardText(), "user name") << "the X clipboard";
    click(other);
    keys({"ctrl+v"});
    expectSoon([&] { return textOf(other) == "user name"; }, "pasted into the other: " + textOf(other));

    // A drag over "user" selects it, drawn in the tint.
    click(input);
    ASSERT_TRUE(win_->xdotool(WindowSession::drag(pointAt(input, 0), pointAt(input, 4), 8)));
    expectSoon([&] { return selectedOf(input) == "user"; }, "dragged: \"" + selectedOf(input) + "\"");
    expectSelectionDrawn(input);
    // A double click in "name" selects the word; Ctrl+X cuts it to the clipboard.
    ASSERT_TRUE(win_->xdotool(WindowSession::doubleClick(pointAt(input, 7))));
    expectSoon([&] { return selectedOf(input) == "name"; }, "double click: \"" + selectedOf(input) + "\"");
    keys({"ctrl+x"});
    expectSoon([&] { return textOf(input) == "user "; }, "cut: " + textOf(input));
    EXPECT_EQ(win_->clipboardText(), "name");
  }

  std::unique_ptr<WindowSession> win_;
};

TEST_F(TextEditingWindowTest, TheLoginFieldsEditLikeADesktop) {
  setConsent(true);
  launch();
  auto login = std::dynamic_pointer_cast<HXALoginViewController>(robot().topController());
  ASSERT_TRUE(login);
  openWindow();
  if (IsSkipped() || HasFatalFailure()) return;
  editLikeADesktop(login->accountTextField(), login->passwordTextField());
  // The password field copies and cuts nothing.
  click(login->passwordTextField());
  keys({"ctrl+a", "ctrl+x", "ctrl+c"});
  win_->pump(10);
  EXPECT_EQ(login->passwordTextField()->text(), "user name");
  EXPECT_EQ(win_->clipboardText(), "name");
}

TEST_F(TextEditingWindowTest, TheFeedbackMessageEditsLikeADesktop) {
  auto s = openSettings();
  ASSERT_TRUE(s);
  auto form = HXAFeedBackViewController::create();
  s->navigationController()->pushViewController(form, true);
  robot().settle();
  openWindow();
  if (IsSkipped() || HasFatalFailure()) return;
  const ViewPtr message = form->messageTextView();
  editLikeADesktop(message, form->contactTextField());

  // Lines: Return breaks, Home and End keep to the caret's line.
  click(message);
  keys({"ctrl+a"});
  type("first line");
  keys({"Return"});
  type("second");
  expectSoon([&] { return textOf(message) == "first line\nsecond"; }, "lines: " + textOf(message));
  keys({"Home", "shift+End"});
  expectSoon([&] { return selectedOf(message) == "second"; }, "Home, Shift+End: \"" + selectedOf(message) + "\"");
  keys({"ctrl+Home", "shift+End"});
  expectSoon([&] { return selectedOf(message) == "first line"; }, "first line: \"" + selectedOf(message) + "\"");
  // A Chinese text another program put on the clipboard, pasted at the end; Ctrl+Left stops at
  // its comma, Shift+Left takes one whole character.
  ASSERT_TRUE(win_->offerClipboardText("再见，世界"));
  keys({"ctrl+End", "ctrl+v"});
  expectSoon([&] { return textOf(message) == "first line\nsecond再见，世界"; }, "Chinese pasted: " + textOf(message));
  keys({"ctrl+Left", "shift+Left"});
  expectSoon([&] { return selectedOf(message) == "，"; }, "Ctrl+Left, Shift+Left: \"" + selectedOf(message) + "\"");
}

}  // namespace
}  // namespace settings_test
