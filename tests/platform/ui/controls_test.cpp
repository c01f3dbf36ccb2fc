#include <gtest/gtest.h>

#include "frame_check.h"
#include "plat/strings.h"
#include "plat/ui/ui.h"
#include "plat_test/robot.h"
#include "plat_test/test_platform.h"

using namespace plat::ui;

namespace {
struct Screen {
  plat_test::TestPlatform p;
  plat_test::Robot robot{p};
  WindowPtr window = Window::create();
  ViewPtr root = View::create(window->bounds());
  // Every frame built in parts is checked against a whole build (to the end, with the window).
  vexo_test::ExpectFramesAsWhole frames{p.ctx()};
  Screen() {
    window->addSubview(root);
    window->makeKeyAndVisible();
    p.runUntilIdle();
  }
};
}  // namespace

TEST(Controls, ButtonTargetActionsFollowTheTouch) {
  Screen s;
  auto b = Button::create(Rect{100, 100, 80, 40});
  b->setTitle("Go");
  b->setTitle("Going", ControlState::Highlighted);
  s.root->addSubview(b);
  std::vector<std::string> events;
  b->addAction(ControlEvent::TouchDown, [&] { events.push_back("down:" + b->currentTitle().value_or("")); });
  b->addAction(ControlEvent::TouchUpInside, [&] { events.push_back("up"); });
  auto target = std::make_shared<plat::Object>();
  b->addTarget(target, [&](const plat::ObjectPtr& sender) { events.push_back(sender == b ? "target" : "?"); },
               ControlEvent::TouchUpInside);

  EXPECT_TRUE(s.robot.tap(b));
  EXPECT_EQ(events, (std::vector<std::string>{"down:Going", "up", "target"}));
  EXPECT_EQ(b->currentTitle(), "Go");

  // The target is held weakly: once gone, its action no longer runs.
  events.clear();
  target.reset();
  s.robot.tap(b);
  EXPECT_EQ(events, (std::vector<std::string>{"down:Going", "up"}));

  // Released outside: no touch-up-inside. Disabled: nothing.
  events.clear();
  s.window->touchBegan({140, 120});
  s.window->touchEnded({390 - 1, 800});
  EXPECT_EQ(events, (std::vector<std::string>{"down:Going"}));
  events.clear();
  b->setEnabled(false);
  s.robot.tap(b);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(b->currentTitle(), "Go");  // disabled falls back to the normal title
}

TEST(Controls, ButtonInsetsMoveTheAreaTheImageAndTitleAreCentredIn) {
  Screen s;
  auto b = Button::create(Rect{0, 0, 40, 44});
  b->setImage(Image::withSize({24, 24}));
  b->setTitle("Timer");
  b->titleLabel()->setFont(Font::system(10));
  s.root->addSubview(b);
  b->layoutIfNeeded();
  const double tw = b->titleLabel()->sizeThatFits({}).width;
  ASSERT_GT(tw, 16);
  ASSERT_LT(tw, 40);
  // No insets: side by side, centred as a pair; the title gets what the image leaves.
  EXPECT_TRUE(near(b->imageView()->frame(), {0, 10, 24, 24}));
  EXPECT_NEAR(b->titleLabel()->frame().width(), 16, 1e-9);
  // The common recipe for a title under its image: both keep their sizes, centred on the button.
  b->setImageEdgeInsets({-14, 0, 0, -tw});
  b->setTitleEdgeInsets({0, -24, -30, 0});
  b->layoutIfNeeded();
  Rect image = b->imageView()->frame(), title = b->titleLabel()->frame();
  EXPECT_NEAR(image.width(), 24, 1e-9);
  EXPECT_NEAR(image.height(), 24, 1e-9);
  EXPECT_NEAR(title.width(), tw, 1e-9);
  EXPECT_GT(title.height(), 0);
  EXPECT_NEAR(image.midX(), 20, 1e-9);
  EXPECT_NEAR(title.midX(), 20, 1e-9);
  EXPECT_NEAR(image.midY(), 22 - 7, 1e-9);
  EXPECT_NEAR(title.midY(), 22 + 15, 1e-9);
  // Equal and opposite side insets only shift.
  b->setImageEdgeInsets({0, -4, 0, 4});
  b->setTitleEdgeInsets({0, 4, 0, -4});
  b->layoutIfNeeded();
  EXPECT_NEAR(b->imageView()->frame().x(), 0 - 4, 1e-9);
  EXPECT_NEAR(b->titleLabel()->frame().x(), 24 + 4, 1e-9);
}

