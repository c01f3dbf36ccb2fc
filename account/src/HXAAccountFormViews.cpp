/*
 * Builds the account form pieces: rounded input boxes with an icon, a scrolling page whose content
 * view is sized to the form, and keyboard handling that insets the scroll view and brings the
 * active field into view. Colors come from the palette at each call, so the update functions can
 * be run again after a theme change.
 */
#include "HXAAccountFormViews.h"

#include "HXAPalette.h"
#include "HXAAlert.h"
#include "HXALocalizationManager.h"
#include "plat/json.h"
#include "plat/kits/progress_hud.h"

using namespace plat::ui;

namespace account_form {

namespace {
constexpr double kIconSize = 20;
constexpr double kIconLeft = 16;
constexpr double kFieldGap = 12;
constexpr double kFieldRight = 16;
constexpr double kFieldHeight = 40;
constexpr double kScrollMargin = 20;
}  // namespace

// The field starts 16 + 20 + 12 = 48 points in; in a 300-wide box it is 300 - 48 - 16 = 236 wide.
// The box belongs to content and only the field is returned.
std::shared_ptr<TextField> makeInputBox(const ViewPtr& content, Rect frame, std::int64_t tag, const std::string& symbol,
                                        const std::string& placeholderKey,
                                        const std::weak_ptr<TextFieldDelegate>& delegate) {
  auto box = View::create(frame);
  box->setTag(tag);
  box->setBackgroundColor(palette::kSurface.resolve());
  box->layer().setCornerRadius(kCornerRadius);
  content->addSubview(box);

  auto icon = ImageView::create(Image::systemNamed(symbol));
  icon->setFrame({kIconLeft, (frame.height() - kIconSize) / 2, kIconSize, kIconSize});
  icon->setContentMode(ContentMode::ScaleAspectFit);
  icon->setTintColor(palette::kInputPlaceholder.resolve());
  box->addSubview(icon);

  const double x = kIconLeft + kIconSize + kFieldGap;
  auto field = TextField::create({x, (frame.height() - kFieldHeight) / 2, frame.width() - x - kFieldRight, kFieldHeight});
  field->setFont(Font::system(17));
  field->setClearButtonMode(1);  // while editing
  field->setDelegate(delegate);
  updateTextFieldColors(field, placeholderKey);
  box->addSubview(field);
  return field;
}

void updateTextFieldColors(const std::shared_ptr<TextField>& field, const std::string& placeholderKey) {
  field->setTextColor(palette::kTextPrimary.resolve());
  field->setPlaceholder(HXALocalized(placeholderKey));
  field->setPlaceholderColor(palette::kInputPlaceholder.resolve());
  field->setNeedsDisplay();
}

// Only direct subviews are checked, over an inclusive tag range.
void updateBoxColors(const ViewPtr& content, std::int64_t first, std::int64_t last) {
  for (const auto& sub : content->subviews()) {
    if (sub->tag() >= first && sub->tag() <= last) sub->setBackgroundColor(palette::kSurface.resolve());
  }
}

void updatePageColors(const ViewPtr& view, const ViewPtr& content) {
  view->setBackgroundColor(palette::kPage.resolve());
  content->setBackgroundColor(palette::kPage.resolve());
}

// The content view starts at the size of the view's bounds; fitContent later sets its height to
// fit the form.
ScrollViewPtr makeScrollingPage(const ViewPtr& view, ViewPtr& content) {
  auto scroll = ScrollView::create(view->bounds());
  scroll->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
  scroll->setShowsVerticalScrollIndicator(true);
  scroll->setAlwaysBounceVertical(true);
  scroll->setKeyboardDismissMode(KeyboardDismissMode::OnDrag);
  view->addSubview(scroll);
  content = View::create({0, 0, view->bounds().width(), view->bounds().height()});
  scroll->addSubview(content);
  updatePageColors(view, content);
  return scroll;
}

// The width is kept and the height set to the last view's bottom plus the margin. For example, 400
// + 30 gives 430.
void fitContent(const ScrollViewPtr& scroll, const ViewPtr& content, const ViewPtr& last, double bottomMargin) {
  Rect f = content->frame();
  f.size.height = last->frame().maxY() + bottomMargin;
  content->setFrame(f);
  scroll->setContentSize(f.size);
}

void showLoading(const ViewPtr& view) { HXAProgressHUD::showLottieHUDAddedToAnimated(view, true); }

void hideLoading(const ViewPtr& view) { plat::kits::ProgressHUD::hideHUDForView(view, true); }

void keyboardWillShow(const plat::Notification& note, const ScrollViewPtr& scroll,
                      const std::vector<std::shared_ptr<TextField>>& fields) {
  // A missing height gives a zero inset, and a missing duration falls back to 0.25.
  const double height = note.info("height").is_number() ? note.info("height").get<double>() : 0;
  const double duration = note.info("duration").is_number() ? note.info("duration").get<double>() : 0.25;
  View::animateWithDuration(duration, [scroll, height] {
    EdgeInsets insets{0, 0, height, 0};
    scroll->setContentInset(insets);
    scroll->setScrollIndicatorInsets(insets);
  });
  // Only the first field that is first responder is scrolled to, with 20 points kept clear above
  // and below it and no animation.
  for (const auto& field : fields) {
    if (!field->isFirstResponder()) continue;
    Rect r = field->convertRectTo(field->bounds(), scroll.get());
    r.origin.y -= kScrollMargin;
    r.size.height += 2 * kScrollMargin;
    scroll->scrollRectToVisible(r, false);
    break;
  }
}

// Returns both insets to zero, undoing keyboardWillShow.
void keyboardWillHide(const plat::Notification& note, const ScrollViewPtr& scroll) {
  const double duration = note.info("duration").is_number() ? note.info("duration").get<double>() : 0.25;
  View::animateWithDuration(duration, [scroll] {
    scroll->setContentInset({});
    scroll->setScrollIndicatorInsets({});
  });
}

}  // namespace account_form
