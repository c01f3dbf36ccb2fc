/*
 * Placeholder for an empty list, with an icon, a title, a subtitle and one action button. Their
 * content comes from tables of localization keys: a login prompt when signed out, otherwise the
 * entry at index stateType from 0 to 2. layoutForWidth stacks the subviews and returns the
 * button's bottom edge as the needed height, and both layoutSubviews and fitHeightToContent rely
 * on it. A button tap passes stateType to the action block.
 */
#include "HXAEmptyStateView.h"

#include <algorithm>
#include <cmath>

#include "HXALocalizationManager.h"
#include "HXAPalette.h"
#include "plat/ui/runtime.h"

using namespace plat::ui;

namespace {

// One content entry, holding a system image name and three localization keys.
struct Content {
  const char* icon;
  const char* title;
  const char* subtitle;
  const char* button;
};

// Used whenever the user is signed out, whatever the state type.
constexpr Content kLogin{"lock.circle", "empty.login.title", "empty.login.subtitle", "empty.login.button"};
// Indexed directly by stateType, so the order of the entries is part of the contract: subscribe,
// favorite, download.
constexpr Content kByType[] = {
    {"antenna.radiowaves.left.and.right", "empty.subscribe.title", "empty.subscribe.subtitle", "empty.subscribe.button"},
    {"heart", "empty.favorite.title", "empty.favorite.subtitle", "empty.favorite.button"},
    {"arrow.down.circle", "empty.download.title", "empty.download.subtitle", "empty.download.button"},
};

}  // namespace

std::shared_ptr<HXAEmptyStateView> HXAEmptyStateView::create(std::int64_t stateType, bool isUserLoggedIn) {
  auto v = std::make_shared<HXAEmptyStateView>();
  // Both fields are set before build and updateContent, which read them.
  v->stateType_ = stateType;
  v->loggedIn_ = isUserLoggedIn;
  v->build();
  v->updateContent();
  v->updateThemeColors();
  return v;
}

void HXAEmptyStateView::build() {
  icon_ = ImageView::create(Rect{});
  icon_->setContentMode(ContentMode::ScaleAspectFit);
  addSubview(icon_);
  title_ = Label::create();
  title_->setFont(Font::system(20, FontWeight::Semibold));
  title_->setTextAlignment(TextAlignment::Center);
  title_->setNumberOfLines(0);
  addSubview(title_);
  subtitle_ = Label::create();
  subtitle_->setFont(Font::system(15));
  subtitle_->setTextAlignment(TextAlignment::Center);
  subtitle_->setNumberOfLines(0);
  addSubview(subtitle_);
  button_ = Button::create(ButtonType::Custom);
  button_->titleLabel()->setFont(Font::system(17, FontWeight::Semibold));
  button_->layer().setCornerRadius(22);
  button_->setClipsToBounds(true);
  // shared_from_this needs shared ownership, which create sets up before calling build; the weak
  // capture keeps the button's closure from owning the view.
  std::weak_ptr<HXAEmptyStateView> weak = std::static_pointer_cast<HXAEmptyStateView>(shared_from_this());
  button_->addAction(ControlEvent::TouchUpInside, [weak] {
    auto s = weak.lock();
    if (s && s->action_) s->action_(s->stateType_);
  });
  addSubview(button_);
}

void HXAEmptyStateView::setIsUserLoggedIn(bool loggedIn) {
  // Nothing is rebuilt when the login state is unchanged.
  if (loggedIn == loggedIn_) return;
  loggedIn_ = loggedIn;
  updateContent();
}

void HXAEmptyStateView::updateContent() {
  const Content* c = nullptr;
  if (!loggedIn_) {
    c = &kLogin;
  } else if (stateType_ >= 0 && stateType_ < 3) {
    c = &kByType[stateType_];
  }
  iconName_ = c ? c->icon : "";
  auto symbol = c ? Image::systemNamed(c->icon) : nullptr;
  icon_->setImage(symbol ? symbol->withRenderingMode(RenderingMode::Template) : nullptr);
  title_->setText(c ? HXALocalized(c->title) : "");
  subtitle_->setText(c ? HXALocalized(c->subtitle) : "");
  button_->setTitle(c ? HXALocalized(c->button) : "");
  fitHeightToContent();
}

void HXAEmptyStateView::fitHeightToContent() {
  // The view ends at its button: new texts (another language, the login change) can take more
  // or fewer lines, and a button outside the view's bounds would take no taps.
  Rect f = frame();
  // A view not yet given a width keeps its frame; only a relayout is requested.
  if (f.width() > 0) {
    f.size.height = layoutForWidth(f.width());
    setFrame(f);
  }
  setNeedsLayout();
}

void HXAEmptyStateView::updateThemeColors() {
  setBackgroundColor(palette::kPage.resolve());
  icon_->setTintColor(palette::kInputPlaceholder.resolve());
  title_->setTextColor(palette::kTextPrimary.resolve());
  subtitle_->setTextColor(palette::kTextSecondary.resolve());
  button_->setBackgroundColor(colorFromHexString(kButtonHex));
  button_->setTitleColor(Color::whiteColor());
}

// Side margins are 32 each. At a width of 311, textWidth is 247 and the icon sits at x 115.5. The
// title starts at y 104; if it is 24 high, the subtitle starts at 136; if that is 40 high, the
// button sits at y 208, and 252 is returned.
double HXAEmptyStateView::layoutForWidth(double width) {
  const auto& m = Runtime::current().textMeasurer();
  const double textWidth = std::max(0.0, width - 64);
  icon_->setFrame({(width - 80) / 2, 0, 80, 80});
  const double titleHeight = std::ceil(m.boundingSize(title_->text(), title_->font(), textWidth, 0).height);
  title_->setFrame({32, icon_->frame().maxY() + 24, textWidth, titleHeight});
  const double subtitleHeight = std::ceil(m.boundingSize(subtitle_->text(), subtitle_->font(), textWidth, 0).height);
  subtitle_->setFrame({32, title_->frame().maxY() + 8, textWidth, subtitleHeight});
  button_->setFrame({(width - 160) / 2, subtitle_->frame().maxY() + 32, 160, 44});
  return button_->frame().maxY();
}

void HXAEmptyStateView::layoutSubviews() {
  View::layoutSubviews();
  layoutForWidth(bounds().width());
}
