/*
 * Supplies uniform random integers in [0, bound) through two RandomSource implementations: one
 * drawing from libsodium's system generator, and one using a seeded Mersenne Twister whose
 * sequence repeats for a given seed. random() returns the source registered in a Context,
 * registering a system source on first use so that later callers share it.
 */
#include "plat/random.h"

#include <sodium.h>

#include <mutex>
#include <random>

#include "plat/context.h"

namespace plat {

namespace {

class SystemRandom final : public RandomSource {
 public:
  SystemRandom() {
    // sodium_init must succeed before randombytes_* may be used; the source refuses to exist
    // otherwise.
    if (sodium_init() < 0) throw std::runtime_error("libsodium failed to start");
  }
  std::uint64_t uniform(std::uint64_t bound) override {
    // A bound of 0 or 1 allows a single answer, so no bytes are drawn.
    if (bound <= 1) return 0;
    if (bound <= UINT32_MAX) return randombytes_uniform(static_cast<std::uint32_t>(bound));
    // Rejection sampling over 64 bits: values at or above the largest multiple of bound are
    // drawn again, so every result is equally likely.
    const std::uint64_t limit = UINT64_MAX - UINT64_MAX % bound;
    std::uint64_t v = 0;
    do {
      randombytes_buf(&v, sizeof v);
    } while (v >= limit);
    return v % bound;
  }
};

class SeededRandom final : public RandomSource {
 public:
  explicit SeededRandom(std::uint64_t seed) : engine_(seed) {}
  std::uint64_t uniform(std::uint64_t bound) override {
    if (bound <= 1) return 0;
    // The engine is shared state, so draws are serialised; a seed reproduces a sequence only when
    // calls come in the same order.
    std::lock_guard lock(mu_);
    return std::uniform_int_distribution<std::uint64_t>(0, bound - 1)(engine_);
  }

 private:
  std::mutex mu_;
  std::mt19937_64 engine_;
};

}  // namespace

std::shared_ptr<RandomSource> makeSystemRandom() { return std::make_shared<SystemRandom>(); }
std::shared_ptr<RandomSource> makeSeededRandom(std::uint64_t seed) { return std::make_shared<SeededRandom>(seed); }

RandomSource& random(Context& ctx) {
  if (auto source = ctx.service<RandomSource>()) return *source;
  // A Context without a source gets a system one, kept there so every later call returns the same
  // object.
  ctx.setService<RandomSource>(makeSystemRandom());
  return *ctx.service<RandomSource>();
}

}  // namespace plat