TEST(Controls, SwitchAndSliderReportValueChanges) {
  Screen s;
  auto sw = Switch::create({20, 100, 0, 0});
  auto slider = Slider::create({20, 200, 231, 31});
  s.root->addSubview(sw);
  s.root->addSubview(slider);
  int switchChanges = 0, sliderChanges = 0;
  sw->addAction(ControlEvent::ValueChanged, [&] { ++switchChanges; });
  slider->addAction(ControlEvent::ValueChanged, [&] { ++sliderChanges; });
  s.robot.tap(sw);
  EXPECT_TRUE(sw->isOn());
  EXPECT_EQ(switchChanges, 1);
  sw->setOn(false);  // by code: no event
  EXPECT_EQ(switchChanges, 1);

  s.robot.slide(slider, 0.5);
  EXPECT_NEAR(slider->value(), 0.5, 1e-9);
  EXPECT_GT(sliderChanges, 0);
  // A drag that starts off the thumb does not move it.
  int before = sliderChanges;
  s.robot.drag(slider->convertPointTo({225, 15}, nullptr), slider->convertPointTo({40, 15}, nullptr));
  EXPECT_NEAR(slider->value(), 0.5, 1e-9);
  EXPECT_EQ(sliderChanges, before);
  slider->setValue(7);
  EXPECT_DOUBLE_EQ(slider->value(), 1);

  auto progress = ProgressView::create({0, 0, 100, 0});
  progress->setProgress(1.5);
  EXPECT_DOUBLE_EQ(progress->progress(), 1);
  auto spinner = ActivityIndicator::create();
  EXPECT_TRUE(spinner->isHidden());
  spinner->startAnimating();
  EXPECT_FALSE(spinner->isHidden());
}

TEST(Controls, ASliderDragRunsAlongTheTrackThoughAnAncestorPans) {
  Screen s;
  // A back-swipe-like pan over the whole screen, and a slider whose thumb starts at its left end.
  int pans = 0;
  auto pan = PanGestureRecognizer::create([&](GestureRecognizer& g) {
    if (g.state() == GestureState::Began) ++pans;
  });
  s.root->addGestureRecognizer(pan);
  auto slider = Slider::create({12, 200, 360, 30});
  s.root->addSubview(slider);
  slider->setMaximumValue(300000);
  int changes = 0, ups = 0, cancels = 0;
  slider->addAction(ControlEvent::ValueChanged, [&] { ++changes; });
  slider->addAction(ControlEvent::TouchUpInside | ControlEvent::TouchUpOutside, [&] { ++ups; });
  slider->addAction(ControlEvent::TouchCancel, [&] { ++cancels; });

  // Along the track in strides of 30 pt: the thumb follows to the end, the pan never starts.
  Rect track = slider->trackRectForBounds(slider->bounds());
  Point from = slider->convertPointTo(slider->thumbRectForBounds(slider->bounds(), track, 0).center(), nullptr);
  Point to = slider->convertPointTo({track.x() + track.width() * 0.6, track.midY()}, nullptr);
  s.robot.drag(from, to, 8, 8 * 0.016);
  EXPECT_EQ(pans, 0);
  EXPECT_EQ(cancels, 0);
  EXPECT_EQ(ups, 1);
  EXPECT_GE(changes, 8);
  EXPECT_NEAR(slider->value(), slider->valueAtX(slider->convertPointFrom(to, nullptr).x), 1e-6);
  EXPECT_GT(slider->value(), 150000);

  // Across the track (a list scrolled from over the thumb) the ancestor's pan takes the touch.
  Point thumb = slider->convertPointTo(slider->thumbRectForBounds(slider->bounds(), track, slider->value()).center(), nullptr);
  s.robot.drag(thumb, {thumb.x + 2, thumb.y + 120}, 6, 0.1);
  EXPECT_EQ(pans, 1);
  EXPECT_EQ(cancels, 1);

  // Off the thumb the slider does not track, and the pan is free as ever.
  const double kept = slider->value();
  s.robot.drag(slider->convertPointTo({track.x() + 2, track.midY()}, nullptr), {300, 215});
  EXPECT_EQ(pans, 2);
  EXPECT_DOUBLE_EQ(slider->value(), kept);
}

namespace {
struct DigitsOnly : TextFieldDelegate {
  std::vector<std::string> asked;
  int returns = 0;
  bool shouldChangeCharactersInRange(TextField& f, TextRange r, const std::string& s) override {
    asked.push_back(std::to_string(r.location) + "+" + std::to_string(r.length) + ":" + s);
    (void)f;
    return s.empty() || std::isdigit(static_cast<unsigned char>(s[0]));
  }
  bool textFieldShouldReturn(TextField& f) override {
    ++returns;
    f.resignFirstResponder();
    return true;
  }
};
}  // namespace

TEST(Controls, TypingAsksTheDelegateBeforeEachChange) {
  Screen s;
  auto field = TextField::create({20, 100, 200, 30});
  s.root->addSubview(field);
  auto d = std::make_shared<DigitsOnly>();
  field->setDelegate(d);
  int changed = 0, editing = 0;
  field->addAction(ControlEvent::EditingChanged, [&] { ++editing; });
  s.p.ctx().notifications().addObserver(kTextFieldTextDidChange, field.get(), nullptr,
                                        [&](const plat::Notification&) { ++changed; });
  auto shown = s.p.ctx().notifications().postCount(kKeyboardWillShow);

  s.robot.type(field, "1a2中");
  EXPECT_TRUE(field->isFirstResponder());
  EXPECT_EQ(s.p.ctx().notifications().postCount(kKeyboardWillShow), shown + 1);
  EXPECT_EQ(field->text(), "12");
  EXPECT_EQ(d->asked, (std::vector<std::string>{"0+0:1", "1+0:a", "1+0:2", "2+0:中"}));
  EXPECT_EQ(changed, 2);
  EXPECT_EQ(editing, 2);

  s.robot.deleteBackward(field);
  EXPECT_EQ(field->text(), "1");
  EXPECT_EQ(d->asked.back(), "1+1:");
  field->setText("99");  // by code: posts nothing
  EXPECT_EQ(changed, 3);

  s.robot.pressReturn(field);
  EXPECT_EQ(d->returns, 1);
  EXPECT_FALSE(field->isFirstResponder());
  EXPECT_EQ(s.p.ctx().notifications().postCount(kKeyboardWillHide), 1u);
}

