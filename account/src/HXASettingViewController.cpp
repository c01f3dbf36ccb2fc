/*
 * Runs the settings screen: six tappable cards stacked in a scroll view, plus a theme button in
 * the navigation bar. viewDidLoad builds the views once. viewWillLayoutSubviews sizes and places
 * them on every layout pass, then sets the scroll content size on a later main-queue turn. A tap
 * on any card reaches optionCardTapped, which chooses the action by comparing the tapped view with
 * the card fields. cards() gives the single order used to add, lay out and recolour the cards.
 */
#include "HXASettingViewController.h"

#include "HXAAlert.h"
#include "HXAAppManager.h"
#include "HXACacheViewController.h"
#include "HXALocalizationManager.h"
#include "HXAPalette.h"
#include "HXAScreens.h"
#include "HXASettingActions.h"
#include "HXAThemeManager.h"
#include "HXAWebViewController.h"
#include "HXAWidgets.h"
#include "plat/bundle.h"
#include "plat/context.h"
#include "plat/dispatch.h"
#include "plat/json.h"
#include "plat/pasteboard.h"
#include "plat/strings.h"
#include "plat/ui/gesture.h"
#include "plat/ui/window.h"

using namespace plat::ui;

namespace {

constexpr double kCardHeight = 50;
constexpr double kCardMargin = 15;
constexpr double kCardGap = 10;
constexpr double kSpacerBase = 62;
constexpr double kTitleSize = 16;
constexpr double kSubtitleSize = 14;

// The mode is read on every call, so each colour choice follows the current theme mode.
bool dark() { return HXAThemeManager::sharedManager()->isDarkMode(); }

}  // namespace

std::vector<ViewPtr> HXASettingViewController::cards() const {
  // The order runs top to bottom on screen. viewWillLayoutSubviews stacks the cards in this order
  // and places the spacer under policyCard_, so that card must stay last.
  return {cleanCacheCard_, checkVersionCard_, changeLanguageCard_, shareAppCard_, callMeCard_, policyCard_};
}

void HXASettingViewController::viewDidLoad() {
  HXABaseViewController::viewDidLoad();
  setupNavigation();
  setupView();
}

void HXASettingViewController::viewWillAppear(bool animated) {
  HXABaseViewController::viewWillAppear(animated);
  HXAScreens::current().setMiniPlayerHidden(false);
}

// The interface style follows the theme manager's mode.
InterfaceStyle HXASettingViewController::overrideUserInterfaceStyle() const {
  return dark() ? InterfaceStyle::Dark : InterfaceStyle::Light;
}

void HXASettingViewController::setupNavigation() {
  setTitle(HXALocalized("settings.title"));
  themeButton_ = Button::create(ButtonType::Custom);
  themeButton_->setTitle(HXAThemeManager::sharedManager()->currentThemeEmoji());
  themeButton_->titleLabel()->setFont(Font::system(24));
  themeButton_->setContentEdgeInsets({0, -10, 0, -10});
  std::weak_ptr<HXASettingViewController> weak = sharedAs<HXASettingViewController>();
  themeButton_->addAction(ControlEvent::TouchUpInside, [weak] {
    if (auto s = weak.lock()) s->toggleTheme(s->themeButton_);
  });
  navBar()->setRightItems({themeButton_});
}

