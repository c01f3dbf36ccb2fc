/*
 * Implements the basic controls: target–action dispatch and touch tracking in Control, plus
 * labels, image views, buttons, text fields, text views, switches, sliders, progress bars,
 * spinners, toolbars and blur views. Control turns touches into control events and sends them to
 * registered actions; subclasses hook in through the begin, continue and end tracking methods and
 * through touchUpInside and stateDidChange. Label, TextField and TextView each cache a layout of
 * only the start of their text, keyed on the inputs it depends on, so long texts are never
 * measured whole. Caret, selection and hit-testing geometry all come from those caches.
 */
#include "plat/ui/controls.h"

#include <algorithm>
#include <cmath>

#include "plat/context.h"
#include "plat/json.h"
#include "plat/strings.h"
#include "plat/ui/gesture.h"
#include "plat/ui/runtime.h"

namespace plat::ui {

namespace {
// Every measurement in this file goes through the current runtime's text measurer.
const TextMeasurer& measurer() { return Runtime::current().textMeasurer(); }

// Height sent with keyboard notifications: 320 on a pad profile, otherwise 336 when the safe area
// has a bottom inset and 216 when it has none.
double keyboardHeight() {
  auto& p = plat::Context::current().profile();
  if (p.pad) return 320;
  return p.safeArea.bottom > 0 ? 336 : 216;
}

// The length of the code point at s[i], read as decodeUtf8 reads it: a bad byte is one of its own.
std::size_t codePointLength(const std::string& s, std::size_t i) {
  // Only the lead byte's top bits decide the expected length; a continuation byte or an invalid
  // lead byte gives 0.
  const auto b = static_cast<unsigned char>(s[i]);
  // For example 0x41 gives 1, 0xC3 (top three bits 110) gives 2, 0xE2 (top four bits 1110) gives 3
  // and 0xF0 (top five bits 11110) gives 4.
  const std::size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  // An invalid lead byte, or a sequence cut off by the end of the string, counts as a single byte,
  // so a walk over the string always moves forward.
  if (n == 0 || i + n > s.size()) return 1;
  // Each following byte must have the form 10xxxxxx; if one does not, only the lead byte is
  // consumed and the next byte is read on its own.
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return 1;
  return n;
}

// Where the code points of s[from, to) start.
std::vector<std::size_t> codePointStarts(const std::string& s, std::size_t from = 0,
                                         std::size_t to = std::string::npos) {
  // A start at or past the end gives an empty list; a code point that starts before `to` is kept
  // even when its bytes run past it.
  to = std::min(to, s.size());
  std::vector<std::size_t> starts;
  for (std::size_t i = from; i < to; i += codePointLength(s, i)) starts.push_back(i);
  return starts;
}

// Where the shown part of a one-line text ends: at its end, or after the first
// kMaxShownCodePoints code points of its first character longer than that (as shownPrefix).
std::size_t shownEnd(const TextEditing& e) {
  // A character no longer than kMaxShownCodePoints bytes cannot hold more code points than that,
  // so it is skipped without being decoded.
  const auto& b = e.boundaries();
  for (std::size_t i = 0; i + 1 < b.size(); ++i) {
    if (b[i + 1] - b[i] <= kMaxShownCodePoints) continue;
    const std::vector<std::size_t> starts = codePointStarts(e.text(), b[i], b[i + 1]);
    // If the limit were 3 and a character began at byte 10 with five 2-byte code points, the
    // starts would be 10, 12, 14, 16 and 18, and the end would be 16.
    if (starts.size() > kMaxShownCodePoints) return starts[kMaxShownCodePoints];
  }
  // No character is too long, so the whole text shows.
  return e.text().size();
}

// Posts with a null sender and a fixed duration of 0.25, so observers see the same payload for
// showing and for hiding.
void postKeyboard(const char* name) {
  plat::Context::current().notifications().post(name, nullptr,
                                                plat::Json{{"height", keyboardHeight()}, {"duration", 0.25}});
}
}  // namespace

// Control ---------------------------------------------------------------------------------------

void Control::addTarget(const std::shared_ptr<plat::Object>& target, Action action, unsigned events) {
  // An empty action is dropped, so every stored entry can be called.
  if (!action) return;
  // Besides the target, this records whether one was given and its raw address. hasTarget tells
  // "no target" apart from "target destroyed", and the address lets removeTarget match an entry
  // after its target has expired.
  targets_.push_back({static_cast<bool>(target), target, target.get(), std::move(action), events});
}

void Control::addAction(unsigned events, std::function<void()> action) {
  if (!action) return;
  // The wrapper ignores the sender argument and is stored without a target, so it runs for as long
  // as it stays registered.
  addTarget(nullptr, [action = std::move(action)](const std::shared_ptr<plat::Object>&) { action(); }, events);
}

// A null target matches every entry. Events 0 clears all of an entry's bits; otherwise only the
// given bits are cleared. For example, removing TouchDown from an entry registered for
// TouchDown|TouchUpInside leaves it registered for TouchUpInside.
void Control::removeTarget(const plat::Object* target, unsigned events) {
  for (auto& t : targets_) {
    if (target && t.address != target) continue;
    t.events &= events == 0 ? 0u : ~events;
  }
  // Entries left with no events are dropped here, after the loop, so no iterator is invalidated
  // while matching.
  targets_.erase(std::remove_if(targets_.begin(), targets_.end(), [](const Target& t) { return t.events == 0; }),
                 targets_.end());
}

void Control::sendActionsForControlEvents(unsigned events) {
  // Holding a strong reference keeps the control alive if an action removes it.
  auto self = shared_from_this();
  // Iterating over a copy lets actions add or remove targets safely. An entry removed during
  // dispatch still fires in this round, and one added during dispatch waits for the next.
  auto copy = targets_;
  for (auto& t : copy) {
    if (!(t.events & events)) continue;
    // An entry whose target has been destroyed is skipped but not pruned; entries without a target
    // always run.
    if (t.hasTarget && t.target.expired()) continue;
    t.action(self);
  }
}

std::size_t Control::actionCount(unsigned events) const {
  // Counts every entry that shares any bit with events, including entries whose targets have
  // expired.
  return static_cast<std::size_t>(
      std::count_if(targets_.begin(), targets_.end(), [&](const Target& t) { return (t.events & events) != 0; }));
}

void Control::setEnabled(bool e) {
  // Setting the same value again neither redraws nor calls the stateDidChange hook; Button
  // overrides that hook to refresh its content.
  if (enabled_ == e) return;
  enabled_ = e;
  noteDrawnChange();
  stateDidChange();
}
void Control::setSelected(bool s) {
  if (selected_ == s) return;
  selected_ = s;
  noteDrawnChange();
  stateDidChange();
}
void Control::setHighlighted(bool h) {
  if (highlighted_ == h) return;
  highlighted_ = h;
  noteDrawnChange();
  stateDidChange();
}

unsigned Control::state() const {
  // Normal is the base value, and each flag that applies is ORed onto it.
  unsigned s = ControlState::Normal;
  if (highlighted_) s |= ControlState::Highlighted;
  if (!enabled_) s |= ControlState::Disabled;
  if (selected_) s |= ControlState::Selected;
  return s;
}

void Control::touchesBegan(const Touch& t) {
  // A disabled control ignores the whole touch: touching_ stays false, so moves and ends are
  // ignored as well.
  if (!enabled_) return;
  // The reference keeps the control alive through actions that might release it.
  auto keep = shared_from_this();
  touching_ = true;
  touchInside_ = true;
  setHighlighted(true);
  // The subclass decides whether to keep tracking; its answer gates continue and end tracking, and
  // TouchDown is sent only after it has answered.
  tracking_ = beginTrackingWithTouch(t);
  sendActionsForControlEvents(ControlEvent::TouchDown);
}

void Control::touchesMoved(const Touch& t) {
  if (!touching_) return;
  auto keep = shared_from_this();
  // The hit area is the bounds grown by 70 points on each side, so a finger that drifts a little
  // off the control still counts as inside.
  touchInside_ = bounds().insetBy(-70, -70).contains(t.locationIn(this));
  setHighlighted(touchInside_);
  // Once continueTrackingWithTouch returns false, tracking stays off for the rest of the touch.
  if (tracking_) tracking_ = continueTrackingWithTouch(t);
  sendActionsForControlEvents(touchInside_ ? ControlEvent::TouchDragInside : ControlEvent::TouchDragOutside);
}

void Control::touchesEnded(const Touch& t) {
  if (!touching_) return;
  auto keep = shared_from_this();
  // touching_ is cleared before any callback runs, so touch calls made during the actions below
  // are ignored.
  touching_ = false;
  touchInside_ = bounds().insetBy(-70, -70).contains(t.locationIn(this));
  if (tracking_) endTrackingWithTouch(t);
  tracking_ = false;
  setHighlighted(false);
  if (touchInside_) {
    // The touchUpInside hook runs before the actions, so they see its result (for example, a
    // switch that has already flipped).
    touchUpInside();
    sendActionsForControlEvents(ControlEvent::TouchUpInside | ControlEvent::PrimaryActionTriggered);
  } else {
    sendActionsForControlEvents(ControlEvent::TouchUpOutside);
  }
}

void Control::touchesCancelled(const Touch&) {
  // A cancelled touch does no inside test and never triggers the primary action.
  if (!touching_) return;
  auto keep = shared_from_this();
  touching_ = false;
  if (tracking_) cancelTrackingWithEvent();
  tracking_ = false;
  setHighlighted(false);
  sendActionsForControlEvents(ControlEvent::TouchCancel);
}

// Label -------------------------------------------------------------------------------------------

Label::Label() { setUserInteractionEnabled(false); }

// The frame is set after construction, once the label is owned by a shared_ptr.
std::shared_ptr<Label> Label::create(Rect frame) {
  auto l = std::make_shared<Label>();
  l->setFrame(frame);
  return l;
}

void Label::setText(std::string t) {
  // The same text again changes nothing: no frame, no layout.
  if (t == text_) return;
  text_ = std::move(t);
  // Clearing the cache makes laidOutText rebuild from the new text.
  laidOut_.made = false;
  setNeedsDisplay();
  // The superview is asked to lay out again because the label's fitting size may have changed.
  if (auto s = superview()) s->setNeedsLayout();
}
void Label::setFont(Font f) {
  if (f == font_) return;
  font_ = f;
  setNeedsDisplay();
}
void Label::setTextColor(Color c) {
  if (textColor_ == c) return;
  textColor_ = c;
  setNeedsDisplay();
}
void Label::setTextAlignment(TextAlignment a) {
  if (alignment_ == a) return;
  alignment_ = a;
  setNeedsDisplay();
}
void Label::setNumberOfLines(int n) {
  // A negative count is stored as 0, which laidOutText treats as kUnlimitedLines. The cache needs
  // no reset here because laidOutText compares its stored line count.
  if (lines_ == std::max(0, n)) return;
  lines_ = std::max(0, n);
  setNeedsDisplay();
}

// Gives an upper bound on how many characters one line of the given width can hold, so that only
// that much text is laid out.
std::size_t Label::lineCharacters(double width) const {
  // Without a width, as when sizeThatFits measures a single line, the bound is the fixed cap.
  if (width <= 0) return kLineCharacters;
  // Shrunk to fit, the font may be as small as the least scale (any size without one).
  Font smallest = font_;
  if (shrink_ && lines_ == 1) {
    // With no minimum scale, shrinking has no floor, so no bound holds.
    if (minScale_ <= 0) return kLineCharacters;
    // A minimum scale above 1 is treated as 1.
    smallest = font_.withSize(font_.size * std::min(1.0, minScale_));
  }
  const double narrowest = measurer().narrowestAdvance(smallest);
  if (narrowest <= 0) return kLineCharacters;
  // A tenth to spare for kerning, and two for the spaces a wrapped line leaves hanging past
  // its end.
  const double fits = std::ceil(width / (narrowest * 0.9)) + 2;
  // The comparison is done in double so that a huge quotient is capped before any cast to an
  // integer.
  return fits >= static_cast<double>(kLineCharacters) ? kLineCharacters : static_cast<std::size_t>(fits);
}

const std::string& Label::laidOutText(double width) const {
  LaidOut& l = laidOut_;
  const std::size_t perLine = lineCharacters(width);
  // The per-line count is computed on every call, so font or width changes still invalidate the
  // cache through perLine; text changes invalidate it through made.
  if (!l.made || l.lines != lines_ || l.mode != lineBreak_ || l.characters != perLine) {
    l.made = true;
    l.lines = lines_;
    l.mode = lineBreak_;
    l.characters = perLine;
    l.text.clear();
    // Two lines of 25 characters allow 50 characters; zero lines use kUnlimitedLines lines.
    const std::size_t characters = static_cast<std::size_t>(lines_ > 0 ? lines_ : kUnlimitedLines) * perLine;
    const ShownPart head = shownPrefix(text_, characters);
    // When the text fits whole, nothing is copied, and the label's own text is returned below.
    if (!head.whole) {
      const std::string ellipsis = "…";
      // Returns the last n characters of the text, counted from its end.
      auto tail = [&](std::size_t n) { return text_.substr(text_.size() - shownSuffix(text_, n).bytes); };
      switch (lineBreak_) {
        case LineBreakMode::TruncateTail: l.text = text_.substr(0, head.bytes) + ellipsis; break;
        case LineBreakMode::TruncateHead: l.text = ellipsis + tail(characters); break;
        case LineBreakMode::TruncateMiddle:
          // Middle truncation keeps half the allowance from each end, so 50 characters give 25, an
          // ellipsis and 25.
          l.text = text_.substr(0, shownPrefix(text_, characters / 2).bytes) + ellipsis + tail(characters / 2);
          break;
        // Any other mode cuts the text without an ellipsis.
        default: l.text = text_.substr(0, head.bytes); break;
      }
      // The text and what is laid out of it can both be long: keep the small one.
      l.text.shrink_to_fit();
    }
    l.whole = head.whole;
  }
  // The reference points at either the label's text or the cache, and it stays valid only until
  // the next change to either.
  return l.whole ? text_ : l.text;
}

Size Label::sizeThatFits(Size size) const {
  // One line is as wide as its text, whatever the width offered; more wrap at that width.
  double maxW = lines_ == 1 ? 0 : size.width;
  // A width of 0 leaves a single line unconstrained, so it reports the width of its whole text.
  return measurer().boundingSize(laidOutText(maxW), font_, maxW, lines_);
}

Font Label::effectiveFont() const {
  // Only a single line with a positive width shrinks.
  if (!shrink_ || lines_ != 1 || bounds().width() <= 0) return font_;
  double w = measurer().width(laidOutText(), font_);
  if (w <= bounds().width()) return font_;
  // For example, a text 200 wide in 150-wide bounds gives a scale of 0.75; with a minimum scale of
  // 0.8 the scale stays 0.8, and displayedText then truncates what still does not fit.
  double scale = bounds().width() / w;
  if (minScale_ > 0) scale = std::max(scale, minScale_);
  return font_.withSize(font_.size * scale);
}

std::string Label::displayedText() const {
  const std::string& text = laidOutText();
  double avail = bounds().width();
  Font f = effectiveFont();
  // Other modes, and labels with several lines, show the laid-out text as it is.
  if (lines_ != 1 || avail <= 0 || lineBreak_ != LineBreakMode::TruncateTail) return text;
  auto& m = measurer();
  // The 1e-9 slack keeps rounding in the measurement from truncating a text that exactly fits.
  if (m.width(text, f) <= avail + 1e-9) return text;
  // The most whole characters that fit with "…" after them ("…" alone when none does). A
  // longer start is never narrower, so they are found by halves: the text is measured a few
  // times, not once for each of its characters.
  const std::string ellipsis = "…";
  const std::vector<std::size_t> b = characterBoundaries(text);
  // The invariant is that the prefix ending at b[fits] fits with the ellipsis and the one ending
  // at b[fitsNot] does not. Index 0 is the empty prefix; the full text is already known not to
  // fit.
  std::size_t fits = 0, fitsNot = b.size() - 1;
  while (fitsNot - fits > 1) {
    // For 10 characters the probes go 5, then 2 or 7, and so on, about four measurements instead
    // of ten.
    const std::size_t mid = fits + (fitsNot - fits) / 2;
    if (m.width(text.substr(0, b[mid]) + ellipsis, f) <= avail + 1e-9) {
      fits = mid;
    } else {
      fitsNot = mid;
    }
  }
  return text.substr(0, b[fits]) + ellipsis;
}

Rect Label::textRectForBounds(Rect b, int lines) const {
  Size s = measurer().boundingSize(laidOutText(), effectiveFont(), lines == 1 ? 0 : b.width(), lines);
  // The rectangle keeps the bounds' origin, and the measured size is clipped to the bounds.
  return {b.x(), b.y(), std::min(s.width, b.width()), std::min(s.height, b.height())};
}

void Label::drawTextInRect(Rect rect) {
  // Nothing is drawn unless a draw context is current.
  if (auto* dc = DrawContext::current()) dc->drawText(displayedText(), rect, effectiveFont(), textColor());
}

void Label::drawRect(Rect rect) { drawTextInRect(rect); }

// ImageView ---------------------------------------------------------------------------------------

ImageView::ImageView() { setUserInteractionEnabled(false); }

std::shared_ptr<ImageView> ImageView::create(ImagePtr image) {
  auto v = std::make_shared<ImageView>();
  // A null image gives a zero-sized frame at the origin.
  Size s = image ? image->size() : Size{};
  v->image_ = std::move(image);
  v->setFrame({0, 0, s.width, s.height});
  return v;
}

std::shared_ptr<ImageView> ImageView::create(Rect frame) {
  auto v = std::make_shared<ImageView>();
  v->setFrame(frame);
  return v;
}

void ImageView::setImage(ImagePtr i) {
  // The comparison is by pointer, so setting the same image object again does not redraw.
  if (i == image_) return;
  image_ = std::move(i);
  setNeedsDisplay();
}

Size ImageView::sizeThatFits(Size) const { return image_ ? image_->size() : Size{}; }

void ImageView::startAnimating() {
  // Without frames there is nothing to animate, and the start time stays unset.
  if (frames_.empty()) return;
  // A non-negative frameStart_ marks the animation as running.
  frameStart_ = Runtime::current().mediaTime();
  noteDrawnChange();
}

void ImageView::stopAnimating() {
  if (frameStart_ < 0) return;
  frameStart_ = -1;
  noteDrawnChange();
}

bool ImageView::isAnimating() const {
  if (frameStart_ < 0 || frames_.empty()) return false;
  // A repeat count of zero or less animates forever.
  if (frameRepeat_ <= 0) return true;
  // Without a duration, the frames play at 30 per second: 15 frames take 0.5 s, and a repeat count
  // of 2 keeps the animation running for 1 s.
  double d = frameDuration_ > 0 ? frameDuration_ : static_cast<double>(frames_.size()) / 30.0;
  return Runtime::current().mediaTime() - frameStart_ < d * frameRepeat_;
}

ImagePtr ImageView::displayedImage() const {
  if (isAnimating()) {
    double d = frameDuration_ > 0 ? frameDuration_ : static_cast<double>(frames_.size()) / 30.0;
    double t = Runtime::current().mediaTime() - frameStart_;
    auto n = frames_.size();
    // Each frame lasts d / n. With d = 0.5, n = 15 and t = 0.2, the index is floor(0.2 / (1/30)) =
    // 6; the modulo wraps later repeats back to the first frame.
    auto idx = static_cast<std::size_t>(std::floor(t / (d / static_cast<double>(n)))) % n;
    return frames_[idx];
  }
  // Once a finite animation has run out, the static image shows again.
  if (highlighted_ && highlightedImage_) return highlightedImage_;
  return image_;
}

// Button ------------------------------------------------------------------------------------------

Button::Button() : titleLabel_(std::make_shared<Label>()), imageView_(std::make_shared<ImageView>()) {
  // The title starts as a white 15-point system font, and both subviews stay hidden until
  // updateContent finds content for them.
  titleLabel_->setFont(Font::system(15));
  titleLabel_->setTextColor(Color::whiteColor());
  titleLabel_->setHidden(true);
  imageView_->setHidden(true);
}

std::shared_ptr<Button> Button::create(ButtonType type) {
  auto b = std::make_shared<Button>();
  b->type_ = type;
  // A System button takes its tint for the title color; Custom keeps white.
  if (type == ButtonType::System) b->titleLabel_->setTextColor(b->tintColor());
  b->updateContent();
  return b;
}

std::shared_ptr<Button> Button::create(Rect frame) {
  // Buttons made from a frame are always Custom.
  auto b = create(ButtonType::Custom);
  b->setFrame(frame);
  return b;
}

template <class V>
std::optional<V> Button::lookup(const std::map<unsigned, V>& m, unsigned state) {
  if (auto it = m.find(state); it != m.end()) return it->second;
  if (state & ControlState::Selected) {
    if (auto it = m.find(ControlState::Selected); it != m.end()) return it->second;
  }
  if (auto it = m.find(ControlState::Normal); it != m.end()) return it->second;
  return std::nullopt;
}

void Button::setTitle(std::optional<std::string> title, unsigned state) {
  // An entry set to nullopt still counts as present, so it stops the fallback: that state then
  // shows no title instead of the Normal one.
  titles_[state] = std::move(title);
  updateContent();
}
std::optional<std::string> Button::titleForState(unsigned state) const {
  auto v = lookup(titles_, state);
  // The outer optional tells whether an entry was found, and the inner one is the stored title.
  return v ? *v : std::nullopt;
}
void Button::setTitleColor(OptColor color, unsigned state) {
  titleColors_[state] = color;
  updateContent();
}
OptColor Button::titleColorForState(unsigned state) const {
  auto v = lookup(titleColors_, state);
  return v ? *v : std::nullopt;
}
void Button::setImage(ImagePtr image, unsigned state) {
  images_[state] = std::move(image);
  updateContent();
}
// A stored null image likewise blocks the fallback to Normal.
ImagePtr Button::imageForState(unsigned state) const { return lookup(images_, state).value_or(nullptr); }
void Button::setBackgroundImage(ImagePtr image, unsigned state) {
  changeDrawn(backgrounds_[state], std::move(image));
  updateContent();
}
ImagePtr Button::backgroundImageForState(unsigned state) const { return lookup(backgrounds_, state).value_or(nullptr); }

void Button::stateDidChange() { updateContent(); }

void Button::updateContent() {
  // Until the button is owned by a shared_ptr, the subviews are not attached; the first update
  // after that attaches them, and later updates leave them as they are.
  if (!weak_from_this().expired()) {
    if (imageView_->superview().get() != this) addSubview(imageView_);
    if (titleLabel_->superview().get() != this) addSubview(titleLabel_);
  }
  auto title = currentTitle();
  titleLabel_->setText(title.value_or(""));
  // An empty title hides the label just as a missing one does.
  titleLabel_->setHidden(!title || title->empty());
  if (auto c = titleColorForState(state())) {
    titleLabel_->setTextColor(*c);
  } else if (type_ == ButtonType::System) {
    titleLabel_->setTextColor(tintColor());
  }
  auto img = currentImage();
  imageView_->setImage(img);
  imageView_->setHidden(!img);
  setNeedsLayout();
}

// The image and the title sit side by side, centred as a pair. Each one's edge insets move and
// resize the area it is placed in (the content rectangle inset by them), not the element
// itself: the element keeps its own size, centred in that area, so insets can stack a title
// under its icon (a negative inset gives room, a positive one moves it away) without ever
// squeezing the title to nothing.
Size Button::titleSizeInContent(Rect content) const {
  // A hidden title takes no room in the pair.
  if (titleLabel_->isHidden()) return {};
  Size is = currentImage() ? currentImage()->size() : Size{};
  Size ts = titleLabel_->sizeThatFits({});
  // The width is capped at the title's inset area minus the image width, and never below zero. For
  // example, content 100 wide with title insets of 10 on each side leaves 80, and a 30-wide image
  // leaves the title at most 50.
  ts.width = std::min(ts.width, std::max(0.0, content.inset(titleInsets_).width() - is.width));
  return ts;
}

Rect Button::imageRectForContentRect(Rect content) const {
  Size is = currentImage() ? currentImage()->size() : Size{};
  Rect area = content.inset(imageInsets_);
  // With an area midX of 50, an image 20 wide and a title 40 wide, the pair is 60 wide and the
  // image starts at x = 20.
  double x = area.midX() - (is.width + titleSizeInContent(content).width) / 2;
  return Rect{x, area.midY() - is.height / 2, is.width, is.height};
}

Rect Button::titleRectForContentRect(Rect content) const {
  Size is = currentImage() ? currentImage()->size() : Size{};
  Size ts = titleSizeInContent(content);
  Rect area = content.inset(titleInsets_);
  // In the same case the title starts at 50 - 30 + 20 = 40, directly after the image; each uses
  // its own inset area.
  double x = area.midX() - (is.width + ts.width) / 2 + is.width;
  return Rect{x, area.midY() - ts.height / 2, ts.width, ts.height};
}

Size Button::sizeThatFits(Size) const {
  Size is = currentImage() ? currentImage()->size() : Size{};
  Size ts = titleLabel_->isHidden() ? Size{} : titleLabel_->sizeThatFits({});
  // Only the content insets are added; the image and title insets change placement but not the
  // fitting size.
  return {is.width + ts.width + contentInsets_.left + contentInsets_.right,
          std::max(is.height, ts.height) + contentInsets_.top + contentInsets_.bottom};
}

void Button::layoutSubviews() {
  Rect content = contentRectForBounds(bounds());
  imageView_->setFrame(imageRectForContentRect(content));
  titleLabel_->setFrame(titleRectForContentRect(content));
}

// TextInput -----------------------------------------------------------------------------------

double TextInput::blinkPhase() const {
  // Steady clock microseconds converted to seconds, so changes to the wall clock do not disturb
  // the blink.
  const double now = static_cast<double>(plat::Context::current().clock().steadyUs()) / 1e6;
  const TextEditing& e = editing();
  // A caret that appears, moves or sees the text change starts shown.
  if (!blinkSeen_ || blinkCaret_ != e.caret() || blinkAnchor_ != e.anchor() || blinkLength_ != e.text().size()) {
    blinkSeen_ = true;
    blinkCaret_ = e.caret(), blinkAnchor_ = e.anchor(), blinkLength_ = e.text().size();
    blinkSince_ = now;
  }
  // The phase is never negative.
  return std::max(0.0, now - blinkSince_);
}

bool TextInput::caretBlinkShows() const {
  if (!hasCaret()) {
    // Forgetting the caret makes its next appearance start shown.
    blinkSeen_ = false;
    return false;
  }
  // The caret shows during the first half of each period. With an interval of 0.5, a phase of 1.2
  // gives fmod(1.2, 1.0) = 0.2, which is below 0.5, so it shows.
  return std::fmod(blinkPhase(), 2 * kCaretBlinkInterval) < kCaretBlinkInterval;
}

std::optional<double> TextInput::secondsToCaretBlink() const {
  if (!hasCaret()) {
    blinkSeen_ = false;
    return std::nullopt;
  }
  // Time until the next toggle: with an interval of 0.5 and a phase of 1.2, it is 0.5 - 0.2 = 0.3.
  return kCaretBlinkInterval - std::fmod(blinkPhase(), kCaretBlinkInterval);
}

// TextField -----------------------------------------------------------------------------------

TextField::TextField() = default;

std::shared_ptr<TextField> TextField::create(Rect frame) {
  auto f = std::make_shared<TextField>();
  f->setFrame(frame);
  return f;
}

void TextField::setText(std::string t) {
  holdText(std::move(t));
  setNeedsLayout();
  setNeedsDisplay();
}

void TextField::holdText(std::string t) {
  // A text longer than the field holds shows cut; the whole is kept aside (moved, not copied)
  // and given back until the person changes the field.
  original_.reset();
  // A text within kMaxLineBytes is used as it is.
  if (t.size() <= TextEditing::kMaxLineBytes) return editing_.setText(std::move(t));
  auto whole = std::make_shared<const std::string>(std::move(t));
  // The editable text is the start of the whole, cut by lineCut; the whole is kept aside below.
  editing_.setText(whole->substr(0, TextEditing::lineCut(*whole)));
  original_ = std::move(whole);
}

bool TextField::showsClearButton() const {
  // An empty field never shows the clear button.
  if (editing_.text().empty()) return false;
  // 1 shows it while editing, 2 while not editing, 3 always, and any other value never.
  switch (clearMode_) {
    case 1: return isEditing();
    case 2: return !isEditing();
    case 3: return true;
    default: return false;
  }
}

Rect TextField::textRect() const {
  // Starts 2 points in from the left and right edges.
  Rect r = bounds().inset({0, 2, 0, 2});
  // A visible left view pushes the left edge right by its maxX.
  if (leftView_ && !leftView_->isHidden()) r = r.inset({0, leftView_->frame().maxX(), 0, 0});
  double right = r.maxX();
  if (rightView_ && !rightView_->isHidden()) right = std::min(right, rightView_->frame().minX());
  // With the clear button shown, room is left for it, its two margins and any visible right view.
  if (showsClearButton()) right = std::min(right, bounds().maxX() - kClearButtonSize - 2 * kClearButtonMargin -
                                                      (rightView_ && !rightView_->isHidden() ? rightView_->frame().width() : 0));
  // The width is never negative, even when the side views overlap.
  r.size.width = std::max(0.0, right - r.x());
  return r;
}

Rect TextField::editingRect() const {
  Rect r = textRect();
  if (borderStyle_ == TextBorderStyle::RoundedRect) r = r.inset({0, kRoundedTextInset, 0, kRoundedTextInset});
  return r;
}

std::string TextField::displayedText() const {
  if (!isSecureTextEntry()) return editing_.text();
  std::string dots;
  // One bullet per decoded code point, so a malformed byte still gets a bullet of its own.
  for (std::size_t i = 0; i < decodeUtf8(editing_.text()).size(); ++i) dots += "\u2022";
  return dots;
}

const TextField::LineLayout& TextField::lineLayout() const {
  const TextMeasurer& m = measurer();
  LineLayout& l = layout_;
  // The cache holds while the measurer serial, font, secure flag and text are unchanged;
  // editingRect is not part of the key, so the layout ignores the field's size.
  if (l.made && l.measurer == m.serial() && l.font == font_ && l.secure == isSecureTextEntry() &&
      l.text == editing_.text())
    return l;
  l.made = true;
  l.text = editing_.text();
  l.font = font_;
  l.secure = isSecureTextEntry();
  l.measurer = m.serial();
  l.starts = codePointStarts(l.text);
  const std::string shown = displayedText();
  // A dot stands for each code point of a secure text, so the positions match one for one.
  const std::string dot = "\u2022";
  auto shownBytes = [&](std::size_t codePoints) {
    if (codePoints >= l.starts.size()) return shown.size();
    // A bullet is 3 bytes in UTF-8, so in a secure field 5 code points map to 15 bytes of shown
    // text.
    return isSecureTextEntry() ? codePoints * dot.size() : l.starts[codePoints];
  };
  // Only the start of a long text can show on one line: it is laid out as far as a width no
  // field reaches, and the positions after that part lie at its end (past any field's edge).
  // Nor is a character longer than kMaxShownCodePoints laid out past them: the text shows up
  // to there.
  constexpr double kLaidOutWidth = 4096;
  const std::size_t end = isSecureTextEntry() ? shown.size() : shownEnd(editing_);
  // The measured prefix grows from 512 code points by a factor of 4 (512, 2048, 8192, ...) until
  // it reaches the shown end or measures wider than kLaidOutWidth.
  std::size_t codePoints = 512;
  std::string part;
  for (;;) {
    const std::size_t bytes = std::min(shownBytes(codePoints), end);
    part = shown.substr(0, bytes);
    l.xs = m.caretOffsets(part, font_);
    if (bytes == end || (!l.xs.empty() && l.xs.back() > kLaidOutWidth)) break;
    codePoints *= 4;
  }
  // laidOut is a byte count within the shown text, not within the edited text.
  l.laidOut = part.size();
  // The list is sized to one x per code point plus one for the end. Added entries repeat the last
  // x, so positions past the laid-out part map to its end.
  l.xs.resize(l.starts.size() + 1, l.xs.empty() ? 0 : l.xs.back());
  // A width of 0 means no wrapping, so this is the size of the laid-out part on one line.
  l.size = m.boundingSize(part, font_, 0, 1);
  return l;
}

double TextField::xOfIndex(const LineLayout& line, std::size_t index) const {
  // An index inside a code point maps to the next code point's start; an index past every start
  // maps to the final entry.
  const auto k = static_cast<std::size_t>(std::lower_bound(line.starts.begin(), line.starts.end(), index) - line.starts.begin());
  return line.xs[std::min(k, line.xs.size() - 1)];
}

std::string TextField::drawnText() const {
  const std::string shown = displayedText();
  const LineLayout& l = lineLayout();
  const double room = editingRect().width();
  // A part that fits in the editing rect is drawn as it is.
  if (l.size.width <= room) return shown.substr(0, l.laidOut);
  // The first code point that starts past the right edge, and a few more: the renderer still
  // finds the text too long and ends it as it ends the whole text.
  constexpr std::size_t kPast = 4;
  // The final entry (the end position) is left out, so past is the first code point whose x lies
  // beyond room. For example, with room 100 and x values 10 apart, that is code point 11, and 15
  // code points are kept.
  const auto past = static_cast<std::size_t>(std::upper_bound(l.xs.begin(), l.xs.end() - 1, room) - l.xs.begin());
  const std::size_t keep = past + kPast;
  // If the kept count reaches the end of the text, everything laid out is drawn.
  if (keep >= l.starts.size()) return shown.substr(0, l.laidOut);
  if (!isSecureTextEntry()) return shown.substr(0, std::min(l.starts[keep], l.laidOut));
  // In a secure field the count maps to bytes through the bullet size, capped at what was laid
  // out.
  return shown.substr(0, std::min(keep * std::string("\u2022").size(), l.laidOut));
}

Rect TextField::textBox() const {
  const Rect r = editingRect();
  const Size s = lineLayout().size;
  // The text's size is clipped to the rect; the box is aligned horizontally and always centred
  // vertically.
  const double w = std::min(s.width, r.width()), h = std::min(s.height, r.height());
  double x = r.x();
  if (alignment_ == TextAlignment::Center) x = r.x() + (r.width() - w) / 2;
  if (alignment_ == TextAlignment::Right) x = r.maxX() - w;
  return {x, r.y() + (r.height() - h) / 2, w, h};
}

double TextField::offsetOfIndex(std::size_t index) const {
  // The index is snapped first, so a position inside a character maps to a boundary.
  return textBox().x() + xOfIndex(lineLayout(), editing_.snap(index));
}

std::size_t TextField::indexAtPoint(Point p) const {
  // The boundaries' x grow along the text: the nearest is next to the first at or past the
  // point (searched by halves).
  const LineLayout& l = lineLayout();
  const double x = p.x - textBox().x();
  const auto& bounds = editing_.boundaries();
  // For example, with boundaries at x 20 and 30 and a point at 24, after is the one at 30; 24 is 4
  // from 20 and 6 from 30, so the earlier boundary is chosen. Ties also go to the earlier one.
  auto after = std::partition_point(bounds.begin(), bounds.end(), [&](std::size_t b) { return xOfIndex(l, b) < x; });
  // A point past the last boundary maps to it, and a point before the first maps to the first.
  if (after == bounds.end()) return bounds.back();
  if (after == bounds.begin()) return *after;
  const auto before = after - 1;
  return x - xOfIndex(l, *before) <= xOfIndex(l, *after) - x ? *before : *after;
}

std::optional<Rect> TextField::caretRect() const {
  // There is no caret unless editing, and none while a range is selected.
  if (!isEditing() || editing_.hasSelection()) return std::nullopt;
  // A line high, in the middle of the text's area; after the character before it, or where
  // typing starts while the placeholder shows.
  const Rect r = editingRect();
  const double h = std::min(r.height(), measurer().lineHeight(font_));
  double x = 0;
  if (editing_.text().empty()) {
    // In an empty field the caret follows the alignment, so it sits where the placeholder text
    // starts.
    x = alignment_ == TextAlignment::Center ? r.midX() : alignment_ == TextAlignment::Right ? r.maxX() - kCaretWidth : r.x();
  } else {
    // A caret after text is drawn 1 point past the previous glyph.
    x = editing_.caret() == 0 ? offsetOfIndex(0) : offsetOfIndex(editing_.caret()) + 1;
  }
  // The caret is kept inside the rect with room for its width; the max keeps the clamp range valid
  // when the rect is narrower than the caret.
  x = std::clamp(x, r.x(), std::max(r.x(), r.maxX() - kCaretWidth));
  return Rect{x, r.midY() - h / 2, kCaretWidth, h};
}

std::vector<Rect> TextField::selectionRects() const {
  if (!isEditing() || !editing_.hasSelection()) return {};
  const Rect r = editingRect();
  const double h = std::min(r.height(), measurer().lineHeight(font_));
  // Both ends are clipped to the rect, so a selection that runs past the edge is cut off there.
  const double x0 = std::clamp(offsetOfIndex(editing_.selectionStart()), r.x(), r.maxX());
  const double x1 = std::clamp(offsetOfIndex(editing_.selectionEnd()), r.x(), r.maxX());
  // A selection clipped to nothing draws nothing.
  if (x1 <= x0) return {};
  return {Rect{x0, r.midY() - h / 2, x1 - x0, h}};
}

void TextField::setLeftView(ViewPtr v) {
  // The old view leaves the hierarchy before the new one is added.
  if (leftView_) leftView_->removeFromSuperview();
  leftView_ = std::move(v);
  if (leftView_) addSubview(leftView_);
  setNeedsLayout();
}

void TextField::setRightView(ViewPtr v) {
  if (rightView_) rightView_->removeFromSuperview();
  rightView_ = std::move(v);
  if (rightView_) addSubview(rightView_);
  setNeedsLayout();
}

void TextField::layoutSubviews() {
  Rect b = bounds();
  if (leftView_) {
    Size s = leftView_->bounds().size;
    leftView_->setFrame({0, (b.height() - s.height) / 2, s.width, s.height});
    // Visibility is decided here, during layout, so textRect reflects the modes only after a
    // layout pass.
    leftView_->setHidden(leftMode_ == 0);
  }
  if (rightView_) {
    Size s = rightView_->bounds().size;
    rightView_->setFrame({b.width() - s.width, (b.height() - s.height) / 2, s.width, s.height});
    rightView_->setHidden(rightMode_ == 0);
  }
  // The clear button is created once, on the first layout with a clear mode.
  if (clearMode_ != 0 && !clearButton_) {
    clearButton_ = Button::create(ButtonType::Custom);
    clearButton_->setTitle("\u2715");
    clearButton_->setTitleColor(Color::whiteColor());
    clearButton_->titleLabel()->setFont(Font::system(10));
    clearButton_->setBackgroundColor(Color::white(0.7));
    clearButton_->layer().setCornerRadius(kClearButtonSize / 2);
    // The action holds only a weak reference, so the button, which the field owns as a subview,
    // does not keep the field alive; after the field is destroyed a tap does nothing.
    std::weak_ptr<TextField> weak = std::static_pointer_cast<TextField>(shared_from_this());
    clearButton_->addAction(ControlEvent::TouchUpInside, [weak] {
      auto field = weak.lock();
      if (!field) return;
      field->clear();
      field->becomeFirstResponder();
    });
    addSubview(clearButton_);
  }
  if (clearButton_) {
    // The button sits left of any visible right view, at the same place textRect reserves for it.
    const double rightEdge = b.width() - (rightView_ && !rightView_->isHidden() ? rightView_->frame().width() : 0);
    clearButton_->setFrame({rightEdge - kClearButtonMargin - kClearButtonSize, (b.height() - kClearButtonSize) / 2,
                            kClearButtonSize, kClearButtonSize});
    clearButton_->setHidden(!showsClearButton());
  }
}

bool TextField::becomeFirstResponder() {
  // Already editing counts as success without repeating any notifications.
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder()) return false;
  auto d = delegate();
  // The delegate can refuse before any state changes.
  if (d && !d->textFieldShouldBeginEditing(*this)) return false;
  if (!Control::becomeFirstResponder()) return false;
  if (d) d->textFieldDidBeginEditing(*this);
  setNeedsLayout();
  setNeedsDisplay();
  sendActionsForControlEvents(ControlEvent::EditingDidBegin);
  // Notifications follow the order: delegate, actions, keyboard.
  postKeyboard(kKeyboardWillShow);
  return true;
}

