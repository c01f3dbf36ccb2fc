#include "HXAAudioAdView.h"

#include "HXAAdCreativeImage.h"
#include "HXAAdLanding.h"
#include "HXAAdTopController.h"
#include "HXAAdVideo.h"
#include "HXAAdsModels.h"
#include "HXAAdsManager.h"
#include "HXALocalizationManager.h"
#include "plat/context.h"
#include "plat/strings.h"
#include "plat/ui/gesture.h"

using namespace plat::ui;

namespace {

constexpr const char* kSlotType = "audio_preroll";
constexpr double kSkipButtonWidth = 80, kSkipButtonHeight = 40, kSkipButtonRight = 8, kSkipButtonTop = 12;

plat::Dispatcher& dispatcher() { return plat::Context::current().dispatcher(); }

}  // namespace

std::shared_ptr<HXAAudioAdView> HXAAudioAdView::self() {
  return std::static_pointer_cast<HXAAudioAdView>(shared_from_this());
}

std::shared_ptr<HXAAudioAdView> HXAAudioAdView::showAudioAdWithItem(const ItemPtr& item, const ViewPtr& container,
                                                                     Completion completion) {
  std::vector<ItemPtr> items;
  if (item) items.push_back(item);
  return showAudioAdsWithItems(items, container, std::move(completion));
}

std::shared_ptr<HXAAudioAdView> HXAAudioAdView::showAudioAdsWithItems(const std::vector<ItemPtr>& items,
                                                                      const ViewPtr& container, Completion completion) {
  if (items.empty()) {
    if (completion) completion();
    return nullptr;
  }
  auto view = initWithAdItems(items);
  view->completionBlock_ = std::move(completion);
  if (container) {
    view->setFrame(container->bounds());
    view->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    container->addSubview(view);
  }
  view->setupUI();
  view->loadCurrentAd();
  return view;
}

std::shared_ptr<HXAAudioAdView> HXAAudioAdView::initWithAdItems(const std::vector<ItemPtr>& items) {
  auto view = std::make_shared<HXAAudioAdView>();
  view->adItems_ = items;
  view->currentIndex_ = 0;
  view->currentAdItem_ = items.empty() ? nullptr : items.front();
  view->countdown_.reset(view->currentAdItem_ ? view->currentAdItem_->skip_delay_ms : 0);
  view->setBackgroundColor(Color::clear());
  return view;
}

HXAAudioAdView::~HXAAudioAdView() {
  if (skipTimer_) skipTimer_->invalidate();
  if (displayTimer_) displayTimer_->invalidate();
  startCheck_.cancel();
  if (imageView_) HXAAdCreativeImage::cancel(imageView_.get());
  if (auto* ctx = plat::Context::currentOrNull()) ctx->notifications().removeObserverOwner(this);
}

void HXAAudioAdView::setupUI() {
  skipButton_ = Button::create();
  skipButton_->setBackgroundColor(Color::black().withAlpha(0.6));
  skipButton_->layer().setCornerRadius(20);
  skipButton_->setClipsToBounds(true);
  skipButton_->titleLabel()->setFont(Font::system(12));
  // The countdown ("5 秒后可跳过") shrinks a little rather than lose its end.
  skipButton_->titleLabel()->setAdjustsFontSizeToFitWidth(true);
  skipButton_->titleLabel()->setMinimumScaleFactor(0.8);
  skipButton_->setTitleColor(Color::whiteColor(), ControlState::Normal);
  skipButton_->setEnabled(false);
  std::weak_ptr<HXAAudioAdView> weak = self();
  skipButton_->addAction(ControlEvent::TouchUpInside, [weak] {
    if (auto s = weak.lock()) s->skipButtonTapped();
  });
  addSubview(skipButton_);
  updateSkipButtonTitle();
  setNeedsLayout();
}

void HXAAudioAdView::layoutSubviews() {
  View::layoutSubviews();
  const double W = bounds().width();
  if (skipButton_)
    skipButton_->setFrame({W - kSkipButtonWidth - kSkipButtonRight, kSkipButtonTop, kSkipButtonWidth, kSkipButtonHeight});
  if (playerLayer_) playerLayer_->setFrame(bounds());
}

