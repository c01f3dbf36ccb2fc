/*
 * Implements a controller layer over views: base controllers with lazily loaded views, parent and
 * child containment, two-phase appearance callbacks and modal presentation, plus a navigation
 * stack controller and a tab controller with its bar. An appearance transition always runs as
 * begin then end. Begin moves a controller to Appearing or Disappearing and calls the
 * will-callback; end moves it to Appeared or Disappeared and calls the did-callback. Containers
 * forward both phases to the children chosen by appearanceChildren. Animated work is deferred
 * through afterTransition, so links such as presented_, presenting_ and transition_ are set at
 * once and cleared in the deferred step. The free functions at the end find the visible controller
 * and take down, then restore, a chain of presentations.
 */
#include "plat/ui/controller.h"
#include "plat/ui/main_thread.h"

#include <algorithm>

#include "plat/context.h"
#include "plat/log.h"
#include "plat/ui/gesture.h"
#include "plat/ui/presented_move.h"
#include "plat/ui/runtime.h"
#include "plat/ui/window.h"

namespace plat::ui {

namespace {
// Takes the size from the current context's profile; with no context it falls back to a fixed 390
// by 844 rect, so views can still be made headless.
Rect screenBounds() {
  auto* ctx = plat::Context::currentOrNull();
  if (!ctx) return {0, 0, 390, 844};
  return {0, 0, ctx->profile().width, ctx->profile().height};
}

// Runs fn after the fixed transition time, or at once when not animated.
void afterTransition(bool animated, std::function<void()> fn) {
  // Unanimated, fn runs before afterTransition returns, so the caller's completion work happens
  // inside the calling method.
  if (!animated) {
    fn();
    return;
  }
  // Nothing here can cancel the delivery, so fn must cope with state that changed meanwhile;
  // callers capture weak pointers or check flags such as done.
  auto& rt = Runtime::current();
  rt.deliver(std::move(fn), rt.mediaTime() + kTransitionDuration);
}
}  // namespace

// ViewController ----------------------------------------------------------------------------------

ViewController::ViewController() = default;

// Clears the view's back-reference so the view does not keep pointing at a destroyed controller.
ViewController::~ViewController() {
  if (view_) view_->controller_.reset();
}

ViewControllerPtr ViewController::create() { return std::make_shared<ViewController>(); }

// The first call runs loadView, then installs a full-screen default view if the override set none,
// then calls viewDidLoad. loading_ stops recursion: a view() call from inside loadView returns the
// still-empty view_. viewDidLoad runs after loading_ is cleared, so it may call view() freely.
const ViewPtr& ViewController::view() {
  if (!view_ && !loading_) {
    loading_ = true;
    loadView();
    if (!view_) setView(View::create(screenBounds()));
    loading_ = false;
    viewDidLoad();
  }
  return view_;
}

// The old view's back-reference is cleared first, so a view never points at two controllers.
// shared_from_this requires this controller to be owned by a shared_ptr, as create() arranges.
void ViewController::setView(ViewPtr v) {
  PLAT_UI_ASSERT_MAIN();
  if (view_) view_->controller_.reset();
  view_ = std::move(v);
  if (view_) view_->controller_ = std::static_pointer_cast<ViewController>(shared_from_this());
}

void ViewController::loadView() { setView(View::create(screenBounds())); }

// Only a real change marks the view for redraw; with no view loaded there is nothing to redraw
// yet.
void ViewController::setOverrideUserInterfaceStyle(InterfaceStyle s) {
  if (style_ == s) return;
  style_ = s;
  if (view_) view_->noteDrawnChange();
}

// The title is mirrored into the tab item. The tab controller rebuilds its buttons when this is
// one of its tabs directly, or when this is the front (root) of a navigation stack that is a tab;
// a title set on a pushed controller refreshes nothing.
void ViewController::setTitle(std::string t) {
  title_ = std::move(t);
  tabBarItem_.title = title_;
  if (auto tab = std::dynamic_pointer_cast<TabBarController>(parentViewController())) tab->refreshItems();
  if (auto nav = std::dynamic_pointer_cast<NavigationController>(parentViewController())) {
    if (auto tab = std::dynamic_pointer_cast<TabBarController>(nav->parentViewController());
        tab && nav->viewControllers().size() > 0 && nav->viewControllers().front().get() == this)
      tab->refreshItems();
  }
}

// Because the caller may edit the returned reference afterwards, this only requests layout;
// TabBar::layoutSubviews calls syncButtons, so the edit is shown on the next layout pass.
TabBarItem& ViewController::tabBarItem() {
  // The item is shown by the tab bar of the tab controller above (directly or through a stack).
  auto p = parentViewController();
  if (auto nav = std::dynamic_pointer_cast<NavigationController>(p)) p = nav->parentViewController();
  if (auto tab = std::dynamic_pointer_cast<TabBarController>(p); tab && tab->isViewLoaded()) tab->tabBar()->setNeedsLayout();
  return tabBarItem_;
}

void ViewController::setAdditionalSafeAreaInsets(EdgeInsets i) {
  additionalInsets_ = i;
  if (view_) view_->setNeedsLayout();
}

void ViewController::addChildViewController(const ViewControllerPtr& child) {
  if (!child || child.get() == this) return;
  // Already our child: returning here keeps children_ free of duplicates.
  if (child->parent_.lock().get() == this) return;
  // A controller sits in at most one children_ list. willMove is sent here, but didMove is left to
  // the caller, as the tab and navigation controllers do.
  child->removeFromParentViewController();
  child->willMoveToParentViewController(this);
  children_.push_back(child);
  child->parent_ = std::static_pointer_cast<ViewController>(shared_from_this());
}

// Removes by identity and then sends didMove(nullptr); no willMove is sent on this path.
void ViewController::removeFromParentViewController() {
  auto p = parent_.lock();
  if (!p) return;
  auto self = std::static_pointer_cast<ViewController>(shared_from_this());
  p->children_.erase(std::remove(p->children_.begin(), p->children_.end(), self), p->children_.end());
  parent_.reset();
  didMoveToParentViewController(nullptr);
}

// Walks up from the parent, so this controller itself never counts, and returns the nearest
// navigation ancestor.
std::shared_ptr<NavigationController> ViewController::navigationController() const {
  for (auto p = parent_.lock(); p; p = p->parent_.lock()) {
    if (auto n = std::dynamic_pointer_cast<NavigationController>(p)) return n;
  }
  return nullptr;
}

std::shared_ptr<TabBarController> ViewController::tabBarController() const {
  for (auto p = parent_.lock(); p; p = p->parent_.lock()) {
    if (auto t = std::dynamic_pointer_cast<TabBarController>(p)) return t;
  }
  // With no tab ancestor, the presenter is followed, so a modal presented from inside a tab still
  // finds the tab controller.
  if (auto host = presenting_.lock()) {
    if (auto t = std::dynamic_pointer_cast<TabBarController>(host)) return t;
    return host->tabBarController();
  }
  return nullptr;
}

// The responder chain goes to the view's superview first; a controller with no view, or whose view
// has no superview, hands on to its parent controller.
Responder* ViewController::nextResponder() const {
  if (view_) {
    if (auto s = view_->superview()) return s.get();
  }
  return parent_.lock().get();
}

// Only children whose views sit in a hierarchy are forwarded; containers override this to forward
// only their visible child.
std::vector<ViewControllerPtr> ViewController::appearanceChildren() const {
  std::vector<ViewControllerPtr> out;
  if (!shouldAutomaticallyForwardAppearanceMethods()) return out;
  for (auto& c : children_) {
    if (c->view_ && c->view_->superview()) out.push_back(c);
  }
  return out;
}

// self keeps the controller alive while callbacks run. A repeated begin in the same direction is
// dropped, so each transition gives one will-callback. Children are forwarded after the parent's
// own callback.
void ViewController::beginAppearanceTransition(bool appearing, bool animated) {
  auto self = shared_from_this();
  if (appearing) {
    if (appearance_ == Appearance::Appeared || appearance_ == Appearance::Appearing) return;
    appearance_ = Appearance::Appearing;
    appearanceAnimated_ = animated;
    view();
    viewWillAppear(animated);
  } else {
    if (appearance_ == Appearance::Disappeared || appearance_ == Appearance::Disappearing) return;
    appearance_ = Appearance::Disappearing;
    appearanceAnimated_ = animated;
    viewWillDisappear(animated);
  }
  for (auto& c : appearanceChildren()) c->beginAppearanceTransition(appearing, animated);
}

// Only a pending begin can be completed; otherwise the call does nothing and is not forwarded. The
// animated flag comes from the matching begin.
void ViewController::endAppearanceTransition() {
  auto self = shared_from_this();
  if (appearance_ == Appearance::Appearing) {
    appearance_ = Appearance::Appeared;
    viewDidAppear(appearanceAnimated_);
  } else if (appearance_ == Appearance::Disappearing) {
    appearance_ = Appearance::Disappeared;
    viewDidDisappear(appearanceAnimated_);
  } else {
    return;
  }
  for (auto& c : appearanceChildren()) c->endAppearanceTransition();
}

void ViewController::presentViewController(const ViewControllerPtr& vc, bool animated, Completion completion) {
  PLAT_UI_ASSERT_MAIN();
  if (!vc) return;
  // The presentation is made from the outermost ancestor, so a controller inside a stack or tab
  // presents from that container.
  auto host = std::static_pointer_cast<ViewController>(shared_from_this());
  while (auto p = host->parent_.lock()) host = p;
  // Each rejection is logged and returns without running completion.
  if (host->presented_) {
    plat::log("Attempt to present " + vc->className() + " on " + host->className() + " which is already presenting");
    return;
  }
  if (vc->presenting_.lock() || vc->parent_.lock()) {
    plat::log("Attempt to present " + vc->className() + " which is already presented or contained");
    return;
  }
  Window* window = host->view_ ? host->view_->window() : nullptr;
  if (!window) {
    plat::log("Attempt to present " + vc->className() + " on " + host->className() +
              " whose view is not in the window hierarchy");
    return;
  }
  // The links are set before vc's view loads, so vc's viewDidLoad can already see its presenter.
  host->presented_ = vc;
  vc->presenting_ = host;
  vc->beingPresented_ = true;
  // Only FullScreen hides the presenter; any other style leaves the host's appearance state alone.
  bool covers = vc->modalStyle_ == ModalPresentationStyle::FullScreen;
  const ViewPtr& v = vc->view();
  v->setFrame(window->bounds());
  window->addSubview(v);
  // The host gets disappearing callbacks only if it was visible; a host already Disappeared gets
  // none.
  bool hostVisible = host->appearance_ == Appearance::Appeared || host->appearance_ == Appearance::Appearing;
  if (covers && hostVisible) host->beginAppearanceTransition(false, animated);
  vc->beginAppearanceTransition(true, animated);
  // The host is held weakly so a host released before delivery is skipped; vc is held strongly and
  // stays alive until the step runs.
  std::weak_ptr<ViewController> weakHost = host;
  afterTransition(animated, [vc, weakHost, covers, completion] {
    vc->beingPresented_ = false;
    vc->endAppearanceTransition();
    if (auto h = weakHost.lock(); h && covers) {
      // The host's end runs only if it is still Disappearing, so a host whose state was turned
      // around meanwhile is left as it is.
      if (h->appearance_ == Appearance::Disappearing) h->endAppearanceTransition();
      // A full-screen presentation takes the presenter's view out of the window.
      if (h->view_ && h->view_->window()) h->view_->removeFromSuperview();
    }
    if (completion) completion();
  });
}

void ViewController::dismissViewControllerAnimated(bool animated, Completion completion) {
  PLAT_UI_ASSERT_MAIN();
  auto self = std::static_pointer_cast<ViewController>(shared_from_this());
  ViewControllerPtr host, vc;
  // The first pass looks for self or the nearest ancestor that is presenting something and
  // dismisses that. The second pass handles a call on the presented side. Example: a controller
  // inside a presented navigation stack finds no presented_, then finds the stack's presenting_,
  // so the stack is dismissed.
  for (auto a = self; a; a = a->parent_.lock()) {
    if (a->presented_) {
      host = a;
      vc = a->presented_;
      break;
    }
  }
  if (!vc) {
    for (auto a = self; a; a = a->parent_.lock()) {
      if (auto h = a->presenting_.lock()) {
        host = h;
        vc = a;
        break;
      }
    }
  }
  // With nothing to dismiss, completion runs at once.
  if (!vc || !host) {
    if (completion) completion();
    return;
  }
  // A second dismissal while one is in flight is dropped, and its completion does not run.
  if (vc->beingDismissed_) return;
  // Anything the dismissed controller presents goes with it.
  if (vc->presented_) vc->presented_->dismissViewControllerAnimated(false);
  vc->beingDismissed_ = true;
  bool covers = vc->modalStyle_ == ModalPresentationStyle::FullScreen;
  Window* window = vc->view_ ? vc->view_->window() : nullptr;
  // A full-screen presentation took the presenter's view out; it is put back beneath the presented
  // view so that view reveals it on leaving.
  if (covers && window && host->view_ && !host->view_->superview()) window->insertSubviewBelow(host->view_, vc->view_);
  vc->beginAppearanceTransition(false, animated);
  if (covers && window) host->beginAppearanceTransition(true, animated);
  // The host is held strongly here, unlike in presentViewController, so the deferred step always
  // finds it.
  afterTransition(animated, [vc, host, covers, completion] {
    if (covers && host->appearance_ == Appearance::Appearing) host->endAppearanceTransition();
    vc->endAppearanceTransition();
    if (vc->view_) vc->view_->removeFromSuperview();
    // presented_ is cleared only if it still points at vc.
    if (host->presented_ == vc) host->presented_ = nullptr;
    vc->presenting_.reset();
    vc->beingDismissed_ = false;
    if (completion) completion();
  });
}

// NavigationController ----------------------------------------------------------------------------

struct NavigationController::Transition {
  // finish is the deferred completion of a stack change; done makes it run once, whether the timer
  // or finishTransition runs it first.
  std::function<void()> finish;
  bool done = false;
};

NavigationController::NavigationController() = default;

// The root is installed unanimated; with no view loaded and no appearance yet, no callbacks fire.
std::shared_ptr<NavigationController> NavigationController::create(const ViewControllerPtr& root) {
  auto n = std::make_shared<NavigationController>();
  if (root) n->setViewControllers({root}, false);
  return n;
}

// Attaches the pop gesture to the now-loaded view and puts the top controller's view and the bar
// into it.
void NavigationController::viewDidLoad() {
  interactivePopGestureRecognizer();
  layoutContainer();
}

// A controller presented from this one wins over the top of the stack.
ViewControllerPtr NavigationController::visibleViewController() const {
  if (auto p = presentedViewController()) return p;
  return topViewController();
}

// Index 0 is skipped, so the root's flag never counts. Example: stack [A, B, C] with only B
// flagged returns true even while C is on top.
bool NavigationController::hidesBottomBar() const {
  for (std::size_t i = 1; i < stack_.size(); ++i) {
    if (stack_[i]->hidesBottomBarWhenPushed()) return true;
  }
  return false;
}

// During a transition nothing is forwarded, because transitionTo drives the old and new top's
// callbacks itself.
std::vector<ViewControllerPtr> NavigationController::appearanceChildren() const {
  if (transition_ || stack_.empty()) return {};
  return {stack_.back()};
}

// Loads the top controller's view, makes it fill this view and keeps the bar frontmost.
void NavigationController::layoutContainer() {
  if (!isViewLoaded()) return;
  auto top = topViewController();
  if (!top) return;
  const ViewPtr& tv = top->view();
  if (tv->superview() != viewIfLoaded()) viewIfLoaded()->addSubview(tv);
  tv->setFrame(viewIfLoaded()->bounds());
  auto& bar = navigationBar();
  if (bar->superview() != viewIfLoaded()) viewIfLoaded()->addSubview(bar);
  viewIfLoaded()->bringSubviewToFront(bar);
}

// Removes one controller without animation or callbacks; relayout is needed only when the top
// changed.
void NavigationController::remove(const ViewControllerPtr& vc) {
  auto it = std::find(stack_.begin(), stack_.end(), vc);
  if (it == stack_.end()) return;
  bool wasTop = it + 1 == stack_.end();
  stack_.erase(it);
  if (vc->viewIfLoaded() && vc->viewIfLoaded()->superview() == viewIfLoaded()) vc->viewIfLoaded()->removeFromSuperview();
  vc->removeFromParentViewController();
  if (wasTop) layoutContainer();
}

void NavigationController::pushViewController(const ViewControllerPtr& vc, bool animated) {
  PLAT_UI_ASSERT_MAIN();
  if (!vc) return;
  // A duplicate push is rejected with a log; a controller held by another navigation controller is
  // detached from it first.
  if (std::find(stack_.begin(), stack_.end(), vc) != stack_.end()) {
    plat::log("Pushing the same view controller instance more than once is not supported: " + vc->className());
    return;
  }
  if (auto other = std::dynamic_pointer_cast<NavigationController>(vc->parentViewController())) other->remove(vc);
  auto next = stack_;
  next.push_back(vc);
  transitionTo(std::move(next), animated, false);
}

// The root is never popped: nullptr for a stack of one or none. With animation, the returned
// controller stays a child until the transition finishes.
ViewControllerPtr NavigationController::popViewControllerAnimated(bool animated) {
  if (stack_.size() <= 1) return nullptr;
  auto popped = stack_.back();
  auto next = stack_;
  next.pop_back();
  transitionTo(std::move(next), animated, true);
  return popped;
}

std::vector<ViewControllerPtr> NavigationController::popToRootViewControllerAnimated(bool animated) {
  if (stack_.size() <= 1) return {};
  // Returned bottom to top, root excluded.
  std::vector<ViewControllerPtr> popped(stack_.begin() + 1, stack_.end());
  transitionTo({stack_.front()}, animated, true);
  return popped;
}

std::vector<ViewControllerPtr> NavigationController::popToViewController(const ViewControllerPtr& vc, bool animated) {
  auto it = std::find(stack_.begin(), stack_.end(), vc);
  // Nothing happens if vc is absent or is already the top.
  if (it == stack_.end() || it + 1 == stack_.end()) return {};
  std::vector<ViewControllerPtr> popped(it + 1, stack_.end());
  transitionTo(std::vector<ViewControllerPtr>(stack_.begin(), it + 1), animated, true);
  return popped;
}

void NavigationController::setViewControllers(std::vector<ViewControllerPtr> stack, bool animated) {
  // Null entries are dropped; pop is true when the new top is already in the current stack.
  stack.erase(std::remove(stack.begin(), stack.end(), nullptr), stack.end());
  bool pop = !stack.empty() && std::find(stack_.begin(), stack_.end(), stack.back()) != stack_.end();
  transitionTo(std::move(stack), animated, pop);
}

// transition_ is cleared before finish runs, so finish and anything it triggers see no transition
// in progress; done stops the timer from running it again.
void NavigationController::finishTransition() {
  if (auto t = transition_) {
    transition_.reset();
    if (!t->done) {
      t->done = true;
      t->finish();
    }
  }
}

void NavigationController::transitionTo(std::vector<ViewControllerPtr> next, bool animated, bool pop) {
  PLAT_UI_ASSERT_MAIN();
  (void)pop;
  // Any pending transition is completed first, so two never overlap and its end callbacks come
  // before this one's begin callbacks.
  finishTransition();
  auto self = std::static_pointer_cast<NavigationController>(shared_from_this());
  auto oldTop = topViewController();
  std::vector<ViewControllerPtr> removed, added;
  // The stacks are compared by identity to find the controllers leaving and joining.
  for (auto& c : stack_) {
    if (std::find(next.begin(), next.end(), c) == next.end()) removed.push_back(c);
  }
  for (auto& c : next) {
    if (std::find(stack_.begin(), stack_.end(), c) == stack_.end()) added.push_back(c);
  }
  // Added controllers are adopted before stack_ changes, so their parent is set by the time the
  // new top's view loads.
  for (auto& c : added) {
    if (auto other = std::dynamic_pointer_cast<NavigationController>(c->parentViewController()); other && other != self)
      other->remove(c);
    addChildViewController(c);
  }
  stack_ = std::move(next);
  auto newTop = topViewController();
  bool visible = appearance() == Appearance::Appeared || appearance() == Appearance::Appearing;
  bool changed = oldTop != newTop;
  // The new top's view goes on top of the old one; the old view stays until finish removes it, so
  // both are present during the animation.
  if (changed && newTop && isViewLoaded()) {
    const ViewPtr& nv = newTop->view();  // loads it first: viewDidLoad precedes the callbacks
    nv->setFrame(viewIfLoaded()->bounds());
    viewIfLoaded()->addSubview(nv);
  }
  if (auto tab = tabBarController()) tab->updateTabBarVisibility();
  // Callbacks fire only when the top changes while this container is visible; changes to a hidden
  // stack send none.
  bool callbacks = changed && visible;
  if (callbacks) {
    if (oldTop) oldTop->beginAppearanceTransition(false, animated);
    if (newTop) newTop->beginAppearanceTransition(true, animated);
  }
  if (auto d = delegate_.lock(); d && changed && newTop) d->willShowViewController(*this, newTop, animated);
  auto t = std::make_shared<Transition>();
  std::weak_ptr<NavigationController> weak = self;
  // Everything finish needs is captured by value, and the controller weakly. It ends the old top's
  // appearance before the new one's, removes the old top's view unless that controller is top
  // again, detaches removed controllers, sends didMove to added ones, then calls the delegate's
  // didShow.
  t->finish = [weak, oldTop, newTop, removed, added, callbacks, changed, animated] {
    auto nav = weak.lock();
    if (!nav) return;
    if (callbacks) {
      if (oldTop) oldTop->endAppearanceTransition();
      if (newTop) newTop->endAppearanceTransition();
    }
    // After a push the old top is still in the stack: its view leaves this view, but it stays a
    // child.
    if (changed && oldTop && oldTop != nav->topViewController() && oldTop->viewIfLoaded() &&
        oldTop->viewIfLoaded()->superview() == nav->viewIfLoaded())
      oldTop->viewIfLoaded()->removeFromSuperview();
    for (auto& c : removed) {
      if (c->viewIfLoaded() && c->viewIfLoaded()->superview() == nav->viewIfLoaded()) c->viewIfLoaded()->removeFromSuperview();
      if (c->parentViewController() == nav) c->removeFromParentViewController();
    }
    for (auto& c : added) c->didMoveToParentViewController(nav.get());
    if (auto d = nav->delegate_.lock(); d && changed && newTop) d->didShowViewController(*nav, newTop, animated);
    if (auto tab = nav->tabBarController()) tab->updateTabBarVisibility();
  };
  // With no animation or no callbacks there is nothing to wait for, so finish runs now.
  if (!animated || !callbacks) {
    t->done = true;
    t->finish();
    return;
  }
  // Stored so finishTransition can flush it early. The timer step checks done and identity, so a
  // flushed transition is not finished twice and a newer transition_ is not cleared.
  transition_ = t;
  afterTransition(true, [weak, t] {
    auto nav = weak.lock();
    if (!nav || t->done) return;
    if (nav->transition_ == t) nav->transition_.reset();
    t->done = true;
    t->finish();
  });
}

// Made on first use below the status bar, 50 high on a pad profile and 44 otherwise; it takes
// barHidden_, so a hide requested before creation holds.
const std::shared_ptr<NavigationBar>& NavigationController::navigationBar() {
  if (!bar_) {
    bar_ = std::make_shared<NavigationBar>();
    auto* ctx = plat::Context::currentOrNull();
    double top = ctx ? ctx->profile().statusBarHeight : 0;
    bool pad = ctx && ctx->profile().pad;
    bar_->setFrame({0, top, screenBounds().width(), pad ? 50.0 : 44.0});
    bar_->setHidden(barHidden_);
    // Headless, the bar has no items of its own: it never takes touches.
    bar_->setUserInteractionEnabled(false);
  }
  return bar_;
}

void NavigationController::setNavigationBarHidden(bool hidden, bool animated) {
  (void)animated;
  // Stored so a bar created later starts with the requested hidden state.
  barHidden_ = hidden;
  if (bar_) bar_->setHidden(hidden);
}

const std::shared_ptr<PanGestureRecognizer>& NavigationController::interactivePopGestureRecognizer() {
  if (!popGesture_) {
    popGesture_ = PanGestureRecognizer::create();
    std::weak_ptr<NavigationController> weak = std::static_pointer_cast<NavigationController>(shared_from_this());
    // Refuses with only the root or during a transition; otherwise a custom predicate decides, and
    // without one a touch within 20 points of the left edge starts it.
    popGesture_->startTest = [weak](Point p) {
      auto nav = weak.lock();
      if (!nav || nav->stack_.size() <= 1 || nav->transition_) return false;
      if (nav->popShouldBegin_) return nav->popShouldBegin_(p);
      return p.x <= 20;
    };
    // On Ended it pops if the drag passed half the width or the speed exceeded 500. Example with
    // width 390: dx 200 pops, and dx 100 at vx 600 also pops.
    popGesture_->addAction([weak](GestureRecognizer& g) {
      auto nav = weak.lock();
      if (!nav || g.state() != GestureState::Ended) return;
      auto& pan = static_cast<PanGestureRecognizer&>(g);
      double dx = pan.translationInView(nav->viewIfLoaded().get()).x;
      double vx = pan.velocityInView(nav->viewIfLoaded().get()).x;
      if (dx > nav->viewIfLoaded()->bounds().width() / 2 || vx > 500) nav->popViewControllerAnimated(true);
    });
  }
  // Attaches on each call once the view exists; viewDidLoad makes that call.
  if (isViewLoaded() && !popGesture_->view()) viewIfLoaded()->addGestureRecognizer(popGesture_);
  return popGesture_;
}

// TabBar --------------------------------------------------------------------------------------------

namespace {

// Each button's frame height; the bar itself is taller by the bottom safe area.
constexpr double kTabBarItemHeight = 49;
// Used only when both an icon and a title take space.
constexpr double kTabIconTitleGap = 2;

// A tab's button: the icon centred above the title, the pair centred in the item's height.
class TabBarButton : public Button {
 public:
  std::string className() const override { return "TabBarButton"; }
  // The icon is centred horizontally at the top of the centred icon-and-title stack.
  Rect imageRectForContentRect(Rect content) const override {
    Size is = iconSize();
    return {content.midX() - is.width / 2, top(content), is.width, is.height};
  }
  Rect titleRectForContentRect(Rect content) const override {
    Size is = iconSize();
    Size ts = titleSize(content);
    // The title sits below the icon, separated by the gap only when both are non-empty.
    double y = top(content) + is.height + (is.height > 0 && ts.height > 0 ? kTabIconTitleGap : 0);
    return {content.midX() - ts.width / 2, y, ts.width, ts.height};
  }

