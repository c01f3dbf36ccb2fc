#include "plat/termination_signals.h"

#include <poll.h>
#include <cerrno>
#include <cstdint>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace plat {

TerminationSignals::TerminationSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  // The terminal the app was started from closing ends it the same way.
  sigaddset(&set, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  fd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
}

TerminationSignals::~TerminationSignals() {
  wakeOnSignal(nullptr);
  if (fd_ >= 0) close(fd_);
}

bool TerminationSignals::requested() {
  if (watcher_.joinable()) {
    // Taken by the watcher: one answer for each.
    int n = pending_.load();
    while (n > 0 && !pending_.compare_exchange_weak(n, n - 1)) {
    }
    return n > 0;
  }
  if (fd_ < 0) return false;
  signalfd_siginfo info;
  return read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info);
}

void TerminationSignals::wakeOnSignal(std::function<void()> wake) {
  if (watcher_.joinable()) {
    // The watcher ends; signals it took and nobody asked for yet stay pending.
    const std::uint64_t one = 1;
    (void)!write(stop_, &one, sizeof one);
    watcher_.join();
    close(stop_);
    stop_ = -1;
    for (int n = pending_.exchange(0); n > 0; --n) raise(SIGTERM);
  }
  if (fd_ < 0 || !wake) return;
  stop_ = eventfd(0, EFD_CLOEXEC);
  if (stop_ < 0) return;
  // The thread inherits the blocked signals: it takes them only through the descriptor.
  watcher_ = std::thread([this, wake = std::move(wake)] {
    for (;;) {
      pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_, POLLIN, 0}};
      if (poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      signalfd_siginfo info;
      if (read(fd_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
      ++pending_;
      wake();
    }
  });
}

}  // namespace plat
