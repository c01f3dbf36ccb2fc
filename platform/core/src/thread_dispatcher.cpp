/*
 * Implements dispatch queues on standard threads: a main queue drained by whoever calls runMain or
 * runMainOnce, three priority pools and named serial queues of one thread each. A block posted to
 * the main queue is appended to a list, and the main turn is then signalled three ways: an eventfd
 * an outside poll loop can watch, a condition variable, and an optional wake hook. Delayed blocks
 * from every queue's after share one time-ordered heap served by a single scheduler thread, which
 * hands each due block to its queue's async. Semaphores and groups are mutex and
 * condition-variable counters; only group notify touches a queue.
 */
#include "plat/thread_dispatcher.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <queue>

#include "queue_timers.h"

namespace plat {

namespace {

using SteadyTime = std::chrono::steady_clock::time_point;

// Set by each worker thread when its loop starts and by runMainOnce; WorkerQueue::isCurrent
// compares against it.
thread_local const Queue* tlsCurrentQueue = nullptr;

// Zero, negative and NaN all become zero; otherwise rounded to whole microseconds, e.g. 0.0015 s
// gives 1500 µs and 1e-7 s gives 0.
std::chrono::microseconds toDuration(double seconds) {
  if (!(seconds > 0)) return std::chrono::microseconds(0);
  return std::chrono::microseconds(static_cast<std::int64_t>(std::llround(seconds * 1e6)));
}

}  // namespace

class ThreadDispatcher::Impl {
 public:
  // A queue whose blocks run on worker threads; concurrent (pool) or serial (one thread).
  // Threads start as blocks arrive, up to the queue's limit: one whenever a block is queued
  // and fewer threads wait than blocks are queued, so every block still finds a thread as soon
  // as a fixed pool's would. A queue nothing is posted to starts none (the program's launch
  // starts few), and a started thread stays until the queue stops.
  class WorkerQueue final : public Queue {
   public:
    WorkerQueue(Impl& impl, std::string label, unsigned threads)
        : impl_(impl), label_(std::move(label)), maxThreads_(std::max(1u, threads)) {}
    ~WorkerQueue() override { stop(); }
    // Sets the flag under the lock before notifying, so a worker cannot check the predicate and
    // then miss the wake-up; joining inside the loop blocks until each running block returns.
    void stop() {
      {
        std::lock_guard lock(mu_);
        stopping_ = true;
      }
      cv_.notify_all();
      for (auto& w : workers_) {
        w.request_stop();
        if (w.joinable()) w.join();
      }
      workers_.clear();
    }
    const std::string& label() const override { return label_; }
    void async(Task task) override {
      {
        std::lock_guard lock(mu_);
        if (stopping_) return;
        // A new thread starts only when queued blocks outnumber waiting threads: with 2 idle and a
        // third block queued, one more starts, capped at maxThreads_.
        tasks_.push_back(std::move(task));
        if (tasks_.size() > idle_ && workers_.size() < maxThreads_)
          workers_.emplace_back([this](std::stop_token st) { loop(st); });
      }
      cv_.notify_one();
    }
    Cancel after(double seconds, Task task) override { return impl_.schedule(*this, seconds, std::move(task)); }
    bool isCurrent() const override { return tlsCurrentQueue == this; }

   private:
    void loop(std::stop_token st) {
      tlsCurrentQueue = this;
      for (;;) {
        Task task;
        {
          std::unique_lock lock(mu_);
          ++idle_;
          // Stopping wins over queued work: a worker woken with blocks still queued returns
          // without running them.
          cv_.wait(lock, [&] { return stopping_ || !tasks_.empty() || st.stop_requested(); });
          --idle_;
          if (stopping_ || st.stop_requested()) return;
          task = std::move(tasks_.front());
          tasks_.pop_front();
        }
        // Runs outside the lock so the block may post to this same queue.
        task();
      }
    }
    Impl& impl_;
    std::string label_;
    std::mutex mu_;
    std::condition_variable cv_;
    std::deque<Task> tasks_;
    bool stopping_ = false;
    // At least 1, so a queue built with 0 threads still runs its blocks.
    const unsigned maxThreads_;
    std::size_t idle_ = 0;  // threads waiting for a block
    std::vector<std::jthread> workers_;
  };

