/*
 * Runs queued work on one thread against a virtual microsecond clock, standing in for main, global
 * and serial queues. Blocks wait in items_ in due-time order, each stamped with a post sequence
 * number. runOne executes the first due block whose serial queue is idle. advance, runUntilIdle
 * and waitFor loop over runOne and move the virtual clock to the next due time instead of
 * sleeping. Other threads may only post through a locked inbox, and beginExternal counts
 * outstanding outside work so the loops wait a bounded real time for it. Semaphores and groups
 * block by running other work until their condition holds; a wait that can never be met throws
 * DeadlockError.
 */
#include "plat/sim_dispatcher.h"

#include <chrono>
#include <cmath>
#include <sstream>

#include "queue_timers.h"

namespace plat {

namespace {
std::int64_t toUs(double seconds) {
  // Zero, negative and NaN delays all map to 0, since !(x > 0) holds for NaN; 0.0015 s rounds to
  // 1500 µs.
  if (!(seconds > 0)) return 0;
  return static_cast<std::int64_t>(std::llround(seconds * 1e6));
}
std::int64_t realNowUs() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

class SimDispatcher::SimQueue final : public Queue {
 public:
  SimQueue(SimDispatcher& d, std::string label, bool serial) : d_(d), label_(std::move(label)), serial_(serial) {}
  const std::string& label() const override { return label_; }
  void async(Task task) override { d_.post(this, 0, std::move(task), nullptr); }
  Cancel after(double seconds, Task task) override {
    // The shared flag lets the returned Cancel mark the block dead without searching items_;
    // runOne drops flagged items and nextDueUs skips them.
    auto flag = std::make_shared<std::atomic<bool>>(false);
    d_.post(this, toUs(seconds), std::move(task), flag);
    return Cancel(flag);
  }
  bool isCurrent() const override {
    if (std::this_thread::get_id() != d_.thread_) return false;
    // Outside any running block the main queue counts as current; during nested runs, only the
    // innermost block's queue does.
    if (d_.running_.empty()) return this == d_.main_.get();
    return d_.running_.back() == this;
  }
  bool serial() const { return serial_; }
  int active = 0;  // tasks of this queue currently on the (nested) call stack

 private:
  SimDispatcher& d_;
  std::string label_;
  bool serial_;
};

namespace {

class SimSemaphore final : public Semaphore {
 public:
  SimSemaphore(SimDispatcher& d, long initial) : d_(d), count_(initial) {}
  void signal() override {
    std::lock_guard lock(mu_);
    ++count_;
  }
  bool wait(double timeoutSeconds) override {
    // Testing and decrementing under one lock means each signalled unit is taken at most once.
    auto take = [this] {
      std::lock_guard lock(mu_);
      if (count_ > 0) {
        --count_;
        return true;
      }
      return false;
    };
    // waitFor keeps running other blocks and advancing virtual time until take succeeds, so a
    // signal coming from a queued block can release this wait.
    return d_.waitFor(take, timeoutSeconds);
  }

 private:
  SimDispatcher& d_;
  std::mutex mu_;
  long count_;
};

class SimGroup final : public Group, public std::enable_shared_from_this<SimGroup> {
 public:
  explicit SimGroup(SimDispatcher& d) : d_(d) {}
  void enter() override { ++count_; }
  void leave() override {
    if (count_ <= 0) throw std::logic_error("dispatch group left more often than entered");
    if (--count_ == 0) fire();
  }
  void notify(Queue& queue, Task task) override {
    waiters_.emplace_back(&queue, std::move(task));
    // Notifying a group that is already empty posts the task at once.
    if (count_ == 0) fire();
  }
  bool wait(double timeoutSeconds) override {
    return d_.waitFor([this] { return count_ == 0; }, timeoutSeconds);
  }