 private:
  // No image gives a zero size, so the title alone is centred.
  Size iconSize() const { return currentImage() ? currentImage()->size() : Size{}; }
  // A hidden title takes no space, and the title width is clamped to the content width.
  Size titleSize(Rect content) const {
    if (titleLabel()->isHidden()) return {};
    Size ts = titleLabel()->sizeThatFits({});
    ts.width = std::min(ts.width, content.width());
    return ts;
  }
  // Centres the stack vertically but never above the content top. Example: height 49, icon 25,
  // title 12, gap 2 gives total 39 and top at minY + 5.
  double top(Rect content) const {
    Size is = iconSize();
    Size ts = titleSize(content);
    double total = is.height + ts.height + (is.height > 0 && ts.height > 0 ? kTabIconTitleGap : 0);
    return content.minY() + std::max(0.0, (content.height() - total) / 2);
  }
};

}  // namespace

// The chrome views are made here but added by attachChrome; the hairline starts hidden until a
// shadow colour is found.
TabBar::TabBar() {
  background_ = View::create();
  background_->setUserInteractionEnabled(false);
  hairline_ = View::create();
  hairline_->setUserInteractionEnabled(false);
  hairline_->setHidden(true);
}

void TabBar::attachChrome() {
  // Added once, on first use (a view cannot adopt subviews while it is being made): the
  // background below everything, the hairline above the buttons. A bar whose owner removes
  // them (to draw a bar of its own) keeps them removed.
  if (chromeAttached_ || weak_from_this().expired()) return;
  // The expired check delays attachment until the bar is owned by a shared_ptr; the flag makes it
  // happen once.
  chromeAttached_ = true;
  insertSubview(background_, 0);
  addSubview(hairline_);
}

// The item pointers refer to the controllers' own items. Surplus buttons are removed from the end,
// and new ones go below the hairline when it is attached.
void TabBar::rebuild(const std::vector<TabBarItem*>& items, std::size_t selected) {
  items_ = items;
  selected_ = selected;
  while (buttons_.size() > items.size()) {
    buttons_.back()->removeFromSuperview();
    buttons_.pop_back();
  }
  while (buttons_.size() < items.size()) {
    auto b = std::make_shared<TabBarButton>();
    b->setAdjustsImageWhenHighlighted(false);
    b->titleLabel()->setTextAlignment(TextAlignment::Center);
    if (hairline_->superview().get() == this) {
      insertSubviewBelow(b, hairline_);
    } else {
      addSubview(b);
    }
    buttons_.push_back(b);
  }
  syncButtons();
  setNeedsLayout();
}

const BarAppearance* TabBar::activeAppearance() const {
  // The standard appearance is preferred over the scroll-edge one.
  if (standardAppearance) return &*standardAppearance;
  if (scrollEdgeAppearance) return &*scrollEdgeAppearance;
  return nullptr;
}

std::optional<Color> TabBar::named(const std::string& key) const {
  // The key is tried under "standard." and then "scrollEdge."; for "shadow" that is
  // "standard.shadow", then "scrollEdge.shadow".
  for (const char* prefix : {"standard.", "scrollEdge."}) {
    if (auto it = appearance_.find(prefix + key); it != appearance_.end()) return it->second;
  }
  return std::nullopt;
}

// Colours are layered as fallback, then the appearance's stacked-item colours, then named
// overrides. The fallback is the tint when selected, else unselectedTint_ or white 0.6. A title
// with no colour of its own follows the icon colour. The selected font is used only when selected
// and set.
TabBar::ItemLook TabBar::itemLook(bool selected) const {
  const BarAppearance* a = activeAppearance();
  const BarItemAppearance* item = a ? &a->stackedItem : nullptr;
  const std::string state = selected ? "stacked.selected." : "stacked.normal.";
  Color fallback = selected ? tintColor() : unselectedTint_.value_or(Color::white(0.6));
  ItemLook look{fallback, fallback, Font::system(10, FontWeight::Medium)};
  if (item) {
    OptColor icon = selected ? item->selectedIconColor : item->iconColor;
    OptColor title = selected ? item->selectedTitleColor : item->titleColor;
    if (icon) look.icon = *icon;
    look.title = title ? *title : look.icon;
    const auto& font = selected && a->selectedItemTitleFont ? a->selectedItemTitleFont : a->itemTitleFont;
    if (font) look.font = *font;
  }
  if (auto c = named(state + "icon")) look.icon = *c;
  if (auto c = named(state + "title")) look.title = *c;
  return look;
}

// A named override wins over the appearance; with neither, no colour.
OptColor TabBar::resolvedShadowColor() const {
  if (auto c = named("shadow")) return *c;
  if (const BarAppearance* a = activeAppearance()) return a->shadowColor;
  return std::nullopt;
}

// A named override wins over the appearance; with neither, no colour.
OptColor TabBar::resolvedBackgroundColor() const {
  if (auto c = named("background")) return *c;
  if (const BarAppearance* a = activeAppearance()) return a->backgroundColor;
  return std::nullopt;
}

// Only indices present in both items_ and buttons_ are updated. A missing selected image falls
// back to the normal one, and the hairline is hidden when there is no shadow colour.
void TabBar::syncButtons() {
  attachChrome();
  ItemLook normal = itemLook(false), selected = itemLook(true);
  for (std::size_t i = 0; i < items_.size() && i < buttons_.size(); ++i) {
    auto& b = buttons_[i];
    bool isSelected = i == selected_;
    b->setTitle(items_[i]->title);
    b->setTitleColor(normal.title);
    b->setTitleColor(selected.title, ControlState::Selected);
    b->setImage(items_[i]->image);
    b->setImage(items_[i]->selectedImage ? items_[i]->selectedImage : items_[i]->image, ControlState::Selected);
    b->setSelected(isSelected);
    const ItemLook& look = isSelected ? selected : normal;
    b->titleLabel()->setFont(look.font);
    b->titleLabel()->setTextColor(look.title);
    b->imageView()->setTintColor(look.icon);
    b->setTag(items_[i]->tag);
  }
  background_->setBackgroundColor(resolvedBackgroundColor());
  OptColor shadow = resolvedShadowColor();
  hairline_->setBackgroundColor(shadow);
  hairline_->setHidden(!shadow);
}

void TabBar::applyAppearance() {
  syncButtons();
  // Buttons re-lay out so changed fonts and images reposition icon and title.
  for (auto& b : buttons_) b->setNeedsLayout();
}

void TabBar::layoutSubviews() {
  syncButtons();
  Rect bounds = this->bounds();
  background_->setFrame(bounds);
  auto* ctx = plat::Context::currentOrNull();
  double scale = ctx && ctx->profile().scale > 0 ? ctx->profile().scale : 1;
  // The hairline is one device pixel tall: 1/scale, with scale taken as 1 when unknown.
  hairline_->setFrame({0, 0, bounds.width(), 1 / scale});
  if (buttons_.empty()) return;
  // Equal widths. Example: width 390 with 3 tabs gives 130 each, at x 0, 130 and 260.
  double w = bounds.width() / static_cast<double>(buttons_.size());
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    buttons_[i]->setFrame({w * static_cast<double>(i), 0, w, kTabBarItemHeight});
    buttons_[i]->setNeedsLayout();
  }
}

