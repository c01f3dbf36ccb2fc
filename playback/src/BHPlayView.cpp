/*
 * The full-screen player's view: it builds a blurred cover background, a navigation strip, a cover
 * area with four side buttons, a transport strip and a hidden ad slot, and lays them out from the
 * view's bounds, the screen size and the safe area. Every tap and slider event goes to the weakly
 * held delegate through report and reportSlider, which need shared_from_this, so build must run
 * after the view is owned by a shared pointer (initWithFrame does this). The owner pushes state in
 * through the setters, which store it and update the views. Loading and buffering share one
 * spinning indicator that takes the play button's place. Ads come from HXAScreens' playerAd, and
 * both its completion and removeCustomAd reset the slot.
 */
#include "BHPlayView.h"

#include <cmath>
#include <utility>

#include "BSSlider.h"
#include "HXAAppManager.h"
#include "HXALocalizationManager.h"
#include "HXAPalette.h"
#include "HXARemoteImage.h"
#include "HXAScreens.h"
#include "HXAUIHelpers.h"
#include "MyColor.h"
#include "plat/context.h"
#include "plat/strings.h"
#include "plat/ui/window.h"
#include "vexo/db/HXADBAlbumModel.h"

using namespace plat::ui;

namespace {

// Looks the key up in the shared localization manager at each call, so updateLanguageText picks up
// a changed language.
std::string L(const std::string& key) { return HXALocalizationManager::sharedManager()->localizedStringForKey(key); }
// The palette's accent colour; it is both the view's background and the slider's played part.
Color playerBlue() { return palette::kAccent.color(false); }

// The mini and full player's images are named bundle images; a missing one draws nothing.
ImagePtr named(const std::string& name) { return Image::named(name); }

// A transport button (play / pause, previous, next): its image fills the whole button, fitted
// by the image view, whatever size the bundle image has.
class TransportButton : public Button {
 public:
  std::string className() const override { return "TransportButton"; }
  Rect imageRectForContentRect(Rect content) const override { return content.inset(imageEdgeInsets()); }
};

}  // namespace

// Pending remote image loads for the cover (keyed by this view in loadCover) and for the
// background image view are cancelled, so a late download is not applied to views being destroyed.
BHPlayView::~BHPlayView() {
  HXARemoteImage::cancel(this);
  HXARemoteImage::cancel(bgImageView_.get());
}

// build runs only after make_shared, because report and reportSlider call shared_from_this, which
// a constructor cannot use.
std::shared_ptr<BHPlayView> BHPlayView::initWithFrame(const Rect& frame) {
  auto view = std::make_shared<BHPlayView>();
  view->setFrame(frame);
  view->build();
  return view;
}

// Works in whole seconds, truncated. Under an hour it gives mm:ss, otherwise h:mm:ss. For example,
// 59999 ms gives "00:59" and 3725000 ms gives "01:02:05".
std::string BHPlayView::timeText(double ms) {
  auto s = static_cast<std::int64_t>(ms / 1000);
  if (s < 3600) return plat::str::fmt("%02ld:%02ld", (s % 3600) / 60, s % 60);
  return plat::str::fmt("%02ld:%02ld:%02ld", s / 3600, (s % 3600) / 60, s % 60);
}

// The cover is a 3:4 portrait that starts at 40% of the screen width, with its height capped at
// 40% of the screen height. It must then fit within the view's width less 40 and its height less
// the nav strip and 394 pt for the other strips. Example: w = sw = 390, h = sh = 844, nav 44 gives
// 156 x 208, since 208 is under 337.6 and the room is 350 x 406.
Size BHPlayView::coverSize(double w, double h, double sw, double sh, double navHeight) {
  double availableWidth = w - 40;
  double availableHeight = h - navHeight - 394;
  double width = sw * 0.4, height = width * 4 / 3;
  if (height > sh * 0.4) {
    height = sh * 0.4;
    width = height * 3 / 4;
  }
  if (width > availableWidth) {
    width = availableWidth;
    height = availableWidth * 4 / 3;
  }
  if (height > availableHeight) {
    height = availableHeight;
    width = availableHeight * 3 / 4;
  }
  // A view too small for any cover shows none rather than a negative size.
  return {std::max(0.0, width), std::max(0.0, height)};
}

// The four 40-pt side buttons take 160 pt, and the rest is split into five equal, truncated gaps:
// before, between and after them. Width 390 gives 46, so the buttons start at x = 46, 132, 218 and
// 304.
double BHPlayView::sideButtonGap(double w) { return std::trunc((w - 160) / 5); }

