#pragma once
// How the process's heap gives memory back. glibc's allocator makes an arena per thread that
// allocates (up to eight per core); memory freed in one of them stays there, so a long session
// whose worker, engine and service threads each allocate and free grows by the sum of their
// peaks. Two arenas keep the contention low for this app's few busy threads and let freed memory
// be reused; a trim gives the free pages of every arena back to the system.
//
// glibc also moves its thresholds by itself: each large block freed raises the size from which
// blocks get a mapping of their own to that block's size (up to 32 MB), and the free space an
// arena keeps at its top before giving it back to twice that. After a video's decoder has freed
// its buffers, an arena's top then keeps up to tens of megabytes resident; in the second arena
// no trim reaches it (a trim gives back free blocks inside every arena, but only the first
// arena's top). Fixed thresholds keep that top under a few megabytes.
namespace plat {

// Two arenas and the fixed thresholds; before any thread starts (the program's main, a
// benchmark's start).
void setUpHeap();
// Returns free heap pages to the system (the application does it on entering the background).
void releaseFreeMemory();

// The launch's main heap on huge pages. A launch touches a few megabytes of heap page by page
// (the fonts' tables above all), and on a virtual machine each first touch of a page can cost
// ten microseconds or more. reserveLaunchHeap, on the main thread after setUpHeap, grows the main
// heap by a reserve at once and offers its first whole 2 MB blocks for huge pages;
// endLaunchHeap (at the first frame drawn; again is harmless) lets the heap give free space at
// its top back as before and makes no more huge pages there. Without huge-page support both do
// nothing.
void reserveLaunchHeap();
void endLaunchHeap();

}  // namespace plat
