#include "plat/render/sdl_host.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "plat/clock.h"
#include "plat/context.h"
#include "plat/pasteboard.h"
#include "plat/thread_dispatcher.h"
#include "plat/ui/controls.h"
#include "plat/ui/diagnostics.h"
#include "plat/ui/runtime.h"
#include "plat/ui/scroll_view.h"
#include "plat/ui/window.h"
#include "plat/ui/window_scale.h"
#include "slide_compositor.h"
#include "window_covering.h"

namespace plat::render {

namespace {

// The general pasteboard on the desktop's clipboard; the last text set is kept as well, for
// when the clipboard cannot be read.
class SdlPasteboard : public plat::Pasteboard {
 public:
  std::optional<std::string> string() const override {
    if (SDL_HasClipboardText()) {
      char* text = SDL_GetClipboardText();
      if (text) {
        std::string out(text);
        SDL_free(text);
        return out;
      }
    }
    return plat::Pasteboard::string();
  }
  void setString(const std::string& text) override {
    plat::Pasteboard::setString(text);
    SDL_SetClipboardText(text.c_str());
  }
};

// Copy and paste of the text inputs go through the context's pasteboard (the desktop's
// clipboard once the window is open).
class PasteboardClipboard : public plat::ui::Clipboard {
 public:
  std::optional<std::string> read() const override { return plat::Pasteboard::general().string(); }
  void write(const std::string& text) override { plat::Pasteboard::general().setString(text); }
};

// The editing key and modifiers of a key press, if it is one. Ctrl and Shift count (either
// side); a press with Alt or the logo key is left to others.
std::optional<std::pair<plat::ui::EditKey, unsigned>> editKeyOf(const SDL_Keysym& k) {
  using plat::ui::EditKey;
  if (k.mod & (KMOD_ALT | KMOD_GUI)) return std::nullopt;
  unsigned mods = 0;
  if (k.mod & KMOD_SHIFT) mods |= plat::ui::EditModifier::Shift;
  if (k.mod & KMOD_CTRL) mods |= plat::ui::EditModifier::Control;
  switch (k.sym) {
    case SDLK_LEFT: return std::pair{EditKey::Left, mods};
    case SDLK_RIGHT: return std::pair{EditKey::Right, mods};
    case SDLK_HOME: return std::pair{EditKey::Home, mods};
    case SDLK_END: return std::pair{EditKey::End, mods};
    case SDLK_BACKSPACE: return std::pair{EditKey::Backspace, mods};
    case SDLK_DELETE: return std::pair{EditKey::Delete, mods};
    case SDLK_INSERT: return std::pair{EditKey::Insert, mods};
    case SDLK_a: return std::pair{EditKey::A, mods};
    case SDLK_c: return std::pair{EditKey::C, mods};
    case SDLK_x: return std::pair{EditKey::X, mods};
    case SDLK_v: return std::pair{EditKey::V, mods};
    default: return std::nullopt;
  }
}

}  // namespace

struct SdlHost::Impl {
  // The program's loop, or none when the caller runs its own loop through `turn`.
  plat::ThreadDispatcher* dispatcher = nullptr;
  SdlHost::Turn turn;
  HostOptions options;
  std::string error;
  bool sdlStarted = false, closeRequested = false, forceRedraw = true, mouseDown = false;
  SDL_Window* window = nullptr;
  std::unique_ptr<CairoRenderer> renderer;
  std::uint64_t frames = 0, turns = 0, lists = 0;
  // The screen's list from frame to frame.
  ScreenFrames screen;
  std::uint64_t partFrames = 0;
  // The box of window pixels the last frame sent.
  PixelRect sent;
  std::weak_ptr<plat::ui::Window> touchWindow;
  WheelHandler wheel;
  // The window event that main-queue work posts to wake a host asleep in SDL_WaitEventTimeout;
  // at most one is queued at a time.
  std::uint32_t wakeEvent = static_cast<std::uint32_t>(-1);
  std::shared_ptr<std::atomic<bool>> wakeQueued = std::make_shared<std::atomic<bool>>(false);
  // Draws running texts while the loop sleeps (opened at the first chance, kept); the timing
  // epoch its parts were taken at; the media time the last list was built at.
  std::unique_ptr<SlideCompositor> compositor;
  bool compositorOpened = false;
  std::uint64_t slideEpoch = 0;
  double builtAt = 0;
  // Live contents (a video's frame) on screen while the compositor draws: the frame each showed.
  struct LiveContent {
    std::weak_ptr<plat::ui::View> view;
    std::weak_ptr<plat::ui::Layer> layer;
    const void* contents = nullptr;
    bool free = false;
    LiveContent(std::shared_ptr<plat::ui::View> v, std::shared_ptr<plat::ui::Layer> l, const void* c)
        : view(v), layer(l), contents(c), free(l != nullptr) {}
  };
  std::vector<LiveContent> liveContents;
  // Whether anyone can see the window: SDL says it is unmapped or minimised, the X server that
  // other windows cover it whole. While nobody can, or the app is in the background, no frame is
  // drawn or sent (the compositor's neither); when it shows again it is drawn whole.
  bool unmapped = false, minimised = false, covered = false, unseenBefore = false;
  bool unseen() const {
    return unmapped || minimised || covered ||
           plat::ui::Runtime::current().application().state() == plat::ui::ApplicationState::Background;
  }

