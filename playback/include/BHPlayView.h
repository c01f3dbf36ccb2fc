#pragma once
// The full-screen player's view: blurred cover backdrop, top bar (back, album title, share), the
// cover in its white frame, the chapter title and sleep reminder, four labelled side buttons
// (favourite, timer, chapter list, settings), the control bar (progress over the buffer bar, the
// two times, previous / play-pause / next, -15 s / +15 s) and the ad slot. It decides nothing:
// every control reports to its delegate (the player controller), which pushes state back
// through the setters below.
#include <functional>
#include <memory>
#include <string>

#include "plat/kits/marquee.h"
#include "plat/ui/controller.h"
#include "plat/ui/controls.h"
#include "plat/ui/view.h"

class BSSlider;
class HXADBAlbumModel;
class HXADBAlbumChaptersModel;

// What the view's controls report; each operation is optional (empty here) and receives the
// control that fired.
class BHPlayViewDelegate {
 public:
  virtual ~BHPlayViewDelegate() = default;
  virtual void navBack(const plat::ObjectPtr& /*sender*/) {}
  virtual void navMore(const plat::ObjectPtr& /*sender*/) {}
  virtual void shareMore(const plat::ObjectPtr& /*sender*/) {}
  virtual void play(const plat::ObjectPtr& /*sender*/) {}
  virtual void next(const plat::ObjectPtr& /*sender*/) {}
  virtual void last(const plat::ObjectPtr& /*sender*/) {}
  virtual void list(const plat::ObjectPtr& /*sender*/) {}
  virtual void collect(const plat::ObjectPtr& /*sender*/) {}
  virtual void clock(const plat::ObjectPtr& /*sender*/) {}
  // The slider's value is a position in milliseconds.
  virtual void sliderProgressChange(double /*value*/) {}
  virtual void sliderTouchDown(double /*value*/) {}
  virtual void sliderTouchUp(double /*value*/) {}
  virtual void addTime(const plat::ObjectPtr& /*sender*/) {}
  virtual void removeTime(const plat::ObjectPtr& /*sender*/) {}
};

class BHPlayView : public plat::ui::View {
 public:
  static constexpr double kNavHeight = 44;
  static constexpr double kBottomHeight = 150;
  static constexpr const char* kRotationKey = "rotationAnimation";

  ~BHPlayView() override;
  // initWithFrame:
  static std::shared_ptr<BHPlayView> initWithFrame(const plat::ui::Rect& frame);
  std::string className() const override { return "BHPlayView"; }

