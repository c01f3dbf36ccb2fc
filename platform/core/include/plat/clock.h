#pragma once
#include <cstdint>

namespace plat {

// Time as the app reads it. steadyMs is monotonic and is also the media time of animations;
// wallMs is milliseconds since 1970 and can be moved on its own (a clock set back, midnight).
class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t steadyMs() const = 0;
  virtual std::int64_t wallMs() const = 0;
  // Microsecond resolution of the monotonic clock, for animation timing.
  virtual std::int64_t steadyUs() const { return steadyMs() * 1000; }
  double wallSeconds() const { return static_cast<double>(wallMs()) / 1000.0; }
};

class RealClock final : public Clock {
 public:
  std::int64_t steadyMs() const override;
  std::int64_t steadyUs() const override;
  std::int64_t wallMs() const override;
};

}  // namespace plat