bool TextField::resignFirstResponder() {
  if (!isFirstResponder()) return true;
  auto d = delegate();
  // Only the delegate can refuse; the base class's result is not checked.
  if (d && !d->textFieldShouldEndEditing(*this)) return false;
  Control::resignFirstResponder();
  if (d) d->textFieldDidEndEditing(*this);
  setNeedsLayout();
  setNeedsDisplay();
  sendActionsForControlEvents(ControlEvent::EditingDidEnd);
  postKeyboard(kKeyboardWillHide);
  return true;
}

bool TextField::replace(const TextEdit& edit) {
  // Nothing to change (a full field takes no more): nobody is asked or told.
  if (edit.from == edit.to && edit.with.empty()) return false;
  auto keep = shared_from_this();
  // The delegate sees the range in UTF-16 units.
  if (auto d = delegate(); d && !d->shouldChangeCharactersInRange(*this, editing_.utf16Range(edit), edit.with))
    return false;
  editing_.apply(edit);
  // After the person edits, the whole text kept aside by holdText is discarded.
  original_.reset();
  setNeedsLayout();
  setNeedsDisplay();
  sendActionsForControlEvents(ControlEvent::EditingChanged);
  plat::Context::current().notifications().post(kTextFieldTextDidChange, this);
  return true;
}

