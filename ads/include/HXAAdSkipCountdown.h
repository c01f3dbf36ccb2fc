#pragma once
// The skip countdown of the ad screens: whole seconds until skipping works, from a creative's
// skip delay in milliseconds (rounded up; skipping works at once for a delay below 1 ms), moved
// on by a one-second timer that the screen owns.
#include <cstdint>

class HXAAdSkipCountdown {
 public:
  HXAAdSkipCountdown() = default;
  explicit HXAAdSkipCountdown(std::int64_t skipDelayMs) { reset(skipDelayMs); }

  // skip_delay_ms / 1000 rounded up; 0 (skip at once) for a delay below 1.
  static std::int64_t secondsFor(std::int64_t skipDelayMs) {
    if (skipDelayMs < 1) return 0;
    return (skipDelayMs + 999) / 1000;
  }

  void reset(std::int64_t skipDelayMs) {
    skipCountdown_ = secondsFor(skipDelayMs);
    canSkip_ = skipCountdown_ < 1;
  }
  // One timer tick: the count goes down by one; skipping works once it was 1 or less before.
  // Answers true when skipping has just begun to work (the timer stops then).
  bool tick() {
    const std::int64_t before = skipCountdown_;
    --skipCountdown_;
    if (before <= 1 && !canSkip_) {
      canSkip_ = true;
      return true;
    }
    return false;
  }
  // Whether a repeating timer is needed at the start.
  bool needsTimer() const { return skipCountdown_ > 0 && !canSkip_; }

  std::int64_t skipCountdown() const { return skipCountdown_; }
  bool canSkip() const { return canSkip_; }

 private:
  std::int64_t skipCountdown_ = 0;
  bool canSkip_ = true;
};
