// The profile tab's page: its views, the three display states, the layout and the share button.
#include "HXAUserViewController.h"

#include <algorithm>
#include <utility>

#include "HXAAlert.h"
#include "HXAAppManager.h"
#include "HXALocalizationManager.h"
#include "HXALoginViewController.h"
#include "HXAPalette.h"
#include "HXARemoteImage.h"
#include "HXAScreens.h"
#include "HXAThemeManager.h"
#include "HXAUserPlayHistoryViewController.h"
#include "HXAWidgets.h"
#include "MyColor.h"
#include "plat/context.h"
#include "plat/json.h"
#include "plat/kits/frame_layout.h"
#include "plat/kits/progress_hud.h"
#include "plat/log.h"
#include "plat/pasteboard.h"

using namespace plat::ui;
using plat::kits::FrameLayoutView;
using plat::kits::LayoutAttribute;

namespace {

// Colours only this page uses; the edit button and the avatar background keep theirs in
// both themes.
constexpr const char* kEditHex = "2F6AB1";
// Shown in both themes, unlike the palette colours the rest of the page resolves.
constexpr const char* kAvatarBackgroundHex = "E0E0E0";

// Page metrics.
constexpr double kMargin = 15;
constexpr double kCardGap = 10;
constexpr double kOptionCardHeight = 50;
constexpr double kAvatarSide = 80;
constexpr double kSpacerBaseHeight = 62;
constexpr double kContentBottomMargin = 15;

// Left-aligned label at the given size; used for the count, detail, emoji and title labels.
std::shared_ptr<HXALabel> makeLabel(double fontSize, const Color& color) {
  return HXALabel::setLabelWithFontSize(fontSize, TextAlignment::Left, color);
}

}  // namespace

// ---- life cycle ----

void HXAUserViewController::viewDidLoad() {
  HXABaseViewController::viewDidLoad();
  auto self = sharedAs<HXAUserViewController>();
  // The flow reports back to the page through this weak delegate pointer, so it does not keep the
  // page alive.
  flow_ = HXAProfileFlow::create(std::weak_ptr<HXAProfileFlowDelegate>(self));
  setupNavigation();
  setupView();
  loadUserData();
  // The sources just used to fill the page are kept, and the async step below clears them on the
  // next main-queue turn, so only an appearance in the same turn can skip refilling.
  filledAtLoad_ = HXAProfileContent::currentSources();
  std::weak_ptr<HXAUserViewController> weak = self;
  plat::Context::current().dispatcher().main().async([weak] {
    if (auto s = weak.lock()) s->filledAtLoad_.reset();
  });
  // A login elsewhere refreshes this page; the closure holds the page weakly.
  plat::Context::current().notifications().addObserver(self, HXALoginViewController::kUserLoginStateDidChangeNotification,
                                                       nullptr, [weak](const plat::Notification&) {
                                                         if (auto s = weak.lock()) s->onLoginSuccess();
                                                       });
}

void HXAUserViewController::viewWillAppear(bool animated) {
  HXABaseViewController::viewWillAppear(animated);
  // The mini player returns here after pages such as the web page or the logout path have hidden
  // it.
  HXAScreens::current().setMiniPlayerHidden(false);
  // The page is filled at each appearance. The appearance that follows the load in the same turn
  // finds it filled from what is still the state: filling it again would only redo the texts and
  // layout and cancel and restart the avatar's load just issued.
  const auto filledAtLoad = std::exchange(filledAtLoad_, std::nullopt);
  // std::exchange empties the field, so only the first appearance after the load can skip, and
  // only when the four sources still compare equal.
  if (filledAtLoad && *filledAtLoad == HXAProfileContent::currentSources()) return;
  loadUserData();
}

void HXAUserViewController::viewDidAppear(bool animated) {
  HXABaseViewController::viewDidAppear(animated);
  // The content size is recomputed once the page is on screen, when the tab bar's height is known.
  updateScrollViewContentSize();
}

InterfaceStyle HXAUserViewController::overrideUserInterfaceStyle() const {
  return HXAThemeManager::sharedManager()->isDarkMode() ? InterfaceStyle::Dark : InterfaceStyle::Light;
}