bool TextField::insertText(const std::string& text) { return replace(editing_.insertion(text)); }

bool TextField::deleteBackward() {
  auto edit = editing_.deletion(false);
  // With nothing to delete, no edit is made and the result is false.
  return edit && replace(*edit);
}

bool TextField::editKey(EditKey key, unsigned modifiers, Clipboard& clipboard) {
  auto keep = shared_from_this();
  auto r = editing_.key(key, modifiers, clipboard);
  // Whether the edit was accepted does not change the result; the redraw below also covers key
  // moves that only change the selection.
  if (r.edit) replace(*r.edit);
  setNeedsDisplay();
  return r.handled;
}

void TextField::select(std::size_t anchor, std::size_t caret) {
  editing_.select(anchor, caret);
  setNeedsDisplay();
}

bool TextField::beginTrackingWithTouch(const Touch& t) {
  // The start point is kept for gestureRecognizerShouldBegin.
  trackStart_ = t.locationIn(this);
  editing_.press(indexAtPoint(trackStart_), t.timestamp);
  setNeedsDisplay();
  return true;
}

bool TextField::continueTrackingWithTouch(const Touch& t) {
  editing_.dragTo(indexAtPoint(t.locationIn(this)));
  setNeedsDisplay();
  return true;
}

bool TextField::gestureRecognizerShouldBegin(GestureRecognizer& g) {
  // While a touch is being tracked, a recogniser on another view may begin only for a mostly
  // vertical movement: 3 points right and 10 down lets it begin, 10 right and 3 down does not.
  if (!isTracking() || g.view().get() == this) return true;
  const Point at = g.locationInView(this);
  return std::fabs(at.y - trackStart_.y) > std::fabs(at.x - trackStart_.x);
}

