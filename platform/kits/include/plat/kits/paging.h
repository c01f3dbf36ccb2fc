#pragma once
// The paging title bar and the content pager. The title bar reports the selected title at its
// first layout and on every tap (also on the title already selected) and follows the pager's
// scroll progress (indicator position, title colours). The pager shows one child controller
// per page in a horizontal paging scroll view; a child is added to the parent the first time
// its page shows, and only the pages on screen keep their views in the pager, so the leaving
// child gets its disappearance calls and the arriving one its appearance calls.
#include <memory>
#include <string>
#include <vector>

#include "plat/ui/controller.h"
#include "plat/ui/scroll_view.h"

namespace plat::kits {

class PageTitleView;
class PageContentView;

class PageTitleViewDelegate {
 public:
  virtual ~PageTitleViewDelegate() = default;
  virtual void titleBarDidSelect(PageTitleView&, std::int64_t index) { (void)index; }
};

class PageContentViewDelegate {
 public:
  virtual ~PageContentViewDelegate() = default;
  // While swiping: the share of the way from the original page to the target page.
  virtual void pagerDidScroll(PageContentView&, double progress, std::int64_t originalIndex, std::int64_t targetIndex) {
    (void)progress;
    (void)originalIndex;
    (void)targetIndex;
  }
  // A swipe came to rest on a page.
  virtual void pagerDidSettle(PageContentView&, std::int64_t index) { (void)index; }
};

enum class IndicatorStyle { Default, Fixed };

struct PageTitleConfig {
  plat::ui::Font titleFont = plat::ui::Font::system(15);
  plat::ui::Font titleSelectedFont = plat::ui::Font::system(15);
  plat::ui::Color titleColor = plat::ui::Color::black();
  plat::ui::Color titleSelectedColor = plat::ui::Color::red();
  // Title colours blend with the swipe progress.
  bool titleGradientEffect = false;
  // All titles share the bar's width equally.
  bool equalWidths = false;
  double titleAdditionalWidth = 20;
  IndicatorStyle indicatorStyle = IndicatorStyle::Default;
  plat::ui::Color indicatorColor = plat::ui::Color::red();
  double indicatorHeight = 2;
  double indicatorFixedWidth = 20;
  double indicatorAdditionalWidth = 0;
  bool showBottomSeparator = true;
  plat::ui::OptColor bottomSeparatorColor = plat::ui::Color::lightGray();
};

class PageTitleView : public plat::ui::View {
 public:
  std::string className() const override { return "PageTitleView"; }
  // pageTitleViewWithFrame:delegate:titleNames:configure:
  static std::shared_ptr<PageTitleView> create(plat::ui::Rect frame, std::weak_ptr<PageTitleViewDelegate> delegate,
                                               std::vector<std::string> titles, PageTitleConfig config = {});
  std::int64_t selectedIndex() const { return selected_; }
  // Selects without a report (the pager already knows).
  void setSelectedIndex(std::int64_t index);
  // setPageTitleViewWithProgress:originalIndex:targetIndex:
  void setProgress(double progress, std::int64_t originalIndex, std::int64_t targetIndex);
  // Replaces one title in place.
  void resetTitle(const std::string& title, std::int64_t index);
  const std::vector<plat::ui::ButtonPtr>& titleButtons() const { return buttons_; }
  const plat::ui::ViewPtr& indicator() const { return indicator_; }
  const plat::ui::ViewPtr& bottomSeparator() const { return separator_; }
  const PageTitleConfig& config() const { return config_; }
  void layoutSubviews() override;

 private:
  void tapped(std::int64_t index);
  void restyle(double progress, std::int64_t from, std::int64_t to);
  plat::ui::Rect indicatorFrame(std::int64_t index) const;
  std::weak_ptr<PageTitleViewDelegate> delegate_;
  PageTitleConfig config_;
  std::vector<plat::ui::ButtonPtr> buttons_;
  plat::ui::ViewPtr indicator_, separator_;
  std::int64_t selected_ = 0;
  bool reported_ = false;
};
using PageTitleViewPtr = std::shared_ptr<PageTitleView>;

class PageContentView : public plat::ui::View, public plat::ui::ScrollViewDelegate {
 public:
  std::string className() const override { return "PageContentView"; }
  // pageContentScrollViewWithFrame:parentVC:childVCs:
  static std::shared_ptr<PageContentView> create(plat::ui::Rect frame, const plat::ui::ViewControllerPtr& parent,
                                                 std::vector<plat::ui::ViewControllerPtr> children,
                                                 std::weak_ptr<PageContentViewDelegate> delegate = {});
  void setDelegate(std::weak_ptr<PageContentViewDelegate> d) { delegate_ = std::move(d); }
  std::int64_t currentIndex() const { return current_; }
  // setPageContentScrollViewCurrentIndex: — moves without animation and without a report.
  void setCurrentIndex(std::int64_t index);
  bool isScrollEnabled() const { return scroll_->isScrollEnabled(); }
  void setScrollEnabled(bool e) { scroll_->setScrollEnabled(e); }
  const std::shared_ptr<plat::ui::ScrollView>& scrollView() const { return scroll_; }
  const std::vector<plat::ui::ViewControllerPtr>& children() const { return children_; }
  void layoutSubviews() override;

  void scrollViewWillBeginDragging(plat::ui::ScrollView&) override;
  void scrollViewDidScroll(plat::ui::ScrollView&) override;
  void scrollViewDidEndDragging(plat::ui::ScrollView&, bool decelerate) override;
  void scrollViewDidEndDecelerating(plat::ui::ScrollView&) override { settle(); }

 private:
  void showPages();
  void settle();
  std::weak_ptr<plat::ui::ViewController> parent_;
  std::vector<plat::ui::ViewControllerPtr> children_;
  std::weak_ptr<PageContentViewDelegate> delegate_;
  std::shared_ptr<plat::ui::ScrollView> scroll_;
  std::int64_t current_ = 0, dragStart_ = 0;
  bool laidOut_ = false;
};
using PageContentViewPtr = std::shared_ptr<PageContentView>;

}  // namespace plat::kits
