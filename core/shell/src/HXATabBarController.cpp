/*
 * A tab bar controller with a custom bar. The platform bar is made fully transparent and stripped
 * of its own item views, and an HXATabBar of HXATabButton views is placed inside it. A button
 * click goes to the bar's delegate, this controller, which selects the stack with the matching
 * index; the stacks come from the same kTabs list as HXASysTabBarController. Theme and language
 * notifications recolour and retitle the buttons. hitTest logs each decision about where a touch
 * lands.
 */
#include "HXATabBarController.h"

#include "HXAControllerFactory.h"
#include "HXALocalizationManager.h"
#include "HXAPalette.h"
#include "HXASysTabBarController.h"
#include "HXAThemeManager.h"
#include "MyColor.h"
#include "plat/context.h"
#include "plat/kits/nav_bar.h"
#include "plat/log.h"
#include "plat/strings.h"
#include "plat/ui/image.h"
#include "plat/ui/window.h"

using namespace plat::ui;

namespace {

// Each colour helper asks the theme manager again, so colours follow the theme at the moment of
// the call.
bool dark() { return HXAThemeManager::sharedManager()->isDarkMode(); }
Color selectedColor() { return palette::kAccent.color(dark()); }
Color normalColor() { return dark() ? Color::whiteColor() : Color::lightGray(); }

ImagePtr templateImage(const std::string& name) {
  auto image = Image::named(name);
  return image ? image->withRenderingMode(RenderingMode::Template) : nullptr;
}

// Formats a point as {x, y} for the hit-test log lines.
std::string pointText(Point p) { return plat::str::fmt("{%@, %@}", std::to_string(p.x), std::to_string(p.y)); }

}  // namespace

// HXATabButton -----------------------------------------------------------------------------------

std::shared_ptr<HXATabButton> HXATabButton::create(Rect frame) {
  auto b = std::make_shared<HXATabButton>();
  b->setFrame(frame);
  // The image is drawn at the bottom of its top area, and the title is centred below it.
  b->imageView()->setContentMode(ContentMode::Bottom);
  b->titleLabel()->setTextAlignment(TextAlignment::Center);
  b->titleLabel()->setFont(Font::system(11));
  b->setTitleColor(selectedColor(), ControlState::Selected);
  b->setTitleColor(normalColor(), ControlState::Normal);
  b->setTintColor(normalColor());
  return b;
}

Rect HXATabButton::imageRectForContentRect(Rect content) const {
  // The image gets the top 60% of the content: in a 49-point-high button that is 29.4 points,
  // leaving 19.6 for the title below.
  return {0, 0, content.width(), content.height() * 0.6};
}

Rect HXATabButton::titleRectForContentRect(Rect content) const {
  double top = content.height() * 0.6;
  return {0, top, content.width(), content.height() - top};
}

// The title is set only for the normal state, while the selected image is shown only in the
// selected state.
void HXATabButton::setTabBarItem(const TabBarItem& item) {
  tabBarItem_ = item;
  setTitle(item.title, ControlState::Normal);
  setImage(item.image, ControlState::Normal);
  setImage(item.selectedImage, ControlState::Selected);
}

// HXATabBar --------------------------------------------------------------------------------------

std::shared_ptr<HXATabBar> HXATabBar::create(Rect frame) {
  auto bar = std::make_shared<HXATabBar>();
  bar->setFrame(frame);
  bar->setBackgroundColor(palette::kTabBar.color(dark()));
  return bar;
}

void HXATabBar::addTabBarButtonWithTabBarItem(const TabBarItem& item) {
  auto button = HXATabButton::create();
  button->setTabBarItem(item);
  // The action holds both the bar and the button weakly, since the bar keeps the button and the
  // button keeps the action. A click after either is gone does nothing.
  std::weak_ptr<HXATabBar> weakBar = std::static_pointer_cast<HXATabBar>(shared_from_this());
  std::weak_ptr<HXATabButton> weakButton = button;
  button->addAction(ControlEvent::TouchUpInside, [weakBar, weakButton] {
    auto bar = weakBar.lock();
    auto b = weakButton.lock();
    if (bar && b) bar->tabBarBtnClick(b);
  });
  addSubview(button);
  buttons_.push_back(button);
  setNeedsLayout();
  // Adding the first button selects it at once, so the bar has a selection as soon as it has any
  // button.
  if (buttons_.size() == 1) {
    layoutIfNeeded();  // the first button takes its tag before it is clicked
    tabBarBtnClick(button);
  }
}

