/*
 * Builds the feedback form on a scrolling page: type buttons filled from the server, an optional
 * album name, a message box limited by feedback_form, a contact field, an email banner and a
 * submit button. loadFeedbackTypes and takeTypes deliver the types, and layoutTypeButtons rebuilds
 * the buttons each time. submitFeedback checks the type and the message, sends the form at most
 * once and closes the screen after a delay on success. setupUI reads albumName_ only at load, so a
 * name set later is not shown.
 */
#include "HXAFeedBackViewController.h"

#include <algorithm>

#include "HXAAppManager.h"
#include "HXALocalizationManager.h"
#include "HXAPalette.h"
#include "HXARequestTool.h"
#include "HXAScreens.h"
#include "HXAThemeManager.h"
#include "plat/bundle.h"
#include "plat/context.h"
#include "plat/dispatch.h"
#include "plat/json.h"
#include "plat/settings.h"
#include "plat/strings.h"
#include "plat/ui/gesture.h"
#include "plat/ui/runtime.h"

using namespace plat::ui;

namespace {

constexpr double kSide = 16;
constexpr double kMessageFontSize = 15;
constexpr double kTypeHeight = 34;
constexpr double kTypeGap = 10;
constexpr int kReturnKeyDone = 9;
constexpr int kViewModeAlways = 3;

bool dark() { return HXAThemeManager::sharedManager()->isDarkMode(); }

}  // namespace

void HXAFeedBackViewController::viewDidLoad() {
  HXABaseViewController::viewDidLoad();
  setTitle(HXALocalized("feedback.title"));
  view()->setBackgroundColor(palette::kPage.resolve());
  typeButtons_.clear();
  selectedTypeId_ = -1;
  setupUI();
  loadFeedbackTypes();
}

void HXAFeedBackViewController::viewWillAppear(bool animated) {
  HXABaseViewController::viewWillAppear(animated);
  HXAScreens::current().setMiniPlayerHidden(true);
}

LabelPtr HXAFeedBackViewController::sectionLabel(const std::string& text) {
  auto label = Label::create();
  label->setFont(Font::bold(16));
  label->setTextColor(palette::kTextPrimary.resolve());
  label->setText(text);
  return label;
}

LabelPtr HXAFeedBackViewController::fieldTitle(const std::string& text, double y, double width) {
  auto label = Label::create({kSide, y, width, 20});
  label->setFont(Font::system(13));
  label->setTextColor(palette::kTextSecondary.resolve());
  label->setText(text);
  return label;
}

LabelPtr HXAFeedBackViewController::infoLabel(const std::string& text, Rect frame) {
  auto label = Label::create(frame);
  label->setFont(Font::system(14));
  label->setTextColor(palette::kTextPrimary.resolve());
  label->setBackgroundColor(palette::kSurface.resolve());
  label->layer().setCornerRadius(8);
  label->setClipsToBounds(true);
  label->setText(text);
  return label;
}

// Places the banner at y, then moves y on by 56, which is the 44-high banner plus a 12 gap. The
// banner always uses the light-theme accent, and updateThemeColors does not recolour it. The
// address is empty when the contact email setting is absent.
void HXAFeedBackViewController::setupEmailBanner(double& y, double width) {
  const Color accent = palette::kAccent.color(false);
  emailBannerView_ = View::create({kSide, y, width, 44});
  emailBannerView_->setBackgroundColor(accent.withAlpha(0.1));
  emailBannerView_->layer().setCornerRadius(8);
  emailBannerView_->layer().setBorderWidth(1);
  emailBannerView_->layer().setBorderColor(accent.withAlpha(0.3));
  auto icon = Label::create({12, 0, 24, 44});
  icon->setFont(Font::system(16));
  icon->setText("📧");
  emailBannerView_->addSubview(icon);
  auto caption = Label::create({40, 4, width - 52, 16});
  caption->setFont(Font::system(11));
  caption->setTextColor(palette::kInputPlaceholder.resolve());
  caption->setText(HXALocalized("feedback.official_email"));
  emailBannerView_->addSubview(caption);
  auto address = Label::create({40, 20, width - 52, 20});
  address->setFont(Font::bold(14));
  address->setTextColor(accent);
  address->setText(plat::Context::current().settings().string(plat::Settings::kContactEmail).value_or(""));
  emailBannerView_->addSubview(address);
  contentView_->addSubview(emailBannerView_);
  y += 56;
}

