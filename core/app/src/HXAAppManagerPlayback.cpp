// The app manager's player controller and mini player, and the play-history test. They live
// here, with the launch code, because they make the player's classes.
#include "HXAAppManager.h"
#include "HXAPlayViewController.h"
#include "HXATabBarPlayView.h"
#include "plat/store/object_store.h"
#include "vexo/db/HXADBAlbumChaptersModel.h"

std::shared_ptr<HXAPlayViewController> HXAAppManager::playViewController() {
  if (!playViewController_) playViewController_ = HXAPlayViewController::create();
  return playViewController_;
}

std::shared_ptr<HXATabBarPlayView> HXAAppManager::tabBarPlayView() {
  if (!tabBarPlayView_) tabBarPlayView_ = HXATabBarPlayView::create();
  return tabBarPlayView_;
}

bool HXAAppManager::checkHasPlayHistory() {
  auto rows = plat::store::ObjectStore::shared().find(
      HXADBAlbumChaptersModel::storeSchema(),
      {"where BG_played = 1 and BG_title is not null and BG_title != '' and BG_chapter_id != 0 limit 1", {}});
  return rows && !rows->empty();
}