void HXAUserViewController::onLoginSuccess() {
  plat::log("收到登录成功通知，准备刷新用户数据");
  auto self = sharedAs<HXAUserViewController>();
  // The reload is deferred to a later main-queue turn instead of running inside the notification's
  // delivery.
  plat::Context::current().dispatcher().main().async([self] { self->loadUserData(); });
}

// ---- building the page ----

void HXAUserViewController::setupNavigation() {
  setTitle(HXALocalized("profile.title"));
  std::weak_ptr<HXAUserViewController> weak = sharedAs<HXAUserViewController>();
  shareButton_ = Button::create(ButtonType::Custom);
  shareButton_->setTitle(HXALocalized("profile.share"));
  shareButton_->setTitleColor(Color::whiteColor());
  shareButton_->titleLabel()->setFont(Font::system(15));
  shareButton_->addAction(ControlEvent::TouchUpInside, [weak] {
    if (auto s = weak.lock()) s->shareButtonClicked();
  });
  navBar()->setRightItems({shareButton_});
}

void HXAUserViewController::setupView() {
  view()->setBackgroundColor(palette::kPage.resolve());

  scrollView_ = ScrollView::create();
  scrollView_->setBackgroundColor(Color::clear());
  scrollView_->setShowsVerticalScrollIndicator(true);
  scrollView_->setAlwaysBounceVertical(true);
  scrollView_->setBounces(true);
  view()->addSubview(scrollView_);

  contentView_ = View::create();
  contentView_->setBackgroundColor(Color::clear());
  scrollView_->addSubview(contentView_);

  userInfoCard_ = View::create();
  userInfoCard_->setBackgroundColor(palette::kSurface.resolve());
  userInfoCard_->layer().setCornerRadius(12);
  userInfoCard_->setClipsToBounds(true);
  contentView_->addSubview(userInfoCard_);
  setupUserInfoCard();

  // One card view per table entry, in table order, so optionCards_[i] always matches
  // optionCards()[i].
  optionCards_.clear();
  for (std::size_t i = 0; i < HXAProfileFlow::optionCards().size(); ++i) {
    auto card = createOptionCardView();
    optionCards_.push_back(card);
    contentView_->addSubview(card);
  }

  bottomSpacer_ = View::create();
  bottomSpacer_->setBackgroundColor(Color::clear());
  // The tag lets the spacer be found among the content view's subviews.
  bottomSpacer_->setTag(kBottomSpacerTag);
  contentView_->addSubview(bottomSpacer_);

  // Runs after all card views exist, since it walks optionCards_ by index.
  setupOptionCards();
  // The scroll view is added over the bar, so the bar is raised again.
  view()->bringSubviewToFront(navBar());
}

void HXAUserViewController::setupUserInfoCard() {
  avatarImageView_ = ImageView::create(Image::named("user_avatar"));
  avatarImageView_->setBackgroundColor(MyColor::colorWithHexString(kAvatarBackgroundHex));
  // Half the side makes the 80-point avatar a circle.
  avatarImageView_->layer().setCornerRadius(kAvatarSide / 2);
  avatarImageView_->setClipsToBounds(true);
  avatarImageView_->setContentMode(ContentMode::ScaleAspectFill);
  userInfoCard_->addSubview(avatarImageView_);

  usernameLabel_ = HXALabel::setLabelWithFontSize(18, TextAlignment::Left, palette::kTextPrimary.resolve());
  usernameLabel_->setFont(Font::bold(18));
  userInfoCard_->addSubview(usernameLabel_);

  std::weak_ptr<HXAUserViewController> weak = sharedAs<HXAUserViewController>();
  editButton_ = Button::create(ButtonType::System);
  editButton_->setTitle(HXALocalized("profile.edit"));
  editButton_->setTitleColor(MyColor::colorWithHexString(kEditHex));
  editButton_->titleLabel()->setFont(Font::system(14));
  editButton_->layer().setBorderWidth(1);
  editButton_->layer().setBorderColor(MyColor::colorWithHexString(kEditHex));
  editButton_->layer().setCornerRadius(5);
  editButton_->addAction(ControlEvent::TouchUpInside, [weak] {
    if (auto s = weak.lock()) s->editButtonClicked();
  });
  userInfoCard_->addSubview(editButton_);

  const Color secondary = palette::kTextSecondary.resolve();
  followCountLabel_ = makeLabel(14, secondary);
  fansCountLabel_ = makeLabel(14, secondary);
  userInfoCard_->addSubview(followCountLabel_);
  userInfoCard_->addSubview(fansCountLabel_);

  dividerLine1_ = View::create();
  dividerLine1_->setBackgroundColor(palette::kSeparator.resolve());
  userInfoCard_->addSubview(dividerLine1_);

  emailLabel_ = makeLabel(14, secondary);
  phoneLabel_ = makeLabel(14, secondary);
  genderLabel_ = makeLabel(14, secondary);
  userInfoCard_->addSubview(emailLabel_);
  userInfoCard_->addSubview(phoneLabel_);
  userInfoCard_->addSubview(genderLabel_);
}

