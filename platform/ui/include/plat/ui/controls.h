#pragma once
// Controls with target-actions, labels, image views, text input, switch, slider, progress bar,
// activity indicator and the blur (visual-effect) view.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plat/ui/text_editing.h"
#include "plat/ui/view.h"

namespace plat::ui {

namespace ControlEvent {
constexpr unsigned TouchDown = 1 << 0, TouchDownRepeat = 1 << 1, TouchDragInside = 1 << 2, TouchDragOutside = 1 << 3,
                   TouchUpInside = 1 << 6, TouchUpOutside = 1 << 7, TouchCancel = 1 << 8, ValueChanged = 1 << 12,
                   PrimaryActionTriggered = 1 << 13, EditingDidBegin = 1 << 16, EditingChanged = 1 << 17,
                   EditingDidEnd = 1 << 18, EditingDidEndOnExit = 1 << 19, AllTouchEvents = 0xFFF, AllEvents = 0xFFFFFFFF;
}
namespace ControlState {
constexpr unsigned Normal = 0, Highlighted = 1, Disabled = 2, Selected = 4;
}

enum class TextAlignment { Left, Center, Right, Justified, Natural };
enum class LineBreakMode { WordWrap, CharWrap, Clip, TruncateHead, TruncateTail, TruncateMiddle };

// Names of the notifications text input posts (object = the editing view).
inline constexpr const char* kTextFieldTextDidChange = "TextFieldTextDidChange";
inline constexpr const char* kTextViewTextDidChange = "TextViewTextDidChange";
// Keyboard notifications; userInfo {"height": points, "duration": seconds}.
inline constexpr const char* kKeyboardWillShow = "KeyboardWillShow";
inline constexpr const char* kKeyboardWillHide = "KeyboardWillHide";

class Control : public View {
 public:
  std::string className() const override { return "Control"; }
  using Action = std::function<void(const std::shared_ptr<plat::Object>& sender)>;

  // The target is held weakly: its actions stop once it is gone. An empty target always runs.
  void addTarget(const std::shared_ptr<plat::Object>& target, Action action, unsigned events);
  void addAction(unsigned events, std::function<void()> action);
  // Removes the target's actions for these events (0: all events; empty target: every target).
  void removeTarget(const plat::Object* target, unsigned events = 0);
  // Runs every action registered for any of these events, in registration order.
  void sendActionsForControlEvents(unsigned events);
  std::size_t actionCount(unsigned events) const;

  bool isEnabled() const { return enabled_; }
  virtual void setEnabled(bool e);
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool s);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool h);
  unsigned state() const;
  bool isTracking() const { return tracking_; }
  bool isTouchInside() const { return touchInside_; }

  // Tracking of one touch: begin (false: no more tracking calls for this touch), continue
  // (false ends tracking), end or cancel. Control events are sent around them.
  virtual bool beginTrackingWithTouch(const Touch&) { return true; }
  virtual bool continueTrackingWithTouch(const Touch&) { return true; }
  virtual void endTrackingWithTouch(const Touch&) {}
  virtual void cancelTrackingWithEvent() {}

  void touchesBegan(const Touch& t) override;
  void touchesMoved(const Touch& t) override;
  void touchesEnded(const Touch& t) override;
  void touchesCancelled(const Touch& t) override;

 protected:
  virtual void stateDidChange() {}
  // A touch ended inside: the control's own reaction before touch-up-inside (toggle, …).
  virtual void touchUpInside() {}

 private:
  struct Target {
    bool hasTarget;
    std::weak_ptr<plat::Object> target;
    const plat::Object* address;
    Action action;
    unsigned events;
  };
  std::vector<Target> targets_;
  bool enabled_ = true, selected_ = false, highlighted_ = false, tracking_ = false, touching_ = false, touchInside_ = false;
};

class Label : public View {
 public:
  Label();
  std::string className() const override { return "Label"; }
  static std::shared_ptr<Label> create(Rect frame = {});