void TextField::pressReturn() {
  auto keep = shared_from_this();
  bool ok = true;
  // Without a delegate, return is always accepted; the field does not resign here.
  if (auto d = delegate()) ok = d->textFieldShouldReturn(*this);
  if (ok) sendActionsForControlEvents(ControlEvent::EditingDidEndOnExit);
}

bool TextField::clear() {
  if (auto d = delegate(); d && !d->textFieldShouldClear(*this)) return false;
  // Clearing goes through holdText instead of replace, so shouldChangeCharactersInRange is not
  // asked; only textFieldShouldClear can refuse.
  holdText("");
  setNeedsLayout();
  setNeedsDisplay();
  sendActionsForControlEvents(ControlEvent::EditingChanged);
  plat::Context::current().notifications().post(kTextFieldTextDidChange, this);
  return true;
}

// TextView ----------------------------------------------------------------------------------------

TextView::TextView() = default;

std::shared_ptr<TextView> TextView::create(Rect frame) {
  auto v = std::make_shared<TextView>();
  v->setFrame(frame);
  return v;
}

void TextView::setText(std::string t) {
  editing_.setText(std::move(t));
  // Plain text drops any attribute runs.
  runs_.clear();
  setNeedsDisplay();
}

void TextView::setAttributedText(AttributedString text) {
  editing_.setText(std::move(text.string));
  runs_ = std::move(text.runs);
  setNeedsDisplay();
}

