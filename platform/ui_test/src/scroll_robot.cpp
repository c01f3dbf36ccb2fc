#include "plat_test/scroll_robot.h"

#include <algorithm>
#include <cmath>

#include "plat/ui/window.h"

namespace plat_test {

using namespace plat::ui;

namespace {
// The finger of a drag that is still held, per window (one finger at a time).
Point fingerStart(const ScrollViewPtr& scroll, double dx, double dy) {
  Rect b = scroll->bounds();
  Point mid = scroll->convertPointTo(b.center(), nullptr);
  // Start on the side the finger moves away from, so that it stays on the view longer.
  double h = b.height(), w = b.width();
  double y = mid.y - std::clamp(dy / 2, -h / 2 + 1, h / 2 - 1);
  double x = mid.x - std::clamp(dx / 2, -w / 2 + 1, w / 2 - 1);
  return {x, y};
}
}  // namespace

void dragScroll(Robot& robot, const ScrollViewPtr& scroll, double dy, double dx, bool release, double seconds) {
  if (!scroll) return;
  Window* w = scroll->window();
  if (!w) return;
  robot.runUntilIdle();
  Point from = fingerStart(scroll, dx, dy);
  Point to{from.x + dx, from.y + dy};
  const int steps = 6;
  w->touchBegan(from);
  for (int i = 1; i <= steps; ++i) {
    robot.advance(seconds / steps);
    double f = static_cast<double>(i) / steps;
    w->touchMoved({from.x + dx * f, from.y + dy * f});
  }
  // Holding still: the last movement has no speed, so the release does not fling.
  robot.advance(0.1);
  w->touchMoved(to);
  if (release) releaseDrag(robot, scroll);
}

void releaseDrag(Robot& robot, const ScrollViewPtr& scroll) {
  if (!scroll) return;
  Window* w = scroll->window();
  if (!w || !w->touching()) return;
  // touchEnded needs a location: the last one the finger moved to.
  robot.runUntilIdle();
  auto loc = scroll->panGestureRecognizer()->locationInView(nullptr);
  w->touchEnded(loc);
  robot.runUntilIdle();
}

void fling(Robot& robot, const ScrollViewPtr& scroll, double dy, double dx) {
  if (!scroll) return;
  Window* w = scroll->window();
  if (!w) return;
  robot.runUntilIdle();
  Point from = fingerStart(scroll, dx, dy);
  const int steps = 3;
  w->touchBegan(from);
  Point last = from;
  for (int i = 1; i <= steps; ++i) {
    robot.advance(0.05 / steps);
    double f = static_cast<double>(i) / steps;
    last = {from.x + dx * f, from.y + dy * f};
    w->touchMoved(last);
  }
  w->touchEnded(last);
  robot.runUntilIdle();
  robot.advance(ScrollView::kDecelerationDuration + 0.05);
}

bool scrollToEnd(Robot& robot, const ScrollViewPtr& scroll) {
  if (!scroll || !scroll->window()) return false;
  robot.runUntilIdle();
  for (int guard = 0; guard < 100000; ++guard) {
    double remaining = scroll->maxContentOffset().y - scroll->contentOffset().y;
    if (remaining <= 0.5) return true;
    EdgeInsets in = scroll->contentInset();
    double page = std::max(20.0, (scroll->bounds().height() - in.top - in.bottom) * 0.8);
    double before = scroll->contentOffset().y;
    dragScroll(robot, scroll, -std::min(remaining, page));
    if (scroll->contentOffset().y <= before + 1e-9) return false;
  }
  return false;
}

void pullToRefresh(Robot& robot, const ScrollViewPtr& scroll, double distance) {
  if (!scroll) return;
  double toTop = scroll->contentOffset().y - scroll->minContentOffset().y;
  // At the top first, then past it (the drag moves at half speed past the edge).
  if (toTop > 0.5) dragScroll(robot, scroll, toTop);
  dragScroll(robot, scroll, distance);
  robot.advance(ScrollView::kScrollAnimationDuration + 0.05);
}

bool wheel(Robot& robot, const ViewPtr& over, double down, double right, bool shift) {
  if (!over) return false;
  Window* w = over->window();
  if (!w) return false;
  robot.runUntilIdle();
  const Point at = over->convertPointTo(over->bounds().center(), nullptr);
  const int notches = static_cast<int>(std::max(std::fabs(down), std::fabs(right)));
  bool taken = true;
  for (int i = 0; i < notches; ++i) {
    const double dy = std::fabs(down) > i ? (down > 0 ? -1 : 1) * ScrollView::kWheelStep : 0;
    const double dx = std::fabs(right) > i ? (right > 0 ? -1 : 1) * ScrollView::kWheelStep : 0;
    taken = ScrollView::wheelAt(w->hitTest(at), dx, dy, shift) && taken;
    robot.advance(ScrollView::kFrameInterval);
  }
  robot.advance(ScrollView::kWheelDuration);
  return taken;
}

}  // namespace plat_test
