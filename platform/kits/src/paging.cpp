/*
 * A title strip of buttons with a sliding indicator, and a paging content view that hosts child
 * view controllers, each reporting to its own delegate. PageTitleView sizes its buttons by title
 * width or in equal shares. It restyles them by progress between two indices and tells its
 * delegate of taps, and of the current selection once after its first layout. PageContentView
 * pages a scroll view and attaches a child's view only while its page is visible. It reports drag
 * progress toward the neighbouring page, and the page it settles on.
 */
#include "plat/kits/paging.h"

#include <algorithm>
#include <cmath>

#include "plat/context.h"
#include "plat/ui/runtime.h"

namespace plat::kits {

using namespace plat::ui;

namespace {
Color blend(const Color& a, const Color& b, double p) {
  // Blends each channel linearly: p 0 gives a, p 1 gives b, and p 0.25 between a red of 0 and a
  // red of 1 gives 0.25.
  return {a.r + (b.r - a.r) * p, a.g + (b.g - a.g) * p, a.b + (b.b - a.b) * p, a.a + (b.a - a.a) * p};
}
double textWidth(const std::string& t, const Font& f) { return Runtime::current().textMeasurer().width(t, f); }
}  // namespace

// Title bar ---------------------------------------------------------------------------------------------

std::shared_ptr<PageTitleView> PageTitleView::create(Rect frame, std::weak_ptr<PageTitleViewDelegate> delegate,
                                                     std::vector<std::string> titles, PageTitleConfig config) {
  auto v = std::make_shared<PageTitleView>();
  v->setFrame(frame);
  v->delegate_ = std::move(delegate);
  v->config_ = config;
  // Button actions hold the view weakly, and each captures its own index.
  std::weak_ptr<PageTitleView> weak = v;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    auto b = Button::create(ButtonType::Custom);
    b->setTitle(titles[i]);
    auto index = static_cast<std::int64_t>(i);
    b->addAction(ControlEvent::TouchUpInside, [weak, index] {
      if (auto s = weak.lock()) s->tapped(index);
    });
    v->addSubview(b);
    v->buttons_.push_back(b);
  }
  v->indicator_ = View::create();
  v->indicator_->setBackgroundColor(config.indicatorColor);
  v->addSubview(v->indicator_);
  v->separator_ = View::create();
  v->separator_->setBackgroundColor(config.bottomSeparatorColor);
  v->separator_->setHidden(!config.showBottomSeparator);
  v->addSubview(v->separator_);
  // The view starts with the first button styled as selected.
  v->restyle(1, 0, 0);
  return v;
}

void PageTitleView::tapped(std::int64_t index) {
  setSelectedIndex(index);
  // Keeps the view alive while the delegate runs, in case the callback drops its last owner.
  auto self = shared_from_this();
  if (auto d = delegate_.lock()) d->titleBarDidSelect(*this, index);
}

void PageTitleView::setSelectedIndex(std::int64_t index) {
  // Out-of-range indices are ignored.
  if (index < 0 || index >= static_cast<std::int64_t>(buttons_.size())) return;
  selected_ = index;
  restyle(1, index, index);
  indicator_->setFrame(indicatorFrame(index));
}

void PageTitleView::resetTitle(const std::string& title, std::int64_t index) {
  if (index < 0 || index >= static_cast<std::int64_t>(buttons_.size())) return;
  buttons_[static_cast<std::size_t>(index)]->setTitle(title);
  setNeedsLayout();
}

void PageTitleView::restyle(double progress, std::int64_t from, std::int64_t to) {
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    auto idx = static_cast<std::int64_t>(i);
    Color c = config_.titleColor;
    Font f = config_.titleFont;
    // There are three cases. When from equals to, only that button is selected. With the gradient
    // effect, both buttons blend colours and take the selected font past halfway. Otherwise the
    // selected look switches at 0.5: from 1 to 2 at 0.3 with the gradient, button 2 is 30% of the
    // way to the selected colour in the normal font, and button 1 is 70% of the way in the
    // selected font.
    if (from == to) {
      if (idx == to) {
        c = config_.titleSelectedColor;
        f = config_.titleSelectedFont;
      }
    } else if (config_.titleGradientEffect && (idx == from || idx == to)) {
      double share = idx == to ? progress : 1 - progress;
      c = blend(config_.titleColor, config_.titleSelectedColor, share);
      if (share >= 0.5) f = config_.titleSelectedFont;
    } else if (idx == (progress >= 0.5 ? to : from)) {
      c = config_.titleSelectedColor;
      f = config_.titleSelectedFont;
    }
    buttons_[i]->setTitleColor(c);
    buttons_[i]->titleLabel()->setFont(f);
  }
}

