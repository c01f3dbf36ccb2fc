/*
 * A scripted media engine and its factory for tests, driven by the dispatcher's main queue and
 * clock instead of a decoder. The factory keeps at most one live engine and answers each source
 * from its scripts, from a network error for an unscripted address, or from a small text media
 * file read on disk. The engine walks the statuses Initialized, Prepared, Started, Paused,
 * Completed, Stopped or Error, records every call by name in calls_, and delivers all listener
 * callbacks asynchronously through post(). A generation counter, bumped by prepare(), stop() and
 * destroy(), drops every callback and timer that belongs to an earlier run. When the factory is
 * not automatic, nothing happens after prepare() or start() until a test calls the emit helpers.
 */
#include "plat/fake_engine.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace plat {

namespace fs = std::filesystem;

namespace {
// Every media file written by writeMediaFile starts with this prefix, and resolve() rejects a file
// whose first line does not.
constexpr std::string_view kMediaMagic = "fake-media duration=";

std::string fmt(double v) {
  std::ostringstream os;
  os << v;
  return os.str();
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Factory

std::shared_ptr<FakeEngineFactory> FakeEngineFactory::create(Dispatcher& dispatcher) {
  return std::make_shared<FakeEngineFactory>(dispatcher);
}

MediaEnginePtr FakeEngineFactory::create(const std::string& traceId) {
  // Making a new engine destroys the previous one if it is still alive, so liveEngine() can only
  // return the latest engine.
  if (auto old = current_.lock()) old->destroy();
  auto engine = std::make_shared<FakeEngine>(d_, weak_from_this(), traceId);
  current_ = engine;
  ++created_;
  return engine;
}

MediaEnginePtr FakeEngineFactory::liveEngine() const {
  auto e = current_.lock();
  return e && !e->isDestroyed() ? e : nullptr;
}

std::optional<FakeSource> FakeEngineFactory::sourceFor(const std::string& source) const {
  auto it = sources_.find(source);
  if (it == sources_.end()) return std::nullopt;
  return it->second;
}

// Parent directory errors are ignored; a duration of 1500 writes the single line "fake-media
// duration=1500".
void FakeEngineFactory::writeMediaFile(const std::string& path, std::int64_t durationMs) {
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << kMediaMagic << durationMs << "\n";
}

// ---------------------------------------------------------------------------------------------
// Engine

FakeEngine::FakeEngine(Dispatcher& dispatcher, std::weak_ptr<FakeEngineFactory> factory, std::string traceId)
    : d_(dispatcher), factory_(std::move(factory)), traceId_(std::move(traceId)) {}

FakeEngine::~FakeEngine() { cancelTimers(); }

// Once the factory is gone, the engine behaves as an automatic one.
bool FakeEngine::automatic() const {
  auto f = factory_.lock();
  return !f || f->automatic();
}

// The generation is captured now, so a delivery queued before prepare(), stop() or destroy() is
// dropped. A delivery is also dropped when the listener has gone, and depth_ counts the callbacks
// currently running.
template <class F>
void FakeEngine::post(F&& deliver) {
  std::weak_ptr<FakeEngine> weak = weak_from_this();
  const auto gen = gen_;
  d_.main().async([weak, gen, deliver = std::forward<F>(deliver)]() mutable {
    auto self = weak.lock();
    if (!self || self->destroyed_ || self->gen_ != gen) return;
    auto listener = self->listener_.lock();
    if (!listener) return;
    ++self->depth_;
    deliver(*listener);
    --self->depth_;
  });
}

void FakeEngine::configure(const EngineSettings& settings) {
  calls_.push_back("configure");
  settings_ = settings;
  configured_ = true;
}

void FakeEngine::setListener(std::weak_ptr<EngineListener> listener) {
  calls_.push_back("setListener");
  listener_ = std::move(listener);
}

void FakeEngine::setSource(std::string urlOrFile) {
  calls_.push_back("setSource(" + urlOrFile + ")");
  if (destroyed_) return;
  source_ = std::move(urlOrFile);
}

// Every path returns a value, so prepare() dereferences the answer without a check. A scripted
// source wins over the network rule and the file reading.
std::optional<FakeSource> FakeEngine::resolve(const std::string& source) const {
  if (auto f = factory_.lock()) {
    if (auto s = f->sourceFor(source)) return s;
  }
  if (media::isNetworkSource(source)) {
    FakeSource s;
    s.errorCode = kErrorNetwork;
    return s;
  }
  // A local file: a media file written by writeMediaFile (or a cache file of this fake).
  std::ifstream in(media::localPathOf(source), std::ios::binary);
  FakeSource s;
  // -1 turns off the caching step, which prepare() runs only for network sources with a latency of
  // zero or more.
  s.cacheLatency = -1;
  if (!in) {
    s.errorCode = kErrorFileNotFound;
    return s;
  }
  std::string line;
  std::getline(in, line);
  if (line.rfind(kMediaMagic, 0) != 0) {
    s.errorCode = kErrorFormat;
    return s;
  }
  // The digits after the prefix are the duration: "fake-media duration=2000" gives 2000 ms.
  s.durationMs = std::atoll(line.c_str() + kMediaMagic.size());
  return s;
}

// Resets position, duration and the first-output flag, so the next start() emits first output
// again. An empty source fails at once even when the factory is not automatic.
void FakeEngine::prepare() {
  calls_.push_back("prepare");
  if (destroyed_) return;
  ++gen_;
  cancelTimers();
  running_ = false;
  basePos_ = 0;
  duration_ = 0;
  firstOutputDone_ = false;
  status_ = EngineStatus::Initialized;
  if (source_.empty()) {
    fail(kErrorEmptySource);
    return;
  }
  // A non-automatic engine stays Initialized until a test calls emitPrepared().
  if (!automatic()) return;
  auto answer = resolve(source_);
  std::weak_ptr<FakeEngine> weak = weak_from_this();
  const auto gen = gen_;
  const bool network = media::isNetworkSource(source_);
  d_.main().after(answer->prepareLatency, [weak, gen, answer = *answer, network] {
    auto self = weak.lock();
    if (!self || self->destroyed_ || self->gen_ != gen) return;
    if (answer.errorCode) {
      self->fail(*answer.errorCode);
      return;
    }
    self->enterPrepared(answer.durationMs);
    // A local file counts as fully buffered at once; a network source starts with nothing
    // buffered.
    if (self->listener_.lock()) self->emitBufferedPosition(network ? 0 : answer.durationMs);
    if (!network || answer.cacheLatency < 0) return;
    self->d_.main().after(answer.cacheLatency, [weak, gen, answer] {
      auto me = weak.lock();
      if (!me || me->destroyed_ || me->gen_ != gen) return;
      const auto& cache = me->settings_.cache;
      // Skipped when caching is off, has no folder, or the video is longer than the cache's
      // maxDuration. The file is written and the cap enforced only if it does not exist yet, but
      // the buffered and wholly-cached events are emitted either way.
      if (!cache.enable || cache.path.empty() || answer.durationMs > cache.maxDuration) return;
      auto path = me->cacheFilePath(me->source_);
      if (!fs::exists(path)) {
        FakeEngineFactory::writeMediaFile(path, answer.durationMs);
        media::enforceCacheCap(cache.path, media::cacheCapBytes(cache.maxSizeMB), path);
      }
      me->emitBufferedPosition(answer.durationMs);
      me->emitStringEvent(kStringEventWhollyCached);
    });
  });
}

void FakeEngine::enterPrepared(std::int64_t durationMs) {
  duration_ = durationMs;
  basePos_ = 0;
  status_ = EngineStatus::Prepared;
  // Status first, then the prepared event, in the order they were queued.
  post([](EngineListener& l) { l.onStatus(EngineStatus::Prepared); });
  post([](EngineListener& l) { l.onEvent(engine_event::kPrepared); });
}

void FakeEngine::emitPrepared(std::int64_t durationMs) { enterPrepared(durationMs); }

void FakeEngine::fail(std::int64_t code) {
  cancelTimers();
  running_ = false;
  basePos_ = 0;
  duration_ = 0;
  status_ = EngineStatus::Error;
  post([](EngineListener& l) { l.onStatus(EngineStatus::Error); });
  post([code](EngineListener& l) { l.onError(code); });
}

void FakeEngine::setStatus(EngineStatus s) {
  status_ = s;
  post([s](EngineListener& l) { l.onStatus(s); });
}

// Example: base 1000 ms, 500 ms elapsed at rate 2 gives 2000; with a duration of 1800 the result
// is capped at 1800.
std::int64_t FakeEngine::livePosition() const {
  if (!running_) return basePos_;
  double elapsed = static_cast<double>(d_.clock().steadyMs() - baseTimeMs_) * rate_;
  return std::min<std::int64_t>(duration_, basePos_ + static_cast<std::int64_t>(std::llround(elapsed)));
}

// Rebasing at the current live position keeps time continuous when the rate changes or playback
// resumes.
void FakeEngine::startClock() {
  basePos_ = livePosition();
  baseTimeMs_ = d_.clock().steadyMs();
  running_ = true;
}

void FakeEngine::freezeClock() {
  basePos_ = livePosition();
  running_ = false;
}

void FakeEngine::cancelTimers() {
  if (ticker_) ticker_->invalidate();
  ticker_.reset();
  completion_.cancel();
  firstOutput_.cancel();
}

// Example: duration 10000 ms, position 4000 ms, rate 2 gives (6000 / 1000) / 2 = 3 seconds.
void FakeEngine::scheduleCompletion() {
  completion_.cancel();
  if (!automatic() || !running_) return;
  double seconds = static_cast<double>(std::max<std::int64_t>(0, duration_ - livePosition())) / 1000.0 / rate_;
  std::weak_ptr<FakeEngine> weak = weak_from_this();
  const auto gen = gen_;
  completion_ = d_.main().after(seconds, [weak, gen] {
    auto self = weak.lock();
    // Fires only while still Started, so a pause or seek that happened after scheduling wins.
    if (!self || self->destroyed_ || self->gen_ != gen || self->status_ != EngineStatus::Started) return;
    self->complete();
  });
}

void FakeEngine::complete() {
  cancelTimers();
  running_ = false;
  basePos_ = duration_;
  setStatus(EngineStatus::Completed);
  post([](EngineListener& l) { l.onEvent(engine_event::kCompleted); });
}

// Only Prepared, Paused and Completed can start; Completed restarts from zero.
void FakeEngine::start() {
  calls_.push_back("start");
  if (destroyed_) return;
  switch (status_) {
    case EngineStatus::Prepared:
    case EngineStatus::Paused:
      break;
    case EngineStatus::Completed:
      basePos_ = 0;
      break;
    default:
      return;  // nothing prepared, already playing, stopped or failed
  }
  startClock();
  setStatus(EngineStatus::Started);
  if (!automatic()) return;
  std::weak_ptr<FakeEngine> weak = weak_from_this();
  const auto gen = gen_;
  // First output is reported once per prepare; prepare() and stop() clear the flag again.
  if (!firstOutputDone_) {
    firstOutputDone_ = true;
    auto answer = resolve(source_);
    firstOutput_ = d_.main().after(answer ? answer->firstOutputLatency : 0.0, [weak, gen] {
      auto self = weak.lock();
      if (!self || self->destroyed_ || self->gen_ != gen) return;
      self->post([](EngineListener& l) { l.onEvent(engine_event::kFirstOutput); });
    });
  }
  // While running, the position is reported every quarter second.
  ticker_ = d_.timer(0.25, true, [weak, gen] {
    auto self = weak.lock();
    if (!self || self->destroyed_ || self->gen_ != gen || !self->running_) return;
    self->emitPosition(self->livePosition());
  });
  scheduleCompletion();
}

// Only a Started engine pauses; the clock freezes at the current live position.
void FakeEngine::pause() {
  calls_.push_back("pause");
  if (destroyed_ || status_ != EngineStatus::Started) return;
  freezeClock();
  if (ticker_) ticker_->invalidate();
  ticker_.reset();
  completion_.cancel();
  setStatus(EngineStatus::Paused);
}

void FakeEngine::stop() {
  calls_.push_back("stop");
  if (destroyed_) return;
  ++gen_;
  cancelTimers();
  running_ = false;
  basePos_ = 0;
  duration_ = 0;
  firstOutputDone_ = false;
  // An Idle engine stays Idle and posts no status.
  if (status_ == EngineStatus::Idle) return;
  setStatus(EngineStatus::Stopped);
}

// Becomes Idle without notifying anyone; later calls are still recorded but change nothing.
void FakeEngine::destroy() {
  calls_.push_back("destroy");
  if (destroyed_) return;
  destroyed_ = true;
  ++gen_;
  cancelTimers();
  running_ = false;
  basePos_ = 0;
  duration_ = 0;
  status_ = EngineStatus::Idle;
}

void FakeEngine::seek(std::int64_t ms, SeekMode mode) {
  calls_.push_back("seek(" + std::to_string(ms) + (mode == SeekMode::Exact ? ",exact)" : ",fast)"));
  if (destroyed_) return;
  switch (status_) {
    case EngineStatus::Prepared:
    case EngineStatus::Started:
    case EngineStatus::Paused:
    case EngineStatus::Completed:
      break;
    default:
      return;
  }
  // Example: duration 5000 with a seek to 7000 clamps to 5000, which completes the playback.
  std::int64_t target = std::clamp<std::int64_t>(ms, 0, duration_);
  // The duration check keeps a zero-length source from completing on seek(0).
  if (duration_ > 0 && target >= duration_) {
    complete();
    return;
  }
  // Seeking back from the end leaves the engine Paused, not playing.
  if (status_ == EngineStatus::Completed) setStatus(EngineStatus::Paused);
  basePos_ = target;
  baseTimeMs_ = d_.clock().steadyMs();
  emitPosition(target);
  scheduleCompletion();
}

void FakeEngine::setRate(double rate) {
  calls_.push_back("setRate(" + fmt(rate) + ")");
  if (running_) startClock();  // keep the position continuous across the change
  rate_ = media::clampRate(rate);
  scheduleCompletion();
}

void FakeEngine::setVolume(double linear) {
  calls_.push_back("setVolume(" + fmt(linear) + ")");
  volume_ = media::clampVolume(linear);
}

// A destroyed engine reports zero, even though its fields were already reset.
std::int64_t FakeEngine::duration() const {
  if (destroyed_) return 0;
  return duration_;
}

std::int64_t FakeEngine::position() const {
  if (destroyed_) return 0;
  return livePosition();
}

std::string FakeEngine::cacheFilePath(const std::string& url) const {
  return media::cacheFilePathIn(settings_.cache.path, url);
}

// These test hooks go through post(), so the same generation and listener checks apply. emitStatus
// also sets the status, and setPosition rebases the clock without emitting anything.
void FakeEngine::emitEvent(int type) {
  post([type](EngineListener& l) { l.onEvent(type); });
}
void FakeEngine::emitStatus(EngineStatus status) {
  status_ = status;
  post([status](EngineListener& l) { l.onStatus(status); });
}
void FakeEngine::emitStringEvent(int type) {
  post([type](EngineListener& l) { l.onStringEvent(type); });
}
void FakeEngine::emitError(std::int64_t code) {
  post([code](EngineListener& l) { l.onError(code); });
}
void FakeEngine::emitPosition(std::int64_t ms) {
  post([ms](EngineListener& l) { l.onPosition(ms); });
}
void FakeEngine::emitBufferedPosition(std::int64_t ms) {
  post([ms](EngineListener& l) { l.onBufferedPosition(ms); });
}
void FakeEngine::emitLoadingProgress(int percent) {
  post([percent](EngineListener& l) { l.onLoadingProgress(percent); });
}
void FakeEngine::setPosition(std::int64_t ms) {
  basePos_ = ms;
  baseTimeMs_ = d_.clock().steadyMs();
}

}  // namespace plat
