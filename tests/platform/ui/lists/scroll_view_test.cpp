#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lists_fixture.h"

using namespace plat::ui;
using lists_fixture::Screen;

namespace {

class Recorder : public ScrollViewDelegate {
 public:
  std::vector<std::string> events;
  int scrolls = 0;
  void scrollViewDidScroll(ScrollView&) override { ++scrolls; }
  void scrollViewWillBeginDragging(ScrollView&) override { events.push_back("willBeginDragging"); }
  void scrollViewDidEndDragging(ScrollView&, bool decelerate) override {
    events.push_back(decelerate ? "didEndDragging:decelerate" : "didEndDragging");
  }
  void scrollViewWillBeginDecelerating(ScrollView&) override { events.push_back("willBeginDecelerating"); }
  void scrollViewDidEndDecelerating(ScrollView&) override { events.push_back("didEndDecelerating"); }
  void scrollViewDidEndScrollingAnimation(ScrollView&) override { events.push_back("didEndScrollingAnimation"); }
};

using Events = std::vector<std::string>;

}  // namespace

TEST(ScrollView, DragHoldAndReleaseMovesTheContentWithoutDeceleration) {
  Screen s;
  auto sv = ScrollView::create({0, 100, 390, 600});
  sv->setContentSize({390, 3000});
  s.root->addSubview(sv);
  auto rec = std::make_shared<Recorder>();
  sv->setDelegate(rec);

  plat_test::dragScroll(s.robot, sv, -200);
  EXPECT_NEAR(sv->contentOffset().y, 200, 1e-6);
  EXPECT_EQ(rec->events, (Events{"willBeginDragging", "didEndDragging"}));
  EXPECT_GT(rec->scrolls, 1);  // every offset change is reported
  EXPECT_FALSE(sv->isDragging());

  // A sideways drag on vertical-only content does not move it.
  plat_test::dragScroll(s.robot, sv, 0, -150);
  EXPECT_NEAR(sv->contentOffset().x, 0, 1e-6);
  EXPECT_NEAR(sv->contentOffset().y, 200, 1e-6);
}

TEST(ScrollView, FlingDeceleratesOnVirtualTimeAndStopsAtTheEnd) {
  Screen s;
  auto sv = ScrollView::create({0, 0, 390, 600});
  sv->setContentSize({390, 1200});
  s.root->addSubview(sv);
  auto rec = std::make_shared<Recorder>();
  sv->setDelegate(rec);

  plat_test::fling(s.robot, sv, -300);
  EXPECT_EQ(rec->events, (Events{"willBeginDragging", "didEndDragging:decelerate", "willBeginDecelerating",
                                 "didEndDecelerating"}));
  // Far more than the content: it rests at the end, not past it.
  EXPECT_NEAR(sv->contentOffset().y, 600, 1e-6);
  EXPECT_FALSE(sv->isDecelerating());
}

TEST(ScrollView, PullPastTheTopBouncesBackToTheInset) {
  Screen s;
  auto sv = ScrollView::create({0, 0, 390, 600});
  sv->setContentSize({390, 2000});
  sv->setContentInset({20, 0, 30, 0});
  sv->setContentOffset({0, -20});
  s.root->addSubview(sv);
  auto rec = std::make_shared<Recorder>();
  sv->setDelegate(rec);

  plat_test::dragScroll(s.robot, sv, 100, 0, false);
  // Past the edge the content follows at half speed.
  EXPECT_NEAR(sv->contentOffset().y, -20 - 50, 1e-6);
  EXPECT_TRUE(sv->isDragging());
  plat_test::releaseDrag(s.robot, sv);
  s.robot.advance(ScrollView::kScrollAnimationDuration);
  EXPECT_NEAR(sv->contentOffset().y, -20, 1e-6);
  EXPECT_EQ(rec->events.back(), "didEndDecelerating");
  EXPECT_NEAR(sv->maxContentOffset().y, 2000 + 30 - 600, 1e-9);

  // Without bouncing the content stops at the edge.
  sv->setBounces(false);
  plat_test::dragScroll(s.robot, sv, 100);
  EXPECT_NEAR(sv->contentOffset().y, -20, 1e-6);
}

TEST(ScrollView, PagingSettlesOnWholePages) {
  Screen s;
  auto sv = ScrollView::create({0, 0, 300, 200});
  sv->setContentSize({900, 200});
  sv->setPagingEnabled(true);
  s.root->addSubview(sv);

  struct Case {
    double dx;
    bool flick;
    double page;
  };
  // A slow drag short of half a page snaps back; past half moves on; a flick moves one page.
  for (auto c : {Case{-100, false, 0}, Case{-200, false, 300}, Case{-60, true, 600}, Case{80, true, 300}}) {
    if (c.flick) {
      plat_test::fling(s.robot, sv, 0, c.dx);
    } else {
      plat_test::dragScroll(s.robot, sv, 0, c.dx);
      s.robot.advance(ScrollView::kDecelerationDuration);
    }
    EXPECT_NEAR(sv->contentOffset().x, c.page, 1e-6) << c.dx;
  }
}

