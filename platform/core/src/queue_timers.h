#pragma once
// Main-loop timers and queue timer sources built on Queue::after; shared by both dispatchers.
#include <atomic>
#include <memory>

#include "plat/dispatch.h"

namespace plat {

class QueueTimer final : public Timer, public std::enable_shared_from_this<QueueTimer> {
 public:
  QueueTimer(Queue& q, double interval, bool repeats, Task task)
      : q_(q), interval_(interval), repeats_(repeats), task_(std::move(task)) {}
  void schedule() {
    // The timer keeps its task (and what the task holds) alive until it fires or is invalidated;
    // the pending block holds the timer itself.
    auto self = shared_from_this();
    cancel_ = q_.after(interval_, [self] { self->fire(); });
  }
  void invalidate() override {
    valid_ = false;
    cancel_.cancel();
    task_ = nullptr;
  }
  bool isValid() const override { return valid_; }

 private:
  void fire() {
    if (!valid_) return;
    auto task = task_;
    if (repeats_) {
      schedule();
    } else {
      valid_ = false;
      task_ = nullptr;
    }
    if (task) task();
  }
  Queue& q_;
  double interval_;
  bool repeats_;
  Task task_;
  bool valid_ = true;
  Cancel cancel_;
};

class QueueTimerSource final : public TimerSource, public std::enable_shared_from_this<QueueTimerSource> {
 public:
  QueueTimerSource(Queue& q, double interval, Task task) : q_(q), interval_(interval), task_(std::move(task)) {}
  void start() { schedule(0); }
  void cancel() override {
    cancelled_ = true;
    pending_.cancel();
  }
  bool isCancelled() const override { return cancelled_; }

 private:
  void schedule(double delay) {
    auto self = shared_from_this();
    pending_ = q_.after(delay, [self] {
      if (self->cancelled_) return;
      self->schedule(self->interval_);
      auto task = self->task_;
      task();
    });
  }
  Queue& q_;
  double interval_;
  Task task_;
  std::atomic<bool> cancelled_{false};
  Cancel pending_;
};

}  // namespace plat