void HXASettingViewController::setupView() {
  view()->setBackgroundColor(palette::kPage.resolve());
  scrollView_ = ScrollView::create();
  scrollView_->setBackgroundColor(Color::clear());
  scrollView_->setShowsVerticalScrollIndicator(true);
  scrollView_->setBounces(true);
  scrollView_->setAlwaysBounceVertical(true);
  contentView_ = View::create();
  contentView_->setBackgroundColor(Color::clear());
  view()->addSubview(scrollView_);
  scrollView_->addSubview(contentView_);
  cleanCacheCard_ = createOptionCardView();
  checkVersionCard_ = createOptionCardView();
  changeLanguageCard_ = createOptionCardView();
  shareAppCard_ = createOptionCardView();
  callMeCard_ = createOptionCardView();
  policyCard_ = createOptionCardView();
  for (const auto& card : cards()) contentView_->addSubview(card);
  spacer_ = View::create();
  spacer_->setBackgroundColor(Color::clear());
  // The spacer is clear. It pads the scroll content below the last card, adding room for a visible
  // tab bar.
  spacer_->setTag(kSpacerTag);
  contentView_->addSubview(spacer_);
  // The scroll view was added after the navigation bar, so the bar is brought back on top.
  view()->bringSubviewToFront(navBar());
  // The cards have no size yet at this point, so their contents are laid out again in
  // viewWillLayoutSubviews.
  setupOptionCards();
}

ViewPtr HXASettingViewController::createOptionCardView() {
  auto card = View::create();
  card->setBackgroundColor(palette::kSurface.resolve());
  card->layer().setCornerRadius(12);
  card->setClipsToBounds(true);
  std::weak_ptr<HXASettingViewController> weak = sharedAs<HXASettingViewController>();
  card->setUserInteractionEnabled(true);
  // Each card gets its own tap recognizer. The handler passes the recognizer's view, and
  // optionCardTapped identifies the card by identity.
  card->addGestureRecognizer(TapGestureRecognizer::create([weak](GestureRecognizer& g) {
    if (auto s = weak.lock()) s->optionCardTapped(g.view());
  }));
  return card;
}

std::string HXASettingViewController::contactAddress() const {
  const plat::Json email = HXAAppManager::sharedInstance()->getConfig("email");
  // A missing or non-string "email" config gives an empty address. The contact card then shows no
  // subtitle, and copying sets an empty string.
  return email.is_string() ? email.get<std::string>() : std::string();
}

void HXASettingViewController::setupOptionCards() {
  const std::string version = plat::Context::current().bundle().shortVersion();
  setupOptionCard(cleanCacheCard_, HXALocalized("settings.clear_cache"), "");
  // The subtitle is "v" followed by the bundle's short version.
  setupOptionCard(checkVersionCard_, HXALocalized("settings.check_version"), plat::str::fmt("v%@", version));
  setupOptionCard(changeLanguageCard_, HXALocalized("settings.language"),
                  HXALocalizationManager::sharedManager()->currentLanguageDisplayName());
  setupOptionCard(shareAppCard_, HXALocalized("settings.share_app"), "");
  setupOptionCard(callMeCard_, HXALocalized("settings.contact_us"), contactAddress());
  setupOptionCard(policyCard_, HXALocalized("settings.privacy_policy"), "");
}

void HXASettingViewController::setupOptionCard(const ViewPtr& card, const std::string& title, const std::string& subtitle) {
  if (!card) return;
  // The icon is chosen by which card this is. Any card not matched above, policyCard_ included,
  // gets the lock.
  const std::string icon = card == cleanCacheCard_       ? "🧹"
                           : card == checkVersionCard_   ? "🔄"
                           : card == changeLanguageCard_ ? "🌐"
                           : card == shareAppCard_       ? "📤"
                           : card == callMeCard_         ? "✉️"
                                                         : "🔒";
  // Earlier contents are removed so the card can be rebuilt with new text. The loop runs over a
  // copy because removal changes subviews.
  for (auto sub : std::vector<ViewPtr>(card->subviews())) sub->removeFromSuperview();
  const bool isDark = dark();
  auto iconLabel = HXALabel::setLabelWithFontSize(20, TextAlignment::Left, palette::kTextPrimary.color(isDark));
  iconLabel->setText(icon);
  iconLabel->setTag(kIconTag);
  card->addSubview(iconLabel);
  auto titleLabel = HXALabel::setLabelWithFontSize(kTitleSize, TextAlignment::Left, palette::kTextPrimary.color(isDark));
  titleLabel->setText(title);
  titleLabel->setTag(kTitleTag);
  card->addSubview(titleLabel);
  // An empty subtitle adds no label, so layoutCard finds no kSubtitleTag view.
  if (!subtitle.empty()) {
    auto subLabel = HXALabel::setLabelWithFontSize(kSubtitleSize, TextAlignment::Right, palette::kTextSecondary.color(isDark));
    subLabel->setText(subtitle);
    subLabel->setTag(kSubtitleTag);
    card->addSubview(subLabel);
  }
  auto arrow = ImageView::create(Image::named("t_cell_right"));
  arrow->setContentMode(ContentMode::ScaleAspectFit);
  arrow->setTag(kArrowTag);
  card->addSubview(arrow);
  layoutCard(card);
}