// TabBarController ------------------------------------------------------------------------------

TabBarController::TabBarController() = default;

std::shared_ptr<TabBarController> TabBarController::create() { return std::make_shared<TabBarController>(); }

// For example, a bottom safe area of 34 gives 83.
double TabBarController::tabBarHeight() const {
  auto* ctx = plat::Context::currentOrNull();
  double bottom = ctx ? ctx->profile().safeArea.bottom : 0;
  return 49 + bottom;
}

// Made on first use and pinned to the bottom of the screen; refreshItems builds its buttons.
const TabBarPtr& TabBarController::tabBar() {
  if (!tabBar_) {
    tabBar_ = std::make_shared<TabBar>();
    Rect b = screenBounds();
    tabBar_->setFrame({0, b.height() - tabBarHeight(), b.width(), tabBarHeight()});
    refreshItems();
  }
  return tabBar_;
}

void TabBarController::loadView() {
  setView(View::create(screenBounds()));
  viewIfLoaded()->addSubview(tabBar());
  layoutContainer();
}

void TabBarController::refreshItems() {
  if (!tabBar_) return;
  std::vector<TabBarItem*> items;
  // tabBarItem() may also request bar layout. Each action captures its index and a weak
  // controller, so taps route to userSelect.
  for (auto& t : tabs_) items.push_back(&t->tabBarItem());
  tabBar_->rebuild(items, selected_);
  std::weak_ptr<TabBarController> weak = std::static_pointer_cast<TabBarController>(shared_from_this());
  for (std::size_t i = 0; i < tabBar_->buttons_.size(); ++i) {
    auto& b = tabBar_->buttons_[i];
    b->removeTarget(nullptr, 0);
    b->addAction(ControlEvent::TouchUpInside, [weak, i] {
      if (auto t = weak.lock()) t->userSelect(i);
    });
  }
}

