// The skip countdown shared by the splash screen and the in-player ad view: whole seconds from
// the skip delay, one tick a second, skipping from the tick that leaves 0.
#include <gtest/gtest.h>

#include <vector>

#include "HXAAdSkipCountdown.h"

namespace {

TEST(AdSkipCountdown, SecondsRoundUpAndSkippingStartsAfterTheLastTick) {
  struct Case {
    std::int64_t delayMs;
    std::vector<std::int64_t> shown;  // the counts shown, one a second, before skipping works
  };
  const Case cases[] = {
      {-5, {}}, {0, {}}, {1, {1}}, {999, {1}}, {1000, {1}}, {1001, {2, 1}}, {2500, {3, 2, 1}}, {5000, {5, 4, 3, 2, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.delayMs);
    HXAAdSkipCountdown countdown(c.delayMs);
    EXPECT_EQ(countdown.needsTimer(), !c.shown.empty());
    std::vector<std::int64_t> shown;
    int ticks = 0;
    while (!countdown.canSkip() && ticks < 10) {
      shown.push_back(countdown.skipCountdown());
      const bool began = countdown.tick();
      EXPECT_EQ(began, countdown.canSkip());
      ++ticks;
    }
    EXPECT_EQ(shown, c.shown);
    EXPECT_TRUE(countdown.canSkip());
    EXPECT_FALSE(countdown.tick()) << "skipping has begun only once";
  }
}

}  // namespace