void HXASettingViewController::layoutCard(const ViewPtr& card) {
  const Rect b = card->bounds();
  const double midY = b.height() / 2;
  // Example, a 360×50 card: midY is 25, the arrow is at x 325, y 15 with size 20, and the icon is
  // at 15, 10 with size 36×30. The title starts at x 53 and must end by x 315, which gives it 262
  // points.
  const Rect arrow{b.width() - 15 - 20, midY - 10, 20, 20};
  const Rect icon{15, midY - 15, 36, 30};
  const double titleX = icon.maxX() + 2;
  const double right = arrow.minX() - 10;
  if (auto v = card->viewWithTag(kIconTag)) v->setFrame(icon);
  if (auto v = card->viewWithTag(kArrowTag)) v->setFrame(arrow);
  if (auto v = card->viewWithTag(kTitleTag)) v->setFrame({titleX, midY - 10, std::max(0.0, right - titleX), 20});
  if (auto v = card->viewWithTag(kSubtitleTag)) {
    // As wide as its text, but never over the title's text.
    const double fits = v->sizeThatFits({1e4, 20}).width;
    double titleWidth = 0;
    if (auto t = card->viewWithTag(kTitleTag)) titleWidth = t->sizeThatFits({1e4, 20}).width;
    // Continuing the example: with a 100-point title text, the subtitle may be up to 315 − 53 −
    // 100 − 8 = 154 points wide, right-aligned to end at x 315.
    const double width = std::max(0.0, std::min(fits, right - titleX - titleWidth - 8));
    v->setFrame({right - width, midY - 10, width, 20});
  }
}

void HXASettingViewController::viewWillLayoutSubviews() {
  HXABaseViewController::viewWillLayoutSubviews();
  if (!scrollView_) return;
  const Rect b = view()->bounds();
  const double top = metrics::contentTop();
  // The scroll view fills the view below contentTop. Its height is clamped at 0.
  scrollView_->setFrame({0, top, b.width(), std::max(0.0, b.height() - top)});
  // Card and content widths come from the main screen's bounds, not from the view's bounds.
  const double width = mainScreenBounds().width();
  double y = kCardMargin;
  for (const auto& card : cards()) {
    card->setFrame({kCardMargin, y, width - 2 * kCardMargin, kCardHeight});
    layoutCard(card);
    // With a 15-point margin, 50-point cards and 10-point gaps, the cards land at y 15, 75, 135,
    // 195, 255 and 315.
    y += kCardHeight + kCardGap;
  }
  // policyCard_ ends at 365, so the spacer starts at 375.
  y = policyCard_->frame().maxY() + kCardGap;
  double tabBar = 0;
  if (auto tabs = tabBarController(); tabs && !tabs->tabBar()->isHidden()) tabBar = tabs->tabBar()->frame().height();
  // The spacer is 62 points tall plus the height of the tab bar when it is visible. A hidden tab
  // bar adds nothing. With a 49-point tab bar the spacer ends at 486, and that becomes the content
  // view's height.
  spacer_->setFrame({0, y, width, kSpacerBase + tabBar});
  contentView_->setFrame({0, 0, width, spacer_->frame().maxY()});
  std::weak_ptr<HXASettingViewController> weak = sharedAs<HXASettingViewController>();
  // The content size is set on a later main-queue turn, after this layout pass. The weak pointer
  // skips a screen that is already gone.
  plat::Context::current().dispatcher().main().async([weak] {
    if (auto s = weak.lock()) s->updateScrollViewContentSize();
  });
}

