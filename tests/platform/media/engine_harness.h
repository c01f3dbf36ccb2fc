#pragma once
// What the engine contract suite needs from an engine under test: the engine, two 10 s
// sources (a stream URL and a local file), and a way to run the main loop until something
// holds, bounded in the engine's own time (virtual for the fake, real for libmpv).
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "plat/media_engine.h"

namespace media_test {

// Records every callback; hooks let a test call the engine from inside a callback.
class Recorder : public plat::EngineListener {
 public:
  void onEvent(int type) override { enter(); events.push_back(type); if (onEventHook) onEventHook(type); leave(); }
  void onStatus(plat::EngineStatus s) override { enter(); statuses.push_back(s); if (onStatusHook) onStatusHook(s); leave(); }
  void onStringEvent(int type) override { enter(); strings.push_back(type); if (onStringHook) onStringHook(type); leave(); }
  void onError(std::int64_t code) override { enter(); errors.push_back(code); leave(); }
  void onPosition(std::int64_t ms) override { enter(); positions.push_back(ms); leave(); }
  void onBufferedPosition(std::int64_t ms) override { enter(); buffered.push_back(ms); leave(); }

  int count(int event) const { int n = 0; for (int e : events) n += e == event; return n; }
  int countStatus(plat::EngineStatus s) const { int n = 0; for (auto x : statuses) n += x == s; return n; }
  std::size_t total() const { return calls; }
  void clear() { events.clear(); statuses.clear(); strings.clear(); errors.clear(); positions.clear(); buffered.clear(); calls = 0; }

  std::vector<int> events;
  std::vector<plat::EngineStatus> statuses;
  std::vector<int> strings;
  std::vector<std::int64_t> errors;
  std::vector<std::int64_t> positions;
  std::vector<std::int64_t> buffered;
  std::function<void(int)> onEventHook;
  std::function<void(plat::EngineStatus)> onStatusHook;
  std::function<void(int)> onStringHook;
  int maxDepth = 0;

 private:
  void enter() { ++calls; maxDepth = std::max(maxDepth, ++depth); }
  void leave() { --depth; }
  int depth = 0;
  std::size_t calls = 0;
};

class EngineHarness {
 public:
  virtual ~EngineHarness() = default;
  // A configured engine (disk cache on, in cacheDir()).
  virtual plat::MediaEngine& engine() = 0;
  virtual std::string networkSource() = 0;
  virtual std::string localSource() = 0;
  virtual std::string cacheDir() = 0;
  // Runs the main loop until pred holds or `seconds` pass; returns pred().
  virtual bool runUntil(const std::function<bool()>& pred, double seconds) = 0;
  virtual void runFor(double seconds) = 0;
  // Allowed error of a measured duration, ms.
  virtual std::int64_t durationTolerance() const = 0;
};

struct HarnessMaker {
  std::string name;
  std::function<std::unique_ptr<EngineHarness>()> make;
};
inline void PrintTo(const HarnessMaker& m, std::ostream* os) { *os << m.name; }

// The libmpv harness (defined when libmpv is available).
std::unique_ptr<EngineHarness> makeMpvHarness();

}  // namespace media_test