void HXAAudioAdView::loadCurrentAd() {
  if (closed_) return;
  // Loading an item may move on at once (an image that fails at once): the call under way then
  // loads the next item itself rather than nesting, so only the item that stays gets its timers
  // and its report.
  if (loadingAd_) {
    loadAgain_ = true;
    return;
  }
  loadingAd_ = true;
  do {
    loadAgain_ = false;
    if (currentIndex_ >= static_cast<std::int64_t>(adItems_.size())) {
      loadingAd_ = false;
      closeAd();
      return;
    }
    currentAdItem_ = adItems_[static_cast<std::size_t>(currentIndex_)];
    countdown_.reset(currentAdItem_->skip_delay_ms);
    cleanupCurrentAd();
    loadAdContent();
  } while (loadAgain_ && !closed_);
  loadingAd_ = false;
  if (closed_) return;  // the last item moved on and closed the view
  startTimers();
  HXAAdsManager::sharedManager()->recordAdShown(kSlotType, currentAdItem_);
}

void HXAAudioAdView::cleanupCurrentAd() {
  stopTimers();
  // The previous item's 8 s check and image load belong to that item only.
  startCheck_.cancel();
  if (imageView_) HXAAdCreativeImage::cancel(imageView_.get());
  imageLoadPending_ = false;
  if (videoPlayer_) videoPlayer_->pause();
  videoPlayer_ = nullptr;
  if (playerLayer_) playerLayer_->removeFromSuperlayer();
  playerLayer_ = nullptr;
  if (imageView_) imageView_->setImage(nullptr);
  stopObserving();
}

void HXAAudioAdView::loadAdContent() {
  const std::string type = currentAdItem_->creative_type.value_or(std::string());
  // Another kind of creative loads nothing: the view stays with its countdown until skipped.
  if (type == "image") {
    loadImageAd();
  } else if (type == "video") {
    loadVideoAd();
  }
}

void HXAAudioAdView::loadImageAd() {
  if (!imageView_) {
    imageView_ = ImageView::create(bounds());
    imageView_->setContentMode(ContentMode::ScaleAspectFit);
    imageView_->setClipsToBounds(true);
    imageView_->setUserInteractionEnabled(true);
    imageView_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
    imageView_->setBackgroundColor(Color::clear());
    if (skipButton_) insertSubviewBelow(imageView_, skipButton_);
    else addSubview(imageView_);
    std::weak_ptr<HXAAudioAdView> weak = self();
    imageView_->addGestureRecognizer(TapGestureRecognizer::create([weak](GestureRecognizer&) {
      if (auto s = weak.lock()) s->adTapped();
    }));
  }
  imageView_->setHidden(false);
  imageLoadPending_ = true;
  std::weak_ptr<HXAAudioAdView> weak = self();
  const std::int64_t index = currentIndex_;
  HXAAdCreativeImage::load(imageView_, currentAdItem_->creative_url.value_or(std::string()), [weak, index](bool loaded) {
    auto s = weak.lock();
    if (!s || s->closed_ || s->currentIndex_ != index) return;
    s->imageLoadPending_ = false;
    if (!loaded) s->loadNextAd();
  });
}

void HXAAudioAdView::loadVideoAd() {
  if (imageView_) imageView_->setHidden(true);
  videoPlayer_ = HXAAdVideo::playerForCreative(currentAdItem_->creative_url.value_or(std::string()));
  videoPlayer_->setMuted(currentAdItem_->muted);
  playerLayer_ = plat::PlayerLayer::playerLayerWithPlayer(videoPlayer_);
  playerLayer_->setFrame(bounds());
  playerLayer_->setVideoGravity(plat::VideoGravity::ResizeAspect);
  layer().insertSublayer(playerLayer_, 0);

  if (gestureRecognizers().empty()) {
    std::weak_ptr<HXAAudioAdView> weak = self();
    addGestureRecognizer(TapGestureRecognizer::create([weak](GestureRecognizer&) {
      if (auto s = weak.lock()) s->adTapped();
    }));
  }

  auto& nc = plat::Context::current().notifications();
  std::weak_ptr<HXAAudioAdView> weak = self();
  const void* item = videoPlayer_->notificationObject();
  nc.addObserver(self(), plat::kPlayerItemFailedToPlayToEndTimeNotification, item, [weak](const plat::Notification&) {
    if (auto s = weak.lock()) s->videoPlaybackFailed();
  });
  // The end is observed without effect: an ended video keeps its last frame.
  nc.addObserver(self(), plat::kPlayerItemDidPlayToEndTimeNotification, item, [](const plat::Notification&) {});

  videoPlayer_->play();

  // A video that has not started 8 s later moves on; one that has begun plays on. The check
  // keeps the view alive until it has run (closing or moving to another item cancels it).
  auto me = self();
  startCheck_ = dispatcher().main().after(kVideoStartCheckDelay, [me] {
    me->startCheck_ = plat::Cancel();
    if (me->closed_ || !me->videoPlayer_) return;
    if (me->videoPlayer_->rate() == 0 && me->videoPlayer_->currentTime() == 0) me->loadNextAd();
  });
}