  class MainQueue final : public Queue {
   public:
    explicit MainQueue(Impl& impl) : impl_(impl) {}
    const std::string& label() const override { return label_; }
    void async(Task task) override { impl_.postMain(std::move(task)); }
    Cancel after(double seconds, Task task) override { return impl_.schedule(*this, seconds, std::move(task)); }
    bool isCurrent() const override { return std::this_thread::get_id() == impl_.mainThread; }

   private:
    Impl& impl_;
    std::string label_ = "com.apple.main-thread";
  };

  class RealSemaphore final : public Semaphore {
   public:
    explicit RealSemaphore(long initial) : count_(initial) {}
    void signal() override {
      {
        std::lock_guard lock(mu_);
        ++count_;
      }
      cv_.notify_one();
    }
    bool wait(double timeoutSeconds) override {
      std::unique_lock lock(mu_);
      auto ready = [this] { return count_ > 0; };
      // Infinity waits without limit; any other value, including a negative one, goes through
      // toDuration, so non-positive timeouts only test the count once.
      if (std::isinf(timeoutSeconds)) {
        cv_.wait(lock, ready);
      } else if (!cv_.wait_for(lock, toDuration(timeoutSeconds), ready)) {
        return false;
      }
      --count_;
      return true;
    }

   private:
    std::mutex mu_;
    std::condition_variable cv_;
    long count_;
  };

  class RealGroup final : public Group {
   public:
    void enter() override {
      std::lock_guard lock(mu_);
      ++count_;
    }
    void leave() override {
      std::vector<std::pair<Queue*, Task>> fire;
      {
        std::lock_guard lock(mu_);
        // The throw leaves the count unchanged.
        if (count_ <= 0) throw std::logic_error("dispatch group left more often than entered");
        // Waiters are taken under the lock but posted after it is released, so a queue's async
        // never runs while the group mutex is held.
        if (--count_ == 0) fire.swap(waiters_);
      }
      cv_.notify_all();
      for (auto& [q, t] : fire) q->async(std::move(t));
    }
    void notify(Queue& queue, Task task) override {
      {
        std::lock_guard lock(mu_);
        // With the count already at zero the task is posted at once instead of waiting for a
        // leave.
        if (count_ > 0) {
          waiters_.emplace_back(&queue, std::move(task));
          return;
        }
      }
      queue.async(std::move(task));
    }
    bool wait(double timeoutSeconds) override {
      std::unique_lock lock(mu_);
      auto ready = [this] { return count_ == 0; };
      if (std::isinf(timeoutSeconds)) {
        cv_.wait(lock, ready);
        return true;
      }
      return cv_.wait_for(lock, toDuration(timeoutSeconds), ready);
    }

   private:
    std::mutex mu_;
    std::condition_variable cv_;
    int count_ = 0;
    std::vector<std::pair<Queue*, Task>> waiters_;
  };

  explicit Impl(unsigned globalThreads)
      : mainThread(std::this_thread::get_id()), mainQueue(*this) {
    wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // hardware_concurrency may report 0; the floor of 2 covers that. The background pool gets
    // half, at least one: n = 8 gives 4, n = 1 gives 1.
    unsigned n = globalThreads ? globalThreads : std::max(2u, std::thread::hardware_concurrency());
    // One pool per priority keeps background work from starving user-facing work.
    globals[Priority::High] = std::make_unique<WorkerQueue>(*this, "global.high", n);
    globals[Priority::Default] = std::make_unique<WorkerQueue>(*this, "global.default", n);
    globals[Priority::Background] = std::make_unique<WorkerQueue>(*this, "global.background", std::max(1u, n / 2));
    // The scheduler thread starts with the first delayed block (schedule).
  }

