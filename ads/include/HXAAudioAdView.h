#pragma once
// The in-player ad view: shows "audio_preroll" creatives, image or video, one after another in
// the player's ad slot (a container the player screen owns). It fills the container, shows a
// skip button with a countdown, opens the landing page on a tap without closing, and closes
// itself with a short fade after the last item; its completion callback runs once, at the
// close, before the fade.
//
// Closing happens once: a second closeAd (from the owner, a late image failure, the 8 s check)
// does nothing, and closing cancels the pending image load and the 8 s check, so nothing of a
// closed view can act on a newer ad in the same slot.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "HXAAdSkipCountdown.h"
#include "plat/dispatch.h"
#include "plat/ui/controls.h"
#include "plat/ui/controller.h"
#include "plat/ui/view.h"
#include "plat/video_player.h"

class HXAAdsItemModel;

class HXAAudioAdView : public plat::ui::View {
 public:
  using Completion = std::function<void()>;
  using ItemPtr = std::shared_ptr<HXAAdsItemModel>;

  static constexpr double kVideoStartCheckDelay = 8.0;
  static constexpr double kFadeDuration = 0.3;

  ~HXAAudioAdView() override;
  std::string className() const override { return "HXAAudioAdView"; }

  // showAudioAdWithItem:inContainer:completion:
  static std::shared_ptr<HXAAudioAdView> showAudioAdWithItem(const ItemPtr& item, const plat::ui::ViewPtr& container,
                                                             Completion completion);
  // showAudioAdsWithItems:inContainer:completion: — none (and the completion at once) for an
  // empty list.
  static std::shared_ptr<HXAAudioAdView> showAudioAdsWithItems(const std::vector<ItemPtr>& items,
                                                               const plat::ui::ViewPtr& container,
                                                               Completion completion);
  // initWithAdItems:
  static std::shared_ptr<HXAAudioAdView> initWithAdItems(const std::vector<ItemPtr>& items);

  // The closing routine, also for the view's owner.
  void closeAd();

  void setupUI();
  void loadCurrentAd();
  void cleanupCurrentAd();
  void loadAdContent();
  void loadImageAd();
  void loadVideoAd();
  void startTimers();
  void updateSkipCountdown();
  void updateSkipButtonTitle();
  void skipButtonTapped();
  void adTapped();
  void videoPlaybackFailed();
  void loadNextAd();
  void layoutSubviews() override;

  std::shared_ptr<plat::ui::ViewController> topViewController() const;
  std::shared_ptr<plat::ui::ViewController> topViewControllerWithRootViewController(
      const std::shared_ptr<plat::ui::ViewController>& root) const;

  const std::vector<ItemPtr>& adItems() const { return adItems_; }
  std::int64_t currentIndex() const { return currentIndex_; }
  const ItemPtr& currentAdItem() const { return currentAdItem_; }
  const plat::ui::ImageViewPtr& imageView() const { return imageView_; }
  const plat::VideoPlayerPtr& videoPlayer() const { return videoPlayer_; }
  const plat::PlayerLayerPtr& playerLayer() const { return playerLayer_; }
  const plat::ui::ButtonPtr& skipButton() const { return skipButton_; }
  std::int64_t skipCountdown() const { return countdown_.skipCountdown(); }
  bool canSkip() const { return countdown_.canSkip(); }
  bool isClosed() const { return closed_; }
  bool isSkipTimerRunning() const { return skipTimer_ && skipTimer_->isValid(); }
  const Completion& completionBlock() const { return completionBlock_; }
  // The in-app landing page the last tap opened over the screen, while that page lives; none
  // when the address went to the system or nothing was opened.
  std::shared_ptr<plat::ui::ViewController> landingPage() const { return landingPage_.lock(); }
  void setCompletionBlock(Completion c) { completionBlock_ = std::move(c); }

 private:
  std::shared_ptr<HXAAudioAdView> self();
  void stopTimers();
  void stopObserving();

  std::vector<ItemPtr> adItems_;
  std::int64_t currentIndex_ = 0;
  ItemPtr currentAdItem_;
  plat::ui::ImageViewPtr imageView_;
  plat::VideoPlayerPtr videoPlayer_;
  plat::PlayerLayerPtr playerLayer_;
  plat::ui::ButtonPtr skipButton_;
  plat::TimerPtr skipTimer_, displayTimer_;
  HXAAdSkipCountdown countdown_;
  Completion completionBlock_;
  plat::Cancel startCheck_;
  std::weak_ptr<plat::ui::ViewController> landingPage_;
  bool imageLoadPending_ = false;
  bool closed_ = false;
  bool loadingAd_ = false, loadAgain_ = false;
};
