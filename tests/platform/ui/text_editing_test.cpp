// The editing model of text inputs, without views: key sequences and pointer presses against
// the text and selection they leave. States are written with "|" for the caret and "^" for the
// anchor of a selection ("ab^cd|": "cd" selected, the caret after it).
#include "plat/ui/text_editing.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using plat::ui::Clipboard;
using plat::ui::EditKey;
using plat::ui::TextEditing;
namespace Mod = plat::ui::EditModifier;

// Keeps the clipboard text in memory; an empty optional stands for an empty clipboard, and each
// key case compares it before and after its steps.
struct FakeClipboard : Clipboard {
  std::optional<std::string> text;
  std::optional<std::string> read() const override { return text; }
  void write(const std::string& t) override { text = t; }
};

// "ab^cd|" → text "abcd", anchor 2, caret 4.
void load(TextEditing& e, const std::string& state) {
  std::string text;
  std::size_t caret = std::string::npos, anchor = std::string::npos;
  // The markers are not characters: each records the byte count collected so far, so in "ab^cd|"
  // the anchor is 2 and the caret is 4.
  for (char c : state) {
    if (c == '|') {
      caret = text.size();
    } else if (c == '^') {
      anchor = text.size();
    } else {
      text.push_back(c);
    }
  }
  // Without "|" the caret goes to the end; without "^" the anchor equals the caret, so "a|bc"
  // loads as text "abc" with anchor 1, caret 1 and no selection.
  e.setText(text);
  if (caret == std::string::npos) caret = text.size();
  e.select(anchor == std::string::npos ? caret : anchor, caret);
}

// Writes "^" before "|" only while there is a selection, and the loop runs to t.size() inclusive
// so that a caret at the end is shown; anchor 2 and caret 4 over "abcd" give "ab^cd|".
std::string show(const TextEditing& e) {
  std::string out;
  const std::string& t = e.text();
  for (std::size_t i = 0; i <= t.size(); ++i) {
    if (e.hasSelection() && i == e.anchor()) out += '^';
    if (i == e.caret()) out += '|';
    if (i < t.size()) out += t[i];
  }
  return out;
}

// One step: "C-S-Left" (Ctrl, Shift, key) or "+text" (typed).
void step(TextEditing& e, const std::string& s, Clipboard& clipboard) {
  // A leading "+" types the rest as text through insertion and apply, so "+\n" types a line break.
  if (s[0] == '+') {
    e.apply(e.insertion(s.substr(1)));
    return;
  }
  unsigned mods = 0;
  std::string name = s;
  // Prefixes are peeled one at a time, so "C-S-Left" gives Control|Shift and the name "Left"; any
  // letter other than C counts as Shift. The size check leaves a one-letter key such as "a" unread
  // as a prefix.
  while (name.size() > 2 && name[1] == '-') {
    mods |= name[0] == 'C' ? Mod::Control : Mod::Shift;
    name = name.substr(2);
  }
  const std::vector<std::pair<std::string, EditKey>> keys{
      {"Left", EditKey::Left}, {"Right", EditKey::Right},   {"Home", EditKey::Home}, {"End", EditKey::End},
      {"BS", EditKey::Backspace}, {"Del", EditKey::Delete}, {"Ins", EditKey::Insert}, {"a", EditKey::A},
      {"c", EditKey::C},       {"x", EditKey::X},           {"v", EditKey::V}};
  for (const auto& [n, k] : keys) {
    if (n != name) continue;
    // The returned edit is applied here, the same way as for typed text; a key may be handled
    // without returning an edit.
    auto r = e.key(k, mods, clipboard);
    ASSERT_TRUE(r.handled) << s;
    if (r.edit) e.apply(*r.edit);
    return;
  }
  // A name missing from the table fails the test instead of being skipped.
  FAIL() << "unknown step " << s;
}

// clipboardBefore seeds the FakeClipboard and clipboardAfter is what it must hold once the steps
// are done; both default to empty.
struct KeyCase {
  const char* name;
  bool multiline, secure;
  std::string start;
  std::vector<std::string> steps;
  std::string want;
  std::optional<std::string> clipboardBefore = std::nullopt, clipboardAfter = std::nullopt;
};