  Impl(plat::ThreadDispatcher* d, SdlHost::Turn t, HostOptions o)
      : dispatcher(d), turn(std::move(t)), options(std::move(o)) {}

  ~Impl() {
    compositor.reset();
    if (dispatcher) dispatcher->setMainWakeHook(nullptr);
    if (window) SDL_DestroyWindow(window);
    // SDL_Quit also closes the D-Bus connection SDL opened for the window.
    if (sdlStarted) SDL_Quit();
  }

  Point toPoints(int x, int y) const { return {x / options.zoom, y / options.zoom}; }

  // The frontmost visible window under the point (the key window first among equals).
  std::shared_ptr<plat::ui::Window> windowAt(Point p) {
    auto windows = plat::ui::Runtime::current().liveWindows();
    std::shared_ptr<plat::ui::Window> best;
    for (auto& w : windows) {
      if (w->isHidden() || !w->frame().contains(p)) continue;
      if (!best || w->windowLevel() >= best->windowLevel()) best = w;
    }
    return best;
  }

  void touch(int kind, int x, int y) {
    Point p = toPoints(x, y);
    if (kind == 0) {
      auto w = windowAt(p);
      if (!w) return;
      touchWindow = w;
      mouseDown = true;
      w->touchBegan({p.x - w->frame().x(), p.y - w->frame().y()});
      return;
    }
    auto w = touchWindow.lock();
    if (!w || !mouseDown) return;
    Point local{p.x - w->frame().x(), p.y - w->frame().y()};
    if (kind == 1) {
      w->touchMoved(local);
    } else {
      mouseDown = false;
      w->touchEnded(local);
    }
  }

  // Without an installed handler the wheel goes to the scroll views under the pointer (the
  // scroll view decides which one moves and how).
  void scrollAt(Point p, double dx, double dy, bool shift) {
    auto w = windowAt(p);
    if (!w) return;
    Point local{p.x - w->frame().x(), p.y - w->frame().y()};
    plat::ui::ScrollView::wheelAt(w->hitTest(local), dx, dy, shift);
  }

  static plat::ui::TextInput* textInput() {
    auto r = plat::ui::Runtime::current().firstResponder();
    return r ? dynamic_cast<plat::ui::TextInput*>(r.get()) : nullptr;
  }