  const std::string& text() const { return text_; }
  void setText(std::string t);
  const Font& font() const { return font_; }
  void setFont(Font f);
  // The colour set, else the platform's label colour of the appearance it draws in.
  Color textColor() const { return textColor_.value_or(system_colors::label(drawsDark())); }
  void setTextColor(Color c);
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment a);
  int numberOfLines() const { return lines_; }
  void setNumberOfLines(int n);
  LineBreakMode lineBreakMode() const { return lineBreak_; }
  void setLineBreakMode(LineBreakMode m) { changeDrawn(lineBreak_, m); }
  bool adjustsFontSizeToFitWidth() const { return shrink_; }
  void setAdjustsFontSizeToFitWidth(bool b) { shrink_ = b; setNeedsDisplay(); }
  double minimumScaleFactor() const { return minScale_; }
  void setMinimumScaleFactor(double s) { changeDrawn(minScale_, s); }

  // What a label lays out of a long text: no line shows more characters than its width holds
  // at the font's narrowest advance (lineCharacters), nor more than kLineCharacters, and a
  // label of any number of lines shows at most kUnlimitedLines of them.
  static constexpr std::size_t kLineCharacters = 512;
  static constexpr int kUnlimitedLines = 64;
  // The text as the label measures and draws it in its bounds: all of it when its lines could
  // show it all, else as many characters as they could (cut between characters, and after the
  // first kMaxShownCodePoints code points of a longer character) with an ellipsis where the
  // line-break mode truncates: at the end, at the start or in the middle. A text of megabytes
  // costs what its start costs. What a label lays out in a box `width` wide (≤ 0: of any width)
  // is the same but for that width.
  const std::string& laidOutText() const { return laidOutText(bounds().width()); }
  const std::string& laidOutText(double width) const;
  // How many characters a line `width` wide (≤ 0: of any width) could show at most: the width
  // over the narrowest advance of the font (of the smallest it shrinks to when it adjusts its
  // size to fit), with a margin, and never more than kLineCharacters. Characters of next to no
  // width (joiners, hair spaces) are the exception: a line of them shows cut.
  std::size_t lineCharacters(double width) const;

  std::string visibleText() const override { return text_; }
  Size sizeThatFits(Size size) const override;
  // The font the text is drawn with after shrink-to-fit.
  Font effectiveFont() const;
  // Text as drawn in the bounds (tail truncation of single lines, between characters).
  std::string displayedText() const;
  virtual Rect textRectForBounds(Rect bounds, int lines) const;
  virtual void drawTextInRect(Rect rect);
  void drawRect(Rect rect) override;

 private:
  std::string text_;
  Font font_ = Font::system(17);
  OptColor textColor_;
  TextAlignment alignment_ = TextAlignment::Natural;
  int lines_ = 1;
  LineBreakMode lineBreak_ = LineBreakMode::TruncateTail;
  bool shrink_ = false;
  double minScale_ = 0;
  // laidOutText() for the lines and line-break mode it was made for; dropped when the text changes.
  struct LaidOut {
    bool made = false, whole = true;
    int lines = 0;
    std::size_t characters = 0;
    LineBreakMode mode = LineBreakMode::TruncateTail;
    std::string text;
  };
  mutable LaidOut laidOut_;
};
using LabelPtr = std::shared_ptr<Label>;

class ImageView : public View {
 public:
  ImageView();
  std::string className() const override { return "ImageView"; }
  static std::shared_ptr<ImageView> create(ImagePtr image = nullptr);
  static std::shared_ptr<ImageView> create(Rect frame);

  const ImagePtr& image() const { return image_; }
  void setImage(ImagePtr i);
  const ImagePtr& highlightedImage() const { return highlightedImage_; }
  void setHighlightedImage(ImagePtr i) { changeDrawn(highlightedImage_, std::move(i)); }
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool h) { changeDrawn(highlighted_, h); }
  Size sizeThatFits(Size size) const override;

  // Frame animation: the images in turn over animationDuration, repeated animationRepeatCount
  // times (0: without end); the current frame is a function of media time.
  void setAnimationImages(std::vector<ImagePtr> images) { changeDrawn(frames_, std::move(images)); }
  const std::vector<ImagePtr>& animationImages() const { return frames_; }
  void setAnimationDuration(double d) { changeDrawn(frameDuration_, d); }
  void setAnimationRepeatCount(int n) { changeDrawn(frameRepeat_, n); }
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const;
  ImagePtr displayedImage() const;

 private:
  ImagePtr image_, highlightedImage_;
  bool highlighted_ = false;
  std::vector<ImagePtr> frames_;
  double frameDuration_ = 0, frameStart_ = -1;
  int frameRepeat_ = 0;
};
using ImageViewPtr = std::shared_ptr<ImageView>;