TEST(TextEditingTest, KeySequencesLeaveTheTextAndSelection) {
  const std::vector<KeyCase> cases{
      {"typing after select-all replaces the text", false, false, "demo|", {"C-a", "+x"}, "x|"},
      {"select-all then typing again, in Chinese", false, false, "你好|", {"C-a", "+再见"}, "再见|"},
      {"Shift+Home selects back to the start", false, false, "demo|", {"S-Home"}, "|demo^"},
      {"Shift+End from the start", false, false, "|demo", {"Right", "S-End"}, "d^emo|"},
      {"an arrow ends a selection at its side", false, false, "a^bc|", {"Left"}, "a|bc"},
      {"and the other side", false, false, "a|bc^", {"Right"}, "abc|"},
      {"Shift+arrows grow and shrink", false, false, "ab|cd", {"S-Right", "S-Right", "S-Left"}, "ab^c|d"},
      {"Ctrl+arrows by word", false, false, "abc def|", {"C-Left"}, "abc |def"},
      {"Ctrl+Left twice", false, false, "abc def|", {"C-Left", "C-Left"}, "|abc def"},
      {"Ctrl+Right to the word's end", false, false, "|abc, def", {"C-Right", "C-Right"}, "abc, def|"},
      {"Ctrl+Shift+Left selects a word", false, false, "hello world|", {"C-S-Left"}, "hello |world^"},
      {"Chinese words end at punctuation", false, false, "你好世界，再见|", {"C-Left"}, "你好世界，|再见"},
      {"and the next word back", false, false, "你好世界，再见|", {"C-Left", "C-Left"}, "|你好世界，再见"},
      {"an arrow steps over one Chinese character", false, false, "你|好", {"Right"}, "你好|"},
      {"Shift+Left selects one Chinese character", false, false, "你好|", {"S-Left"}, "你|好^"},
      {"Backspace takes a skin-toned emoji whole", false, false, "a\U0001F44D\U0001F3FD|", {"BS"}, "a|"},
      {"a letter with its combining mark is one", false, false, "e\u0301|", {"Left"}, "|e\u0301"},
      {"a flag is one", false, false, "\U0001F1E8\U0001F1F3\U0001F1EF\U0001F1F5|", {"Left"},
       "\U0001F1E8\U0001F1F3|\U0001F1EF\U0001F1F5"},
      {"Backspace deletes the selection", false, false, "a^bc|d", {"BS"}, "a|d"},
      {"Delete deletes forward", false, false, "|abc", {"Del"}, "|bc"},
      {"Delete at the end does nothing", false, false, "abc|", {"Del"}, "abc|"},
      {"Ctrl+Backspace deletes a word", false, false, "abc def|", {"C-BS"}, "abc |"},
      {"Ctrl+Delete deletes up to the word's end", false, false, "|abc def", {"C-Del"}, "| def"},
      {"Home and End on one line", false, false, "ab|cd", {"Home", "+x", "End", "+y"}, "xabcdy|"},
      {"Home and End keep to the line", true, false, "ab\ncd|\nef", {"Home"}, "ab\n|cd\nef"},
      {"End before the line break", true, false, "ab\n|cd\nef", {"End"}, "ab\ncd|\nef"},
      {"Shift+Home on the second line", true, false, "ab\ncd|", {"S-Home"}, "ab\n|cd^"},
      {"Ctrl+Home and Ctrl+End go to the text's ends", true, false, "ab\nc|d\nef", {"C-Home", "+x", "C-End", "+y"},
       "xab\ncd\nefy|"},
      {"Return replaces the selection", true, false, "ab^cd|", {"+\n"}, "ab\n|"},
      {"copy, move, paste", false, false, "hello|", {"S-Home", "C-c", "End", "+ ", "C-v"}, "hello hello|",
       std::nullopt, "hello"},
      {"cut takes the selection out", false, false, "hello world|", {"C-S-Left", "C-x"}, "hello |", std::nullopt,
       "world"},
      {"paste replaces the selection", false, false, "a^bc|d", {"C-v"}, "a你好|d", "你好", "你好"},
      {"a pasted line break is a space in one line", false, false, "|", {"C-v"}, "a b c|", "a\nb\r\nc", "a\nb\r\nc"},
      {"but stays in many lines", true, false, "|", {"C-v"}, "a\nb|", "a\nb", "a\nb"},
      {"copy with nothing selected keeps the clipboard", false, false, "abc|", {"C-c", "C-x"}, "abc|", "keep", "keep"},
      {"Shift+Delete cuts, Shift+Insert pastes", false, false, "ab^cd|", {"S-Del", "Home", "S-Ins"}, "cd|ab", std::nullopt,
       "cd"},
      {"Ctrl+Insert copies", false, false, "^ab|", {"C-Ins"}, "^ab|", std::nullopt, "ab"},
      {"a password copies nothing", false, true, "pass|", {"C-a", "C-c"}, "^pass|", "keep", "keep"},
      {"nor cuts", false, true, "^pass|", {"C-x", "S-Del"}, "^pass|", "keep", "keep"},
      {"its words are not told apart", false, true, "ab.cd|", {"C-Left"}, "|ab.cd"},
      {"but it is replaced by typing", false, true, "pass|", {"C-a", "+x"}, "x|"},
  };
  // Each case gets a fresh editor and clipboard, so nothing carries over from one row to the next.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextEditing e(c.multiline);
    e.setSecure(c.secure);
    load(e, c.start);
    FakeClipboard clipboard;
    clipboard.text = c.clipboardBefore;
    for (const auto& s : c.steps) step(e, s, clipboard);
    EXPECT_EQ(show(e), c.want);
    EXPECT_EQ(clipboard.text, c.clipboardAfter);
  }
}