namespace {
struct ClearGate : TextFieldDelegate {
  bool allow = true;
  int asked = 0;
  bool textFieldShouldClear(TextField&) override {
    ++asked;
    return allow;
  }
};
}  // namespace

TEST(Controls, TheClearButtonShowsPerItsModeAndItsTapClears) {
  Screen s;
  auto field = TextField::create({20, 100, 300, 40});
  s.root->addSubview(field);
  auto other = TextField::create({20, 200, 300, 40});
  s.root->addSubview(other);
  struct Row {
    int mode;
    bool emptyEditing, typedEditing, typedIdle;
  };
  const Row rows[] = {{0, false, false, false}, {1, false, true, false}, {2, false, false, true}, {3, false, true, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mode);
    field->setClearButtonMode(row.mode);
    field->setText("");
    s.robot.tap(field);
    auto shown = [&] {
      s.robot.runUntilIdle();
      const auto& b = field->clearButton();
      EXPECT_EQ(b && !b->isHidden(), field->showsClearButton());
      return field->showsClearButton();
    };
    EXPECT_EQ(shown(), row.emptyEditing) << "empty, editing";
    s.robot.type(field, "abc");
    EXPECT_EQ(shown(), row.typedEditing) << "typed, editing";
    s.robot.tap(other);
    EXPECT_EQ(shown(), row.typedIdle) << "typed, not editing";
  }

  // At the right end, the text kept left of it; a tap there (through hit testing) asks the
  // delegate, clears and keeps editing.
  auto gate = std::make_shared<ClearGate>();
  field->setDelegate(gate);
  field->setClearButtonMode(1);
  int changed = 0;
  field->addAction(ControlEvent::EditingChanged, [&] { ++changed; });
  field->setText("");
  s.robot.tap(field);
  s.robot.type(field, "搜索");
  s.robot.runUntilIdle();
  const auto& button = field->clearButton();
  ASSERT_TRUE(button && !button->isHidden());
  EXPECT_EQ(button->frame(), (Rect{300 - 6 - 19, 10.5, 19, 19}));
  EXPECT_LE(field->textRect().maxX(), button->frame().minX());
  gate->allow = false;
  EXPECT_TRUE(s.robot.tap(button));
  EXPECT_EQ(gate->asked, 1);
  EXPECT_EQ(field->text(), "搜索");
  gate->allow = true;
  changed = 0;
  EXPECT_TRUE(s.robot.tap(button));
  EXPECT_EQ(field->text(), "");
  EXPECT_EQ(changed, 1);
  EXPECT_TRUE(field->isFirstResponder());
  s.robot.runUntilIdle();
  EXPECT_TRUE(button->isHidden());
}

TEST(Controls, TextViewEditingAndEndEditing) {
  Screen s;
  auto tv = TextView::create({20, 100, 300, 100});
  s.root->addSubview(tv);
  int changed = 0;
  s.p.ctx().notifications().addObserver(kTextViewTextDidChange, tv.get(), nullptr,
                                        [&](const plat::Notification&) { ++changed; });
  s.robot.type(tv, "hi");
  s.robot.pressReturn(tv);
  EXPECT_EQ(tv->text(), "hi\n");
  EXPECT_EQ(changed, 3);
  EXPECT_TRUE(s.root->endEditing(true));
  EXPECT_FALSE(tv->isFirstResponder());
}

TEST(Gestures, RecognisersAndControlsShareTouchesInThePlatformOrder) {
  Screen s;
  auto panel = View::create({0, 100, 390, 300});
  s.root->addSubview(panel);
  int taps = 0, presses = 0, buttonTaps = 0, swipes = 0;
  panel->addGestureRecognizer(TapGestureRecognizer::create([&](GestureRecognizer&) { ++taps; }));
  auto button = Button::create(Rect{10, 10, 60, 40});
  button->addAction(ControlEvent::TouchUpInside, [&] { ++buttonTaps; });
  panel->addSubview(button);

  s.robot.tap(panel);
  EXPECT_EQ(taps, 1);
  // A tap on the button goes to the button, not to the panel's tap recogniser.
  s.robot.tap(button);
  EXPECT_EQ(buttonTaps, 1);
  EXPECT_EQ(taps, 1);

  auto lp = LongPressGestureRecognizer::create([&](GestureRecognizer& g) {
    if (g.state() == GestureState::Began) ++presses;
  });
  panel->addGestureRecognizer(lp);
  s.robot.longPress(panel, 0.4);
  EXPECT_EQ(presses, 0);
  EXPECT_EQ(taps, 2);  // too short: the tap wins
  s.robot.longPress(panel, 0.6);
  EXPECT_EQ(presses, 1);
  EXPECT_EQ(taps, 2);

  auto swipe = SwipeGestureRecognizer::create(SwipeDirection::Left, [&](GestureRecognizer&) { ++swipes; });
  s.root->addGestureRecognizer(swipe);
  s.robot.drag({300, 600}, {100, 600});
  s.robot.drag({100, 600}, {300, 600});
  EXPECT_EQ(swipes, 1);
}

