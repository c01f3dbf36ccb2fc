#pragma once
// The full-screen player's view. It decides nothing: every control reports to its delegate (the
// player controller), which pushes state back through the setters below. This file holds the
// delegate interface and the state the controller sets; the drawn controls build on it.
#include <memory>
#include <string>

#include "plat/ui/view.h"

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
  static std::shared_ptr<BHPlayView> initWithFrame(const plat::ui::Rect& frame);
  std::string className() const override { return "BHPlayView"; }

  void setDelegate(std::weak_ptr<BHPlayViewDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<BHPlayViewDelegate> delegate() const { return delegate_.lock(); }

  // The album and chapter rows shown (cover, titles, favourite mark).
  virtual void setAlbumModel(std::shared_ptr<HXADBAlbumModel> album, std::shared_ptr<HXADBAlbumChaptersModel> chapter);
  std::shared_ptr<HXADBAlbumModel> albumModel() const { return album_; }
  std::shared_ptr<HXADBAlbumChaptersModel> dbAlbumChapterModel() const { return chapter_; }

  virtual void setIsPlay(bool playing) { isPlay_ = playing; }
  bool isPlay() const { return isPlay_; }
  // A chapter is being prepared: the slider is disabled, the loading indicator shows.
  virtual void setIsLoad(bool loading) { isLoad_ = loading; }
  bool isLoad() const { return isLoad_; }
  // Waiting for a play address or buffering: the loading indicator shows.
  virtual void setIsBuffering(bool buffering) { isBuffering_ = buffering; }
  bool isBuffering() const { return isBuffering_; }
  virtual void setIsCollect(bool collect) { isCollect_ = collect; }
  bool isCollect() const { return isCollect_; }
  // Milliseconds.
  virtual void setCurrentTime(double ms) { currentTime_ = ms; }
  double currentTime() const { return currentTime_; }
  virtual void setTotalTime(double ms) { totalTime_ = ms; }
  double totalTime() const { return totalTime_; }
  // Buffered fraction, 0 to 1.
  virtual void setLoad_progress(double progress) { loadProgress_ = progress; }
  double load_progress() const { return loadProgress_; }

  virtual void showSleepReminder(const std::string& text);
  virtual void hideSleepReminder();
  const std::string& sleepReminderText() const { return sleepReminder_; }
  bool isSleepReminderShown() const { return sleepReminderShown_; }

  // Checks the ad slot (shows an ad when one is due).
  virtual void adControl() { ++adControlCount_; }
  int adControlCount() const { return adControlCount_; }

  virtual void updateThemeColors() {}

 protected:
  std::weak_ptr<BHPlayViewDelegate> delegate_;
  std::shared_ptr<HXADBAlbumModel> album_;
  std::shared_ptr<HXADBAlbumChaptersModel> chapter_;
  bool isPlay_ = false;
  bool isLoad_ = false;
  bool isBuffering_ = false;
  bool isCollect_ = false;
  double currentTime_ = 0;
  double totalTime_ = 0;
  double loadProgress_ = 0;
  std::string sleepReminder_;
  bool sleepReminderShown_ = false;
  int adControlCount_ = 0;
};
