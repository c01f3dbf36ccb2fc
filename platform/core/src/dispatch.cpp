/*
 * Clock readings in milliseconds or microseconds, and a cancellable way to queue a block.
 */
#include "plat/dispatch.h"

#include <chrono>

#include "plat/clock.h"

namespace plat {

std::int64_t RealClock::steadyMs() const {
  using namespace std::chrono;
  // The steady clock never goes back, so it suits intervals; wallMs follows the system clock,
  // which can jump.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t RealClock::steadyUs() const {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t RealClock::wallMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The returned Cancel holds the shared flag. The flag is read only when the block's turn comes, so
// a block that has already started is not stopped.
Cancel Dispatcher::asyncCancellable(Queue& queue, Task task) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  queue.async([flag, task = std::move(task)] {
    if (!flag->load()) task();
  });
  return Cancel(flag);
}

}  // namespace plat
