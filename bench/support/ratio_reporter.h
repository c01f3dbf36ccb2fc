#pragma once
// The console reporter of the benchmarks built on google-benchmark: it keeps each benchmark's
// adjusted real time and counters so that the program can print its ratios after the run,
// and prints the table of "<ours>/<work>" beside "plain/<work>" pairs.
//
// A program may run its benchmarks in rounds (runRounds): each round runs the two sides of a
// ratio back to back, and the ratio printed is the median of the rounds' ratios. The machine's
// speed drifts over seconds; a ratio taken within a round leaves that drift out, where one side
// measured whole before the other does not.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "reference_work.h"
#include "summary.h"

namespace bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const auto& r : runs) {
      if (r.run_type != Run::RT_Iteration) continue;
      rounds_[r.benchmark_name()].push_back(r.GetAdjustedRealTime());
      for (const auto& [name, c] : r.counters) counters_[name] = c.value;
    }
  }
  // Runs the benchmarks whose names match `spec` (a regular expression) `rounds` times over.
  void runRounds(const std::string& spec, int rounds) {
    for (int i = 0; i < rounds; ++i) benchmark::RunSpecifiedBenchmarks(this, spec);
  }
  // The time of the first benchmark whose name starts with `prefix` (0 when none ran): the
  // median of its rounds when it ran in several.
  double time(const std::string& prefix) const {
    const auto* rounds = roundsOf(prefix);
    return rounds ? median(*rounds) : 0;
  }
  // "<what>: <ours> ms / <base> ms = <ratio>x (target <= <target>x)" for the benchmarks named
  // by the two prefixes, times in milliseconds with `decimals` places; nothing unless both ran.
  void printRatio(const std::string& what, const std::string& ours, const std::string& base, double target,
                  int decimals = 3) const {
    const double o = time(ours), b = time(base);
    if (o > 0 && b > 0) {
      // Ran in rounds: the median of the rounds' ratios, given as the base's median times it.
      const auto& os = *roundsOf(ours);
      const auto& bs = *roundsOf(base);
      const double ratio = ratioOf(os, bs);
      if (os.size() == bs.size() && os.size() > 1)
        std::printf("%s: median of %zu rounds' ratios, base %.*f ms\n", what.c_str(), os.size(), decimals, b);
      std::printf("%s: %.*f ms / %.*f ms = %.2fx (target <= %gx)\n", what.c_str(), decimals, b * ratio, decimals, b,
                  ratio, target);
      summaryRatio(what, b * ratio, b, "ms", target);
    }
  }
  double counter(const std::string& name) const {
    auto it = counters_.find(name);
    return it == counters_.end() ? 0 : it->second;
  }
  // One line per work whose "<ours>/<work>" and "plain/<work>" both ran: both times (in
  // microseconds, medians of the rounds when they ran in several), their ratio and whether it
  // stays within `maxRatio` (and, with a reference, ours within `maxTimesReference` times the
  // reference work). True when every line does.
  bool pairTable(const char* column, const std::string& ours, const std::vector<std::string>& works, double maxRatio,
                 ReferenceWork* reference = nullptr, double maxTimesReference = 0) const {
    bool ok = true;
    std::printf("\n%-16s %12s %12s %8s\n", column, (ours + " (us)").c_str(), "plain (us)", "ratio");
    for (const auto& w : works) {
      const auto* s = roundsNamed(ours + "/" + w);
      const auto* p = roundsNamed("plain/" + w);
      if (!s || !p) continue;
      // Ran in rounds: the median of the rounds' ratios, ours given as the plain median times it.
      const double plainUs = median(*p);
      const double ratio = ratioOf(*s, *p);
      const double oursUs = plainUs * ratio;
      const bool pass = ratio <= maxRatio && (!reference || oursUs / 1000 <= maxTimesReference * reference->ms());
      ok = ok && pass;
      std::printf("%-16s %12.1f %12.1f %7.2fx %s\n", w.c_str(), oursUs, plainUs, ratio, pass ? "ok" : "OVER TARGET");
      summaryRatio(column + (" " + w), oursUs, plainUs, "us", maxRatio);
      if (reference) reference->summary(column + (" " + w) + ", ours", oursUs / 1000, maxTimesReference);
    }
    return ok;
  }

 private:
  static double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
  }
  // Ours over the base: the median of the rounds' ratios when both ran in the same rounds, else
  // the ratio of their medians.
  static double ratioOf(const std::vector<double>& ours, const std::vector<double>& base) {
    if (ours.size() != base.size() || ours.size() < 2) return median(ours) / median(base);
    std::vector<double> ratios;
    for (std::size_t i = 0; i < ours.size(); ++i) ratios.push_back(ours[i] / base[i]);
    return median(ratios);
  }
  // The rounds of the benchmark called `name`, or `name` with its arguments ("<name>/...").
  const std::vector<double>* roundsNamed(const std::string& name) const {
    if (auto it = rounds_.find(name); it != rounds_.end()) return &it->second;
    return roundsOf(name + "/");
  }
  const std::vector<double>* roundsOf(const std::string& prefix) const {
    for (const auto& [name, t] : rounds_)
      if (name.rfind(prefix, 0) == 0) return &t;
    return nullptr;
  }

  std::map<std::string, double> counters_;
  std::map<std::string, std::vector<double>> rounds_;
};

}  // namespace bench