TEST(Controls, ToolbarItemsAndFieldSideViews) {
  Screen s;
  auto field = TextField::create({20, 100, 300, 40});
  s.root->addSubview(field);
  int done = 0;
  auto bar = Toolbar::create({0, 0, 390, 44});
  bar->setItems({BarButtonItem::flexibleSpace(),
                 {BarButtonItem::Kind::Title, "Done", nullptr, 2, 0, [&] { ++done; }, std::nullopt}});
  field->setInputAccessoryView(bar);
  s.root->addSubview(bar);  // where the keyboard would show it
  s.robot.runUntilIdle();
  auto b = bar->buttonForItem(1);
  ASSERT_TRUE(b);
  EXPECT_DOUBLE_EQ(b->frame().maxX(), 390);  // the flexible space pushes it to the right edge
  s.robot.tap(b);
  EXPECT_EQ(done, 1);

  auto icon = View::create({0, 0, 30, 20});
  field->setLeftView(icon);
  field->setLeftViewMode(3);
  s.robot.runUntilIdle();
  EXPECT_EQ(icon->frame(), (Rect{0, 10, 30, 20}));
  EXPECT_FALSE(icon->isHidden());
}

namespace {
struct RangeRecorder : TextFieldDelegate, TextViewDelegate {
  std::vector<std::string> asked;
  bool shouldChangeCharactersInRange(TextField&, TextRange r, const std::string& s) override {
    asked.push_back(std::to_string(r.location) + "+" + std::to_string(r.length) + ":" + s);
    return true;
  }
  bool shouldChangeTextInRange(TextView&, TextRange r, const std::string& s) override {
    asked.push_back(std::to_string(r.location) + "+" + std::to_string(r.length) + ":" + s);
    return true;
  }
};
struct NoClipboard : Clipboard {
  std::optional<std::string> read() const override { return std::nullopt; }
  void write(const std::string&) override {}
};
}  // namespace

TEST(Controls, ThePointerSelectsInBothInputsAndTypingReplacesTheSelection) {
  Screen s;
  int pans = 0;
  auto pan = PanGestureRecognizer::create([&](GestureRecognizer& g) {
    if (g.state() == GestureState::Began) ++pans;
  });
  s.root->addGestureRecognizer(pan);
  auto d = std::make_shared<RangeRecorder>();
  auto field = TextField::create({20, 100, 300, 40});
  field->setDelegate(std::weak_ptr<TextFieldDelegate>(d));
  s.root->addSubview(field);
  auto tv = TextView::create({20, 200, 300, 120});
  tv->setDelegate(std::weak_ptr<TextViewDelegate>(d));
  s.root->addSubview(tv);
  s.p.runUntilIdle();
  auto at = [](const ViewPtr& v, Point p) { return v->convertPointTo(p, nullptr); };

  // The field: a drag along "hello" selects it (no pan starts); typing replaces it.
  field->setText("hello world");
  const double mid = field->textBox().midY();
  s.robot.drag(at(field, {field->offsetOfIndex(0), mid}), at(field, {field->offsetOfIndex(5), mid}), 6, 0.1);
  EXPECT_EQ(pans, 0);
  EXPECT_TRUE(field->isFirstResponder());
  EXPECT_EQ(field->editing().selectedText(), "hello");
  ASSERT_EQ(field->selectionRects().size(), 1u);
  EXPECT_FALSE(field->caretRect());
  EXPECT_TRUE(field->insertText("X"));
  EXPECT_EQ(field->text(), "X world");
  EXPECT_EQ(d->asked.back(), "0+5:X");
  EXPECT_TRUE(field->caretRect());
  // A tap puts the caret at the nearest position; a second tap there selects the word.
  const Point onWorld = at(field, {field->offsetOfIndex(4) + 1, mid});
  s.robot.tap(onWorld);
  EXPECT_EQ(field->editing().caret(), 4u);
  s.robot.tap(onWorld);
  EXPECT_EQ(field->editing().selectedText(), "world");

  // The multi-line view: a press on the second line, the caret drawn there, Home to its start,
  // a drag up to the first line selects across the break (a rect on each line), and the page's
  // pan never takes the drag.
  tv->setText("ab\n你好世界");
  const auto& m = Runtime::current().textMeasurer();
  const double lh = m.lineHeight(tv->font());
  const Rect second = tv->caretRectForIndex(3 + 6);  // after 你好
  EXPECT_NEAR(second.y(), tv->editingRect().y() + lh, 1e-9);
  EXPECT_EQ(tv->indexAtPoint(second.center()), 9u);
  s.robot.tap(at(tv, second.center()));
  EXPECT_TRUE(tv->isFirstResponder());
  EXPECT_EQ(tv->editing().caret(), 9u);
  ASSERT_TRUE(tv->caretRect());
  EXPECT_EQ(*tv->caretRect(), second);
  NoClipboard none;
  EXPECT_TRUE(tv->editKey(EditKey::Home, 0, none));
  EXPECT_EQ(tv->editing().caret(), 3u);
  const Rect first = tv->caretRectForIndex(1);
  s.robot.drag(at(tv, second.center()), at(tv, first.center()), 6, 0.1);
  EXPECT_EQ(pans, 0);
  EXPECT_EQ(tv->editing().selectedText(), "b\n你好");
  EXPECT_EQ(tv->selectionRects().size(), 2u);
  EXPECT_TRUE(tv->insertText("-"));
  EXPECT_EQ(tv->text(), "a-世界");
  EXPECT_EQ(d->asked.back(), "1+4:-");
}

