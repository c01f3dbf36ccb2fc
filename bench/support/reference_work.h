#pragma once
// A fixed piece of main-thread-like work (strings made and formatted, sorted, hashed into a
// map, some arithmetic), timed in the benchmark's own run: the baseline of the figures that are
// times of their own (a longest turn, processor time, a wait). Such a time divided by this one
// leaves out most of what the machine's speed and load do to both, so the target is a ratio.
//
// ReferenceWork keeps every timing it took; a benchmark times it before and after its own work
// (and between rounds, where it has rounds) and takes the median.
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "summary.h"

namespace bench {

class ReferenceWork {
 public:
  // The clock of the figure it stands beside: this thread's CPU time (waiting costs none) for
  // processor time and main-loop turns, the monotonic clock for waits and launches.
  enum class Clock { ThreadCpu, Wall };
  explicit ReferenceWork(Clock clock = Clock::ThreadCpu) : clock_(clock) {}

  // Times the work `times` times on this thread.
  void measure(int times = 5) {
    for (int i = 0; i < times; ++i) {
      const double start = nowMs();
      sink_ = sink_ + once();
      samples_.push_back(nowMs() - start);
    }
  }
  // The median of every timing so far (measured now when there is none).
  double ms() {
    if (samples_.empty()) measure();
    std::vector<double> v = samples_;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }
  // "<name> / reference work" in the summary: ours beside the reference's time, within
  // `target` times it; the absolute figure is printed on the line too. True when within.
  // The targets were set from absolute limits with the work at about 10 ms (a limit of 50 ms is
  // 5x).
  bool summary(const std::string& name, double oursMs, double target) {
    const double ref = ms();
    std::printf("%s: %.2f ms, reference work %.2f ms, %.2fx (target <= %gx)\n", name.c_str(), oursMs, ref,
                ref > 0 ? oursMs / ref : 0, target);
    return summaryRatio(name + " / reference work", oursMs, ref, "ms", target);
  }

 private:
  double nowMs() const {
    timespec ts{};
    clock_gettime(clock_ == Clock::ThreadCpu ? CLOCK_THREAD_CPUTIME_ID : CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
  }
  // About 10 ms on the machines the benchmarks run on.
  static double once() {
    constexpr int kItems = 20000;
    std::vector<std::string> names;
    names.reserve(kItems);
    unsigned x = 12345;
    for (int i = 0; i < kItems; ++i) {
      x = x * 1103515245u + 12345u;
      names.push_back("第" + std::to_string(x % 100000) + "集 专辑 " + std::to_string(i));
    }
    std::sort(names.begin(), names.end());
    std::unordered_map<std::string, int> index;
    for (int i = 0; i < kItems; ++i) index[names[static_cast<std::size_t>(i)]] = i;
    double sum = 0;
    for (const auto& [name, i] : index) sum += std::sin(static_cast<double>(i)) * static_cast<double>(name.size());
    return sum;
  }

  Clock clock_;
  std::vector<double> samples_;
  volatile double sink_ = 0;
};

}  // namespace bench
