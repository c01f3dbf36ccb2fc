/*
 * Shows one ad full screen, modally over the top screen, with a skip button and, for videos, a
 * mute button. showSplashAdWithItem builds the controller, stores the completion and presents it.
 * viewDidLoad then builds the buttons, loads the image or video and starts the skip countdown
 * plus, for images, a display timer. Skip, display expiry, video end, a delayed close after
 * failure or stall, a failed image load and a landing tap all pass through the closed_ flag and
 * stopAd. After that, dismissSplash runs the completion at most once. countdown_ holds the skip
 * delay state shared by the button, its title and the one-second timer.
 */
#include "HXASplashAdViewController.h"

#include "HXAAdCreativeImage.h"
#include "HXAAdLanding.h"
#include "HXAAdTopController.h"
#include "HXAAdVideo.h"
#include "HXAAdsModels.h"
#include "HXAAppManager.h"
#include "HXALocalizationManager.h"
#include "HXAScreens.h"
#include "plat/context.h"
#include "plat/strings.h"
#include "plat/ui/gesture.h"
#include "plat/ui/presented_move.h"

using namespace plat::ui;

namespace {

// Button sizes and gaps used by viewWillLayoutSubviews.
constexpr double kSkipWidth = 100, kSkipHeight = 40, kSkipRight = 15, kMuteSize = 40, kMuteGap = 10;
constexpr const char* kMuteImage = "video_mute";
constexpr const char* kUnmuteImage = "video_unmute";

plat::Dispatcher& dispatcher() { return plat::Context::current().dispatcher(); }

// The shell re-places the mini player for the screen on top when a screen announces itself.
void scheduleMiniPlayerCheck() {
  // After the delay, a did-appear notification is posted so the mini player is placed for the
  // screen now on top.
  dispatcher().main().after(HXASplashAdViewController::kMiniPlayerRecheckDelay, [] {
    plat::Context::current().notifications().post(HXABaseViewController::kViewControllerDidAppearNotification);
  });
}

ImagePtr templateImage(const char* name) {
  auto img = Image::named(name);
  // A missing image asset yields null, so the button shows no icon.
  return img ? img->withRenderingMode(RenderingMode::Template) : nullptr;
}

}  // namespace

std::shared_ptr<HXASplashAdViewController> HXASplashAdViewController::self() {
  // Valid only for an instance owned by a shared_ptr, as initWithAdItem makes.
  return std::static_pointer_cast<HXASplashAdViewController>(shared_from_this());
}

std::shared_ptr<HXASplashAdViewController> HXASplashAdViewController::showSplashAdWithItem(const ItemPtr& item,
                                                                                       Completion completion) {
  auto vc = initWithAdItem(item);
  vc->completionBlock_ = std::move(completion);
  vc->setModalPresentationStyle(ModalPresentationStyle::FullScreen);
  auto top = topViewController();
  // Presented without animation.
  if (top) top->presentViewController(vc, false);
  if (!vc->presentingViewController()) {
    // Nothing could present it (no window yet, or the top screen already presents one): the
    // screen is over before it began, and the caller still hears of its end.
    vc->closeAd();
  }
  return vc;
}

std::shared_ptr<ViewController> HXASplashAdViewController::topViewController() {
  return HXAAdTopController::topViewController();
}

std::shared_ptr<ViewController> HXASplashAdViewController::topViewControllerWithRootViewController(
    const std::shared_ptr<ViewController>& root) {
  return HXAAdTopController::topViewControllerWithRootViewController(root);
}

std::shared_ptr<HXASplashAdViewController> HXASplashAdViewController::initWithAdItem(const ItemPtr& item) {
  auto vc = std::make_shared<HXASplashAdViewController>();
  vc->adItem_ = item;
  // A null item starts the countdown from 0 ms.
  vc->countdown_.reset(item ? item->skip_delay_ms : 0);
  return vc;
}

HXASplashAdViewController::~HXASplashAdViewController() {
  // Timers and any image load are stopped, so neither calls back into a controller being
  // destroyed.
  if (skipTimer_) skipTimer_->invalidate();
  if (displayTimer_) displayTimer_->invalidate();
  if (imageView_) HXAAdCreativeImage::cancel(imageView_.get());
  if (auto* ctx = plat::Context::currentOrNull()) ctx->notifications().removeObserverOwner(this);
}

