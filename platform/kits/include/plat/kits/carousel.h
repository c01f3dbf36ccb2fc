#pragma once
// The banner carousel: pages from image URL texts in a horizontal paging collection view,
// with an endless loop (the pages repeat; every report gives the real index, below the page
// count), auto-scroll one page per interval, page dots for more than one page, a tap report,
// and scrolling to an index. The delegate may supply its own cell class and set up cells. The
// placeholder image lies behind the pages, so it shows wherever a page has drawn nothing yet.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plat/dispatch.h"
#include "plat/ui/collection_view.h"

namespace plat::kits {

class BannerCarousel;

class BannerCarouselDelegate {
 public:
  virtual ~BannerCarouselDelegate() = default;
  // The carousel settled on a page (after a swipe, an auto-scroll step or scrollToIndex).
  virtual void carouselDidScrollTo(BannerCarousel&, std::int64_t index) { (void)index; }
  virtual void carouselDidSelect(BannerCarousel&, std::int64_t index) { (void)index; }
  // Sets up a cell of the delegate's own class for a page.
  virtual void carouselSetupCell(BannerCarousel&, const plat::ui::CollectionViewCellPtr& cell, std::int64_t index) {
    (void)cell;
    (void)index;
  }
};

// Page dots: one round dot per page, in a row centred in the bounds; the current page's dot in
// currentPageIndicatorTintColor (white when unset), the others in pageIndicatorTintColor
// (translucent white when unset). The dots take no touches: the pages under them do. With
// animatesPageChange, the current dot is drawn kCurrentDotScale times as large, and a page
// change moves both looks from the old dot to the new one over kPageChangeDuration seconds.
class PageControl : public plat::ui::View {
 public:
  static constexpr double kDotSize = 7, kDotPitch = 16;
  static constexpr double kCurrentDotScale = 1.4, kPageChangeDuration = 0.3;
  PageControl();
  std::string className() const override { return "PageControl"; }
  std::int64_t numberOfPages() const { return pages_; }
  void setNumberOfPages(std::int64_t n);
  std::int64_t currentPage() const { return current_; }
  void setCurrentPage(std::int64_t p);
  plat::ui::OptColor currentPageIndicatorTintColor, pageIndicatorTintColor;
  bool animatesPageChange = false;
  // The dot views, one per page, in page order (as last laid out).
  const std::vector<plat::ui::ViewPtr>& dots() const { return dots_; }
  void layoutSubviews() override;

 private:
  // Each dot's colour and size by whether it is the current one.
  void applyDotLooks();

  std::int64_t pages_ = 0, current_ = 0;
  std::vector<plat::ui::ViewPtr> dots_;
};

// The default page: an image view filling the cell; imageURL is the page's text.
class BannerImageCell : public plat::ui::CollectionViewCell {
 public:
  std::string className() const override { return "BannerImageCell"; }
  void initWithFrame(plat::ui::Rect frame) override;
  const plat::ui::ImageViewPtr& imageView() const { return imageView_; }
  std::string imageURL;
  void layoutSubviews() override;

 private:
  plat::ui::ImageViewPtr imageView_;
};

class BannerCarousel : public plat::ui::View,
                       public plat::ui::CollectionViewDataSource,
                       public plat::ui::CollectionViewDelegate {
 public:
  // How many times the pages repeat for the endless loop.
  static constexpr std::int64_t kLoopRepeats = 100;
  ~BannerCarousel() override;
  std::string className() const override { return "BannerCarousel"; }
  // cycleScrollViewWithFrame:delegate:placeholderImage:
  static std::shared_ptr<BannerCarousel> create(plat::ui::Rect frame, std::weak_ptr<BannerCarouselDelegate> delegate,
                                                plat::ui::ImagePtr placeholder = nullptr);

  void setImageURLStrings(std::vector<std::string> urls);
  const std::vector<std::string>& imageURLStrings() const { return urls_; }
  std::int64_t count() const { return static_cast<std::int64_t>(urls_.size()); }
  // Loads a page's image; without one, pages show the placeholder.
  using ImageLoader = std::function<void(const plat::ui::ImageViewPtr&, const std::string& url, plat::ui::ImagePtr placeholder)>;
  void setImageLoader(ImageLoader loader) { loader_ = std::move(loader); }
  // The delegate's own page class (its cells go through carouselSetupCell).
  template <class T>
  void setCellClass() {
    collection_->registerClass<T>("Custom");
    custom_ = true;
    collection_->reloadData();
  }

  bool autoScroll() const { return autoScroll_; }
  void setAutoScroll(bool a);
  double autoScrollTimeInterval() const { return interval_; }
  void setAutoScrollTimeInterval(double s);
  bool infiniteLoop() const { return loop_; }
  void setInfiniteLoop(bool l);
  bool showPageControl() const { return showDots_; }
  void setShowPageControl(bool s);
  bool hidesForSinglePage() const { return hideSingle_; }
  void setHidesForSinglePage(bool h);
  const std::shared_ptr<PageControl>& pageControl() const { return dots_; }
  const plat::ui::ImageViewPtr& placeholderView() const { return placeholderView_; }
  const plat::ui::CollectionViewPtr& collectionView() const { return collection_; }

  // The real index of the page shown.
  std::int64_t currentIndex() const;
  // makeScrollViewScrollToIndex: — animated to that page; in the endless loop the short way round.
  void scrollToIndex(std::int64_t index);

  void layoutSubviews() override;

  // Collection data source and delegate.
  std::int64_t numberOfItemsInSection(plat::ui::CollectionView&, std::int64_t) override;
  plat::ui::CollectionViewCellPtr cellForItemAtIndexPath(plat::ui::CollectionView&, plat::ui::IndexPath ip) override;
  void didSelectItemAtIndexPath(plat::ui::CollectionView&, plat::ui::IndexPath ip) override;
  void scrollViewWillBeginDragging(plat::ui::ScrollView&) override;
  void scrollViewDidEndDragging(plat::ui::ScrollView&, bool decelerate) override;
  void scrollViewDidEndDecelerating(plat::ui::ScrollView&) override { settled(); }
  void scrollViewDidEndScrollingAnimation(plat::ui::ScrollView&) override { settled(); }

 private:
  std::int64_t items() const;
  std::int64_t currentItem() const;
  void settled();
  void step();
  void startTimer();
  void stopTimer();
  void updateDots();
  void toMiddle();

  plat::ui::CollectionViewPtr collection_;
  plat::ui::CollectionViewFlowLayoutPtr flow_;
  std::shared_ptr<PageControl> dots_;
  std::weak_ptr<BannerCarouselDelegate> delegate_;
  plat::ui::ImagePtr placeholder_;
  plat::ui::ImageViewPtr placeholderView_;
  std::vector<std::string> urls_;
  ImageLoader loader_;
  bool custom_ = false, autoScroll_ = true, loop_ = true, showDots_ = true, hideSingle_ = true;
  double interval_ = 8;
  plat::TimerPtr timer_;
};
using BannerCarouselPtr = std::shared_ptr<BannerCarousel>;

}  // namespace plat::kits