std::shared_ptr<FrameLayoutView> HXAUserViewController::createOptionCardView() {
  auto card = FrameLayoutView::create();
  card->setBackgroundColor(palette::kSurface.resolve());
  card->layer().setCornerRadius(12);
  card->setClipsToBounds(true);
  return card;
}

void HXAUserViewController::setupOptionCards() {
  const auto& table = HXAProfileFlow::optionCards();
  std::weak_ptr<HXAUserViewController> weak = sharedAs<HXAUserViewController>();
  for (std::size_t i = 0; i < optionCards_.size(); ++i) {
    const auto& card = optionCards_[i];
    // Each card gets its contents from the table entry at the same index.
    buildOptionCardContents(card, table[i].titleKey);
    card->setUserInteractionEnabled(true);
    // The tap handler receives the tapped card view, which optionCardTapped matches by identity.
    card->addGestureRecognizer(TapGestureRecognizer::create([weak](GestureRecognizer& tap) {
      if (auto s = weak.lock()) s->optionCardTapped(tap.view());
    }));
  }
}

void HXAUserViewController::buildOptionCardContents(const std::shared_ptr<FrameLayoutView>& card,
                                                    const std::string& titleKey) {
  const Color primary = palette::kTextPrimary.resolve();
  const std::string title = HXALocalized(titleKey);

  auto emoji = makeLabel(20, primary);
  // The emoji is found again by the localized title, not by the key.
  emoji->setText(HXAProfileFlow::emojiForTitle(title));
  // Subview order matters: emoji at index 0, arrow at 1, title at 2, as emojiLabelOf and
  // titleLabelOf expect.
  card->addSubview(emoji);

  auto arrow = ImageView::create(Image::named("t_cell_right"));
  arrow->setContentMode(ContentMode::ScaleAspectFit);
  card->addSubview(arrow);

  auto titleLabel = makeLabel(16, primary);
  titleLabel->setText(title);
  card->addSubview(titleLabel);

  auto& layout = card->frameLayout();
  layout.make(emoji, [](plat::kits::FrameMaker& m) {
    m.left.equalToSuperview(15);
    m.centerY.equalToSuperview();
    m.sizeEqualTo({36, 30});
  });
  layout.make(arrow, [](plat::kits::FrameMaker& m) {
    m.right.equalToSuperview(-15);
    m.centerY.equalToSuperview();
    m.sizeEqualTo({20, 20});
  });
  // The title fills the space between the emoji and the arrow: on a 345-wide card the emoji spans
  // 15 to 51 and the arrow 310 to 330, so the title runs from 53 to 300.
  layout.make(titleLabel, [emoji, arrow](plat::kits::FrameMaker& m) {
    m.left.equalTo(emoji, LayoutAttribute::Right, 2);
    m.right.equalTo(arrow, LayoutAttribute::Left, -10);
    m.centerY.equalToSuperview();
    m.height.equalTo(20);
  });
  card->setNeedsLayout();
}

