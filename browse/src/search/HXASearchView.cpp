/*
 * Draws the search bar: a back button, a text field with a search icon, and a button that reads
 * Search or Cancel depending on the mode. Its parts are made lazily by their accessors. Its
 * actions go to a weak delegate as search, clear or cancel. A theme-change observer, registered in
 * create and removed in the destructor, recolours the bar.
 */
#include "HXASearchView.h"

#include "HXALocalizationManager.h"
#include "HXAPalette.h"
#include "HXAThemeManager.h"
#include "MyColor.h"
#include "plat/context.h"
#include "plat/ui/image.h"

using namespace plat::ui;

namespace {
bool isDark() { return HXAThemeManager::sharedManager()->isDarkMode(); }
}  // namespace

HXASearchView::HXASearchView() = default;

HXASearchView::~HXASearchView() {
  // Observers registered with this owner are removed only while a platform context still exists.
  if (auto* ctx = plat::Context::currentOrNull()) ctx->notifications().removeObserverOwner(this);
}

std::shared_ptr<HXASearchView> HXASearchView::create() {
  auto bar = std::make_shared<HXASearchView>();
  // The accessors call shared_from_this, so they run here, after make_shared has given the view an
  // owner.
  bar->addSubview(bar->backBtn());
  bar->addSubview(bar->textField());
  bar->addSubview(bar->searchBtn());
  // The cursor and the clear button take the bar's tint.
  bar->setTintColor(Color::gray());
  std::weak_ptr<HXASearchView> weak = bar;
  // The closure holds the bar weakly, so the registration does not keep the bar alive.
  plat::Context::current().notifications().addObserver(bar, HXAThemeManager::kThemeDidChangeNotification, nullptr,
                                                       [weak](const plat::Notification&) {
                                                         if (auto self = weak.lock()) self->updateThemeColors();
                                                       });
  return bar;
}

const ButtonPtr& HXASearchView::backBtn() {
  if (!backBtn_) {
    backBtn_ = Button::create(ButtonType::Custom);
    // The dark theme takes the "_l" back image, and the light theme the "_d" one.
    backBtn_->setBackgroundImage(Image::named(isDark() ? "t_nav_back_l" : "t_nav_back_d"));
    std::weak_ptr<HXASearchView> weak = std::static_pointer_cast<HXASearchView>(shared_from_this());
    backBtn_->addAction(ControlEvent::TouchUpInside, [weak] {
      if (auto self = weak.lock()) self->backAction();
    });
  }
  return backBtn_;
}

const TextFieldPtr& HXASearchView::textField() {
  if (!textField_) {
    textField_ = TextField::create();
    textField_->setFont(Font::system(14));
    textField_->setBackgroundColor(palette::kSurface.resolve());
    textField_->setTextColor(palette::kTextPrimary.resolve());
    textField_->setReturnKeyType(kReturnKeySearch);
    textField_->layer().setCornerRadius(16);
    auto left = View::create({0, 0, 30, 20});
    auto icon = ImageView::create(Image::named("search_icon"));
    // The 35-wide icon is centred over a 30-wide left view, starting at x -2.5.
    icon->setFrame({(30 - 35) / 2.0, 0, 35, 20});
    icon->setContentMode(ContentMode::Center);
    left->addSubview(icon);
    textField_->setLeftView(left);
    textField_->setLeftViewMode(3);     // always
    textField_->setClearButtonMode(1);  // while editing
    applyPlaceholder();
    // The bar is its own text field delegate, held weakly.
    textField_->setDelegate(std::weak_ptr<TextFieldDelegate>(std::static_pointer_cast<HXASearchView>(shared_from_this())));
  }
  return textField_;
}

