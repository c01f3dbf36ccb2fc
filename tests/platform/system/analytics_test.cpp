/*
 * Tests AnalyticsKit, which of() returns once per platform context. Only the first start with a
 * non-empty key takes effect; refused starts are counted, and a crash callback supplies the crash
 * report text.
 */
#include "plat/analytics.h"

#include <gtest/gtest.h>

#include "plat_test/test_platform.h"

namespace {

TEST(AnalyticsKit, StartsOnceWithAKey) {
  plat_test::TestPlatform p;
  auto& kit = plat::AnalyticsKit::of(p.ctx());
  EXPECT_EQ(&kit, &plat::AnalyticsKit::of(p.ctx()));
  EXPECT_FALSE(kit.isStarted());
  // An empty key is refused and counted as a refused start.
  EXPECT_FALSE(kit.start("", std::nullopt));
  EXPECT_FALSE(kit.isStarted());
  EXPECT_TRUE(kit.start("0123456789abcdef01234567", std::nullopt));
  // Once started, a later start is refused and its key and channel are ignored.
  EXPECT_FALSE(kit.start("another", std::string("store")));
  EXPECT_EQ(kit.startCount(), 1);
  // Two refusals: the empty key and the second start.
  EXPECT_EQ(kit.refusedStartCount(), 2);
  EXPECT_EQ(kit.appKey(), "0123456789abcdef01234567");
  EXPECT_EQ(kit.channel(), std::nullopt);
}

TEST(AnalyticsKit, CrashReportCarriesTheCallbackText) {
  plat_test::TestPlatform p;
  auto& kit = plat::AnalyticsKit::of(p.ctx());
  // Without a callback, the report text is empty.
  EXPECT_EQ(kit.crashReportText(), "");
  kit.setCrashCallback([] { return std::string("extra"); });
  EXPECT_EQ(kit.crashReportText(), "extra");
}

TEST(AnalyticsKit, EachContextHasItsOwnKit) {
  plat_test::TestPlatform p;
  plat::AnalyticsKit::of(p.ctx()).start("key", std::nullopt);
  // A restart brings a new context, which gets a fresh, unstarted kit.
  p.restart();
  EXPECT_FALSE(plat::AnalyticsKit::of(p.ctx()).isStarted());
}

}  // namespace
