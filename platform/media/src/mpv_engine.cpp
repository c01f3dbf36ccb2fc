// The media engine on libmpv.
//
// Threading: mpv's wakeup callback only posts a drain task to the main queue; the drain reads
// mpv_wait_event(h, 0) until the queue is empty and turns events into listener callbacks there.
// Every playlist entry mpv makes has an id; events of entries other than the one the current
// prepare() asked for (an older source, a stopped one) are dropped, and callbacks queued before a
// stop/destroy carry a generation number that no longer matches.
#include "plat/mpv_engine.h"

#include <mpv/client.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "mpv_common.h"
#include "plat/net/url_policy.h"

namespace plat {

namespace fs = std::filesystem;

namespace {

// Ids handed to mpv_observe_property as reply_userdata; onProperty switches on them to tell which
// observed property changed. They run 1 to 8 in declaration order.
enum PropId : std::uint64_t {
  kTimePos = 1,
  kDuration,
  kCoreIdle,
  kPausedForCache,
  kEofReached,
  kCacheState,
  kCacheTime,
  kBufferingState,
};

// Shortest real time between two onPosition callbacks, and separately between two
// onBufferedPosition callbacks. A forced position after a seek ignores it.
constexpr std::int64_t kPositionIntervalMs = 250;

// Reads the steady clock, so the throttling is not upset when the wall clock is set back or
// forward.
std::int64_t realMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Rounds to the nearest millisecond rather than truncating: 2.5004 s gives 2500.4, which becomes
// 2500.
std::int64_t toMs(double seconds) { return static_cast<std::int64_t>(std::llround(seconds * 1000.0)); }

// Formats milliseconds as seconds with three decimals, the form used for mpv's options and seek
// commands: 1500 gives "1.500" and 250 gives "0.250".
std::string secondsText(std::int64_t ms) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(ms) / 1000.0);
  return buf;
}

// Maps an mpv error to an app code. `network` decides the cause of a failed load:
// MPV_ERROR_LOADING_FAILED becomes kErrorNetwork for a URL and kErrorFileNotFound for a local
// file. Any unlisted error is kErrorNetwork for a URL and kErrorUnknown otherwise.
std::int64_t errorCodeOf(int mpvError, bool network) {
  switch (mpvError) {
    case MPV_ERROR_UNKNOWN_FORMAT:
    case MPV_ERROR_NOTHING_TO_PLAY:
    case MPV_ERROR_UNSUPPORTED:
      return kErrorFormat;
    case MPV_ERROR_LOADING_FAILED:
      return network ? kErrorNetwork : kErrorFileNotFound;
    default:
      return network ? kErrorNetwork : kErrorUnknown;
  }
}

// Searches the map's keys one by one. Returns null for a node that is not a map or has no such
// key. The result points into `node`'s storage, so it is valid only while that node lives; load
// reads the id before it frees the result.
const mpv_node* mapGet(const mpv_node& node, const char* key) {
  if (node.format != MPV_FORMAT_NODE_MAP || !node.u.list) return nullptr;
  for (int i = 0; i < node.u.list->num; ++i) {
    if (std::string_view(node.u.list->keys[i]) == key) return &node.u.list->values[i];
  }
  return nullptr;
}

// True only for a present flag node that is set. A missing key or another format counts as false,
// so a cache state without "bof-cached" never starts a dump.
bool flagOf(const mpv_node* n) { return n && n->format == MPV_FORMAT_FLAG && n->u.flag; }

using mpv::onWake;
using mpv::Wake;

// Drives one lazily created mpv handle and turns its events into listener callbacks on the main
// queue. post and the wake drain use weak_from_this, so the engine must be owned by a shared_ptr,
// as makeMpvEngine does.
class MpvEngine final : public MediaEngine, public std::enable_shared_from_this<MpvEngine> {
 public:
  // libmpv is created at the first prepare, not here: a player made at program start that never
  // plays costs no mpv instance (its threads, decoders and fonts).
  MpvEngine(Dispatcher& d, MpvOptions options, bool consoleLogging)
      : d_(d), options_(std::move(options)), consoleLogging_(consoleLogging) {}