  void handle(const SDL_Event& e) {
    if (e.type == wakeEvent) {
      wakeQueued->store(false);
      return;
    }
    switch (e.type) {
      case SDL_QUIT:
        closeRequested = true;
        break;
      case SDL_SYSWMEVENT:
        if (auto c = coveredBy(e)) covered = *c;
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) closeRequested = true;
        if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
          forceRedraw = true;
        if (e.window.event == SDL_WINDOWEVENT_HIDDEN) unmapped = true;
        if (e.window.event == SDL_WINDOWEVENT_SHOWN) unmapped = false;
        // A minimised window is an app in the background; restoring it makes it active again
        // (back to the size it had: restored, or maximised).
        if (e.window.event == SDL_WINDOWEVENT_MINIMIZED) {
          minimised = true;
          plat::ui::Runtime::current().application().enterBackground();
        }
        if (e.window.event == SDL_WINDOWEVENT_RESTORED || (e.window.event == SDL_WINDOWEVENT_MAXIMIZED && minimised)) {
          minimised = false;
          plat::ui::Runtime::current().application().becomeActive();
          forceRedraw = true;
        }
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST && mouseDown) {
          mouseDown = false;
          if (auto w = touchWindow.lock()) w->touchCancelled();
        }
        break;
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT) touch(0, e.button.x, e.button.y);
        break;
      case SDL_MOUSEMOTION:
        if (e.motion.state & SDL_BUTTON_LMASK) touch(1, e.motion.x, e.motion.y);
        break;
      case SDL_MOUSEBUTTONUP:
        if (e.button.button == SDL_BUTTON_LEFT) touch(2, e.button.x, e.button.y);
        break;
      case SDL_MOUSEWHEEL:
        {
          int mx = 0, my = 0;
          SDL_GetMouseState(&mx, &my);
          // One notch moves the content by the scroll view's wheel step; SDL's x grows to the
          // right, so the content moves the other way.
          constexpr double step = plat::ui::ScrollView::kWheelStep;
          double dx = -e.wheel.x * step, dy = e.wheel.y * step;
          if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) dx = -dx, dy = -dy;
          if (wheel) {
            wheel(toPoints(mx, my), dx, dy);
          } else {
            scrollAt(toPoints(mx, my), dx, dy, (SDL_GetModState() & KMOD_SHIFT) != 0);
          }
        }
        break;
      case SDL_TEXTINPUT:
        if (auto* in = textInput()) in->insertText(e.text.text);
        break;
      case SDL_KEYDOWN:
        if (auto* in = textInput()) {
          if (auto key = editKeyOf(e.key.keysym)) {
            PasteboardClipboard clipboard;
            in->editKey(key->first, key->second, clipboard);
          }
          if (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER) in->pressReturn();
        }
        break;
      default:
        break;
    }
  }

  // Only the views marked changed since the last frame and those whose drawing changes with time
  // (a turning cover, the caret of the input being edited) are built again, whatever else the
  // screen holds; main-queue work that marked nothing draws nothing. The window is sent only the
  // box that was redrawn.
  // The compositor stops; what it drew is drawn again from the list at the next frame.
  void stopSliding() {
    if (!compositor || !compositor->running()) return;
    std::vector<PixelRect> boxes;
    compositor->stop(boxes);
    for (const PixelRect& b : boxes) renderer->invalidate(b);
  }

  // After a frame: when all that moves on screen is texts running round, each drawn by the
  // renderer's sliding frames, the compositor draws them from now on.
  void trySliding(double interval) {
    if (!dispatcher || !renderer || forceRedraw || std::isinf(interval) || textInput()) return;
    auto& ctx = plat::Context::current();
    // Its frames run on the steady clock: a loop on another clock draws its own.
    if (!dynamic_cast<const plat::RealClock*>(&ctx.clock())) return;
    auto slides = plat::ui::steadySlidesOnScreen();
    if (!slides) return;
    auto& runtime = plat::ui::Runtime::current();
    const double now = runtime.mediaTime();
    std::vector<SlideCompositor::Part> parts;
    std::vector<bool> used(slides->size(), false);
    std::vector<LiveContent> live;
    for (const auto& t : screen.timedParts()) {
      std::size_t k = 0;
      while (k < slides->size() && (t.freeLayer || (*slides)[k].layer.get() != &t.view->layer())) ++k;
      if (k == slides->size()) {
        // Another part that changes with time must stand still now: its animations paused, or
        // live content (a video) whose frame is watched for a new one.
        const plat::ui::Layer& layer = t.layer ? *t.layer : t.view->layer();
        auto* image = t.layer ? nullptr : dynamic_cast<const plat::ui::ImageView*>(t.view.get());
        const bool still = !(image && image->isAnimating()) &&
                           (!layer.hasAnimations() || std::abs(layer.convertTime(now + 1.0) - layer.convertTime(now)) < 1e-9);
        if (!still) return;
        if (layer.drawsLiveContent()) live.push_back({t.view, t.layer, layer.contentsImage().get()});
        continue;
      }
      const auto& slide = (*slides)[k];
      SlideCompositor::Part part;
      part.frames = renderer->slidingFrames(screen.list(), t.begin, t.end);
      const auto built = slide.originAt(slide.rate * builtAt + slide.offset);
      if (!part.frames || !built) return;
      part.animation = slide.animation;
      part.model = slide.model;
      part.rate = slide.rate;
      part.offset = slide.offset;
      part.built = *built;
      const double s = renderer->scale();
      part.a = s * t.parent.a, part.b = s * t.parent.b, part.c = s * t.parent.c, part.d = s * t.parent.d;
      parts.push_back(std::move(part));
      used[k] = true;
    }
    if (std::find(used.begin(), used.end(), false) != used.end()) return;
    if (!compositorOpened) {
      compositorOpened = true;
      compositor = SlideCompositor::open(window, *renderer);
    }
    if (!compositor) return;
    slideEpoch = runtime.timingEpoch();
    liveContents = std::move(live);
    compositor->start(std::move(parts), interval, runtime.mediaTime(), *renderer);
  }

  // Whether the window can be seen now; one seen again after it could not be is drawn whole.
  bool shows() {
    const bool hidden = unseen();
    if (unseenBefore && !hidden) forceRedraw = true;
    unseenBefore = hidden;
    return !hidden;
  }

  // Whether a live content the compositor draws beside has shown a new frame, or gone.
  bool liveContentChanged() const {
    for (const LiveContent& c : liveContents) {
      auto view = c.view.lock();
      auto layer = c.layer.lock();
      if (!view || (c.free && !layer)) return true;
      if ((layer ? *layer : view->layer()).contentsImage().get() != c.contents) return true;
    }
    return false;
  }

  void redraw() {
    builtAt = plat::ui::Runtime::current().mediaTime();
    const DisplayList& list = forceRedraw ? screen.whole() : screen.next();
    ++lists;
    if (screen.spliced()) ++partFrames;
    PixelRect changed;
    if (forceRedraw) {
      renderer->render(list);
      changed = {0, 0, renderer->pixelWidth(), renderer->pixelHeight()};
    } else if (screen.spliced()) {
      changed = renderer->update(list, screen.splices());
    } else {
      // Only what changed since the last frame is drawn again, and only that is sent on.
      changed = renderer->update(list);
    }
    forceRedraw = false;
    sent = {};
    if (changed.empty()) return;
    // Plain software copy of the cairo surface into the window: no GL driver needed.
    SDL_Surface* target = SDL_GetWindowSurface(window);
    if (!target) return;
    // A window of 32-bit pixels with the frame's colour masks (an X window of depth 24 is
    // one) takes the boxes' rows as they are; another goes through SDL's blit, which converts
    // each pixel. A window surface is never run-length encoded, so it needs no lock.
    const SDL_PixelFormat* to = target->format;
    const bool sameLayout = to->BytesPerPixel == 4 && to->Rmask == 0x00FF0000u && to->Gmask == 0x0000FF00u &&
                            to->Bmask == 0x000000FFu && target->w >= renderer->pixelWidth() &&
                            target->h >= renderer->pixelHeight();
    SDL_Surface* frame = nullptr;
    if (!sameLayout) {
      frame = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<std::uint8_t*>(renderer->data()), renderer->pixelWidth(),
                                                 renderer->pixelHeight(), 32, renderer->stride(), SDL_PIXELFORMAT_ARGB8888);
      if (!frame) return;
      SDL_SetSurfaceBlendMode(frame, SDL_BLENDMODE_NONE);
    }
    // Each box redrawn is sent on its own: changes far apart do not send the pixels between them.
    std::vector<SDL_Rect> boxes;
    for (const PixelRect& r : renderer->lastRedrawn()) {
      const int x = std::max(0, r.x), y = std::max(0, r.y);
      const int w = std::min(r.x + r.width, renderer->pixelWidth()) - x;
      const int h = std::min(r.y + r.height, renderer->pixelHeight()) - y;
      if (w <= 0 || h <= 0) continue;
      SDL_Rect box{x, y, w, h};
      if (frame) {
        SDL_Rect at = box;
        SDL_BlitSurface(frame, &box, target, &at);
      } else {
        auto* into = static_cast<std::uint8_t*>(target->pixels);
        for (int row = y; row < y + h; ++row)
          std::memcpy(into + static_cast<std::size_t>(row) * target->pitch + static_cast<std::size_t>(x) * 4,
                      renderer->data() + static_cast<std::size_t>(row) * renderer->stride() + static_cast<std::size_t>(x) * 4,
                      static_cast<std::size_t>(w) * 4);
      }
      boxes.push_back(box);
    }
    if (frame) SDL_FreeSurface(frame);
    SDL_UpdateWindowSurfaceRects(window, boxes.data(), static_cast<int>(boxes.size()));
    sent = changed;
    ++frames;
  }
};
SdlHost::SdlHost(plat::ThreadDispatcher& dispatcher, HostOptions options)
    : impl_(std::make_unique<Impl>(&dispatcher, nullptr, std::move(options))) {
  if (impl_->options.zoom <= 0) impl_->options.zoom = 1;
}