std::shared_ptr<FrameLayoutView> HXAUserViewController::optionCard(const std::string& titleKey) const {
  const auto& table = HXAProfileFlow::optionCards();
  for (std::size_t i = 0; i < optionCards_.size() && i < table.size(); ++i) {
    if (titleKey == table[i].titleKey) return optionCards_[i];
  }
  // Null when the key is not in the table or has no card view.
  return nullptr;
}

LabelPtr HXAUserViewController::emojiLabelOf(const ViewPtr& card) {
  // A card with fewer than three subviews has not been built, so there is no label to return; a
  // non-label subview also gives null through the cast.
  if (!card || card->subviews().size() < 3) return nullptr;
  return std::dynamic_pointer_cast<Label>(card->subviews()[0]);
}

LabelPtr HXAUserViewController::titleLabelOf(const ViewPtr& card) {
  if (!card || card->subviews().size() < 3) return nullptr;
  return std::dynamic_pointer_cast<Label>(card->subviews()[2]);
}

// ---- the display states ----

void HXAUserViewController::loadUserData() {
  if (!contentView_) return;
  ++fills_;
  // content_ keeps the last filled content, which the card visibility below reads.
  content_ = HXAProfileContent::current();
  usernameLabel_->setText(content_.name);
  followCountLabel_->setText(content_.followingLine);
  fansCountLabel_->setText(content_.followersLine);
  emailLabel_->setText(content_.emailLine);
  phoneLabel_->setText(content_.phoneLine);
  genderLabel_->setText(content_.genderLine);

  // A load is started only for a non-empty address; otherwise the image view is left as it is.
  if (!content_.avatarURL.empty()) {
    HXARemoteImage::load(avatarImageView_, content_.avatarURL, Image::named("default_avatar"));
  }

  const auto& table = HXAProfileFlow::optionCards();
  for (std::size_t i = 0; i < optionCards_.size(); ++i) {
    const bool history = table[i].card == HXAProfileFlow::Card::PlayHistory;
    // A card shows when the content shows all cards; the history card also shows when only history
    // is allowed.
    optionCards_[i]->setHidden(!(content_.showsAllCards() || (history && content_.showsHistoryCard())));
  }

  view()->setNeedsLayout();
  // The layout is done now so the frames are current before the content size is measured on the
  // next turn.
  view()->layoutIfNeeded();
  auto self = sharedAs<HXAUserViewController>();
  plat::Context::current().dispatcher().main().async([self] { self->updateScrollViewContentSize(); });
}

// ---- layout ----

double HXAUserViewController::bottomBarHeight() const {
  auto tabs = tabBarController();
  // No tab bar, or a hidden one, adds no height to the bottom spacer.
  if (!tabs || !tabs->tabBar() || tabs->tabBar()->isHidden()) return 0;
  return tabs->tabBar()->frame().height();
}

void HXAUserViewController::viewWillLayoutSubviews() {
  HXABaseViewController::viewWillLayoutSubviews();
  if (!contentView_) return;
  layoutPage();
  auto self = sharedAs<HXAUserViewController>();
  // The content size is measured on a later turn, after this layout pass has set the frames.
  plat::Context::current().dispatcher().main().async([self] { self->updateScrollViewContentSize(); });
}

