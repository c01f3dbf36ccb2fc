/*
 * Tests two dispatchers. SimDispatcher runs queued blocks on a virtual clock moved by advance() or
 * runUntilIdle(). ThreadDispatcher runs blocks on real threads, with runMain() driving the main
 * queue until quit(). The SimDispatcher tests cover due-time order across queues, timers,
 * cancellation, semaphores whose waits pump other queues, groups, posts from foreign threads and
 * turn observers. The ThreadDispatcher tests cover pool work that returns to main, serial order,
 * real-time timeouts and threads that start only when work needs them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "plat/sim_dispatcher.h"
#include "plat/thread_dispatcher.h"

using plat::SimDispatcher;

TEST(SimDispatcher, DelayedBlocksRunInDueOrderAndTiesKeepPostOrder) {
  SimDispatcher d;
  std::vector<std::string> order;
  d.main().after(0.3, [&] { order.push_back("c@300"); });
  d.main().after(0.1, [&] { order.push_back("a@100"); });
  d.main().after(0.1, [&] { order.push_back("b@100"); });
  d.global().after(0.2, [&] { order.push_back("g@200"); });
  d.main().async([&] { order.push_back("now"); });

  // Everything due by 299 ms runs in due order across main and global: "now" at 0, a and b at 100
  // in post order, g at 200. c, due at 300, waits for the extra millisecond.
  d.advance(0.299);
  EXPECT_EQ(order, (std::vector<std::string>{"now", "a@100", "b@100", "g@200"}));
  d.advance(0.001);
  EXPECT_EQ(order.back(), "c@300");
  EXPECT_EQ(d.clock().steadyMs(), 300);
}

TEST(SimDispatcher, BlocksSeeTheirOwnDueTime) {
  SimDispatcher d;
  std::vector<std::int64_t> seen;
  // The blocks are posted as 2500, 500 and 1000 ms. Each one reads the clock set to its own due
  // time, not to the 10 s target.
  for (double s : {2.5, 0.5, 1.0}) d.main().after(s, [&] { seen.push_back(d.clock().steadyMs()); });
  d.advance(10);
  EXPECT_EQ(seen, (std::vector<std::int64_t>{500, 1000, 2500}));
}

TEST(SimDispatcher, TenMinuteTimerFiresExactlyAt600000Ms) {
  SimDispatcher d;
  std::int64_t firedAt = -1;
  auto t = d.timer(600, false, [&] { firedAt = d.clock().steadyMs(); });
  // 599.999 s is 599999 ms, one short of the timer's 600000.
  d.advance(599.999);
  EXPECT_EQ(firedAt, -1);
  d.advance(0.001);
  EXPECT_EQ(firedAt, 600000);
  // A non-repeating timer is no longer valid once it has fired.
  EXPECT_FALSE(t->isValid());
}

TEST(SimDispatcher, TimerSourceFiresAtOnceThenEveryInterval) {
  SimDispatcher d;
  std::vector<std::int64_t> ticks;
  // A timer source fires at time 0 and then every second, so advancing 3.5 s gives ticks at 0,
  // 1000, 2000 and 3000.
  auto s = d.timerSource(d.global(), 1.0, [&] { ticks.push_back(d.clock().steadyMs()); });
  d.advance(3.5);
  EXPECT_EQ(ticks, (std::vector<std::int64_t>{0, 1000, 2000, 3000}));
  s->cancel();
  d.advance(5);
  EXPECT_EQ(ticks.size(), 4u);
}

TEST(SimDispatcher, RepeatingTimerKeepsCadenceUntilInvalidated) {
  SimDispatcher d;
  int fires = 0;
  // Unlike the timer source, the first fire comes after one interval: 500, 1000, 1500 and 2000 ms
  // make four fires in 2 s.
  auto t = d.timer(0.5, true, [&] { ++fires; });
  d.advance(2.0);
  EXPECT_EQ(fires, 4);
  t->invalidate();
  d.advance(2.0);
  EXPECT_EQ(fires, 4);
}

TEST(SimDispatcher, CancelledBlocksNeverRun) {
  SimDispatcher d;
  bool ran = false, ranCancellable = false;
  auto c = d.main().after(1.0, [&] { ran = true; });
  auto c2 = d.asyncCancellable(d.main(), [&] { ranCancellable = true; });
  c.cancel();
  c2.cancel();
  d.advance(5);
  EXPECT_FALSE(ran);
  EXPECT_FALSE(ranCancellable);
  // Cancelled blocks leave the queue rather than staying pending.
  EXPECT_EQ(d.pendingCount(), 0u);
}

TEST(SimDispatcher, WaitOnSemaphoreThatNothingSignalsReportsDeadlock) {
  SimDispatcher d;
  auto sem = d.semaphore(0);
  bool threw = false;
  d.serial("com.hxa.datasync").async([&] {
    try {
      // No block that could signal is queued, so the wait throws DeadlockError instead of hanging.
      // The block catches it itself.
      sem->wait();
    } catch (const plat::DeadlockError& e) {
      threw = std::string(e.what()).find("deadlock") != std::string::npos;
    }
  });
  d.runUntilIdle();
  EXPECT_TRUE(threw);
}

TEST(SimDispatcher, SemaphoreWaitPumpsOtherQueuesUntilSignalled) {
  SimDispatcher d;
  auto sem = d.semaphore(0);
  std::vector<std::string> order;
  d.serial("com.hxa.datasync").async([&] {
    // The reply is due 2 s later on a global queue. The blocked wait must move virtual time
    // forward to run it.
    d.global().after(2.0, [&] {
      order.push_back("reply");
      sem->signal();
    });
    order.push_back("waiting");
    EXPECT_TRUE(sem->wait());
    order.push_back("resumed");
  });
  d.serial("com.hxa.datasync").async([&] { order.push_back("second block"); });
  d.runUntilIdle();
  // The serial queue's second block waits for the first, even while the first is blocked.
  EXPECT_EQ(order, (std::vector<std::string>{"waiting", "reply", "resumed", "second block"}));
  // The clock stands at the reply's due time, which the wait advanced to.
  EXPECT_EQ(d.clock().steadyMs(), 2000);
}

TEST(SimDispatcher, TimedWaitTimesOutOnVirtualTime) {
  SimDispatcher d;
  auto sem = d.semaphore(0);
  bool result = true;
  // With no signal coming, the timed wait returns false with the clock moved to exactly 1500 ms.
  d.global().async([&] { result = sem->wait(1.5); });
  d.runUntilIdle();
  EXPECT_FALSE(result);
  EXPECT_EQ(d.clock().steadyMs(), 1500);
}

TEST(SimDispatcher, GroupNotifiesOnceAllBlocksLeft) {
  SimDispatcher d;
  auto g = d.group();
  int done = 0;
  std::int64_t notifiedAt = -1;
  for (double s : {0.2, 0.7}) {
    g->enter();
    // Each block captures the group by value, so it stays alive until leave().
    d.global().after(s, [&, g] {
      ++done;
      g->leave();
    });
  }
  g->notify(d.main(), [&] { notifiedAt = d.clock().steadyMs(); });
  d.advance(1);
  EXPECT_EQ(done, 2);
  // The notify runs once, after the second leave at 700 ms, not after the first at 200 ms.
  EXPECT_EQ(notifiedAt, 700);
}

TEST(SimDispatcher, PostsFromOtherThreadsArriveThroughTheInbox) {
  SimDispatcher d;
  std::atomic<bool> arrived{false};
  bool onMain = false;
  // runUntilIdle does not return while an external operation is open. Main drops its own copy so
  // the worker's finish() is what ends it.
  auto op = std::make_shared<plat::ExternalOp>(d.beginExternal());
  std::thread worker([&, op] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A post made from a non-main thread still runs on the main thread, as onMain confirms.
    d.main().async([&] {
      arrived = true;
      onMain = d.isMainThread();
    });
    op->finish();
  });
  op.reset();
  d.runUntilIdle();  // waits for the external operation
  worker.join();
  EXPECT_TRUE(arrived);
  EXPECT_TRUE(onMain);
}

TEST(SimDispatcher, TurnObserversRunAfterEachMainTask) {
  SimDispatcher d;
  std::vector<std::string> order;
  d.addTurnObserver([&] { order.push_back("turn"); });
  d.main().async([&] {
    order.push_back("task");
    d.main().async([&] { order.push_back("posted"); });
  });
  d.runUntilIdle();
  // Only the first four entries are compared. They show an observer turn after each main task,
  // including a task posted from inside another.
  ASSERT_GE(order.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(order.begin(), order.begin() + 4),
            (std::vector<std::string>{"task", "turn", "posted", "turn"}));
}

TEST(ThreadDispatcher, RunsWorkOnThreadsAndReturnsToMain) {
  plat::ThreadDispatcher d(2);
  std::atomic<int> sum{0};
  auto g = d.group();
  for (int i = 1; i <= 10; ++i) {
    g->enter();
    d.global().async([&, i, g] {
      sum += i;
      g->leave();
    });
  }
  bool notifiedOnMain = false;
  g->notify(d.main(), [&] {
    notifiedOnMain = d.isMainThread();
    // Quitting from the notify ends runMain so the test can return.
    d.quit();
  });
  d.runMain();
  // The ten blocks add 1 through 10, which is 55.
  EXPECT_EQ(sum.load(), 55);
  EXPECT_TRUE(notifiedOnMain);
}

TEST(ThreadDispatcher, SerialQueueKeepsOrderAndDelayedBlocksWait) {
  plat::ThreadDispatcher d(2);
  std::vector<int> seen;
  std::mutex mu;
  auto& q = d.serial("com.hxa.test");
  for (int i = 0; i < 50; ++i) {
    q.async([&, i] {
      // The pool threads write to seen, so the vector is guarded by the mutex.
      std::lock_guard lock(mu);
      seen.push_back(i);
    });
  }
  auto start = d.clock().steadyMs();
  std::int64_t elapsed = 0;
  auto cancelled = d.main().after(0.02, [&] { ADD_FAILURE() << "cancelled block ran"; });
  cancelled.cancel();
  d.main().after(0.05, [&] {
    elapsed = d.clock().steadyMs() - start;
    // Quit goes through q first, so it comes after the 50 blocks already queued there, then hops
    // back to main.
    q.async([&] { d.main().async([&] { d.quit(); }); });
  });
  d.runMain();
  std::lock_guard lock(mu);
  ASSERT_EQ(seen.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[i], i);
  // At least 50 ms of real time passed before the delayed block ran.
  EXPECT_GE(elapsed, 50);
}

TEST(ThreadDispatcher, SemaphoreTimesOutAndSignals) {
  plat::ThreadDispatcher d(2);
  auto sem = d.semaphore(0);
  EXPECT_FALSE(sem->wait(0.01));
  d.global().after(0.01, [sem] { sem->signal(); });
  EXPECT_TRUE(sem->wait(5));
}

// The threads of this process.
static std::size_t processThreads() {
  std::size_t n = 0;
  // /proc/self/task holds one entry per thread of the process.
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// A dispatcher starts no thread until work needs one. A pool grows while blocks wait for one
// another, to its size, so that blocks waiting for each other all run; blocks one after
// another reuse the threads started; the first delayed block starts the scheduler.
TEST(ThreadDispatcher, ThreadsStartWithTheWorkThatNeedsThem) {
  const std::size_t before = processThreads();
  plat::ThreadDispatcher d(3);
  d.serial("com.hxa.idle");
  // Creating a serial queue starts no thread.
  EXPECT_EQ(processThreads(), before);

  auto arrived = d.semaphore(0), go = d.semaphore(0);
  auto g = d.group();
  for (int i = 0; i < 3; ++i) {
    g->enter();
    // Each block signals arrival and then waits on go. All three can arrive before any go only if
    // three threads run them at once.
    d.global().async([arrived, go, g] {
      arrived->signal();
      go->wait(10);
      g->leave();
    });
  }
  int together = 0;
  // wait returns a bool, so this counts the arrivals seen within 10 s each.
  for (int i = 0; i < 3; ++i) together += arrived->wait(10) ? 1 : 0;
  EXPECT_EQ(together, 3);
  for (int i = 0; i < 3; ++i) go->signal();
  ASSERT_TRUE(g->wait(10));
  EXPECT_EQ(processThreads(), before + 3);

  for (int i = 0; i < 5; ++i) {
    g->enter();
    // Blocks posted one at a time after the last one finished reuse the three threads.
    d.global().async([g] { g->leave(); });
    ASSERT_TRUE(g->wait(10));
  }
  EXPECT_EQ(processThreads(), before + 3);

  d.main().after(0.001, [&] { d.quit(); });
  d.runMain();
  // The first delayed block adds exactly one scheduler thread.
  EXPECT_EQ(processThreads(), before + 4);
}
