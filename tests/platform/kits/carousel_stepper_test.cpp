#include <gtest/gtest.h>

#include <cmath>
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

TEST(BannerCarousel, PageDotsShowOneDotPerPageAndTheCurrentOne) {
  Screen s;
  auto reports = std::make_shared<Reports>();
  auto c = BannerCarousel::create({8, 8, 374, 93.5}, reports, Image::withColor(Color::gray(), {374, 93.5}));
  s.root->addSubview(c);
  const Color current = Color::lightGray(), other = Color::white(0.8, 0.3);
  c->pageControl()->currentPageIndicatorTintColor = current;
  c->pageControl()->pageIndicatorTintColor = other;
  struct Step {
    std::vector<std::string> pages;
    double advance;
    std::int64_t current;
  };
  for (const Step& step : {Step{{"a", "b", "c"}, 0, 0}, Step{{"a", "b", "c"}, 8 + ScrollView::kScrollAnimationDuration, 1},
                           Step{{"a", "b"}, 0, 0}}) {
    if (step.advance == 0) c->setImageURLStrings(step.pages);
    s.robot.advance(step.advance);
    s.p.runUntilIdle();
    const auto& pc = c->pageControl();
    ASSERT_EQ(pc->dots().size(), step.pages.size());
    // A row of round dots centred across the bottom of the banner, over the pages.
    const auto& dots = pc->dots();
    const double left = dots.front()->convertPointTo({0, 0}, c.get()).x;
    const double right = dots.back()->convertPointTo({PageControl::kDotSize, 0}, c.get()).x;
    EXPECT_NEAR((left + right) / 2, c->bounds().width() / 2, 0.01);
    for (std::size_t i = 0; i < dots.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(dots[i]->bounds().size, (Size{PageControl::kDotSize, PageControl::kDotSize}));
      EXPECT_EQ(dots[i]->layer().cornerRadius(), PageControl::kDotSize / 2);
      EXPECT_EQ(dots[i]->convertPointTo({0, PageControl::kDotSize}, c.get()).y, c->bounds().height() - 10 - 1.5);
      EXPECT_EQ(*dots[i]->backgroundColor(), static_cast<std::int64_t>(i) == step.current ? current : other);
      EXPECT_FALSE(dots[i]->isHidden());
    }
    EXPECT_EQ(c->subviews().back(), pc) << "the dots lie over the pages";
  }
}

// A carousel made before its final width (a feed builds it from the screen's width before its
// first layout) keeps the page it shows, whole: both edges belong to that page, taps there
// report it, and the next auto-scroll step moves exactly one page.
TEST(BannerCarousel, ANewWidthKeepsThePageOnShowWhole) {
  struct Case {
    double from, to;
    std::int64_t page;
  };
  for (const Case& k : {Case{366, 374, 0}, Case{374, 300, 2}, Case{300, 374, 1}}) {
    SCOPED_TRACE(testing::Message() << k.from << " -> " << k.to << ", page " << k.page);
    Screen s;
    auto reports = std::make_shared<Reports>();
    auto c = BannerCarousel::create({8, 8, k.from, 93.5}, reports, Image::withColor(Color::gray(), {k.from, 93.5}));
    s.root->addSubview(c);
    c->setImageURLStrings({"a", "b", "c", "d"});
    s.p.runUntilIdle();
    if (k.page != 0) {
      c->scrollToIndex(k.page);
      s.robot.advance(ScrollView::kScrollAnimationDuration);
    }
    ASSERT_EQ(c->currentIndex(), k.page);

    c->setFrame({8, 8, k.to, 93.5});
    s.p.runUntilIdle();
    const double x = c->collectionView()->contentOffset().x;
    EXPECT_DOUBLE_EQ(x / k.to, std::round(x / k.to)) << "the offset lies on a page";
    EXPECT_EQ(c->currentIndex(), k.page);
    reports->taps.clear();
    s.robot.tap(Point{8 + 4, 50});
    s.robot.tap(Point{8 + k.to - 4, 50});
    EXPECT_EQ(reports->taps, (Ix{k.page, k.page})) << "both edges show the same page";

    reports->settled.clear();
    s.robot.advance(8 + ScrollView::kScrollAnimationDuration);
    EXPECT_EQ(reports->settled, (Ix{(k.page + 1) % 4}));
    EXPECT_DOUBLE_EQ(c->collectionView()->contentOffset().x, x + k.to);
  }
}

// In the endless loop a page is reached the short way round: from the last page the first one is
// one page on (a sweep back would show every page on the way), and back again one page.
TEST(BannerCarousel, ScrollToIndexGoesTheShortWayRoundTheLoop) {
  struct Case {
    std::int64_t from, to, pages;  // pages: signed page widths the offset moves
  };
  for (const Case& k : {Case{3, 0, 1}, Case{0, 3, -1}, Case{1, 3, 2}, Case{2, 0, 2}, Case{1, 2, 1}}) {
    SCOPED_TRACE(testing::Message() << k.from << " -> " << k.to);
    Screen s;
    auto reports = std::make_shared<Reports>();
    auto c = BannerCarousel::create({8, 8, 374, 93.5}, reports, Image::withColor(Color::gray(), {374, 93.5}));
    s.root->addSubview(c);
    c->setImageURLStrings({"a", "b", "c", "d"});
    c->setAutoScroll(false);
    s.p.runUntilIdle();
    c->scrollToIndex(k.from);
    s.robot.advance(ScrollView::kScrollAnimationDuration);
    ASSERT_EQ(c->currentIndex(), k.from);
    const double x = c->collectionView()->contentOffset().x;
    reports->settled.clear();
    c->scrollToIndex(k.to);
    // Every offset on the way lies between the two pages.
    const double lo = std::min(x, x + k.pages * 374.0), hi = std::max(x, x + k.pages * 374.0);
    for (int i = 0; i < 10; ++i) {
      s.robot.advance(ScrollView::kScrollAnimationDuration / 10);
      const double at = c->collectionView()->contentOffset().x;
      EXPECT_GE(at, lo - 1e-6);
      EXPECT_LE(at, hi + 1e-6);
    }
    EXPECT_DOUBLE_EQ(c->collectionView()->contentOffset().x, x + k.pages * 374.0);
    EXPECT_EQ(reports->settled, (Ix{k.to}));
  }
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