  // The scheduler stops first so it cannot post a delayed block into a queue that has already
  // stopped; the eventfd is closed last because postMain writes to it.
  ~Impl() {
    {
      std::lock_guard lock(schedMu);
      schedStop = true;
    }
    schedCv.notify_all();
    scheduler.request_stop();
    if (scheduler.joinable()) scheduler.join();
    for (auto& [_, q] : serials) q->stop();
    for (auto& [_, q] : globals) q->stop();
    if (wakeFd >= 0) close(wakeFd);
  }

  Cancel schedule(Queue& q, double seconds, Task task) {
    // Cancel shares this flag; the wrapper reads it when the block runs, so cancelling after the
    // block has started does not stop it.
    auto flag = std::make_shared<std::atomic<bool>>(false);
    auto wrapped = [flag, task = std::move(task)] {
      if (!flag->load()) task();
    };
    // Zero, negative and NaN delays skip the heap and post at once.
    if (!(seconds > 0)) {
      q.async(std::move(wrapped));
      return Cancel(flag);
    }
    {
      std::lock_guard lock(schedMu);
      // seq breaks ties, so blocks with the same due time run in the order they were scheduled.
      delayed.push(Delayed{std::chrono::steady_clock::now() + toDuration(seconds), seq++, &q, std::move(wrapped)});
      // The scheduler thread starts lazily and is never started again once destruction has set
      // schedStop.
      if (!scheduler.joinable() && !schedStop) scheduler = std::jthread([this](std::stop_token st) { schedulerLoop(st); });
    }
    schedCv.notify_all();
    return Cancel(flag);
  }

  void schedulerLoop(std::stop_token st) {
    std::unique_lock lock(schedMu);
    while (!schedStop && !st.stop_requested()) {
      if (delayed.empty()) {
        schedCv.wait(lock);
        continue;
      }
      auto due = delayed.top().due;
      if (std::chrono::steady_clock::now() < due) {
        // Wakes early when a block with an earlier due time arrives; the loop then reads the
        // heap's top again instead of trusting the old due time.
        schedCv.wait_until(lock, due);
        continue;
      }
      auto item = delayed.top();
      delayed.pop();
      // The lock is released while posting so a posted block, or a main wake hook, can call
      // schedule without deadlocking on schedMu.
      lock.unlock();
      item.queue->async(std::move(item.task));
      lock.lock();
    }
  }

  void postMain(Task task) {
    {
      std::lock_guard lock(mainMu);
      mainTasks.push_back(std::move(task));
    }
    std::uint64_t one = 1;
    // The counter on the eventfd makes it readable to an outside poll loop until runMainOnce reads
    // it back to zero.
    [[maybe_unused]] auto r = write(wakeFd, &one, sizeof one);
    mainCv.notify_all();
    std::function<void()> hook;
    {
      std::lock_guard lock(hookMu);
      // Copied under its mutex and called outside it, so the hook may itself call setMainWakeHook.
      hook = wakeHook;
    }
    if (hook) hook();
  }

  std::size_t runMainOnce(double maxWait) {
    std::deque<Task> batch;
    {
      std::unique_lock lock(mainMu);
      // Waits only when nothing is queued, the caller allows a wait and no quit is pending.
      if (mainTasks.empty() && maxWait > 0 && !quitting) {
        mainCv.wait_for(lock, toDuration(maxWait), [&] { return !mainTasks.empty() || quitting; });
      }
      // Takes the whole list at once: blocks posted while this batch runs wait for the next turn.
      batch.swap(mainTasks);
    }
    std::uint64_t drained;
    // The eventfd is non-blocking, so this read returns at once even when no write happened.
    [[maybe_unused]] auto r = read(wakeFd, &drained, sizeof drained);
    tlsCurrentQueue = &mainQueue;
    const std::size_t ran = batch.size();
    for (auto& t : batch) t();
    batch.clear();
    for (std::size_t i = 0; i < turnObservers.size(); ++i) turnObservers[i]();
    // Counts blocks only; turn observers are not included.
    return ran;
  }

