#pragma once
// Random numbers from one source per context. The app's source is the system's (unseeded);
// tests install a seeded one so that chance-driven behaviour repeats.
#include <cstdint>
#include <memory>

namespace plat {

class Context;

class RandomSource {
 public:
  virtual ~RandomSource() = default;
  // A uniform integer from 0 to bound − 1; 0 when bound is 0 or 1.
  virtual std::uint64_t uniform(std::uint64_t bound) = 0;
};

// The system's source (libsodium), safe from any thread.
std::shared_ptr<RandomSource> makeSystemRandom();
// A repeatable source for tests, safe from any thread.
std::shared_ptr<RandomSource> makeSeededRandom(std::uint64_t seed);

// The context's source: the installed service, else the system's (installed on first use).
RandomSource& random(Context& ctx);

}  // namespace plat
