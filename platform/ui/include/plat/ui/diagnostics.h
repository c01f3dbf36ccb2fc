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

// The shortest time between two frames a host draws while something animates.
inline constexpr double kMinFrameInterval = 1.0 / 60;

// How long a host may wait before the next frame and still show every animation on a shown
// window smoothly: a slow steady turn (a spinning cover) moves its rim, and a slow steady slide
// (a run of text going round) its edges, by one device pixel in that time, so they need fewer
// frames than an eased move or a fade, which get kMinFrameInterval.
// Infinity when nothing animates (animatingOnScreen() is false).
double frameIntervalOnScreen();

}  // namespace plat::ui