enum class ButtonType { Custom, System };

class Button : public Control {
 public:
  Button();
  std::string className() const override { return "Button"; }
  static std::shared_ptr<Button> create(ButtonType type = ButtonType::Custom);
  static std::shared_ptr<Button> create(Rect frame);
  ButtonType buttonType() const { return type_; }

  void setTitle(std::optional<std::string> title, unsigned state = ControlState::Normal);
  std::optional<std::string> titleForState(unsigned state) const;
  std::optional<std::string> currentTitle() const { return titleForState(this->state()); }
  void setTitleColor(OptColor color, unsigned state = ControlState::Normal);
  OptColor titleColorForState(unsigned state) const;
  void setImage(ImagePtr image, unsigned state = ControlState::Normal);
  ImagePtr imageForState(unsigned state) const;
  ImagePtr currentImage() const { return imageForState(state()); }
  void setBackgroundImage(ImagePtr image, unsigned state = ControlState::Normal);
  ImagePtr backgroundImageForState(unsigned state) const;
  ImagePtr currentBackgroundImage() const { return backgroundImageForState(state()); }

  const LabelPtr& titleLabel() const { return titleLabel_; }
  const ImageViewPtr& imageView() const { return imageView_; }
  EdgeInsets contentEdgeInsets() const { return contentInsets_; }
  void setContentEdgeInsets(EdgeInsets i) { contentInsets_ = i; setNeedsLayout(); }
  EdgeInsets titleEdgeInsets() const { return titleInsets_; }
  void setTitleEdgeInsets(EdgeInsets i) { titleInsets_ = i; setNeedsLayout(); }
  EdgeInsets imageEdgeInsets() const { return imageInsets_; }
  void setImageEdgeInsets(EdgeInsets i) { imageInsets_ = i; setNeedsLayout(); }
  bool adjustsImageWhenHighlighted() const { return adjustsImage_; }
  void setAdjustsImageWhenHighlighted(bool b) { adjustsImage_ = b; }

  // Overridable content rectangles (image left of title, both centred by default).
  virtual Rect backgroundRectForBounds(Rect bounds) const { return bounds; }
  virtual Rect contentRectForBounds(Rect bounds) const { return bounds.inset(contentInsets_); }
  virtual Rect titleRectForContentRect(Rect content) const;
  virtual Rect imageRectForContentRect(Rect content) const;

  std::string visibleText() const override { return currentTitle().value_or(""); }
  Size sizeThatFits(Size size) const override;
  void layoutSubviews() override;

 protected:
  void stateDidChange() override;

 private:
  // The title's size as laid out in `content`: its own, narrowed to the width its area leaves
  // beside the image.
  Size titleSizeInContent(Rect content) const;
  template <class V>
  static std::optional<V> lookup(const std::map<unsigned, V>& m, unsigned state);
  void updateContent();

  ButtonType type_ = ButtonType::Custom;
  std::map<unsigned, std::optional<std::string>> titles_;
  std::map<unsigned, OptColor> titleColors_;
  std::map<unsigned, ImagePtr> images_, backgrounds_;
  LabelPtr titleLabel_;
  ImageViewPtr imageView_;
  EdgeInsets contentInsets_, titleInsets_, imageInsets_;
  bool adjustsImage_ = true;
};
using ButtonPtr = std::shared_ptr<Button>;

// A text with attributes (font, colour) on ranges of its bytes; what a range leaves unset
// comes from the view.
struct AttributedString {
  struct Run {
    TextRange range;
    std::optional<Font> font;
    OptColor color;
    bool operator==(const Run&) const = default;
  };
  std::string string;
  std::vector<Run> runs;
  bool operator==(const AttributedString&) const = default;
};

class TextField;
class TextFieldDelegate {
 public:
  virtual ~TextFieldDelegate() = default;
  virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
  virtual void textFieldDidBeginEditing(TextField&) {}
  virtual bool textFieldShouldEndEditing(TextField&) { return true; }
  virtual void textFieldDidEndEditing(TextField&) {}
  // textField:shouldChangeCharactersInRange:replacementString:
  virtual bool shouldChangeCharactersInRange(TextField&, TextRange, const std::string&) { return true; }
  virtual bool textFieldShouldClear(TextField&) { return true; }
  virtual bool textFieldShouldReturn(TextField&) { return true; }
};