  // Makes the mpv instance on first need, with the settings, rate and volume given so far.
  bool ensureHandle() {
    // handleFailed_ makes a failed creation or initialisation final: every later prepare reports
    // kErrorUnknown without trying mpv again.
    if (h_) return true;
    if (destroyed_ || handleFailed_) return false;
    h_ = mpv_create();
    if (!h_) {
      handleFailed_ = true;
      return false;
    }
    auto opt = [this](const char* name, const std::string& value) { mpv_set_option_string(h_, name, value.c_str()); };
    // Shared options come first and the engine's own options follow. extraOptions are set last, so
    // one of the same name replaces any value above.
    mpv::setCommonOptions(h_, options_.audioOutput);
    opt("terminal", consoleLogging_ ? "yes" : "no");
    opt("msg-level", consoleLogging_ ? "all=warn" : "all=no");
    // Audio only: no video track is decoded or shown.
    opt("video", "no");
    opt("cache", "yes");
    // These defaults hold until configure; applySettings may later replace cache-secs,
    // network-timeout and cache-pause-wait as properties.
    opt("cache-secs", "7200");
    opt("demuxer-max-bytes", "256MiB");
    opt("demuxer-max-back-bytes", "256MiB");
    opt("cache-pause", "yes");
    opt("cache-pause-initial", "yes");
    opt("cache-pause-wait", "1");
    opt("network-timeout", "1.5");
    opt("volume-max", "200");
    opt("audio-pitch-correction", "yes");
    for (const auto& [k, v] : options_.extraOptions) opt(k.c_str(), v);
    // A failed initialisation destroys the handle before any wakeup callback is set, so there is
    // nothing to unregister.
    if (mpv_initialize(h_) < 0) {
      mpv_terminate_destroy(h_);
      h_ = nullptr;
      handleFailed_ = true;
      return false;
    }
    // Each change arrives as MPV_EVENT_PROPERTY_CHANGE carrying its PropId, and the drain reads
    // it.
    mpv_observe_property(h_, kTimePos, "time-pos", MPV_FORMAT_DOUBLE);
    mpv_observe_property(h_, kDuration, "duration", MPV_FORMAT_DOUBLE);
    mpv_observe_property(h_, kCoreIdle, "core-idle", MPV_FORMAT_FLAG);
    mpv_observe_property(h_, kPausedForCache, "paused-for-cache", MPV_FORMAT_FLAG);
    mpv_observe_property(h_, kEofReached, "eof-reached", MPV_FORMAT_FLAG);
    mpv_observe_property(h_, kCacheState, "demuxer-cache-state", MPV_FORMAT_NODE);
    mpv_observe_property(h_, kCacheTime, "demuxer-cache-time", MPV_FORMAT_DOUBLE);
    mpv_observe_property(h_, kBufferingState, "cache-buffering-state", MPV_FORMAT_INT64);
    wake_ = std::make_unique<Wake>();
    wake_->dispatcher = &d_;
    std::weak_ptr<MpvEngine> weak = weak_from_this();
    // The drain holds only a weak pointer, so a drain still queued after the engine is gone does
    // nothing. pending is cleared before draining, so a wakeup during the drain posts a fresh
    // drain instead of being lost.
    wake_->drain = [weak] {
      auto self = weak.lock();
      if (!self || !self->wake_) return;
      self->wake_->pending.store(false);
      self->drain();
    };
    // Wake is passed as a raw pointer. freeHandle unregisters it and destroys the handle before
    // resetting wake_.
    mpv_set_wakeup_callback(h_, onWake, wake_.get());
    // Replays settings, rate, volume and title given before the handle existed. Settings wait for
    // configure so that mpv's defaults hold until then.
    if (configured_) applySettings();
    applyRate();
    applyVolume();
    applyTitle();
    return true;
  }

  ~MpvEngine() override { freeHandle(); }

  // Stored in every case; applied now if the handle exists, otherwise by ensureHandle.
  void configure(const EngineSettings& s) override {
    settings_ = s;
    configured_ = true;
    if (h_) applySettings();
  }

  void setListener(std::weak_ptr<EngineListener> listener) override { listener_ = std::move(listener); }
  // Only stored: the source takes effect at the next prepare.
  void setSource(std::string urlOrFile) override {
    if (!destroyed_) source_ = std::move(urlOrFile);
  }

