// Start-up of the stand-in service: start on a free port and answer the first mirror request.
// The target is under one second; "budget_ratio" is the measured time over that second.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>

#include "service/stand_in_service.h"

namespace {

void BM_StartAndFirstMirrorAnswer(benchmark::State& state) {
  double total = 0;
  for (auto _ : state) {
    const auto begin = std::chrono::steady_clock::now();
    vexo::service::StandInService svc;
    svc.start();
    httplib::Client c("127.0.0.1", svc.port());
    auto r = c.Get("/m1/qzrwm/1.1.1.json");
    benchmark::DoNotOptimize(r);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    state.PauseTiming();
    svc.stop();
    state.ResumeTiming();
  }
  state.counters["budget_ratio"] = total / static_cast<double>(state.iterations()) / 1.0;
}
BENCHMARK(BM_StartAndFirstMirrorAnswer)->Unit(benchmark::kMillisecond)->Iterations(10);

// For comparison: the same with a 2048-bit key pair.
void BM_StartAndFirstMirrorAnswer2048(benchmark::State& state) {
  for (auto _ : state) {
    vexo::service::Options options;
    options.rsaBits = 2048;
    vexo::service::StandInService svc(options);
    svc.start();
    httplib::Client c("127.0.0.1", svc.port());
    benchmark::DoNotOptimize(c.Get("/m1/qzrwm/1.1.1.json"));
    state.PauseTiming();
    svc.stop();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartAndFirstMirrorAnswer2048)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
