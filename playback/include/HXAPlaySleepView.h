#pragma once
// The sleep timer's options view: a row of time buttons, a row of episode buttons, the status
// line and the start / cancel button. It forwards every tap to the sleep timer it shows
// (HXASleepTimer) and reports to its delegate, the sleep-timer screen.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "HXAPlaySleepModel.h"
#include "HXAWidgets.h"
#include "plat/ui/controls.h"
#include "plat/ui/scroll_view.h"

class HXAPlaySleepViewDelegate {
 public:
  virtual ~HXAPlaySleepViewDelegate() = default;
  // click:model: — a timer started with that option.
  virtual void click(const plat::ui::ButtonPtr& button, const HXAPlaySleepModel::Ptr& model) {
    (void)button;
    (void)model;
  }
  virtual void error(const std::string& message) { (void)message; }
  virtual void timeDone() {}
  virtual void cancel() {}
};

class HXAPlaySleepView : public plat::ui::View {
 public:
  static constexpr double kSleepBtnWidth = 80;
  static constexpr double kSleepBtnSpace = 10;

  ~HXAPlaySleepView() override;
  std::string className() const override { return "HXAPlaySleepView"; }
  // The view of a sleep timer; it follows the timer's status line.
  static std::shared_ptr<HXAPlaySleepView> create(const HXASleepTimer::Ptr& timer);

  void setDelegate(std::weak_ptr<HXAPlaySleepViewDelegate> d) { delegate_ = std::move(d); }
  const HXASleepTimer::Ptr& timer() const { return timer_; }
  // setTitle: also sets the status line.
  void setTitle(const std::string& title);
  const std::string& title() const { return title_; }

  void timeClick(const plat::ui::ButtonPtr& button);
  void partClick(const plat::ui::ButtonPtr& button);
  void sleepBtnAction(const HXAPlaySleepModel::Ptr& model, const plat::ui::ButtonPtr& button);
  void controlAction(const plat::ui::ButtonPtr& button);
  // Back to idle (the timer and the buttons).
  void cancelSleep();
  // Shows the control button selected while a timer runs.
  void checkStatus();
  void updateThemeColors();
  // Every text again in the current language: captions, option buttons, status line and the
  // control button.
  void updateLanguageText();

  const std::vector<plat::ui::ButtonPtr>& timeBtnArray() const { return timeBtnArray_; }
  const std::vector<plat::ui::ButtonPtr>& partBtnArray() const { return partBtnArray_; }
  const plat::ui::ButtonPtr& controlBtn() const { return controlBtn_; }
  const HXALabelPtr& infoLabel() const { return infoLabel_; }
  const std::shared_ptr<plat::ui::ScrollView>& timeScrollView() const { return timeScrollView_; }
  const std::shared_ptr<plat::ui::ScrollView>& partScrollView() const { return partScrollView_; }

  void layoutSubviews() override;

 private:
  plat::ui::ButtonPtr createSleepBtnWithModel(const HXAPlaySleepModel::Ptr& model, std::size_t index);
  // The number and unit texts an option's button shows.
  static std::pair<std::string, std::string> buttonTexts(const HXAPlaySleepModel::Ptr& model);
  void showSelection();
  void deselectAll();

  HXASleepTimer::Ptr timer_;
  std::weak_ptr<HXAPlaySleepViewDelegate> delegate_;
  std::string title_;
  std::shared_ptr<plat::ui::ScrollView> timeScrollView_, partScrollView_;
  std::vector<plat::ui::ButtonPtr> timeBtnArray_, partBtnArray_;
  HXALabelPtr timeInfoLabel_, partInfoLabel_, infoLabel_;
  plat::ui::ButtonPtr controlBtn_, sleepBtn_;
};