namespace {
// The fixed metrics, counting each call that lays out a text and keeping the longest text laid
// out.
struct CountingMeasurer final : TextMeasurer {
  FixedTextMeasurer fixed;
  mutable int layouts = 0;
  mutable std::size_t longest = 0;
  void count(const std::string& t) const {
    ++layouts;
    longest = std::max(longest, t.size());
  }
  double lineHeight(const Font& f) const override { return fixed.lineHeight(f); }
  double width(const std::string& t, const Font& f) const override {
    count(t);
    return fixed.width(t, f);
  }
  Size boundingSize(const std::string& t, const Font& f, double w, int lines) const override {
    count(t);
    return fixed.boundingSize(t, f, w, lines);
  }
  std::vector<std::size_t> lineStarts(const std::string& t, const Font& f, double w) const override {
    count(t);
    return fixed.lineStarts(t, f, w);
  }
  std::vector<double> caretOffsets(const std::string& t, const Font& f) const override {
    count(t);
    return fixed.caretOffsets(t, f);
  }
};

// One letter under that many combining acute accents: one character as a reader sees it.
std::string markedLetter(std::size_t marks) {
  std::string out = "U";
  for (std::size_t i = 0; i < marks; ++i) out += "\u0301";
  return out;
}

// A long mixed text: ASCII, Chinese and emoji.
std::string longMixedText(std::size_t repeats) {
  std::string out;
  for (std::size_t i = 0; i < repeats; ++i) out += "ab 中文😀";
  return out;
}

struct FixedClipboard : Clipboard {
  std::string text;
  std::optional<std::string> read() const override { return text; }
  void write(const std::string& t) override { text = t; }
};
}  // namespace

// A click, a drag or the caret in a long text costs one layout of it, not a measurement per
// character; the layout is kept until the text changes.
TEST(Controls, HitTestsAndTheCaretInALongTextLayItOutOnce) {
  Screen s;
  auto counting = std::make_unique<CountingMeasurer>();
  const CountingMeasurer& m = *counting;
  Runtime::current().setTextMeasurer(std::move(counting));
  auto field = TextField::create({20, 100, 300, 40});
  auto tv = TextView::create({20, 200, 300, 120});
  s.root->addSubview(field);
  s.root->addSubview(tv);
  const std::string text = longMixedText(400);  // 2,400 characters
  field->setText(text);
  tv->setText(text);
  s.p.runUntilIdle();
  auto at = [](const ViewPtr& v, Point p) { return v->convertPointTo(p, nullptr); };

  struct Row {
    const char* name;
    std::function<void()> act;
    int most;
  };
  const double mid = field->textBox().midY();
  const Row rows[] = {
      {"a field's first hit test", [&] { EXPECT_EQ(field->indexAtPoint({field->offsetOfIndex(13) + 1, mid}), 13u); }, 2},
      {"then a click and a drag", [&] { s.robot.drag(at(field, {field->offsetOfIndex(0), mid}), at(field, {150, mid}), 6, 0.1); }, 0},
      {"the caret and the selection", [&] { (void)field->caretRect(), (void)field->selectionRects(); }, 0},
      {"typing lays out the new text", [&] { s.robot.type(field, "x"); (void)field->caretRect(); }, 2},
      {"a view's hit test", [&] { (void)tv->indexAtPoint({100, 30}); }, 2},
      {"then a click on another line", [&] { s.robot.tap(at(tv, {100, 50})); }, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    m.layouts = 0;
    row.act();
    EXPECT_LE(m.layouts, row.most);
  }
  // The drag selected from the start; "x" replaced that.
  EXPECT_EQ(field->editing().caret(), 1u);
  EXPECT_EQ(field->text().substr(0, 1), "x");
  EXPECT_LT(field->text().size(), text.size());
}

// What is typed or pasted comes in as UTF-8: each run of bytes that are not becomes U+FFFD.
TEST(Controls, TypedAndPastedBytesThatAreNotUtf8ComeInAsReplacementCharacters) {
  Screen s;
  auto field = TextField::create({20, 100, 300, 40});
  auto tv = TextView::create({20, 200, 300, 120});
  s.root->addSubview(field);
  s.root->addSubview(tv);
  s.p.runUntilIdle();
  const std::string bad = "\uFFFD";
  struct Row {
    const char* name;
    std::string in, stored;
  } rows[] = {
      {"a lone continuation byte", "a\x80z", "a" + bad + "z"},
      {"a truncated sequence", "a\xE4\xB8", "a" + bad},
      {"an overlong form", "\xC0\xAF/", bad + "/"},
      {"a surrogate", "x\xED\xA0\x80", "x" + bad},
      {"past U+10FFFF", "\xF4\x90\x80\x80y", bad + "y"},
      {"valid text stays", "中😀é", "中😀é"},
  };
  FixedClipboard clipboard;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    for (TextInput* input : {static_cast<TextInput*>(field.get()), static_cast<TextInput*>(tv.get())}) {
      field->setText("");
      tv->setText("");
      input->insertText(row.in);
      EXPECT_EQ(input->editing().text(), row.stored) << "typed";
      input->select(0, input->editing().text().size());
      clipboard.text = row.in;
      input->editKey(EditKey::V, EditModifier::Control, clipboard);
      EXPECT_EQ(input->editing().text(), row.stored) << "pasted";
    }
  }
}