// A plain A, Shift+V and a plain Insert are not editing shortcuts: they come back unhandled and
// leave the text and caret as they were.
TEST(TextEditingTest, KeysThatAreNotEditingKeysAreLeftToOthers) {
  TextEditing e;
  e.setText("abc");
  FakeClipboard clipboard;
  EXPECT_FALSE(e.key(EditKey::A, 0, clipboard).handled);
  EXPECT_FALSE(e.key(EditKey::V, Mod::Shift, clipboard).handled);
  EXPECT_FALSE(e.key(EditKey::Insert, 0, clipboard).handled);
  EXPECT_EQ(show(e), "abc|");
}

// presses are byte positions paired with timestamps in seconds; dragTo, when set, drags from the
// last press.
struct PointerCase {
  const char* name;
  std::string text;
  std::vector<std::pair<std::size_t, double>> presses;  // position, seconds
  std::optional<std::size_t> dragTo = std::nullopt;
  std::string want;
};

TEST(TextEditingTest, PressesAndDragsSelect) {
  const std::string chinese = "你好，世界";  // three bytes a character
  // Clicks 0.3 s or less apart count as one multi-click here, while 0.8 s apart does not. In the
  // last case byte 4 snaps back to 3, the start of 好, and byte 11 snaps back to 9, the start of 世,
  // which gives anchor 3 and caret 9.
  const std::vector<PointerCase> cases{
      {"a press places the caret", "hello world", {{2, 0}}, std::nullopt, "he|llo world"},
      {"a drag selects from the press", "hello world", {{2, 0}}, 8, "he^llo wo|rld"},
      {"backwards too", "hello world", {{8, 0}}, 2, "he|llo wo^rld"},
      {"a double click selects the word", "hello world", {{7, 0}, {7, 0.3}}, std::nullopt, "hello ^world|"},
      {"a slow second click only places the caret", "hello world", {{7, 0}, {7, 0.8}}, std::nullopt, "hello w|orld"},
      {"a triple click selects the line", "hello world", {{7, 0}, {7, 0.2}, {7, 0.4}}, std::nullopt, "^hello world|"},
      {"a trembling drag keeps the double click's word", "hello world", {{7, 0}, {7, 0.3}}, 8, "hello ^world|"},
      {"a double click on Chinese selects the run of characters", chinese, {{3, 0}, {3, 0.2}}, std::nullopt,
       "^你好|，世界"},
      {"a position inside a character falls back to its start", chinese, {{4, 0}}, 11, "你^好，|世界"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TextEditing e;
    e.setText(c.text);
    for (auto [at, t] : c.presses) e.press(at, t);
    if (c.dragTo) e.dragTo(*c.dragTo);
    EXPECT_EQ(show(e), c.want);
  }
}

TEST(TextEditingTest, ChangesAreOfferedInUtf16UnitsAndPositionsNeverSplitACharacter) {
  TextEditing e;
  e.setText("\U0001F44D你a");  // 2 + 1 + 1 units
  // Replacing all 8 bytes is reported as the UTF-16 range {0, 4}: two units for the emoji and one
  // each for 你 and a.
  e.select(0, e.text().size());
  auto edit = e.insertion("x");
  EXPECT_EQ(e.utf16Range(edit), (plat::ui::TextRange{0, 4}));
  e.moveTo(e.text().size(), false);
  // Backspace at the end removes only a, which starts at unit 3 and is one unit long.
  auto back = e.deletion(false);
  ASSERT_TRUE(back);
  EXPECT_EQ(e.utf16Range(*back), (plat::ui::TextRange{3, 1}));
  // Every boundary starts a whole character; a byte inside one snaps back to its start.
  EXPECT_EQ(e.boundaries(), (std::vector<std::size_t>{0, 4, 7, 8}));
  // Byte 5 lies inside 你, which starts at byte 4 and ends before byte 7, so it snaps to 4.
  EXPECT_EQ(e.snap(5), 4u);
  // Both ends fall inside characters: 2 snaps to 0 and 6 snaps to 4, so only the emoji is
  // selected, which is units {0, 2}.
  e.select(2, 6);
  EXPECT_EQ(e.selectedText(), "\U0001F44D");
  EXPECT_EQ(e.selectedRange(), (plat::ui::TextRange{0, 2}));
}

}  // namespace
