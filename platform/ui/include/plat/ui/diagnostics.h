#pragma once
// What a host loop and the leak checks ask of the toolkit without reaching into it.
#include <cstdint>

namespace plat::ui {

// Views alive in the process.
std::int64_t liveViewCount();

// True while some animation changes what a shown window draws from now on: an animation that
// has not ended, on a layer whose time runs (no paused layer up its chain), in a window that is
// not hidden. A host keeps drawing frames then; otherwise it may sleep until input or work.
bool animatingOnScreen();

}  // namespace plat::ui