// A one-line field holds at most 64 KiB: a longer paste is cut there between characters.
TEST(Controls, AFieldHoldsAtMost64KiBAndALongerPasteIsCutThere) {
  Screen s;
  auto field = TextField::create({20, 100, 300, 40});
  s.root->addSubview(field);
  s.p.runUntilIdle();
  constexpr std::size_t kMax = 64 * 1024;
  auto repeat = [](const std::string& unit, std::size_t bytes) {
    std::string out;
    while (out.size() + unit.size() <= bytes) out += unit;
    return out;
  };
  struct Row {
    const char* name;
    std::string before;
    std::size_t selectFrom, selectTo;
    std::string pasted;
    std::string after;
  };
  const std::string wide = repeat("中", 70'000);  // 3-byte characters: 64 KiB falls inside one
  const Row rows[] = {
      {"a long paste into an empty field", "", 0, 0, wide, repeat("中", kMax)},
      {"one that fills it exactly", "", 0, 0, std::string(kMax + 10, 'a'), std::string(kMax, 'a')},
      {"the room left after the text", std::string(kMax - 4, 'b'), kMax - 4, kMax - 4, "中中", std::string(kMax - 4, 'b') + "中"},
      {"a selection gives its room", std::string(kMax, 'c'), 0, 3, "中😀", "中" + std::string(kMax - 3, 'c')},
      {"a full field takes no more", std::string(kMax, 'd'), kMax, kMax, "e", std::string(kMax, 'd')},
  };
  FixedClipboard clipboard;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    field->setText(row.before);
    field->select(row.selectFrom, row.selectTo);
    clipboard.text = row.pasted;
    EXPECT_TRUE(field->editKey(EditKey::V, EditModifier::Control, clipboard));
    EXPECT_EQ(field->text().size(), row.after.size());
    EXPECT_TRUE(field->text() == row.after);
    EXPECT_LE(field->text().size(), kMax);
  }
  // Typing into a full field changes nothing and tells nobody.
  int changed = 0;
  field->addAction(ControlEvent::EditingChanged, [&] { ++changed; });
  EXPECT_FALSE(field->insertText("f"));
  EXPECT_EQ(changed, 0);
}

// Past 64 KiB a field cuts between the characters a reader sees, however the text comes: pasted,
// typed at the limit or set from code (which the field gives back whole until edited). A
// character the limit falls inside is left out whole.
TEST(Controls, AFieldCutsALongTextBetweenTheCharactersAReaderSees) {
  Screen s;
  auto field = TextField::create({20, 100, 300, 40});
  s.root->addSubview(field);
  constexpr std::size_t kMax = TextEditing::kMaxLineBytes;
  struct Row {
    const char* name;
    std::string before;     // ends the text up to the character
    std::string character;  // one character as a reader sees it
  };
  const Row rows[] = {
      {"a heart with its emoji variation selector", "", "\u2764\uFE0F"},
      {"a flag after a flag", "\U0001F1EF\U0001F1F5", "\U0001F1E8\U0001F1F3"},
      {"a thumb with its skin tone", "", "\U0001F44D\U0001F3FD"},
      {"a family joined by zero-width joiners", "", "\U0001F468\u200D\U0001F469\u200D\U0001F467"},
      {"e with a combining acute", "", "e\u0301"},
      {"a Chinese character", "", "\u4E2D"},
      {"an ASCII letter", "", "x"},
  };
  FixedClipboard clipboard;
  for (const auto& row : rows) {
    // The limit falls `into` bytes into the character: from at its start to right after it.
    for (std::size_t into = 0; into <= row.character.size(); ++into) {
      SCOPED_TRACE(std::string(row.name) + ", the limit " + std::to_string(into) + " bytes into it");
      const std::string upTo = std::string(kMax - into - row.before.size(), 'a') + row.before;
      const std::string want = into == row.character.size() ? upTo + row.character : upTo;
      const std::string tail = row.character + "z";
      auto check = [&](const char* how) {
        const std::string& held = field->editing().text();
        EXPECT_EQ(held.size(), want.size()) << how;
        EXPECT_TRUE(held == want) << how;
        EXPECT_TRUE(plat::str::isValidUtf8(held)) << how;
      };
      field->setText("");
      clipboard.text = upTo + tail;
      field->editKey(EditKey::V, EditModifier::Control, clipboard);
      check("pasted");
      field->setText(upTo);
      field->insertText(tail);
      check("typed");
      field->setText(upTo + tail);
      check("set");
      EXPECT_TRUE(field->text() == upTo + tail);
    }
  }
}