// A TransportButton, so the image takes the whole content rect; aspect-fit keeps the bundle
// image's proportions inside it.
ButtonPtr BHPlayView::imageButton(const std::string& image) {
  auto b = std::make_shared<TransportButton>();
  b->setBackgroundColor(Color::clear());
  b->setImage(named(image));
  b->imageView()->setContentMode(ContentMode::ScaleAspectFit);
  return b;
}

// The image and title must both be set before centreTitleUnderIcon runs, because it measures both.
// layout runs it again once the buttons have frames.
ButtonPtr BHPlayView::baseBtn(const std::string& image, const std::string& title) {
  auto b = Button::create(ButtonType::Custom);
  b->setBackgroundColor(Color::clear());
  b->titleLabel()->setFont(Font::system(10));
  b->setTitle(title);
  b->setTitleColor(Color::whiteColor());
  b->setImage(named(image));
  b->titleLabel()->setAdjustsFontSizeToFitWidth(false);
  b->titleLabel()->setTextAlignment(TextAlignment::Center);
  b->titleLabel()->setNumberOfLines(1);
  b->titleLabel()->setLineBreakMode(LineBreakMode::Clip);
  centreTitleUnderIcon(*b);
  return b;
}

// The icon moves up 8 pt and the title down 16 pt, with 30 pt of room on either side for a
// title wider than the button; across, both are centred on the button whatever the widths of
// this icon and of the title in the current language.
void BHPlayView::centreTitleUnderIcon(Button& b) {
  // A button without an image measures as 0 wide, so only the title width moves the insets.
  const double iconWidth = b.currentImage() ? b.currentImage()->size().width : 0;
  const double titleWidth = b.titleLabel()->sizeThatFits({}).width;
  b.setImageEdgeInsets({-8, titleWidth / 2, 8, -titleWidth / 2});
  b.setTitleEdgeInsets({24, -30 - iconWidth / 2, -8, -30 + iconWidth / 2});
}

// The action holds the view and the button only weakly, so a button does not keep its own view
// alive. When ignoredWhileBuffering is set (next, previous, favourite), taps are dropped while
// isBuffering_ is true. The tapped button is passed as the delegate's object.
void BHPlayView::report(const ButtonPtr& control, void (BHPlayViewDelegate::*op)(const plat::ObjectPtr&),
                        bool ignoredWhileBuffering) {
  std::weak_ptr<BHPlayView> weak = std::static_pointer_cast<BHPlayView>(shared_from_this());
  std::weak_ptr<Button> weakControl = control;
  control->addAction(ControlEvent::TouchUpInside, [weak, weakControl, op, ignoredWhileBuffering] {
    auto self = weak.lock();
    auto sender = weakControl.lock();
    if (!self || !sender) return;
    if (ignoredWhileBuffering && self->isBuffering_) return;
    if (auto d = self->delegate_.lock()) ((*d).*op)(sender);
  });
}

// The delegate operation picks the control events; any other operation leaves the events at 0.
// Each call reports the slider's value at the time of the event.
void BHPlayView::reportSlider(void (BHPlayViewDelegate::*op)(double)) {
  auto self = std::static_pointer_cast<BHPlayView>(shared_from_this());
  std::weak_ptr<BHPlayView> weak = self;
  unsigned events = 0;
  if (op == &BHPlayViewDelegate::sliderProgressChange) events = ControlEvent::ValueChanged;
  if (op == &BHPlayViewDelegate::sliderTouchDown) events = ControlEvent::TouchDown;
  // A release outside the slider or a cancelled touch ends the drag as well, so the owner
  // never keeps treating the slider as held.
  if (op == &BHPlayViewDelegate::sliderTouchUp)
    events = ControlEvent::TouchUpInside | ControlEvent::TouchUpOutside | ControlEvent::TouchCancel;
  // The view is captured weakly, so the slider's action does not keep the view alive.
  slider_->addAction(events, [weak, op] {
    auto s = weak.lock();
    if (!s) return;
    if (auto d = s->delegate_.lock()) ((*d).*op)(s->slider_->value());
  });
}

