#pragma once
// The editing state of a text input, without any view: the text, a selection (anchor and
// caret), moves by character, word and line, selection by pointer (press, drag, double and
// triple click) and what the editing keys of a desktop keyboard do (arrows, Home/End,
// Backspace/Delete, Ctrl+A/C/X/V and the Insert variants). The one-line field and the
// multi-line view both keep one, so the rules are the same in both and testable without views.
//
// Positions are byte offsets into the UTF-8 text and always lie on character boundaries: a
// character here is what a reader sees as one (a base letter with its combining marks, an emoji
// with its modifiers and joiners, a flag), so no move, selection or deletion ever splits one.
// Changes of the text are proposed, not made: the owner asks its delegate about the change's
// range (in UTF-16 units, as delegates count) and applies it only when allowed.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat::ui {

// Text range in UTF-16 units, as the delegate questions count.
struct TextRange {
  std::size_t location = 0, length = 0;
  bool operator==(const TextRange&) const = default;
};

// The keys that edit rather than type.
enum class EditKey { Left, Right, Home, End, Backspace, Delete, Insert, A, C, X, V };
namespace EditModifier {
constexpr unsigned Shift = 1, Control = 2;
}

// Where copied text goes and pasted text comes from (the desktop's clipboard in the app).
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual std::optional<std::string> read() const = 0;
  virtual void write(const std::string& text) = 0;
};

// A proposed change: the bytes [from, to) replaced by `with`.
struct TextEdit {
  std::size_t from = 0, to = 0;
  std::string with;
  bool operator==(const TextEdit&) const = default;
};

// Where the characters of a text begin, as a reader sees them (see above): 0 first, its size last.
std::vector<std::size_t> characterBoundaries(std::string_view text);

// A character laid out for showing keeps at most this many code points. No writing system
// needs more (a letter with its marks, an emoji sequence with skin tones and joiners); a letter
// under thousands of marks costs seconds to segment and shape, and its marks stack out of any
// box.
inline constexpr std::size_t kMaxShownCodePoints = 32;

// The start of a text that is laid out to show it: at most `characters` characters, ending
// between two of them. A character longer than kMaxShownCodePoints is kept to that many code
// points and ends the part. However long the text (or a character of it), reads no more than
// the longest `characters` + 1 such characters could take.
struct ShownPart {
  std::size_t bytes = 0;  // the part's length
  bool whole = true;      // whether the part is all of the text
};
ShownPart shownPrefix(std::string_view text, std::size_t characters);
// The same from the end: the last `characters` characters at most, starting between two of
// them and after any character longer than kMaxShownCodePoints. `bytes` is the part's length
// (it starts that many bytes before the text's end).
ShownPart shownSuffix(std::string_view text, std::size_t characters);

class TextEditing {
 public:
  // Two clicks within this many seconds at the same place make a double click.
  static constexpr double kMultiClickInterval = 0.5;

  explicit TextEditing(bool multiline = false) : multiline_(multiline) {}

  const std::string& text() const { return text_; }
  // Replaces the text; the caret goes to its end with nothing selected. A one-line text keeps
  // what fits in kMaxLineBytes, cut between characters.
  void setText(std::string text);
  bool isMultiline() const { return multiline_; }
  // A secure (password) text: nothing is copied or cut out of it, and words are not told apart.
  bool isSecure() const { return secure_; }
  void setSecure(bool s) { secure_ = s; }

  std::size_t anchor() const { return anchor_; }
  std::size_t caret() const { return caret_; }
  std::size_t selectionStart() const { return std::min(anchor_, caret_); }
  std::size_t selectionEnd() const { return std::max(anchor_, caret_); }
  bool hasSelection() const { return anchor_ != caret_; }
  std::string selectedText() const { return text_.substr(selectionStart(), selectionEnd() - selectionStart()); }
  // The selection in UTF-16 units.
  TextRange selectedRange() const { return utf16Range(selectionStart(), selectionEnd()); }

  // Selects from anchor to caret (each moved back onto a character boundary).
  void select(std::size_t anchor, std::size_t caret);
  // The caret to `index`; with `extend` the anchor stays, so the selection grows or shrinks.
  void moveTo(std::size_t index, bool extend);
  void selectAll() { select(0, text_.size()); }
  // The word (or run of spaces, or of punctuation) the character at `index` belongs to.
  void selectWordAt(std::size_t index);

  // The pointer: a press at a text position (a second press soon after at the same place
  // selects the word there, a third the whole line) and a drag to another position.
  void press(std::size_t index, double seconds);
  void dragTo(std::size_t index);

  // What an editing key does with these modifiers: a move or a selection is made at once, a
  // change of text is returned to be asked about and applied. False: not an editing key here.
  struct KeyResult {
    bool handled = false;
    std::optional<TextEdit> edit;
  };
  KeyResult key(EditKey key, unsigned modifiers, Clipboard& clipboard);

  // A one-line text holds at most this many bytes: what is set, typed or pasted past it is cut
  // between characters; only a character that is itself longer than the limit is cut between
  // its code points, so that a cut never leaves less than its whole characters allow.
  static constexpr std::size_t kMaxLineBytes = 64 * 1024;
  // How many bytes of the start of `text` a one-line text keeps (all of it up to the limit).
  static std::size_t lineCut(std::string_view text);
  // Typing or pasting `text`: it replaces the selection. Bytes that are not UTF-8 come in as
  // U+FFFD; a one-line text takes line breaks as spaces and keeps of `text` what fits in
  // kMaxLineBytes (cut between characters).
  TextEdit insertion(const std::string& text) const;
  // Backspace (or Delete when forward), a word at a time with `word`: the selection when there
  // is one; none when nothing is there to delete.
  std::optional<TextEdit> deletion(bool forward, bool word = false) const;
  // Makes the change; the caret goes after the inserted text.
  void apply(const TextEdit& edit);
  // A change's range in UTF-16 units.
  TextRange utf16Range(const TextEdit& e) const { return utf16Range(e.from, e.to); }
  TextRange utf16Range(std::size_t from, std::size_t to) const;

  // Character boundaries, in order: 0, …, text().size().
  const std::vector<std::size_t>& boundaries() const { return boundaries_; }
  // The boundary at or before `index`.
  std::size_t snap(std::size_t index) const;
  std::size_t previousBoundary(std::size_t index) const;
  std::size_t nextBoundary(std::size_t index) const;
  // Word moves: back to the start of the word before, on to the end of the word after.
  std::size_t previousWordStart(std::size_t index) const;
  std::size_t nextWordEnd(std::size_t index) const;
  // The start and end of the line (between line breaks) `index` is on.
  std::size_t lineStart(std::size_t index) const;
  std::size_t lineEnd(std::size_t index) const;

 private:
  // The kind of the character starting at a boundary: 0 space, 1 punctuation, 2 ideograph or
  // kana or hangul, 3 other (letters, digits).
  int kindAt(std::size_t index) const;
  void rebuildBoundaries();
  // After the bytes [from, to) were replaced by `inserted` bytes: segments the text again only
  // from a little before the change until it meets the old boundaries again.
  void updateBoundaries(std::size_t from, std::size_t to, std::size_t inserted);

  std::string text_;
  std::vector<std::size_t> boundaries_{0};
  std::size_t anchor_ = 0, caret_ = 0;
  bool multiline_ = false, secure_ = false;
  // The last press, for double and triple clicks.
  double lastPress_ = -1;
  std::size_t lastPressAt_ = 0;
  int clicks_ = 0;
};

}  // namespace plat::ui