// Returns the current text with the stored runs, which every edit clears.
AttributedString TextView::attributedText() const { return {text(), runs_}; }

bool TextView::becomeFirstResponder() {
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder()) return false;
  auto d = delegate();
  if (d && !d->textViewShouldBeginEditing(*this)) return false;
  // Unlike TextField, no control actions or layout requests follow, only the delegate calls and
  // the keyboard notification.
  if (!View::becomeFirstResponder()) return false;
  if (d) d->textViewDidBeginEditing(*this);
  postKeyboard(kKeyboardWillShow);
  return true;
}

bool TextView::resignFirstResponder() {
  if (!isFirstResponder()) return true;
  auto d = delegate();
  if (d && !d->textViewShouldEndEditing(*this)) return false;
  View::resignFirstResponder();
  if (d) d->textViewDidEndEditing(*this);
  postKeyboard(kKeyboardWillHide);
  return true;
}

bool TextView::replace(const TextEdit& edit) {
  // A non-editable view refuses every edit, including key commands and paste.
  if (!editable_) return false;
  auto keep = shared_from_this();
  auto d = delegate();
  if (d && !d->shouldChangeTextInRange(*this, editing_.utf16Range(edit), edit.with)) return false;
  editing_.apply(edit);
  // Any edit drops every attribute run.
  runs_.clear();
  setNeedsDisplay();
  if (d) d->textViewDidChange(*this);
  plat::Context::current().notifications().post(kTextViewTextDidChange, this);
  return true;
}