SdlHost::SdlHost(Turn turn, HostOptions options)
    : impl_(std::make_unique<Impl>(nullptr, std::move(turn), std::move(options))) {
  if (impl_->options.zoom <= 0) impl_->options.zoom = 1;
}

SdlHost::~SdlHost() = default;

bool SdlHost::open() {
  auto& im = *impl_;
  // The app handles SIGTERM/SIGINT itself (as the terminate event).
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  // The frames are drawn in software: the window surface is blitted as it is. Without this hint
  // SDL backs the window surface with a texture of an OpenGL renderer, which brings in the GL
  // driver (on a machine without a GPU the LLVM-based software rasteriser, some 60 MB resident)
  // only to copy the same pixels once more.
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  // Without a session bus, SDL's video start asks libdbus for one, which forks dbus-launch to
  // start a bus of its own. That fork happens while other threads of ours run, and the child
  // can block for good on a lock one of them held (the app then never shows its window). The
  // app uses a session bus only where one exists, so an unset address means none: say so.
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!bus || !*bus) setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
    im.error = SDL_GetError();
    return false;
  }
  im.sdlStarted = true;
  auto& profile = plat::Context::current().profile();
  int w = static_cast<int>(std::lround(profile.width * im.options.zoom));
  int h = static_cast<int>(std::lround(profile.height * im.options.zoom));
  im.window = SDL_CreateWindow(im.options.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h,
                               SDL_WINDOW_SHOWN);
  if (!im.window) {
    im.error = SDL_GetError();
    return false;
  }
  if (!SDL_GetWindowSurface(im.window)) {
    im.error = SDL_GetError();
    return false;
  }
  // Frames stop while other windows cover this one whole (where the window system says so).
  watchCovering(im.window);
  im.renderer = std::make_unique<CairoRenderer>(im.options.zoom);
  // The host draws the screen, and its list takes the views' change marks: a display pass
  // installed before (a test's frame check) would take them from it.
  plat::ui::Runtime::current().setDisplayPass(nullptr);
  // Pictures are decoded for the pixels they take in this window.
  plat::ui::setMainWindowScale(im.options.zoom);
  plat::Context::current().setService<plat::Pasteboard>(std::make_shared<SdlPasteboard>());
  SDL_StartTextInput();
  // Only the program's own loop sleeps in the window system; a caller's loop polls.
  if (im.dispatcher) im.wakeEvent = SDL_RegisterEvents(1);
  if (im.dispatcher && im.wakeEvent != static_cast<std::uint32_t>(-1)) {
    auto queued = im.wakeQueued;
    const std::uint32_t type = im.wakeEvent;
    im.dispatcher->setMainWakeHook([queued, type] {
      if (queued->exchange(true)) return;
      SDL_Event wake{};
      wake.type = type;
      if (SDL_PushEvent(&wake) != 1) queued->store(false);
    });
  }
  return true;
}

