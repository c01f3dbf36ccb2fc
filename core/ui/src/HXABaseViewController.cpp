/*
 * Base screen controller that styles its bar and page from the current theme, keeps them in step
 * with theme and language changes, and shows toasts and busy indicators on its view. viewDidLoad
 * applies the styling and registers two observers that hold the controller only weakly, and the
 * destructor removes the observers this controller owns. A theme change repeats the colour setup
 * and then calls updateThemeColors; a language change calls updateLanguageText. Toasts are moved
 * down from where they are placed and lifted above any enclosing tab bar, and hideHud hides one
 * indicator per call, from the top down.
 */
#include "HXABaseViewController.h"

#include "HXAAlert.h"
#include "HXALocalizationManager.h"
#include "HXAPalette.h"
#include "HXAThemeManager.h"
#include "MyColor.h"
#include "plat/context.h"
#include "plat/ui/window.h"

using namespace plat::ui;

namespace {


// Read at each call, so every palette lookup below gets the variant for the theme in force at that
// moment.
bool dark() { return HXAThemeManager::sharedManager()->isDarkMode(); }

// The platform navigation bar of the enclosing stack: opaque, the theme's bar colour, no
// hairline.
void applyPlatformBarAppearance(const std::shared_ptr<NavigationController>& nav) {
  if (!nav) return;
  BarAppearance a = BarAppearance::opaqueBackground();
  a.backgroundColor = palette::kNavigationBar.color(dark());
  // Clearing the shadow colour and giving a zero-sized shadow image together remove the line under
  // the bar.
  a.shadowColor = std::nullopt;
  a.shadowImage = Image::withSize({0, 0});
  const auto& bar = nav->navigationBar();
  bar->standardAppearance = a;
  bar->scrollEdgeAppearance = a;
}

}  // namespace

HXABaseViewController::~HXABaseViewController() {
  // With no current context there is no notification centre to unregister from; otherwise this
  // drops both observers added in viewDidLoad.
  if (auto* ctx = plat::Context::currentOrNull()) ctx->notifications().removeObserverOwner(this);
}

void HXABaseViewController::viewDidLoad() {
  NavBarViewController::viewDidLoad();
  setPreferredStatusBarStyle(StatusBarStyle::LightContent);
  setHistoryListEnabled(true);
  setSmoothHandoffEnabled(false);
  setNavBarTintColor(Color::whiteColor());
  // These colours are read once here; handleThemeChange repeats the assignments when the theme
  // changes.
  setNavBarBackgroundColor(palette::kNavigationBar.color(dark()));
  setNavBarTitleFont(Font::bold(metrics::kBarTitleFontSize));
  setNavBarBackImage(Image::named("t_nav_back_l"));
  setNavBarItemSize(metrics::kBarItemSize);
  view()->setBackgroundColor(palette::kPage.color(dark()));
  applyPlatformBarAppearance(navigationController());
  // shared_from_this needs the controller to already be owned by a shared_ptr when viewDidLoad
  // runs.
  auto self = std::static_pointer_cast<HXABaseViewController>(shared_from_this());
  std::weak_ptr<HXABaseViewController> weak = self;
  auto& nc = plat::Context::current().notifications();
  // The callbacks capture only a weak pointer, so the notification centre never keeps the
  // controller alive, and a notification that arrives after it is gone does nothing.
  nc.addObserver(self, HXALocalizationManager::kLanguageDidChangeNotification, nullptr,
                 [weak](const plat::Notification&) {
                   if (auto s = weak.lock()) s->handleLanguageChange();
                 });
  nc.addObserver(self, HXAThemeManager::kThemeDidChangeNotification, nullptr, [weak](const plat::Notification&) {
    if (auto s = weak.lock()) s->handleThemeChange();
  });
}

void HXABaseViewController::viewWillAppear(bool animated) {
  NavBarViewController::viewWillAppear(animated);
  setPopGestureEdgeRatio(kBackSwipeRatio);
}

void HXABaseViewController::viewDidAppear(bool animated) {
  NavBarViewController::viewDidAppear(animated);
  // Posted on every appearance, with this controller as sender.
  plat::Context::current().notifications().post(kViewControllerDidAppearNotification, this);
}

