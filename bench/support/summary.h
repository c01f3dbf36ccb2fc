#pragma once
// The figures of a benchmark for the summary table that scripts/bench.sh prints after all
// benchmarks ran: one tab-separated line per figure, starting with "@summary".
//   ratio figures:     ours / baseline, within `target` times
//   absolute figures:  ours alone (no baseline), at most `target` in its unit
#include <cstdio>
#include <string>

namespace bench {

// Prints the line and returns whether the figure is within its target.
inline bool summaryRatio(const std::string& name, double ours, double baseline, const std::string& unit, double target) {
  const double ratio = baseline > 0 ? ours / baseline : 0;
  const bool ok = baseline > 0 && ratio <= target;
  std::printf("@summary\t%s\t%.3f %s\t%.3f %s\t%.2fx\t<= %gx\t%s\n", name.c_str(), ours, unit.c_str(), baseline,
              unit.c_str(), ratio, target, ok ? "ok" : "OVER");
  std::fflush(stdout);
  return ok;
}

inline bool summaryValue(const std::string& name, double ours, const std::string& unit, double target) {
  const bool ok = ours <= target;
  std::printf("@summary\t%s\t%.3f %s\t-\t-\t<= %g %s\t%s\n", name.c_str(), ours, unit.c_str(), target, unit.c_str(),
              ok ? "ok" : "OVER");
  std::fflush(stdout);
  return ok;
}

}  // namespace bench