Rect PageTitleView::indicatorFrame(std::int64_t index) const {
  if (index < 0 || index >= static_cast<std::int64_t>(buttons_.size())) return {};
  const auto& b = buttons_[static_cast<std::size_t>(index)];
  Rect f = b->frame();
  double w = config_.indicatorStyle == IndicatorStyle::Fixed
                 ? config_.indicatorFixedWidth
                 : textWidth(b->currentTitle().value_or(""), config_.titleSelectedFont);
  w += config_.indicatorAdditionalWidth;
  double h = config_.indicatorHeight;
  // The indicator is centred under the button and rests on the bottom edge. Its width is the fixed
  // width or the title's width in the selected font, plus the extra width.
  return {f.midX() - w / 2, bounds().height() - h, w, h};
}

void PageTitleView::setProgress(double progress, std::int64_t originalIndex, std::int64_t targetIndex) {
  auto n = static_cast<std::int64_t>(buttons_.size());
  if (originalIndex < 0 || originalIndex >= n || targetIndex < 0 || targetIndex >= n) return;
  progress = std::clamp(progress, 0.0, 1.0);
  Rect a = indicatorFrame(originalIndex), b = indicatorFrame(targetIndex);
  // Interpolates x and width between the two indicator frames, while y and height come from the
  // original.
  indicator_->setFrame({a.x() + (b.x() - a.x()) * progress, a.y(), a.width() + (b.width() - a.width()) * progress, a.height()});
  restyle(progress, originalIndex, targetIndex);
  // The selection moves only once the transition is complete.
  if (progress >= 1) selected_ = targetIndex;
}

void PageTitleView::layoutSubviews() {
  Rect bb = bounds();
  auto n = static_cast<double>(buttons_.size());
  double x = 0;
  for (auto& b : buttons_) {
    // Buttons run rightward from 0 at full height, either as equal shares of the width or as wide
    // as their titles plus the extra width.
    double w = config_.equalWidths && n > 0
                   ? bb.width() / n
                   : textWidth(b->currentTitle().value_or(""), config_.titleFont) + config_.titleAdditionalWidth;
    b->setFrame({x, 0, w, bb.height()});
    x += w;
  }
  indicator_->setFrame(indicatorFrame(selected_));
  separator_->setFrame({0, bb.height() - 0.5, bb.width(), 0.5});
  // Once, after the first layout with buttons, the delegate hears of the current selection. The
  // call is posted to the main queue so it runs after this pass, and it is skipped if the view is
  // gone by then.
  if (!reported_ && !buttons_.empty()) {
    reported_ = true;
    std::weak_ptr<PageTitleView> weak = std::static_pointer_cast<PageTitleView>(shared_from_this());
    plat::Context::current().dispatcher().main().async([weak] {
      auto s = weak.lock();
      if (!s) return;
      if (auto d = s->delegate_.lock()) d->titleBarDidSelect(*s, s->selected_);
    });
  }
}

// Pager ----------------------------------------------------------------------------------------------------

std::shared_ptr<PageContentView> PageContentView::create(Rect frame, const ViewControllerPtr& parent,
                                                         std::vector<ViewControllerPtr> children,
                                                         std::weak_ptr<PageContentViewDelegate> delegate) {
  auto v = std::make_shared<PageContentView>();
  v->setFrame(frame);
  v->parent_ = parent;
  v->children_ = std::move(children);
  v->delegate_ = std::move(delegate);
  v->scroll_ = ScrollView::create(v->bounds());
  v->scroll_->setPagingEnabled(true);
  v->scroll_->setBounces(false);
  v->scroll_->setShowsHorizontalScrollIndicator(false);
  v->scroll_->setDelegate(std::static_pointer_cast<ScrollViewDelegate>(v));
  v->addSubview(v->scroll_);
  return v;
}