  void prepare() override {
    if (destroyed_) return;
    // A new generation, so callbacks queued for the previous source are dropped in deliver. Each
    // failure below posts the Error status first, then its code.
    ++gen_;
    resetSourceState();
    if (source_.empty()) {
      // mpv would answer "loading failed", which the app would show; the empty source has its own code.
      status_ = EngineStatus::Error;
      post([](EngineListener& l) { l.onStatus(EngineStatus::Error); });
      post([](EngineListener& l) { l.onError(kErrorEmptySource); });
      return;
    }
    if (!ensureHandle()) {
      status_ = EngineStatus::Error;
      post([](EngineListener& l) { l.onStatus(EngineStatus::Error); });
      post([](EngineListener& l) { l.onError(kErrorUnknown); });
      return;
    }
    network_ = media::isNetworkSource(source_);
    if (network_ && !plat::net::isAllowedURL(source_)) {
      status_ = EngineStatus::Error;
      post([](EngineListener& l) { l.onStatus(EngineStatus::Error); });
      post([](EngineListener& l) { l.onError(kErrorAddressRefused); });
      return;
    }
    // A negative retry setting counts as zero retries.
    retriesLeft_ = std::max(0, settings_.buffer.networkRetryCount);
    status_ = EngineStatus::Initialized;
    prepareOp_ = d_.beginExternal();
    // Paused before loadfile, so the source opens without playing until start() unpauses it.
    setFlag("pause", true);
    load();
  }

  // Plays only from Prepared, Paused or Completed. From Completed it first seeks to 0, so playback
  // restarts at the beginning. Only the first start of each source waits for first output.
  void start() override {
    if (destroyed_ || !h_) return;
    switch (status_) {
      case EngineStatus::Prepared:
      case EngineStatus::Paused:
        break;
      case EngineStatus::Completed:
        command({"seek", "0", "absolute+exact"});
        break;
      default:
        return;
    }
    completed_ = false;
    setFlag("pause", false);
    status_ = EngineStatus::Started;
    post([](EngineListener& l) { l.onStatus(EngineStatus::Started); });
    if (!firstOutputDone_) {
      firstOutputPending_ = true;
      outputOp_ = d_.beginExternal();
    }
  }

  // Ignored unless Started, so a Prepared or Completed engine keeps its status.
  void pause() override {
    if (destroyed_ || !h_ || status_ != EngineStatus::Started) return;
    setFlag("pause", true);
    status_ = EngineStatus::Paused;
    outputOp_.reset();
    post([](EngineListener& l) { l.onStatus(EngineStatus::Paused); });
  }

  // Stopping an idle engine still moves the generation and clears source state, but posts no
  // Stopped status.
  void stop() override {
    if (destroyed_) return;
    ++gen_;
    const bool wasIdle = status_ == EngineStatus::Idle;
    resetSourceState();
    if (h_) {
      command({"stop"});
      setFlag("pause", true);
    }
    if (wasIdle) return;
    status_ = EngineStatus::Stopped;
    post([](EngineListener& l) { l.onStatus(EngineStatus::Stopped); });
  }

  void destroy() override {
    if (destroyed_) return;
    destroyed_ = true;
    ++gen_;
    resetSourceState();
    status_ = EngineStatus::Idle;
    // While a listener callback or a drain is on the stack, the handle stays alive; post and drain
    // free it when they finish.
    if (depth_ > 0 || inDrain_) return;  // freed once the running callback or drain returns
    freeHandle();
  }

  void seek(std::int64_t ms, SeekMode mode) override {
    if (destroyed_ || !h_ || !loaded_) return;
    switch (status_) {
      case EngineStatus::Prepared:
      case EngineStatus::Started:
      case EngineStatus::Paused:
      case EngineStatus::Completed:
        break;
      default:
        return;
    }
    const std::int64_t dur = duration();
    // Clamps to [0, duration]. With duration 60000, a request for 75000 gives 60000, which
    // completes playback without seeking. A request for -5 gives 0. With duration 0, every target
    // becomes 0.
    const std::int64_t target = std::clamp<std::int64_t>(ms, 0, std::max<std::int64_t>(0, dur));
    if (dur > 0 && target >= dur) {
      setFlag("pause", true);
      complete();
      return;
    }
    // Leaving the end by seeking moves the status back to Paused before the seek is issued.
    if (status_ == EngineStatus::Completed) {
      completed_ = false;
      status_ = EngineStatus::Paused;
      post([](EngineListener& l) { l.onStatus(EngineStatus::Paused); });
    }
    command({"seek", secondsText(target), mode == SeekMode::Exact ? "absolute+exact" : "absolute+keyframes"});
    // Cleared by the next MPV_EVENT_PLAYBACK_RESTART of the current entry, which also forces a
    // position callback.
    seeking_ = true;
    seekOp_ = d_.beginExternal();
  }