// Everything sits at fixed offsets from the top of the content view. The types are at 46, the
// content heading at 96, and the fields start at Y = 126, or at 192 when an album row is shown.
// Example with no album and an 18-point line height: H = 114, the message box spans 148 to 262,
// and the counter sits at 264. The contact heading is at 288, the contact field at C = 310, the
// banner at 366, and the submit button spans 422 to 470. The content is 490 high.
void HXAFeedBackViewController::setupUI() {
  const double W = view()->bounds().width();
  const double w = W - 2 * kSide;
  const bool isDark = dark();
  std::weak_ptr<HXAFeedBackViewController> weak = sharedAs<HXAFeedBackViewController>();

  // The scroll view starts below the navigation bar and the status bar and fills the rest of the
  // view.
  const double top = metrics::navigationBarHeight() + HXAAppManager::sharedInstance()->getStatusBarHight();
  scrollView_ = ScrollView::create({0, top, W, std::max(0.0, view()->bounds().height() - top)});
  scrollView_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
  scrollView_->setAlwaysBounceVertical(true);
  scrollView_->setKeyboardDismissMode(KeyboardDismissMode::OnDrag);
  // A tap anywhere in the form ends editing. Because cancelsTouchesInView is false, the same tap
  // still reaches the buttons and the fields.
  auto tap = TapGestureRecognizer::create([weak](GestureRecognizer&) {
    if (auto s = weak.lock()) s->dismissKeyboard();
  });
  tap->setCancelsTouchesInView(false);
  scrollView_->addGestureRecognizer(tap);
  view()->addSubview(scrollView_);
  contentView_ = View::create();
  scrollView_->addSubview(contentView_);

  typeSectionLabel_ = sectionLabel(HXALocalized("feedback.type_section"));
  typeSectionLabel_->setFrame({kSide, 16, w, 22});
  contentView_->addSubview(typeSectionLabel_);
  typeContainerView_ = View::create({kSide, 46, w, 40});
  contentView_->addSubview(typeContainerView_);

  contentSectionLabel_ = sectionLabel(HXALocalized("feedback.content_section"));
  contentSectionLabel_->setFrame({kSide, 96, w, 22});
  contentView_->addSubview(contentSectionLabel_);

  double Y = 126;
  if (albumName_ && !albumName_->empty()) {
    contentView_->addSubview(fieldTitle(HXALocalized("feedback.album_name"), 126, w));
    albumNameLabel_ = infoLabel(plat::str::fmt("  %@", *albumName_), {kSide, 148, w, 36});
    contentView_->addSubview(albumNameLabel_);
    Y = 192;
  }
  messageTitleTop_ = Y;
  contentView_->addSubview(fieldTitle(HXALocalized("feedback.message_label"), Y, w));

  // The message box is five lines of the 15-point font tall, plus 24.
  const double H = 5 * Runtime::current().textMeasurer().lineHeight(Font::system(kMessageFontSize)) + 24;
  messageTextView_ = HXATextView::create({kSide, Y + 22, w, H});
  messageTextView_->setFont(Font::system(kMessageFontSize));
  messageTextView_->setPlaceholder(HXALocalized("feedback.placeholder"));
  messageTextView_->setPlaceholderColor(palette::kInputPlaceholder.color(isDark));
  messageTextView_->setBackgroundColor(palette::kSurface.color(isDark));
  messageTextView_->setTextColor(palette::kTextPrimary.color(isDark));
  messageTextView_->layer().setCornerRadius(8);
  messageTextView_->setShowTip(false);
  messageTextView_->setTextContainerInset({12, 8, 12, 8});
  messageTextView_->setDelegate(std::weak_ptr<TextViewDelegate>(sharedAs<HXAFeedBackViewController>()));
  contentView_->addSubview(messageTextView_);

  charCountLabel_ = Label::create({kSide, Y + 22 + H + 2, w, 18});
  charCountLabel_->setFont(Font::system(12));
  charCountLabel_->setTextColor(palette::kInputPlaceholder.color(isDark));
  charCountLabel_->setTextAlignment(TextAlignment::Right);
  // The counter starts from the empty text.
  charCountLabel_->setText(feedback_form::counterText(""));
  contentView_->addSubview(charCountLabel_);

  contentView_->addSubview(fieldTitle(HXALocalized("feedback.contact_label"), Y + 22 + H + 26, w));
  const double C = Y + 22 + H + 48;
  contactTextField_ = TextField::create({kSide, C, w, 44});
  contactTextField_->setPlaceholder(HXALocalized("feedback.contact"));
  contactTextField_->setPlaceholderColor(palette::kInputPlaceholder.color(isDark));
  contactTextField_->setBackgroundColor(palette::kSurface.color(isDark));
  contactTextField_->setTextColor(palette::kTextPrimary.color(isDark));
  contactTextField_->layer().setCornerRadius(8);
  // The clear 12-wide left and right views are always shown, so they work as padding inside the
  // rounded field.
  auto left = View::create({0, 0, 12, 44});
  left->setBackgroundColor(Color::clear());
  contactTextField_->setLeftView(left);
  contactTextField_->setLeftViewMode(kViewModeAlways);
  auto right = View::create({0, 0, 12, 44});
  right->setBackgroundColor(Color::clear());
  contactTextField_->setRightView(right);
  contactTextField_->setRightViewMode(kViewModeAlways);
  contactTextField_->setReturnKeyType(kReturnKeyDone);
  contactTextField_->setDelegate(std::weak_ptr<TextFieldDelegate>(sharedAs<HXAFeedBackViewController>()));
  contentView_->addSubview(contactTextField_);

  double bannerTop = C + 56;
  setupEmailBanner(bannerTop, w);

  submitButton_ = Button::create(ButtonType::Custom);
  submitButton_->setFrame({kSide, C + 112, w, 48});
  submitButton_->setTitle(HXALocalized("feedback.submit"));
  submitButton_->setTitleColor(Color::whiteColor());
  submitButton_->titleLabel()->setFont(Font::bold(16));
  submitButton_->setBackgroundColor(palette::kAccent.color(isDark));
  submitButton_->layer().setCornerRadius(10);
  submitButton_->addAction(ControlEvent::TouchUpInside, [weak] {
    if (auto s = weak.lock()) s->submitFeedback();
  });
  contentView_->addSubview(submitButton_);

  // A height of C + 180 leaves 20 below the submit button, which ends at C + 160.
  contentView_->setFrame({0, 0, W, C + 180});
  scrollView_->setContentSize({W, C + 180});
  // The scroll view was added over the navigation bar, so the bar is brought back to the front.
  view()->bringSubviewToFront(navBar());
}