// Only the selected tab is forwarded appearance callbacks.
std::vector<ViewControllerPtr> TabBarController::appearanceChildren() const {
  if (auto s = selectedViewController()) return {s};
  return {};
}

void TabBarController::layoutContainer() {
  if (!isViewLoaded()) return;
  Rect b = viewIfLoaded()->bounds();
  auto& bar = tabBar();
  double h = tabBarHeight();
  // The bar is pinned to the bottom. The selected view goes below it and is shortened by the bar
  // height unless the bar is translucent or hidden. Example: 844 high with h 83 gives 761.
  bar->setFrame({0, b.height() - h, b.width(), h});
  if (auto s = selectedViewController()) {
    const ViewPtr& sv = s->view();
    if (sv->superview() != viewIfLoaded()) viewIfLoaded()->insertSubviewBelow(sv, bar);
    bool shrink = !bar->isTranslucent() && !bar->isHidden();
    sv->setFrame({0, 0, b.width(), shrink ? b.height() - h : b.height()});
  }
  if (bar->superview() != viewIfLoaded()) viewIfLoaded()->addSubview(bar);
  viewIfLoaded()->bringSubviewToFront(bar);
}

// Hides the bar when the selected tab is a navigation stack whose pushed controllers ask for it;
// relayout resizes the content.
void TabBarController::updateTabBarVisibility() {
  auto nav = std::dynamic_pointer_cast<NavigationController>(selectedViewController());
  tabBar()->setHidden(nav && nav->hidesBottomBar());
  if (isViewLoaded()) viewIfLoaded()->setNeedsLayout();
}