void HXASettingViewController::updateScrollViewContentSize() {
  if (!scrollView_) return;
  // Pending layout is forced first, so the spacer frame read next is current.
  view()->layoutIfNeeded();
  const double bottom = spacer_->frame().maxY();
  const double width = mainScreenBounds().width();
  const double height = scrollView_->bounds().height();
  // Short content gets one point more than the visible height, so the page still scrolls and
  // bounces. Bottom 486 in a 700-point view gives 701. Bottom 800 gives 815.
  scrollView_->setContentSize(bottom + 15 > height ? Size{width, bottom + 15} : Size{width, height + 1});
}

void HXASettingViewController::optionCardTapped(const ViewPtr& card) {
  if (!card) return;
  if (card == cleanCacheCard_) {
    cleanCache();
  } else if (card == checkVersionCard_) {
    checkVersion();
  } else if (card == changeLanguageCard_) {
    changeLanguage();
  } else if (card == shareAppCard_) {
    shareApp();
  } else if (card == callMeCard_) {
    callMe();
  } else if (card == policyCard_) {
    policy();
  }
}

void HXASettingViewController::toggleTheme(const ButtonPtr& button) {
  // The button stays disabled until kThemeButtonPause has passed, so repeated taps cannot toggle
  // the theme again within that time.
  if (button) button->setUserInteractionEnabled(false);
  auto theme = HXAThemeManager::sharedManager();
  theme->toggleThemeMode();
  // This runs after toggling: mode 0 shows the light-theme message, and any other mode shows the
  // dark one.
  showMsg(HXALocalized(theme->themeMode() == 0 ? "settings.theme_light" : "settings.theme_dark"));
  std::weak_ptr<Button> weakButton = button;
  // The button is re-enabled through a weak pointer. If it is gone by then, this step is skipped.
  plat::Context::current().dispatcher().main().after(kThemeButtonPause, [weakButton] {
    if (auto b = weakButton.lock()) b->setUserInteractionEnabled(true);
  });
}

void HXASettingViewController::cleanCache() {
  if (auto nav = navigationController()) nav->pushViewController(HXACacheViewController::create(), true);
}

void HXASettingViewController::checkVersion() { HXAAppManager::sharedInstance()->checkVersionWithShowMsg(true); }

void HXASettingViewController::changeLanguage() {
  auto manager = HXALocalizationManager::sharedManager();
  const auto entries = setting_actions::languageEntries(HXALocalizationManager::supportedLanguages(), manager->currentLanguage());
  auto sheet = HXAAlert::actionsheetWithDarkMode();
  sheet->setCornerRadius(8);
  sheet->setTitle(HXALocalized("settings.language"), palette::kTextPrimary.color(dark()));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Each action captures its list index as the language number, so the entry order must match
    // supportedLanguages().
    const auto language = static_cast<std::int64_t>(i);
    sheet->addAction(entries[i], plat::kits::AlertSheetActionStyle::Default,
                     [language] { HXALocalizationManager::sharedManager()->setCurrentLanguage(language); });
  }
  // Cancel has no handler and only closes the sheet.
  sheet->addAction(HXALocalized("common.cancel"), plat::kits::AlertSheetActionStyle::Cancel, nullptr);
  sheet->show(sharedAs<ViewController>());
}

void HXASettingViewController::shareApp() {
  auto manager = HXAAppManager::sharedInstance();
  auto text = setting_actions::shareText(manager->getConfig("share_config"), manager->getShareId());
  // Without share text, nothing is copied and no alert is shown.
  if (!text) return;
  plat::Pasteboard::general().setString(*text);
  showCopySucceedAlert(*text);
}

