#pragma once
// The UI state of one context: windows, the application object, the text measurer, the
// animation engine and the end-of-turn work (animation completions, then the layout pass).
// Made on first use and kept as a service of the context.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "plat/ui/font.h"

namespace plat {
class Context;
}

namespace plat::ui {

class Window;
class View;
class Responder;
class Application;
class Layer;
struct Animation;
class DrawContext;

class Runtime : public std::enable_shared_from_this<Runtime> {
 public:
  explicit Runtime(plat::Context& ctx);
  ~Runtime();
  static Runtime& of(plat::Context& ctx);
  static Runtime& current();

  plat::Context& context() { return ctx_; }
  // Media time in seconds (the monotonic clock).
  double mediaTime() const;

  const TextMeasurer& textMeasurer() const { return *measurer_; }
  void setTextMeasurer(std::unique_ptr<TextMeasurer> m) { measurer_ = std::move(m); }

  Application& application();
  // Windows still alive, oldest first.
  std::vector<std::shared_ptr<Window>> liveWindows();

  // End of a main-loop turn: due animation completions, layout of every window, then the
  // display pass when a renderer has installed one.
  void endOfTurn();
  void setDisplayPass(std::function<void()> pass) { displayPass_ = std::move(pass); }
  bool hasDisplayPass() const { return static_cast<bool>(displayPass_); }

  // Tests where timing is not under test: view animation blocks end at the end of the turn.
  void setAnimationsInstant(bool instant) { instant_ = instant; }
  bool animationsInstant() const { return instant_; }

  // Animation engine ------------------------------------------------------------------------
  // Queues a completion to run at the end of the current turn (or at a later media time).
  void deliver(std::function<void()> fn, double atMediaTime = 0);
  // Makes sure a turn runs at the given media time.
  void wakeAt(double mediaTime);
  void track(const std::shared_ptr<Layer>& layer);
  // A layer's timing (speed, offset, begin time) or its place in the tree changed: when the
  // animations tracked end is worked out again at the next turn.
  void noteTimingChange() { ++timingEpoch_; }
  // The live layers that have animations (ended ones still on their layer among them), without
  // walking any view tree.
  std::vector<std::shared_ptr<Layer>> animatingLayers();

  // Views whose drawing changed since the screen's list was last built: a view marks itself
  // (View::noteDrawnChange) when its drawn state changes, and the one list builder of the
  // context takes the marks each frame. Nothing is kept until a builder has taken marks once
  // (before that every list is built whole).
  // A change that reaches what every view draws (the app's theme) marks them all at once.
  struct DrawnChanges {
    std::vector<std::weak_ptr<View>> views;
    bool everything = false;
  };
  bool drawnChangesWanted() const { return drawnWanted_; }
  void noteDrawnChange(std::weak_ptr<View> view) { drawn_.views.push_back(std::move(view)); }
  void noteEverythingDrawnChanged() { drawn_.everything = true; }
  DrawnChanges takeDrawnChanges();
  // Whether a view was marked since the marks were last taken.
  bool hasDrawnChanges() const { return drawn_.everything || !drawn_.views.empty(); }
  // Counts the timing and tree changes of layers (noteTimingChange).
  std::uint64_t timingEpoch() const { return timingEpoch_; }

  // View animation blocks in progress (innermost last).
  struct AnimationScope;
  AnimationScope* currentScope() { return scopes_.empty() ? nullptr : scopes_.back(); }
  void pushScope(AnimationScope* s) { scopes_.push_back(s); }
  void popScope() { scopes_.pop_back(); }

  // The responder that receives typed text (one per context: the app has one key window).
  std::shared_ptr<Responder> firstResponder() const { return firstResponder_.lock(); }
  // The view that gains or loses it draws again (its caret).
  void setFirstResponder(const std::shared_ptr<Responder>& r);

  // Drawing: the recording context of the display in progress.
  DrawContext* drawContext() { return draw_; }
  void setDrawContext(DrawContext* c) { draw_ = c; }

 private:
  friend class Window;
  void addWindow(const std::shared_ptr<Window>& w);
  void fireDue();

  plat::Context& ctx_;
  std::unique_ptr<TextMeasurer> measurer_;
  std::shared_ptr<Application> app_;
  std::vector<std::weak_ptr<Window>> windowRefs_;
  bool wakePending_ = false;
  struct Pending {
    double at;
    std::uint64_t seq;
    std::function<void()> fn;
  };
  std::vector<Pending> pending_;
  std::uint64_t seq_ = 0;
  std::vector<std::weak_ptr<Layer>> tracked_;
  // The media time at which the first tracked animation ends, as worked out at timing epoch
  // finishEpoch_: until then (and while no timing changes) no turn looks at the layers.
  double nextFinish_ = 0;
  std::uint64_t timingEpoch_ = 0, finishEpoch_ = ~std::uint64_t{0};
  std::vector<AnimationScope*> scopes_;
  DrawContext* draw_ = nullptr;
  std::weak_ptr<Responder> firstResponder_;
  bool inTurn_ = false;
  bool instant_ = false;
  bool drawnWanted_ = false;
  DrawnChanges drawn_;
  std::function<void()> displayPass_;
};

}  // namespace plat::ui