void HXAFeedBackViewController::dismissKeyboard() { view()->endEditing(true); }

// Return in the contact field only closes the keyboard.
bool HXAFeedBackViewController::textFieldShouldReturn(TextField&) {
  dismissKeyboard();
  return true;
}

// Both answer callbacks share one handler. The error callback does nothing, so if the request
// fails the type row stays empty.
void HXAFeedBackViewController::loadFeedbackTypes() {
  std::weak_ptr<HXAFeedBackViewController> weak = sharedAs<HXAFeedBackViewController>();
  auto take = [weak](const plat::Json& answer) {
    if (auto s = weak.lock()) s->takeTypes(answer);
  };
  HXARequestTool::issueGetFeedbackTypes(take, take, [](const std::string&, const std::string&) {});
}

// An answer that yields no types leaves the current list and buttons as they are. The rebuild is
// queued on the main queue.
void HXAFeedBackViewController::takeTypes(const plat::Json& answer) {
  auto types = feedback_form::typesFromAnswer(answer);
  if (!types) return;
  feedbackTypes_ = std::move(*types);
  std::weak_ptr<HXAFeedBackViewController> weak = sharedAs<HXAFeedBackViewController>();
  plat::Context::current().dispatcher().main().async([weak] {
    if (auto s = weak.lock()) s->layoutTypeButtons();
  });
}