bool TextView::insertText(const std::string& text) { return replace(editing_.insertion(text)); }

bool TextView::deleteBackward() {
  auto edit = editing_.deletion(false);
  return edit && replace(*edit);
}

bool TextView::editKey(EditKey key, unsigned modifiers, Clipboard& clipboard) {
  auto keep = shared_from_this();
  auto r = editing_.key(key, modifiers, clipboard);
  if (r.edit) replace(*r.edit);
  setNeedsDisplay();
  return r.handled;
}

void TextView::select(std::size_t anchor, std::size_t caret) {
  editing_.select(anchor, caret);
  setNeedsDisplay();
}

Rect TextView::editingRect() const {
  // The inset comes first, then kLinePadding on the left and right.
  return bounds().inset(inset_).inset({0, kLinePadding, 0, kLinePadding});
}

const TextView::Lines& TextView::lines() const {
  const TextMeasurer& m = measurer();
  const Rect r = editingRect();
  Lines& l = lines_;
  // The cache depends on both the width and the height of the editing rect, so a resize rebuilds
  // it.
  if (!l.made || l.measurer != m.serial() || !(l.font == font_) || l.width != r.width() || l.height != r.height() ||
      l.text != text()) {
    l.made = true;
    l.text = text();
    l.font = font_;
    l.width = r.width();
    l.height = r.height();
    l.measurer = m.serial();
    const double lh = m.lineHeight(font_);
    // Visible rows plus one. For example, a height of 100 with a line height of 20 gives 6 rows; a
    // line height of 0 gives 1.
    const double rows = lh > 0 ? std::ceil(std::max(0.0, r.height()) / lh) + 1 : 1;
    // Rows are capped at a million before multiplying by the per-line maximum, so the product
    // stays in range.
    const auto characters = static_cast<std::size_t>(std::min(rows, 1e6)) * Label::kLineCharacters;
    l.laidOut = shownPrefix(l.text, characters).bytes;
    // Only the laid-out prefix is broken into lines.
    l.starts = m.lineStarts(l.text.substr(0, l.laidOut), font_, r.width());
  }
  return l;
}

// Returns a copy, which callers may keep across later layout changes.
std::vector<std::size_t> TextView::lineStarts() const { return lines().starts; }

