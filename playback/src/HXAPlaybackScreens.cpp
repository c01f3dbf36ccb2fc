/*
 * Registers the screen makers, which reach shared playback objects through the app manager. The
 * player maker starts a chapter on the play view controller and returns it, or null when there is
 * none. The mini player maker hands out the tab bar play view. The download folder and task makers
 * forward to the same play view controller.
 */
#include "HXAPlaybackScreens.h"

#include "HXAAppManager.h"
#include "HXAPlayViewController.h"
#include "HXATabBarPlayView.h"

void registerPlaybackScreens(HXAScreens::Makers& makers) {
  makers.player = [](const std::shared_ptr<HXAAlbumModel>& album,
                     const std::shared_ptr<HXAAlbumChapterItemModel>& chapter,
                     const HXAScreens::PlayStart& start) -> plat::ui::ViewControllerPtr {
    auto player = HXAAppManager::sharedInstance()->playViewController();
    if (!player) return nullptr;
    // A list start sets the list flag and row before play is called, so both are in place when the
    // chapter starts.
    if (start.listRow) {
      player->setIsListPush(true);
      player->setListIndexRow(*start.listRow);
    }
    player->play(album, chapter, start.fromHistory);
    return player;
  };
  makers.miniPlayer = []() -> plat::ui::ViewPtr { return HXAAppManager::sharedInstance()->tabBarPlayView(); };
  makers.downloadFolder = [] {
    auto player = HXAAppManager::sharedInstance()->playViewController();
    // Without a player the folder is the empty string.
    return player ? player->createDownloadCachePath() : std::string();
  };
  makers.playerTask = [](HXAScreens::PlayerTask task) {
    auto manager = HXAAppManager::sharedInstance();
    // Nothing plays before the player is made: the end of a session does not make it.
    if (task == HXAScreens::PlayerTask::EndSession && !manager->hasPlayViewController()) return;
    // Any task still without a player is dropped.
    auto player = manager->playViewController();
    if (!player) return;
    switch (task) {
      case HXAScreens::PlayerTask::ReloadAlbumSettings: player->loadDBAlbum(); break;
      case HXAScreens::PlayerTask::ClearPlayCache: player->cleanPlayCache(); break;
      case HXAScreens::PlayerTask::ClearDownloadCache: player->cleanDownloadCache(); break;
      case HXAScreens::PlayerTask::EndSession:
        // The player pauses before remote control on its core ends.
        player->playerPause();
        player->core()->endRemoteControl();
        break;
    }
  };
}