const std::string& SdlHost::error() const { return impl_->error; }

void SdlHost::step(double maxWait) {
  auto& im = *impl_;
  SDL_Event e;
  bool input = false, woken = false;
  auto take = [&](const SDL_Event& ev) {
    // The window system's own events (the window's covering) are no input to the app.
    if (ev.type != SDL_SYSWMEVENT) (ev.type == im.wakeEvent ? woken : input) = true;
    im.handle(ev);
  };
  while (SDL_PollEvent(&e)) take(e);
  if (!im.dispatcher) {
    // The caller's loop: its turn, then a frame when the screen changed and can be seen.
    im.turn(input ? 0 : maxWait);
    ++im.turns;
    if (im.renderer && im.shows()) im.redraw();
    return;
  }
  // A running animation asks for frames at the rate it needs (a slowly turning cover far
  // fewer than a slide); none while the compositor draws the only ones running, and none while
  // nobody can see the window.
  const bool unseen = im.unseen();
  const bool sliding = im.compositor && im.compositor->running();
  const double frameInterval =
      sliding || unseen ? std::numeric_limits<double>::infinity() : plat::ui::frameIntervalOnScreen();
  const bool animating = !std::isinf(frameInterval);
  // The caret of the input being edited blinks: a frame when it turns, which redraws only it.
  const plat::ui::TextInput* editing = unseen ? nullptr : Impl::textInput();
  const bool caretShown = editing && editing->caretBlinkShows();
  std::size_t ran = 0;
  if (!input && !woken) {
    // Nothing to handle: sleep in the window system until input arrives, main-queue work
    // wakes us (the wake hook), the next frame of a running animation is due, or the caret
    // turns (a little after, so that it has).
    double wait = animating ? std::min(maxWait, frameInterval) : maxWait;
    if (auto blink = editing ? editing->secondsToCaretBlink() : std::nullopt) wait = std::min(wait, *blink + 0.002);
    if (im.wakeEvent == static_cast<std::uint32_t>(-1)) {
      ran += im.dispatcher->runMainOnce(wait);
      wait = 0;
    }
    if (wait > 0 && SDL_WaitEventTimeout(&e, static_cast<int>(std::lround(wait * 1000)))) {
      take(e);
      while (SDL_PollEvent(&e)) take(e);
    }
  }
  // Input ran handlers; their follow-up work and the layout pass run in this turn.
  ran += im.dispatcher->runMainOnce(0);
  ++im.turns;
  // Nobody sees the window (now): the compositor stops, and no frame is drawn until it shows.
  if (!im.shows()) {
    im.stopSliding();
    return;
  }
  // Nothing can have changed on screen in a turn without input, work, animation or a blink: no
  // frame.
  editing = Impl::textInput();
  const bool blinked = editing && editing->caretBlinkShows() != caretShown;
  if (sliding) {
    // The compositor draws on while nothing else changed on screen: no view marked, no timing
    // or tree of layers changed, the same windows.
    auto& runtime = plat::ui::Runtime::current();
    if (!input && !blinked && !im.forceRedraw && !runtime.hasDrawnChanges() && runtime.timingEpoch() == im.slideEpoch &&
        im.screen.sameWindows() && (ran == 0 || !im.liveContentChanged()))
      return;
    im.stopSliding();
  }
  if (im.renderer && (input || ran > 0 || animating || sliding || blinked || im.forceRedraw)) {
    im.redraw();
    if (animating || sliding) im.trySliding(animating ? frameInterval : plat::ui::frameIntervalOnScreen());
  }
}

