#include "plat/memory.h"

#include <malloc.h>

namespace plat {

void setUpHeap() {
  mallopt(M_ARENA_MAX, 2);
  // Fixed thresholds: see plat/memory.h.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(kHeapBlockMmapBytes));
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(kHeapTopKeptBytes));
}

void releaseFreeMemory() { malloc_trim(0); }

}  // namespace plat