void HXAUserViewController::layoutPage() {
  const Rect bounds = view()->bounds();
  // Widths come from the main screen's bounds rather than the view's own.
  const double screenWidth = mainScreenBounds().width();
  const double top = metrics::contentTop();
  scrollView_->setFrame({0, top, bounds.width(), std::max(0.0, bounds.height() - top)});

  // The user card and its contents.
  const double cardWidth = screenWidth - 2 * kMargin;
  avatarImageView_->setFrame({15, 20, kAvatarSide, kAvatarSide});
  editButton_->setFrame({cardWidth - 15 - 60, 15, 60, 30});
  const double textLeft = avatarImageView_->frame().maxX() + 15;
  usernameLabel_->setFrame({textLeft, 20, std::max(0.0, editButton_->frame().minX() - 10 - textLeft), 25});
  const double countWidth = std::max(0.0, cardWidth - 15 - textLeft);
  followCountLabel_->setFrame({textLeft, usernameLabel_->frame().maxY() + 10, countWidth, 20});
  fansCountLabel_->setFrame({textLeft, followCountLabel_->frame().maxY() + 4, countWidth, 20});
  dividerLine1_->setFrame({15, avatarImageView_->frame().maxY() + 20, cardWidth - 30, 0.5});
  emailLabel_->setFrame({15, dividerLine1_->frame().maxY() + 15, cardWidth - 30, 20});
  phoneLabel_->setFrame({15, emailLabel_->frame().maxY() + 10, cardWidth - 30, 20});
  genderLabel_->setFrame({15, phoneLabel_->frame().maxY() + 10, cardWidth - 30, 20});
  // The card's height follows its last label: the gender label ends at 215.5, so the card is 235.5
  // tall and ends at 250.5.
  userInfoCard_->setFrame({kMargin, kMargin, cardWidth, genderLabel_->frame().maxY() + 20});

  // The cards that show, one below the other; hidden ones take no place.
  double bottom = userInfoCard_->frame().maxY();
  for (const auto& card : optionCards_) {
    if (card->isHidden()) continue;
    // With all six cards shown, each adds 60 below the previous one, so the last ends at 610.5.
    card->setFrame({kMargin, bottom + kCardGap, cardWidth, kOptionCardHeight});
    bottom = card->frame().maxY();
  }
  // The spacer is 62 tall plus the tab bar height, leaving room below the last card for the bar
  // that covers the page.
  bottomSpacer_->setFrame({0, bottom + kCardGap, screenWidth, kSpacerBaseHeight + bottomBarHeight()});
  // The content view's height is the spacer's bottom edge, e.g. 620.5 + 62 + 49 = 731.5 with a
  // 49-point tab bar.
  contentView_->setFrame({0, 0, screenWidth, bottomSpacer_->frame().maxY()});
}

void HXAUserViewController::updateScrollViewContentSize() {
  if (!contentView_) return;
  view()->layoutIfNeeded();
  ViewPtr last = userInfoCard_;
  for (const auto& card : optionCards_)
    if (!card->isHidden()) last = card;
  if (!bottomSpacer_->isHidden()) last = bottomSpacer_;
  const double b = last->frame().maxY() + kContentBottomMargin;
  const double width = mainScreenBounds().width();
  const double height = scrollView_->bounds().height();
  // Content shorter than the visible area is made one point taller than it, so the page can still
  // be dragged; e.g. b = 746.5 in a 700-tall scroll view gives a content height of 746.5.
  scrollView_->setContentSize(b > height ? Size{width, b} : Size{width, height + 1});
}

// ---- language and theme ----

void HXAUserViewController::updateLanguageText() {
  HXABaseViewController::updateLanguageText();
  if (!contentView_) return;
  setTitle(HXALocalized("profile.title"));
  shareButton_->setTitle(HXALocalized("profile.share"));
  editButton_->setTitle(HXALocalized("profile.edit"));
  // Refills the localized lines of the user card as well as the card visibility.
  loadUserData();
  updateOptionCardsText();
}

void HXAUserViewController::updateOptionCardsText() {
  const auto& table = HXAProfileFlow::optionCards();
  for (std::size_t i = 0; i < optionCards_.size(); ++i) {
    const auto& card = optionCards_[i];
    // The subviews are copied first, because removing each one changes the list being walked.
    for (const auto& sub : std::vector<ViewPtr>(card->subviews())) sub->removeFromSuperview();
    buildOptionCardContents(card, table[i].titleKey);
  }
}

void HXAUserViewController::updateThemeColors() {
  HXABaseViewController::updateThemeColors();
  if (!contentView_) return;
  view()->setBackgroundColor(palette::kPage.resolve());
  scrollView_->setBackgroundColor(Color::clear());
  contentView_->setBackgroundColor(Color::clear());
  userInfoCard_->setBackgroundColor(palette::kSurface.resolve());
  // The cards resolve kSurface again so they follow the new theme.
  for (const auto& card : optionCards_) card->setBackgroundColor(palette::kSurface.resolve());
  usernameLabel_->setTextColor(palette::kTextPrimary.resolve());
  const Color secondary = palette::kTextSecondary.resolve();
  for (const auto& label : {followCountLabel_, fansCountLabel_, emailLabel_, phoneLabel_, genderLabel_})
    label->setTextColor(secondary);
  dividerLine1_->setBackgroundColor(palette::kSeparator.resolve());
  updateOptionCardsTextColor();
}

