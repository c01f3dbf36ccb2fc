/*
 * Implements the Robot test driver on the runtime's application for the test platform's context.
 * Queries search the current window, which is the key window or else the last one listed. Views
 * are filtered by class name, visible text, tag or accessibility id. Controllers are found by
 * walking child and presented controllers down from the root. Acts become touchBegan, touchMoved
 * and touchEnded calls on a window, and the main loop is drained before and after them. Text acts
 * go through the TextInput interface, and system events go through the Application or posted
 * notifications.
 */
#include "plat/strings.h"
#include "plat_test/robot.h"

#include <algorithm>
#include <functional>

#include "plat/json.h"

namespace plat_test {

using namespace plat::ui;

// The delegate is set before launch so that launch can call into it. Draining afterwards builds
// the first screen before the test queries anything.
void Robot::launch(std::shared_ptr<ApplicationDelegate> delegate) {
  auto& a = app();
  a.setDelegate(std::move(delegate));
  a.launch(plat::Json::object());
  p_.runUntilIdle();
}

Application& Robot::app() { return Runtime::of(p_.ctx()).application(); }

// Null only when the application has no windows at all.
WindowPtr Robot::window() const {
  auto& a = Runtime::of(p_.ctx()).application();
  if (auto k = a.keyWindow()) return k;
  auto all = a.windows();
  return all.empty() ? nullptr : all.back();
}

// Keeps findViews' order; find and findText pick from the back of it.
std::vector<ViewPtr> Robot::findAll(const std::string& className) const {
  return findViews(window(), [&](const View& v) { return v.className() == className && v.isEffectivelyVisible(); });
}

ViewPtr Robot::find(const std::string& className) const {
  auto all = findAll(className);
  return all.empty() ? nullptr : all.back();
}

std::vector<ViewPtr> Robot::findAllText(const std::string& text) const {
  return findViews(window(), [&](const View& v) { return v.visibleText() == text && v.isEffectivelyVisible(); });
}

// Matches come from findAllText, so hidden views are already excluded.
ViewPtr Robot::findText(const std::string& text) const {
  auto all = findAllText(text);
  // A button and its title label share the text: the control is what a user taps.
  for (auto it = all.rbegin(); it != all.rend(); ++it) {
    // Searching from the back makes the last matching control win. A button "OK" is returned even
    // when its title label "OK" comes after it.
    if (dynamic_cast<Control*>(it->get())) return *it;
  }
  // When no match is a control, the last match is returned, or null when there is none.
  return all.empty() ? nullptr : all.back();
}

ViewPtr Robot::findTag(std::int64_t tag) const {
  auto w = window();
  return w ? w->viewWithTag(tag) : nullptr;
}

ViewPtr Robot::findId(const std::string& id) const {
  // Unlike the other queries, this one does not check visibility, so a hidden view with the id is
  // still found.
  auto all = findViews(window(), [&](const View& v) { return v.accessibilityIdentifier() == id; });
  return all.empty() ? nullptr : all.back();
}

std::vector<ViewControllerPtr> Robot::findControllers(const std::string& className) const {
  std::vector<ViewControllerPtr> out;
  auto w = window();
  if (!w) return out;
  // A std::function lets the lambda recurse. Each controller is added before its children and its
  // presented controller, so parents come first.
  std::function<void(const ViewControllerPtr&)> walk = [&](const ViewControllerPtr& vc) {
    if (!vc) return;
    if (vc->className() == className) out.push_back(vc);
    for (auto& c : vc->childViewControllers()) walk(c);
    walk(vc->presentedViewController());
  };
  walk(w->rootViewController());
  return out;
}

ViewControllerPtr Robot::findController(const std::string& className) const {
  auto all = findControllers(className);
  // front() gives the outermost match, the first one the walk reaches.
  return all.empty() ? nullptr : all.front();
}

ViewControllerPtr Robot::topController() const {
  auto w = window();
  return w ? visibleController(w->rootViewController()) : nullptr;
}

ViewControllerPtr Robot::presented() const {
  auto w = window();
  if (!w || !w->rootViewController()) return nullptr;
  auto top = w->topController();
  // Null when the top controller is the root itself, meaning nothing is presented.
  return top == w->rootViewController() ? nullptr : top;
}

std::vector<ViewControllerPtr> Robot::navigationStack() const {
  auto top = topController();
  if (!top) return {};
  // The visible screen inside a navigation controller gives that stack; a visible screen that is
  // itself a navigation controller gives its own stack; anything else gives an empty stack.
  if (auto nav = top->navigationController()) return nav->viewControllers();
  if (auto nav = std::dynamic_pointer_cast<NavigationController>(top)) return nav->viewControllers();
  return {};
}

std::optional<std::size_t> Robot::selectedTab() const {
  auto w = window();
  if (!w) return std::nullopt;
  // Only a tab bar controller at the window's root counts.
  if (auto t = std::dynamic_pointer_cast<TabBarController>(w->rootViewController())) return t->selectedIndex();
  return std::nullopt;
}

AlertControllerPtr Robot::alert() const { return std::dynamic_pointer_cast<AlertController>(presented()); }

std::vector<std::shared_ptr<Toast>> Robot::toasts() const {
  std::vector<std::shared_ptr<Toast>> out;
  auto& a = Runtime::of(p_.ctx()).application();
  // Unlike the other queries, this one walks every window, not only the current one.
  for (auto& w : a.windows()) {
    for (auto& t : findViewsOf<Toast>(w))
      if (!t->isHiding()) out.push_back(t);
  }
  return out;
}

std::size_t Robot::busyCount(const ViewPtr& on) const {
  if (!on) return 0;
  std::size_t n = 0;
  // Counts only direct subviews, so an overlay nested deeper is not counted.
  for (auto& s : on->subviews()) n += dynamic_cast<BusyOverlay*>(s.get()) ? 1 : 0;
  return n;
}

Window* Robot::windowOf(const ViewPtr& v) const {
  if (v) {
    // A view without a window falls back to the current window, and hit testing then decides.
    if (auto* w = v->window()) return w;
  }
  return window().get();
}

Point Robot::centerOf(const ViewPtr& v) const {
  Rect b = v->bounds();
  // A null target converts into window coordinates, the space used by hitTest and the touch calls.
  return v->convertPointTo(b.center(), nullptr);
}

bool Robot::tap(const ViewPtr& view) {
  if (!view) return false;
  Window* w = windowOf(view);
  if (!w) return false;
  // Draining first lets work queued by earlier acts finish, so the view's position is current
  // before its centre is taken.
  p_.runUntilIdle();
  Point pt = centerOf(view);
  auto hit = w->hitTest(pt);
  // Checked before touching, because the tap may remove or move the view.
  bool landed = hit && hit->isDescendantOfView(view.get());
  w->touchBegan(pt);
  // Draining between begin and end lets begin handlers run, as they would for a real finger.
  p_.runUntilIdle();
  w->touchEnded(pt);
  p_.runUntilIdle();
  return landed;
}

void Robot::tap(Point pt) {
  auto w = window();
  if (!w) return;
  p_.runUntilIdle();
  w->touchBegan(pt);
  p_.runUntilIdle();
  w->touchEnded(pt);
  p_.runUntilIdle();
}

bool Robot::longPress(const ViewPtr& view, double seconds) {
  if (!view) return false;
  Window* w = windowOf(view);
  if (!w) return false;
  p_.runUntilIdle();
  Point pt = centerOf(view);
  auto hit = w->hitTest(pt);
  w->touchBegan(pt);
  // The clock moves while the finger is down, so time-based recognisers fire; the default holds
  // for 1.0 s.
  p_.advance(seconds);
  w->touchEnded(pt);
  p_.runUntilIdle();
  return hit && hit->isDescendantOfView(view.get());
}

void Robot::drag(Point from, Point to, int steps, double seconds) {
  auto w = window();
  if (!w) return;
  p_.runUntilIdle();
  // Steps are clamped to at least 1, so the division below is never by zero. For example, 5 steps
  // over 0.2 s move a fifth of the way every 0.04 s, and the last move reaches `to`.
  steps = std::max(1, steps);
  w->touchBegan(from);
  for (int i = 1; i <= steps; ++i) {
    p_.advance(seconds / steps);
    double f = static_cast<double>(i) / steps;
    w->touchMoved({from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f});
  }
  w->touchEnded(to);
  p_.runUntilIdle();
}

void Robot::swipeBack(double fromFraction) {
  auto w = window();
  if (!w) return;
  double width = w->bounds().width(), y = w->bounds().height() / 2;
  // On a 400-wide window with 0.02, the pan goes from x 8 to x 380 in 8 steps over 0.3 s.
  drag({width * fromFraction, y}, {width * 0.95, y}, 8, 0.3);
}

void Robot::slide(const std::shared_ptr<Slider>& slider, double value) {
  if (!slider) return;
  Rect track = slider->trackRectForBounds(slider->bounds());
  // The drag starts on the thumb's current centre so that it grabs the thumb, and ends where the
  // thumb would sit at the target value.
  Rect from = slider->thumbRectForBounds(slider->bounds(), track, slider->value());
  Rect to = slider->thumbRectForBounds(slider->bounds(), track, value);
  drag(slider->convertPointTo(from.center(), nullptr), slider->convertPointTo(to.center(), nullptr), 4, 0.2);
}

namespace {
// A tap into an input that is not being edited places the caret where it lands; the Robot's
// typing and pasting then go on at the end of the text, as a keyboard user's Ctrl+End would.
void focusAtEnd(Robot& robot, const ViewPtr& input, TextInput& ti) {
  // A field that is already editing keeps its caret and selection.
  if (input->isFirstResponder()) return;
  robot.tap(input);
  // Ctrl+End takes a clipboard; this one reads nothing and ignores writes.
  struct NoClipboard : Clipboard {
    std::optional<std::string> read() const override { return std::nullopt; }
    void write(const std::string&) override {}
  } none;
  ti.editKey(EditKey::End, EditModifier::Control, none);
}
}  // namespace

void Robot::type(const ViewPtr& input, const std::string& text) {
  auto* ti = dynamic_cast<TextInput*>(input.get());
  if (!ti) return;
  focusAtEnd(*this, input, *ti);
  // Each code point is inserted on its own, so a multibyte "é" arrives as one insertion. Draining
  // after each insertion lets per-change handlers see every step.
  for (char32_t cp : decodeUtf8(text)) {
    std::string ch = plat::str::encodeUtf8(cp);
    ti->insertText(ch);
    p_.runUntilIdle();
  }
}

void Robot::paste(const ViewPtr& input, const std::string& text) {
  auto* ti = dynamic_cast<TextInput*>(input.get());
  if (!ti) return;
  focusAtEnd(*this, input, *ti);
  // The whole text goes in as one insertion, and the loop is drained once.
  ti->insertText(text);
  p_.runUntilIdle();
}

void Robot::deleteBackward(const ViewPtr& input, int count) {
  auto* ti = dynamic_cast<TextInput*>(input.get());
  if (!ti) return;
  // A count of zero or less deletes nothing. The field is not focused first.
  for (int i = 0; i < count; ++i) ti->deleteBackward();
  p_.runUntilIdle();
}

void Robot::pressReturn(const ViewPtr& input) {
  // A view that is not a text input skips the return key, but the loop is still drained.
  if (auto* ti = dynamic_cast<TextInput*>(input.get())) ti->pressReturn();
  p_.runUntilIdle();
}

void Robot::tapClear(const std::shared_ptr<TextField>& field) {
  if (!field) return;
  p_.runUntilIdle();
  // The field's own clear button through hit testing when it shows; else what it would do.
  if (const auto& button = field->clearButton(); button && field->showsClearButton()) {
    Window* w = windowOf(button);
    auto hit = w ? w->hitTest(centerOf(button)) : nullptr;
    // The button is tapped only when it is frontmost at its centre; otherwise field->clear()
    // stands in for it.
    if (hit && hit->isDescendantOfView(button.get())) {
      tap(button);
      return;
    }
  }
  field->clear();
  p_.runUntilIdle();
}

bool Robot::tapAlertAction(const std::string& title) {
  auto a = alert();
  if (!a) return false;
  // Picks the first action whose title matches exactly. The result is false when there is no alert
  // or no matching title.
  for (std::size_t i = 0; i < a->actions().size(); ++i) {
    if (a->actions()[i].title != title) continue;
    bool ok = tap(a->buttonForAction(i));
    settle();
    return ok;
  }
  return false;
}

bool Robot::tapTab(std::size_t index) {
  auto w = window();
  if (!w) return false;
  auto t = std::dynamic_pointer_cast<TabBarController>(w->rootViewController());
  if (!t) return false;
  // tap returns false when buttonAt gives no button.
  return tap(t->tabBar()->buttonAt(index));
}

void Robot::tapBackground() {
  auto top = topController();
  auto w = window();
  if (!top || !w) return;
  const ViewPtr& v = top->view();
  // The first point on a coarse grid where the screen's own view is hit.
  Rect b = v->bounds();
  // The grid has an 8-point pitch starting 4 points in and scans row by row, so the top-most, then
  // left-most, uncovered point wins. Nothing is tapped when every grid point is covered.
  for (double y = b.y() + 4; y < b.maxY(); y += 8) {
    for (double x = b.x() + 4; x < b.maxX(); x += 8) {
      Point wp = v->convertPointTo({x, y}, nullptr);
      if (w->hitTest(wp) == v) {
        tap(wp);
        return;
      }
    }
  }
}

void Robot::enterBackground() {
  // Each system event drains the loop so that observers have run before the test goes on.
  app().enterBackground();
  p_.runUntilIdle();
}
void Robot::becomeActive() {
  app().becomeActive();
  p_.runUntilIdle();
}
void Robot::resignActive() {
  app().resignActive();
  p_.runUntilIdle();
}
void Robot::terminate() {
  app().terminate();
  p_.runUntilIdle();
}

void Robot::keyboardShow(double height, double duration) {
  // Posted with a null sender; the payload carries the keys "height" and "duration", and
  // keyboardHide sends a height of 0.
  p_.ctx().notifications().post(kKeyboardWillShow, nullptr, plat::Json{{"height", height}, {"duration", duration}});
  p_.runUntilIdle();
}

void Robot::keyboardHide(double duration) {
  p_.ctx().notifications().post(kKeyboardWillHide, nullptr, plat::Json{{"height", 0.0}, {"duration", duration}});
  p_.runUntilIdle();
}

}  // namespace plat_test
