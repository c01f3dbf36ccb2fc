// Reachability: the set status, its notification and the change block.
#include <gtest/gtest.h>

#include "plat/json.h"
#include "plat/net/reachability.h"
#include "plat_test/test_platform.h"

using namespace plat::net;

// Setting ViaWiFi twice in a row posts once, so three real changes give three entries in each
// list.
TEST(Reachability, AChangePostsTheNotificationAndCallsTheBlockOnce) {
  plat_test::TestPlatform p;
  auto& r = reachability(p.ctx());
  std::vector<int> posted, blocked;
  auto token = p.ctx().notifications().addObserver(
      kReachabilityDidChangeNotification, nullptr, nullptr,
      [&](const plat::Notification& n) { posted.push_back(n.info(kReachabilityStatusKey).get<int>()); });
  r.setStatusChangeBlock([&](ReachabilityStatus s) { blocked.push_back(static_cast<int>(s)); });
  EXPECT_EQ(r.status(), ReachabilityStatus::Unknown);
  r.setStatus(ReachabilityStatus::ViaWiFi);
  r.setStatus(ReachabilityStatus::ViaWiFi);  // no change, nothing posted
  r.setStatus(ReachabilityStatus::NotReachable);
  r.setStatus(ReachabilityStatus::ViaWWAN);
  // Both lists are read only after the platform has run its pending work.
  p.runUntilIdle();
  EXPECT_EQ(posted, (std::vector<int>{2, 0, 1}));
  // The block gets the same statuses, in the same order, as the notification.
  EXPECT_EQ(blocked, posted);
  EXPECT_TRUE(r.isReachableViaWWAN());
  EXPECT_TRUE(r.isReachable());
  // The observer holds the local vectors by reference, so it is removed before they go out of
  // scope.
  p.ctx().notifications().removeObserver(token);
}

TEST(Reachability, SettingTheStatusStopsReadingTheSystem) {
  plat_test::TestPlatform p;
  auto& r = reachability(p.ctx());
  r.startMonitoring(1.0);
  EXPECT_TRUE(r.isMonitoring());
  r.setStatus(ReachabilityStatus::NotReachable);
  EXPECT_FALSE(r.isMonitoring());
  r.startMonitoring(1.0);  // a set status stays set
  EXPECT_FALSE(r.isMonitoring());
  // Five seconds is several one-second intervals, so any system reading would have had time to
  // replace the set status.
  p.advance(5);
  EXPECT_EQ(r.status(), ReachabilityStatus::NotReachable);
}
