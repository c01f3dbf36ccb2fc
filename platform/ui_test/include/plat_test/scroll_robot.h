#pragma once
// Scrolling acts of the test driver: finger drags on a scroll view through the window's touch
// delivery (so hit testing and gesture recognisers decide, as for a user), flings, scrolling
// to the end of the content and the pull-down that starts a refresh.
#include "plat/ui/scroll_view.h"
#include "plat_test/robot.h"

namespace plat_test {

// Puts a finger on the middle of the scroll view and moves it by (dx, dy) points over the
// given time, then holds it still (no fling). With release the finger lifts and the main loop
// runs; otherwise the drag stays held until releaseDrag.
void dragScroll(Robot& robot, const plat::ui::ScrollViewPtr& scroll, double dy, double dx = 0, bool release = true,
                double seconds = 0.3);
void releaseDrag(Robot& robot, const plat::ui::ScrollViewPtr& scroll);
// A quick swipe of the finger by (dx, dy) points in 0.05 s, released while moving; the
// deceleration then runs for its full time.
void fling(Robot& robot, const plat::ui::ScrollViewPtr& scroll, double dy, double dx = 0);
// Drags (without flinging) until the content rests at its end; false when it cannot get there.
bool scrollToEnd(Robot& robot, const plat::ui::ScrollViewPtr& scroll);
// Mouse wheel notches with the pointer on the middle of the view, as the desktop host delivers
// them (down > 0 turns the wheel towards the user, right > 0 tilts it right; shift held makes a
// vertical turn sideways), one frame apart; the wheel motion is then left to finish. True when
// some scroll view took every notch.
bool wheel(Robot& robot, const plat::ui::ViewPtr& over, double down, double right = 0, bool shift = false);
// Pulls the content down by the distance from the top, releases, and lets the bounce settle.
void pullToRefresh(Robot& robot, const plat::ui::ScrollViewPtr& scroll, double distance = 160);

}  // namespace plat_test
