#pragma once
// Queues, timers, groups and semaphores. Two implementations exist: SimDispatcher (virtual
// clock, one thread, driven by tests) and ThreadDispatcher (threads and the real clock).
#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "plat/clock.h"

namespace plat {

using Task = std::function<void()>;
constexpr double kForever = std::numeric_limits<double>::infinity();

// Handle of a delayed or cancellable block: cancelled before it runs, it never runs.
class Cancel {
 public:
  Cancel() = default;
  explicit Cancel(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
  void cancel() const {
    if (flag_) flag_->store(true);
  }
  bool cancelled() const { return flag_ && flag_->load(); }
  bool valid() const { return static_cast<bool>(flag_); }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

enum class Priority { High, Default, Background };

class Queue {
 public:
  virtual ~Queue() = default;
  virtual const std::string& label() const = 0;
  virtual void async(Task task) = 0;
  virtual Cancel after(double seconds, Task task) = 0;
  // True when the calling code runs on this queue.
  virtual bool isCurrent() const = 0;
};

// A main-loop timer: first fire after the interval; a repeating one keeps its cadence.
class Timer {
 public:
  virtual ~Timer() = default;
  virtual void invalidate() = 0;
  virtual bool isValid() const = 0;
};
using TimerPtr = std::shared_ptr<Timer>;

// A timer source on a queue: first fire at once, then every interval, until cancelled.
class TimerSource {
 public:
  virtual ~TimerSource() = default;
  virtual void cancel() = 0;
  virtual bool isCancelled() const = 0;
};
using TimerSourcePtr = std::shared_ptr<TimerSource>;

class Semaphore {
 public:
  virtual ~Semaphore() = default;
  virtual void signal() = 0;
  // Returns false when the time-out passed first.
  virtual bool wait(double timeoutSeconds = kForever) = 0;
};
using SemaphorePtr = std::shared_ptr<Semaphore>;

class Group {
 public:
  virtual ~Group() = default;
  virtual void enter() = 0;
  virtual void leave() = 0;
  // Runs task on queue once every entered block has left (at once when none is inside).
  virtual void notify(Queue& queue, Task task) = 0;
  virtual bool wait(double timeoutSeconds = kForever) = 0;
};
using GroupPtr = std::shared_ptr<Group>;

// Thrown by the simulated dispatcher when a blocking wait can never be satisfied.
class DeadlockError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Marks an operation running outside the dispatcher (a curl transfer, a media engine) whose
// result will be posted back; the simulated dispatcher waits for these before it calls itself idle.
class ExternalOp {
 public:
  ExternalOp() = default;
  explicit ExternalOp(std::function<void()> done) : done_(std::move(done)) {}
  ExternalOp(const ExternalOp&) = delete;
  ExternalOp& operator=(const ExternalOp&) = delete;
  ExternalOp(ExternalOp&& o) noexcept : done_(std::exchange(o.done_, nullptr)) {}
  ExternalOp& operator=(ExternalOp&& o) noexcept {
    finish();
    done_ = std::exchange(o.done_, nullptr);
    return *this;
  }
  ~ExternalOp() { finish(); }
  void finish() {
    if (done_) std::exchange(done_, nullptr)();
  }

 private:
  std::function<void()> done_;
};

class Dispatcher {
 public:
  virtual ~Dispatcher() = default;
  virtual Clock& clock() = 0;
  virtual Queue& main() = 0;
  virtual Queue& global(Priority priority = Priority::Default) = 0;
  virtual Queue& serial(std::string_view label) = 0;
  virtual TimerPtr timer(double interval, bool repeats, Task task) = 0;
  virtual TimerSourcePtr timerSource(Queue& queue, double interval, Task task) = 0;
  virtual SemaphorePtr semaphore(long initial = 0) = 0;
  virtual GroupPtr group() = 0;
  // Blocks the calling (non-main) queue for the given time.
  virtual void sleepFor(double seconds) = 0;
  virtual bool isMainThread() const = 0;
  // Called at the end of every main-loop turn, after the turn's tasks (animation, layout, display).
  virtual void addTurnObserver(std::function<void()> observer) = 0;
  virtual ExternalOp beginExternal() = 0;

  // A block that can be cancelled before it runs.
  Cancel asyncCancellable(Queue& queue, Task task);
};

}  // namespace plat
