/*
 * A tab bar controller that keeps the platform's own bar. On load it makes itself the bar's
 * delegate, styles the bar for the current theme, builds one navigation stack per kTabs entry from
 * the controller factory, and observes theme and language changes. The bar's look is applied again
 * on each appearance and each tab switch. A language change retitles the existing items in place
 * rather than rebuilding the tabs.
 */
#include "HXASysTabBarController.h"

#include "HXAControllerFactory.h"
#include "HXALocalizationManager.h"
#include "HXAPalette.h"
#include "HXAThemeManager.h"
#include "MyColor.h"
#include "plat/context.h"
#include "plat/kits/nav_bar.h"
#include "plat/ui/image.h"

using namespace plat::ui;

namespace {


// The bar colour comes from the palette for dark or light mode.
Color barBackground(bool dark) { return palette::kTabBar.color(dark); }

ImagePtr templateImage(const std::string& name) {
  auto image = Image::named(name);
  // Template rendering lets the bar tint the icon with the colours set in applyAppearance. A
  // missing image leaves the item without that icon.
  return image ? image->withRenderingMode(RenderingMode::Template) : nullptr;
}

}  // namespace

std::shared_ptr<HXASysTabBarController> HXASysTabBarController::create() {
  return std::make_shared<HXASysTabBarController>();
}

HXASysTabBarController::~HXASysTabBarController() {
  // Observers were registered with this controller as owner, so they are dropped here. With no
  // current context there is nothing to remove them from.
  if (auto* ctx = plat::Context::currentOrNull()) ctx->notifications().removeObserverOwner(this);
}

void HXASysTabBarController::viewDidLoad() {
  TabBarController::viewDidLoad();
  auto self = std::static_pointer_cast<HXASysTabBarController>(shared_from_this());
  // The delegate is passed as a weak reference, so the controller does not own itself through it.
  setDelegate(std::weak_ptr<TabBarControllerDelegate>(self));
  setupTabBar();
  setupChildViewControllers();
  auto& nc = plat::Context::current().notifications();
  // The observer blocks hold only a weak reference, so a notification that arrives after the
  // controller is gone does nothing.
  std::weak_ptr<HXASysTabBarController> weak = self;
  nc.addObserver(self, HXAThemeManager::kThemeDidChangeNotification, nullptr, [weak](const plat::Notification&) {
    if (auto s = weak.lock()) s->handleThemeChange();
  });
  nc.addObserver(self, HXALocalizationManager::kLanguageDidChangeNotification, nullptr,
                 [weak](const plat::Notification&) {
                   if (auto s = weak.lock()) s->handleLanguageChange();
                 });
}

void HXASysTabBarController::viewWillAppear(bool animated) {
  TabBarController::viewWillAppear(animated);
  updateTabBarAppearance();
}

void HXASysTabBarController::viewDidAppear(bool animated) {
  TabBarController::viewDidAppear(animated);
  updateTabBarAppearance();
}

void HXASysTabBarController::setupChildViewControllers() {
  auto& factory = HXAControllerFactory::current();
  std::vector<ViewControllerPtr> stacks;
  // Tags run 0, 1, 2 and on in kTabs order, matching each stack's index.
  std::int64_t tag = 0;
  for (const Tab& tab : kTabs) {
    auto root = factory.create(tab.controller);
    TabBarItem item;
    item.title = HXALocalized(tab.title);
    item.image = templateImage(std::string("tab_") + tab.image);
    item.selectedImage = templateImage(std::string("tab_") + tab.image + "_s");
    item.tag = tag++;
    // The root screen and its navigation stack both carry this item, which is why
    // handleLanguageChange retitles both.
    root->tabBarItem() = item;
    auto nav = plat::kits::NavBarNavigationController::create(root);
    nav->tabBarItem() = item;  // the bar shows the stack's item
    stacks.push_back(nav);
  }
  setViewControllers(stacks);
  // The first tab is the one selected at start.
  setSelectedIndex(0);
}

void HXASysTabBarController::applyAppearance() {
  bool dark = HXAThemeManager::sharedManager()->isDarkMode();
  // Unselected items are white in dark mode and light gray in light mode; selected items take the
  // accent colour.
  Color normal = dark ? Color::whiteColor() : Color::lightGray();
  Color selected = palette::kAccent.color(dark);
  BarAppearance a = BarAppearance::opaqueBackground();
  a.backgroundColor = barBackground(dark);
  a.shadowColor = Color::gray();
  a.stackedItem.iconColor = normal;
  a.stackedItem.titleColor = normal;
  a.stackedItem.selectedIconColor = selected;
  a.stackedItem.selectedTitleColor = selected;
  auto& bar = *tabBar();
  bar.standardAppearance = a;
  // Set for both the standard and the scroll-edge state, so either state shows the same colours.
  bar.scrollEdgeAppearance = a;
  bar.applyAppearance();
}

void HXASysTabBarController::setupTabBar() {
  bool dark = HXAThemeManager::sharedManager()->isDarkMode();
  tabBar()->setBackgroundColor(barBackground(dark));
  applyAppearance();
  // The background is written again after applyAppearance, so this direct colour is the last one
  // set.
  tabBar()->setBackgroundColor(barBackground(dark));
  tabBar()->setTranslucent(false);
}

void HXASysTabBarController::updateTabBarAppearance() {
  applyAppearance();
  tabBar()->setBackgroundColor(barBackground(HXAThemeManager::sharedManager()->isDarkMode()));
}

void HXASysTabBarController::handleThemeChange() { setupTabBar(); }

void HXASysTabBarController::handleLanguageChange() {
  const auto& tabs = viewControllers();
  // Stops at the shorter of the stacks and kTabs, so stacks beyond kTabs keep their titles.
  for (std::size_t i = 0; i < tabs.size() && i < std::size(kTabs); ++i) {
    std::string title = HXALocalized(kTabs[i].title);
    tabs[i]->tabBarItem().title = title;
    // The stack's first screen is its root, which got the same item in setupChildViewControllers.
    if (auto nav = std::dynamic_pointer_cast<NavigationController>(tabs[i]); nav && !nav->viewControllers().empty()) {
      nav->viewControllers().front()->tabBarItem().title = title;
    }
  }
  refreshItems();
}

bool HXASysTabBarController::shouldSelectViewController(TabBarController&, const ViewControllerPtr&) {
  // Selection is always allowed; the look is only applied again first.
  updateTabBarAppearance();
  return true;
}

void HXASysTabBarController::didSelectViewController(TabBarController&, const ViewControllerPtr&) {
  updateTabBarAppearance();
}
