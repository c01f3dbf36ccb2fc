/*
 * Builds the sleep timer's two option lists, one of minute counts and one of episode counts, and
 * runs the timer that ends playback. A tap's choice is held in sleepModel_s_ until control()
 * starts it as sleepModel_. A time option then counts seconds through startCountdown and tick on
 * the main queue. An episode option is counted down by getCurrentSleepPartType, once per call.
 * Every state change goes through setStatus, which stores the status line and calls onStatus;
 * cancelSleep resets all state and preselects the first time option.
 */
#include "HXAPlaySleepModel.h"

#include "plat/context.h"
#include "plat/strings.h"

namespace {
// Minutes; titleOf shows values over 60 in hours, e.g. 90 becomes numberText(1.5) plus the hour
// text.
const std::int64_t kTimeValues[] = {10, 20, 30, 60, 90, 120, 150, 180, 210, 240};
const std::int64_t kPartValues[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
}  // namespace

HXAPlaySleepModel::Ptr HXAPlaySleepModel::createModelWithType(std::uint64_t type, std::string title, std::int64_t part,
                                                              std::int64_t time) {
  auto m = std::make_shared<HXAPlaySleepModel>();
  m->type = type;
  m->title = std::move(title);
  m->part = part;
  m->time = time;
  return m;
}

HXASleepTimer::Ptr HXASleepTimer::create(Localize localize) {
  auto t = std::make_shared<HXASleepTimer>();
  // Without a localizer each key is used as its own text, so titles still build.
  t->localize_ = localize ? std::move(localize) : [](const std::string& key) { return key; };
  t->timeArray_ = t->createDataWithModelType(HXAPlaySleepModel::kTypeTime);
  t->partArray_ = t->createDataWithModelType(HXAPlaySleepModel::kTypeEpisodes);
  // Must follow both arrays, because cancelSleep preselects timeArray_.front().
  t->cancelSleep();
  return t;
}

std::vector<HXAPlaySleepModel::Ptr> HXASleepTimer::createDataWithModelType(std::uint64_t type) const {
  std::vector<HXAPlaySleepModel::Ptr> out;
  bool time = type == HXAPlaySleepModel::kTypeTime;
  // Any type other than kTypeTime builds the episode list.
  for (std::int64_t v : time ? kTimeValues : kPartValues) {
    std::string title = titleOf(type, v);
    out.push_back(time ? HXAPlaySleepModel::createModelWithType(HXAPlaySleepModel::kTypeTime, title, 0, v)
                       : HXAPlaySleepModel::createModelWithType(HXAPlaySleepModel::kTypeEpisodes, title, v, 0));
  }
  return out;
}

std::string HXASleepTimer::titleOf(std::uint64_t type, std::int64_t value) const {
  // Only minutes over 60 switch to hours: 60 stays "60" with the minutes text, while 150 becomes
  // 2.5 with the hour text.
  if (type == HXAPlaySleepModel::kTypeTime && value > 60)
    return plat::str::numberText(static_cast<double>(value) / 60.0) + localize_("player.hour");
  return std::to_string(value) +
         localize_(type == HXAPlaySleepModel::kTypeTime ? "player.after_minutes" : "player.after_episode");
}

std::string HXASleepTimer::startedText(const HXAPlaySleepModel::Ptr& model) const {
  // A null model gives an empty title, so the text then starts with the separating space.
  std::string title = model ? titleOf(model->type, model->isTime() ? model->time : model->part) : std::string();
  return plat::str::fmt("%@ %@", title, localize_("player.pause_play"));
}

std::string HXASleepTimer::statusOfKind() const {
  switch (statusKind_) {
    case StatusKind::Option: return startedText(statusModel_);
    case StatusKind::Countdown: {
      // The last second has no time text of its own; it shows as 00:00.
      std::string text = remaining_ > 0 ? timeformatFromSeconds(remaining_) : std::string("00:00");
      return plat::str::fmt(localize_("player.pause_play_with_time"), text);
    }
    case StatusKind::Tips: break;
  }
  // Tips, and any kind the switch does not list, show the tips text.
  return localize_("player.sleep_action_tips");
}

void HXASleepTimer::updateLanguageText() {
  // Titles are rewritten in place, so the model objects keep their identity and pointer
  // comparisons against them still hold.
  for (const auto* row : {&timeArray_, &partArray_})
    for (const auto& m : *row) m->title = titleOf(m->type, m->isTime() ? m->time : m->part);
  setStatus(statusOfKind());
}

HXASleepTimer::Selection HXASleepTimer::select(const HXAPlaySleepModel::Ptr& model) {
  // While a sleep runs, a new choice is refused and the held selection is left as it was.
  if (sleepModel_) return Selection::AlreadyRunning;
  sleepModel_s_ = model;
  statusKind_ = StatusKind::Option;
  statusModel_ = model;
  setStatus(statusOfKind());
  return Selection::Selected;
}

HXASleepTimer::Control HXASleepTimer::control() {
  if (sleepModel_) {
    cancelSleep();
    return Control::Cancelled;
  }
  // sleepModel_s_ is null only when timeArray_ was empty at the last cancel, or select was given
  // null.
  if (!sleepModel_s_) return Control::NothingSelected;
  sleepModel_ = sleepModel_s_;
  if (sleepModel_->isTime()) {
    remainPartCount_ = -1;
    // Minutes become seconds: 30 gives a countdown from 1800.
    startCountdown(sleepModel_->time * 60);
  } else {
    // Episode options run no countdown; the count is spent by getCurrentSleepPartType.
    remainPartCount_ = static_cast<std::int32_t>(sleepModel_->part);
  }
  return Control::Started;
}

void HXASleepTimer::cancelSleep() {
  sleepModel_ = nullptr;
  remainPartCount_ = -1;
  cancelQueue();
  sleepModel_s_ = timeArray_.empty() ? nullptr : timeArray_.front();
  statusKind_ = StatusKind::Tips;
  statusModel_ = nullptr;
  setStatus(statusOfKind());
}

// With part 2 the first call leaves 1 and returns kCounted, and the second leaves 0, cancels and
// returns kStop; with part 1 the first call already stops.
std::uint64_t HXASleepTimer::getCurrentSleepPartType() {
  if (!sleepModel_ || sleepModel_->isTime()) return kPlayOn;
  if (remainPartCount_ < 1) return kPlayOn;
  --remainPartCount_;
  if (remainPartCount_ > 0) return kCounted;
  cancelSleep();
  // Left at 0 rather than cancelSleep's -1; later calls still return kPlayOn because sleepModel_
  // is now null.
  remainPartCount_ = 0;
  return kStop;
}

std::string HXASleepTimer::timeformatFromSeconds(std::int64_t seconds) {
  // Zero gives an empty string; statusOfKind shows "00:00" in its place.
  if (seconds == 0) return {};
  // E.g. 125 gives "02:05", and 3725 falls through to "01:02:05".
  if (seconds < 3600) return plat::str::fmt("%02ld:%02ld", seconds / 60, seconds % 60);
  return plat::str::fmt("%02ld:%02ld:%02ld", seconds / 3600, (seconds % 3600) / 60, seconds % 60);
}

void HXASleepTimer::startCountdown(std::int64_t seconds) {
  cancelQueue();
  remaining_ = seconds;
  // Each countdown gets a new generation, which tick checks so that firings of a replaced
  // countdown are ignored.
  std::uint64_t generation = ++generation_;
  auto& dispatcher = plat::Context::current().dispatcher();
  // A weak reference lets firings after the timer is destroyed do nothing.
  std::weak_ptr<plat::Object> weak = weak_from_this();
  plat::Queue* main = &dispatcher.main();
  // The source fires on a global queue and only hands the firing to the main queue, where the
  // count and the reports live.
  timer_ = dispatcher.timerSource(dispatcher.global(plat::Priority::Default), 1.0, [weak, generation, main] {
    main->async([weak, generation] {
      if (auto self = std::static_pointer_cast<HXASleepTimer>(weak.lock())) self->tick(generation);
    });
  });
}

void HXASleepTimer::tick(std::uint64_t generation) {
  // A firing that was already queued when its countdown was cancelled or replaced does nothing.
  if (generation != generation_ || !timer_) return;
  // Starting from N, remaining_ reaches 0 after N firings and the next one ends the sleep, so 30
  // minutes takes 1801 one-second firings.
  if (remaining_ != 0) {
    --remaining_;
    statusKind_ = StatusKind::Countdown;
    setStatus(statusOfKind());
    return;
  }
  cancelSleep();
  if (onTimeDone) onTimeDone();
}

void HXASleepTimer::cancelQueue() {
  if (timer_) timer_->cancel();
  timer_ = nullptr;
  // Raising the generation makes any firing already queued on the main queue a no-op.
  ++generation_;
  remaining_ = 0;
}

void HXASleepTimer::setStatus(std::string text) {
  // The text is stored before onStatus runs, so a listener that reads the status sees the new
  // line.
  status_ = std::move(text);
  if (onStatus) onStatus();
}
