/*
 * Tests plat::NotificationCenter. Observers are matched by name, and by posting object when one is
 * given. They can be removed by token or by owner, and an observer whose owner has been freed
 * stops. Posts carry user info, and observers bound to a queue are delivered there, here a
 * SimDispatcher's main queue.
 */
#include <gtest/gtest.h>

#include "plat/json.h"
#include "plat/notification.h"
#include "plat/sim_dispatcher.h"

TEST(NotificationCenter, ReachesExactlyTheObserversOfThatNameAndObject) {
  plat::NotificationCenter nc;
  int a = 1, b = 2;
  std::vector<std::string> calls;
  // A null object observes X posted with any object. The &a observer hears only X posted with a.
  nc.addObserver("X", nullptr, nullptr, [&](const plat::Notification&) { calls.push_back("any-X"); });
  nc.addObserver("X", &a, nullptr, [&](const plat::Notification&) { calls.push_back("a-X"); });
  nc.addObserver("Y", nullptr, nullptr, [&](const plat::Notification&) { calls.push_back("any-Y"); });

  struct Case {
    const char* name;
    const void* object;
    std::vector<std::string> expected;
  } cases[] = {
      {"X", &a, {"any-X", "a-X"}},
      {"X", &b, {"any-X"}},
      {"X", nullptr, {"any-X"}},
      {"Y", &a, {"any-Y"}},
      {"Z", nullptr, {}},
  };
  // A post with object b or null reaches only the any-object observer, and an unobserved name
  // reaches nothing.
  for (const auto& c : cases) {
    calls.clear();
    nc.post(c.name, c.object);
    EXPECT_EQ(calls, c.expected) << c.name;
  }
}

TEST(NotificationCenter, NoneAfterRemovalAndNoneForFreedOwners) {
  plat::NotificationCenter nc;
  int blockCalls = 0, ownerCalls = 0;
  // The returned token names this block observer for removeObserver.
  auto token = nc.addObserver("N", nullptr, nullptr, [&](const plat::Notification&) { ++blockCalls; });
  auto owner = std::make_shared<int>(0);
  auto other = std::make_shared<int>(0);
  nc.addObserver(owner, "N", nullptr, [&](const plat::Notification&) { ++ownerCalls; });
  nc.addObserver(other, "N", nullptr, [&](const plat::Notification&) { ++ownerCalls; });
  nc.post("N");
  EXPECT_EQ(blockCalls, 1);
  EXPECT_EQ(ownerCalls, 2);

  nc.removeObserver(token);
  nc.removeObserverOwner(other.get());
  owner.reset();  // a freed screen observes nothing
  nc.post("N");
  EXPECT_EQ(blockCalls, 1);
  EXPECT_EQ(ownerCalls, 2);
  // The freed owner's entry is gone too, so no observers of N remain. postCount counts both posts
  // whether or not anyone received them.
  EXPECT_EQ(nc.observerCount("N"), 0u);
  EXPECT_EQ(nc.postCount("N"), 2u);
}

TEST(NotificationCenter, UserInfoAndQueueBoundObservers) {
  plat::SimDispatcher d;
  plat::NotificationCenter nc;
  std::vector<std::string> order;
  // The third argument binds delivery to the main queue.
  nc.addObserver("R", nullptr, &d.main(), [&](const plat::Notification& n) {
    order.push_back("main:" + std::to_string(n.info("reason").get<int>()));
  });
  // Posted from a global queue: the main-bound observer runs later, on main.
  d.global().async([&] {
    // post returns before the main-bound observer runs, so "posted" is recorded first.
    nc.post("R", nullptr, plat::Json{{"reason", 2}});
    order.push_back("posted");
  });
  d.runUntilIdle();
  EXPECT_EQ(order, (std::vector<std::string>{"posted", "main:2"}));
}
