#include "plat/memory.h"

#include <malloc.h>

namespace plat {

void limitHeapArenas() { mallopt(M_ARENA_MAX, 2); }

void releaseFreeMemory() { malloc_trim(0); }

}  // namespace plat
