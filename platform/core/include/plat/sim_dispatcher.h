#pragma once
// Deterministic dispatcher for tests: every logical queue runs on the test's thread, time is
// virtual and moves only through advance(). Blocking waits pump the other queues and report a
// deadlock when nothing can ever satisfy them.
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "plat/dispatch.h"

namespace plat {

class SimClock final : public Clock {
 public:
  std::int64_t steadyMs() const override { return nowUs_ / 1000; }
  std::int64_t steadyUs() const override { return nowUs_; }
  std::int64_t wallMs() const override { return wallBaseMs_ + nowUs_ / 1000; }
  // Moves only the wall clock.
  void setWall(std::int64_t wallMs) { wallBaseMs_ = wallMs - nowUs_ / 1000; }

 private:
  friend class SimDispatcher;
  std::int64_t nowUs_ = 0;
  std::int64_t wallBaseMs_ = 1'767'225'600'000;  // 2026-01-01T00:00:00Z
};

class SimDispatcher final : public Dispatcher {
 public:
  SimDispatcher();
  ~SimDispatcher() override;

  SimClock& clock() override { return clock_; }
  Queue& main() override;
  Queue& global(Priority priority = Priority::Default) override;
  Queue& serial(std::string_view label) override;
  TimerPtr timer(double interval, bool repeats, Task task) override;
  TimerSourcePtr timerSource(Queue& queue, double interval, Task task) override;
  SemaphorePtr semaphore(long initial = 0) override;
  GroupPtr group() override;
  void sleepFor(double seconds) override;
  bool isMainThread() const override;
  void addTurnObserver(std::function<void()> observer) override;
  ExternalOp beginExternal() override;

  // Runs everything due now, cascading, and waits (real time, bounded) for external operations.
  void runUntilIdle();
  // Moves virtual time forward, running each due task at its due time in order.
  void advance(double seconds);
  // Number of tasks not yet run (cancelled ones excluded).
  std::size_t pendingCount() const;
  // Real-time bound for waiting on external operations (default 30 s).
  void setExternalWaitLimit(double seconds) { externalWaitLimitUs_ = static_cast<std::int64_t>(seconds * 1e6); }

  // Blocks the test's thread (real time, at most `realSeconds`) until another thread posts work;
  // true when work is waiting. For outside work that holds no external-operation token (a
  // playing video), which runUntilIdle() does not wait for.
  bool waitForPosted(double realSeconds);

  // Blocks the current logical queue until ready() holds, pumping the others; false on time-out.
  bool waitFor(const std::function<bool()>& ready, double timeoutSeconds);

  class SimQueue;
  void post(SimQueue* queue, std::int64_t delayUs, Task task, std::shared_ptr<std::atomic<bool>> cancelled);

 private:
  struct Item {
    std::int64_t dueUs;
    std::uint64_t seq;
    SimQueue* queue;
    Task task;
    std::shared_ptr<std::atomic<bool>> cancelled;
  };
  struct ItemOrder {
    bool operator()(const Item& a, const Item& b) const {
      return a.dueUs != b.dueUs ? a.dueUs < b.dueUs : a.seq < b.seq;
    }
  };

  bool runOne();                // runs one runnable item due now; false if none
  void drainInbox();
  bool waitExternal(std::int64_t deadlineRealUs);
  std::int64_t nextDueUs() const;  // earliest runnable item, or INT64_MAX
  void runTurnObservers();

  SimClock clock_;
  std::thread::id thread_;
  std::multiset<Item, ItemOrder> items_;
  std::uint64_t seq_ = 0;
  std::unique_ptr<SimQueue> main_;
  std::map<Priority, std::unique_ptr<SimQueue>> globals_;
  std::map<std::string, std::unique_ptr<SimQueue>, std::less<>> serials_;
  std::vector<SimQueue*> running_;
  std::vector<std::function<void()>> turnObservers_;
  bool inTurnObservers_ = false;

  mutable std::mutex inboxMu_;
  std::condition_variable inboxCv_;
  std::vector<std::pair<SimQueue*, Task>> inbox_;
  int external_ = 0;
  std::int64_t externalWaitLimitUs_ = 30'000'000;
};

}  // namespace plat
