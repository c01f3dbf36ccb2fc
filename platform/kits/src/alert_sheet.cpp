/*
 * Builds and lays out a modal alert or action sheet. alert() and actionSheet() make a controller
 * presented over the full screen, and the setters, addAction and addTextField record texts,
 * actions and fields. loadView reads those once to build a dimmed backdrop and a panel holding a
 * header plus one separator and one button per action, so the sheet must be configured before its
 * view loads. applyAppearance recolours the panel, separators and button titles for the current
 * appearance, and viewDidLayoutSubviews stacks everything top to bottom and places the panel. Taps
 * go through tapped and close, where closing_ allows only one dismissal.
 */
#include "plat/kits/alert_sheet.h"

#include <algorithm>
#include <cmath>

#include "plat/ui/gesture.h"
#include "plat/ui/runtime.h"
#include "plat/ui/window.h"

namespace plat::kits {

using namespace plat::ui;

namespace {
// The separator line above each action.
constexpr double kHairline = 0.5;
// Between an action sheet and the screen's bottom edge.
constexpr double kBottomMargin = 34;
}  // namespace

std::shared_ptr<AlertSheet> AlertSheet::alert() {
  auto a = std::make_shared<AlertSheet>();
  // Presented over the full screen, so the dimmed backdrop built in loadView lies over the
  // presenting view.
  a->setModalPresentationStyle(ModalPresentationStyle::OverFullScreen);
  return a;
}

std::shared_ptr<AlertSheet> AlertSheet::actionSheet() {
  auto a = alert();
  // An action sheet shares the alert's set-up and differs only in style_, which
  // viewDidLayoutSubviews reads for the panel's width and position.
  a->style_ = AlertSheetStyle::ActionSheet;
  return a;
}

void AlertSheet::setTitle(std::optional<std::string> text, Color color, Font font) {
  // A missing title is stored as empty text, and viewDidLayoutSubviews treats empty text as no
  // title and gives it no room.
  titleText_ = text.value_or("");
  titleColor_ = color;
  titleFont_ = font;
}

void AlertSheet::setContent(std::optional<std::string> text, Color color, TextAlignment alignment, Font font) {
  contentText_ = text.value_or("");
  contentColor_ = color;
  contentAlignment_ = alignment;
  contentFont_ = font;
}

void AlertSheet::addAction(Action action) { actions_.push_back(std::move(action)); }

// The field is made now and configure runs on it once; loadView adds it to the header and layout
// gives each field 38 points.
void AlertSheet::addTextField(std::function<void(TextField&)> configure) {
  auto f = TextField::create();
  f->setBorderStyle(TextBorderStyle::RoundedRect);
  if (configure) configure(*f);
  fields_.push_back(f);
}

void AlertSheet::show(const ViewControllerPtr& from) {
  if (!from) return;
  // Presents the sheet itself, which needs the sheet to be held by a shared_ptr, as the factories
  // make it.
  from->presentViewController(std::static_pointer_cast<ViewController>(shared_from_this()), true);
}

void AlertSheet::close(std::function<void()> completion) {
  // Only the first close dismisses; a later call, such as a background tap during dismissal,
  // returns at once and its completion never runs.
  if (closing_) return;
  closing_ = true;
  dismissViewControllerAnimated(true, std::move(completion));
}

void AlertSheet::tapped(std::size_t i) {
  // An out-of-range index or a tap while the sheet is closing does nothing.
  if (i >= actions_.size() || closing_) return;
  Action a = actions_[i];
  // An action that does not close runs its handler at once and leaves the sheet up.
  if (!a.closes) {
    if (a.handler) a.handler();
    return;
  }
  // The closure holds the sheet, so it stays alive until dismissal ends and the handler has run.
  auto self = shared_from_this();
  // The sheet closes first; the handler runs once it is gone.
  close([self, a] {
    if (a.handler) a.handler();
  });
}

void AlertSheet::loadView() {
  auto root = View::create(mainScreenBounds());
  root->setBackgroundColor(Color::clear());
  dim_ = View::create(root->bounds());
  dim_->setBackgroundColor(Color::black().withAlpha(0.4));
  dim_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
  // Gesture and button closures hold the sheet weakly, because the sheet owns the views that own
  // them.
  std::weak_ptr<AlertSheet> weak = std::static_pointer_cast<AlertSheet>(shared_from_this());
  dim_->addGestureRecognizer(TapGestureRecognizer::create([weak](GestureRecognizer&) {
    auto s = weak.lock();
    // A background tap closes the sheet only when closeOnBackground_ is set.
    if (s && s->closeOnBackground_) s->close();
  }));
  root->addSubview(dim_);
  panel_ = View::create();
  panel_->setBackgroundColor(Color::whiteColor());
  panel_->layer().setCornerRadius(cornerRadius_);
  // Clipping lets the corner radius cut the header and buttons as well.
  panel_->setClipsToBounds(true);
  root->addSubview(panel_);
  header_ = View::create();
  header_->setBackgroundColor(headerColor_);
  panel_->addSubview(header_);
  titleLabel_ = Label::create();
  titleLabel_->setText(titleText_);
  titleLabel_->setTextColor(titleColor_);
  titleLabel_->setFont(titleFont_);
  titleLabel_->setTextAlignment(TextAlignment::Center);
  contentLabel_ = Label::create();
  contentLabel_->setText(contentText_);
  contentLabel_->setTextColor(contentColor_);
  contentLabel_->setFont(contentFont_);
  contentLabel_->setTextAlignment(contentAlignment_);
  contentLabel_->setNumberOfLines(0);
  header_->addSubview(titleLabel_);
  header_->addSubview(contentLabel_);
  if (custom_) header_->addSubview(custom_);
  for (auto& f : fields_) header_->addSubview(f);
  // Each action gets a separator and a button; the closure captures the index, so tapped looks the
  // action up when the tap comes.
  for (std::size_t i = 0; i < actions_.size(); ++i) {
    auto separator = View::create();
    separator->setUserInteractionEnabled(false);
    panel_->addSubview(separator);
    separators_.push_back(separator);
    auto b = Button::create(ButtonType::System);
    b->setTitle(actions_[i].title);
    b->addAction(ControlEvent::TouchUpInside, [weak, i] {
      if (auto s = weak.lock()) s->tapped(i);
    });
    panel_->addSubview(b);
    buttons_.push_back(b);
  }
  applyAppearance();
  setView(root);
}

void AlertSheet::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  applyAppearance();
}

