#pragma once
// The media player engine the player controller drives: streaming and local-file audio with
// buffering, a per-URL disk cache, transport, rate, volume and event callbacks.
//
// Contract every implementation keeps (FakeEngine and MpvEngine pass the same suite):
//  1. Listener callbacks run only on the main loop, in order, never re-entrantly: no engine
//     call invokes the listener synchronously.
//  2. prepare() ends in exactly one Prepared or one Error, unless stop()/destroy() comes first;
//     those drop every pending event of the old source.
//  3. stop() makes position() and duration() read 0 at once.
//  4. destroy() is safe from inside any callback; nothing is delivered afterwards.
//  5. First output (event 2) comes once per prepare, when audio actually runs after start().
//  6. Completed keeps position() == duration(); start() in Completed plays again from 0.
//  7. Seeks are clamped to [0, duration]; a target at or past the end gives Completed.
//  8. Volume is a linear gain in [0, 2]; rate is in [0.5, 3.0] with the pitch kept.
//  9. An empty source reports Error(kErrorEmptySource), the one code the app ignores.
// 10. String event 109 only for network sources, once the whole file exists at cacheFilePath(url).
// 11. cacheFilePath("") is "".
// 12. After an Error, position() and duration() read 0 (as after stop()) until the next prepare:
//     a listener that needs the point of failure keeps the last position it was told.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace plat {

enum class SeekMode { Fast, Exact };

enum class EngineStatus { Idle = 0, Initialized = 1, Prepared = 2, Started = 3, Paused = 4, Stopped = 5, Completed = 6, Error = 7 };

// Event numbers of onEvent.
namespace engine_event {
constexpr int kPrepared = 0;
constexpr int kFirstOutput = 2;
constexpr int kCompleted = 3;
constexpr int kLoadingStart = 4;
constexpr int kLoadingEnd = 5;
}  // namespace engine_event

// String event: the stream now lies wholly in the disk cache file of its URL.
constexpr int kStringEventWhollyCached = 109;

// Error codes of onError. Only kErrorEmptySource is meant to be ignored by the app.
constexpr std::int64_t kErrorEmptySource = 0x20030005;
constexpr std::int64_t kErrorNetwork = 0x20010001;       // a network source could not be read (after retries)
constexpr std::int64_t kErrorFileNotFound = 0x20020001;  // a local file is missing or unreadable
constexpr std::int64_t kErrorFormat = 0x20030001;        // the data is not audio the engine can decode
constexpr std::int64_t kErrorUnknown = 0x20000001;       // any other failure
// A network address the platform's address check refuses (plat/net/url_policy.h); nothing is fetched.
constexpr std::int64_t kErrorAddressRefused = 0x20010002;

// Buffer settings; durations in milliseconds.
struct BufferSettings {
  std::int64_t maxBufferDuration = 7200000;
  std::int64_t highBufferDuration = 1000;
  std::int64_t startBufferDuration = 1000;
  std::int64_t networkTimeout = 1500;
  int networkRetryCount = 3;
  bool enableSEI = false;
  std::string userAgent;
};

// Disk cache of streamed sources: one file per URL in `path`, capped at maxSizeMB in total.
struct CacheSettings {
  bool enable = false;
  std::int64_t maxDuration = 7200000;  // longest item kept, ms
  std::int64_t maxSizeMB = 100;        // ≤ 0 means the default 100
  std::string path;
};

struct EngineSettings {
  BufferSettings buffer;
  CacheSettings cache;
  std::int64_t accurateSeekTolerance = 1;
  bool fastStart = true;
};

// Receives the engine's callbacks, on the main loop only.
class EngineListener {
 public:
  virtual ~EngineListener() = default;
  virtual void onEvent(int /*type*/) {}                    // engine_event numbers
  virtual void onStatus(EngineStatus /*status*/) {}
  virtual void onStringEvent(int /*type*/) {}              // kStringEventWhollyCached
  virtual void onError(std::int64_t /*code*/) {}
  virtual void onPosition(std::int64_t /*ms*/) {}
  virtual void onBufferedPosition(std::int64_t /*ms*/) {}
  virtual void onLoadingProgress(int /*percent*/) {}
};

class MediaEngine {
 public:
  virtual ~MediaEngine() = default;
  virtual void configure(const EngineSettings& settings) = 0;
  virtual void setListener(std::weak_ptr<EngineListener> listener) = 0;
  // A stream URL, a local path, or a file URL ("file:///…").
  virtual void setSource(std::string urlOrFile) = 0;
  virtual void prepare() = 0;
  virtual void start() = 0;
  virtual void pause() = 0;
  virtual void stop() = 0;
  virtual void destroy() = 0;
  virtual void seek(std::int64_t ms, SeekMode mode) = 0;
  virtual void setRate(double rate) = 0;
  virtual void setVolume(double linear) = 0;
  // What the sound server lists the engine's stream as (its media name): what it plays, not
  // the file's name. Kept for the sources that follow; the one playing takes it at once.
  virtual void setTitle(const std::string& title) { (void)title; }
  virtual std::int64_t duration() const = 0;
  virtual std::int64_t position() const = 0;
  // Where the cached copy of a stream URL is (or would be) kept; pure, no I/O.
  virtual std::string cacheFilePath(const std::string& url) const = 0;
};
using MediaEnginePtr = std::shared_ptr<MediaEngine>;

// Makes engines; a platform service of the Context. At most one engine lives at a time:
// creating a new one destroys the previous one first.
class MediaEngineFactory {
 public:
  virtual ~MediaEngineFactory() = default;
  // The engine's own console logging, for engines made afterwards.
  virtual void setConsoleLogging(bool on) = 0;
  virtual MediaEnginePtr create(const std::string& traceId) = 0;
  // The engine made last, while it is not destroyed.
  virtual MediaEnginePtr liveEngine() const = 0;
};

// Helpers shared by the implementations.
namespace media {
// "<dir>/<hex SHA-256 of url>.mka", or "" for an empty URL or directory.
std::string cacheFilePathIn(const std::string& dir, const std::string& url);
// http(s) and other non-file URLs.
bool isNetworkSource(const std::string& source);
// A file URL turned into a path; other text unchanged.
std::string localPathOf(const std::string& source);
double clampRate(double rate);
double clampVolume(double linear);
// Cap in bytes from the configured megabytes (≤ 0 → 100 MB).
std::int64_t cacheCapBytes(std::int64_t maxSizeMB);
// Removes the oldest files (by modification time) of dir until the total is within capBytes;
// `keep` is never removed.
void enforceCacheCap(const std::string& dir, std::int64_t capBytes, const std::string& keep);
// Pauses the factory's live engine (the audio session's interruption pause on Linux).
std::function<void()> pauseLiveEngine(std::weak_ptr<MediaEngineFactory> factory);
}  // namespace media

}  // namespace plat
