#pragma once
// Vector animations (Lottie JSON) read with rlottie: loading from the bundle by name, frame
// count, frame rate and size; the view plays one on media time (the frame shown is a function
// of time; nothing is rendered headless).
#include <filesystem>
#include <memory>
#include <string>

#include "plat/ui/view.h"

namespace plat::kits {

class VectorAnimation : public plat::Object {
 public:
  ~VectorAnimation() override;
  std::string className() const override { return "VectorAnimation"; }
  // The bundle's "<name>.json"; none when the bundle has none or it cannot be read.
  static std::shared_ptr<VectorAnimation> load(const std::string& name);
  static std::shared_ptr<VectorAnimation> loadFromFile(const std::filesystem::path& path);
  static std::shared_ptr<VectorAnimation> loadFromData(const std::string& json, const std::string& cacheKey);

  std::size_t totalFrame() const { return frames_; }
  double frameRate() const { return rate_; }
  double duration() const { return duration_; }
  plat::ui::Size size() const { return size_; }

 private:
  struct Impl;
  static std::shared_ptr<VectorAnimation> from(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  std::size_t frames_ = 0;
  double rate_ = 0, duration_ = 0;
  plat::ui::Size size_;
};

class VectorAnimationView : public plat::ui::View {
 public:
  std::string className() const override { return "VectorAnimationView"; }
  static std::shared_ptr<VectorAnimationView> create(std::shared_ptr<VectorAnimation> animation);
  const std::shared_ptr<VectorAnimation>& animation() const { return animation_; }
  bool loopAnimation() const { return loop_; }
  void setLoopAnimation(bool l) { loop_ = l; }
  void play();
  void stop();
  // Playing: started and (when not looping) not past its end.
  bool isAnimationPlaying() const;
  std::size_t currentFrame() const;

 private:
  std::shared_ptr<VectorAnimation> animation_;
  bool loop_ = false, playing_ = false;
  double start_ = 0;
};

}  // namespace plat::kits
