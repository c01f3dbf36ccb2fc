#pragma once
// Internals shared by the toolkit's sources.
#include <functional>
#include <memory>

#include "plat/ui/layer.h"
#include "plat/ui/runtime.h"

namespace plat::ui {

// Times closer than this are the same instant (virtual time has microsecond steps).
constexpr double kTimeEpsilon = 1e-7;

// A view animation block: its parameters and the completion shared by the animations it made.
struct AnimationGroup {
  int pending = 0;
  bool finished = true;
  bool sealed = false;
  std::function<void(bool)> completion;
  void pieceStopped(bool ok);
  void seal();
};

struct Runtime::AnimationScope {
  bool disabled = false;
  double duration = 0, delay = 0;
  Curve curve = Curve::EaseInOut;
  bool spring = false;
  double damping = 1, velocity = 0;
  bool repeat = false, autoreverse = false;
  std::shared_ptr<AnimationGroup> group;
};

}  // namespace plat::ui
