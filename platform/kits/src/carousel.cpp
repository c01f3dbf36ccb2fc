/*
 * Runs a paging, horizontally scrolling banner carousel on a collection view, with its own dot
 * page indicator. The carousel is the collection's data source and delegate. When it loops with
 * more than one page, it reports its pages repeated kLoopRepeats times and keeps the offset in the
 * middle copy, and a modulo maps any item back to a page. A repeating timer steps one page at a
 * time; dragging stops it and lifting the finger restarts it. settled() recentres the loop,
 * updates the dots and tells the delegate which page is shown.
 */
#include "plat/kits/carousel.h"

#include <algorithm>
#include <cmath>

#include "plat/context.h"

namespace plat::kits {

using namespace plat::ui;

void BannerImageCell::initWithFrame(Rect frame) {
  CollectionViewCell::initWithFrame(frame);
  // A second call keeps the image view already built rather than adding another.
  if (imageView_) return;
  imageView_ = ImageView::create(contentView()->bounds());
  imageView_->setContentMode(ContentMode::ScaleAspectFill);
  imageView_->setClipsToBounds(true);
  contentView()->addSubview(imageView_);
}

void BannerImageCell::layoutSubviews() {
  CollectionViewCell::layoutSubviews();
  if (imageView_) imageView_->setFrame(contentView()->bounds());
}

BannerCarousel::~BannerCarousel() {
  // Stops the repeating timer together with the carousel.
  if (timer_) timer_->invalidate();
}

std::shared_ptr<BannerCarousel> BannerCarousel::create(Rect frame, std::weak_ptr<BannerCarouselDelegate> delegate,
                                                       ImagePtr placeholder) {
  auto c = std::make_shared<BannerCarousel>();
  c->setFrame(frame);
  c->delegate_ = std::move(delegate);
  c->placeholder_ = std::move(placeholder);
  c->flow_ = CollectionViewFlowLayout::create();
  c->flow_->setScrollDirection(CollectionViewScrollDirection::Horizontal);
  c->flow_->setMinimumLineSpacing(0);
  c->flow_->setMinimumInteritemSpacing(0);
  // Each item fills the whole frame, so paging moves one banner at a time; layoutSubviews follows
  // later size changes.
  c->flow_->setItemSize(frame.size);
  c->collection_ = CollectionView::create(c->bounds(), c->flow_);
  c->collection_->setPagingEnabled(true);
  c->collection_->setShowsHorizontalScrollIndicator(false);
  c->collection_->setShowsVerticalScrollIndicator(false);
  c->collection_->setBackgroundColor(Color::clear());
  c->collection_->registerClass<BannerImageCell>("Banner");
  // The placeholder view is added before the collection, so it lies beneath it and shows through
  // its clear background.
  if (c->placeholder_) {
    c->placeholderView_ = ImageView::create(c->placeholder_);
    c->placeholderView_->setFrame(c->bounds());
    c->placeholderView_->setContentMode(ContentMode::ScaleAspectFill);
    c->placeholderView_->setClipsToBounds(true);
    c->addSubview(c->placeholderView_);
  }
  // The carousel serves as the collection's data source and delegate.
  c->collection_->setDataSource(std::static_pointer_cast<CollectionViewDataSource>(c));
  c->collection_->setDelegate(std::static_pointer_cast<CollectionViewDelegate>(c));
  c->addSubview(c->collection_);
  c->dots_ = std::make_shared<PageControl>();
  c->addSubview(c->dots_);
  return c;
}

// PageControl ---------------------------------------------------------------------------------

PageControl::PageControl() { setUserInteractionEnabled(false); }

void PageControl::setNumberOfPages(std::int64_t n) {
  if (n == pages_) return;
  // Negative counts are stored as zero pages.
  pages_ = std::max<std::int64_t>(0, n);
  setNeedsLayout();
}

void PageControl::setCurrentPage(std::int64_t p) {
  if (p == current_) return;
  // current_ is not clamped; a page outside the dots marks no dot.
  current_ = p;
  setNeedsLayout();
  // Dots already laid out for these pages go over to their new looks; others are made as they are.
  if (animatesPageChange && static_cast<std::int64_t>(dots_.size()) == pages_ && pages_ > 0)
    View::animateWithDuration(kPageChangeDuration, 0, AnimationOptions::CurveEaseInOut, [this] { applyDotLooks(); }, nullptr);
}

void PageControl::applyDotLooks() {
  const Color current = currentPageIndicatorTintColor.value_or(Color::whiteColor());
  const Color other = pageIndicatorTintColor.value_or(Color::white(1, 0.5));
  // The current dot grows only when page changes animate; otherwise only its colour marks it.
  const double grown = animatesPageChange ? kCurrentDotScale : 1;
  for (std::size_t i = 0; i < dots_.size(); ++i) {
    const bool isCurrent = static_cast<std::int64_t>(i) == current_;
    dots_[i]->setBackgroundColor(isCurrent ? current : other);
    dots_[i]->setTransform(isCurrent ? Transform::scale(grown, grown) : Transform());
  }
}

void PageControl::layoutSubviews() {
  View::layoutSubviews();
  // Removes extra dots and adds missing ones until there is one dot per page.
  while (static_cast<std::int64_t>(dots_.size()) > pages_) {
    dots_.back()->removeFromSuperview();
    dots_.pop_back();
  }
  while (static_cast<std::int64_t>(dots_.size()) < pages_) {
    auto dot = View::create();
    dot->setUserInteractionEnabled(false);
    dot->layer().setCornerRadius(kDotSize / 2);
    addSubview(dot);
    dots_.push_back(dot);
  }
  const Rect b = bounds();
  // The row spans one dot plus one pitch for each further page, so 3 pages take kDotSize + 2 ×
  // kDotPitch, centred in the bounds.
  const double row = kDotSize + kDotPitch * static_cast<double>(std::max<std::int64_t>(0, pages_ - 1));
  const double x0 = b.midX() - row / 2, y = b.midY() - kDotSize / 2;
  for (std::size_t i = 0; i < dots_.size(); ++i) dots_[i]->setFrame({x0 + kDotPitch * static_cast<double>(i), y, kDotSize, kDotSize});
  applyDotLooks();
}

// BannerCarousel ------------------------------------------------------------------------------

std::int64_t BannerCarousel::items() const {
  std::int64_t n = count();
  // Zero or one page is never repeated, so a single banner has nothing to loop through.
  if (n <= 1) return n;
  return loop_ ? n * kLoopRepeats : n;
}

std::int64_t BannerCarousel::currentItem() const {
  double w = collection_->bounds().width();
  if (w <= 0) return 0;
  // The page under the offset, rounded to the nearest whole page; a zero width gives 0.
  return static_cast<std::int64_t>(std::llround(collection_->contentOffset().x / w));
}

std::int64_t BannerCarousel::currentIndex() const {
  std::int64_t n = count();
  if (n <= 0) return 0;
  // The double modulo keeps the page in [0, n) even for a negative item: n = 3 and item -1 give 2.
  return ((currentItem() % n) + n) % n;
}

void BannerCarousel::toMiddle() {
  std::int64_t n = count();
  double w = collection_->bounds().width();
  if (!loop_ || n <= 1 || w <= 0) return;
  std::int64_t index = currentIndex();
  // The same page in the middle copy. Example: n = 4 and page 1 give item (kLoopRepeats / 2) × 4 +
  // 1.
  std::int64_t middle = (kLoopRepeats / 2) * n + index;
  collection_->setContentOffset({static_cast<double>(middle) * w, 0}, false);
}

void BannerCarousel::setImageURLStrings(std::vector<std::string> urls) {
  urls_ = std::move(urls);
  // Returns to the start before reloading, so the offset does not point past the new items;
  // toMiddle then moves to page 0 of the middle copy.
  collection_->setContentOffset({0, 0}, false);
  collection_->reloadData();
  toMiddle();
  updateDots();
  // Restarting makes the interval count from the new content; startTimer makes no timer when there
  // is one page or none.
  stopTimer();
  if (autoScroll_) startTimer();
}

void BannerCarousel::setAutoScroll(bool a) {
  autoScroll_ = a;
  stopTimer();
  if (a) startTimer();
}

void BannerCarousel::setAutoScrollTimeInterval(double s) {
  interval_ = s;
  // Goes through setAutoScroll, so a running timer is replaced with one on the new interval.
  setAutoScroll(autoScroll_);
}

void BannerCarousel::setInfiniteLoop(bool l) {
  loop_ = l;
  // Reloads because items() depends on loop_.
  collection_->reloadData();
  toMiddle();
}

void BannerCarousel::setShowPageControl(bool s) {
  showDots_ = s;
  updateDots();
}

void BannerCarousel::setHidesForSinglePage(bool h) {
  hideSingle_ = h;
  updateDots();
}

void BannerCarousel::updateDots() {
  dots_->setNumberOfPages(count());
  dots_->setCurrentPage(currentIndex());
  // The dots hide when switched off, or when hideSingle_ is set and there is at most one page.
  dots_->setHidden(!showDots_ || (hideSingle_ && count() <= 1));
}

void BannerCarousel::startTimer() {
  // At most one timer runs, and none runs for a single page or a non-positive interval.
  if (timer_ || count() <= 1 || interval_ <= 0) return;
  std::weak_ptr<BannerCarousel> weak = std::static_pointer_cast<BannerCarousel>(shared_from_this());
  // The timer holds the carousel weakly, so the timer does not keep it alive.
  timer_ = plat::Context::current().dispatcher().timer(interval_, true, [weak] {
    if (auto s = weak.lock()) s->step();
  });
}

void BannerCarousel::stopTimer() {
  if (timer_) timer_->invalidate();
  timer_.reset();
}

void BannerCarousel::step() {
  std::int64_t n = items();
  double w = collection_->bounds().width();
  if (n <= 1 || w <= 0) return;
  std::int64_t target = currentItem() + 1;
  if (target >= n) {
    // The end of a finite row: back to the first page.
    collection_->setContentOffset({0, 0}, false);
    // The jump back is not animated, so settled() runs here directly.
    settled();
    return;
  }
  collection_->setContentOffset({static_cast<double>(target) * w, 0}, true);
}

void BannerCarousel::scrollToIndex(std::int64_t index) {
  std::int64_t n = count();
  double w = collection_->bounds().width();
  if (n <= 0 || index < 0 || index >= n || w <= 0) return;
  std::int64_t target = index;
  if (loop_ && n > 1) {
    // Round the loop the short way (forward when both are as long): the first page after the
    // last is one page on, not a sweep back over every page.
    const std::int64_t ahead = ((index - currentIndex()) % n + n) % n;
    // Example: n = 5 and page 4 shown. For page 0, ahead is 1, one page forward. For page 2, ahead
    // is 3 against 2 the other way, so the target is two pages back.
    target = currentItem() + (ahead <= n - ahead ? ahead : ahead - n);
  }
  collection_->setContentOffset({static_cast<double>(target) * w, 0}, true);
}

void BannerCarousel::settled() {
  std::int64_t n = count();
  if (n <= 0) return;
  // Keeps the carousel alive while the delegate runs, even if the delegate releases it.
  auto self = shared_from_this();
  std::int64_t item = currentItem();
  // Far from the middle of the repeated pages: back to the middle, same page.
  if (loop_ && n > 1 && (item < n || item >= items() - n)) toMiddle();
  updateDots();
  if (auto d = delegate_.lock()) d->carouselDidScrollTo(*this, currentIndex());
}

void BannerCarousel::layoutSubviews() {
  Rect b = bounds();
  // The page on show, measured by the page width it was shown with.
  const double oldWidth = collection_->bounds().width();
  // The page is read before resizing, while the offset still matches the old width.
  std::int64_t index = currentIndex();
  if (!(flow_->itemSize() == b.size)) flow_->setItemSize(b.size);
  collection_->setFrame(b);
  if (placeholderView_) placeholderView_->setFrame(b);
  collection_->layoutIfNeeded();
  if (count() > 1 && b.width() > 0) {
    std::int64_t base = loop_ ? (kLoopRepeats / 2) * count() : 0;
    // A new page width puts the old offset between two pages: the same page again, whole.
    if (oldWidth != b.width() || currentIndex() != index || collection_->contentOffset().x == 0)
      collection_->setContentOffset({static_cast<double>(base + index) * b.width(), 0}, false);
  }
  // A strip 10 points high whose bottom edge is 10 points above the carousel's bottom.
  dots_->setFrame({0, b.height() - 20, b.width(), 10});
}

std::int64_t BannerCarousel::numberOfItemsInSection(CollectionView&, std::int64_t) { return items(); }

CollectionViewCellPtr BannerCarousel::cellForItemAtIndexPath(CollectionView& cv, IndexPath ip) {
  std::int64_t n = count();
  // Repeated items map back to their page; with no pages the index is 0.
  std::int64_t index = n > 0 ? ip.item() % n : 0;
  // With custom_ set, the delegate sets up cells dequeued as "Custom"; otherwise the cell is a
  // banner image.
  if (custom_) {
    auto cell = cv.dequeueReusableCellWithReuseIdentifier("Custom", ip);
    if (auto d = delegate_.lock()) d->carouselSetupCell(*this, cell, index);
    return cell;
  }
  auto cell = std::static_pointer_cast<BannerImageCell>(cv.dequeueReusableCellWithReuseIdentifier("Banner", ip));
  // With no URLs the cell gets an empty URL rather than an index into urls_.
  cell->imageURL = index < n ? urls_[static_cast<std::size_t>(index)] : std::string();
  if (loader_) {
    loader_(cell->imageView(), cell->imageURL, placeholder_);
  } else {
    cell->imageView()->setImage(placeholder_);
  }
  return cell;
}

void BannerCarousel::didSelectItemAtIndexPath(CollectionView& cv, IndexPath ip) {
  cv.deselectItemAtIndexPath(ip, false);
  std::int64_t n = count();
  if (n <= 0) return;
  auto self = shared_from_this();
  // The delegate receives the page, not the repeated item.
  if (auto d = delegate_.lock()) d->carouselDidSelect(*this, ip.item() % n);
}

// The timer stops while the user drags, so no step moves the page under the finger.
void BannerCarousel::scrollViewWillBeginDragging(ScrollView&) { stopTimer(); }

void BannerCarousel::scrollViewDidEndDragging(ScrollView&, bool decelerate) {
  if (autoScroll_) startTimer();
  // Without deceleration the offset is already final, so the carousel settles now.
  if (!decelerate) settled();
}

}  // namespace plat::kits
