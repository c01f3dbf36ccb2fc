/*
 * Keeps per-context UI state: windows, the first responder, tracked animating layers, pending
 * callbacks and a text measurer. Runtime::of creates one runtime per context and registers
 * endOfTurn as a turn observer with the context's dispatcher. endOfTurn runs due animation
 * completions and callbacks, then lays out the live windows, then runs the display pass. wakeAt
 * makes sure the main loop gets another turn when work comes due, by posting an empty task either
 * at once or after a delay.
 */
#include "plat/ui/runtime.h"

#include <algorithm>
#include <limits>

#include "plat/context.h"
#include "plat/ui/layer.h"
#include "plat/ui/view.h"
#include "plat/ui/window.h"
#include "runtime_internal.h"

namespace plat::ui {

// Starts with FixedTextMeasurer as its measurer.
Runtime::Runtime(plat::Context& ctx) : ctx_(ctx), measurer_(std::make_unique<FixedTextMeasurer>()) {}

Runtime::~Runtime() = default;

Runtime& Runtime::of(plat::Context& ctx) {
  if (auto r = ctx.service<Runtime>()) return *r;
  auto r = std::make_shared<Runtime>(ctx);
  ctx.setService<Runtime>(r);
  std::weak_ptr<Runtime> weak = r;
  // The observer holds only a weak reference, so it does not keep the runtime alive once the
  // context lets it go.
  ctx.dispatcher().addTurnObserver([weak] {
    if (auto s = weak.lock()) s->endOfTurn();
  });
  return *r;
}

Runtime& Runtime::current() { return of(plat::Context::current()); }

double Runtime::mediaTime() const { return static_cast<double>(ctx_.clock().steadyUs()) / 1e6; }

Application& Runtime::application() {
  if (!app_) app_ = std::make_shared<Application>(*this);
  return *app_;
}

void Runtime::addWindow(const std::shared_ptr<Window>& w) {
  windowRefs_.push_back(w);
}

std::vector<std::shared_ptr<Window>> Runtime::liveWindows() {
  std::vector<std::shared_ptr<Window>> out;
  // Expired windows are pruned along the way. The strong references returned keep the windows
  // alive while the caller uses them.
  auto it = std::remove_if(windowRefs_.begin(), windowRefs_.end(), [&](const std::weak_ptr<Window>& w) {
    auto s = w.lock();
    if (s) out.push_back(s);
    return !s;
  });
  windowRefs_.erase(it, windowRefs_.end());
  return out;
}

Runtime::DrawnChanges Runtime::takeDrawnChanges() {
  drawnWanted_ = true;
  DrawnChanges out;
  // Swapping leaves an empty set for the next batch. Clearing drawnMarked_ lets those views be
  // recorded again.
  std::swap(out, drawn_);
  for (auto& w : out.views) {
    if (auto v = w.lock()) v->drawnMarked_ = false;
  }
  return out;
}

void Runtime::setFirstResponder(const std::shared_ptr<Responder>& r) {
  auto old = firstResponder_.lock();
  if (old == r) return;
  firstResponder_ = r;
  // When the old and new responders are views, both redraw.
  if (auto* v = dynamic_cast<View*>(old.get())) v->noteDrawnChange();
  if (auto* v = dynamic_cast<View*>(r.get())) v->noteDrawnChange();
}

void Runtime::deliver(std::function<void()> fn, double at) {
  // seq_ keeps callbacks due at the same time in the order they were added.
  pending_.push_back({at, seq_++, std::move(fn)});
  wakeAt(at);
}

void Runtime::wakeAt(double at) {
  double now = mediaTime();
  if (at <= now + kTimeEpsilon) {
    // Inside the end of a turn, due work is picked up by the loop that is running; a layout
    // asked for by a layout waits for the next turn.
    if (wakePending_ || inTurn_) return;
    wakePending_ = true;
    // The empty task only gives the loop another turn, which ends in endOfTurn. wakePending_ folds
    // repeated immediate wakes into one task until endOfTurn clears it.
    ctx_.dispatcher().main().async([] {});
    return;
  }
  // A future time posts a delayed empty task. These are not merged.
  ctx_.dispatcher().main().after(at - now, [] {});
}

void Runtime::track(const std::shared_ptr<Layer>& layer) {
  noteTimingChange();
  for (auto& w : tracked_) {
    // A layer already tracked is not added twice.
    if (w.lock() == layer) return;
  }
  tracked_.push_back(layer);
}

std::vector<std::shared_ptr<Layer>> Runtime::animatingLayers() {
  std::vector<std::shared_ptr<Layer>> out;
  for (auto& w : tracked_) {
    if (auto l = w.lock(); l && l->hasAnimations()) out.push_back(std::move(l));
  }
  return out;
}

void Runtime::fireDue() {
  // Completions can start new animations and deliver more completions: loop, bounded.
  for (int round = 0; round < 1000; ++round) {
    double now = mediaTime();
    // The layers are looked at only when an animation may have ended: a running title's or a
    // spinner's repeating run ends never, and the frames it asks for wake no layer walks.
    if (finishEpoch_ != timingEpoch_ || now >= nextFinish_ - kTimeEpsilon) {
      finishEpoch_ = timingEpoch_;
      // The scan walks a copy because the pruning below edits tracked_.
      auto layers = tracked_;
      tracked_.erase(std::remove_if(tracked_.begin(), tracked_.end(),
                                    [](const std::weak_ptr<Layer>& w) {
                                      auto l = w.lock();
                                      return !l || !l->hasAnimations();
                                    }),
                     tracked_.end());
      double next = std::numeric_limits<double>::infinity();
      for (auto& w : layers) {
        if (auto l = w.lock()) next = std::min(next, l->finishDue(now));
      }
      nextFinish_ = next;
    }
    std::vector<Pending> due;
    // stable_partition keeps future callbacks at the front and moves the due ones to the back.
    auto it = std::stable_partition(pending_.begin(), pending_.end(),
                                    [&](const Pending& p) { return p.at > now + kTimeEpsilon; });
    std::move(it, pending_.end(), std::back_inserter(due));
    pending_.erase(it, pending_.end());
    if (due.empty()) return;
    // Due callbacks run in order of due time, with ties broken by the order they were added.
    std::sort(due.begin(), due.end(), [](const Pending& a, const Pending& b) {
      return a.at != b.at ? a.at < b.at : a.seq < b.seq;
    });
    for (auto& p : due) p.fn();
  }
}

void Runtime::endOfTurn() {
  // A re-entrant call returns at once. The Reset guard clears inTurn_ even if a callback throws.
  if (inTurn_) return;
  inTurn_ = true;
  struct Reset {
    bool& b;
    ~Reset() { b = false; }
  } reset{inTurn_};
  wakePending_ = false;
  fireDue();
  // Completions and callbacks run before layout, and layout runs before the display pass.
  for (auto& w : liveWindows()) w->layoutIfNeeded();
  if (displayPass_) displayPass_();
}

}  // namespace plat::ui
