#include "plat/memory.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace plat {

namespace {
// Blocks from this size on get a mapping of their own, returned whole when freed.
constexpr int kBlockMmapBytes = 4 << 20;
// Free space over this size at an arena's top goes back to the system when a free reaches it.
constexpr int kTopKeptBytes = 4 << 20;
// glibc's own top pad: what a heap grows by beyond a request, and keeps at its top when trimmed.
constexpr int kDefaultTopPad = 128 << 10;
// The launch's heap reserve, the part of it on huge pages (a launch uses about two megabytes of
// heap; every huge page touched stays whole in memory), and the huge page size.
constexpr int kLaunchHeapBytes = 16 << 20;
constexpr std::uintptr_t kLaunchHugeBytes = 4 << 20;
constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
std::atomic<bool> launchHeap{false};
// Holds the part of the reserve before the first huge-page boundary during the launch.
void* headFiller = nullptr;
// The part offered for huge pages.
void* hugeStart = nullptr;
std::size_t hugeBytes = 0;
}  // namespace

void setUpHeap() {
  mallopt(M_ARENA_MAX, 2);
  // Fixed thresholds: see plat/memory.h.
  mallopt(M_MMAP_THRESHOLD, kBlockMmapBytes);
  mallopt(M_TRIM_THRESHOLD, kTopKeptBytes);
}

void releaseFreeMemory() { malloc_trim(0); }

void reserveLaunchHeap() {
#ifdef MADV_HUGEPAGE
  if (launchHeap.exchange(true)) return;
  // With the pad raised, a block just over the free space at the heap's top makes glibc extend
  // the break by the block and the pad; freed, the block joins the top, which keeps the pad.
  mallopt(M_TOP_PAD, kLaunchHeapBytes);
  const std::size_t top = mallinfo2().keepcost;
  const auto* before = static_cast<const char*>(sbrk(0));
  void* block = top + 4096 < kBlockMmapBytes ? malloc(top + 4096) : nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  free(block);
  const auto end = reinterpret_cast<std::uintptr_t>(sbrk(0));
  // Only when the block came from the main heap and the heap grew.
  if (!block || start >= end || end <= reinterpret_cast<std::uintptr_t>(before)) return;
  const std::uintptr_t from = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t to = std::min(end & ~(kHugePage - 1), from + kLaunchHugeBytes);
  if (to <= from || madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE) != 0) return;
  hugeStart = reinterpret_cast<void*>(from);
  hugeBytes = to - from;
  // The heap's start is not on a huge-page boundary: a block over the part of the top before
  // the first boundary, held until the launch ends, makes the launch's blocks come from the part
  // on huge pages. Only the block's header is touched.
  constexpr std::uintptr_t kHeader = 2 * sizeof(std::size_t);
  if (from - start > 2 * kHeader) headFiller = malloc(from - start - kHeader);
#endif
}

void endLaunchHeap() {
  if (!launchHeap.exchange(false)) return;
  free(headFiller);
  headFiller = nullptr;
  mallopt(M_TOP_PAD, kDefaultTopPad);
#ifdef MADV_NOHUGEPAGE
  // The huge pages made stay; no more are made there (the kernel's collapsing of small pages
  // into huge ones included), as in the rest of the heap.
  if (hugeStart) madvise(hugeStart, hugeBytes, MADV_NOHUGEPAGE);
#endif
  hugeStart = nullptr;
}

}  // namespace plat
