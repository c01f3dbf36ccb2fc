/*
 * Window is the root view of a tree. It places the root controller's view, reports appearance
 * changes, and routes one touch at a time. A touch is hit-tested, enabled gesture recognizers are
 * collected from the hit view up through its ancestors, and each phase goes to those recognizers
 * and then to the view. The first recognizer that gestureRecognised accepts wins and cancels the
 * others. Work passed to whenNotTouching waits until no touch is active. Screen metrics come from
 * the context profile. Application runs the launch, active, background and terminate state
 * machine, calling the delegate and posting notifications.
 */
#include "plat/ui/window.h"
#include "plat/ui/main_thread.h"
#include "plat/ui/window_scale.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

#include "plat/context.h"
#include "plat/memory.h"
#include "plat/json.h"
#include "plat/ui/controls.h"
#include "plat/ui/gesture.h"
#include "plat/ui/runtime.h"

namespace plat::ui {

// Window ------------------------------------------------------------------------------------------

struct Window::TouchState {
  // The touch as delivered to recognizers and the view, updated in place each phase.
  Touch touch;
  ViewPtr view;
  std::vector<GestureRecognizerPtr> candidates;
  // Set once per touch by gestureRecognised; afterwards only this recognizer is accepted.
  GestureRecognizerPtr winner;
  // Once set, the hit view gets no more touch callbacks for this touch.
  bool viewCancelled = false;
};

// Windows start hidden; makeKeyAndVisible shows them.
Window::Window() { setHidden(true); }

std::shared_ptr<Window> Window::create() {
  auto& p = plat::Context::current().profile();
  return create({0, 0, p.width, p.height});
}

std::shared_ptr<Window> Window::create(Rect frame) {
  auto w = std::make_shared<Window>();
  w->setFrame(frame);
  // Registered with the runtime so it appears in Application::windows.
  Runtime::current().addWindow(w);
  return w;
}

EdgeInsets Window::screenSafeArea() const {
  auto* ctx = plat::Context::currentOrNull();
  if (!ctx) return {};
  auto& s = ctx->profile().safeArea;
  return {s.top, s.left, s.bottom, s.right};
}

Rect Window::statusBarFrame() const {
  auto* ctx = plat::Context::currentOrNull();
  return {0, 0, bounds().width(), ctx ? ctx->profile().statusBarHeight : 0};
}

// Sizes the root view to the window and adds it only if it is not already a direct child.
void Window::placeRoot() {
  if (!root_) return;
  const ViewPtr& v = root_->view();
  v->setFrame(bounds());
  if (v->superview().get() != this) addSubview(v);
}

// Appearance calls are made only for a visible window. Order: the old root begins disappearing, it
// and its presented chain leave the window, the new root is placed and begins appearing, the old
// root ends, and the new root ends on a later turn.
void Window::setRootViewController(const ViewControllerPtr& vc) {
  PLAT_UI_ASSERT_MAIN();
  if (vc == root_) return;
  auto self = std::static_pointer_cast<Window>(shared_from_this());
  auto old = root_;
  bool visible = !isHidden();
  root_ = vc;
  if (old) {
    if (visible) old->beginAppearanceTransition(false, false);
    // Whatever the old root presents leaves the window with it.
    for (auto p = old->presentedViewController(); p; p = p->presentedViewController()) {
      if (p->viewIfLoaded()) p->viewIfLoaded()->removeFromSuperview();
    }
    if (old->viewIfLoaded()) old->viewIfLoaded()->removeFromSuperview();
  }
  if (vc) {
    placeRoot();
    if (visible) vc->beginAppearanceTransition(true, false);
  }
  if (visible) {
    if (old) old->endAppearanceTransition();
    // The platform reports the new root's appearance at the end of the turn.
    if (vc) {
      std::weak_ptr<ViewController> weak = vc;
      Runtime::current().deliver([weak] {
        if (auto c = weak.lock()) c->endAppearanceTransition();
      });
    }
  }
}

// Held weakly by the application, so a freed window stops being key.
void Window::makeKeyWindow() {
  Runtime::current().application().key_ = std::static_pointer_cast<Window>(shared_from_this());
}

bool Window::isKeyWindow() const { return Runtime::current().application().key_.lock().get() == this; }

// An already visible window is only made key, with no appearance calls.
void Window::makeKeyAndVisible() {
  makeKeyWindow();
  if (!isHidden()) return;
  setHidden(false);
  if (root_) {
    placeRoot();
    root_->beginAppearanceTransition(true, false);
    std::weak_ptr<ViewController> weak = root_;
    Runtime::current().deliver([weak] {
      if (auto c = weak.lock()) c->endAppearanceTransition();
    });
  }
}

// Follows the presented chain to its last controller.
ViewControllerPtr Window::topController() const {
  auto vc = root_;
  while (vc && vc->presentedViewController()) vc = vc->presentedViewController();
  return vc;
}

void Window::touchBegan(Point p) {
  // Only one touch is tracked, so a new one cancels any active touch.
  if (touch_) touchCancelled();
  auto self = shared_from_this();
  auto hit = hitTest(p);
  // With no hit, touch_ stays null and later moves and ends are ignored.
  if (!hit) return;
  auto ts = std::make_shared<TouchState>();
  ts->touch.location = ts->touch.previous = ts->touch.start = p;
  ts->touch.timestamp = Runtime::current().mediaTime();
  ts->touch.view = hit;
  ts->touch.window = this;
  ts->view = hit;
  auto* control = dynamic_cast<Control*>(hit.get());
  // When an enabled Control is hit, ancestors' tap recognizers are skipped so the control handles
  // taps itself; recognizers on the control remain.
  bool controlTakesTaps = control && control->isEnabled();
  for (ViewPtr v = hit; v; v = v->superview()) {
    for (auto& g : v->gestureRecognizers()) {
      if (!g->isEnabled()) continue;
      if (controlTakesTaps && v != hit && dynamic_cast<TapGestureRecognizer*>(g.get())) continue;
      ts->candidates.push_back(g);
    }
  }
  // Stored before recognizers are fed, so gestureRecognised can find this touch during touchBegan.
  touch_ = ts;
  for (auto& g : std::vector<GestureRecognizerPtr>(ts->candidates)) {
    g->window_ = this;
    g->reset();
    g->touchBegan(ts->touch);
  }
  // A recognizer callback may cancel or replace the touch, or cancel the view's touches.
  if (touch_ == ts && !ts->viewCancelled) hit->touchesBegan(ts->touch);
}

void Window::touchMoved(Point p) {
  auto ts = touch_;
  if (!ts) return;
  auto self = shared_from_this();
  ts->touch.previous = ts->touch.location;
  ts->touch.location = p;
  ts->touch.timestamp = Runtime::current().mediaTime();
  for (auto& g : std::vector<GestureRecognizerPtr>(ts->candidates)) {
    // Recognizers that failed or were cancelled no longer receive this touch.
    if (g->state() == GestureState::Failed || g->state() == GestureState::Cancelled) continue;
    g->touchMoved(ts->touch);
  }
  if (touch_ == ts && !ts->viewCancelled) ts->view->touchesMoved(ts->touch);
}

void Window::touchEnded(Point p) {
  auto ts = touch_;
  if (!ts) return;
  auto self = shared_from_this();
  ts->touch.previous = ts->touch.location;
  ts->touch.location = p;
  ts->touch.timestamp = Runtime::current().mediaTime();
  for (auto& g : std::vector<GestureRecognizerPtr>(ts->candidates)) {
    if (g->state() == GestureState::Failed || g->state() == GestureState::Cancelled) continue;
    g->touchEnded(ts->touch);
  }
  // The view receives the end unless a winning recognizer cancelled its touches.
  if (!ts->viewCancelled) ts->view->touchesEnded(ts->touch);
  // Recognizers are detached from the window and reset for the next touch.
  for (auto& g : ts->candidates) {
    g->window_ = nullptr;
    g->reset();
  }
  if (touch_ == ts) touch_.reset();
  runAfterTouch();
}

void Window::touchCancelled() {
  auto ts = touch_;
  if (!ts) return;
  // Cleared first so calls made from the cancellation callbacks see no active touch.
  touch_.reset();
  for (auto& g : ts->candidates) {
    g->touchCancelled();
    g->window_ = nullptr;
    g->reset();
  }
  if (!ts->viewCancelled) ts->view->touchesCancelled(ts->touch);
  runAfterTouch();
}

void Window::whenNotTouching(std::function<void()> fn) {
  if (!fn) return;
  // Runs at once when no touch is active; otherwise it is queued until the touch ends or is
  // cancelled.
  if (!touch_) return fn();
  afterTouch_.push_back(std::move(fn));
}

void Window::runAfterTouch() {
  if (touch_ || afterTouch_.empty()) return;
  auto& main = Runtime::current().context().dispatcher().main();
  // A touch that begins before the task runs puts it off again.
  std::weak_ptr<Window> weak = sharedAs<Window>();
  // Each queued function becomes its own main-queue task that goes through whenNotTouching again;
  // the weak pointer drops it if the window is gone.
  for (auto& fn : std::exchange(afterTouch_, {})) {
    main.async([weak, fn = std::move(fn)]() mutable {
      if (auto w = weak.lock()) w->whenNotTouching(std::move(fn));
    });
  }
}

// Returns whether g may act. False for a recognizer not tracking this touch, when another
// recognizer already won, or when the touched view vetoes an ancestor's recognizer.
bool Window::gestureRecognised(GestureRecognizer* g, GestureState s) {
  auto ts = touch_;
  if (!ts) return false;
  auto it = std::find_if(ts->candidates.begin(), ts->candidates.end(), [&](const GestureRecognizerPtr& c) { return c.get() == g; });
  if (it == ts->candidates.end()) return false;
  if (ts->winner && ts->winner.get() != g) return false;
  // A recogniser of an ancestor takes the touch only when the touched view lets it go.
  if (!ts->winner && g->view() != ts->view && !ts->view->gestureRecognizerShouldBegin(*g)) return false;
  // The first accepted recognizer wins: other candidates still Possible are cancelled, and the
  // view's touches are cancelled once if the winner asks for it.
  if (!ts->winner) {
    ts->winner = *it;
    for (auto& c : ts->candidates) {
      if (c.get() != g && c->state() == GestureState::Possible) c->touchCancelled();
    }
    if (g->cancelsTouchesInView() && !ts->viewCancelled) {
      ts->viewCancelled = true;
      ts->view->touchesCancelled(ts->touch);
    }
  }
  (void)s;
  return true;
}

Rect mainScreenBounds() {
  auto& p = plat::Context::current().profile();
  return {0, 0, p.width, p.height};
}

double mainScreenScale() { return plat::Context::current().profile().scale; }

namespace {
// Per-context state; 0 means no scale has been set.
struct WindowScale {
  std::atomic<double> scale{0};  // none set
};
}  // namespace

// A stored scale of 0 or below falls back to the profile scale.
double mainWindowScale() {
  auto& ctx = plat::Context::current();
  const double set = ctx.state<WindowScale>().scale.load();
  return set > 0 ? set : ctx.profile().scale;
}

void setMainWindowScale(double scale) { plat::Context::current().state<WindowScale>().scale.store(scale); }

Rect Application::statusBarFrame() const {
  auto& p = rt_.context().profile();
  return {0, 0, p.width, p.statusBarHeight};
}

// Application -------------------------------------------------------------------------------------

bool ApplicationDelegate::didFinishLaunchingWithOptions(Application&, const plat::Json&) { return true; }
// By default the delegate declines to open URLs.
bool ApplicationDelegate::openURL(Application&, const std::string&, const plat::Json&) { return false; }

Application& Application::shared() { return Runtime::current().application(); }

std::vector<WindowPtr> Application::windows() const { return rt_.liveWindows(); }

void Application::post(const char* name) { rt_.context().notifications().post(name, this); }

// Runs only once. Returns the delegate's launch result, while activation happens regardless.
bool Application::launch(const plat::Json& options) {
  if (launched_) return false;
  launched_ = true;
  state_ = ApplicationState::Inactive;
  bool ok = true;
  if (auto d = delegate_) ok = d->didFinishLaunchingWithOptions(*this, options);
  post(kApplicationDidFinishLaunching);
  becomeActive();
  return ok;
}

void Application::becomeActive() {
  if (!launched_ || terminated_ || state_ == ApplicationState::Active) return;
  // Coming from the background passes through enterForeground, so the delegate sees the return to
  // the foreground before activation.
  if (state_ == ApplicationState::Background) enterForeground();
  state_ = ApplicationState::Active;
  if (auto d = delegate_) d->applicationDidBecomeActive(*this);
  post(kApplicationDidBecomeActive);
}

void Application::resignActive() {
  if (state_ != ApplicationState::Active) return;
  state_ = ApplicationState::Inactive;
  if (auto d = delegate_) d->applicationWillResignActive(*this);
  post(kApplicationWillResignActive);
}

void Application::enterBackground() {
  if (!launched_ || terminated_ || state_ == ApplicationState::Background) return;
  // An active app resigns first, so delegates see resign, then background.
  resignActive();
  state_ = ApplicationState::Background;
  if (auto d = delegate_) d->applicationDidEnterBackground(*this);
  post(kApplicationDidEnterBackground);
  // Once what the delegate and the observers released is freed, its pages go back.
  if (auto* ctx = plat::Context::currentOrNull()) ctx->dispatcher().main().async([] { plat::releaseFreeMemory(); });
}

void Application::enterForeground() {
  if (state_ != ApplicationState::Background) return;
  state_ = ApplicationState::Inactive;
  if (auto d = delegate_) d->applicationWillEnterForeground(*this);
  post(kApplicationWillEnterForeground);
}

void Application::terminate() {
  if (!launched_ || terminated_) return;
  resignActive();
  // Set before the delegate is called; afterwards becomeActive, enterBackground and terminate do
  // nothing.
  terminated_ = true;
  if (auto d = delegate_) d->applicationWillTerminate(*this);
  post(kApplicationWillTerminate);
  // What the app changed up to its last moment reaches the disk before it ends, not at the
  // preferences' next coalesced write.
  if (auto* ctx = plat::Context::currentOrNull()) ctx->preferences().flush();
}

bool Application::canOpenURL(const std::string& url) const {
  auto colon = url.find(':');
  if (colon == std::string::npos) return false;
  auto scheme = url.substr(0, colon);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
  return std::find(schemes_.begin(), schemes_.end(), scheme) != schemes_.end();
}

// Every URL is recorded. A set handler decides the result, otherwise canOpenURL does, and the
// completion is posted to the main queue.
void Application::openURL(const std::string& url, std::function<void(bool)> completion) {
  opened_.push_back(url);
  bool ok = openHandler_ ? openHandler_(url) : canOpenURL(url);
  if (completion) rt_.context().dispatcher().main().async([completion, ok] { completion(ok); });
}

}  // namespace plat::ui
