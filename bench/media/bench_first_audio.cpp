// Tap-to-first-audio: from prepare() to the engine's first-output event on a loopback URL,
// beside the mpv command line (mpv --ao=null, without scripts, the same URL, until it opens its
// audio output) in the same run. Prints both medians and their ratio (target ≤ 1.2), and the
// engine's time including its creation, since the command line's includes its process start.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "media_fixture.h"
#include "plat/mpv_engine.h"
#include "plat/thread_dispatcher.h"
#include "../support/summary.h"

// The process environment, handed to posix_spawnp so mpv runs with the same variables as the
// benchmark.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// State the three benchmarks share: one loopback server holding the WAV that makeWav(10.0) builds,
// its URL, and each benchmark's milliseconds per iteration, which main turns into medians after
// all runs.
struct World {
  media_test::LoopbackServer server;
  std::string url;
  std::vector<double> engineMs, createdMs, cliMs;
  World() {
    server.serve("/ten.wav", media_test::makeWav(10.0));
    url = server.url("/ten.wav");
  }
};

// Points at main's World only between its construction and the end of the benchmark runs; the
// benchmark functions dereference it, so they must run inside that span.
World* world = nullptr;

// Drives one engine from prepare to first output: the prepared event starts playback, the
// first-output event ends firstAudio's wait, and any error ends it as a failure. engine is not
// owned here.
struct FirstAudio : plat::EngineListener {
  plat::MediaEngine* engine = nullptr;
  bool done = false;
  bool failed = false;
  void onEvent(int type) override {
    if (type == plat::engine_event::kPrepared) engine->start();
    if (type == plat::engine_event::kFirstOutput) done = true;
  }
  void onError(std::int64_t) override { failed = true; }
};

// withCreation: the clock also covers making the engine (mpv_create and mpv_initialize).
void firstAudio(benchmark::State& state, bool withCreation, std::vector<double>& samples) {
  // The wait loop below pumps this dispatcher's main queue on the benchmark thread until the
  // listener reports first output or failure.
  plat::ThreadDispatcher dispatcher(1);
  for (auto _ : state) {
    // tc is taken before the engine exists so withCreation can start the clock there; otherwise t0
    // comes after setListener, and only setSource, prepare and the wait are timed.
    auto tc = Clock::now();
    auto engine = plat::makeMpvEngine(dispatcher, {"null", {}});
    auto listener = std::make_shared<FirstAudio>();
    listener->engine = engine.get();
    engine->setListener(listener);
    const auto t0 = withCreation ? tc : Clock::now();
    engine->setSource(world->url);
    engine->prepare();
    // A ten-second cap per iteration, so a stalled engine cannot hang the run; a timeout leaves
    // done false.
    const auto deadline = t0 + std::chrono::seconds(10);
    while (!listener->done && !listener->failed && Clock::now() < deadline) dispatcher.runMainOnce(0.001);
    // Read after the loop, so the last pumped turn is inside the figure.
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    // A failure and a timeout both land here; the benchmark stops without recording a sample, so
    // samples holds only completed runs.
    if (!listener->done) {
      state.SkipWithError("no first output");
      break;
    }
    // With UseManualTime this is the reported time, in seconds: 12.5 ms is passed as 0.0125.
    state.SetIterationTime(ms / 1000.0);
    samples.push_back(ms);
    // After the sample is taken, so teardown is outside the timed span.
    engine->destroy();
  }
}

// The two variants differ only in where the clock starts, and each fills its own vector.
void BM_EngineFirstAudio(benchmark::State& state) { firstAudio(state, false, world->engineMs); }
void BM_EngineCreatedAndFirstAudio(benchmark::State& state) { firstAudio(state, true, world->createdMs); }

// Starts mpv and stops the clock at its "AO:" line, printed when its audio output opens.
void BM_MpvCommandLine(benchmark::State& state) {
  for (auto _ : state) {
    // mpv's stdout and stderr both go to the pipe's write end, and the child closes its copy of
    // the read end.
    int fds[2];
    if (pipe(fds) != 0) {
      state.SkipWithError("pipe");
      break;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::string url = world->url;
    const char* argv[] = {"mpv", "--no-config", "--ao=null", "--no-video", "--ytdl=no", "--load-scripts=no", "--msg-level=all=info", url.c_str(), nullptr};
    pid_t pid = -1;
    // Before posix_spawnp, so the process start counts, as it does for the engine's creation
    // variant.
    const auto t0 = Clock::now();
    int rc = posix_spawnp(&pid, "mpv", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent drops its write end; once mpv exits and its copies close, fgets sees end of file
    // instead of blocking.
    close(fds[1]);
    if (rc != 0) {
      close(fds[0]);
      state.SkipWithError("mpv is not installed");
      break;
    }
    FILE* out = fdopen(fds[0], "r");
    char line[512];
    bool seen = false;
    while (!seen && fgets(line, sizeof line, out)) seen = std::string(line).find("AO:") != std::string::npos;
    // The clock stops before the kill, so mpv's shutdown is not timed.
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    // The read end is closed after the signal, so an mpv still writing cannot block on a full
    // pipe; waitpid then reaps it before the next iteration.
    kill(pid, SIGTERM);
    fclose(out);
    waitpid(pid, nullptr, 0);
    if (!seen) {
      state.SkipWithError("mpv opened no audio output");
      break;
    }
    state.SetIterationTime(ms / 1000.0);
    world->cliMs.push_back(ms);
  }
}

BENCHMARK(BM_EngineFirstAudio)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineCreatedAndFirstAudio)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MpvCommandLine)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

// Takes a copy and returns 0 on empty, which main's cli > 0 guards rely on. Example: {3, 1, 2, 4}
// sorts to 1 2 3 4 and gives (2 + 3) / 2 = 2.5; {5, 1, 9} gives 5.
double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Built before Initialize, so the server is serving before any benchmark runs; world is cleared
  // before w is destroyed.
  World w;
  world = &w;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const double engine = median(w.engineMs);
  const double created = median(w.createdMs);
  const double cli = median(w.cliMs);
  // A ratio of 0 means no mpv samples, for instance when mpv could not be started.
  std::printf("tap-to-first-audio median: engine %.1f ms, mpv command line %.1f ms, ratio %.2f (target <= 1.2)\n",
              engine, cli, cli > 0 ? engine / cli : 0.0);
  bench::summaryRatio("tap to first audio: engine / mpv command line", engine, cli, "ms", 1.2);
  std::printf("with the engine's creation: %.1f ms, ratio %.2f (the command line includes its process start)\n", created,
              cli > 0 ? created / cli : 0.0);
  world = nullptr;
  return 0;
}