void HXASettingViewController::showCopySucceedAlert(const std::string& text) {
  // The localized message is a format string that receives the copied text. The alert has no
  // title.
  auto alert = HXAAlert::alertWithDarkMode(std::string(), plat::str::fmt(HXALocalized("settings.share_copied"), text));
  alert->setCornerRadius(8);
  alert->addAction(HXALocalized("common.confirm"), plat::kits::AlertSheetActionStyle::Default, nullptr);
  alert->show(sharedAs<ViewController>());
}

void HXASettingViewController::callMe() {
  const std::string address = contactAddress();
  // Compose is used only when the device can send mail and the address is sendable. Otherwise the
  // address is copied.
  if (setting_actions::contactRoute(plat::MailComposeViewController::canSendMail(), address) ==
      setting_actions::ContactRoute::Compose) {
    sendEmailAction();
    return;
  }
  copyContactAddress();
}

void HXASettingViewController::sendEmailAction() {
  auto composer = plat::MailComposeViewController::create();
  composer->setToRecipients({contactAddress()});
  composer->setSubject("");
  composer->setMessageBody("", false);
  // The screen is held weakly as the delegate and receives didFinishWithResult.
  composer->setMailComposeDelegate(std::weak_ptr<plat::MailComposeViewControllerDelegate>(sharedAs<HXASettingViewController>()));
  presentViewController(composer, true);
}

void HXASettingViewController::didFinishWithResult(plat::MailComposeViewController& controller,
                                                   plat::MailComposeResult result, const std::optional<std::string>&) {
  controller.dismissViewControllerAnimated(true);
  // A hand-over that failed (no mail client takes the message) is mail that cannot be sent:
  // the address is copied, as when no mail can be sent at all.
  if (result == plat::MailComposeResult::Failed) copyContactAddress();
}

void HXASettingViewController::copyContactAddress() {
  plat::Pasteboard::general().setString(contactAddress());
  showMsg(HXALocalized("settings.email_copied"));
}

void HXASettingViewController::policy() {
  if (auto nav = navigationController())
    nav->pushViewController(HXAWebViewController::create(HXAWebViewController::kTypePrivacyPolicy), true);
}

void HXASettingViewController::updateLanguageText() {
  HXABaseViewController::updateLanguageText();
  setTitle(HXALocalized("settings.title"));
  if (themeButton_) themeButton_->setTitle(HXAThemeManager::sharedManager()->currentThemeEmoji());
  updateOptionCardsText();
}

void HXASettingViewController::updateThemeColors() {
  HXABaseViewController::updateThemeColors();
  const bool isDark = dark();
  // Colours are picked for the mode read just above, using color(isDark).
  view()->setBackgroundColor(palette::kPage.color(isDark));
  if (scrollView_) scrollView_->setBackgroundColor(Color::clear());
  if (contentView_) contentView_->setBackgroundColor(Color::clear());
  for (const auto& card : cards())
    if (card) card->setBackgroundColor(palette::kSurface.color(isDark));
  if (themeButton_) themeButton_->setTitle(HXAThemeManager::sharedManager()->currentThemeEmoji());
  updateOptionCardsTextColor();
}

void HXASettingViewController::updateOptionCardsTextColor() {
  const bool isDark = dark();
  for (const auto& card : cards()) {
    if (!card) continue;
    for (const auto& sub : card->subviews()) {
      auto label = std::dynamic_pointer_cast<HXALabel>(sub);
      if (!label) continue;
      // Labels are recognized by font size: 16 for titles and 14 for subtitles. The 20-point icon
      // label matches neither and keeps the colour it was made with. Subviews that are not
      // HXALabel, such as the arrow, are skipped.
      if (label->font().size == kTitleSize) label->setTextColor(palette::kTextPrimary.color(isDark));
      if (label->font().size == kSubtitleSize) label->setTextColor(palette::kTextSecondary.color(isDark));
    }
  }
}