void HXASplashAdViewController::viewDidLoad() {
  HXABaseViewController::viewDidLoad();
  setNavBarHidden(true);
  view()->setBackgroundColor(Color::black());
  setupUI();
  loadAdContent();
  startTimers();
}

void HXASplashAdViewController::viewWillAppear(bool animated) {
  HXABaseViewController::viewWillAppear(animated);
  // The page stays black in both themes.
  view()->setBackgroundColor(Color::black());
  // The mini player stays hidden while the splash shows. The check scheduled after dismissal
  // places it again.
  HXAScreens::current().setMiniPlayerHidden(true);
}

void HXASplashAdViewController::setupUI() {
  std::weak_ptr<HXASplashAdViewController> weak = self();
  skipButton_ = Button::create();
  skipButton_->setBackgroundColor(Color::darkGray());
  skipButton_->layer().setCornerRadius(20);
  skipButton_->setClipsToBounds(true);
  skipButton_->titleLabel()->setFont(Font::system(14));
  skipButton_->setTitleColor(Color::whiteColor(), ControlState::Normal);
  // The button is enabled from the start only when the countdown already allows skipping.
  skipButton_->setEnabled(countdown_.canSkip());
  skipButton_->addAction(ControlEvent::TouchUpInside, [weak] {
    if (auto s = weak.lock()) s->skipButtonTapped();
  });
  view()->addSubview(skipButton_);
  updateSkipButtonTitle();

  if (adItem_ && adItem_->creative_type.value_or(std::string()) == "video") {
    muteButton_ = Button::create();
    muteButton_->setBackgroundColor(Color::black().withAlpha(0.6));
    muteButton_->layer().setCornerRadius(20);
    muteButton_->setClipsToBounds(true);
    muteButton_->setTintColor(Color::whiteColor());
    // The icon starts from the item's muted flag, the same flag loadVideoAd applies to the player.
    muteButton_->setImage(templateImage(adItem_->muted ? kMuteImage : kUnmuteImage));
    muteButton_->addAction(ControlEvent::TouchUpInside, [weak] {
      if (auto s = weak.lock()) s->muteButtonTapped();
    });
    view()->addSubview(muteButton_);
  }
}

void HXASplashAdViewController::viewWillLayoutSubviews() {
  HXABaseViewController::viewWillLayoutSubviews();
  const double W = view()->bounds().width();
  const double inset = view()->safeAreaInsets().top;
  // The buttons sit 10 below the safe-area top, or at 30 without an inset. For example, width 390
  // and inset 47 give skip at x 275, y 57 and mute at x 225.
  const double top = inset > 0 ? inset + 10 : 30;
  const double skipX = W - kSkipWidth - kSkipRight;
  if (skipButton_) skipButton_->setFrame({skipX, top, kSkipWidth, kSkipHeight});
  if (muteButton_) muteButton_->setFrame({skipX - kMuteSize - kMuteGap, top, kMuteSize, kMuteSize});
  if (imageView_) imageView_->setFrame(view()->bounds());
  if (playerViewController_ && playerViewController_->isViewLoaded())
    playerViewController_->view()->setFrame(view()->bounds());
}

void HXASplashAdViewController::loadAdContent() {
  if (!adItem_) return;
  const std::string type = adItem_->creative_type.value_or(std::string());
  // Any other type leaves a black screen with only the skip button to end it.
  if (type == "image") loadImageAd();
  else if (type == "video") loadVideoAd();
}

