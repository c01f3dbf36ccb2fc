/*
 * A hand-built navigation bar, plus the screen base and navigation controller that use it in place
 * of the standard bar. NavBarViewController creates its bar on the first call to navBar(). It
 * wires the back button's tap to a pop and a long press to a sheet of the screens beneath. Its
 * look setters store values that applyLook pushes to the bar once the bar exists.
 * NavBarNavigationController hides the standard bar and lets the pop gesture start only near the
 * left edge.
 */
#include "plat/kits/nav_bar.h"

#include <algorithm>
#include <cmath>

#include "plat/context.h"
#include "plat/ui/alert.h"
#include "plat/ui/gesture.h"
#include "plat/ui/window.h"

namespace plat::kits {

using namespace plat::ui;

// Bar --------------------------------------------------------------------------------------------------

double NavBarView::barHeight() {
  auto* ctx = plat::Context::currentOrNull();
  // The height is 50 points on a pad profile and 44 otherwise, including when no context is
  // current.
  return ctx && ctx->profile().pad ? 50 : 44;
}

std::shared_ptr<NavBarView> NavBarView::create() {
  auto v = std::make_shared<NavBarView>();
  v->title_ = Label::create();
  v->title_->setTextAlignment(TextAlignment::Center);
  v->back_ = Button::create(ButtonType::Custom);
  v->back_->setAccessibilityIdentifier("nav.back");
  v->addSubview(v->title_);
  v->addSubview(v->back_);
  return v;
}

void NavBarView::setRightItems(std::vector<ButtonPtr> items) {
  // Old items leave the bar before the new list is added, so dropped items do not linger.
  for (auto& b : right_) b->removeFromSuperview();
  right_ = std::move(items);
  for (auto& b : right_) addSubview(b);
  setNeedsLayout();
}

double NavBarView::itemWidth(const Button& item) const {
  auto title = item.currentTitle();
  // Image items and untitled items stay square at the item size.
  if (item.currentImage() || !title || title->empty()) return itemSize_;
  // A text item is as wide as its title (the item size at least), so no title is cut.
  return std::max(itemSize_, std::ceil(item.sizeThatFits({}).width) + kTextItemPadding);
}

void NavBarView::layoutSubviews() {
  Rect b = bounds();
  // The bar's row sits at the bottom of the bounds, and the space above it is left for the status
  // bar.
  double h = barHeight(), top = b.height() - h;
  back_->setFrame({8, top + (h - itemSize_) / 2, itemSize_, itemSize_});
  double x = b.width() - 8;
  // Right items are placed from the right edge leftward, 8 points apart, so the last item in the
  // list is the rightmost.
  for (auto it = right_.rbegin(); it != right_.rend(); ++it) {
    double w = itemWidth(**it);
    x -= w;
    (*it)->setFrame({x, top + (h - itemSize_) / 2, w, itemSize_});
    x -= 8;
  }
  // The title is inset equally on both sides by the wider of the back button's span and the right
  // items' span, which keeps it centred. In a 375-wide bar with item size 44 and one 44-wide right
  // item, x ends at 315, the side is max(52, 60) + 8 = 68, and the title is 239 wide.
  double side = std::max(8 + itemSize_, b.width() - x) + 8;
  title_->setFrame({side, top, std::max(0.0, b.width() - 2 * side), h});
}

// Screen base ------------------------------------------------------------------------------------------

const std::shared_ptr<NavBarView>& NavBarViewController::navBar() {
  if (!bar_) {
    bar_ = NavBarView::create();
    // The closures live on the bar's button, which the controller owns, so they hold the
    // controller weakly.
    std::weak_ptr<NavBarViewController> weak = std::static_pointer_cast<NavBarViewController>(shared_from_this());
    bar_->backButton()->addAction(ControlEvent::TouchUpInside, [weak] {
      auto s = weak.lock();
      if (!s) return;
      if (auto nav = s->navigationController()) nav->popViewControllerAnimated(true);
    });
    auto press = LongPressGestureRecognizer::create([weak](GestureRecognizer& g) {
      // Acting only on Began gives one sheet per press.
      if (g.state() != GestureState::Began) return;
      if (auto s = weak.lock()) s->showHistoryList();
    });
    bar_->backButton()->addGestureRecognizer(press);
    bar_->titleLabel()->setText(title());
    applyLook();
  }
  return bar_;
}

void NavBarViewController::viewDidLoad() {
  ViewController::viewDidLoad();
  view()->addSubview(navBar());
  setNavBarHidden(barHidden_);
}

void NavBarViewController::viewWillAppear(bool animated) {
  ViewController::viewWillAppear(animated);
  auto nav = navigationController();
  // The back button hides on the root screen, and also when there is no navigation controller or
  // its stack is empty.
  bool root = !nav || nav->viewControllers().empty() || nav->viewControllers().front().get() == this;
  navBar()->backButton()->setHidden(root);
  view()->setNeedsLayout();
}

void NavBarViewController::viewDidLayoutSubviews() {
  ViewController::viewDidLayoutSubviews();
  if (!bar_ || !isViewLoaded()) return;
  double status = plat::Context::current().profile().statusBarHeight;
  bar_->setFrame({0, 0, view()->bounds().width(), status + NavBarView::barHeight()});
  // The bar is raised on each layout, so views added to the screen later stay beneath it.
  view()->bringSubviewToFront(bar_);
}

void NavBarViewController::setTitle(std::string t) {
  ViewController::setTitle(t);
  if (bar_) bar_->titleLabel()->setText(title());
}

void NavBarViewController::setNavBarHidden(bool h) {
  barHidden_ = h;
  if (bar_) bar_->setHidden(h);
}

void NavBarViewController::setNavBarTintColor(Color c) {
  tint_ = c;
  applyLook();
}

void NavBarViewController::setNavBarBackgroundColor(OptColor c) {
  barColor_ = c;
  applyLook();
}

void NavBarViewController::setNavBarTitleFont(Font f) {
  titleFont_ = f;
  applyLook();
}

void NavBarViewController::setNavBarBackImage(ImagePtr i) {
  backImage_ = std::move(i);
  applyLook();
}

void NavBarViewController::setNavBarItemSize(double s) {
  itemSize_ = s;
  applyLook();
}

void NavBarViewController::applyLook() {
  if (!bar_) return;
  bar_->setBackgroundColor(barColor_);
  bar_->setTintColor(tint_);
  bar_->titleLabel()->setTextColor(tint_);
  bar_->titleLabel()->setFont(titleFont_);
  bar_->backButton()->setImage(backImage_);
  // Without a back image the button shows a "<" title.
  bar_->backButton()->setTitle(backImage_ ? std::nullopt : std::optional<std::string>("<"));
  bar_->backButton()->setTitleColor(tint_);
  bar_->setItemSize(itemSize_);
  for (auto& b : bar_->rightItems()) b->setTitleColor(tint_);
}

std::vector<ViewControllerPtr> NavBarViewController::historyList() const {
  std::vector<ViewControllerPtr> out;
  auto nav = navigationController();
  if (!nav) return out;
  auto& stack = nav->viewControllers();
  auto it = std::find_if(stack.begin(), stack.end(), [this](const ViewControllerPtr& c) { return c.get() == this; });
  // Walks back from just below this screen to the root, nearest first: a stack [A, B, C] seen from
  // C gives [B, A].
  for (auto r = std::make_reverse_iterator(it); r != stack.rend(); ++r) out.push_back(*r);
  return out;
}

bool NavBarViewController::showHistoryList() {
  auto list = historyList();
  // Returns false when history is off or nothing lies below.
  if (!history_ || list.empty()) return false;
  auto sheet = AlertController::create(std::nullopt, std::nullopt, AlertStyle::ActionSheet);
  std::weak_ptr<NavigationController> nav = navigationController();
  for (auto& c : list) {
    std::weak_ptr<ViewController> target = c;
    std::string name = c->title().empty() ? c->className() : c->title();
    // The navigation controller and the target are held weakly, so the sheet keeps neither alive,
    // and a tap pops only if both still exist.
    sheet->addAction({name, AlertActionStyle::Default, [nav, target](const AlertAction&) {
                        auto n = nav.lock();
                        auto t = target.lock();
                        if (n && t) n->popToViewController(t, true);
                      }});
  }
  sheet->addAction({"Cancel", AlertActionStyle::Cancel, nullptr});
  presentViewController(sheet, true);
  return true;
}

// Navigation controller ------------------------------------------------------------------------------------

std::shared_ptr<NavBarNavigationController> NavBarNavigationController::create(const ViewControllerPtr& root) {
  auto n = std::make_shared<NavBarNavigationController>();
  if (root) n->setViewControllers({root});
  return n;
}

void NavBarNavigationController::viewDidLoad() {
  NavigationController::viewDidLoad();
  setNavigationBarHidden(true);
  std::weak_ptr<NavBarNavigationController> weak = std::static_pointer_cast<NavBarNavigationController>(shared_from_this());
  setPopGestureShouldBegin([weak](Point p) {
    auto s = weak.lock();
    if (!s || s->viewControllers().size() < 2) return false;
    double width = s->view()->bounds().width();
    auto top = std::dynamic_pointer_cast<NavBarViewController>(s->topViewController());
    // The gesture needs at least two screens and a start inside the edge strip. The strip is the
    // top screen's ratio of the width, or 20 points for other screens: a ratio of 0.1 on a 375
    // width allows x up to 37.5.
    double limit = top ? top->popGestureEdgeRatio() * width : 20;
    return p.x <= limit;
  });
}

}  // namespace plat::kits
