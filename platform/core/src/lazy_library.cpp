/*
 * A process-wide hold on library opens. One thread sets the hold with a time limit. Other threads
 * that call awaitLibraryOpens block until it is released or the limit passes, and the holding
 * thread goes straight through.
 */
#include "plat/lazy_library.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace plat {

namespace {

std::mutex holdMu;
std::condition_variable holdCv;
bool held = false;
std::thread::id holder;
std::chrono::steady_clock::time_point heldUntil;
int waiting = 0;

}  // namespace

void holdLibraryOpens(std::chrono::milliseconds limit) {
  std::lock_guard lock(holdMu);
  held = true;
  holder = std::this_thread::get_id();
  // A later hold replaces the holder and the deadline.
  heldUntil = std::chrono::steady_clock::now() + limit;
}

void releaseLibraryOpens() {
  {
    std::lock_guard lock(holdMu);
    if (!held) return;
    held = false;
  }
  // Notified after the lock is released, so waiters wake without having to wait for the mutex.
  holdCv.notify_all();
}

void awaitLibraryOpens() {
  std::unique_lock lock(holdMu);
  // The holder returns at once and so never waits on its own hold.
  if (!held || holder == std::this_thread::get_id()) return;
  ++waiting;
  // Gives up at heldUntil even when the hold is still set.
  holdCv.wait_until(lock, heldUntil, [] { return !held; });
  --waiting;
}

int libraryOpensWaiting() {
  std::lock_guard lock(holdMu);
  return waiting;
}

}  // namespace plat