void HXABaseViewController::handleLanguageChange() { updateLanguageText(); }

void HXABaseViewController::handleThemeChange() {
  setNavBarBackgroundColor(palette::kNavigationBar.color(dark()));
  // Only a loaded view is recoloured; one that loads later gets the current colour in viewDidLoad.
  if (isViewLoaded()) view()->setBackgroundColor(palette::kPage.color(dark()));
  applyPlatformBarAppearance(navigationController());
  // Runs after the base colours are set; its own body sets the page colour again.
  updateThemeColors();
}

void HXABaseViewController::updateThemeColors() {
  if (isViewLoaded()) view()->setBackgroundColor(palette::kPage.color(dark()));
}

double HXABaseViewController::tabBarHeight() const {
  // Only a tab bar controller that holds this screen counts; one below a presented screen
  // does not.
  for (auto vc = parentViewController(); vc; vc = vc->parentViewController()) {
    // The nearest TabBarController up the parent chain decides; its bar's frame height is the
    // result.
    if (auto tabs = std::dynamic_pointer_cast<TabBarController>(vc)) return tabs->tabBar()->frame().height();
  }
  return 0;
}

std::shared_ptr<Toast> HXABaseViewController::toastOn(const ViewPtr& host, const std::string& text, double downBy) {
  // Toast::show gets 2.0 as its third argument; when it returns null, null is returned without
  // styling.
  auto toast = Toast::show(host, text, 2.0);
  if (!toast) return nullptr;
  bool isDark = dark();
  toast->setBackgroundColor(palette::kSurface.color(isDark));
  for (const auto& label : findViewsOf<Label>(toast)) label->setTextColor(palette::kTextPrimary.color(isDark));
  Point c = toast->center();
  toast->setCenter({c.x, c.y + downBy});
  return toast;
}

std::shared_ptr<Toast> HXABaseViewController::showMsg(const std::string& text) {
  const auto& v = view();
  // With an 800-point-high view and a 49-point tab bar, the toast moves down by 400 − 24.5 −
  // kToastLift points.
  return toastOn(v, text, v->bounds().height() / 2 - tabBarHeight() / 2 - metrics::kToastLift);
}

std::shared_ptr<Toast> HXABaseViewController::showMsgInWindow(const std::string& text, double offsetY) {
  auto window = Application::shared().keyWindow();
  if (!window) return nullptr;
  // The window hosts the toast, but the offset is still taken from this view's height and the tab
  // bar, with offsetY in place of kToastLift.
  return toastOn(window, text, view()->bounds().height() / 2 - tabBarHeight() / 2 - offsetY);
}

void HXABaseViewController::showLoading() {
  // Every busy indicator still on the view goes (not only the last HUD, which may be a toast
  // above an earlier indicator): only the new one shows, and the next hideHud leaves none.
  for (const auto& sub : view()->subviews()) {
    if (auto busy = std::dynamic_pointer_cast<BusyOverlay>(sub)) {
      busy->hide();
    } else if (auto hud = std::dynamic_pointer_cast<plat::kits::ProgressHUD>(sub);
               hud && !hud->isHiding() && hud->mode() != plat::kits::HUDMode::Text) {
      hud->hideAnimated(true);
    }
  }
  // Added only after the sweep, so the sweep never hides the new indicator.
  HXAProgressHUD::showLottieHUDAddedToAnimated(view(), true);
}

void HXABaseViewController::hideHud() {
  if (!isViewLoaded()) return;
  auto subs = view()->subviews();
  // Walks from the topmost subview down and hides one indicator; toasts and HUDs already hiding
  // are skipped, so repeated calls reach the ones below.
  for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
    if (auto toast = std::dynamic_pointer_cast<Toast>(*it)) {
      if (toast->isHiding()) continue;
      return toast->hide();
    }
    if (auto busy = std::dynamic_pointer_cast<BusyOverlay>(*it)) return busy->hide();
    if (auto hud = std::dynamic_pointer_cast<plat::kits::ProgressHUD>(*it)) {
      if (hud->isHiding()) continue;
      return hud->hideAnimated(true);
    }
  }
}