void HXASplashAdViewController::loadImageAd() {
  imageView_ = ImageView::create(view()->bounds());
  imageView_->setContentMode(ContentMode::ScaleAspectFill);
  imageView_->setClipsToBounds(true);
  imageView_->setUserInteractionEnabled(true);
  // Inserted below the skip button, and so also below the mute button added after it.
  view()->insertSubviewBelow(imageView_, skipButton_);
  std::weak_ptr<HXASplashAdViewController> weak = self();
  imageView_->addGestureRecognizer(TapGestureRecognizer::create([weak](GestureRecognizer&) {
    if (auto s = weak.lock()) s->adContentTapped();
  }));
  // Decoded for the whole screen, as at the pick, which started the decode.
  HXAAdCreativeImage::load(imageView_, adItem_->creative_url.value_or(std::string()), [weak](bool loaded) {
    auto s = weak.lock();
    if (s && !loaded) s->closeAd();
  }, HXAAdCreativeImage::splashSize());
}

void HXASplashAdViewController::loadVideoAd() {
  videoPlayer_ = HXAAdVideo::playerForCreative(adItem_->creative_url.value_or(std::string()));
  playerViewController_ = plat::PlayerViewController::create();
  playerViewController_->setPlayer(videoPlayer_);
  playerViewController_->setShowsPlaybackControls(false);
  playerViewController_->setVideoGravity(plat::VideoGravity::ResizeAspect);
  playerViewController_->view()->setFrame(view()->bounds());
  // The child is added before its view is inserted and told of its parent after, so the
  // containment calls come in that order.
  addChildViewController(playerViewController_);
  view()->insertSubviewBelow(playerViewController_->view(), skipButton_);
  playerViewController_->didMoveToParentViewController(this);
  if (adItem_->muted) videoPlayer_->setMuted(true);

  std::weak_ptr<HXASplashAdViewController> weak = self();
  playerViewController_->view()->addGestureRecognizer(TapGestureRecognizer::create([weak](GestureRecognizer&) {
    if (auto s = weak.lock()) s->adContentTapped();
  }));

  auto& nc = plat::Context::current().notifications();
  const void* item = videoPlayer_->notificationObject();
  // The observers are owned by this controller and removed together by stopAd.
  nc.addObserver(self(), plat::kPlayerItemDidPlayToEndTimeNotification, item, [weak](const plat::Notification&) {
    if (auto s = weak.lock()) s->videoPlaybackFinished();
  });
  nc.addObserver(self(), plat::kPlayerItemFailedToPlayToEndTimeNotification, item, [weak](const plat::Notification&) {
    if (auto s = weak.lock()) s->videoPlaybackFailed();
  });
  nc.addObserver(self(), plat::kPlayerItemPlaybackStalledNotification, item, [weak](const plat::Notification&) {
    if (auto s = weak.lock()) s->videoPlaybackStalled();
  });
  videoPlayer_->play();
}

void HXASplashAdViewController::startTimers() {
  std::weak_ptr<HXASplashAdViewController> weak = self();
  // With no countdown to run, skipping is enabled at once.
  if (!countdown_.needsTimer()) {
    if (skipButton_) skipButton_->setEnabled(true);
    updateSkipButtonTitle();
  } else {
    // The countdown advances once a second.
    skipTimer_ = dispatcher().timer(1.0, true, [weak] {
      if (auto s = weak.lock()) s->updateSkipCountdown();
    });
  }
  // Only images get a display timer. Videos end through their end notification.
  if (!adItem_ || adItem_->creative_type.value_or(std::string()) != "image") return;
  const std::int64_t displayMs = adItem_->display_duration_ms;
  // A zero or negative duration sets no timer, so the image stays until skipped or tapped.
  if (displayMs <= 0) return;
  auto me = self();
  // The duration is given in seconds. For example, 5000 ms gives 5.0.
  displayTimer_ = dispatcher().timer(static_cast<double>(displayMs) / 1000.0, false, [me] { me->displayTimeExpired(); });
}

void HXASplashAdViewController::updateSkipCountdown() {
  // Once tick reports the countdown done, skipping is enabled and the timer is stopped.
  if (countdown_.tick()) {
    skipButton_->setEnabled(true);
    if (skipTimer_) skipTimer_->invalidate();
    skipTimer_ = nullptr;
  }
  updateSkipButtonTitle();
}

void HXASplashAdViewController::updateSkipButtonTitle() {
  if (!skipButton_) return;
  if (countdown_.canSkip()) skipButton_->setTitle(HXALocalized("splash.skip"));
  else skipButton_->setTitle(plat::str::fmt(HXALocalized("splash.skip_after"), countdown_.skipCountdown()));
}