// Editing shared by the one-line field and the multi-line view: both keep a TextEditing (text,
// selection, caret) and ask their delegate before each change it proposes.
class TextInput {
 public:
  // The selection as drawn over the text: the view's tint at this opacity.
  static constexpr double kSelectionAlpha = 0.3;
  virtual ~TextInput() = default;
  // What a keyboard does: each call is one user change, asked of the delegate first. Typed
  // text replaces the selection; Backspace deletes it, else the character before the caret.
  virtual bool insertText(const std::string& text) = 0;
  virtual bool deleteBackward() = 0;
  virtual void pressReturn() = 0;
  // An editing key with its modifiers (TextEditing::key): moves and selections at once,
  // changes through the delegate; the clipboard is the desktop's. False when the key does
  // nothing here.
  virtual bool editKey(EditKey key, unsigned modifiers, Clipboard& clipboard) = 0;
  virtual const TextEditing& editing() const = 0;
  // Selects from anchor to caret (byte offsets of the text).
  virtual void select(std::size_t anchor, std::size_t caret) = 0;

  // The caret blinks: shown for kCaretBlinkInterval seconds after it appears, moves or the text
  // changes, then hidden and shown in turn for as long each. A blink changes only the caret.
  static constexpr double kCaretBlinkInterval = 0.5;
  // Whether the caret would be drawn now were it not for the blink (editing, nothing selected).
  virtual bool hasCaret() const = 0;
  // Whether the blinking caret shows now, and the seconds until it next turns (none while
  // there is no caret).
  bool caretBlinkShows() const;
  std::optional<double> secondsToCaretBlink() const;

 private:
  // What the blink last saw (the caret's place and the text's length), and since when.
  double blinkPhase() const;
  mutable bool blinkSeen_ = false;
  mutable std::size_t blinkCaret_ = 0, blinkAnchor_ = 0, blinkLength_ = 0;
  mutable double blinkSince_ = 0;
};

// The field's own border: none, or the rounded rectangle the platform draws on its own surface
// (white or dark, after the appearance the field draws in).
enum class TextBorderStyle { None, RoundedRect };

class TextField : public Control, public TextInput {
 public:
  TextField();
  std::string className() const override { return "TextField"; }
  static std::shared_ptr<TextField> create(Rect frame = {});

