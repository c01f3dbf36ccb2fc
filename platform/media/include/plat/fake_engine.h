#pragma once
// A media engine for tests on the virtual clock. It keeps the engine contract (media_engine.h)
// and records every call. In automatic mode it answers like a real engine from a table of
// scripted sources: prepared after a latency, first output after start, position ticks every
// 250 ms, completion at the end, the whole-file cache of network sources. In manual mode it only
// delivers what the test emits. Either way the test may emit any event itself.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "plat/dispatch.h"
#include "plat/media_engine.h"

namespace plat {

struct FakeSource {
  std::int64_t durationMs = 10000;
  std::optional<std::int64_t> errorCode;  // prepare fails with this code
  double prepareLatency = 0.1;            // seconds of virtual time
  double firstOutputLatency = 0.05;
  double cacheLatency = 0.5;              // after Prepared, until the whole stream is cached; < 0: never
};

class FakeEngineFactory;

class FakeEngine final : public MediaEngine, public std::enable_shared_from_this<FakeEngine> {
 public:
  FakeEngine(Dispatcher& dispatcher, std::weak_ptr<FakeEngineFactory> factory, std::string traceId);
  ~FakeEngine() override;

  void configure(const EngineSettings& settings) override;
  void setListener(std::weak_ptr<EngineListener> listener) override;
  void setSource(std::string urlOrFile) override;
  void prepare() override;
  void start() override;
  void pause() override;
  void stop() override;
  void destroy() override;
  void seek(std::int64_t ms, SeekMode mode) override;
  void setRate(double rate) override;
  void setVolume(double linear) override;
  void setTitle(const std::string& title) override { title_ = title; }
  std::int64_t duration() const override;
  std::int64_t position() const override;
  std::string cacheFilePath(const std::string& url) const override;

  // Test aids.
  const std::vector<std::string>& calls() const { return calls_; }
  void clearCalls() { calls_.clear(); }
  const EngineSettings& settings() const { return settings_; }
  bool configured() const { return configured_; }
  const std::string& traceId() const { return traceId_; }
  const std::string& source() const { return source_; }
  const std::string& title() const { return title_; }
  EngineStatus status() const { return status_; }
  double rate() const { return rate_; }
  double volume() const { return volume_; }
  bool isDestroyed() const { return destroyed_; }

  // Scripted events: posted to the main loop, dropped when the source changes, the engine is
  // stopped or destroyed before they arrive.
  void emitEvent(int type);
  void emitStatus(EngineStatus status);
  void emitStringEvent(int type);
  void emitError(std::int64_t code);
  void emitPosition(std::int64_t ms);
  void emitBufferedPosition(std::int64_t ms);
  void emitLoadingProgress(int percent);
  // Prepared status and event 0, with the given duration.
  void emitPrepared(std::int64_t durationMs);
  // The source fails now (a stream cut while it plays): Error status and code, and from then on
  // position and duration read 0, as a failed engine's do (contract point 12).
  void failNow(std::int64_t code) { fail(code); }
  void setDuration(std::int64_t ms) { duration_ = ms; }
  void setPosition(std::int64_t ms);

 private:
  template <class F>
  void post(F&& deliver);
  void setStatus(EngineStatus s);
  void enterPrepared(std::int64_t durationMs);
  void fail(std::int64_t code);
  void complete();
  void startClock();
  void freezeClock();
  void cancelTimers();
  std::int64_t livePosition() const;
  void scheduleCompletion();
  std::optional<FakeSource> resolve(const std::string& source) const;
  bool automatic() const;

  Dispatcher& d_;
  std::weak_ptr<FakeEngineFactory> factory_;
  std::string traceId_;
  std::weak_ptr<EngineListener> listener_;
  EngineSettings settings_;
  bool configured_ = false;
  std::string source_;
  std::string title_;
  std::vector<std::string> calls_;
  EngineStatus status_ = EngineStatus::Idle;
  std::uint64_t gen_ = 0;
  int depth_ = 0;
  bool destroyed_ = false;
  bool firstOutputDone_ = false;
  double rate_ = 1.0;
  double volume_ = 1.0;
  std::int64_t duration_ = 0;
  std::int64_t basePos_ = 0;      // position when the clock last started or was set
  std::int64_t baseTimeMs_ = 0;   // virtual time of basePos_
  bool running_ = false;          // position advances with the virtual clock
  TimerPtr ticker_;
  Cancel completion_, firstOutput_;
};

class FakeEngineFactory final : public MediaEngineFactory, public std::enable_shared_from_this<FakeEngineFactory> {
 public:
  static std::shared_ptr<FakeEngineFactory> create(Dispatcher& dispatcher);
  explicit FakeEngineFactory(Dispatcher& dispatcher) : d_(dispatcher) {}

  void setConsoleLogging(bool on) override { consoleLogging_ = on; }
  MediaEnginePtr create(const std::string& traceId) override;
  MediaEnginePtr liveEngine() const override;

  // Scripted sources for automatic mode; keys are the exact source texts.
  void addSource(const std::string& source, FakeSource answer) { sources_[source] = answer; }
  std::optional<FakeSource> sourceFor(const std::string& source) const;
  void setAutomatic(bool on) { automatic_ = on; }
  bool automatic() const { return automatic_; }
  // A local media file the fake engine can "play" (its duration is written inside).
  static void writeMediaFile(const std::string& path, std::int64_t durationMs);

  std::shared_ptr<FakeEngine> current() const { return current_.lock(); }
  int createdCount() const { return created_; }
  bool consoleLogging() const { return consoleLogging_; }

 private:
  Dispatcher& d_;
  std::map<std::string, FakeSource> sources_;
  bool automatic_ = true;
  bool consoleLogging_ = true;
  int created_ = 0;
  std::weak_ptr<FakeEngine> current_;
};

}  // namespace plat