  void setRate(double rate) override {
    // Kept even with no handle; ensureHandle applies it when the handle is made.
    rate_ = media::clampRate(rate);
    applyRate();
  }

  void setVolume(double linear) override {
    volume_ = media::clampVolume(linear);
    applyVolume();
  }

  void setTitle(const std::string& title) override {
    title_ = title;
    applyTitle();
  }

  std::int64_t duration() const override {
    if (!active()) return 0;
    double d = 0;
    // Prefers mpv's live value. It falls back to the last known durationMs_ when the read fails or
    // gives zero, a negative value or NaN.
    if (mpv_get_property(h_, "duration", MPV_FORMAT_DOUBLE, &d) < 0 || !(d > 0)) return durationMs_;
    return toMs(d);
  }

  // Once Completed, reports the duration. Otherwise the playback time is clamped to the duration,
  // or to INT64_MAX while the duration is unknown.
  std::int64_t position() const override {
    if (!active()) return 0;
    const std::int64_t dur = duration();
    if (status_ == EngineStatus::Completed) return dur;
    double t = 0;
    if (mpv_get_property(h_, "time-pos", MPV_FORMAT_DOUBLE, &t) < 0) return 0;
    return std::clamp<std::int64_t>(toMs(t), 0, dur > 0 ? dur : INT64_MAX);
  }

  std::string cacheFilePath(const std::string& url) const override {
    return media::cacheFilePathIn(settings_.cache.path, url);
  }

 private:
  // Only positive buffer values replace the earlier option. The user agent is set in every case,
  // even when it is empty.
  void applySettings() {
    const auto& s = settings_;
    auto prop = [this](const char* name, const std::string& value) { mpv_set_property_string(h_, name, value.c_str()); };
    prop("user-agent", s.buffer.userAgent);
    if (s.buffer.networkTimeout > 0) prop("network-timeout", secondsText(s.buffer.networkTimeout));
    if (s.buffer.maxBufferDuration > 0) prop("cache-secs", secondsText(s.buffer.maxBufferDuration));
    if (s.buffer.startBufferDuration > 0) prop("cache-pause-wait", secondsText(s.buffer.startBufferDuration));
  }

  void applyRate() {
    if (!h_) return;
    double v = rate_;
    mpv_set_property(h_, "speed", MPV_FORMAT_DOUBLE, &v);
  }

  void applyVolume() {
    if (!h_) return;
    // mpv's volume is cubic: 100·∛v gives a linear amplitude factor v.
    double v = 100.0 * std::cbrt(volume_);
    mpv_set_property(h_, "volume", MPV_FORMAT_DOUBLE, &v);
  }

  // mpv names its audio stream (and would name a window) by the "title" property; libmpv passes
  // a change on to a stream that is already open. Set without waiting: a core busy opening a
  // source would hold the main loop until it answers.
  void applyTitle() {
    if (!h_ || title_.empty()) return;
    const char* argv[] = {"set", "title", title_.c_str(), nullptr};
    // Reply id 0: handle ignores a reply with userdata 0, because it reacts only to a nonzero
    // dumpToken_.
    mpv_command_async(h_, 0, argv);
  }

  // Property reads need a loaded source in a playable status; otherwise duration() and position()
  // report 0.
  bool active() const {
    return h_ && !destroyed_ && loaded_ &&
           (status_ == EngineStatus::Prepared || status_ == EngineStatus::Started || status_ == EngineStatus::Paused ||
            status_ == EngineStatus::Completed);
  }

