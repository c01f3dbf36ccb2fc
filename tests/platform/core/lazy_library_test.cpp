#include "plat/lazy_library.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Yields until `pred` holds, bounded in real time.
template <class Pred>
bool yieldUntil(Pred pred) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!pred() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  return pred();
}

}  // namespace

// While a launch holds library opens, another thread's open waits for the release; the holding
// thread's own opens go at once.
TEST(LibraryOpenHold, OtherThreadsWaitForTheRelease) {
  plat::holdLibraryOpens();
  plat::awaitLibraryOpens();  // the holder: no wait
  std::atomic<bool> opened{false};
  std::thread other([&] {
    plat::awaitLibraryOpens();
    opened = true;
  });
  ASSERT_TRUE(yieldUntil([] { return plat::libraryOpensWaiting() == 1; }));
  EXPECT_FALSE(opened);
  plat::releaseLibraryOpens();
  other.join();
  EXPECT_TRUE(opened);
  EXPECT_EQ(plat::libraryOpensWaiting(), 0);
}

// Nothing waits without a hold, after its release, or once its limit has passed.
TEST(LibraryOpenHold, NoWaitWithoutAHeldOpenHold) {
  struct Case {
    const char* what;
    void (*before)();
  };
  const Case cases[] = {
      {"no hold", [] {}},
      {"released", [] {
         plat::holdLibraryOpens();
         plat::releaseLibraryOpens();
       }},
      {"limit passed", [] { plat::holdLibraryOpens(std::chrono::milliseconds(0)); }},
  };
  for (const auto& c : cases) {
    c.before();
    std::atomic<bool> opened{false};
    std::thread other([&] {
      plat::awaitLibraryOpens();
      opened = true;
    });
    other.join();
    EXPECT_TRUE(opened) << c.what;
    plat::releaseLibraryOpens();
  }
}