void PageContentView::layoutSubviews() {
  Rect b = bounds();
  scroll_->setFrame(b);
  scroll_->setContentSize({b.width() * static_cast<double>(children_.size()), b.height()});
  for (std::size_t i = 0; i < children_.size(); ++i) {
    if (auto& v = children_[i]->viewIfLoaded(); v && v->superview() == scroll_)
      v->setFrame({b.width() * static_cast<double>(i), 0, b.width(), b.height()});
  }
  // The view snaps back to the current page unless the user is moving it.
  if (!scroll_->isDragging() && !scroll_->isMoving())
    scroll_->setContentOffset({b.width() * static_cast<double>(current_), 0});
  laidOut_ = true;
  showPages();
}

void PageContentView::showPages() {
  // Pages that intersect the visible bounds get their controller added as a child once and their
  // view placed. Pages out of view have their view taken out of the scroll view but stay children.
  // At width 320 and offset 480, pages 1 and 2 both show.
  auto parent = parent_.lock();
  Rect b = scroll_->bounds();
  if (!parent || b.width() <= 0) return;
  for (std::size_t i = 0; i < children_.size(); ++i) {
    auto& child = children_[i];
    Rect page{b.width() * static_cast<double>(i), 0, b.width(), b.height()};
    bool shows = page.intersects(b);
    if (shows) {
      if (child->parentViewController() != parent) {
        parent->addChildViewController(child);
        child->didMoveToParentViewController(parent.get());
      }
      const ViewPtr& v = child->view();
      v->setFrame(page);
      if (v->superview() != scroll_) scroll_->addSubview(v);
    } else if (auto& v = child->viewIfLoaded(); v && v->superview() == scroll_) {
      v->removeFromSuperview();
    }
  }
}

void PageContentView::setCurrentIndex(std::int64_t index) {
  if (index < 0 || index >= static_cast<std::int64_t>(children_.size())) return;
  current_ = index;
  // Before the first layout only the index is kept, and layoutSubviews scrolls to it later.
  if (!laidOut_) return;
  scroll_->setContentOffset({scroll_->bounds().width() * static_cast<double>(index), 0});
  showPages();
}

// The page a drag starts on is the reference for its progress.
void PageContentView::scrollViewWillBeginDragging(ScrollView&) { dragStart_ = current_; }

void PageContentView::scrollViewDidScroll(ScrollView& sv) {
  if (!laidOut_) return;
  showPages();
  // Pages follow every scroll, but progress is reported only for the user's drags and the
  // deceleration after them.
  if (!sv.isDragging() && !sv.isDecelerating()) return;
  double w = sv.bounds().width();
  if (w <= 0) return;
  double x = sv.contentOffset().x, start = w * static_cast<double>(dragStart_);
  if (std::fabs(x - start) < 1e-9) return;
  std::int64_t target = x > start ? dragStart_ + 1 : dragStart_ - 1;
  // Progress is the distance from the start page divided by the width, capped at 1: width 320,
  // start page 1 and offset 400 give target 2 at 0.25.
  double progress = std::min(1.0, std::fabs(x - start) / w);
  // Nothing is reported past the first or last page.
  if (target < 0 || target >= static_cast<std::int64_t>(children_.size())) return;
  auto self = shared_from_this();
  if (auto d = delegate_.lock()) d->pagerDidScroll(*this, progress, dragStart_, target);
}

void PageContentView::scrollViewDidEndDragging(ScrollView&, bool decelerate) {
  // Without deceleration, the page the drag ended on is final.
  if (!decelerate) settle();
}

void PageContentView::settle() {
  double w = scroll_->bounds().width();
  if (w <= 0) return;
  // Rounds to the nearest page and clamps into range: offset 500 at width 320 is 1.5625, which
  // becomes page 2.
  current_ = std::clamp<std::int64_t>(static_cast<std::int64_t>(std::llround(scroll_->contentOffset().x / w)), 0,
                                      static_cast<std::int64_t>(children_.size()) - 1);
  showPages();
  auto self = shared_from_this();
  if (auto d = delegate_.lock()) d->pagerDidSettle(*this, current_);
}

}  // namespace plat::kits