 private:
  void fire() {
    // The list is emptied before posting, so each waiter is posted once; the tasks run later on
    // their queues, not inside fire.
    auto waiters = std::move(waiters_);
    waiters_.clear();
    for (auto& [q, t] : waiters) q->async(std::move(t));
  }
  SimDispatcher& d_;
  int count_ = 0;
  std::vector<std::pair<Queue*, Task>> waiters_;
};

}  // namespace

SimDispatcher::SimDispatcher() : thread_(std::this_thread::get_id()) {
  main_ = std::make_unique<SimQueue>(*this, "com.apple.main-thread", true);
  globals_[Priority::High] = std::make_unique<SimQueue>(*this, "global.high", false);
  globals_[Priority::Default] = std::make_unique<SimQueue>(*this, "global.default", false);
  globals_[Priority::Background] = std::make_unique<SimQueue>(*this, "global.background", false);
}

SimDispatcher::~SimDispatcher() {
  // Pending blocks may own objects whose destructors post again; drop them in two steps.
  auto items = std::move(items_);
  items_.clear();
  items.clear();
  // Blocks posted from other threads and never drained may hold external-operation tokens,
  // which report back to this dispatcher when destroyed: drop them while it is whole.
  std::vector<std::pair<SimQueue*, Task>> inbox;
  {
    std::lock_guard lock(inboxMu_);
    inbox.swap(inbox_);
  }
  inbox.clear();
}

Queue& SimDispatcher::main() { return *main_; }
Queue& SimDispatcher::global(Priority p) { return *globals_.at(p); }

Queue& SimDispatcher::serial(std::string_view label) {
  auto it = serials_.find(label);
  if (it == serials_.end()) {
    it = serials_.emplace(std::string(label), std::make_unique<SimQueue>(*this, std::string(label), true)).first;
  }
  return *it->second;
}

void SimDispatcher::post(SimQueue* q, std::int64_t delayUs, Task task, std::shared_ptr<std::atomic<bool>> cancelled) {
  // The delay and cancel flag are not carried on this path; the block becomes due at the virtual
  // time when it is drained.
  if (std::this_thread::get_id() != thread_) {
    // Another thread (curl, media engine): goes through the inbox; only immediate posts allowed.
    std::lock_guard lock(inboxMu_);
    inbox_.emplace_back(q, std::move(task));
    inboxCv_.notify_all();
    return;
  }
  // The due time is virtual now plus the delay; seq_ stamps blocks in posting order.
  items_.insert(Item{clock_.nowUs_ + delayUs, seq_++, q, std::move(task), std::move(cancelled)});
}

void SimDispatcher::drainInbox() {
  std::vector<std::pair<SimQueue*, Task>> in;
  {
    std::lock_guard lock(inboxMu_);
    in.swap(inbox_);
  }
  for (auto& [q, t] : in) items_.insert(Item{clock_.nowUs_, seq_++, q, std::move(t), nullptr});
}

bool SimDispatcher::runOne() {
  drainInbox();
  // Only blocks already due are scanned. A block on a busy serial queue is passed over, so another
  // queue's block can still run while a nested wait occupies that serial queue.
  for (auto it = items_.begin(); it != items_.end() && it->dueUs <= clock_.nowUs_; ++it) {
    if (it->cancelled && it->cancelled->load()) {
      items_.erase(it);
      // Dropping one cancelled block counts as progress, so callers loop again rather than
      // conclude the dispatcher is idle.
      return true;
    }
    SimQueue* q = it->queue;
    if (q->serial() && q->active > 0) continue;  // a serial queue never runs two blocks at once
    // The task is taken out and its item erased before it runs, so blocks it posts, and nested
    // runOne calls from waits inside it, see items_ without it.
    Task task = std::move(const_cast<Item&>(*it).task);
    items_.erase(it);
    ++q->active;
    running_.push_back(q);
    struct Guard {
      SimDispatcher* d;
      SimQueue* q;
      ~Guard() {
        d->running_.pop_back();
        --q->active;
      }
    } guard{this, q};
    task();
    // The task and what it owns are destroyed before turn observers run.
    task = nullptr;
    if (q == main_.get()) runTurnObservers();
    return true;
  }
  return false;
}

void SimDispatcher::runTurnObservers() {
  if (inTurnObservers_) return;
  inTurnObservers_ = true;
  struct Reset {
    bool& b;
    ~Reset() { b = false; }
  } reset{inTurnObservers_};
  // Indexing, not range-for: observers added during the pass are also run, and push_back may
  // reallocate.
  for (std::size_t i = 0; i < turnObservers_.size(); ++i) turnObservers_[i]();
}

std::int64_t SimDispatcher::nextDueUs() const {
  for (const auto& item : items_) {
    if (item.cancelled && item.cancelled->load()) continue;
    // Same skips as runOne, so advance never moves time to a block that could not run yet.
    if (item.queue->serial() && item.queue->active > 0) continue;
    return item.dueUs;
  }
  return INT64_MAX;
}

bool SimDispatcher::waitExternal(std::int64_t deadlineRealUs) {
  std::unique_lock lock(inboxMu_);
  while (inbox_.empty()) {
    // With no outstanding external operation nothing can fill the inbox, so waiting is pointless.
    if (external_ == 0) return false;
    auto now = realNowUs();
    if (now >= deadlineRealUs) return false;
    // Waits in slices of at most 50 ms, rechecking external_ and the deadline each time.
    inboxCv_.wait_for(lock, std::chrono::microseconds(std::min<std::int64_t>(deadlineRealUs - now, 50'000)));
  }
  return true;
}

void SimDispatcher::runUntilIdle() {
  // One real-time budget covers the whole call, not each separate wait.
  const auto deadline = realNowUs() + externalWaitLimitUs_;
  for (;;) {
    while (runOne()) {
    }
    bool pendingExternal;
    {
      std::lock_guard lock(inboxMu_);
      pendingExternal = external_ > 0 || !inbox_.empty();
    }
    if (!pendingExternal) break;
    if (!waitExternal(deadline)) {
      std::lock_guard lock(inboxMu_);
      if (inbox_.empty()) break;
    }
  }
  // Observers run here only from the outermost call, not when runUntilIdle is called from inside a
  // running block.
  if (running_.empty()) runTurnObservers();
}

void SimDispatcher::advance(double seconds) {
  // With the clock at 1 000 000 µs, advance(0.25) targets 1 250 000; a timer due at 1 100 000 runs
  // with the clock at exactly 1 100 000, and the clock then ends at 1 250 000.
  const std::int64_t target = clock_.nowUs_ + toUs(seconds);
  runUntilIdle();
  for (;;) {
    auto next = nextDueUs();
    if (next > target) break;
    // The clock never moves backwards; an overdue block runs at the current time.
    if (next > clock_.nowUs_) clock_.nowUs_ = next;
    runUntilIdle();
  }
  clock_.nowUs_ = std::max(clock_.nowUs_, target);
  runUntilIdle();
}

bool SimDispatcher::waitForPosted(double realSeconds) {
  // Blocks the thread in real time watching only the inbox, running nothing.
  const auto deadline = realNowUs() + toUs(realSeconds);
  std::unique_lock lock(inboxMu_);
  while (inbox_.empty()) {
    auto now = realNowUs();
    if (now >= deadline) return false;
    inboxCv_.wait_for(lock, std::chrono::microseconds(deadline - now));
  }
  return true;
}

std::size_t SimDispatcher::pendingCount() const {
  std::size_t n = 0;
  for (const auto& item : items_) {
    if (!(item.cancelled && item.cancelled->load())) ++n;
  }
  std::lock_guard lock(inboxMu_);
  return n + inbox_.size();
}

bool SimDispatcher::waitFor(const std::function<bool()>& ready, double timeoutSeconds) {
  // An infinite timeout has no virtual deadline, so running out of work means a deadlock.
  const bool forever = std::isinf(timeoutSeconds);
  const std::int64_t deadline = forever ? INT64_MAX : clock_.nowUs_ + toUs(timeoutSeconds);
  const auto realDeadline = realNowUs() + externalWaitLimitUs_;
  for (;;) {
    if (ready()) return true;
    if (runOne()) continue;
    {
      bool ext;
      {
        std::lock_guard lock(inboxMu_);
        ext = external_ > 0 || !inbox_.empty();
      }
      // Outside work may still post, so it gets a real-time wait before virtual time moves.
      if (ext && waitExternal(realDeadline)) continue;
    }
    auto next = nextDueUs();
    if (next <= deadline && next != INT64_MAX) {
      // Nothing is runnable now, so the clock jumps to the next due block within the deadline: a 2
      // s semaphore wait whose signal is posted 0.5 s ahead returns after 0.5 s of virtual time.
      clock_.nowUs_ = std::max(clock_.nowUs_, next);
      continue;
    }
    if (!forever) {
      clock_.nowUs_ = std::max(clock_.nowUs_, deadline);
      // On timeout the clock is moved to the deadline so the full timeout appears to elapse; the
      // condition gets one last check.
      return ready();
    }
    std::ostringstream os;
    os << "deadlock: a blocking wait can never be satisfied (virtual time " << clock_.nowUs_ / 1000
       << " ms, waiting on queue '" << (running_.empty() ? main_->label() : running_.back()->label()) << "', "
       << items_.size() << " blocked or pending blocks)";
    // Thrown instead of hanging when an endless wait has no block, timer or outside work left that
    // could satisfy it.
    throw DeadlockError(os.str());
  }
}

TimerPtr SimDispatcher::timer(double interval, bool repeats, Task task) {
  auto t = std::make_shared<QueueTimer>(main(), interval, repeats, std::move(task));
  t->schedule();
  return t;
}

TimerSourcePtr SimDispatcher::timerSource(Queue& queue, double interval, Task task) {
  auto s = std::make_shared<QueueTimerSource>(queue, interval, std::move(task));
  s->start();
  return s;
}

SemaphorePtr SimDispatcher::semaphore(long initial) { return std::make_shared<SimSemaphore>(*this, initial); }
GroupPtr SimDispatcher::group() { return std::make_shared<SimGroup>(*this); }

void SimDispatcher::sleepFor(double seconds) {
  // The condition never holds, so every block due within the period runs and the call returns at
  // the deadline.
  waitFor([] { return false; }, seconds);
}

bool SimDispatcher::isMainThread() const {
  if (std::this_thread::get_id() != thread_) return false;
  return running_.empty() || running_.back() == main_.get();
}

void SimDispatcher::addTurnObserver(std::function<void()> observer) { turnObservers_.push_back(std::move(observer)); }

ExternalOp SimDispatcher::beginExternal() {
  {
    std::lock_guard lock(inboxMu_);
    ++external_;
  }
  // Releasing the token decrements external_ and wakes waiters, so idle loops stop waiting for
  // outside work.
  return ExternalOp([this] {
    std::lock_guard lock(inboxMu_);
    --external_;
    inboxCv_.notify_all();
  });
}

}  // namespace plat