  void setDelegate(std::weak_ptr<BHPlayViewDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<BHPlayViewDelegate> delegate() const { return delegate_.lock(); }

  // setAlbumModel:dbAlbumChapterModel: — cover, titles and the favourite button of the rows.
  virtual void setAlbumModel(std::shared_ptr<HXADBAlbumModel> album, std::shared_ptr<HXADBAlbumChaptersModel> chapter);
  std::shared_ptr<HXADBAlbumModel> albumModel() const { return album_; }
  std::shared_ptr<HXADBAlbumChaptersModel> dbAlbumChapterModel() const { return chapter_; }

  virtual void setIsPlay(bool playing);
  bool isPlay() const { return isPlay_; }
  // A chapter is being prepared: the slider is disabled, the loading indicator shows.
  virtual void setIsLoad(bool loading);
  bool isLoad() const { return isLoad_; }
  // Buffering: the loading indicator shows; previous, next and favourite ignore taps.
  virtual void setIsBuffering(bool buffering);
  bool isBuffering() const { return isBuffering_; }
  virtual void setIsCollect(bool collect);
  bool isCollect() const { return isCollect_; }
  // Milliseconds.
  virtual void setCurrentTime(double ms);
  double currentTime() const { return currentTime_; }
  virtual void setTotalTime(double ms);
  double totalTime() const { return totalTime_; }
  // Buffered fraction, 0 to 1.
  virtual void setLoad_progress(double progress);
  double load_progress() const { return loadProgress_; }

  virtual void showSleepReminder(const std::string& text);
  virtual void hideSleepReminder();
  const std::string& sleepReminderText() const { return sleepReminder_; }
  bool isSleepReminderShown() const { return sleepReminderShown_; }

  // The ad slot: replaces a showing ad by a fresh selection, or by none.
  virtual void adControl();
  void showAudioAdIfNeeded();
  void removeCustomAd();
  int adControlCount() const { return adControlCount_; }
  bool showAd() const { return showAd_; }

  virtual void updateThemeColors();
  // The side buttons' titles from the language tables again (the favourite one by the chapter
  // shown); the owner calls it each time its screen is shown.
  void updateLanguageText();

  // "%02ld:%02ld" under an hour, "%02ld:%02ld:%02ld" from an hour on, of whole seconds.
  static std::string timeText(double ms);
  // The cover (3 : 4) for a view of w × h on a screen of sw × sh.
  static plat::ui::Size coverSize(double w, double h, double sw, double sh, double navHeight = kNavHeight);
  // The gap between the side buttons of a view w wide.
  static double sideButtonGap(double w);

  // The layout (also run at creation and by every layout pass).
  void layout();
  void layoutSubviews() override;

  // Subviews, made at creation and kept.
  const plat::ui::ImageViewPtr& bgImageView() const { return bgImageView_; }
  const std::shared_ptr<plat::ui::BlurView>& effectView() const { return effectView_; }
  const plat::ui::ViewPtr& topView() const { return topView_; }
  const plat::ui::ViewPtr& centerView() const { return centerView_; }
  const plat::ui::ViewPtr& bottomView() const { return bottomView_; }
  const plat::ui::ViewPtr& adView() const { return adView_; }
  // The ad view now in the ad slot (none while the slot is hidden).
  const plat::ui::ViewPtr& customAdView() const { return customAdView_; }
  // The in-app landing page a tap on that ad opened, while it lives (none otherwise).
  plat::ui::ViewControllerPtr customAdLandingPage() const;
  const plat::kits::MarqueeLabelPtr& titleLabel() const { return titleLabel_; }
  const plat::ui::LabelPtr& subTitleLabel() const { return subTitleLabel_; }
  const plat::kits::MarqueeLabelPtr& sleepReminderLabel() const { return sleepReminderLabel_; }
  const plat::ui::ImageViewPtr& imageView() const { return imageView_; }
  const plat::ui::ViewPtr& imageView_bg() const { return imageView_bg_; }
  const plat::ui::ButtonPtr& backBtn() const { return backBtn_; }
  const plat::ui::ButtonPtr& shareBtn() const { return shareBtn_; }
  const plat::ui::ButtonPtr& playBtn() const { return playBtn_; }
  const plat::ui::ButtonPtr& lastBtn() const { return lastBtn_; }
  const plat::ui::ButtonPtr& nextBtn() const { return nextBtn_; }
  const plat::ui::ButtonPtr& addTimeBtn() const { return addTimeBtn_; }
  const plat::ui::ButtonPtr& removeTimeBtn() const { return removeTimeBtn_; }
  const plat::ui::ButtonPtr& collectBtn() const { return collectBtn_; }
  const plat::ui::ButtonPtr& timeBtn() const { return timeBtn_; }
  const plat::ui::ButtonPtr& listBtn() const { return listBtn_; }
  const plat::ui::ButtonPtr& moreBtn() const { return moreBtn_; }
  const plat::ui::LabelPtr& leftTimeLabel() const { return leftTimeLabel_; }
  const plat::ui::LabelPtr& rightTimeLabel() const { return rightTimeLabel_; }
  const std::shared_ptr<BSSlider>& slider() const { return slider_; }
  const std::shared_ptr<plat::ui::ProgressView>& progressView() const { return progressView_; }
  const plat::ui::ViewPtr& bufferingContainerView() const { return bufferingContainerView_; }
  const plat::ui::ImageViewPtr& bufferingIndicator() const { return bufferingIndicator_; }
  plat::ui::Size albumImageViewSize() const { return {albumImageViewWidth_, albumImageViewHeight_}; }
  plat::ui::Size bgImageViewSize() const { return {bgImageViewWidth_, bgImageViewHeight_}; }
  double adViewWidth() const { return adViewWidth_; }
  double adViewHeight() const { return adViewHeight_; }

 protected:
  std::weak_ptr<BHPlayViewDelegate> delegate_;
  std::shared_ptr<HXADBAlbumModel> album_;
  std::shared_ptr<HXADBAlbumChaptersModel> chapter_;
  bool isPlay_ = false;
  bool isLoad_ = false;
  bool isBuffering_ = false;
  bool isCollect_ = false;
  bool showAd_ = false;
  double currentTime_ = 0;
  double totalTime_ = 0;
  double loadProgress_ = 0;
  std::string sleepReminder_;
  bool sleepReminderShown_ = false;
  int adControlCount_ = 0;

 private:
  void build();
  plat::ui::ButtonPtr baseBtn(const std::string& image, const std::string& title);
  static void centreTitleUnderIcon(plat::ui::Button& b);
  plat::ui::ButtonPtr imageButton(const std::string& image);
  // Sends one of the delegate's operations for a control, unless it is ignored while buffering.
  void report(const plat::ui::ButtonPtr& control, void (BHPlayViewDelegate::*op)(const plat::ObjectPtr&),
              bool ignoredWhileBuffering);
  void reportSlider(void (BHPlayViewDelegate::*op)(double));
  void showLoadingIndicator();
  void hideLoadingIndicator();
  void loadCover(const std::string& url);

  double albumImageViewWidth_ = 260, albumImageViewHeight_ = 346;
  double bgImageViewWidth_ = 270, bgImageViewHeight_ = 356;
  double navHeight_ = kNavHeight;
  double adViewWidth_ = 0, adViewHeight_ = 0;

  plat::ui::ImageViewPtr bgImageView_, imageView_, bufferingIndicator_;
  std::shared_ptr<plat::ui::BlurView> effectView_;
  plat::ui::ViewPtr topView_, centerView_, bottomView_, adView_, imageView_bg_, bufferingContainerView_;
  plat::kits::MarqueeLabelPtr titleLabel_, sleepReminderLabel_;
  plat::ui::LabelPtr subTitleLabel_, leftTimeLabel_, rightTimeLabel_;
  plat::ui::ButtonPtr backBtn_, shareBtn_, playBtn_, lastBtn_, nextBtn_, addTimeBtn_, removeTimeBtn_, collectBtn_,
      timeBtn_, listBtn_, moreBtn_;
  std::shared_ptr<BSSlider> slider_;
  std::shared_ptr<plat::ui::ProgressView> progressView_;
  plat::ui::ViewPtr customAdView_;
  // Closes the ad now in the slot (its completion then empties the slot).
  std::function<void()> closeCustomAd_;
  std::function<plat::ui::ViewControllerPtr()> customAdLandingPage_;
};