// All buttons go in one row. Each is as wide as its name, rounded up, plus 28, and a 10 gap
// follows it. Example: a name 56 wide gives an 84-wide button, and the next button starts at x 94.
// The tag carries the type id, and typeButtonTapped and the restyling rely on that.
void HXAFeedBackViewController::layoutTypeButtons() {
  for (auto sub : std::vector<ViewPtr>(typeContainerView_->subviews())) sub->removeFromSuperview();
  typeButtons_.clear();
  // A cached and then a fresh answer rebuild the buttons: the chosen type stays chosen when it
  // is still listed.
  selectedTypeId_ = feedback_form::reconciledSelection(selectedTypeId_, feedbackTypes_);
  const Font font = Font::system(14);
  const TextMeasurer& m = Runtime::current().textMeasurer();
  std::weak_ptr<HXAFeedBackViewController> weak = sharedAs<HXAFeedBackViewController>();
  double x = 0;
  for (const auto& type : feedbackTypes_) {
    auto button = Button::create(ButtonType::Custom);
    button->setTitle(type.name);
    button->titleLabel()->setFont(font);
    button->setTag(type.id);
    button->layer().setCornerRadius(17);
    button->layer().setBorderWidth(1);
    const double width = std::ceil(m.width(type.name, font)) + 28;
    button->setFrame({x, 0, width, kTypeHeight});
    std::weak_ptr<Button> weakButton = button;
    button->addAction(ControlEvent::TouchUpInside, [weak, weakButton] {
      auto s = weak.lock();
      auto b = weakButton.lock();
      if (s && b) s->typeButtonTapped(b);
    });
    applyTypeStyle(button, type.id == selectedTypeId_);
    typeContainerView_->addSubview(button);
    typeButtons_.push_back(button);
    x += width + kTypeGap;
  }
  const Rect container = typeContainerView_->bounds();
  // x already includes the gap after the last button. If the row is wider than the container, the
  // buttons move into a horizontally scrolling strip with the container's frame and content width
  // x.
  if (x > container.width()) {
    auto strip = ScrollView::create(container);
    strip->setShowsHorizontalScrollIndicator(false);
    strip->setContentSize({x, kTypeHeight});
    for (const auto& b : typeButtons_) {
      b->removeFromSuperview();
      strip->addSubview(b);
    }
    for (auto sub : std::vector<ViewPtr>(typeContainerView_->subviews())) sub->removeFromSuperview();
    typeContainerView_->addSubview(strip);
  }
}

void HXAFeedBackViewController::applyTypeStyle(const ButtonPtr& button, bool selected) {
  if (!button) return;
  const bool isDark = dark();
  if (selected) {
    button->setBackgroundColor(palette::kAccent.color(isDark));
    button->layer().setBorderColor(palette::kAccent.color(isDark));
    button->setTitleColor(Color::whiteColor());
  } else {
    button->setBackgroundColor(palette::kSurface.color(isDark));
    button->layer().setBorderColor(palette::kInputPlaceholder.color(isDark));
    button->setTitleColor(palette::kTextSecondary.color(isDark));
  }
}

// The tapped button's tag is its type id, which becomes the selection. Every button is then
// restyled, so only that one shows as chosen.
void HXAFeedBackViewController::typeButtonTapped(const ButtonPtr& button) {
  if (!button) return;
  selectedTypeId_ = button->tag();
  for (const auto& b : typeButtons_) applyTypeStyle(b, b->tag() == selectedTypeId_);
}

bool HXAFeedBackViewController::shouldChangeTextInRange(TextView& textView, TextRange range, const std::string& text) {
  // range.length is the number of characters being replaced. feedback_form decides whether the
  // resulting text stays within its limit.
  return feedback_form::allowsChange(textView.text(), range.length, text);
}

