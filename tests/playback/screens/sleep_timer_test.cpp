// The sleep timer without views: options, the countdown on the virtual clock, the episode count
// the player asks at each prepare, and cancelling.
#include "HXAPlaySleepModel.h"

#include <gtest/gtest.h>

#include "plat_test/test_platform.h"

namespace {

// Gives the timer fixed English texts so that titles and statuses can be compared exactly. Unknown
// keys come back unchanged, and "%@" is where the timer puts the remaining time.
std::string english(const std::string& key) {
  if (key == "player.after_minutes") return " min";
  if (key == "player.after_episode") return " ep.";
  if (key == "player.hour") return " hr";
  if (key == "player.pause_play") return "then pause";
  if (key == "player.pause_play_with_time") return "Pausing in %@";
  if (key == "player.sleep_action_tips") return "tips";
  return key;
}

class SleepTimerTest : public ::testing::Test {
 protected:
  // Each timer is built with the english texts; onTimeDone logs the virtual steady clock in
  // milliseconds, and onStatus logs the status text each time the timer reports.
  void SetUp() override {
    timer_ = HXASleepTimer::create(english);
    timer_->onTimeDone = [this] { doneAt_.push_back(p_.clock().steadyMs()); };
    timer_->onStatus = [this] { statuses_.push_back(timer_->statusText()); };
  }
  // Finds the time option with the given minutes, or nullptr; partOption does the same for episode
  // counts.
  HXAPlaySleepModel::Ptr timeOption(std::int64_t minutes) const {
    for (const auto& m : timer_->timeArray())
      if (m->time == minutes) return m;
    return nullptr;
  }
  HXAPlaySleepModel::Ptr partOption(std::int64_t parts) const {
    for (const auto& m : timer_->partArray())
      if (m->part == parts) return m;
    return nullptr;
  }
  // Selecting must succeed and control must start the countdown. startMs_ is taken only after
  // that, so since() measures from the start, and running until idle delivers the first status
  // report.
  void start(const HXAPlaySleepModel::Ptr& option) {
    ASSERT_EQ(timer_->select(option), HXASleepTimer::Selection::Selected);
    ASSERT_EQ(timer_->control(), HXASleepTimer::Control::Started);
    startMs_ = p_.clock().steadyMs();
    p_.runUntilIdle();
  }
  double since() { return static_cast<double>(p_.clock().steadyMs() - startMs_) / 1000.0; }

