#pragma once
// The splash ad screen: one creative full screen over whatever is on top. An image stays for its
// display time, a video plays to its end; a skip button counts down and then closes the screen;
// a mute button controls a video's sound; a tap opens the creative's landing page. The caller's
// completion runs once, after the screen is gone.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "HXAAdSkipCountdown.h"
#include "HXABaseViewController.h"
#include "plat/dispatch.h"
#include "plat/ui/controls.h"
#include "plat/video_player.h"

class HXAAdsItemModel;

class HXASplashAdViewController : public HXABaseViewController {
 public:
  using Completion = std::function<void()>;
  using ItemPtr = std::shared_ptr<HXAAdsItemModel>;

  static constexpr double kFailedCloseDelay = 3.0;
  static constexpr double kStalledCloseDelay = 5.0;
  static constexpr double kMiniPlayerRecheckDelay = 0.1;

  ~HXASplashAdViewController() override;
  std::string className() const override { return "HXASplashAdViewController"; }

  // showSplashAdWithItem:completion: — presents the screen, without animation, from the top
  // controller.
  static std::shared_ptr<HXASplashAdViewController> showSplashAdWithItem(const ItemPtr& item, Completion completion);
  static std::shared_ptr<plat::ui::ViewController> topViewController();
  static std::shared_ptr<plat::ui::ViewController> topViewControllerWithRootViewController(
      const std::shared_ptr<plat::ui::ViewController>& root);
  // initWithAdItem:
  static std::shared_ptr<HXASplashAdViewController> initWithAdItem(const ItemPtr& item);

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillLayoutSubviews() override;

  void setupUI();
  void loadAdContent();
  void loadImageAd();
  void loadVideoAd();
  void startTimers();
  void updateSkipCountdown();
  void updateSkipButtonTitle();
  void skipButtonTapped();
  void muteButtonTapped();
  void adContentTapped();
  void displayTimeExpired();
  void videoPlaybackFinished();
  void videoPlaybackFailed();
  void videoPlaybackStalled();
  // The single closing routine.
  void closeAd();

  const ItemPtr& adItem() const { return adItem_; }
  const plat::ui::ImageViewPtr& imageView() const { return imageView_; }
  const plat::VideoPlayerPtr& videoPlayer() const { return videoPlayer_; }
  const std::shared_ptr<plat::PlayerViewController>& playerViewController() const { return playerViewController_; }
  const plat::ui::ButtonPtr& skipButton() const { return skipButton_; }
  const plat::ui::ButtonPtr& muteButton() const { return muteButton_; }
  std::int64_t skipCountdown() const { return countdown_.skipCountdown(); }
  bool canSkip() const { return countdown_.canSkip(); }
  bool isClosed() const { return closed_; }
  bool isDisplayTimerRunning() const { return displayTimer_ && displayTimer_->isValid(); }
  void setCompletionBlock(Completion c) { completionBlock_ = std::move(c); }

 private:
  std::shared_ptr<HXASplashAdViewController> self();
  void stopAd();
  void stopTimers();
  void closeLater(double seconds);
  void dismissSplash(std::function<void()> then);

  ItemPtr adItem_;
  plat::ui::ImageViewPtr imageView_;
  plat::VideoPlayerPtr videoPlayer_;
  std::shared_ptr<plat::PlayerViewController> playerViewController_;
  plat::ui::ButtonPtr skipButton_, muteButton_;
  plat::TimerPtr skipTimer_, displayTimer_;
  HXAAdSkipCountdown countdown_;
  Completion completionBlock_;
  bool closed_ = false;
};
