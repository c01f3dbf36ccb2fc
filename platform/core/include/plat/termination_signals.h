#pragma once
// SIGTERM, SIGINT and SIGHUP as a request the main loop polls between turns, so the application's
// terminate event (and the save it runs) happens on the main thread. The signals are blocked
// in the calling thread; open it before any other thread starts so that every thread inherits
// the mask and none of them takes the signal.
#include <atomic>
#include <functional>
#include <thread>

namespace plat {

class TerminationSignals {
 public:
  TerminationSignals();
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  // True once for each signal that arrived since the last call.
  bool requested();
  // From now on a thread of its own takes each signal as it arrives and calls `wake` (from that
  // thread), so that a loop asleep for long notices it at once; requested() answers from it.
  // Without a function, the thread ends (before what `wake` uses goes).
  void wakeOnSignal(std::function<void()> wake);

 private:
  int fd_ = -1, stop_ = -1;
  std::atomic<int> pending_{0};
  std::thread watcher_;
};

}  // namespace plat