// A text set from code longer than a field holds shows cut, and the field gives it back whole
// until the person changes it: a screen that reads a field it filled gets what it put there.
// The cut keeps whole characters, but a character longer than the limit is cut between its code
// points rather than to nothing; pasted, the same text is cut the same way. The field lays out
// and draws only what shows, and its edits work on what it holds, not on the megabytes.
TEST(Controls, AFieldSetFromCodeShowsAtMost64KiBAndGivesBackTheWholeUntilEdited) {
  Screen s;
  auto counting = std::make_unique<CountingMeasurer>();
  const CountingMeasurer& m = *counting;
  Runtime::current().setTextMeasurer(std::move(counting));
  auto field = TextField::create({20, 100, 300, 40});
  s.root->addSubview(field);
  constexpr std::size_t kMax = TextEditing::kMaxLineBytes;
  const std::string family = "\U0001F468\u200D\U0001F469\u200D\U0001F467";  // 18 bytes, one character
  std::string families;
  while (families.size() < 3'000'000) families += family;
  const std::string marked = markedLetter(35'000);  // 70,001 bytes, one character
  const std::string titled = "Dr. " + marked;
  struct Row {
    const char* name;
    std::string text;
    std::string held;         // what the field holds and shows
    std::size_t characters;   // how many characters that is
    std::size_t laidOutMost;  // the longest text it lays out or draws, in bytes
  };
  const std::size_t laidOutLetter = markedLetter(kMaxShownCodePoints - 1).size();
  const Row rows[] = {
      {"3 MB of joined emoji", families, families.substr(0, kMax / family.size() * family.size()), kMax / family.size(),
       512 * 4},
      // 1 + 2 · 32,767 bytes: the last code point that ends within 64 KiB.
      {"a letter under 35,000 marks", marked, marked.substr(0, kMax - 1), 1, laidOutLetter},
      {"a name before such a letter", titled, titled.substr(0, kMax - 1), 5, 4 + laidOutLetter},
  };
  FixedClipboard clipboard;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    m.longest = 0;
    field->setText(row.text);
    s.p.runUntilIdle();
    EXPECT_TRUE(field->text() == row.text);
    EXPECT_EQ(field->editing().text().size(), row.held.size());
    EXPECT_TRUE(field->editing().text() == row.held);
    EXPECT_TRUE(plat::str::isValidUtf8(field->editing().text()));
    EXPECT_EQ(field->editing().boundaries().size(), row.characters + 1);
    EXPECT_LE(field->drawnText().size(), row.laidOutMost);
    EXPECT_LE(m.longest, row.laidOutMost);
    // The person's first change: from then on the field gives back what it holds.
    EXPECT_TRUE(field->insertText("x"));
    EXPECT_TRUE(field->deleteBackward());
    EXPECT_TRUE(field->text() == row.held);
    EXPECT_LE(field->text().capacity(), 2 * kMax);
    field->setText("");
    clipboard.text = row.text;
    EXPECT_TRUE(field->editKey(EditKey::V, EditModifier::Control, clipboard));
    EXPECT_TRUE(field->text() == row.held);
  }
  // Set again and cleared with the clear button: that is a change too.
  field->setText(marked);
  field->setClearButtonMode(3);
  s.p.runUntilIdle();
  ASSERT_TRUE(field->clearButton());
  EXPECT_TRUE(s.robot.tap(field->clearButton()));
  EXPECT_EQ(field->text(), "");
  EXPECT_EQ(field->editing().boundaries().size(), 1u);
}

