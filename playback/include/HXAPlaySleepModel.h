#pragma once
// One option of the sleep timer, and the timer itself without any view: the options, the one
// selected, the one running, the countdown of a time option on the dispatcher's one-second
// timer source, and the count of an episode option that the player asks at every prepare.
// The sleep-timer view and screen forward to one HXASleepTimer and show what it reports.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plat/dispatch.h"
#include "plat/object.h"

class HXAPlaySleepModel : public plat::Object {
 public:
  using Ptr = std::shared_ptr<HXAPlaySleepModel>;
  static constexpr std::uint64_t kTypeEpisodes = 0;
  static constexpr std::uint64_t kTypeTime = 1;

  std::string className() const override { return "HXAPlaySleepModel"; }
  // createModelWithType:title:part:time:
  static Ptr createModelWithType(std::uint64_t type, std::string title, std::int64_t part, std::int64_t time);

  bool isTime() const { return type == kTypeTime; }

  std::string title;
  std::uint64_t type = kTypeTime;
  std::int64_t part = 0;  // episodes (0 for a time option)
  std::int64_t time = 0;  // minutes (0 for an episode option)
};

class HXASleepTimer : public plat::Object {
 public:
  using Ptr = std::shared_ptr<HXASleepTimer>;
  using Localize = std::function<std::string(const std::string& key)>;

  // What getCurrentSleepPartType answers.
  static constexpr std::uint64_t kPlayOn = 0;
  static constexpr std::uint64_t kStop = 1;
  static constexpr std::uint64_t kCounted = 2;

  // What a tap on an option did.
  enum class Selection { Selected, AlreadyRunning };
  // What the start / cancel button did.
  enum class Control { Started, Cancelled, NothingSelected };

  std::string className() const override { return "HXASleepTimer"; }
  // The options are built at once with the texts of `localize`.
  static Ptr create(Localize localize);

  // setupData: ten time options (10 … 240 minutes) and ten episode options (1 … 10).
  const std::vector<HXAPlaySleepModel::Ptr>& timeArray() const { return timeArray_; }
  const std::vector<HXAPlaySleepModel::Ptr>& partArray() const { return partArray_; }
  // createDataWithModelType: — the options of one row (1 time, 0 episodes).
  std::vector<HXAPlaySleepModel::Ptr> createDataWithModelType(std::uint64_t type) const;

  // The running option (none when idle) and the option selected and not yet started.
  const HXAPlaySleepModel::Ptr& sleepModel() const { return sleepModel_; }
  const HXAPlaySleepModel::Ptr& selectedModel() const { return sleepModel_s_; }
  bool isRunning() const { return sleepModel_ != nullptr; }
  // Episodes left of a running episode option (-1 or 0 when none).
  std::int32_t remainPartCount() const { return remainPartCount_; }
  // Seconds left of a running countdown.
  std::int64_t remainingSeconds() const { return remaining_; }
  bool isCountingDown() const { return timer_ != nullptr; }
  // The status line: the idle tip, the chosen option, or the countdown.
  const std::string& statusText() const { return status_; }

  // A tap on an option: refused while an option runs, else it becomes the selected one.
  Selection select(const HXAPlaySleepModel::Ptr& model);
  // The control button: cancels a running option, else starts the selected one (a time option
  // starts its countdown at once).
  Control control();
  // Back to idle: nothing runs, the countdown is stopped, the first time option is selected.
  void cancelSleep();
  // Asked by the player at every prepared chapter: 0 play on, 2 an episode was counted and
  // some remain, 1 the last counted episode is used up (the timer is then idle again).
  std::uint64_t getCurrentSleepPartType();

  // "%02ld:%02ld" under an hour, "%02ld:%02ld:%02ld" from an hour on, no text for 0.
  static std::string timeformatFromSeconds(std::int64_t seconds);
  // "%@ %@" of the option's title and "player.pause_play", in the current texts.
  std::string startedText(const HXAPlaySleepModel::Ptr& model) const;
  // The options' titles and the status line read again in the current texts (after a language
  // change); the options stay the same objects and nothing else changes.
  void updateLanguageText();

  // Reports. onStatus after each change of statusText; onTimeDone when a countdown reaches 0
  // (the timer is idle again right after it returns).
  std::function<void()> onStatus;
  std::function<void()> onTimeDone;

 private:
  void startCountdown(std::int64_t seconds);
  void cancelQueue();
  void tick(std::uint64_t generation);
  void setStatus(std::string text);
  // An option's title: the number and its unit ("player.hour" for hours).
  std::string titleOf(std::uint64_t type, std::int64_t value) const;
  // The status line of the kind shown now.
  std::string statusOfKind() const;

  // What the status line shows: the idle tip, an option's text, or the countdown.
  enum class StatusKind { Tips, Option, Countdown };
  StatusKind statusKind_ = StatusKind::Tips;
  HXAPlaySleepModel::Ptr statusModel_;

  Localize localize_;
  std::vector<HXAPlaySleepModel::Ptr> timeArray_, partArray_;
  HXAPlaySleepModel::Ptr sleepModel_, sleepModel_s_;
  std::int32_t remainPartCount_ = -1;
  std::int64_t remaining_ = 0;
  plat::TimerSourcePtr timer_;
  // Each countdown has its own number; a firing queued for an older one does nothing.
  std::uint64_t generation_ = 0;
  std::string status_;
};