  plat_test::TestPlatform p_;
  HXASleepTimer::Ptr timer_;
  std::vector<std::int64_t> doneAt_;
  std::vector<std::string> statuses_;
  std::int64_t startMs_ = 0;
};

// Each list has ten options. Sixty minutes still reads in minutes, but 90 reads "1.5 hr" and 120
// reads "2 hr". Time options carry part 0 and episode options carry time 0.
TEST_F(SleepTimerTest, OptionsAndTheirTitles) {
  ASSERT_EQ(timer_->timeArray().size(), 10u);
  ASSERT_EQ(timer_->partArray().size(), 10u);
  struct Row {
    std::int64_t minutes;
    const char* title;
  } rows[] = {{10, "10 min"}, {60, "60 min"}, {90, "1.5 hr"}, {120, "2 hr"}, {150, "2.5 hr"}, {240, "4 hr"}};
  for (const auto& r : rows) {
    auto m = timeOption(r.minutes);
    ASSERT_TRUE(m) << r.minutes;
    EXPECT_EQ(m->title, r.title);
    EXPECT_EQ(m->type, HXAPlaySleepModel::kTypeTime);
    EXPECT_EQ(m->part, 0);
  }
  auto three = partOption(3);
  ASSERT_TRUE(three);
  EXPECT_EQ(three->title, "3 ep.");
  EXPECT_EQ(three->type, HXAPlaySleepModel::kTypeEpisodes);
  EXPECT_EQ(three->time, 0);
  // Idle: the first time option is preselected and the tip shows.
  EXPECT_EQ(timer_->selectedModel(), timeOption(10));
  EXPECT_EQ(timer_->statusText(), "tips");
}

// Zero seconds gives an empty text. Below an hour the format is mm:ss, and from 3600 it is
// hh:mm:ss: 5399 s is 1 h 29 min 59 s.
TEST_F(SleepTimerTest, TimeFormat) {
  struct Row {
    std::int64_t seconds;
    const char* text;
  } rows[] = {{0, ""}, {1, "00:01"}, {599, "09:59"}, {3599, "59:59"}, {3600, "01:00:00"}, {5399, "01:29:59"}};
  for (const auto& r : rows) EXPECT_EQ(HXASleepTimer::timeformatFromSeconds(r.seconds), r.text) << r.seconds;
}

TEST_F(SleepTimerTest, CountdownsEndExactlyAtTheirLength) {
  struct Row {
    std::int64_t minutes;
    const char* first;
  } rows[] = {{10, "Pausing in 09:59"}, {90, "Pausing in 01:29:59"}};
  for (const auto& r : rows) {
    // Calling SetUp again builds a fresh timer with fresh callbacks for each row. The first status
    // already reads one second in, as 09:59.
    SetUp();
    doneAt_.clear();
    statuses_.clear();
    start(timeOption(r.minutes));
    ASSERT_FALSE(statuses_.empty());
    EXPECT_EQ(statuses_.back(), r.first);
    double length = static_cast<double>(r.minutes) * 60;
    p_.advance(length - 1);
    EXPECT_TRUE(doneAt_.empty()) << r.minutes << " min ended early";
    EXPECT_TRUE(timer_->isRunning());
    // After length − 1 + 0.999 s nothing has fired; the last 0.001 s must fire exactly at the full
    // length.
    p_.advance(0.999);
    EXPECT_TRUE(doneAt_.empty()) << r.minutes << " min ended before its last second";
    p_.advance(0.001);
    ASSERT_EQ(doneAt_.size(), 1u) << r.minutes;
    EXPECT_DOUBLE_EQ(since(), length);
    // Idle again, with the first option preselected, and nothing fires afterwards.
    EXPECT_FALSE(timer_->isRunning());
    EXPECT_FALSE(timer_->isCountingDown());
    EXPECT_EQ(timer_->selectedModel(), timeOption(10));
    EXPECT_EQ(timer_->statusText(), "tips");
    p_.advance(5);
    EXPECT_EQ(doneAt_.size(), 1u);
  }
}

// A time option answers kPlayOn to every prepare, and an episode option is still running after an
// hour on the clock.
TEST_F(SleepTimerTest, TimeOptionsNeverStopAPrepareAndEpisodesNeverEndByTime) {
  start(timeOption(10));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(timer_->getCurrentSleepPartType(), HXASleepTimer::kPlayOn);
  // Cancelling first is needed because selecting while running is refused.
  timer_->cancelSleep();
  start(partOption(1));
  p_.advance(3600);
  EXPECT_TRUE(doneAt_.empty());
  EXPECT_TRUE(timer_->isRunning());
}

// With N episodes, the first N − 1 prepares answer kCounted, the Nth answers kStop, and the timer
// is then idle, so the next prepare answers kPlayOn.
TEST_F(SleepTimerTest, EpisodeCountStopsAtTheNthPrepare) {
  struct Row {
    std::int64_t parts;
    std::vector<std::uint64_t> answers;
  } rows[] = {{1, {HXASleepTimer::kStop, HXASleepTimer::kPlayOn}},
              {3, {HXASleepTimer::kCounted, HXASleepTimer::kCounted, HXASleepTimer::kStop, HXASleepTimer::kPlayOn}}};
  for (const auto& r : rows) {
    timer_->cancelSleep();
    start(partOption(r.parts));
    EXPECT_EQ(timer_->remainPartCount(), r.parts);
    for (std::size_t i = 0; i < r.answers.size(); ++i)
      EXPECT_EQ(timer_->getCurrentSleepPartType(), r.answers[i]) << r.parts << " episodes, prepare " << i + 1;
    EXPECT_FALSE(timer_->isRunning());
    EXPECT_EQ(timer_->selectedModel(), timeOption(10));
  }
}

// While the timer runs, a new selection is refused and the running option is kept; control then
// cancels instead of starting.
TEST_F(SleepTimerTest, SelectingWhileRunningIsRefusedAndStartNeedsASelection) {
  start(timeOption(20));
  EXPECT_EQ(timer_->select(partOption(2)), HXASleepTimer::Selection::AlreadyRunning);
  EXPECT_EQ(timer_->sleepModel(), timeOption(20));
  EXPECT_EQ(timer_->control(), HXASleepTimer::Control::Cancelled);
  EXPECT_FALSE(timer_->isRunning());
  // A later start works again.
  start(timeOption(30));
  EXPECT_TRUE(timer_->isCountingDown());
}

TEST_F(SleepTimerTest, CancelStopsTheCountdownEvenInItsLastSecondAndWithAFiringQueued) {
  // The cancel comes early, inside the last second, or at 600 s queued on the main dispatcher for
  // the same moment as the final firing. None of them may let the end fire or change the status
  // afterwards.
  for (double cancelAt : {10.0, 599.5, 600.0}) {
    timer_->cancelSleep();
    doneAt_.clear();
    start(timeOption(10));
    if (cancelAt < 600) {
      p_.advance(cancelAt);
    } else {
      // The cancel is due at the same moment as the firing that would end the countdown.
      p_.advance(599);
      p_.dispatcher().main().after(1.0, [this] { timer_->cancelSleep(); });
      p_.advance(1.0);
    }
    // A second cancel, even on a timer that is already idle, must leave the status at the tip.
    timer_->cancelSleep();
    std::string status = timer_->statusText();
    p_.advance(30);
    EXPECT_TRUE(doneAt_.empty()) << "cancelled at " << cancelAt;
    EXPECT_EQ(timer_->statusText(), status) << "a queued firing changed the text after the cancel at " << cancelAt;
    EXPECT_EQ(timer_->statusText(), "tips");
  }
}

}  // namespace