std::uint64_t SdlHost::turns() const { return impl_->turns; }
std::uint64_t SdlHost::displayListsBuilt() const { return impl_->lists; }
std::size_t SdlHost::viewsBuiltLastFrame() const { return impl_->screen.viewsBuilt(); }
std::size_t SdlHost::itemsBuiltLastFrame() const { return impl_->screen.itemsBuilt(); }
std::uint64_t SdlHost::framesBuiltInParts() const { return impl_->partFrames; }
PixelRect SdlHost::lastAreaSent() const { return impl_->sent; }
void SdlHost::setVerifyFrames(bool verify) { impl_->screen.setVerify(verify); }
std::uint64_t SdlHost::framesUnlikeWholeBuild() const { return impl_->screen.mismatches(); }
std::uint64_t SdlHost::framesComposited() const { return impl_->compositor ? impl_->compositor->frames() : 0; }
bool SdlHost::compositing() const { return impl_->compositor && impl_->compositor->running(); }

bool SdlHost::closeRequested() const { return impl_->closeRequested; }
bool SdlHost::windowSeen() const { return !impl_->unseen(); }
void SdlHost::setWheelHandler(WheelHandler handler) { impl_->wheel = std::move(handler); }
std::uint64_t SdlHost::framesDrawn() const { return impl_->frames; }

}  // namespace plat::render