std::string TextView::drawnText() const { return text().substr(0, lines().laidOut); }

double TextView::offsetOnLine(std::size_t lineStart, std::size_t index) const {
  // Positions past the laid-out part measure as its end; an index before lineStart gives an empty
  // part and x 0.
  index = std::min(index, lines().laidOut);
  std::string part = text().substr(lineStart, index > lineStart ? index - lineStart : 0);
  // A trailing line break adds no width: first "\n" is dropped, then a "\r" before it.
  if (!part.empty() && part.back() == '\n') part.pop_back();
  if (!part.empty() && part.back() == '\r') part.pop_back();
  return measurer().width(part, font_);
}

Rect TextView::caretRectForIndex(std::size_t index) const {
  const Rect r = editingRect();
  const double lh = measurer().lineHeight(font_);
  const auto starts = lineStarts();
  index = editing_.snap(index);
  // The last line starting at or before the position (a wrap puts it at the next line's start).
  const auto line = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), index) - starts.begin()) - 1;
  // The caret is kept inside the rect horizontally; the y comes from the line number alone.
  const double x = std::min(r.x() + offsetOnLine(starts[line], index), std::max(r.x(), r.maxX() - kCaretWidth));
  return {x, r.y() + lh * static_cast<double>(line), kCaretWidth, lh};
}

std::size_t TextView::indexAtPoint(Point p) const {
  const Rect r = editingRect();
  const double lh = measurer().lineHeight(font_);
  const auto starts = lineStarts();
  // For example, with a line height of 20, a point 45 below the top gives row 2; rows outside the
  // text clamp to the first or last line.
  const double row = lh > 0 ? std::floor((p.y - r.y()) / lh) : 0;
  const auto line = static_cast<std::size_t>(std::clamp(row, 0.0, static_cast<double>(starts.size() - 1)));
  const std::size_t from = starts[line];
  // The positions on that line: up to its line break (the caret before it), or on the last
  // line up to the end; a wrapped line stops short of the next line's start.
  const bool last = line + 1 == starts.size();
  const std::size_t next = last ? lines().laidOut : starts[line + 1];
  // A line that ends in "\n" stops before it, so the caret cannot be placed after the break on
  // that line.
  const bool broken = !last && text()[next - 1] == '\n';
  const std::size_t limit = last ? next : broken ? next - 1 : next;
  // The line laid out once: the x of each of its code points.
  const std::vector<std::size_t> cps = codePointStarts(text(), from, limit);
  const std::vector<double> xs = measurer().caretOffsets(text().substr(from, limit - from), font_);
  const auto xAt = [&](std::size_t index) {
    const auto k = static_cast<std::size_t>(std::lower_bound(cps.begin(), cps.end(), index) - cps.begin());
    return xs.empty() ? 0.0 : xs[std::min(k, xs.size() - 1)];
  };
  const auto& bounds = editing_.boundaries();
  std::size_t best = from;
  double bestDistance = -1;
  for (auto it = std::lower_bound(bounds.begin(), bounds.end(), from); it != bounds.end(); ++it) {
    // The limit itself is allowed on the last line, on a line broken by "\n" and on an empty line;
    // on a wrapped line it belongs to the next line.
    if (*it > limit || (*it == limit && !last && !broken && limit > from)) break;
    const double d = std::fabs(r.x() + xAt(*it) - p.x);
    // Ties keep the earlier boundary.
    if (bestDistance < 0 || d < bestDistance) best = *it, bestDistance = d;
  }
  return best;
}

std::optional<Rect> TextView::caretRect() const {
  // There is no caret while a range is selected or while the view is not first responder.
  if (!isFirstResponder() || editing_.hasSelection()) return std::nullopt;
  return caretRectForIndex(editing_.caret());
}

std::vector<Rect> TextView::selectionRects() const {
  if (!isFirstResponder() || !editing_.hasSelection()) return {};
  const Rect r = editingRect();
  const double lh = measurer().lineHeight(font_);
  const auto starts = lineStarts();
  const std::size_t a = editing_.selectionStart(), b = editing_.selectionEnd();
  std::vector<Rect> out;
  for (std::size_t line = 0; line < starts.size(); ++line) {
    const std::size_t from = starts[line];
    const std::size_t next = line + 1 < starts.size() ? starts[line + 1] : lines().laidOut;
    // Each line that overlaps the selection gets one rectangle.
    if (b <= from || a >= next) continue;
    const std::size_t s = std::max(a, from), e = std::min(b, next);
    double x0 = r.x() + offsetOnLine(from, s), x1 = r.x() + offsetOnLine(from, e);
    // A selected line break shows as a little more than the line's text.
    if (b >= next && next > from && text()[next - 1] == '\n') x1 += font_.size / 3;
    x0 = std::clamp(x0, r.x(), r.maxX());
    x1 = std::clamp(x1, r.x(), r.maxX());
    if (x1 > x0) out.push_back({x0, r.y() + lh * static_cast<double>(line), x1 - x0, lh});
  }
  return out;
}

void TextView::touchesBegan(const Touch& t) {
  // Touches on a non-editable view go to View; touching_ is only ever set on editable views.
  if (!editable_) {
    View::touchesBegan(t);
    return;
  }
  touching_ = true;
  // The touch places the caret immediately, and editing starts only when the touch ends.
  editing_.press(indexAtPoint(t.locationIn(this)), t.timestamp);
  setNeedsDisplay();
}

void TextView::touchesMoved(const Touch& t) {
  if (!touching_) {
    View::touchesMoved(t);
    return;
  }
  editing_.dragTo(indexAtPoint(t.locationIn(this)));
  setNeedsDisplay();
}

void TextView::touchesEnded(const Touch&) {
  if (!touching_) {
    // As before: a touch that began elsewhere still makes it edit.
    becomeFirstResponder();
    return;
  }
  touching_ = false;
  // Becomes first responder when the touch ends, not when it begins.
  becomeFirstResponder();
}

void TextView::touchesCancelled(const Touch& t) {
  if (!touching_) {
    View::touchesCancelled(t);
    return;
  }
  // A cancelled touch keeps the selection it made and does not start editing.
  touching_ = false;
}

bool TextView::gestureRecognizerShouldBegin(GestureRecognizer& g) {
  // While its own touch is in progress, only recognisers on this view may begin.
  return !touching_ || g.view().get() == this;
}

// Switch, slider, progress, spinner, blur ---------------------------------------------------------

Switch::Switch() = default;

std::shared_ptr<Switch> Switch::create(Rect frame) {
  auto s = std::make_shared<Switch>();
  // The position is kept and the size is always 51 × 31.
  s->setFrame({frame.x(), frame.y(), 51, 31});
  return s;
}

void Switch::setOn(bool on, bool animated) {
  (void)animated;
  // Setting the value sends no actions; only a tap does.
  changeDrawn(on_, on);
}

void Switch::touchUpInside() {
  // A tap toggles and sends ValueChanged before Control sends TouchUpInside.
  on_ = !on_;
  noteDrawnChange();
  sendActionsForControlEvents(ControlEvent::ValueChanged);
}

Slider::Slider() = default;

std::shared_ptr<Slider> Slider::create(Rect frame) {
  auto s = std::make_shared<Slider>();
  s->setFrame(frame);
  return s;
}

void Slider::setValue(double v, bool animated) {
  (void)animated;
  // The value is kept within the current range.
  changeDrawn(value_, std::clamp(v, min_, max_));
}
void Slider::setMinimumValue(double v) {
  if (v == min_) return;
  min_ = v;
  // Raising the minimum above the maximum moves the maximum with it: with a range of 0 to 1 and a
  // value of 0.5, a minimum of 2 makes the range 2 to 2 and the value 2.
  if (max_ < min_) max_ = min_;
  value_ = std::clamp(value_, min_, max_);
  noteDrawnChange();
}
void Slider::setMaximumValue(double v) {
  if (v == max_) return;
  max_ = v;
  if (min_ > max_) min_ = max_;
  value_ = std::clamp(value_, min_, max_);
  noteDrawnChange();
}

ImagePtr Slider::thumbImageForState(unsigned state) const {
  // Only the exact state or Normal is used; no Selected fallback applies here.
  if (auto it = thumbs_.find(state); it != thumbs_.end()) return it->second;
  if (auto it = thumbs_.find(ControlState::Normal); it != thumbs_.end()) return it->second;
  return nullptr;
}