TEST(ScrollView, AnimatedOffsetAndScrollRectToVisible) {
  Screen s;
  auto sv = ScrollView::create({0, 0, 390, 600});
  sv->setContentSize({390, 5000});
  s.root->addSubview(sv);
  auto rec = std::make_shared<Recorder>();
  sv->setDelegate(rec);

  sv->setContentOffset({0, 1000}, true);
  EXPECT_NEAR(sv->contentOffset().y, 0, 1e-6);  // nothing instant
  s.robot.advance(0.1);
  EXPECT_GT(sv->contentOffset().y, 0);
  EXPECT_LT(sv->contentOffset().y, 1000);
  s.robot.advance(0.25);
  EXPECT_NEAR(sv->contentOffset().y, 1000, 1e-6);
  EXPECT_EQ(rec->events, (Events{"didEndScrollingAnimation"}));

  sv->scrollRectToVisible({0, 2000, 390, 100}, false);
  EXPECT_NEAR(sv->contentOffset().y, 2100 - 600, 1e-6);
  sv->scrollRectToVisible({0, 4990, 390, 100}, false);  // clamped to the end
  EXPECT_NEAR(sv->contentOffset().y, 4400, 1e-6);
  // A bottom inset (a keyboard) hides what lies under it: the rect ends above the inset.
  sv->setContentInset({0, 0, 300, 0});
  sv->setContentOffset({0, 0}, false);
  sv->scrollRectToVisible({0, 1000, 390, 100}, false);
  EXPECT_NEAR(sv->contentOffset().y, 1100 - 300, 1e-6);
  sv->scrollRectToVisible({0, 950, 390, 100}, false);  // already inside the visible part
  EXPECT_NEAR(sv->contentOffset().y, 800, 1e-6);
}

TEST(ScrollView, DragDismissesTheKeyboardWhenAsked) {
  Screen s;
  auto sv = ScrollView::create({0, 0, 390, 600});
  sv->setContentSize({390, 2000});
  sv->setKeyboardDismissMode(KeyboardDismissMode::OnDrag);
  s.root->addSubview(sv);
  auto field = TextField::create({0, 700, 200, 40});
  s.root->addSubview(field);
  ASSERT_TRUE(field->becomeFirstResponder());
  plat_test::dragScroll(s.robot, sv, -50);
  EXPECT_FALSE(field->isFirstResponder());
}

// The mouse wheel: a notch eases the content by one step over a few frames of virtual time;
// notches during the motion add up; the content stays within its resting range; the wheel goes to
// the innermost scroll view under the pointer that can move that way (shift or a tilt for
// sideways rows); paging views leave it to what encloses them.
TEST(ScrollView, WheelStepsEaseWithinTheRangeAndReachTheRightScrollView) {
  Screen s;
  auto list = ScrollView::create({0, 0, 390, 600});
  list->setContentSize({390, 1200});
  s.root->addSubview(list);
  auto rec = std::make_shared<Recorder>();
  list->setDelegate(rec);
  // A sideways row of chips inside the list, and a pager below it.
  auto chips = ScrollView::create({0, 100, 390, 50});
  chips->setContentSize({1000, 50});
  list->addSubview(chips);
  auto pager = ScrollView::create({0, 300, 390, 200});
  pager->setContentSize({390 * 3, 200});
  pager->setPagingEnabled(true);
  list->addSubview(pager);
  const double step = ScrollView::kWheelStep;

  // One notch: no jump, a few frames of motion, then exactly one step.
  ASSERT_TRUE(ScrollView::wheelAt(list, 0, -step));
  EXPECT_NEAR(list->contentOffset().y, 0, 1e-9);
  s.robot.advance(ScrollView::kFrameInterval);
  EXPECT_GT(list->contentOffset().y, 0);
  EXPECT_LT(list->contentOffset().y, step);
  s.robot.advance(ScrollView::kWheelDuration);
  EXPECT_NEAR(list->contentOffset().y, step, 1e-9);
  EXPECT_GE(rec->scrolls, 4);
  EXPECT_FALSE(list->isMoving());
  list->setContentOffset({0, 0});

  struct Case {
    const char* name;
    ViewPtr over;
    double down, right;
    bool shift;
    Point list, chips, pager;
  };
  const Case cases[] = {
      {"three notches one frame apart add up", list, 3, 0, false, {0, 3 * step}, {}, {}},
      {"far more than the content rests at the end", list, 30, 0, false, {0, 600}, {}, {}},
      {"back up past the top rests at the top", list, -30, 0, false, {0, 0}, {}, {}},
      {"a vertical notch over the chips moves the list", chips, 1, 0, false, {0, step}, {}, {}},
      {"a tilt over the chips moves them", chips, 0, 2, false, {0, step}, {2 * step, 0}, {}},
      {"shift turns the wheel sideways", chips, 1, 0, true, {0, step}, {3 * step, 0}, {}},
      {"sideways back past the start", chips, 0, -9, false, {0, step}, {0, 0}, {}},
      {"a tilt over the pager leaves it between no pages", pager, 0, 1, false, {0, step}, {0, 0}, {0, 0}},
      {"a vertical notch over the pager moves the list", pager, 1, 0, false, {0, 2 * step}, {0, 0}, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plat_test::wheel(s.robot, c.over, c.down, c.right, c.shift);
    EXPECT_NEAR(list->contentOffset().x, c.list.x, 1e-9);
    EXPECT_NEAR(list->contentOffset().y, c.list.y, 1e-9);
    EXPECT_NEAR(chips->contentOffset().x, c.chips.x, 1e-9);
    EXPECT_NEAR(pager->contentOffset().x, c.pager.x, 1e-9);
  }
  // At an edge with nowhere to go nothing takes the wheel.
  list->setContentOffset({0, 0});
  EXPECT_FALSE(ScrollView::wheelAt(list, 0, step));
  EXPECT_FALSE(plat_test::wheel(s.robot, list, -1));
  EXPECT_NEAR(list->contentOffset().y, 0, 1e-9);
}