  // The field's text: as set from code until the person changes it, else as edited. A text set
  // longer than the field holds (TextEditing::kMaxLineBytes) shows cut, and is kept aside and
  // given back whole here until the person's first change.
  const std::string& text() const { return original_ ? *original_ : editing_.text(); }
  // Programmatic: posts nothing and asks nobody; the caret goes to the end.
  void setText(std::string t);
  const std::string& placeholder() const { return placeholder_; }
  void setPlaceholder(std::string p) { changeDrawn(placeholder_, std::move(p)); }
  const Font& font() const { return font_; }
  void setFont(Font f) { changeDrawn(font_, f); }
  // The colour set, else the platform's label colour of the appearance it draws in.
  Color textColor() const { return textColor_.value_or(system_colors::label(drawsDark())); }
  void setTextColor(Color c) { changeDrawn(textColor_, c); }
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment a) { changeDrawn(alignment_, a); }
  TextBorderStyle borderStyle() const { return borderStyle_; }
  void setBorderStyle(TextBorderStyle s) { borderStyle_ = s; setNeedsDisplay(); }
  bool isSecureTextEntry() const { return editing_.isSecure(); }
  void setSecureTextEntry(bool s) { editing_.setSecure(s); }
  int keyboardType() const { return keyboardType_; }
  void setKeyboardType(int k) { keyboardType_ = k; }
  int returnKeyType() const { return returnKeyType_; }
  void setReturnKeyType(int k) { returnKeyType_ = k; }
  // The clear button, shown while the field holds text per its mode (0 never, 1 while
  // editing, 2 unless editing, 3 always): a small round button at the field's right end (left
  // of a right view) whose tap clears the field.
  int clearButtonMode() const { return clearMode_; }
  void setClearButtonMode(int m) {
    clearMode_ = m;
    setNeedsLayout();
  }
  bool showsClearButton() const;
  // The clear button once the field has laid it out (none while the mode is 0).
  const ButtonPtr& clearButton() const { return clearButton_; }
  static constexpr double kClearButtonSize = 19, kClearButtonMargin = 6;
  // The part of the bounds the text is drawn in: between the side views, left of the clear
  // button when it shows.
  Rect textRect() const;
  // Where the text itself lies: the text rect, inset from a rounded border.
  static constexpr double kRoundedTextInset = 7;
  Rect editingRect() const;
  // The text as shown: a dot per character of a secure text.
  std::string displayedText() const;
  // The shown text as far as it can show: cut a few characters past the editing rect's width
  // (all of it when it fits), so that drawing a long text lays out only what is seen.
  std::string drawnText() const;
  // The box the shown text takes in the editing rect (as the renderer lays it out).
  Rect textBox() const;
  // The x (in the field) of a text position, and the position nearest to a point. Both read
  // one layout of the text, made when the text, font, secure entry or measurer changed.
  double offsetOfIndex(std::size_t index) const;
  std::size_t indexAtPoint(Point p) const;
  // While editing: the caret (a line high, kCaretWidth wide) when nothing is selected, and the
  // selected part of the text.
  static constexpr double kCaretWidth = 2;
  std::optional<Rect> caretRect() const;
  std::vector<Rect> selectionRects() const;
  int autocapitalizationType() const { return autocap_; }
  void setAutocapitalizationType(int t) { autocap_ = t; }
  OptColor placeholderColor() const { return placeholderColor_; }
  void setPlaceholderColor(OptColor c) { changeDrawn(placeholderColor_, c); }
  // The placeholder's colour as drawn: the one set, else the platform's of the appearance.
  Color drawnPlaceholderColor() const { return placeholderColor_.value_or(system_colors::placeholder(drawsDark())); }
  // Side views are subviews at the field's left and right edges (shown per mode: 0 never,
  // 3 always, as the platform's view modes).
  const ViewPtr& leftView() const { return leftView_; }
  void setLeftView(ViewPtr v);
  int leftViewMode() const { return leftMode_; }
  void setLeftViewMode(int m) { leftMode_ = m; setNeedsLayout(); }
  const ViewPtr& rightView() const { return rightView_; }
  void setRightView(ViewPtr v);
  int rightViewMode() const { return rightMode_; }
  void setRightViewMode(int m) { rightMode_ = m; setNeedsLayout(); }
  // Shown above the keyboard while editing (recorded headless).
  const ViewPtr& inputAccessoryView() const { return accessory_; }
  void setInputAccessoryView(ViewPtr v) { accessory_ = std::move(v); }
  void layoutSubviews() override;
  void setDelegate(std::weak_ptr<TextFieldDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }
  bool isEditing() const { return isFirstResponder(); }

  bool canBecomeFirstResponder() const override { return isEnabled(); }
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;

  bool insertText(const std::string& text) override;
  bool deleteBackward() override;
  void pressReturn() override;
  bool editKey(EditKey key, unsigned modifiers, Clipboard& clipboard) override;
  const TextEditing& editing() const override { return editing_; }
  void select(std::size_t anchor, std::size_t caret) override;
  bool hasCaret() const override { return isEditing() && !editing_.hasSelection(); }
  // The clear button.
  bool clear();
  std::string visibleText() const override { return editing_.text(); }

  // The pointer places the caret, selects by dragging and selects a word on a double click.
  bool beginTrackingWithTouch(const Touch& t) override;
  bool continueTrackingWithTouch(const Touch& t) override;
  // A drag along the text selects: an ancestor's recogniser (a list's pan) takes only a drag
  // across it.
  bool gestureRecognizerShouldBegin(GestureRecognizer& g) override;

 protected:
  void touchUpInside() override { becomeFirstResponder(); }

 private:
  bool replace(const TextEdit& edit);
  // Takes a text set from code (setText, the clear button).
  void holdText(std::string t);
  // The shown text laid out on its line: where each of its code points starts in the text
  // (the text's own, under the dots of a secure text) and its x, one more x for the end, and
  // the size of the whole line.
  struct LineLayout {
    bool made = false;
    std::string text;
    Font font;
    bool secure = false;
    std::uint64_t measurer = 0;
    std::vector<std::size_t> starts;
    std::vector<double> xs;
    Size size;
    // How many bytes of the shown text were laid out (what can show of it).
    std::size_t laidOut = 0;
  };
  const LineLayout& lineLayout() const;
  // The x of a text position from the line's start.
  double xOfIndex(const LineLayout& line, std::size_t index) const;
  mutable LineLayout layout_;
  TextEditing editing_;
  // A text set from code that the field holds only the start of, until the person changes it.
  std::shared_ptr<const std::string> original_;
  Point trackStart_;
  std::string placeholder_;
  Font font_ = Font::system(17);
  OptColor textColor_;
  TextAlignment alignment_ = TextAlignment::Natural;
  TextBorderStyle borderStyle_ = TextBorderStyle::None;
  int keyboardType_ = 0, returnKeyType_ = 0, clearMode_ = 0, autocap_ = 2, leftMode_ = 0, rightMode_ = 0;
  OptColor placeholderColor_;
  ViewPtr leftView_, rightView_, accessory_;
  ButtonPtr clearButton_;
  std::weak_ptr<TextFieldDelegate> delegate_;
};
using TextFieldPtr = std::shared_ptr<TextField>;

