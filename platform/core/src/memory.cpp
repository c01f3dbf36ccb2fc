#include "plat/memory.h"

#include <malloc.h>

namespace plat {

namespace {
// Blocks from this size on get a mapping of their own, returned whole when freed.
constexpr int kBlockMmapBytes = 4 << 20;
// Free space over this size at an arena's top goes back to the system when a free reaches it.
constexpr int kTopKeptBytes = 4 << 20;
}  // namespace

void setUpHeap() {
  mallopt(M_ARENA_MAX, 2);
  // Fixed thresholds: see plat/memory.h.
  mallopt(M_MMAP_THRESHOLD, kBlockMmapBytes);
  mallopt(M_TRIM_THRESHOLD, kTopKeptBytes);
}

void releaseFreeMemory() { malloc_trim(0); }

}  // namespace plat
