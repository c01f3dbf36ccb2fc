/*
 * Helpers shared by the library list screens. They place and show the edit toolbar, add and
 * position the empty-state view, observe sync and login notifications, confirm deletions and build
 * the Host callbacks for HXAAlbumGroupTable. Closures capture the screen weakly and do nothing
 * once it is gone. Navigation goes through the screen's navigation controller and the HXAScreens
 * factories, skipping any factory that returns null.
 */
#include "HXALibraryListSupport.h"

#include "HXAAlert.h"
#include "HXAAppManager.h"
#include "HXALocalizationManager.h"
#include "HXAScreens.h"
#include "plat/context.h"
#include "plat/strings.h"
#include "vexo/models/models.h"

using namespace plat::ui;

namespace library_support {

void placeEditToolbar(ViewController& screen, const std::shared_ptr<HXAEditToolbar>& bar) {
  auto tabs = screen.tabBarController();
  // The tab bar controller's view hosts the bar when there is one. The bar's bottom edge then sits
  // at the top of a visible tab bar, or otherwise at the host's bottom.
  ViewPtr host = tabs ? tabs->view() : screen.view();
  double bottom = host->bounds().height();
  if (tabs && tabs->tabBar() && !tabs->tabBar()->isHidden()) bottom = tabs->tabBar()->frame().minY();
  // Re-adding is skipped when the bar is already attached, but it is brought to the front on every
  // call.
  if (bar->superview() != host) host->addSubview(bar);
  bar->setFrame({0, bottom - HXAEditToolbar::kHeight, host->bounds().width(), HXAEditToolbar::kHeight});
  host->bringSubviewToFront(bar);
}

void setMiniPlayerHidden(bool hidden) { HXAScreens::current().setMiniPlayerHidden(hidden); }

void handleEmptyStateAction(ViewController& screen) {
  auto nav = screen.navigationController();
  if (!nav) return;
  const auto& screens = HXAScreens::current();
  // Signed-in users go to the category list, others to login; a screen without a navigation
  // controller does nothing.
  auto next = HXAAppManager::sharedInstance()->isLoggedIn() ? screens.categoryList() : screens.login(true);
  if (next) nav->pushViewController(next, true);
}

void observeReloads(const std::shared_ptr<plat::Object>& owner, std::function<void()> onSync,
                    std::function<void()> onLogin) {
  auto& nc = plat::Context::current().notifications();
  nc.addObserver(owner, kSyncNotification, nullptr, [onSync = std::move(onSync)](const plat::Notification&) { onSync(); });
  nc.addObserver(owner, kLoginNotification, nullptr,
                 [onLogin = std::move(onLogin)](const plat::Notification&) { onLogin(); });
}

void placeEmptyState(ViewController& screen, const std::shared_ptr<HXAEmptyStateView>& empty) {
  // At a view width of 375, the view is placed at x 32, y 150 with width 311 and the height that
  // layoutForWidth returns for 311.
  const double width = std::max(0.0, screen.view()->bounds().width() - 64);
  const double height = empty->layoutForWidth(width);
  empty->setFrame({32, 150, width, height});
}

std::shared_ptr<HXAEmptyStateView> addEmptyState(const std::shared_ptr<ViewController>& screen, std::int64_t type) {
  auto empty = HXAEmptyStateView::create(type, HXAAppManager::sharedInstance()->isLoggedIn());
  empty->setHidden(true);
  std::weak_ptr<ViewController> weak = screen;
  // The block is stored on the empty view inside the screen's view, so it holds the screen weakly.
  empty->setActionButtonTappedBlock([weak](std::int64_t) {
    if (auto s = weak.lock()) handleEmptyStateAction(*s);
  });
  screen->view()->addSubview(empty);
  return empty;
}

void showLoginState(ViewController& screen, const std::shared_ptr<HXAEmptyStateView>& empty) {
  empty->setIsUserLoggedIn(HXAAppManager::sharedInstance()->isLoggedIn());
  // Called even when setIsUserLoggedIn returned early on an unchanged state, so the text is always
  // rebuilt.
  empty->updateContent();
  placeEmptyState(screen, empty);
}

std::int64_t nowMs() { return plat::Context::current().clock().wallMs(); }

std::shared_ptr<HXAEditToolbar> makeEditToolbar(double width, std::weak_ptr<HXAEditToolbarDelegate> delegate) {
  auto bar = HXAEditToolbar::create({0, 0, width, HXAEditToolbar::kHeight});
  bar->setDelegate(std::move(delegate));
  bar->setHidden(true);
  return bar;
}

void showEditMode(ViewController& screen, const std::shared_ptr<HXAEditToolbar>& bar, bool editing, bool onTabBar) {
  // The mini player is hidden exactly while editing.
  setMiniPlayerHidden(editing);
  if (!editing) {
    bar->hide(true);
    return;
  }
  // With onTabBar false, the bar keeps the frame the caller gave it.
  if (onTabBar) placeEditToolbar(screen, bar);
  bar->show(true);
}

void confirmRemoval(ViewController& screen, std::int64_t count, const std::string& messageKey,
                    const std::string& actionKey, std::function<void()> remove) {
  // A count of 0 shows no alert. The message is formatted with the count, and remove runs only
  // from the destructive action.
  if (count == 0) return;
  auto alert = HXAAlert::alertWithDarkMode(HXALocalized("common.confirm.delete"),
                                           plat::str::fmt(HXALocalized(messageKey), static_cast<long long>(count)));
  alert->addAction(HXALocalized("common.cancel"), plat::kits::AlertSheetActionStyle::Cancel, nullptr);
  alert->addAction(HXALocalized(actionKey), plat::kits::AlertSheetActionStyle::Destructive, std::move(remove));
  alert->show(screen.sharedAs<ViewController>());
}

HXAAlbumGroupTable::Host groupTableHost(const std::shared_ptr<ViewController>& screen, bool isHistoryPlay,
                                        std::function<void()> selectionChanged) {
  std::weak_ptr<ViewController> weak = screen;
  HXAAlbumGroupTable::Host host;
  host.play = [weak, isHistoryPlay](const HXAAlbumGroupListState::Group& group,
                                    const HXAAlbumGroupListState::Chapter& chapter) {
    auto s = weak.lock();
    if (!s || !group->album) return;
    HXAScreens::PlayStart start;
    // Marks the player start as coming from history when this table lists play history.
    start.fromHistory = isHistoryPlay;
    auto player = HXAScreens::current().player(group->album->toAlbumModel(), chapter->toChapterItemModel(), start);
    if (!player) return;
    if (auto nav = s->navigationController()) nav->pushViewController(player, true);
  };
  host.openAlbum = [weak](const std::string& albumId) {
    auto s = weak.lock();
    if (!s || !s->navigationController()) return;
    auto page = HXAScreens::current().albumPage(albumId);
    if (!page) return;
    // Album pages are pushed with the bottom bar hidden.
    page->setHidesBottomBarWhenPushed(true);
    s->navigationController()->pushViewController(page, true);
  };
  host.selectionChanged = std::move(selectionChanged);
  return host;
}

}  // namespace library_support