void BHPlayView::build() {
  // The screen size is used only for the ad slot's size at the end of build; layout works from the
  // bounds.
  const double screenW = mainScreenBounds().width(), screenH = mainScreenBounds().height();
  double statusBar = HXAAppManager::sharedInstance()->getStatusBarHight();

  bgImageView_ = ImageView::create();
  bgImageView_->setContentMode(ContentMode::ScaleAspectFill);
  bgImageView_->setClipsToBounds(true);
  bgImageView_->setBackgroundColor(Color::clear());
  effectView_ = BlurView::create(BlurStyle::Dark);

  topView_ = View::create();
  topView_->setBackgroundColor(Color::clear());
  titleLabel_ = plat::kits::MarqueeLabel::create();
  titleLabel_->setFont(Font::system(18));
  titleLabel_->setTextColor(Color::whiteColor());
  titleLabel_->setTextAlignment(TextAlignment::Center);
  titleLabel_->setBackgroundColor(Color::clear());
  titleLabel_->setRestartsOnForeground(true);
  backBtn_ = Button::create(ButtonType::Custom);
  backBtn_->setBackgroundColor(Color::clear());
  backBtn_->setBackgroundImage(named("t_nav_back_l"));
  shareBtn_ = Button::create(ButtonType::Custom);
  shareBtn_->setBackgroundColor(Color::clear());
  shareBtn_->setBackgroundImage(named("t_share_white"));
  for (const ViewPtr& v : std::initializer_list<ViewPtr>{titleLabel_, backBtn_, shareBtn_}) topView_->addSubview(v);

  centerView_ = View::create();
  centerView_->setBackgroundColor(Color::clear());
  imageView_bg_ = View::create();
  imageView_bg_->setBackgroundColor(Color::clear());
  imageView_bg_->layer().setCornerRadius(12);
  imageView_bg_->layer().setBorderColor(Color::whiteColor());
  imageView_bg_->layer().setBorderWidth(4);
  imageView_ = ImageView::create();
  imageView_->setContentMode(ContentMode::ScaleAspectFill);
  imageView_->setClipsToBounds(true);
  // The cover's own background and its 8-pt corners sit inside imageView_bg_'s 12-pt rounded white
  // ring.
  imageView_->setBackgroundColor(Color::red());
  imageView_->layer().setCornerRadius(8);
  subTitleLabel_ = MyLabel::labelWithFontSize(16, TextAlignment::Center, Color::whiteColor());
  sleepReminderLabel_ = plat::kits::MarqueeLabel::create();
  sleepReminderLabel_->setFont(Font::system(13));
  sleepReminderLabel_->setTextColor(Color{1.0, 0.8, 0.3, 1.0});
  sleepReminderLabel_->setTextAlignment(TextAlignment::Center);
  sleepReminderLabel_->setScrollSpeed(30);
  sleepReminderLabel_->setFadeLength(10);
  sleepReminderLabel_->setHidden(true);
  sleepReminderLabel_->setRestartsOnForeground(true);
  collectBtn_ = baseBtn("t_play_collect", L("player.favorite"));
  // Hidden until setAlbumModel first gives the view rows.
  collectBtn_->setHidden(true);
  listBtn_ = baseBtn("t_play_list", L("player.list"));
  timeBtn_ = baseBtn("t_play_time", L("player.timer"));
  moreBtn_ = baseBtn("t_more_white", L("player.setting"));
  for (const ViewPtr& v : std::initializer_list<ViewPtr>{imageView_bg_, imageView_, subTitleLabel_, sleepReminderLabel_,
                                                         collectBtn_, listBtn_, timeBtn_, moreBtn_})
    centerView_->addSubview(v);

  bottomView_ = View::create();
  bottomView_->setBackgroundColor(Color::clear());
  playBtn_ = imageButton("t_play_play");
  lastBtn_ = imageButton("t_play_prev");
  nextBtn_ = imageButton("t_play_next");
  // The image fitting is set on the button view as well as on the image view from imageButton.
  for (const auto& b : {playBtn_, lastBtn_, nextBtn_}) b->setContentMode(ContentMode::ScaleAspectFit);
  leftTimeLabel_ = MyLabel::labelWithFontSize(13, TextAlignment::Left, Color::whiteColor());
  rightTimeLabel_ = MyLabel::labelWithFontSize(13, TextAlignment::Right, Color::whiteColor());
  for (const auto& l : {leftTimeLabel_, rightTimeLabel_}) {
    l->setText("00:00");
    l->setAdjustsFontSizeToFitWidth(true);
  }
  progressView_ = ProgressView::create();
  // The played-buffer tint is this grey at 0.4 alpha, over a track of the same grey at full alpha.
  Color grey{230 / 255.0, 230 / 255.0, 230 / 255.0, 0.4};
  progressView_->setProgressTintColor(grey);
  progressView_->setTrackTintColor(grey.withAlpha(1));
  progressView_->setTintColor(grey.withAlpha(1));
  progressView_->setProgress(0);
  // The slider's maximum track is clear, so the progress view laid out behind it shows the
  // buffered share under the thumb's track.
  slider_ = BSSlider::create();
  slider_->setThumbImage(named("t_play_slider_circle"), ControlState::Normal);
  slider_->setThumbImage(named("t_play_slider_circle"), ControlState::Highlighted);
  // The played part is drawn in the colour of the bundle's minimum-track image
  // "t_play_slider_left" (a 4-point bar of the player's blue).
  slider_->setMinimumTrackTintColor(playerBlue());
  slider_->setMaximumTrackTintColor(Color::clear());
  addTimeBtn_ = Button::create(ButtonType::Custom);
  addTimeBtn_->setTitle("+ 15s");
  removeTimeBtn_ = Button::create(ButtonType::Custom);
  removeTimeBtn_->setTitle("- 15s");
  for (const auto& b : {addTimeBtn_, removeTimeBtn_}) {
    b->setTitleColor(Color::whiteColor());
    b->titleLabel()->setFont(Font::system(13));
  }
  bufferingContainerView_ = View::create();
  bufferingContainerView_->setBackgroundColor(Color::clear());
  bufferingContainerView_->setHidden(true);
  bufferingContainerView_->setUserInteractionEnabled(false);
  // Without the bundle's spinner image the indicator shows a 40-pt white square, so buffering is
  // still visible.
  auto loading = named("icon_t_loading");
  bufferingIndicator_ = ImageView::create(Rect{20, 20, 40, 40});
  bufferingIndicator_->setImage(loading ? loading : Image::withColor(Color::whiteColor(), {40, 40}));
  bufferingIndicator_->setContentMode(ContentMode::ScaleAspectFit);
  bufferingIndicator_->setBackgroundColor(Color::clear());
  bufferingContainerView_->addSubview(bufferingIndicator_);
  for (const ViewPtr& v : std::initializer_list<ViewPtr>{playBtn_, lastBtn_, nextBtn_, leftTimeLabel_, rightTimeLabel_,
                                                         progressView_, slider_, addTimeBtn_, removeTimeBtn_})
    bottomView_->addSubview(v);

  adView_ = View::create();
  adView_->setBackgroundColor(Color::clear());
  adView_->setClipsToBounds(true);
  adView_->layer().setCornerRadius(12);
  adView_->setHidden(true);

  // The order of addition is the stacking order: blur over the background image, then the strips,
  // with the ad slot on top.
  for (const ViewPtr& v :
       std::initializer_list<ViewPtr>{bgImageView_, effectView_, topView_, centerView_, bottomView_, adView_})
    addSubview(v);
  // Added last to the bottom strip, so the indicator sits above the play button it replaces.
  bottomView_->addSubview(bufferingContainerView_);
  setBackgroundColor(playerBlue());

  report(backBtn_, &BHPlayViewDelegate::navBack, false);
  report(shareBtn_, &BHPlayViewDelegate::shareMore, false);
  report(moreBtn_, &BHPlayViewDelegate::navMore, false);
  report(playBtn_, &BHPlayViewDelegate::play, false);
  // Next, previous and favourite taps are ignored while buffering; play, list and the time buttons
  // still reach the delegate.
  report(nextBtn_, &BHPlayViewDelegate::next, true);
  report(lastBtn_, &BHPlayViewDelegate::last, true);
  report(listBtn_, &BHPlayViewDelegate::list, false);
  report(collectBtn_, &BHPlayViewDelegate::collect, true);
  report(timeBtn_, &BHPlayViewDelegate::clock, false);
  report(addTimeBtn_, &BHPlayViewDelegate::addTime, false);
  report(removeTimeBtn_, &BHPlayViewDelegate::removeTime, false);
  // Three separate slider actions, one per delegate operation, each with its own set of events.
  reportSlider(&BHPlayViewDelegate::sliderProgressChange);
  reportSlider(&BHPlayViewDelegate::sliderTouchDown);
  reportSlider(&BHPlayViewDelegate::sliderTouchUp);

  // Frames are set once here, so the ad size and the first setter calls work before the first
  // layout pass.
  layout();
  // Example: a 390 x 844 screen with a 47-pt status bar and a 44-pt nav strip gives a 370 x 463 ad
  // slot (844 - 160 - 47 - 44 - 40 - 90).
  adViewWidth_ = screenW - 20;
  adViewHeight_ = screenH - 160 - statusBar - navHeight_ - 40 - 90;
  // Starts with the indicator hidden and the play button enabled and fully shown.
  setIsBuffering(false);
}

