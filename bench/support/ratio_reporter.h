#pragma once
// The console reporter of the benchmarks built on google-benchmark: it keeps each benchmark's
// adjusted real time and counters so that the program can print its ratios after the run,
// and prints the table of "<ours>/<work>" beside "plain/<work>" pairs.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "summary.h"

namespace bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.run_type != Run::RT_Iteration) continue;
      times_[r.benchmark_name()] = r.GetAdjustedRealTime();
      for (const auto& [name, c] : r.counters) counters_[name] = c.value;
    }
  }
  // The time of the first benchmark whose name starts with `prefix` (0 when none ran).
  double time(const std::string& prefix) const {
    for (const auto& [name, t] : times_)
      if (name.rfind(prefix, 0) == 0) return t;
    return 0;
  }
  // "<what>: <ours> ms / <base> ms = <ratio>x (target <= <target>x)" for the benchmarks named
  // by the two prefixes, times in milliseconds with `decimals` places; nothing unless both ran.
  void printRatio(const std::string& what, const std::string& ours, const std::string& base, double target,
                  int decimals = 3) const {
    const double o = time(ours), b = time(base);
    if (o > 0 && b > 0) {
      std::printf("%s: %.*f ms / %.*f ms = %.2fx (target <= %gx)\n", what.c_str(), decimals, o, decimals, b, o / b, target);
      summaryRatio(what, o, b, "ms", target);
    }
  }
  double counter(const std::string& name) const {
    auto it = counters_.find(name);
    return it == counters_.end() ? 0 : it->second;
  }
  // One line per work whose "<ours>/<work>" and "plain/<work>" both ran: both times (in
  // microseconds), their ratio and whether it stays within `maxRatio` (and ours within
  // `maxUs`). True when every line does.
  bool pairTable(const char* column, const std::string& ours, const std::vector<std::string>& works, double maxRatio,
                 double maxUs = std::numeric_limits<double>::infinity()) const {
    bool ok = true;
    std::printf("\n%-16s %12s %12s %8s\n", column, (ours + " (us)").c_str(), "plain (us)", "ratio");
    for (const auto& w : works) {
      auto s = times_.find(ours + "/" + w);
      auto p = times_.find("plain/" + w);
      if (s == times_.end() || p == times_.end()) continue;
      const double ratio = s->second / p->second;
      const bool pass = ratio <= maxRatio && s->second <= maxUs;
      ok = ok && pass;
      std::printf("%-16s %12.1f %12.1f %7.2fx %s\n", w.c_str(), s->second, p->second, ratio, pass ? "ok" : "OVER TARGET");
      summaryRatio(column + (" " + w), s->second, p->second, "us", maxRatio);
      if (maxUs < std::numeric_limits<double>::infinity()) summaryValue(column + (" " + w) + ", ours", s->second, "us", maxUs);
    }
    return ok;
  }

 private:
  std::map<std::string, double> times_, counters_;
};

}  // namespace bench