class TextView;
class TextViewDelegate {
 public:
  virtual ~TextViewDelegate() = default;
  virtual bool textViewShouldBeginEditing(TextView&) { return true; }
  virtual void textViewDidBeginEditing(TextView&) {}
  virtual bool textViewShouldEndEditing(TextView&) { return true; }
  virtual void textViewDidEndEditing(TextView&) {}
  // textView:shouldChangeTextInRange:replacementText:
  virtual bool shouldChangeTextInRange(TextView&, TextRange, const std::string&) { return true; }
  virtual void textViewDidChange(TextView&) {}
};

class TextView : public View, public TextInput {
 public:
  TextView();
  std::string className() const override { return "TextView"; }
  static std::shared_ptr<TextView> create(Rect frame = {});

  const std::string& text() const { return editing_.text(); }
  // Plain text; drops the attributes of an attributed text. The caret goes to the end.
  virtual void setText(std::string t);
  // The text is the attributed string's; its runs are kept until the text changes.
  virtual void setAttributedText(AttributedString text);
  // The attributed text; plain text answers one string without runs.
  AttributedString attributedText() const;
  const Font& font() const { return font_; }
  virtual void setFont(Font f) { changeDrawn(font_, f); }
  const Color& textColor() const { return textColor_; }
  void setTextColor(Color c) { changeDrawn(textColor_, c); }
  bool isEditable() const { return editable_; }
  void setEditable(bool e) { editable_ = e; }
  EdgeInsets textContainerInset() const { return inset_; }
  void setTextContainerInset(EdgeInsets i) { changeDrawn(inset_, i); }
  const ViewPtr& inputAccessoryView() const { return accessory_; }
  void setInputAccessoryView(ViewPtr v) { accessory_ = std::move(v); }
  void setDelegate(std::weak_ptr<TextViewDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<TextViewDelegate> delegate() const { return delegate_.lock(); }

  bool canBecomeFirstResponder() const override { return editable_; }
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;
  bool insertText(const std::string& text) override;
  bool deleteBackward() override;
  void pressReturn() override { insertText("\n"); }
  bool editKey(EditKey key, unsigned modifiers, Clipboard& clipboard) override;
  const TextEditing& editing() const override { return editing_; }
  void select(std::size_t anchor, std::size_t caret) override;
  bool hasCaret() const override { return isFirstResponder() && !editing_.hasSelection(); }
  std::string visibleText() const override { return editing_.text(); }

  // Where the text lies: the bounds inset by the container inset and the line padding.
  static constexpr double kLinePadding = 5;
  Rect editingRect() const;
  // Byte offsets where the drawn lines start (wrapped at the editing rect's width). Only what
  // can show is laid out: the lines the editing rect is high, and one more, of at most
  // Label::kLineCharacters characters each (see shownPrefix); a longer text keeps its whole
  // for editing, and its positions past that part lie at the part's end.
  std::vector<std::size_t> lineStarts() const;
  // The text as far as it is laid out and drawn.
  std::string drawnText() const;
  // The caret's rectangle at a text position, and the position nearest to a point.
  Rect caretRectForIndex(std::size_t index) const;
  std::size_t indexAtPoint(Point p) const;
  // While editing: the caret when nothing is selected, and the selected part, a rect a line.
  static constexpr double kCaretWidth = 2;
  std::optional<Rect> caretRect() const;
  std::vector<Rect> selectionRects() const;

  // The pointer places the caret, selects by dragging and selects a word on a double click;
  // a touch that starts in an editable view stays with it (a drag selects instead of scrolling
  // the page under it).
  void touchesBegan(const Touch& t) override;
  void touchesMoved(const Touch& t) override;
  void touchesEnded(const Touch& t) override;
  void touchesCancelled(const Touch& t) override;
  bool gestureRecognizerShouldBegin(GestureRecognizer& g) override;

 private:
  bool replace(const TextEdit& edit);
  // The x of a position on the line starting at lineStart, in the editing rect's coordinates.
  double offsetOnLine(std::size_t lineStart, std::size_t index) const;
  // The line starts of the text at the editing rect's width, kept until the text, font, size
  // or measurer changes.
  struct Lines {
    bool made = false;
    std::string text;
    Font font;
    double width = 0, height = 0;
    std::uint64_t measurer = 0;
    std::vector<std::size_t> starts;
    // How many bytes of the text were laid out.
    std::size_t laidOut = 0;
  };
  // The lines, made again when something they depend on changed.
  const Lines& lines() const;
  mutable Lines lines_;
  TextEditing editing_{true};
  bool touching_ = false;
  std::vector<AttributedString::Run> runs_;
  Font font_ = Font::system(12);
  Color textColor_ = Color::black();
  bool editable_ = true;
  EdgeInsets inset_{8, 0, 8, 0};
  ViewPtr accessory_;
  std::weak_ptr<TextViewDelegate> delegate_;
};
using TextViewPtr = std::shared_ptr<TextView>;

class Switch : public Control {
 public:
  Switch();
  std::string className() const override { return "Switch"; }
  static std::shared_ptr<Switch> create(Rect frame = {});
  bool isOn() const { return on_; }
  void setOn(bool on, bool animated = false);
  OptColor onTintColor() const { return onTint_; }
  void setOnTintColor(OptColor c) { changeDrawn(onTint_, c); }
  OptColor thumbTintColor() const { return thumbTint_; }
  void setThumbTintColor(OptColor c) { changeDrawn(thumbTint_, c); }
  Size sizeThatFits(Size) const override { return {51, 31}; }