const ButtonPtr& HXASearchView::searchBtn() {
  if (!searchBtn_) {
    searchBtn_ = Button::create(ButtonType::Custom);
    searchBtn_->setTitle(HXALocalized("common.search"));
    searchBtn_->setTitleColor(palette::kTextPrimary.resolve());
    searchBtn_->titleLabel()->setFont(Font::system(15));
    searchBtn_->layer().setBorderWidth(1);
    searchBtn_->layer().setBorderColor(MyColor::colorWithHexString(kSearchBorderHex));
    searchBtn_->layer().setCornerRadius(5);
    std::weak_ptr<HXASearchView> weak = std::static_pointer_cast<HXASearchView>(shared_from_this());
    searchBtn_->addAction(ControlEvent::TouchUpInside, [weak] {
      if (auto self = weak.lock()) self->searchAction();
    });
  }
  return searchBtn_;
}

void HXASearchView::applyPlaceholder() {
  auto& field = *textField_;
  // Only an empty placeholder gets the localized default, so a placeholder set elsewhere survives;
  // the colour is refreshed every time.
  if (field.placeholder().empty()) field.setPlaceholder(HXALocalized("search.placeholder"));
  field.setPlaceholderColor(palette::kTextSecondary.resolve());
}

void HXASearchView::switchToSearchMode(bool searchMode) {
  isSearchMode_ = searchMode;
  if (searchMode) {
    searchBtn()->setTitle(HXALocalized("common.cancel"));
    // While in search mode, the button reads Cancel with the theme's secondary border; otherwise
    // it reads Search with the fixed hex border.
    searchBtn()->layer().setBorderColor(palette::kTextSecondary.resolve());
  } else {
    searchBtn()->setTitle(HXALocalized("common.search"));
    searchBtn()->layer().setBorderColor(MyColor::colorWithHexString(kSearchBorderHex));
  }
}

void HXASearchView::layoutSubviews() {
  View::layoutSubviews();
  const Rect b = bounds();
  const double w = b.width(), h = b.height();
  // For a 375 by 44 bar, the back button sits at 12 to 42 and 7 to 37 down, and the search button
  // at 313 to 363 and 8 to 36 down. The field fills 50 to 297 at 4 to 40 down.
  backBtn()->setFrame({12, (h - 30) / 2, 30, 30});
  searchBtn()->setFrame({w - 62, 8, 50, h - 16});
  const double left = 12 + 30 + 8, right = w - 62 - 16;
  textField()->setFrame({left, 4, std::max(0.0, right - left), h - 8});
}

bool HXASearchView::textFieldShouldReturn(TextField& field) {
  // Pressing return searches first and then enters search mode.
  if (auto d = delegate_.lock()) d->search(field);
  switchToSearchMode(true);
  return true;
}

bool HXASearchView::textFieldShouldClear(TextField& field) {
  // The clear button leaves search mode before the delegate resets the screen.
  switchToSearchMode(false);
  if (auto d = delegate_.lock()) d->clear(field);
  return true;
}

void HXASearchView::searchAction() {
  auto& field = *textField();
  // Outside search mode, the button searches like the return key.
  if (!isSearchMode_) {
    if (auto d = delegate_.lock()) d->search(field);
    switchToSearchMode(true);
    return;
  }
  // In search mode, the button cancels: it empties the field, dismisses the keyboard, leaves the
  // mode and tells the delegate to clear.
  field.setText("");
  field.resignFirstResponder();
  switchToSearchMode(false);
  if (auto d = delegate_.lock()) d->clear(field);
}

void HXASearchView::backAction() {
  if (auto d = delegate_.lock()) d->cancel(*backBtn());
}

void HXASearchView::updateThemeColors() {
  backBtn()->setBackgroundImage(Image::named(isDark() ? "t_nav_back_l" : "t_nav_back_d"));
  textField()->setBackgroundColor(palette::kSurface.resolve());
  textField()->setTextColor(palette::kTextPrimary.resolve());
  applyPlaceholder();
  searchBtn()->setTitleColor(palette::kTextPrimary.resolve());
  // The border stays in its mode: grey of the theme in force while cancelling.
  if (isSearchMode_) searchBtn()->layer().setBorderColor(palette::kTextSecondary.resolve());
}
