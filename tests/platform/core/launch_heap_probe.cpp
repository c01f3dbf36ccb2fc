// Runs the launch's heap reserve against glibc's allocator and prints what it did, for
// MemoryTest. Built without the sanitizers: their allocator takes the place of glibc's.
//   eligible <THPeligible of the mapping holding a block allocated during the launch>
//   eligibleAfter <the same once the launch has ended>
//   during <free space the heap keeps at its top after a free, during the launch>
//   after <the same after the launch>
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "plat/memory.h"

namespace {

// The value of `field` in /proc/self/smaps for the mapping that holds `p` (-1 when not found).
long smapsField(const void* p, const std::string& field) {
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  std::ifstream f("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(f, line)) {
    unsigned long from = 0, to = 0;
    char dash = 0;
    if (std::sscanf(line.c_str(), "%lx%c%lx ", &from, &dash, &to) == 3 && dash == '-') {
      inside = at >= from && at < to;
      continue;
    }
    if (inside && line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

}  // namespace

int main() {
  plat::setUpHeap();
  plat::reserveLaunchHeap();
  // Freeing a block of 64 KiB or more at the top is when glibc gives the top's free space back,
  // down to its pad.
  constexpr std::size_t kBlock = 64 << 10;
  void* block = std::malloc(kBlock);
  const void* at = block;
  std::printf("eligible %ld\n", smapsField(at, "THPeligible"));
  std::free(block);
  std::printf("during %zu\n", mallinfo2().keepcost);
  plat::endLaunchHeap();
  plat::endLaunchHeap();  // a second end changes nothing
  std::printf("eligibleAfter %ld\n", smapsField(at, "THPeligible"));
  block = std::malloc(kBlock);
  std::free(block);
  std::printf("after %zu\n", mallinfo2().keepcost);
  return 0;
}