void HXATabBar::tabBarBtnClick(const HXATabButtonPtr& button) {
  if (!button) return;
  auto previous = selected_.lock();
  // The delegate hears the old and new tags before any button state changes. With no earlier
  // selection the old tag is reported as 0, so the first selection reports 0 to 0.
  if (auto d = delegate()) d->didSelectedButtonFrom(*this, previous ? previous->tag() : 0, button->tag());
  if (previous) {
    previous->setSelected(false);
    // The tint carries the state colour because the tab images are templates.
    previous->setTintColor(normalColor());
  }
  button->setSelected(true);
  selected_ = button;
  button->setTintColor(selectedColor());
}

void HXATabBar::updateThemeColor() {
  setBackgroundColor(palette::kTabBar.color(dark()));
  for (const auto& b : buttons_) {
    b->setTitleColor(selectedColor(), ControlState::Selected);
    b->setTitleColor(normalColor(), ControlState::Normal);
    b->setTintColor(normalColor());
  }
  // The selected button got the normal tint with the rest and gets the accent back here.
  if (auto s = selected_.lock()) s->setTintColor(selectedColor());
}

void HXATabBar::updateLanguageTitle(const std::vector<std::string>& titles) {
  // Matched by position; surplus titles or buttons are left unchanged.
  for (std::size_t i = 0; i < titles.size() && i < buttons_.size(); ++i) buttons_[i]->setTitle(titles[i]);
}

void HXATabBar::layoutSubviews() {
  View::layoutSubviews();
  double w = bounds().width(), h = bounds().height();
  // Widths divide by the count of all subviews, not only buttons; four buttons alone in a
  // 375-point bar get 93.75 points each.
  double n = static_cast<double>(subviews().size());
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    buttons_[i]->setFrame({static_cast<double>(i) * w / n, 0, w / n, h});
    // Tags follow position, and tabBarBtnClick reports them to the delegate.
    buttons_[i]->setTag(static_cast<std::int64_t>(i));
  }
}

ViewPtr HXATabBar::hitTest(Point p) {
  plat::log("🟠 HXATabBar hitTest called, point: " + pointText(p));
  // The parent is the platform bar. If it is hidden, nearly transparent or starts at or below the
  // screen's bottom, the touch passes through.
  if (auto parent = superview()) {
    if (parent->isHidden()) {
      plat::log("🔴 HXATabBar hitTest: parent tabBar is hidden");
      return nullptr;
    }
    if (parent->alpha() < 0.01) {
      plat::log("🔴 HXATabBar hitTest: parent tabBar alpha too low");
      return nullptr;
    }
    // The parent's bounds converted with no target view; a y at or past the screen height puts the
    // bar out of view.
    double y = parent->convertRectTo(parent->bounds(), nullptr).y();
    if (y >= mainScreenBounds().height()) {
      plat::log(plat::str::fmt("🔴 HXATabBar hitTest: parent tabBar is off screen, y: %f", y));
      return nullptr;
    }
  }
  if (!isUserInteractionEnabled() || isHidden() || alpha() <= 0.01) {
    plat::log("🔴 HXATabBar hitTest: view disabled or hidden");
    return nullptr;
  }
  for (const auto& b : buttons_) {
    // Buttons are tried in order, and the first whose frame contains the point takes the touch.
    if (b->frame().contains(p)) {
      plat::log(plat::str::fmt("🟢 HXATabBar hitTest: hit button at index %ld", b->tag()));
      return b;
    }
  }
  if (bounds().contains(p)) {
    plat::log("🟡 HXATabBar hitTest: point inside TabBar but not on button");
    // A point between buttons is still taken by the bar, so it does not reach views behind it.
    return std::static_pointer_cast<View>(shared_from_this());
  }
  plat::log("🔴 HXATabBar hitTest: point outside");
  return nullptr;
}

// HXATabBarController ----------------------------------------------------------------------------

HXATabBarController::~HXATabBarController() {
  // Observers were added with this controller as owner and are dropped here. With no current
  // context, nothing is done.
  if (auto* ctx = plat::Context::currentOrNull()) ctx->notifications().removeObserverOwner(this);
}

void HXATabBarController::viewDidLoad() {
  TabBarController::viewDidLoad();
  // The order matters: the platform bar is cleared first, then our bar is added into it, then the
  // tabs, whose buttons go into our bar.
  hideSystemTabBar();
  setupMainTabBar();
  setupChildVcs();
  auto self = std::static_pointer_cast<HXATabBarController>(shared_from_this());
  std::weak_ptr<HXATabBarController> weak = self;
  auto& nc = plat::Context::current().notifications();
  nc.addObserver(self, HXAThemeManager::kThemeDidChangeNotification, nullptr, [weak](const plat::Notification&) {
    if (auto s = weak.lock()) s->handleThemeChange();
  });
  nc.addObserver(self, HXALocalizationManager::kLanguageDidChangeNotification, nullptr,
                 [weak](const plat::Notification&) {
                   if (auto s = weak.lock()) s->handleLanguageChange();
                 });
}