void TabBarController::setViewControllers(std::vector<ViewControllerPtr> tabs, bool animated) {
  bool visible = appearance() == Appearance::Appeared || appearance() == Appearance::Appearing;
  auto oldSel = selectedViewController();
  // Tabs that are dropped lose their views from this view and their parent link before the new
  // list is adopted.
  for (auto& c : tabs_) {
    if (std::find(tabs.begin(), tabs.end(), c) != tabs.end()) continue;
    if (c->viewIfLoaded() && c->viewIfLoaded()->superview() == viewIfLoaded()) c->viewIfLoaded()->removeFromSuperview();
    c->removeFromParentViewController();
  }
  tabs.erase(std::remove(tabs.begin(), tabs.end(), nullptr), tabs.end());
  for (auto& c : tabs) {
    if (c->parentViewController().get() != this) {
      addChildViewController(c);
      c->didMoveToParentViewController(this);
    }
  }
  tabs_ = std::move(tabs);
  // An out-of-range selection resets to 0. Example: 3 tabs with index 2 selected, then replaced by
  // 2 tabs, selects index 0.
  if (selected_ >= tabs_.size()) selected_ = 0;
  auto newSel = selectedViewController();
  // The new tab begins before the old one, and the old one ends first; the views swap at once
  // whatever animated says.
  if (oldSel != newSel) {
    if (visible && newSel) newSel->beginAppearanceTransition(true, animated);
    if (visible && oldSel) oldSel->beginAppearanceTransition(false, animated);
    if (oldSel && oldSel->viewIfLoaded() && oldSel->viewIfLoaded()->superview() == viewIfLoaded())
      oldSel->viewIfLoaded()->removeFromSuperview();
    layoutContainer();
    if (visible && oldSel) oldSel->endAppearanceTransition();
    if (visible && newSel) newSel->endAppearanceTransition();
  }
  refreshItems();
  updateTabBarVisibility();
}

