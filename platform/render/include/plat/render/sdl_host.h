#pragma once
// The desktop host: an SDL2 window of the device profile's size that shows the current screen
// and feeds input into the toolkit. The mouse acts as one finger (through the window's touch
// entry points, so hit testing decides who gets it), typed text and the editing keys (arrows,
// Home/End, Backspace/Delete, Ctrl+A/C/X/V with the desktop's clipboard) go to the first
// responder, the wheel scrolls the scroll view under the pointer (or goes to an installed handler). Minimising the window sends the
// application to the background, restoring it makes it active. While nobody can see the window
// (unmapped, minimised, covered whole by other windows) or the app is in the background, no
// frame is drawn or sent; it is drawn whole when it shows again. The host runs the main-loop
// turn of the thread dispatcher on the real clock.
#include <functional>
#include <memory>
#include <string>

#include "plat/render/cairo_renderer.h"

namespace plat {
class ThreadDispatcher;
}

namespace plat::render {

struct HostOptions {
  std::string title = "vexo";
  // Window pixels per point (the phone's own scale makes a window too tall for a desktop).
  double zoom = 1;
};

class SdlHost {
 public:
  SdlHost(plat::ThreadDispatcher& dispatcher, HostOptions options);
  // A host whose main-loop turn is the caller's (for a loop on another clock): `turn` runs
  // after the window's events, with the longest wait the host allows.
  using Turn = std::function<void(double maxWait)>;
  SdlHost(Turn turn, HostOptions options);
  ~SdlHost();
  SdlHost(const SdlHost&) = delete;
  SdlHost& operator=(const SdlHost&) = delete;

  // Opens the window; false when there is no display (the reason is in error()).
  bool open();
  const std::string& error() const;

  // One iteration: window events, one main-loop turn, then a redraw when the screen changed.
  // With no input waiting it sleeps until input or main-queue work arrives, at most maxWait
  // seconds (at most one frame while an animation runs on screen).
  void step(double maxWait);
  // The user closed the window.
  bool closeRequested() const;
  // Whether anyone can see the window: mapped, not minimised, not covered whole by other
  // windows, the app not in the background.
  bool windowSeen() const;

  // Replaces the default wheel scrolling. Motion at a screen point, in points (dy > 0: the
  // content moves down, as a drag downwards would).
  using WheelHandler = std::function<void(Point at, double dx, double dy)>;
  void setWheelHandler(WheelHandler handler);

  // Number of frames drawn so far (tests and diagnostics).
  std::uint64_t framesDrawn() const;
  // Number of iterations so far (an idle host makes few).
  std::uint64_t turns() const;
  // Number of times the screen's display list was built to look for a change.
  std::uint64_t displayListsBuilt() const;
  // Views and items the last build of the list went through: a frame builds only the subtrees
  // of the views marked changed and those that animate.
  std::size_t viewsBuiltLastFrame() const;
  std::size_t itemsBuiltLastFrame() const;
  // Frames whose list was built in parts that way.
  std::uint64_t framesBuiltInParts() const;
  // The box of window pixels the last frame sent to the window (empty when it sent none).
  PixelRect lastAreaSent() const;
  // Checks every frame built in parts against a whole build (ScreenFrames::setVerify), for
  // tests; with animations running on the real clock the two builds see different times.
  void setVerifyFrames(bool verify);
  // Frames built in parts that differed from the whole build made to check them.
  std::uint64_t framesUnlikeWholeBuild() const;
  // Frames of running texts drawn and sent by the compositor thread while the main loop slept
  // (the only thing moving on screen was such a text), and whether it draws them now.
  std::uint64_t framesComposited() const;
  bool compositing() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace plat::render