  struct Delayed {
    SteadyTime due;
    std::uint64_t seq;
    Queue* queue;
    Task task;
    // priority_queue with std::greater puts the earliest due time on top.
    bool operator>(const Delayed& o) const { return due != o.due ? due > o.due : seq > o.seq; }
  };

  std::thread::id mainThread;
  MainQueue mainQueue;
  int wakeFd = -1;
  std::mutex mainMu;
  std::condition_variable mainCv;
  std::deque<Task> mainTasks;
  bool quitting = false;
  std::vector<std::function<void()>> turnObservers;
  std::mutex hookMu;
  std::function<void()> wakeHook;

  std::map<Priority, std::unique_ptr<WorkerQueue>> globals;
  std::mutex serialMu;
  std::map<std::string, std::unique_ptr<WorkerQueue>, std::less<>> serials;

  std::mutex schedMu;
  std::condition_variable schedCv;
  std::priority_queue<Delayed, std::vector<Delayed>, std::greater<>> delayed;
  std::uint64_t seq = 0;
  bool schedStop = false;
  std::jthread scheduler;
};

ThreadDispatcher::ThreadDispatcher(unsigned globalThreads) : impl_(std::make_unique<Impl>(globalThreads)) {}
ThreadDispatcher::~ThreadDispatcher() = default;

Queue& ThreadDispatcher::main() { return impl_->mainQueue; }
// at throws for a priority with no pool; the constructor fills High, Default and Background.
Queue& ThreadDispatcher::global(Priority p) { return *impl_->globals.at(p); }

// The same label always returns the same queue, created on first request with one thread;
// std::less<> lets the string_view look up without building a string.
Queue& ThreadDispatcher::serial(std::string_view label) {
  std::lock_guard lock(impl_->serialMu);
  auto it = impl_->serials.find(label);
  if (it == impl_->serials.end()) {
    it = impl_->serials.emplace(std::string(label), std::make_unique<Impl::WorkerQueue>(*impl_, std::string(label), 1)).first;
  }
  return *it->second;
}

TimerPtr ThreadDispatcher::timer(double interval, bool repeats, Task task) {
  auto t = std::make_shared<QueueTimer>(main(), interval, repeats, std::move(task));
  t->schedule();
  return t;
}

TimerSourcePtr ThreadDispatcher::timerSource(Queue& queue, double interval, Task task) {
  auto s = std::make_shared<QueueTimerSource>(queue, interval, std::move(task));
  s->start();
  return s;
}

SemaphorePtr ThreadDispatcher::semaphore(long initial) { return std::make_shared<Impl::RealSemaphore>(initial); }
GroupPtr ThreadDispatcher::group() { return std::make_shared<Impl::RealGroup>(); }

void ThreadDispatcher::sleepFor(double seconds) { std::this_thread::sleep_for(toDuration(seconds)); }

bool ThreadDispatcher::isMainThread() const { return std::this_thread::get_id() == impl_->mainThread; }

void ThreadDispatcher::addTurnObserver(std::function<void()> observer) { impl_->turnObservers.push_back(std::move(observer)); }

int ThreadDispatcher::mainWakeFd() const { return impl_->wakeFd; }

std::size_t ThreadDispatcher::runMainOnce(double maxWaitSeconds) { return impl_->runMainOnce(maxWaitSeconds); }

void ThreadDispatcher::setMainWakeHook(std::function<void()> hook) {
  std::lock_guard lock(impl_->hookMu);
  impl_->wakeHook = std::move(hook);
}

void ThreadDispatcher::runMain() {
  for (;;) {
    {
      std::lock_guard lock(impl_->mainMu);
      // Clearing the flag before returning lets a later runMain start again.
      if (impl_->quitting) {
        impl_->quitting = false;
        return;
      }
    }
    // Each turn waits at most 0.25 s, and quit wakes the wait early through mainCv.
    impl_->runMainOnce(0.25);
  }
}

void ThreadDispatcher::quit() {
  {
    std::lock_guard lock(impl_->mainMu);
    impl_->quitting = true;
  }
  impl_->mainCv.notify_all();
}

}  // namespace plat