 protected:
  void touchUpInside() override;

 private:
  bool on_ = false;
  OptColor onTint_, thumbTint_;
};

class Slider : public Control {
 public:
  Slider();
  std::string className() const override { return "Slider"; }
  static std::shared_ptr<Slider> create(Rect frame = {});
  double value() const { return value_; }
  void setValue(double v, bool animated = false);
  double minimumValue() const { return min_; }
  void setMinimumValue(double v);
  double maximumValue() const { return max_; }
  void setMaximumValue(double v);
  bool isContinuous() const { return continuous_; }
  void setContinuous(bool c) { continuous_ = c; }
  OptColor minimumTrackTintColor() const { return minTint_; }
  void setMinimumTrackTintColor(OptColor c) { changeDrawn(minTint_, c); }
  OptColor maximumTrackTintColor() const { return maxTint_; }
  void setMaximumTrackTintColor(OptColor c) { changeDrawn(maxTint_, c); }
  void setThumbImage(ImagePtr image, unsigned state = ControlState::Normal) { changeDrawn(thumbs_[state], std::move(image)); }
  ImagePtr thumbImageForState(unsigned state) const;

  virtual Rect trackRectForBounds(Rect bounds) const;
  virtual Rect thumbRectForBounds(Rect bounds, Rect track, double value) const;
  // Value under an x position in the slider's coordinates.
  double valueAtX(double x) const;

  bool beginTrackingWithTouch(const Touch& t) override;
  bool continueTrackingWithTouch(const Touch& t) override;
  void endTrackingWithTouch(const Touch& t) override;
  // A drag that took the thumb stays with the slider until it is let go: a recogniser of an
  // ancestor (a back swipe, a list's pan) cannot take it over while it runs along the track.
  bool gestureRecognizerShouldBegin(GestureRecognizer& g) override;