void AlertSheet::applyAppearance() {
  if (!panel_) return;
  // In the window it is shown in, the sheet draws in that window's appearance; its header keeps
  // the colour it was given, and in the dark appearance the action area takes the same colour.
  const bool dark = panel_->drawsDark();
  // In the dark appearance the panel takes headerColor_ when one is set, so the action area
  // matches the header; in the light appearance it always takes the light surface.
  panel_->setBackgroundColor(dark ? headerColor_.value_or(system_colors::alertSurface(true))
                                  : system_colors::alertSurface(false));
  for (const auto& separator : separators_) separator->setBackgroundColor(system_colors::alertSeparator(dark));
  for (std::size_t i = 0; i < buttons_.size() && i < actions_.size(); ++i) {
    const Action& a = actions_[i];
    // An action's own title colour wins; otherwise the destructive or link colour for the current
    // appearance is used.
    buttons_[i]->setTitleColor(a.titleColor ? a.titleColor
                                            : OptColor(a.style == AlertSheetActionStyle::Destructive
                                                           ? system_colors::destructive(dark)
                                                           : system_colors::link(dark)));
  }
}

void AlertSheet::viewDidLayoutSubviews() {
  ViewController::viewDidLayoutSubviews();
  Rect b = view()->bounds();
  // An alert is at most 270 wide and at least 20 points in from each side; a sheet is 8 in from
  // each side. Example: a 375-wide screen gives an alert 270 wide at x 52.5, or a sheet 359 wide
  // at x 8.
  double w = style_ == AlertSheetStyle::Alert ? std::min(270.0, b.width() - 40) : b.width() - 16;
  double y = 16;
  // Text is inset 16 points on each side of the panel.
  double textW = w - 32;
  if (!titleText_.empty()) {
    Size s = titleLabel_->sizeThatFits({textW, 0});
    titleLabel_->setFrame({16, y, textW, s.height});
    y += s.height + 8;
  }
  if (!contentText_.empty()) {
    // The content takes the room the rest of the sheet leaves on the screen, in whole lines: a
    // text of any length shows its start and ends in an ellipsis, and only what those lines can
    // show is laid out.
    double rest = y + 8 + kBottomMargin + (custom_ ? custom_->bounds().height() + 8 : 0) +
                  38 * static_cast<double>(fields_.size()) + 44 * static_cast<double>(buttons_.size());
    // An alert keeps two bottom margins free; a sheet keeps the top safe inset, at least 20.
    rest += style_ == AlertSheetStyle::Alert ? 2 * kBottomMargin : std::max(view()->safeAreaInsets().top, 20.0);
    const double lineHeight = Runtime::current().textMeasurer().lineHeight(contentFont_);
    // Example: height 800, rest 300 and line height 20 give floor(500 / 20) = 25 lines. When rest
    // exceeds the height, one line is still shown. A zero line height gives 0 lines and no height
    // cap.
    const int lines = lineHeight > 0 ? std::max(1, static_cast<int>(std::floor((b.height() - rest) / lineHeight))) : 0;
    contentLabel_->setNumberOfLines(lines);
    Size s = contentLabel_->sizeThatFits({textW, 0});
    if (lines > 0) s.height = std::min(s.height, std::ceil(lineHeight * lines));
    contentLabel_->setFrame({16, y, textW, s.height});
    y += s.height + 8;
  }
  if (custom_) {
    custom_->setFrame({16, y, textW, custom_->bounds().height()});
    y += custom_->bounds().height() + 8;
  }
  for (auto& f : fields_) {
    f->setFrame({16, y, textW, 30});
    y += 38;
  }
  // The header ends below its last text part, and the buttons start there.
  header_->setFrame({0, 0, w, y});
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    // Each separator sits on the top edge of its button.
    if (i < separators_.size()) separators_[i]->setFrame({0, y, w, kHairline});
    buttons_[i]->setFrame({0, y, w, 44});
    y += 44;
  }
  double x = (b.width() - w) / 2;
  // An alert is centred vertically; a sheet ends kBottomMargin above the screen's bottom. Example:
  // height 800 and a panel 200 tall put an alert's top at 300 and a sheet's top at 566.
  double top = style_ == AlertSheetStyle::Alert ? (b.height() - y) / 2 : b.height() - y - kBottomMargin;
  panel_->setFrame({x, top, w, y});
  panel_->layer().setCornerRadius(cornerRadius_);
}

}  // namespace plat::kits