void BHPlayView::layoutSubviews() { layout(); }

// The order matters: the back and share buttons are placed before the title that sits between
// them, and the bottom strip before the centre view, whose height runs up to the strip's top.
void BHPlayView::layout() {
  const double W = bounds().width(), H = bounds().height();
  const double statusBar = HXAAppManager::sharedInstance()->getStatusBarHight();
  Size cover = coverSize(W, H, mainScreenBounds().width(), mainScreenBounds().height(), navHeight_);
  albumImageViewWidth_ = cover.width;
  albumImageViewHeight_ = cover.height;
  // The ring view is 10 pt larger than the cover, so its 4-pt border leaves a 1-pt gap around the
  // cover on each side.
  bgImageViewWidth_ = cover.width + 10;
  bgImageViewHeight_ = cover.height + 10;

  effectView_->setFrame(bounds());
  bgImageView_->setFrame(bounds());
  topView_->setFrame({0, statusBar, W, navHeight_});
  backBtn_->setFrame({12, (navHeight_ - 30) / 2, 30, 30});
  shareBtn_->setFrame({W - 12 - 30, (navHeight_ - 30) / 2, 30, 30});
  titleLabel_->setFrame({backBtn_->frame().maxX() + 16, (navHeight_ - 20) / 2,
                         std::max(0.0, shareBtn_->frame().minX() - 16 - backBtn_->frame().maxX() - 16), 20});

  const double bottomInset = safeAreaInsets().bottom;
  // The transport strip sits directly above the bottom safe-area inset.
  bottomView_->setFrame({0, H - bottomInset - kBottomHeight, W, kBottomHeight});
  playBtn_->setFrame({W / 2 - 40, 55, 80, 80});
  nextBtn_->setFrame({playBtn_->frame().maxX() + 20, 76, 50, 38});
  lastBtn_->setFrame({playBtn_->frame().minX() - 20 - 50, 76, 50, 38});
  addTimeBtn_->setFrame({W - 30 - 50, 76, 50, 38});
  removeTimeBtn_->setFrame({30, 76, 50, 38});
  slider_->setFrame({15, 0, W - 30, 20});
  // The progress bar is set 9 pt lower than the slider, in the same 20-pt height, so it lines up
  // under the slider's track.
  progressView_->setFrame({15, 9, W - 30, 20});
  rightTimeLabel_->setFrame({W - 15 - 100, slider_->frame().maxY() + 6, 100, 20});
  leftTimeLabel_->setFrame({15, slider_->frame().maxY() + 6, 100, 20});

  double centerTop = topView_->frame().maxY();
  // The centre view fills the space between the nav strip and the transport strip, clamped at 0
  // when they overlap.
  centerView_->setFrame({0, centerTop, W, std::max(0.0, bottomView_->frame().minY() - centerTop)});
  const double CW = centerView_->bounds().width(), CH = centerView_->bounds().height();
  subTitleLabel_->setFrame({16, 8, std::max(0.0, CW - 32), 20});
  sleepReminderLabel_->setFrame({16, subTitleLabel_->frame().maxY() + 4, std::max(0.0, CW - 32), 18});
  double g = sideButtonGap(W);
  double x = g;
  for (const auto& b : {collectBtn_, timeBtn_, listBtn_, moreBtn_}) {
    // The side buttons sit 24 pt above the centre view's bottom. centreTitleUnderIcon runs again
    // because the new frame changes how the insets centre the icon and title.
    b->setFrame({x, CH - 24 - 44, 40, 44});
    centreTitleUnderIcon(*b);
    x += 40 + g;
  }
  imageView_->setFrame({(CW - albumImageViewWidth_) / 2, (CH - albumImageViewHeight_) / 2, albumImageViewWidth_,
                        albumImageViewHeight_});
  imageView_bg_->setFrame({(CW - bgImageViewWidth_) / 2, (CH - bgImageViewHeight_) / 2, bgImageViewWidth_,
                           bgImageViewHeight_});
  // The ad slot runs from 52 pt below the nav strip to 88 pt above the transport strip, with 20-pt
  // margins and zero size at least.
  adView_->setFrame({20, topView_->frame().maxY() + 52, std::max(0.0, W - 40),
                     std::max(0.0, bottomView_->frame().minY() - 88 - topView_->frame().maxY() - 52)});
  // An 80-pt square centred on the play button, the same size as the button it covers.
  bufferingContainerView_->setFrame({playBtn_->frame().midX() - 40, playBtn_->frame().midY() - 40, 80, 80});
  bottomView_->bringSubviewToFront(bufferingContainerView_);
}