 private:
  double value_ = 0, min_ = 0, max_ = 1;
  Point trackStart_;
  bool continuous_ = true;
  OptColor minTint_, maxTint_;
  std::map<unsigned, ImagePtr> thumbs_;
};

// A thin bar: whatever the frame's height, the bar is kBarThickness high (less in a lower frame)
// along the frame's top edge, as the phone platform's progress bar draws.
class ProgressView : public View {
 public:
  static constexpr double kBarThickness = 4;
  std::string className() const override { return "ProgressView"; }
  static std::shared_ptr<ProgressView> create(Rect frame = {});
  // Where the track is drawn in these bounds; the progress fills its left part.
  Rect barRectForBounds(Rect bounds) const;
  double progress() const { return progress_; }
  // Clamped to 0…1.
  void setProgress(double p, bool animated = false);
  OptColor progressTintColor() const { return tint_; }
  void setProgressTintColor(OptColor c) { changeDrawn(tint_, c); }
  OptColor trackTintColor() const { return track_; }
  void setTrackTintColor(OptColor c) { changeDrawn(track_, c); }

 private:
  double progress_ = 0;
  OptColor tint_, track_;
};

enum class ActivityIndicatorStyle { Medium, Large, White, WhiteLarge, Gray };

class ActivityIndicator : public View {
 public:
  ActivityIndicator();
  std::string className() const override { return "ActivityIndicator"; }
  static std::shared_ptr<ActivityIndicator> create(ActivityIndicatorStyle style = ActivityIndicatorStyle::Medium);
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool h);
  ActivityIndicatorStyle style() const { return style_; }
  void setStyle(ActivityIndicatorStyle s) { changeDrawn(style_, s); }
  OptColor color() const { return color_; }
  void setColor(OptColor c) { changeDrawn(color_, c); }
  Size sizeThatFits(Size) const override;

 private:
  bool animating_ = false, hidesWhenStopped_ = true;
  ActivityIndicatorStyle style_ = ActivityIndicatorStyle::Medium;
  OptColor color_;
};

// An item of a toolbar: a titled or image button, or flexible/fixed space.
struct BarButtonItem {
  enum class Kind { Title, Image, FlexibleSpace, FixedSpace };
  Kind kind = Kind::Title;
  std::string title;
  ImagePtr image;
  int style = 0;  // 0 plain, 2 done
  double width = 0;
  std::function<void()> action;
  OptColor tintColor;
  static BarButtonItem flexibleSpace() { return {Kind::FlexibleSpace, {}, nullptr, 0, 0, nullptr, std::nullopt}; }
};

class Toolbar : public View {
 public:
  std::string className() const override { return "Toolbar"; }
  static std::shared_ptr<Toolbar> create(Rect frame = {});
  const std::vector<BarButtonItem>& items() const { return items_; }
  void setItems(std::vector<BarButtonItem> items);
  int barStyle() const { return barStyle_; }
  void setBarStyle(int s) { changeDrawn(barStyle_, s); }
  // The button made for item i (none for spaces).
  ButtonPtr buttonForItem(std::size_t i) const { return i < buttons_.size() ? buttons_[i] : nullptr; }
  void layoutSubviews() override;

 private:
  std::vector<BarButtonItem> items_;
  std::vector<ButtonPtr> buttons_;
  int barStyle_ = 0;
};

enum class BlurStyle { ExtraLight, Light, Dark, Regular, Prominent, SystemMaterial, SystemMaterialDark, SystemMaterialLight };

// A visual-effect view: a plain view with a style (no filter headless); content goes into
// contentView.
class BlurView : public View {
 public:
  BlurView();
  std::string className() const override { return "BlurView"; }
  static std::shared_ptr<BlurView> create(std::optional<BlurStyle> style);
  const std::optional<BlurStyle>& style() const { return style_; }
  void setStyle(std::optional<BlurStyle> s) { changeDrawn(style_, s); }
  const ViewPtr& contentView() const { return content_; }
  void layoutSubviews() override;

 private:
  std::optional<BlurStyle> style_;
  ViewPtr content_;
};

}  // namespace plat::ui
