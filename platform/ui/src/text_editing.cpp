#include "plat/ui/text_editing.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <cstdint>
#include <cmath>
#include <string_view>

#include "plat/strings.h"

namespace plat::ui {

namespace {

// The code point at byte i and its length (a bad byte is one character of its own).
char32_t codePointAt(std::string_view s, std::size_t i, std::size_t& len) {
  auto b = static_cast<unsigned char>(s[i]);
  std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  len = 1;
  if (n == 0 || i + n > s.size()) return 0xFFFD;
  char32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < n; ++k) {
    auto c = static_cast<unsigned char>(s[i + k]);
    if ((c >> 6) != 2) return 0xFFFD;
    cp = (cp << 6) | (c & 0x3F);
  }
  len = n;
  return cp;
}

// Where the characters a reader sees begin (grapheme clusters, by the Unicode rules as ICU
// keeps them: a base with its combining marks, an emoji with its modifiers, variation selectors
// and joined emoji, a flag's two regional indicators, "\r\n"). One iterator a thread, opened
// once: opening one reads the rules.
struct CharacterBreaks {
  UBreakIterator* it = nullptr;
  CharacterBreaks() {
    UErrorCode status = U_ZERO_ERROR;
    it = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    if (U_FAILURE(status)) it = nullptr;
  }
  ~CharacterBreaks() {
    if (it) ubrk_close(it);
  }
  CharacterBreaks(const CharacterBreaks&) = delete;
  CharacterBreaks& operator=(const CharacterBreaks&) = delete;
};

// This thread's iterator; null when ICU could not open one.
UBreakIterator* characterBreaks() {
  thread_local CharacterBreaks breaks;
  return breaks.it;
}

// Calls `each` with every character boundary of s after its start, in order, up to s.size(),
// until it returns false. Bytes that are not UTF-8 stand for U+FFFD, a character of their own.
template <class Each>
void forEachCharacterBoundary(std::string_view s, Each each) {
  if (s.empty()) return;
  UBreakIterator* breaks = characterBreaks();
  UErrorCode status = U_ZERO_ERROR;
  UText text = UTEXT_INITIALIZER;
  // The iterator counts in int32_t: a longer text (never a field's) is told apart by code point.
  if (breaks && s.size() < static_cast<std::size_t>(INT32_MAX)) {
    utext_openUTF8(&text, s.data(), static_cast<int64_t>(s.size()), &status);
    ubrk_setUText(breaks, &text, &status);
  } else {
    status = U_UNSUPPORTED_ERROR;
  }
  if (U_SUCCESS(status)) {
    // The iterator's positions are byte offsets into the UTF-8 text.
    for (int32_t at = ubrk_next(breaks); at != UBRK_DONE; at = ubrk_next(breaks))
      if (!each(static_cast<std::size_t>(at))) break;
    // It keeps only a shallow copy of the text: leave it on nothing.
    UErrorCode unset = U_ZERO_ERROR;
    ubrk_setText(breaks, nullptr, 0, &unset);
  } else {
    for (std::size_t i = 0; i < s.size();) {
      std::size_t len = 1;
      codePointAt(s, i, len);
      i += len;
      if (!each(i)) break;
    }
  }
  utext_close(&text);
}

// Whether a position ends a character turns on the code point after it (and those before): this
// many bytes past a position are enough to judge it.
constexpr std::size_t kLookahead = 16;

// The longest prefix of s of at most n bytes that ends between characters; a long text is read
// only up to n and kLookahead bytes past it.
std::size_t characterPrefixLength(std::string_view s, std::size_t n) {
  if (n >= s.size()) return s.size();
  std::size_t last = 0;
  forEachCharacterBoundary(s.substr(0, n + kLookahead), [&](std::size_t at) {
    if (at > n) return false;
    last = at;
    return true;
  });
  return last;
}

// The longest prefix of s of at most n bytes that ends between characters. When the character
// the limit falls inside is itself longer than n, no such cut keeps any of it: that one is cut
// between its code points instead. Reads at most the first 2n and kLookahead bytes of s.
std::size_t cutLength(std::string_view s, std::size_t n) {
  if (n >= s.size()) return s.size();
  const std::size_t last = characterPrefixLength(s, n);
  // Where the character across the limit ends (or how far it was read).
  std::size_t next = last;
  forEachCharacterBoundary(s.substr(last, n + kLookahead), [&](std::size_t at) {
    next = last + at;
    return false;
  });
  if (next - last <= n) return last;
  std::size_t at = last;
  while (at < n) {
    std::size_t len = 1;
    codePointAt(s, at, len);
    if (at + len > n) break;
    at += len;
  }
  return at;
}

// Whether s[from, to) holds more than kMaxShownCodePoints code points (a bad byte is one).
bool overlong(std::string_view s, std::size_t from, std::size_t to) {
  if (to - from <= kMaxShownCodePoints) return false;
  std::size_t n = 0;
  for (std::size_t i = from; i < to; ++n) {
    if (n == kMaxShownCodePoints) return true;
    std::size_t len = 1;
    codePointAt(s, i, len);
    i += len;
  }
  return false;
}

// Where the first kMaxShownCodePoints code points from `from` end.
std::size_t afterShownCodePoints(std::string_view s, std::size_t from) {
  std::size_t i = from;
  for (std::size_t n = 0; n < kMaxShownCodePoints && i < s.size(); ++n) {
    std::size_t len = 1;
    codePointAt(s, i, len);
    i += len;
  }
  return i;
}

// How many bytes from one end of a text are read to find `characters` characters: each one
// that is kept is at most kMaxShownCodePoints code points of 4 bytes, and one more character
// and the lookahead decide where the last one ends.
std::size_t shownWindow(std::string_view s, std::size_t characters) {
  constexpr std::size_t kMostBytes = kMaxShownCodePoints * 4;
  if (characters >= s.size() / kMostBytes) return s.size();
  return std::min(s.size(), (characters + 1) * kMostBytes + kLookahead);
}

bool space(char32_t c) {
  return c == ' ' || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool punctuation(char32_t c) {
  if (c < 0x80) return c != '_' && ((c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
                                    (c >= 0x7B && c <= 0x7E));
  return (c >= 0x00A1 && c <= 0x00BF && c != 0x00AA && c != 0x00B2 && c != 0x00B3 && c != 0x00B5 && c != 0x00B9 &&
          c != 0x00BA) ||
         c == 0x00D7 || c == 0x00F7 || (c >= 0x2010 && c <= 0x205E) || (c >= 0x3001 && c <= 0x3003) ||
         (c >= 0x3008 && c <= 0x3011) || (c >= 0x3014 && c <= 0x301F) || c == 0x30FB || (c >= 0xFE10 && c <= 0xFE19) ||
         (c >= 0xFE30 && c <= 0xFE6B) || (c >= 0xFF01 && c <= 0xFF0F) || (c >= 0xFF1A && c <= 0xFF20) ||
         (c >= 0xFF3B && c <= 0xFF40) || (c >= 0xFF5B && c <= 0xFF65);
}

bool ideograph(char32_t c) {
  return (c >= 0x2E80 && c <= 0x2FDF) || (c >= 0x3005 && c <= 0x3007) || (c >= 0x3021 && c <= 0x3029) ||
         (c >= 0x3040 && c <= 0x30FF && c != 0x30FB) || (c >= 0x3100 && c <= 0x31FF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0x20000 && c <= 0x3134F);
}

}  // namespace

std::vector<std::size_t> characterBoundaries(std::string_view text) {
  std::vector<std::size_t> out{0};
  forEachCharacterBoundary(text, [&](std::size_t at) {
    out.push_back(at);
    return true;
  });
  return out;
}

ShownPart shownPrefix(std::string_view s, std::size_t characters) {
  if (s.empty()) return {0, true};
  if (characters == 0) return {0, false};
  // Past the window there is always a character too many or one too long (see shownWindow):
  // the iterator never reads a long text, or a long character, to its end.
  const std::size_t window = shownWindow(s, characters);
  ShownPart part{s.size(), true};
  std::size_t last = 0, count = 0;
  bool ended = false;
  forEachCharacterBoundary(s.substr(0, window), [&](std::size_t at) {
    if (overlong(s, last, at)) {
      part = {afterShownCodePoints(s, last), false};
      ended = true;
      return false;
    }
    last = at;
    if (++count == characters && at < s.size()) {
      part = {at, false};
      ended = true;
      return false;
    }
    return true;
  });
  if (!ended && window < s.size()) part = {last, false};
  return part;
}

ShownPart shownSuffix(std::string_view s, std::size_t characters) {
  if (s.empty()) return {0, true};
  if (characters == 0) return {0, false};
  std::size_t from = s.size() - shownWindow(s, characters);
  // The window starts on a code point; when that is inside the text it may be inside a
  // character, whose rest (the window's first piece) is left out.
  for (int k = 0; k < 3 && from > 0 && (static_cast<unsigned char>(s[from]) & 0xC0) == 0x80; ++k) --from;
  const std::vector<std::size_t> b = characterBoundaries(s.substr(from));
  const std::size_t first = from > 0 ? std::min<std::size_t>(1, b.size() - 1) : 0;
  std::size_t start = b.back(), count = 0;
  for (std::size_t i = b.size() - 1; i > first && count < characters; --i) {
    if (overlong(s, from + b[i - 1], from + b[i])) break;
    start = b[i - 1];
    ++count;
  }
  return {s.size() - (from + start), from + start == 0};
}

std::size_t TextEditing::lineCut(std::string_view text) { return cutLength(text, kMaxLineBytes); }

void TextEditing::setText(std::string text) {
  // One line keeps what fits in kMaxLineBytes (a copy, so a long text given is not held on to).
  if (!multiline_ && text.size() > kMaxLineBytes) text = text.substr(0, lineCut(text));
  text_ = std::move(text);
  rebuildBoundaries();
  anchor_ = caret_ = text_.size();
  clicks_ = 0;
}

void TextEditing::rebuildBoundaries() {
  boundaries_.clear();
  boundaries_.push_back(0);
  forEachCharacterBoundary(text_, [this](std::size_t at) {
    boundaries_.push_back(at);
    return true;
  });
}

void TextEditing::updateBoundaries(std::size_t from, std::size_t to, std::size_t inserted) {
  // Whether a place ends a character turns on the code point after it and those before, so the
  // boundaries before the last one before `from` stand (that one too may go: the change can
  // complete bytes that were not UTF-8 into a mark that joins it). Segmenting starts again at
  // the one before, as at the text's start: what follows a boundary reads the same whatever
  // came before it (a run of regional indicators breaks only after an even number of them).
  std::size_t keep = static_cast<std::size_t>(std::lower_bound(boundaries_.begin(), boundaries_.end(), from) - boundaries_.begin());
  keep = std::max<std::size_t>(keep, 2) - 1;
  const std::size_t start = boundaries_[keep - 1];
  // The boundaries after the change, where they were before it.
  const std::vector<std::size_t> after(std::lower_bound(boundaries_.begin(), boundaries_.end(), to), boundaries_.end());
  boundaries_.resize(keep);
  // Past the inserted text, the first boundary that was one before the change starts the same
  // characters as before: the rest moves by the change's length.
  const std::size_t end = from + inserted;
  auto was = after.begin();
  forEachCharacterBoundary(std::string_view(text_).substr(start), [&](std::size_t offset) {
    const std::size_t at = start + offset;
    if (at >= end) {
      const std::size_t old = at - end + to;
      while (was != after.end() && *was < old) ++was;
      if (was != after.end() && *was == old) {
        for (; was != after.end(); ++was) boundaries_.push_back(*was - to + end);
        return false;
      }
    }
    boundaries_.push_back(at);
    return true;
  });
}

std::size_t TextEditing::snap(std::size_t index) const {
  if (index >= text_.size()) return text_.size();
  auto it = std::upper_bound(boundaries_.begin(), boundaries_.end(), index);
  return *(it - 1);
}

std::size_t TextEditing::previousBoundary(std::size_t index) const {
  index = std::min(index, text_.size());
  auto it = std::lower_bound(boundaries_.begin(), boundaries_.end(), index);
  return it == boundaries_.begin() ? 0 : *(it - 1);
}

std::size_t TextEditing::nextBoundary(std::size_t index) const {
  auto it = std::upper_bound(boundaries_.begin(), boundaries_.end(), index);
  return it == boundaries_.end() ? text_.size() : *it;
}

int TextEditing::kindAt(std::size_t index) const {
  if (index >= text_.size()) return 0;
  std::size_t len = 1;
  const char32_t c = codePointAt(text_, index, len);
  if (secure_) return space(c) ? 0 : 3;
  if (space(c)) return 0;
  if (punctuation(c)) return 1;
  if (ideograph(c)) return 2;
  return 3;
}

std::size_t TextEditing::nextWordEnd(std::size_t index) const {
  if (secure_) return lineEnd(index);
  std::size_t i = snap(index);
  while (i < text_.size() && kindAt(i) < 2) i = nextBoundary(i);
  if (i >= text_.size()) return text_.size();
  const int kind = kindAt(i);
  while (i < text_.size() && kindAt(i) == kind) i = nextBoundary(i);
  return i;
}

std::size_t TextEditing::previousWordStart(std::size_t index) const {
  if (secure_) return lineStart(index);
  std::size_t i = snap(index);
  while (i > 0 && kindAt(previousBoundary(i)) < 2) i = previousBoundary(i);
  if (i == 0) return 0;
  const int kind = kindAt(previousBoundary(i));
  while (i > 0 && kindAt(previousBoundary(i)) == kind) i = previousBoundary(i);
  return i;
}

std::size_t TextEditing::lineStart(std::size_t index) const {
  if (!multiline_) return 0;
  index = snap(index);
  auto at = index == 0 ? std::string::npos : text_.rfind('\n', index - 1);
  return at == std::string::npos ? 0 : at + 1;
}

std::size_t TextEditing::lineEnd(std::size_t index) const {
  if (!multiline_) return text_.size();
  auto at = text_.find('\n', snap(index));
  if (at == std::string::npos) return text_.size();
  // A "\r\n" break ends the line before its "\r".
  return at > 0 && text_[at - 1] == '\r' ? at - 1 : at;
}

void TextEditing::select(std::size_t anchor, std::size_t caret) {
  anchor_ = snap(anchor);
  caret_ = snap(caret);
}

void TextEditing::moveTo(std::size_t index, bool extend) {
  caret_ = snap(index);
  if (!extend) anchor_ = caret_;
}

void TextEditing::selectWordAt(std::size_t index) {
  if (text_.empty()) return;
  std::size_t at = snap(index);
  if (at >= text_.size()) at = previousBoundary(at);
  if (secure_) {
    select(lineStart(at), lineEnd(at));
    return;
  }
  // A line break is a word of its own only at an empty line; after a word, the word.
  if (text_[at] == '\n' && at > 0 && text_[previousBoundary(at)] != '\n') at = previousBoundary(at);
  const int kind = kindAt(at);
  std::size_t from = at, to = nextBoundary(at);
  if (text_[at] != '\n') {
    while (from > 0 && text_[previousBoundary(from)] != '\n' && kindAt(previousBoundary(from)) == kind)
      from = previousBoundary(from);
    while (to < text_.size() && text_[to] != '\n' && kindAt(to) == kind) to = nextBoundary(to);
  }
  select(from, to);
}

void TextEditing::press(std::size_t index, double seconds) {
  const std::size_t at = snap(index);
  const bool again = clicks_ > 0 && seconds - lastPress_ <= kMultiClickInterval && seconds >= lastPress_ &&
                     at == lastPressAt_;
  clicks_ = again ? clicks_ % 3 + 1 : 1;
  lastPress_ = seconds;
  lastPressAt_ = at;
  if (clicks_ == 2) {
    selectWordAt(at);
  } else if (clicks_ == 3) {
    select(lineStart(at), lineEnd(at));
  } else {
    moveTo(at, false);
  }
}

void TextEditing::dragTo(std::size_t index) {
  // A hand that trembles within the word or line a multiple click selected keeps it.
  const std::size_t at = snap(index);
  if (clicks_ > 1 && at >= selectionStart() && at <= selectionEnd()) return;
  moveTo(at, true);
}

TextEdit TextEditing::insertion(const std::string& text) const {
  std::string with = str::validUtf8(text);
  if (!multiline_) {
    // One line: a pasted line break becomes a space (a "\r\n" one space).
    std::string flat;
    for (std::size_t i = 0; i < with.size(); ++i) {
      if (with[i] == '\r' && i + 1 < with.size() && with[i + 1] == '\n') continue;
      flat.push_back(with[i] == '\n' || with[i] == '\r' ? ' ' : with[i]);
    }
    with = std::move(flat);
    const std::size_t kept = text_.size() - (selectionEnd() - selectionStart());
    const std::size_t room = kept < kMaxLineBytes ? kMaxLineBytes - kept : 0;
    if (with.size() > room) {
      // Cut between characters as they read after the text before the selection: what comes
      // before can join the start of `with` (a flag's second half, a joined emoji).
      // A character longer than the whole limit is cut between its code points: joined holds
      // as much past the limit as the cut reads.
      const std::size_t from = selectionStart();
      const std::string joined =
          text_.substr(0, from) + with.substr(0, std::min(with.size(), room + from + room + kLookahead));
      const std::size_t end = cutLength(joined, from + room);
      with.resize(end > from ? end - from : 0);
    }
  }
  return {selectionStart(), selectionEnd(), std::move(with)};
}

std::optional<TextEdit> TextEditing::deletion(bool forward, bool word) const {
  if (hasSelection()) return TextEdit{selectionStart(), selectionEnd(), {}};
  if (forward) {
    if (caret_ >= text_.size()) return std::nullopt;
    return TextEdit{caret_, word ? nextWordEnd(caret_) : nextBoundary(caret_), {}};
  }
  if (caret_ == 0) return std::nullopt;
  return TextEdit{word ? previousWordStart(caret_) : previousBoundary(caret_), caret_, {}};
}

void TextEditing::apply(const TextEdit& e) {
  const std::size_t from = std::min(e.from, text_.size()), to = std::clamp(e.to, from, text_.size());
  text_.replace(from, to - from, e.with);
  updateBoundaries(from, to, e.with.size());
  anchor_ = caret_ = snap(from + e.with.size());
  clicks_ = 0;
}

TextRange TextEditing::utf16Range(std::size_t from, std::size_t to) const {
  auto units = [&](std::size_t a, std::size_t b) {
    std::size_t n = 0;
    for (std::size_t i = a; i < b && i < text_.size();) {
      std::size_t len = 1;
      n += codePointAt(text_, i, len) > 0xFFFF ? 2 : 1;
      i += len;
    }
    return n;
  };
  return {units(0, from), units(from, to)};
}

TextEditing::KeyResult TextEditing::key(EditKey key, unsigned modifiers, Clipboard& clipboard) {
  const bool shift = modifiers & EditModifier::Shift, control = modifiers & EditModifier::Control;
  KeyResult r{true, std::nullopt};
  // A key between two clicks makes the second a click of its own.
  clicks_ = 0;
  switch (key) {
    case EditKey::Left:
    case EditKey::Right: {
      const bool left = key == EditKey::Left;
      if (hasSelection() && !shift && !control) {
        // An arrow without Shift ends the selection at its side.
        moveTo(left ? selectionStart() : selectionEnd(), false);
      } else if (control) {
        moveTo(left ? previousWordStart(caret_) : nextWordEnd(caret_), shift);
      } else {
        moveTo(left ? previousBoundary(caret_) : nextBoundary(caret_), shift);
      }
      break;
    }
    case EditKey::Home:
      moveTo(control ? 0 : lineStart(caret_), shift);
      break;
    case EditKey::End:
      moveTo(control ? text_.size() : lineEnd(caret_), shift);
      break;
    case EditKey::Backspace:
      r.edit = deletion(false, control);
      break;
    case EditKey::Delete:
      if (shift && !control) return this->key(EditKey::X, EditModifier::Control, clipboard);
      r.edit = deletion(true, control);
      break;
    case EditKey::Insert:
      if (control && !shift) return this->key(EditKey::C, EditModifier::Control, clipboard);
      if (shift && !control) return this->key(EditKey::V, EditModifier::Control, clipboard);
      r.handled = false;
      break;
    case EditKey::A:
    case EditKey::C:
    case EditKey::X:
    case EditKey::V:
      if (!control) {
        r.handled = false;
        break;
      }
      if (key == EditKey::A) {
        selectAll();
      } else if (key == EditKey::V) {
        if (auto pasted = clipboard.read(); pasted && !pasted->empty()) r.edit = insertion(*pasted);
      } else if (hasSelection() && !secure_) {
        // Nothing selected copies nothing: the clipboard keeps what it had.
        clipboard.write(selectedText());
        if (key == EditKey::X) r.edit = TextEdit{selectionStart(), selectionEnd(), {}};
      }
      break;
  }
  return r;
}

}  // namespace plat::ui