void HXAAudioAdView::startTimers() {
  // One countdown at a time: a timer left running would tick on behind the new one.
  stopTimers();
  if (!countdown_.needsTimer()) {
    skipButton_->setEnabled(true);
    updateSkipButtonTitle();
    return;
  }
  std::weak_ptr<HXAAudioAdView> weak = self();
  skipTimer_ = dispatcher().timer(1.0, true, [weak] {
    if (auto s = weak.lock()) s->updateSkipCountdown();
  });
  updateSkipButtonTitle();
}

void HXAAudioAdView::updateSkipCountdown() {
  if (countdown_.tick()) {
    skipButton_->setEnabled(true);
    if (skipTimer_) skipTimer_->invalidate();
    skipTimer_ = nullptr;
  }
  updateSkipButtonTitle();
}

void HXAAudioAdView::updateSkipButtonTitle() {
  if (!skipButton_) return;
  if (countdown_.canSkip()) {
    skipButton_->setTitle(HXALocalized("audio_ad.skip"));
  } else {
    skipButton_->setTitle(plat::str::fmt("%ld %@", countdown_.skipCountdown(), HXALocalized("audio_ad.skip_after_seconds")));
  }
}

void HXAAudioAdView::skipButtonTapped() {
  if (countdown_.canSkip()) loadNextAd();
}

void HXAAudioAdView::adTapped() {
  if (!currentAdItem_) return;
  const std::string target = currentAdItem_->landing_target.value_or(std::string());
  auto from = topViewController();
  if (!HXAAdLanding::open(currentAdItem_->landing_url.value_or(std::string()), target, from)) return;
  // The in-app page is pushed over the screen it was opened from: its owner keeps the ad going
  // while that page covers it.
  if (target != HXAAdLanding::kInternalTarget || !from) return;
  if (auto nav = from->navigationController(); nav && nav->topViewController() != from) landingPage_ = nav->topViewController();
}

void HXAAudioAdView::videoPlaybackFailed() { loadNextAd(); }

void HXAAudioAdView::loadNextAd() {
  if (closed_) return;
  ++currentIndex_;
  if (currentIndex_ < static_cast<std::int64_t>(adItems_.size())) {
    loadCurrentAd();
  } else {
    closeAd();
  }
}

void HXAAudioAdView::stopTimers() {
  if (skipTimer_) skipTimer_->invalidate();
  skipTimer_ = nullptr;
  if (displayTimer_) displayTimer_->invalidate();
  displayTimer_ = nullptr;
}

void HXAAudioAdView::stopObserving() {
  if (auto* ctx = plat::Context::currentOrNull()) ctx->notifications().removeObserverOwner(this);
}

void HXAAudioAdView::closeAd() {
  // Closing acts once: a late trigger must not run the owner's completion again, which would
  // hide a newer ad in the same slot.
  if (closed_) return;
  closed_ = true;
  stopTimers();
  startCheck_.cancel();
  startCheck_ = plat::Cancel();
  if (imageView_) HXAAdCreativeImage::cancel(imageView_.get());
  imageLoadPending_ = false;
  if (videoPlayer_) videoPlayer_->pause();
  // The layer would keep the player (and its output) alive through the fade and for as long as
  // anything keeps the view: it keeps the frame on show instead.
  if (playerLayer_) {
    if (videoPlayer_) playerLayer_->setPosterImage(videoPlayer_->currentFrame());
    playerLayer_->setPlayer(nullptr);
  }
  videoPlayer_ = nullptr;
  stopObserving();
  if (completionBlock_) {
    auto completion = completionBlock_;
    completion();
  }
  auto me = self();
  View::animateWithDuration(
      kFadeDuration, [me] { me->setAlpha(0); }, [me](bool) { me->removeFromSuperview(); });
}

std::shared_ptr<ViewController> HXAAudioAdView::topViewController() const {
  return HXAAdTopController::topViewController();
}

std::shared_ptr<ViewController> HXAAudioAdView::topViewControllerWithRootViewController(
    const std::shared_ptr<ViewController>& root) const {
  return HXAAdTopController::topViewControllerWithRootViewController(root);
}
