/*
 * Helpers for the library list screens. They place an edit toolbar above the tab bar, hide the
 * mini player, and send the empty-state action to a type list or to login. They also register sync
 * and login reload observers, place an empty-state view and read the wall clock. The functions do
 * not depend on one another and share only the app manager singleton and the current platform
 * context.
 */
#include "HXALibraryListSupport.h"

#include "HXAAppManager.h"
#include "HXALoginViewController.h"
#include "HXATabBarPlayView.h"
#include "HXATypeListViewController.h"
#include "plat/context.h"

using namespace plat::ui;

namespace library_support {

void placeEditToolbar(ViewController& screen, const std::shared_ptr<HXAEditToolbar>& bar) {
  auto tabs = screen.tabBarController();
  // With a tab bar controller, the toolbar goes in its view, so it can sit over the tab bar's area
  // rather than inside the screen's own view.
  ViewPtr host = tabs ? tabs->view() : screen.view();
  double bottom = host->bounds().height();
  // A visible tab bar moves the toolbar's bottom edge up to the tab bar's top, so the two never
  // overlap; a hidden or absent bar leaves it at the host's bottom.
  if (tabs && tabs->tabBar() && !tabs->tabBar()->isHidden()) bottom = tabs->tabBar()->frame().minY();
  // Re-adding is skipped when the bar is already a child, so repeated calls only reposition it.
  if (bar->superview() != host) host->addSubview(bar);
  bar->setFrame({0, bottom - HXAEditToolbar::kHeight, host->bounds().width(), HXAEditToolbar::kHeight});
  host->bringSubviewToFront(bar);
}

void setMiniPlayerHidden(bool hidden) {
  if (auto mini = HXAAppManager::sharedInstance()->tabBarPlayView()) mini->setHidden(hidden);
}

void handleEmptyStateAction(ViewController& screen) {
  auto nav = screen.navigationController();
  if (!nav) return;
  // A logged-in user goes to the type list; anyone else gets the login screen with a back button.
  if (HXAAppManager::sharedInstance()->isLoggedIn()) {
    nav->pushViewController(HXATypeListViewController::create(), true);
  } else {
    auto login = HXALoginViewController::create();
    login->setShowBackButton(true);
    nav->pushViewController(login, true);
  }
}

void observeReloads(const std::shared_ptr<plat::Object>& owner, std::function<void()> onSync,
                    std::function<void()> onLogin) {
  auto& nc = plat::Context::current().notifications();
  nc.addObserver(owner, kSyncNotification, nullptr, [onSync = std::move(onSync)](const plat::Notification&) { onSync(); });
  nc.addObserver(owner, kLoginNotification, nullptr,
                 [onLogin = std::move(onLogin)](const plat::Notification&) { onLogin(); });
}

void placeEmptyState(ViewController& screen, const std::shared_ptr<HXAEmptyStateView>& empty) {
  // 32 points of margin on each side: a 375-wide view gives a 311-wide empty state, and views
  // narrower than 64 clamp to zero.
  const double width = std::max(0.0, screen.view()->bounds().width() - 64);
  const double height = empty->layoutForWidth(width);
  empty->setFrame({32, 150, width, height});
}

std::int64_t nowMs() { return plat::Context::current().clock().wallMs(); }

}  // namespace library_support
