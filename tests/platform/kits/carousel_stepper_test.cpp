#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "kits_fixture.h"
#include "plat/kits/carousel.h"
#include "plat/kits/stepper.h"

using namespace plat::ui;
using namespace plat::kits;
using kits_fixture::Screen;

namespace {
class Reports : public BannerCarouselDelegate {
 public:
  std::vector<std::int64_t> settled, taps;
  void carouselDidScrollTo(BannerCarousel&, std::int64_t i) override { settled.push_back(i); }
  void carouselDidSelect(BannerCarousel&, std::int64_t i) override { taps.push_back(i); }
};
using Ix = std::vector<std::int64_t>;
}  // namespace

TEST(BannerCarousel, AutoScrollAdvancesOnePagePerIntervalAndWraps) {
  Screen s;
  auto reports = std::make_shared<Reports>();
  auto c = BannerCarousel::create({8, 8, 374, 93.5}, reports, Image::withColor(Color::gray(), {374, 93.5}));
  s.root->addSubview(c);
  c->setImageURLStrings({"a", "b", "c"});
  s.p.runUntilIdle();
  EXPECT_EQ(c->currentIndex(), 0);
  EXPECT_FALSE(c->pageControl()->isHidden());
  EXPECT_EQ(c->autoScrollTimeInterval(), 8);

  s.robot.advance(7.9);
  EXPECT_TRUE(reports->settled.empty());
  s.robot.advance(0.1 + ScrollView::kScrollAnimationDuration);
  EXPECT_EQ(reports->settled, (Ix{1}));
  s.robot.advance(16);
  EXPECT_EQ(reports->settled, (Ix{1, 2, 0}));
  EXPECT_EQ(c->currentIndex(), 0);
  EXPECT_EQ(c->pageControl()->currentPage(), 0);

  // A tap reports the real index of the page shown; a swipe settles on the next one.
  auto cell = c->collectionView()->visibleCells().front();
  s.robot.tap(cell);
  EXPECT_EQ(reports->taps, (Ix{0}));
  plat_test::fling(s.robot, c->collectionView(), 0, -120);
  EXPECT_EQ(reports->settled.back(), 1);
  for (auto& v : c->collectionView()->visibleCells()) {
    auto img = std::dynamic_pointer_cast<BannerImageCell>(v);
    ASSERT_NE(img, nullptr);
    EXPECT_NE(img->imageView()->image(), nullptr);  // the placeholder until loaded
  }
  c->scrollToIndex(0);
  s.robot.advance(ScrollView::kScrollAnimationDuration);
  EXPECT_EQ(reports->settled.back(), 0);

  // One page: no dots, no auto-scroll.
  c->setImageURLStrings({"only"});
  EXPECT_TRUE(c->pageControl()->isHidden());
  auto before = reports->settled.size();
  s.robot.advance(20);
  EXPECT_EQ(reports->settled.size(), before);
  for (auto i : reports->settled) EXPECT_LT(i, 3);
}

TEST(NumberStepper, ClampsToItsRangeAndReportsEachChangeOnce) {
  Screen s;
  auto st = NumberStepper::create({100, 100, 180, 30});
  st->setMinValue(0.75);
  st->setMaxValue(3.0);
  st->setStepValue(0.25);
  st->setCurrentNumber(1.0);
  st->setUnitText("x");
  st->setDecimalNum(true);
  st->setShakeAnimation(true);
  st->setLongPressInterval(std::numeric_limits<double>::max());
  s.root->addSubview(st);
  s.p.runUntilIdle();
  std::vector<double> results;
  st->setResultBlock([&](double n, bool) { results.push_back(n); });
  EXPECT_EQ(st->textField()->text(), "1.00x");

  for (int i = 0; i < 9; ++i) s.robot.tap(st->increaseButton());
  EXPECT_EQ(results, (std::vector<double>{1.25, 1.5, 1.75, 2.0, 2.25, 2.5, 2.75, 3.0}));
  EXPECT_EQ(st->currentNumber(), 3.0);
  EXPECT_EQ(st->shakeCount(), 1);  // the ninth tap hit the limit
  EXPECT_EQ(st->textField()->text(), "3.00x");

  results.clear();
  for (int i = 0; i < 10; ++i) s.robot.tap(st->decreaseButton());
  EXPECT_EQ(results.size(), 9u);
  EXPECT_EQ(st->currentNumber(), 0.75);
  EXPECT_EQ(st->shakeCount(), 2);

  // Holding a button does not repeat with the largest interval: one step on release.
  results.clear();
  s.robot.longPress(st->increaseButton(), 3);
  EXPECT_EQ(results, (std::vector<double>{1.0}));
  // With a repeat interval, a hold keeps stepping and the release adds nothing.
  st->setLongPressInterval(0.1);
  results.clear();
  s.robot.longPress(st->increaseButton(), 0.75);
  EXPECT_EQ(results.size(), 3u);  // at 0.5, 0.6 and 0.7 s
  // Set by code: clamped, not reported.
  results.clear();
  st->setCurrentNumber(9);
  EXPECT_EQ(st->currentNumber(), 3.0);
  EXPECT_TRUE(results.empty());
}