// Each placeholder is a plain image in the cover placeholder colour, sized to its own view. Only
// the cover's load is keyed by this view, matching the destructor's cancel.
void BHPlayView::loadCover(const std::string& url) {
  auto bgPlaceholder = ImageHelper::imageWithColor(palette::kCoverPlaceholder.color(false), bgImageViewSize());
  auto placeholder = ImageHelper::imageWithColor(palette::kCoverPlaceholder.color(false), albumImageViewSize());
  HXARemoteImage::load(imageView_, url, std::move(placeholder), this);
  HXARemoteImage::load(bgImageView_, url, std::move(bgPlaceholder));
}

// A null album or chapter leaves the titles empty and the favourite off. The favourite button is
// shown from the first call on, and its image and title follow the chapter's follow flag.
void BHPlayView::setAlbumModel(std::shared_ptr<HXADBAlbumModel> album, std::shared_ptr<HXADBAlbumChaptersModel> chapter) {
  album_ = std::move(album);
  chapter_ = std::move(chapter);
  loadCover(album_ ? album_->cover_url.value_or("") : "");
  titleLabel_->setText(album_ ? album_->title.value_or("") : "");
  subTitleLabel_->setText(chapter_ ? chapter_->title.value_or("") : "");
  collectBtn_->setHidden(false);
  bool follow = chapter_ && chapter_->follow;
  collectBtn_->setImage(named(follow ? "t_play_collect_s" : "t_play_collect"));
  collectBtn_->setTitle(L(follow ? "album.state_favorited" : "album.state_not_favorited"));
}

