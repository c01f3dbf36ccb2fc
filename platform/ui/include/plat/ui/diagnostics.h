#pragma once
// What a host loop and the leak checks ask of the toolkit without reaching into it.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "plat/ui/layer.h"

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

// A layer on a shown window whose only running animation slides its frame steadily and
// without end (a run of text going round): where it stands is a function of the
// media time alone, which another thread can work out while no code of the views runs.
struct SteadySlide {
  std::shared_ptr<Layer> layer;
  // The animation (without its end callback) and the value it animates from the model.
  Animation animation;
  AnimValue model;
  // The layer's time at media time t: rate * t + offset.
  double rate = 1, offset = 0;
  // The origin of the layer's frame (its superlayer's points) at the layer's time `local`.
  std::optional<Point> originAt(double local) const;
};

// The slides of every layer that animates on a shown window, when each is such a slide; none
// when anything else animates there (or nothing does).
std::optional<std::vector<SteadySlide>> steadySlidesOnScreen();

}  // namespace plat::ui