void HXASplashAdViewController::skipButtonTapped() {
  // Taps before the countdown ends are ignored.
  if (countdown_.canSkip()) closeAd();
}

void HXASplashAdViewController::muteButtonTapped() {
  if (!videoPlayer_) return;
  videoPlayer_->setMuted(!videoPlayer_->isMuted());
  // The icon follows the player's state after the toggle.
  if (muteButton_) muteButton_->setImage(templateImage(videoPlayer_->isMuted() ? kMuteImage : kUnmuteImage));
}

void HXASplashAdViewController::adContentTapped() {
  // Taps after a close, or on an ad with no landing URL, do nothing.
  if (closed_ || !adItem_) return;
  const std::string url = adItem_->landing_url.value_or(std::string());
  if (url.empty()) return;
  const std::string target = adItem_->landing_target.value_or(std::string());
  // The flag is set before stopping, so later close triggers find the screen already closed.
  closed_ = true;
  stopAd();
  auto me = self();
  // The landing opens after the dismissal, over whatever screen is on top by then.
  dismissSplash([me, url, target] {
    HXAAdLanding::open(url, target, topViewController());
    // As after a close: the mini player is placed again for the screen now on top (a page the
    // system opens leaves the app's screen on top, which would otherwise keep it hidden).
    scheduleMiniPlayerCheck();
    if (me->completionBlock_) me->completionBlock_();
  });
}

void HXASplashAdViewController::displayTimeExpired() { closeAd(); }

void HXASplashAdViewController::videoPlaybackFinished() { closeAd(); }

// Failure and stall close after their own delays. A close that comes earlier makes these later
// calls do nothing.
void HXASplashAdViewController::videoPlaybackFailed() { closeLater(kFailedCloseDelay); }

void HXASplashAdViewController::videoPlaybackStalled() { closeLater(kStalledCloseDelay); }

void HXASplashAdViewController::closeLater(double seconds) {
  auto me = self();
  // The strong capture keeps the controller alive until the delayed close runs.
  dispatcher().main().after(seconds, [me] { me->closeAd(); });
}

void HXASplashAdViewController::stopTimers() {
  if (skipTimer_) skipTimer_->invalidate();
  skipTimer_ = nullptr;
  if (displayTimer_) displayTimer_->invalidate();
  displayTimer_ = nullptr;
}

// Steps shared by the close and the landing tap: timers, video and observations stop.
void HXASplashAdViewController::stopAd() {
  stopTimers();
  if (imageView_) HXAAdCreativeImage::cancel(imageView_.get());
  if (videoPlayer_) videoPlayer_->pause();
  videoPlayer_ = nullptr;
  if (playerViewController_) playerViewController_->setPlayer(nullptr);
  // Removes every observation this controller owns.
  plat::Context::current().notifications().removeObserverOwner(this);
}

void HXASplashAdViewController::closeAd() {
  // A trigger that comes after the screen has gone finds nothing to close.
  if (closed_) return;
  closed_ = true;
  stopAd();
  auto me = self();
  dismissSplash([me] {
    scheduleMiniPlayerCheck();
    if (me->completionBlock_) me->completionBlock_();
  });
}

// The splash itself goes, dismissed by the screen it was presented from. A dialog that came over
// it while it showed (the version check's, say) stays until its own button closes it: it is
// presented again from that screen. (Dismissing from the splash would close the dialog instead and leave
// the splash on screen with nothing left to close it.)
void HXASplashAdViewController::dismissSplash(std::function<void()> then) {
  // Not presented, as when presentation failed in showSplashAdWithItem: the follow-up runs at
  // once.
  auto host = presentingViewController();
  if (!host) {
    then();
    return;
  }
  // Screens presented over the splash are taken off first and presented again from the host once
  // the splash is gone.
  auto over = takePresentedControllers(self());
  host->dismissViewControllerAnimated(false, [host, over, then = std::move(then)] {
    presentControllers(host, over);
    // The follow-up runs only after those screens are back.
    then();
  });
}
