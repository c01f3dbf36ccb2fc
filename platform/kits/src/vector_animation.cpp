/*
 * Wraps an rlottie animation and reads its frame count, frame rate, duration and pixel size once
 * at load. Any failed load yields null. The view never renders or ticks by itself: play records a
 * start time on the runtime's media clock, and the playing state and current frame are computed
 * from elapsed time whenever they are asked for.
 */
#include "plat/kits/vector_animation.h"

#include <rlottie.h>

#include <cmath>

#include "plat/context.h"
#include "plat/ui/runtime.h"

namespace plat::kits {

// Keeps the rlottie type out of the public header.
struct VectorAnimation::Impl {
  std::unique_ptr<rlottie::Animation> anim;
};

VectorAnimation::~VectorAnimation() = default;

std::shared_ptr<VectorAnimation> VectorAnimation::from(std::unique_ptr<Impl> impl) {
  // Null when allocation or parsing failed.
  if (!impl || !impl->anim) return nullptr;
  auto v = std::make_shared<VectorAnimation>();
  v->frames_ = impl->anim->totalFrame();
  v->rate_ = impl->anim->frameRate();
  // Duration is in seconds, for example 120 frames at 60 fps gives 2.0; a zero rate gives 0.
  v->duration_ = v->rate_ > 0 ? static_cast<double>(v->frames_) / v->rate_ : 0;
  std::size_t w = 0, h = 0;
  impl->anim->size(w, h);
  v->size_ = {static_cast<double>(w), static_cast<double>(h)};
  v->impl_ = std::move(impl);
  return v;
}

std::shared_ptr<VectorAnimation> VectorAnimation::load(const std::string& name) {
  auto* ctx = plat::Context::currentOrNull();
  if (!ctx || name.empty()) return nullptr;
  // Looks up name with a "json" extension in the context's bundle; a missing resource or context
  // gives null.
  auto path = ctx->bundle().resourcePath(name, "json");
  if (!path) return nullptr;
  return loadFromFile(*path);
}

std::shared_ptr<VectorAnimation> VectorAnimation::loadFromFile(const std::filesystem::path& path) {
  auto impl = std::make_unique<Impl>();
  impl->anim = rlottie::Animation::loadFromFile(path.string(), false);
  return from(std::move(impl));
}

std::shared_ptr<VectorAnimation> VectorAnimation::loadFromData(const std::string& json, const std::string& cacheKey) {
  auto impl = std::make_unique<Impl>();
  // An empty cache key keeps rlottie from caching: each context loads its own copy.
  impl->anim = rlottie::Animation::loadFromData(json, cacheKey, "", false);
  return from(std::move(impl));
}

std::shared_ptr<VectorAnimationView> VectorAnimationView::create(std::shared_ptr<VectorAnimation> animation) {
  auto v = std::make_shared<VectorAnimationView>();
  v->animation_ = std::move(animation);
  // Sized to the animation's own width and height.
  if (v->animation_) v->setFrame({0, 0, v->animation_->size().width, v->animation_->size().height});
  return v;
}

void VectorAnimationView::play() {
  if (!animation_) return;
  playing_ = true;
  // Calling play again restarts from frame 0.
  start_ = plat::ui::Runtime::current().mediaTime();
}

void VectorAnimationView::stop() { playing_ = false; }

bool VectorAnimationView::isAnimationPlaying() const {
  if (!playing_ || !animation_) return false;
  if (loop_) return true;
  // A non-looping animation stops counting as playing once its duration has elapsed.
  return plat::ui::Runtime::current().mediaTime() - start_ < animation_->duration();
}

std::size_t VectorAnimationView::currentFrame() const {
  if (!animation_ || animation_->totalFrame() == 0 || !playing_) return 0;
  double t = plat::ui::Runtime::current().mediaTime() - start_;
  auto f = static_cast<std::size_t>(std::floor(t * animation_->frameRate()));
  std::size_t n = animation_->totalFrame();
  // At 60 fps with 100 frames and t = 2.5 s, f is 150: looping gives 50, non-looping holds at 99.
  return loop_ ? f % n : std::min(f, n - 1);
}

}  // namespace plat::kits
