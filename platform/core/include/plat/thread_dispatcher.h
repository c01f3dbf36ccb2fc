#pragma once
// Dispatcher of the running app: a thread pool for the global queues, one thread per serial
// queue, a scheduler thread for delayed blocks, and a main queue that the host loop drains.
// Threads start with the first work that needs them, not with the dispatcher.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "plat/dispatch.h"

namespace plat {

class ThreadDispatcher final : public Dispatcher {
 public:
  explicit ThreadDispatcher(unsigned globalThreads = 0);
  ~ThreadDispatcher() override;

  Clock& clock() override { return clock_; }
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
  ExternalOp beginExternal() override { return ExternalOp(); }

  // A file descriptor that becomes readable when main-queue work is waiting (for host loops).
  int mainWakeFd() const;
  // One main-loop turn: waits up to maxWaitSeconds for work, runs what is due, then the turn
  // observers. Must be called on the thread that made the dispatcher. Returns the number of
  // blocks it ran (0: the turn found nothing to do).
  std::size_t runMainOnce(double maxWaitSeconds);
  // Called on the posting thread each time a block is queued on the main queue, so a host loop
  // that waits on something else (window events) can be woken. Must not call back into the
  // dispatcher.
  void setMainWakeHook(std::function<void()> hook);
  // Runs turns until quit() is called.
  void runMain();
  void quit();

  class Impl;

 private:
  RealClock clock_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace plat