void HXAUserViewController::updateOptionCardsTextColor() {
  const Color primary = palette::kTextPrimary.resolve();
  for (const auto& card : optionCards_) {
    for (const auto& sub : card->subviews()) {
      auto label = std::dynamic_pointer_cast<Label>(sub);
      // The title labels are picked out by their 16-point font; the 20-point emoji labels keep
      // their colour.
      if (label && label->font().size == 16) label->setTextColor(primary);
    }
  }
}

// ---- taps ----

void HXAUserViewController::optionCardTapped(const ViewPtr& card) {
  const auto& table = HXAProfileFlow::optionCards();
  for (std::size_t i = 0; i < optionCards_.size() && i < table.size(); ++i) {
    // The tapped view is found by identity; a view that matches no card does nothing.
    if (optionCards_[i] != card) continue;
    switch (table[i].card) {
      case HXAProfileFlow::Card::PlayHistory: return playHistoryAction();
      case HXAProfileFlow::Card::ChangePassword: return changePasswordAction();
      case HXAProfileFlow::Card::Backup: return backupAction();
      case HXAProfileFlow::Card::Restore: return restoreAction();
      case HXAProfileFlow::Card::DeleteAccount: return deleteAccountAction();
      case HXAProfileFlow::Card::Logout: return logoutAction();
    }
  }
}

void HXAUserViewController::playHistoryAction() {
  if (auto nav = navigationController()) nav->pushViewController(HXAUserPlayHistoryViewController::create(), true);
}

void HXAUserViewController::showLoginPrompt() {
  showMsg(HXALocalized("profile.please_login"));
  auto login = HXALoginViewController::create();
  login->setShowBackButton(true);
  if (auto nav = navigationController()) nav->pushViewController(login, true);
}

void HXAUserViewController::shareButtonClicked() {
  auto manager = HXAAppManager::sharedInstance();
  auto text = HXAProfileFlow::shareText(manager->getConfig("share_config"), manager->getShareId());
  // Without share text in the config nothing is copied and no alert appears.
  if (!text) return;
  // The text is copied before the alert, which then shows what was copied.
  plat::Pasteboard::general().setString(*text);
  auto alert = HXAAlert::alertWithDarkMode(HXALocalized("profile.confirm_title"), HXAProfileFlow::shareAlertText(*text));
  alert->setCornerRadius(8);
  alert->addAction(HXALocalized("profile.ok"), plat::kits::AlertSheetActionStyle::Default, nullptr);
  alert->show(sharedAs<ViewController>());
}

// ---- what the flow asks for ----

void HXAUserViewController::profileFlowShowLoading() {
  // The animated loading indicator is added over the page's own view.
  HXAProgressHUD::showLottieHUDAddedToAnimated(view(), true);
}

// Hides whichever indicator profileFlowShowLoading or profileFlowShowProgress added to the view.
void HXAUserViewController::profileFlowHideLoading() { plat::kits::ProgressHUD::hideHUDForView(view(), true); }

void HXAUserViewController::profileFlowShowProgress(const std::string& label) {
  auto hud = plat::kits::ProgressHUD::showHUDAddedTo(view(), true);
  hud->label()->setText(label);
}

void HXAUserViewController::profileFlowShowMessage(const std::string& text) { showMsg(text); }

void HXAUserViewController::profileFlowSetAcceptsTaps(bool accepts) {
  // Only touches the view once it has been loaded.
  if (isViewLoaded()) view()->setUserInteractionEnabled(accepts);
}

void HXAUserViewController::profileFlowWillLogOut() {
  HXAScreens::current().setMiniPlayerHidden(true);
  // The login screen that follows has no player controls: the chapter stops here, its
  // position kept, rather than playing on out of reach, and the desktop's media controls no
  // longer steer the logged-out account's chapter.
  HXAScreens::current().playerTask(HXAScreens::PlayerTask::EndSession);
}