// A label or a text view given megabytes, or one letter under 35,000 combining marks, lays out
// only what its box can show (with the ellipsis its line-break mode asks for): the characters
// its lines hold at the font's narrowest advance (8.5 points for the fixed metrics' 17-point
// font: 42 in 300 points, 16 in 100, 133 in 1000, with the margin), never more than
// kLineCharacters. The measurer never gets the long text, nor does the renderer, which draws
// what the label displays; what shows is what the whole text shows (the same size, the same
// truncation). The view keeps the text whole, and a usual text is laid out whole, as it always
// was. A one-line label is as wide as its text: its size is measured on kLineCharacters.
TEST(Controls, LabelsAndTextViewsLayOutOnlyWhatTheirBoxCanShow) {
  Screen s;
  auto counting = std::make_unique<CountingMeasurer>();
  const CountingMeasurer& m = *counting;
  Runtime::current().setTextMeasurer(std::move(counting));
  const std::string big = "S" + std::string(3'000'000, 'a') + "E";
  const std::string marked = markedLetter(35'000);
  const std::string kept = markedLetter(kMaxShownCodePoints - 1);  // the letter and its marks laid out
  const std::string usual = "第十二集 chapter 12 😀";
  const std::size_t line = Label::kLineCharacters;
  auto a = [](std::size_t n) { return std::string(n, 'a'); };
  const std::string ellipsis = "…";
  // What a text of `lines` lines showed when a line was laid out on kLineCharacters characters.
  auto cutAtTheMost = [&](int lines) { return "S" + a(std::max(lines, 1) * line - 1) + ellipsis; };
  struct Row {
    const char* name;
    std::string text;
    int lines;
    LineBreakMode mode;
    double width;
    std::string laidOut;
    std::string displayed;  // a one-line label's tail truncation in its box ("" : as laid out)
  };
  const Row rows[] = {
      {"a usual text", usual, 1, LineBreakMode::TruncateTail, 300, usual, usual},
      {"3 MB on one line", big, 1, LineBreakMode::TruncateTail, 300, "S" + a(41) + ellipsis, "S" + a(32) + ellipsis},
      {"3 MB on one line, 100 wide", big, 1, LineBreakMode::TruncateTail, 100, "S" + a(15) + ellipsis,
       "S" + a(8) + ellipsis},
      {"3 MB on one line, 1000 wide", big, 1, LineBreakMode::TruncateTail, 1000, "S" + a(132) + ellipsis,
       "S" + a(114) + ellipsis},
      {"3 MB on two lines", big, 2, LineBreakMode::TruncateTail, 300, "S" + a(2 * 42 - 1) + ellipsis, ""},
      {"3 MB on three lines, 100 wide", big, 3, LineBreakMode::TruncateTail, 100, "S" + a(3 * 16 - 1) + ellipsis, ""},
      {"3 MB on any number of lines", big, 0, LineBreakMode::TruncateTail, 300,
       "S" + a(Label::kUnlimitedLines * 42 - 1) + ellipsis, ""},
      {"3 MB truncated at the head", big, 1, LineBreakMode::TruncateHead, 300, ellipsis + a(41) + "E", ""},
      {"3 MB truncated in the middle", big, 1, LineBreakMode::TruncateMiddle, 300,
       "S" + a(20) + ellipsis + a(20) + "E", ""},
      {"3 MB clipped", big, 1, LineBreakMode::Clip, 300, "S" + a(41), ""},
      {"a letter under 35,000 marks", marked, 1, LineBreakMode::TruncateTail, 300, kept + ellipsis, ""},
      {"the same wrapped on any number of lines", marked, 0, LineBreakMode::WordWrap, 300, kept, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto label = Label::create({0, 0, row.width, 20.0 * std::max(row.lines, 1)});
    label->setNumberOfLines(row.lines);
    label->setLineBreakMode(row.mode);
    label->setText(row.text);
    s.root->addSubview(label);
    m.longest = 0;
    const auto drawn = label->display();
    EXPECT_LE(m.longest, row.laidOut.size());
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_LE(drawn[0].text.size(), row.laidOut.size());
    EXPECT_EQ(label->text().size(), row.text.size());
    EXPECT_TRUE(label->laidOutText() == row.laidOut);
    if (!row.displayed.empty()) EXPECT_EQ(label->displayedText(), row.displayed);
    // Measured at its width, a label of more lines is as high and as wide as it was when each
    // line was laid out on kLineCharacters characters.
    const double maxW = row.lines == 1 ? 0 : row.width;
    m.longest = 0;
    const Size fits = label->sizeThatFits({row.width, 0});
    EXPECT_LE(m.longest, row.lines == 1 ? line + ellipsis.size() : row.laidOut.size());
    EXPECT_EQ(fits, m.fixed.boundingSize(label->laidOutText(maxW), label->font(), maxW, row.lines));
    if (row.lines > 1 && row.text == big)
      EXPECT_EQ(fits, m.fixed.boundingSize(cutAtTheMost(row.lines), label->font(), maxW, row.lines));
    label->removeFromSuperview();
  }

  // Shrunk to fit, a one-line label lays out what its smallest font could show; with no least
  // scale it could shrink to any size, and lays out kLineCharacters.
  for (double least : {0.5, 0.0}) {
    SCOPED_TRACE(least);
    auto label = Label::create({0, 0, 300, 20});
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumScaleFactor(least);
    label->setText(big);
    EXPECT_EQ(label->laidOutText(), least > 0 ? "S" + a(80) + ellipsis : cutAtTheMost(1));
  }

  // A text view keeps the whole text for editing and lays out the lines its box shows: 104
  // points of 14.4-point lines (the 12-point font), 8 of them and one more.
  const std::size_t shownLines = 9;
  const std::string views[] = {big, marked};
  for (const std::string& text : views) {
    SCOPED_TRACE(text.size());
    const std::size_t most = text == big ? shownLines * line : kept.size();
    auto tv = TextView::create({0, 0, 300, 120});
    s.root->addSubview(tv);
    tv->setText(text);
    m.longest = 0;
    ASSERT_TRUE(tv->becomeFirstResponder());
    EXPECT_TRUE(tv->caretRect());
    (void)tv->indexAtPoint({100, 60});
    tv->select(0, text.size());
    EXPECT_FALSE(tv->selectionRects().empty());
    EXPECT_LE(m.longest, most);
    EXPECT_EQ(tv->drawnText().size(), most);
    // Typing over the selection edits the whole text.
    EXPECT_TRUE(tv->insertText("b"));
    EXPECT_EQ(tv->text(), "b");
    tv->removeFromSuperview();
  }
}