// The track is 2 points tall, centred vertically, and spans the full width.
Rect Slider::trackRectForBounds(Rect b) const { return {b.x(), b.midY() - 1, b.width(), 2}; }

Rect Slider::thumbRectForBounds(Rect b, Rect track, double value) const {
  (void)b;
  // Without a Normal thumb image, a 31 × 31 thumb is assumed.
  Size ts = thumbImageForState(ControlState::Normal) ? thumbImageForState(ControlState::Normal)->size() : Size{31, 31};
  double frac = max_ > min_ ? (value - min_) / (max_ - min_) : 0;
  // The centre runs from half a thumb inside one end of the track to half a thumb inside the
  // other. With a track 200 wide at x 0 and a fraction of 0.5, it is 15.5 + 169 × 0.5 = 100.
  double cx = track.x() + ts.width / 2 + (track.width() - ts.width) * frac;
  return {cx - ts.width / 2, track.midY() - ts.height / 2, ts.width, ts.height};
}

double Slider::valueAtX(double x) const {
  Rect track = trackRectForBounds(bounds());
  Rect t0 = thumbRectForBounds(bounds(), track, min_);
  Rect t1 = thumbRectForBounds(bounds(), track, max_);
  double span = t1.midX() - t0.midX();
  // This inverts the thumb placement: centres at 15.5 and 184.5 give a span of 169, so x = 100
  // maps to 0.5. Points beyond either end clamp to the range.
  double frac = span > 0 ? (x - t0.midX()) / span : 0;
  return min_ + std::clamp(frac, 0.0, 1.0) * (max_ - min_);
}

bool Slider::beginTrackingWithTouch(const Touch& t) {
  // Only a touch on the thumb (with some slack) drags it.
  Rect thumb = thumbRectForBounds(bounds(), trackRectForBounds(bounds()), value_).insetBy(-10, -10);
  trackStart_ = t.locationIn(this);
  // A false return means no later tracking calls, so a touch off the thumb never changes the
  // value.
  return thumb.contains(trackStart_);
}

bool Slider::continueTrackingWithTouch(const Touch& t) {
  double v = valueAtX(t.locationIn(this).x);
  bool changed = changeDrawn(value_, v);
  // A continuous slider sends ValueChanged on every move that changes the value.
  if (changed && continuous_) sendActionsForControlEvents(ControlEvent::ValueChanged);
  return true;
}

bool Slider::gestureRecognizerShouldBegin(GestureRecognizer& g) {
  if (!isTracking() || g.view().get() == this) return true;
  // Only a movement across the track (a list scrolled from over the thumb) goes to the recogniser.
  Point at = g.locationInView(this), start = trackStart_;
  // Only mostly vertical movement since the touch start lets a recogniser on another view begin.
  return std::fabs(at.y - start.y) > std::fabs(at.x - start.x);
}

void Slider::endTrackingWithTouch(const Touch& t) {
  double v = valueAtX(t.locationIn(this).x);
  bool changed = changeDrawn(value_, v);
  // A non-continuous slider sends one ValueChanged at the end even if the value did not change; a
  // continuous one sends only if the final move changed it.
  if (!continuous_ || changed) sendActionsForControlEvents(ControlEvent::ValueChanged);
}

std::shared_ptr<ProgressView> ProgressView::create(Rect frame) {
  auto p = std::make_shared<ProgressView>();
  // A zero or negative height becomes kBarThickness.
  p->setFrame({frame.x(), frame.y(), frame.width(), frame.height() > 0 ? frame.height() : kBarThickness});
  return p;
}

Rect ProgressView::barRectForBounds(Rect b) const {
  // The bar is no thicker than kBarThickness and never negative.
  return {b.x(), b.y(), b.width(), std::min(kBarThickness, std::max(0.0, b.height()))};
}

void ProgressView::setProgress(double p, bool animated) {
  (void)animated;
  // NaN becomes 0, and every other value is clamped to the range 0 to 1.
  changeDrawn(progress_, std::isnan(p) ? 0 : std::clamp(p, 0.0, 1.0));
}

// Hidden until it is started.
ActivityIndicator::ActivityIndicator() { setHidden(true); }

std::shared_ptr<ActivityIndicator> ActivityIndicator::create(ActivityIndicatorStyle style) {
  auto a = std::make_shared<ActivityIndicator>();
  a->style_ = style;
  Size s = a->sizeThatFits({});
  a->setFrame({0, 0, s.width, s.height});
  return a;
}

void ActivityIndicator::startAnimating() {
  animating_ = true;
  setHidden(false);
}

void ActivityIndicator::stopAnimating() {
  animating_ = false;
  // When hidesWhenStopped_ is off, a stopped indicator stays visible.
  if (hidesWhenStopped_) setHidden(true);
}

void ActivityIndicator::setHidesWhenStopped(bool h) {
  hidesWhenStopped_ = h;
  // While stopped, the flag applies at once: false shows the indicator.
  if (!animating_) setHidden(h);
}

Size ActivityIndicator::sizeThatFits(Size) const {
  bool large = style_ == ActivityIndicatorStyle::Large || style_ == ActivityIndicatorStyle::WhiteLarge;
  // Large styles are 37 × 37, and all others are 20 × 20.
  return large ? Size{37, 37} : Size{20, 20};
}

std::shared_ptr<Toolbar> Toolbar::create(Rect frame) {
  auto t = std::make_shared<Toolbar>();
  t->setFrame(frame);
  return t;
}

void Toolbar::setItems(std::vector<BarButtonItem> items) {
  for (auto& b : buttons_) {
    // Buttons from the previous items leave the hierarchy.
    if (b) b->removeFromSuperview();
  }
  buttons_.clear();
  items_ = std::move(items);
  for (auto& item : items_) {
    if (item.kind == BarButtonItem::Kind::FlexibleSpace || item.kind == BarButtonItem::Kind::FixedSpace) {
      // Spaces get a null entry, so buttons_ stays index-aligned with items_.
      buttons_.push_back(nullptr);
      continue;
    }
    auto b = Button::create(ButtonType::System);
    if (item.kind == BarButtonItem::Kind::Title) b->setTitle(item.title);
    if (item.image) b->setImage(item.image);
    // The item's action runs on TouchUpInside, with no target.
    if (item.action) b->addAction(ControlEvent::TouchUpInside, item.action);
    addSubview(b);
    buttons_.push_back(b);
  }
  setNeedsLayout();
}

void Toolbar::layoutSubviews() {
  // Buttons take their natural width (8 points of margin each side); flexible spaces share the rest.
  Rect b = bounds();
  double fixed = 0;
  int flexible = 0;
  std::vector<double> widths(items_.size(), 0);
  for (std::size_t i = 0; i < items_.size(); ++i) {
    auto& it = items_[i];
    if (it.kind == BarButtonItem::Kind::FlexibleSpace) {
      ++flexible;
      continue;
    }
    widths[i] = it.kind == BarButtonItem::Kind::FixedSpace ? it.width
                : it.width > 0                              ? it.width
                                                            : buttons_[i]->sizeThatFits({}).width + 16;
    fixed += widths[i];
  }
  // For example, in a 320-wide bar, buttons 60 and 80 wide leave 180, which two flexible spaces
  // share as 90 each. Buttons wider than the bar leave the spaces with nothing.
  double share = flexible > 0 ? std::max(0.0, b.width() - fixed) / flexible : 0;
  double x = 0;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    double w = items_[i].kind == BarButtonItem::Kind::FlexibleSpace ? share : widths[i];
    // Spaces have no view but still move x along.
    if (buttons_[i]) buttons_[i]->setFrame({x, 0, w, b.height()});
    x += w;
  }
}

BlurView::BlurView() : content_(std::make_shared<View>()) {}

std::shared_ptr<BlurView> BlurView::create(std::optional<BlurStyle> style) {
  auto b = std::make_shared<BlurView>();
  b->style_ = style;
  // The content view is added once, at creation, and fills the bounds on each layout.
  b->addSubview(b->content_);
  return b;
}

void BlurView::layoutSubviews() { content_->setFrame(bounds()); }

}  // namespace plat::ui
