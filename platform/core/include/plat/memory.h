#pragma once
// How the process's heap gives memory back. glibc's allocator makes an arena per thread that
// allocates (up to eight per core); memory freed in one of them stays there, so a long session
// whose worker, engine and service threads each allocate and free grows by the sum of their
// peaks. Two arenas keep the contention low for this app's few busy threads and let freed memory
// be reused; a trim gives the free pages of every arena back to the system.
namespace plat {

// Before any thread starts (the program's main, a benchmark's start).
void limitHeapArenas();
// Returns free heap pages to the system (the application does it on entering the background).
void releaseFreeMemory();

}  // namespace plat
