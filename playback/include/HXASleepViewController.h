#pragma once
// The sleep-timer screen. The player makes it once and keeps it, so a running timer outlives
// the screen's visits. It owns the timer (HXASleepTimer), shows its options view and tells the
// player when a timer starts, is cancelled or runs out; the player asks it at every prepared
// chapter whether an episode option stops playback.
#include <cstdint>
#include <memory>
#include <string>

#include "HXABaseViewController.h"
#include "HXAPlaySleepView.h"

class HXASleepViewControllerDelegate {
 public:
  virtual ~HXASleepViewControllerDelegate() = default;
  virtual void timeDone() {}
  virtual void sleepTimerDidStart(const std::string& text) { (void)text; }
  virtual void sleepTimerDidCancel() {}
};

class HXASleepViewController : public HXABaseViewController, public HXAPlaySleepViewDelegate {
 public:
  std::string className() const override { return "HXASleepViewController"; }
  static std::shared_ptr<HXASleepViewController> create();

  void setDelegate(std::weak_ptr<HXASleepViewControllerDelegate> d) { delegate_ = std::move(d); }
  const HXASleepTimer::Ptr& timer() const { return timer_; }
  // Made on first use with the screen as its delegate.
  const std::shared_ptr<HXAPlaySleepView>& sleepView();
  std::int32_t remainPartCount() const { return timer_->remainPartCount(); }
  const HXAPlaySleepModel::Ptr& sleepModel() const { return timer_->sleepModel(); }

  // 0 play on, 2 an episode was counted and some remain, 1 stop (the last one is used up).
  std::uint64_t getCurrentSleepPartType();

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void viewWillLayoutSubviews() override;
  void updateThemeColors() override;
  void updateLanguageText() override;

  // HXAPlaySleepViewDelegate
  void click(const plat::ui::ButtonPtr& button, const HXAPlaySleepModel::Ptr& model) override;
  void error(const std::string& message) override;
  void timeDone() override;
  void cancel() override;

 private:
  HXASleepTimer::Ptr timer_;
  std::weak_ptr<HXASleepViewControllerDelegate> delegate_;
  std::shared_ptr<HXAPlaySleepView> sleepView_;
};