void TabBarController::setSelectedIndex(std::size_t i) {
  // An out-of-range or unchanged index is ignored.
  if (i >= tabs_.size() || i == selected_) return;
  auto self = shared_from_this();
  bool visible = appearance() == Appearance::Appeared || appearance() == Appearance::Appearing;
  auto oldSel = selectedViewController();
  selected_ = i;
  auto newSel = selectedViewController();
  // Once this view exists, the new tab's view is loaded even when hidden; callbacks, always
  // unanimated, fire only when visible.
  if (isViewLoaded()) {
    newSel->view();
    if (visible) newSel->beginAppearanceTransition(true, false);
    if (visible && oldSel) oldSel->beginAppearanceTransition(false, false);
    if (oldSel && oldSel->viewIfLoaded() && oldSel->viewIfLoaded()->superview() == viewIfLoaded())
      oldSel->viewIfLoaded()->removeFromSuperview();
    layoutContainer();
    if (visible && oldSel) oldSel->endAppearanceTransition();
    if (visible) newSel->endAppearanceTransition();
  }
  if (tabBar_) {
    tabBar_->selected_ = i;
    tabBar_->applyAppearance();  // selection state, tints, title colours and fonts
  }
  updateTabBarVisibility();
}

// Controllers that are not tabs are ignored.
void TabBarController::setSelectedViewController(const ViewControllerPtr& vc) {
  auto it = std::find(tabs_.begin(), tabs_.end(), vc);
  if (it != tabs_.end()) setSelectedIndex(static_cast<std::size_t>(it - tabs_.begin()));
}