void BHPlayView::setIsPlay(bool playing) {
  isPlay_ = playing;
  playBtn_->setImage(named(playing ? "t_play_pause" : "t_play_play"));
}

// The slider is disabled while a chapter loads. Loading and buffering share one indicator, so it
// follows whichever of the two setters ran last.
void BHPlayView::setIsLoad(bool loading) {
  isLoad_ = loading;
  slider_->setEnabled(!loading);
  if (loading) showLoadingIndicator();
  else hideLoadingIndicator();
}

void BHPlayView::setIsBuffering(bool buffering) {
  isBuffering_ = buffering;
  if (buffering) showLoadingIndicator();
  else hideLoadingIndicator();
}

// Only the image changes; the favourite title keeps the text that setAlbumModel or
// updateLanguageText set.
void BHPlayView::setIsCollect(bool collect) {
  isCollect_ = collect;
  collectBtn_->setImage(named(collect ? "t_play_collect_s" : "t_play_collect"));
}

// The play button is disabled and made fully transparent while the indicator spins one turn per
// second, linearly and without end, until hideLoadingIndicator removes the animation by its key.
void BHPlayView::showLoadingIndicator() {
  bufferingContainerView_->setHidden(false);
  playBtn_->setEnabled(false);
  playBtn_->setAlpha(0);
  Animation spin;
  spin.keyPath = "transform.rotation.z";
  spin.to = toAnim(2 * M_PI);
  spin.duration = 1;
  spin.cumulative = true;
  spin.repeatCount = kRepeatForever;
  spin.curve = Curve::Linear;
  bufferingIndicator_->layer().addAnimation(spin, kRotationKey);
  bottomView_->bringSubviewToFront(bufferingContainerView_);
}

void BHPlayView::hideLoadingIndicator() {
  bufferingContainerView_->setHidden(true);
  playBtn_->setEnabled(true);
  playBtn_->setAlpha(1);
  bufferingIndicator_->layer().removeAnimation(kRotationKey);
}