void HXATabBarController::hideSystemTabBar() {
  const auto& bar = tabBar();
  BarAppearance a;
  a.backgroundColor = Color::clear();
  a.shadowColor = Color::clear();
  // All four item colours are clear, and empty images replace the background and shadow, so the
  // platform bar draws nothing of its own.
  a.stackedItem = {Color::clear(), Color::clear(), Color::clear(), Color::clear()};
  a.backgroundImage = Image::withSize({0, 0});
  a.shadowImage = Image::withSize({0, 0});
  bar->standardAppearance = a;
  bar->scrollEdgeAppearance = a;
  bar->setBackgroundColor(Color::clear());
  bar->setBarTintColor(Color::clear());
  bar->setTranslucent(true);
  bar->setOpaque(false);
  cleanupSystemTabBarViews();
}

void HXATabBarController::cleanupSystemTabBarViews() {
  auto subs = tabBar()->subviews();
  // Removes every subview that is not our HXATabBar, so it can be run again whenever the platform
  // adds item views.
  for (const auto& v : subs)
    if (!std::dynamic_pointer_cast<HXATabBar>(v)) v->removeFromSuperview();
}

void HXATabBarController::setupMainTabBar() {
  const auto& bar = tabBar();
  // Our bar takes the platform bar's bounds at this moment, and nothing here resizes it later.
  mainTabBar_ = HXATabBar::create(bar->bounds());
  mainTabBar_->setDelegate(std::static_pointer_cast<HXATabBarController>(shared_from_this()));
  bar->addSubview(mainTabBar_);
  // A soft shadow above the bar, along its bounds; the bar no longer clips.
  auto& layer = bar->layer();
  layer.setShadowOffset({0, -0.5});
  layer.setShadowRadius(1);
  layer.setShadowColor(Color::gray());
  layer.setShadowOpacity(0.3);
  layer.setShadowPath(Path::rectangle(bar->bounds()));
  bar->setClipsToBounds(false);
}

void HXATabBarController::setupChildVcs() {
  auto& factory = HXAControllerFactory::current();
  std::vector<ViewControllerPtr> stacks;
  for (const auto& tab : HXASysTabBarController::kTabs) {
    auto root = factory.create(tab.controller);
    TabBarItem item;
    item.title = HXALocalized(tab.title);
    item.image = templateImage(std::string("tab_") + tab.image);
    item.selectedImage = templateImage(std::string("tab_") + tab.image + "_s");
    root->tabBarItem() = item;
    // Buttons are added in kTabs order, so button i matches stack i. The first one is selected at
    // once and reports 0 to 0 before any stack exists; didSelectedButtonFrom's range check then
    // leaves the selection alone.
    mainTabBar_->addTabBarButtonWithTabBarItem(item);
    auto nav = plat::kits::NavBarNavigationController::create(root);
    nav->tabBarItem() = item;
    stacks.push_back(nav);
  }
  setViewControllers(stacks);
  // The platform bar rebuilt its own buttons for the new tabs; only ours stay.
  cleanupSystemTabBarViews();
}

void HXATabBarController::viewWillAppear(bool animated) {
  TabBarController::viewWillAppear(animated);
  cleanupSystemTabBarViews();
  // Each appearance makes our bar visible, enabled and opaque again, and brings it back on top.
  mainTabBar_->setHidden(false);
  mainTabBar_->setUserInteractionEnabled(true);
  mainTabBar_->setAlpha(1);
  tabBar()->bringSubviewToFront(mainTabBar_);
}

void HXATabBarController::viewDidAppear(bool animated) {
  TabBarController::viewDidAppear(animated);
  mainTabBar_->setUserInteractionEnabled(true);
}

void HXATabBarController::didReceiveMemoryWarning() {
  // Releases the view only when it is loaded and in no window.
  if (isViewLoaded() && !view()->window()) setView(nullptr);
}

void HXATabBarController::handleThemeChange() { mainTabBar_->updateThemeColor(); }

void HXATabBarController::handleLanguageChange() {
  // Four fixed keys, applied by button position; they are not read from kTabs.
  mainTabBar_->updateLanguageTitle(
      {HXALocalized("tab.home"), HXALocalized("tab.discover"), HXALocalized("tab.profile"), HXALocalized("tab.settings")});
}

void HXATabBarController::didSelectedButtonFrom(HXATabBar&, std::int64_t, std::int64_t to) {
  // Tags out of range, including the 0 reported before any stack exists, leave the selection
  // unchanged.
  if (to >= 0 && static_cast<std::size_t>(to) < viewControllers().size()) setSelectedIndex(static_cast<std::size_t>(to));
}