void HXAFeedBackViewController::textViewDidChange(TextView& textView) {
  // Any text over the limit that reached the view is cut back, then the counter is set from what
  // remains.
  const std::string cut = feedback_form::clamped(textView.text());
  if (cut != textView.text()) textView.setText(cut);
  charCountLabel_->setText(feedback_form::counterText(textView.text()));
}

void HXAFeedBackViewController::submitFeedback() {
  // Once a submission has succeeded, later taps do nothing.
  if (sent_) return;
  const std::string message = messageTextView_->text();
  // The type is checked before the message, so a form missing both first asks for a type.
  switch (feedback_form::check(selectedTypeId_, message)) {
    case feedback_form::Check::NeedsType:
      showMsg(HXALocalized("feedback.select_type"));
      return;
    case feedback_form::Check::EmptyMessage:
      showMsg(HXALocalized("feedback.empty_message"));
      return;
    case feedback_form::Check::Ready:
      break;
  }
  // The parameters also carry the app's short version and the album id and name, if any.
  const plat::Json params = feedback_form::parameters(selectedTypeId_, message, contactTextField_->text(), albumId_,
                                                      albumName_, plat::Context::current().bundle().shortVersion());
  // The button stays disabled while the request runs and is re-enabled only on failure, which
  // blocks a second send in flight.
  submitButton_->setEnabled(false);
  std::weak_ptr<HXAFeedBackViewController> weak = sharedAs<HXAFeedBackViewController>();
  HXARequestTool::issueSubmitFeedback(
      params,
      [weak](const plat::Json&) {
        plat::Context::current().dispatcher().main().async([weak] {
          auto s = weak.lock();
          if (!s) return;
          // Sent: the button stays disabled, so nothing can send this form again before it
          // closes.
          s->sent_ = true;
          s->showMsg(HXALocalized("feedback.success"));
          // The screen closes after kPopDelay, which leaves the success message time to show, and
          // only if the form still exists and sits in a navigation controller.
          plat::Context::current().dispatcher().main().after(kPopDelay, [weak] {
            auto form = weak.lock();
            if (!form) return;
            if (auto nav = form->navigationController()) nav->popViewControllerAnimated(true);
          });
        });
      },
      nullptr,
      [weak](const std::string&, const std::string&) {
        plat::Context::current().dispatcher().main().async([weak] {
          auto s = weak.lock();
          if (!s) return;
          s->submitButton_->setEnabled(true);
          s->showMsg(HXALocalized("feedback.failed"));
        });
      });
}

// Recolours the parts that hold theme colours, including each type button by its current
// selection. The banner and the submit button keep the colours they were given in setupUI.
void HXAFeedBackViewController::updateThemeColors() {
  HXABaseViewController::updateThemeColors();
  const bool isDark = dark();
  view()->setBackgroundColor(palette::kPage.color(isDark));
  if (typeSectionLabel_) typeSectionLabel_->setTextColor(palette::kTextPrimary.color(isDark));
  if (contentSectionLabel_) contentSectionLabel_->setTextColor(palette::kTextPrimary.color(isDark));
  if (messageTextView_) {
    messageTextView_->setBackgroundColor(palette::kSurface.color(isDark));
    messageTextView_->setTextColor(palette::kTextPrimary.color(isDark));
    messageTextView_->setPlaceholderColor(palette::kInputPlaceholder.color(isDark));
  }
  if (charCountLabel_) charCountLabel_->setTextColor(palette::kInputPlaceholder.color(isDark));
  if (contactTextField_) {
    contactTextField_->setBackgroundColor(palette::kSurface.color(isDark));
    contactTextField_->setTextColor(palette::kTextPrimary.color(isDark));
  }
  if (albumNameLabel_) {
    albumNameLabel_->setBackgroundColor(palette::kSurface.color(isDark));
    albumNameLabel_->setTextColor(palette::kTextPrimary.color(isDark));
  }
  for (const auto& b : typeButtons_) applyTypeStyle(b, b->tag() == selectedTypeId_);
}
