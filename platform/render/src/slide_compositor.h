#pragma once
// Frames of running texts drawn and sent to the window on a thread of its own while the main
// loop sleeps, as a windowing system's compositor runs a layer's animation without the app: when
// the only thing that moves on screen is a text running round (a long title on a paused player),
// the main thread wakes for input and work only, not thirty times a second.
//
// The thread has a connection of its own to the X server (Xlib is not shared between threads
// here) and puts each frame's box into the window SDL made. It touches no view, layer or
// context: each part is a copy of what the frames need (the slide's animation, its time line,
// the transform to device pixels, the renderer's kept pixels). The main thread stops it before
// it draws a frame itself; the renderer is the thread's alone between start and stop.
#include <SDL.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "plat/render/cairo_renderer.h"
#include "plat/ui/diagnostics.h"

namespace plat::render {

class SlideCompositor {
 public:
  // One running text: its frames and where its slide stood when the list was built.
  struct Part {
    std::unique_ptr<SlidingFrames> frames;
    // The animation, its model value and time line (plat::ui::SteadySlide without the layer).
    plat::ui::Animation animation;
    plat::ui::AnimValue model;
    double rate = 1, offset = 0;
    // The frame's origin at the build, and device pixels per point of its superview (x and y
    // of a moved origin: dx = a·x + c·y, dy = b·x + d·y).
    plat::ui::Point built;
    double a = 1, b = 0, c = 0, d = 1;
  };

  // A compositor for the window; none when the window is not an X11 window of 32-bit pixels
  // the renderer's layout can go into, or no connection opens.
  static std::unique_ptr<SlideCompositor> open(SDL_Window* window, const CairoRenderer& renderer);
  ~SlideCompositor();
  SlideCompositor(const SlideCompositor&) = delete;
  SlideCompositor& operator=(const SlideCompositor&) = delete;

  // From now on the thread draws the parts every `interval` seconds of media time, which is
  // `mediaNow` now and runs with the steady clock. The renderer must not be used until stop().
  void start(std::vector<Part> parts, double interval, double mediaNow, const CairoRenderer& renderer);
  // Returns when the thread has stopped drawing and the server has every frame it sent; the
  // boxes drawn are in `boxes` (for the renderer to draw again from its list).
  void stop(std::vector<PixelRect>& boxes);
  bool running() const { return running_; }
  // Frames sent so far.
  std::uint64_t frames() const;

 private:
  struct X;
  explicit SlideCompositor(std::unique_ptr<X> x);
  void run();

  std::unique_ptr<X> x_;
  std::vector<Part> parts_;
  double interval_ = 0, media0_ = 0;
  std::chrono::steady_clock::time_point steady0_;
  bool running_ = false;  // main thread's view: between start and stop
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool job_ = false, stopAsked_ = false, quit_ = false;
  std::uint64_t frames_ = 0;
  std::thread thread_;
};

}  // namespace plat::render