void TabBarController::userSelect(std::size_t i) {
  if (i >= tabs_.size()) return;
  auto self = std::static_pointer_cast<TabBarController>(shared_from_this());
  auto vc = tabs_[i];
  auto d = delegate();
  // The delegate can veto the tap; didSelect runs both for a switch and for a re-tap.
  if (d && !d->shouldSelectViewController(*this, vc)) return;
  if (i == selected_) {
    // A tap on the current tab goes back to the root of its stack.
    if (auto nav = std::dynamic_pointer_cast<NavigationController>(vc)) nav->popToRootViewControllerAnimated(true);
  } else {
    setSelectedIndex(i);
  }
  if (d) d->didSelectViewController(*this, vc);
}

// Follows presented controllers first, then a stack's top, then a tab's selection, until a leaf;
// the 64-step guard ends a cycle at whatever was reached.
ViewControllerPtr visibleController(const ViewControllerPtr& root) {
  auto vc = root;
  for (int guard = 0; vc && guard < 64; ++guard) {
    if (auto p = vc->presentedViewController()) {
      vc = p;
      continue;
    }
    if (auto n = std::dynamic_pointer_cast<NavigationController>(vc)) {
      if (auto t = n->topViewController()) {
        vc = t;
        continue;
      }
      return vc;
    }
    if (auto t = std::dynamic_pointer_cast<TabBarController>(vc)) {
      if (auto s = t->selectedViewController()) {
        vc = s;
        continue;
      }
      return vc;
    }
    return vc;
  }
  return vc;
}

std::vector<ViewControllerPtr> takePresentedControllers(const ViewControllerPtr& host) {
  std::vector<ViewControllerPtr> taken;
  if (!host) return taken;
  // Collects the chain bottom to top, stopping at a controller already being dismissed, so the
  // caller can restore it later.
  for (auto p = host->presentedViewController(); p && !p->isBeingDismissed(); p = p->presentedViewController())
    taken.push_back(p);
  // Dismissing the lowest takes the ones above it along.
  if (!taken.empty()) host->dismissViewControllerAnimated(false);
  return taken;
}

void presentControllers(const ViewControllerPtr& host, const std::vector<ViewControllerPtr>& controllers) {
  auto from = host;
  // Each controller is presented on the previous one; the first rejected presentation ends the
  // loop.
  for (const auto& vc : controllers) {
    if (!from) return;
    from->presentViewController(vc, false);
    // An unanimated presentation sets the presenter link at once, so no presenter here means the
    // presentation was rejected.
    if (!vc->presentingViewController()) return;
    from = vc;
  }
}

}  // namespace plat::ui