  void resetSourceState() {
    expectedEntry_ = -1;
    activeEntry_ = -1;
    loaded_ = false;
    completed_ = false;
    seeking_ = false;
    firstOutputPending_ = false;
    firstOutputDone_ = false;
    pausedForCache_ = false;
    durationMs_ = 0;
    // Set to minus the interval so that the first update after a reset passes the throttle: now −
    // (−250) ≥ 250 whenever now ≥ 0.
    lastPositionMs_ = -kPositionIntervalMs;
    lastBufferedMs_ = -kPositionIntervalMs;
    // dumpToken_ is not reset here, so a dump still running for an earlier source goes on, and
    // onCacheState waits for it.
    dumpStarted_ = false;
    prepareOp_.reset();
    seekOp_.reset();
    outputOp_.reset();
  }

  void setFlag(const char* name, bool on) {
    int v = on ? 1 : 0;
    mpv_set_property(h_, name, MPV_FORMAT_FLAG, &v);
  }

  // Synchronous. The argument strings live in the initializer list for the whole call.
  int command(std::initializer_list<std::string> args) {
    std::vector<const char*> argv;
    for (const auto& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    return mpv_command(h_, argv.data());
  }

  void load() {
    std::string target = network_ ? source_ : media::localPathOf(source_);
    // Protocols are set before loadfile, so a network source cannot reach the file protocol.
    mpv::setSourceProtocols(h_, network_);
    const char* argv[] = {"loadfile", target.c_str(), "replace", nullptr};
    mpv_node result{};
    if (mpv_command_ret(h_, argv, &result) < 0) {
      fail(kErrorUnknown);
      return;
    }
    // Prefers the entry id returned by loadfile. Otherwise it reads the first playlist entry's id;
    // if that read fails too, expectedEntry_ stays −1 and no event counts as current.
    if (const mpv_node* id = mapGet(result, "playlist_entry_id"); id && id->format == MPV_FORMAT_INT64) {
      expectedEntry_ = id->u.int64;
    } else {
      std::int64_t v = -1;
      mpv_get_property(h_, "playlist/0/id", MPV_FORMAT_INT64, &v);
      expectedEntry_ = v;
    }
    mpv_free_node_contents(&result);
  }

  // Queues a callback for the current source (dropped when the generation moves on).
  template <class F>
  void post(F&& f) {
    std::weak_ptr<MpvEngine> weak = weak_from_this();
    const auto gen = gen_;
    // Captures the generation at queue time; deliver compares it with gen_ when the task runs.
    d_.main().async([weak, gen, f = std::forward<F>(f)]() mutable {
      auto self = weak.lock();
      if (!self) return;
      self->deliver(gen, f);
      // Completes a destroy that was deferred, once no callback or drain is running.
      if (self->destroyed_ && self->depth_ == 0 && !self->inDrain_) self->freeHandle();
    });
  }

  // Calls the listener unless the source changed or the engine is gone since the callback was queued.
  template <class F>
  void deliver(std::uint64_t gen, F& f) {
    if (destroyed_ || gen != gen_) return;
    auto l = listener_.lock();
    if (!l) return;
    // depth_ counts listener calls in progress, so a destroy from inside one defers freeHandle.
    ++depth_;
    f(*l);
    --depth_;
  }


  void fail(std::int64_t code) {
    status_ = EngineStatus::Error;
    // Forgets the entry, so its later events are ignored.
    expectedEntry_ = -1;
    prepareOp_.reset();
    outputOp_.reset();
    seekOp_.reset();
    post([](EngineListener& l) { l.onStatus(EngineStatus::Error); });
    post([code](EngineListener& l) { l.onError(code); });
  }

  // Ends every pending operation and stops seeking before announcing the Completed status and the
  // completion event.
  void complete() {
    completed_ = true;
    status_ = EngineStatus::Completed;
    firstOutputPending_ = false;
    outputOp_.reset();
    seekOp_.reset();
    seeking_ = false;
    post([](EngineListener& l) { l.onStatus(EngineStatus::Completed); });
    post([](EngineListener& l) { l.onEvent(engine_event::kCompleted); });
  }

  void drain() {
    if (!h_ || destroyed_) return;
    // Holds the engine alive for the whole loop. The loop checks h_ and destroyed_ before each
    // event, because a destroy during the loop ends it.
    auto keep = shared_from_this();
    inDrain_ = true;
    while (h_ && !destroyed_) {
      mpv_event* ev = mpv_wait_event(h_, 0);
      if (ev->event_id == MPV_EVENT_NONE) break;
      handle(*ev);
    }
    inDrain_ = false;
    if (destroyed_) freeHandle();
  }

  // False until load has recorded an id and mpv has started that same entry.
  bool current() const { return expectedEntry_ >= 0 && activeEntry_ == expectedEntry_; }

  void handle(const mpv_event& ev) {
    switch (ev.event_id) {
      case MPV_EVENT_START_FILE: {
        auto* sf = static_cast<mpv_event_start_file*>(ev.data);
        // Recorded for every entry, old ones included, so current() turns false while another
        // entry runs.
        activeEntry_ = sf->playlist_entry_id;
        break;
      }
      case MPV_EVENT_FILE_LOADED:
        if (!current() || loaded_) break;
        onLoaded();
        break;
      case MPV_EVENT_END_FILE: {
        auto* ef = static_cast<mpv_event_end_file*>(ev.data);
        // Compared with the expected id directly, because activeEntry_ may already name a later
        // entry.
        if (ef->playlist_entry_id != expectedEntry_ || expectedEntry_ < 0) break;
        onEnded(ef->reason, ef->error);
        break;
      }
      case MPV_EVENT_PLAYBACK_RESTART:
        if (!current() || !loaded_ || !seeking_) break;
        seeking_ = false;
        seekOp_.reset();
        emitPosition(true);
        break;
      case MPV_EVENT_PROPERTY_CHANGE:
        if (!current() || !loaded_) break;
        onProperty(ev.reply_userdata, *static_cast<mpv_event_property*>(ev.data));
        break;
      case MPV_EVENT_COMMAND_REPLY:
        // The only asynchronous command whose reply matters is the dump; a token of 0 means no
        // dump is pending.
        if (ev.reply_userdata == dumpToken_ && dumpToken_ != 0) onDumpDone(ev.error);
        break;
      default:
        break;
    }
  }

  void onLoaded() {
    loaded_ = true;
    double d = 0;
    // The duration may still be unknown here; kDuration changes fill it in later.
    if (mpv_get_property(h_, "duration", MPV_FORMAT_DOUBLE, &d) >= 0 && d > 0) durationMs_ = toMs(d);
    status_ = EngineStatus::Prepared;
    prepareOp_.reset();
    post([](EngineListener& l) { l.onStatus(EngineStatus::Prepared); });
    post([](EngineListener& l) { l.onEvent(engine_event::kPrepared); });
  }

  void onEnded(int reason, int error) {
    if (reason == MPV_END_FILE_REASON_ERROR) {
      // Retries only a network source that never loaded. With networkRetryCount 2 there are at
      // most three loads, each with a new entry id.
      if (!loaded_ && network_ && retriesLeft_ > 0) {
        --retriesLeft_;
        activeEntry_ = -1;
        load();
        return;
      }
      fail(errorCodeOf(error, network_));
      return;
    }
    if (reason == MPV_END_FILE_REASON_REDIRECT) {
      // A playlist expanded into entries of its own: not a single playable source.
      command({"stop"});
      fail(kErrorFormat);
      return;
    }
    // End of file after loading completes playback once. Any other reason, such as a stop, only
    // forgets the entry.
    if (reason == MPV_END_FILE_REASON_EOF && loaded_ && !completed_) {
      complete();
      return;
    }
    expectedEntry_ = -1;
  }

  void onProperty(std::uint64_t id, const mpv_event_property& p) {
    const bool has = p.format != MPV_FORMAT_NONE && p.data;
    switch (id) {
      case kTimePos:
        if (has && status_ == EngineStatus::Started) emitPosition(false);
        break;
      case kDuration:
        if (has) durationMs_ = toMs(*static_cast<double*>(p.data));
        break;
      case kCoreIdle:
        // core-idle turning false while Started means output has begun. This is reported once per
        // source.
        if (has && !*static_cast<int*>(p.data) && firstOutputPending_ && status_ == EngineStatus::Started) {
          firstOutputPending_ = false;
          firstOutputDone_ = true;
          outputOp_.reset();
          post([](EngineListener& l) { l.onEvent(engine_event::kFirstOutput); });
        }
        break;
      case kPausedForCache: {
        bool on = has && *static_cast<int*>(p.data);
        // Reacts only to transitions: a repeated value posts nothing.
        if (on == pausedForCache_) break;
        pausedForCache_ = on;
        int type = on ? engine_event::kLoadingStart : engine_event::kLoadingEnd;
        post([type](EngineListener& l) { l.onEvent(type); });
        break;
      }
      case kEofReached:
        if (has && *static_cast<int*>(p.data) && !completed_ &&
            (status_ == EngineStatus::Started || status_ == EngineStatus::Paused)) {
          complete();
        }
        break;
      case kCacheState:
        if (has && p.format == MPV_FORMAT_NODE) onCacheState(*static_cast<mpv_node*>(p.data));
        break;
      case kCacheTime:
        if (has) {
          auto now = realMs();
          // Throttled on its own clock, independent of position updates.
          if (now - lastBufferedMs_ < kPositionIntervalMs) break;
          lastBufferedMs_ = now;
          std::int64_t ms = toMs(*static_cast<double*>(p.data));
          post([ms](EngineListener& l) { l.onBufferedPosition(ms); });
        }
        break;
      case kBufferingState:
        // Progress is reported only while playback waits for the cache.
        if (has && pausedForCache_) {
          int pct = static_cast<int>(*static_cast<std::int64_t*>(p.data));
          post([pct](EngineListener& l) { l.onLoadingProgress(pct); });
        }
        break;
      default:
        break;
    }
  }

  void emitPosition(bool force) {
    auto now = realMs();
    if (!force && now - lastPositionMs_ < kPositionIntervalMs) return;
    lastPositionMs_ = now;
    // Reads position() after the throttle check, so a skipped update makes no property query.
    std::int64_t ms = position();
    post([ms](EngineListener& l) { l.onPosition(ms); });
  }

  // The whole stream is in the demuxer cache: write it to the URL's cache file (asynchronously,
  // a synchronous dump stalls playback), then announce it.
  void onCacheState(const mpv_node& state) {
    const auto& cache = settings_.cache;
    // One dump at a time: one still running for an earlier source finishes first.
    if (dumpStarted_ || dumpToken_ != 0 || !network_ || !cache.enable || cache.path.empty()) return;
    if (!flagOf(mapGet(state, "bof-cached")) || !flagOf(mapGet(state, "eof-cached"))) return;
    if (durationMs_ <= 0 || durationMs_ > cache.maxDuration) return;
    dumpStarted_ = true;
    std::error_code ec;
    fs::create_directories(cache.path, ec);  // the folder may have been removed under a live engine
    const std::string final = cacheFilePath(source_);
    // A file that already exists is only touched and announced; no dump is made.
    if (fs::exists(final, ec)) {
      fs::last_write_time(final, fs::file_time_type::clock::now(), ec);
      post([](EngineListener& l) { l.onStringEvent(kStringEventWhollyCached); });
      return;
    }
    dumpFinal_ = final;
    // A hidden temporary beside the final file: a final name ".../X.ext" gives ".X.part.mka" in
    // the cache folder.
    dumpPart_ = (fs::path(cache.path) / ("." + fs::path(final).stem().string() + ".part.mka")).string();
    dumpGen_ = gen_;
    // The token is at least 1001, so it never equals 0, the value meaning no dump is pending.
    dumpToken_ = ++tokenSeq_ + 1000;
    const std::string end = secondsText(durationMs_);
    const char* argv[] = {"dump-cache", "0", end.c_str(), dumpPart_.c_str(), nullptr};
    // If the command cannot be queued, dumpStarted_ stays set, so this source is not dumped again.
    if (mpv_command_async(h_, dumpToken_, argv) < 0) {
      dumpToken_ = 0;
      return;
    }
    dumpOp_ = d_.beginExternal();
  }

  void onDumpDone(int error) {
    dumpToken_ = 0;
    std::error_code ec;
    // Success needs no error and a non-empty part file; then the part is renamed to the final
    // name. Any failure removes the part.
    bool ok = error >= 0 && fs::file_size(dumpPart_, ec) > 0 && !ec;
    if (ok) {
      fs::rename(dumpPart_, dumpFinal_, ec);
      ok = !ec;
    }
    if (!ok) {
      fs::remove(dumpPart_, ec);
      dumpOp_.reset();
      return;
    }
    media::enforceCacheCap(settings_.cache.path, media::cacheCapBytes(settings_.cache.maxSizeMB), dumpFinal_);
    // Announced only if the source that started the dump is still the current generation.
    if (dumpGen_ == gen_) post([](EngineListener& l) { l.onStringEvent(kStringEventWhollyCached); });
    dumpOp_.reset();
  }

  void freeHandle() {
    if (h_) {
      // The callback is cleared before terminating, and wake_ is reset only after the handle is
      // gone.
      mpv_set_wakeup_callback(h_, nullptr, nullptr);
      mpv_terminate_destroy(h_);
      h_ = nullptr;
    }
    // A dump still pending when the handle ends leaves its part file behind; it is removed here.
    if (dumpToken_ != 0) {
      std::error_code ec;
      fs::remove(dumpPart_, ec);
      dumpToken_ = 0;
    }
    dumpOp_.reset();
    wake_.reset();
  }

  Dispatcher& d_;
  MpvOptions options_;
  bool consoleLogging_ = false;
  mpv_handle* h_ = nullptr;
  bool handleFailed_ = false;
  bool configured_ = false;
  std::unique_ptr<Wake> wake_;
  std::weak_ptr<EngineListener> listener_;
  EngineSettings settings_;
  std::string source_;
  bool network_ = false;
  EngineStatus status_ = EngineStatus::Idle;
  // Moved by prepare, stop and destroy; queued callbacks carrying an older value are dropped.
  std::uint64_t gen_ = 0;
  int depth_ = 0;
  bool inDrain_ = false;
  bool destroyed_ = false;

  // The entry id load asked for, and the entry mpv started most recently; −1 means none.
  std::int64_t expectedEntry_ = -1;
  std::int64_t activeEntry_ = -1;
  bool loaded_ = false;
  bool completed_ = false;
  bool seeking_ = false;
  bool firstOutputPending_ = false;
  bool firstOutputDone_ = false;
  bool pausedForCache_ = false;
  int retriesLeft_ = 0;
  std::int64_t durationMs_ = 0;
  std::int64_t lastPositionMs_ = 0;
  std::int64_t lastBufferedMs_ = 0;
  double rate_ = 1.0;
  double volume_ = 1.0;
  std::string title_;

  bool dumpStarted_ = false;
  // Nonzero only while a dump command is pending; it is matched against reply_userdata.
  std::uint64_t dumpToken_ = 0;
  std::uint64_t tokenSeq_ = 0;
  std::uint64_t dumpGen_ = 0;
  std::string dumpPart_, dumpFinal_;

  // Each is set from d_.beginExternal() while its operation runs and is reset when that operation
  // ends.
  std::optional<ExternalOp> prepareOp_, seekOp_, outputOp_, dumpOp_;
};

}  // namespace

MediaEnginePtr makeMpvEngine(Dispatcher& dispatcher, MpvOptions options, bool consoleLogging) {
  // Made as a shared_ptr, which the engine's weak_from_this calls need.
  return std::make_shared<MpvEngine>(dispatcher, std::move(options), consoleLogging);
}

std::shared_ptr<MpvEngineFactory> MpvEngineFactory::create(Dispatcher& dispatcher, MpvOptions options) {
  return std::make_shared<MpvEngineFactory>(dispatcher, std::move(options));
}

MpvEngineFactory::MpvEngineFactory(Dispatcher& dispatcher, MpvOptions options)
    : d_(dispatcher), options_(std::move(options)) {}

MediaEnginePtr MpvEngineFactory::create(const std::string& /*traceId: no analytics here*/) {
  // Destroys the previous engine that is still alive, so each factory keeps at most one live
  // engine.
  if (auto old = current_.lock()) old->destroy();
  auto engine = makeMpvEngine(d_, options_, consoleLogging_);
  current_ = engine;
  ++created_;
  return engine;
}

// Null once the last engine from this factory has been released.
MediaEnginePtr MpvEngineFactory::liveEngine() const { return current_.lock(); }

}  // namespace plat