// A time of 0 or less also sets the slider's maximum to 0, so the range stays empty until
// setTotalTime sets a length again.
void BHPlayView::setCurrentTime(double ms) {
  currentTime_ = ms;
  if (ms <= 0) {
    slider_->setValue(0);
    slider_->setMaximumValue(0);
    leftTimeLabel_->setText("00:00");
    return;
  }
  slider_->setValue(ms);
  leftTimeLabel_->setText(timeText(ms));
}

// Only a positive length sets the slider's range, from 0 to the length in ms; otherwise the slider
// is reset to an empty range at 0.
void BHPlayView::setTotalTime(double ms) {
  totalTime_ = ms;
  if (ms <= 0) {
    rightTimeLabel_->setText("00:00");
    slider_->setValue(0);
    slider_->setMaximumValue(0);
    return;
  }
  rightTimeLabel_->setText(timeText(ms));
  slider_->setMinimumValue(0);
  slider_->setMaximumValue(ms);
}

void BHPlayView::setLoad_progress(double progress) {
  loadProgress_ = progress;
  progressView_->setProgress(progress);
}

// The text is shown with a sleep emoji in front, on the marquee label under the chapter title.
void BHPlayView::showSleepReminder(const std::string& text) {
  sleepReminder_ = "💤 " + text;
  sleepReminderShown_ = true;
  sleepReminderLabel_->setText(sleepReminder_);
  sleepReminderLabel_->setHidden(false);
}

void BHPlayView::hideSleepReminder() {
  sleepReminder_.clear();
  sleepReminderShown_ = false;
  sleepReminderLabel_->setText("");
  sleepReminderLabel_->setHidden(true);
}

// Counts every request, then runs the same check as showAudioAdIfNeeded.
void BHPlayView::adControl() {
  ++adControlCount_;
  showAudioAdIfNeeded();
}

void BHPlayView::showAudioAdIfNeeded() {
  // Any ad already shown is closed first, so at most one ad view is held at a time.
  if (customAdView_) removeCustomAd();
  std::weak_ptr<BHPlayView> weak = std::static_pointer_cast<BHPlayView>(shared_from_this());
  // The ads feature fills the slot when a pre-roll is due.
  auto ad = HXAScreens::current().playerAd(
      adView_,
      [weak] {
        auto view = weak.lock();
        if (!view) return;
        // The slot needs its frame before the ad view takes the container's bounds.
        view->setNeedsLayout();
        view->layoutIfNeeded();
        view->adView_->setHidden(false);
        view->bringSubviewToFront(view->adView_);
      },
      [weak] {
        auto view = weak.lock();
        if (!view) return;
        view->customAdView_ = nullptr;
        view->closeCustomAd_ = nullptr;
        view->customAdLandingPage_ = nullptr;
        view->showAd_ = false;
        view->adView_->setHidden(true);
      });
  // When playerAd gives no view, nothing is kept and the slot stays as it was.
  if (!ad.view) return;
  customAdView_ = ad.view;
  closeCustomAd_ = std::move(ad.close);
  customAdLandingPage_ = std::move(ad.landingPage);
  // Only a returned view marks an ad as shown; the completion above clears the mark when the ad
  // ends.
  showAd_ = customAdView_ != nullptr;
}

// Asks for the landing page only while an ad view is held and a page maker came with it; otherwise
// it returns null.
plat::ui::ViewControllerPtr BHPlayView::customAdLandingPage() const {
  return customAdView_ && customAdLandingPage_ ? customAdLandingPage_() : nullptr;
}

void BHPlayView::removeCustomAd() {
  // Closing runs the completion above (slot hidden, view forgotten) and fades the ad out.
  if (auto close = std::exchange(closeCustomAd_, nullptr)) close();
  customAdView_ = nullptr;
  customAdLandingPage_ = nullptr;
  showAd_ = false;
  adView_->setHidden(true);
}

// The background is the only colour here that follows the theme; every other colour in build is
// fixed.
void BHPlayView::updateThemeColors() { setBackgroundColor(playerBlue()); }

void BHPlayView::updateLanguageText() {
  const bool follow = chapter_ && chapter_->follow;
  // Before any album is shown the favourite button carries the plain "favourite" label; after that
  // it shows the chapter's favourited or not-favourited state.
  collectBtn_->setTitle(L(!album_ ? "player.favorite" : follow ? "album.state_favorited" : "album.state_not_favorited"));
  listBtn_->setTitle(L("player.list"));
  timeBtn_->setTitle(L("player.timer"));
  moreBtn_->setTitle(L("player.setting"));
}
