#include "HXAAdVideo.h"

#include "HXAAdsManager.h"
#include "HXALocalizationManager.h"
#include "plat/context.h"

namespace HXAAdVideo {

plat::VideoPlayerPtr playerForCreative(const std::string& creativeUrl) {
  auto manager = HXAAdsManager::sharedManager();
  const auto entry = manager->getVideoURLMapping(creativeUrl);
  auto player = plat::VideoPlayer::playerWithPlayerItem(manager->getPlayerItemForCachedVideo(creativeUrl));
  // The sound server lists its sound as the app's ad, not by the cached file's name.
  player->setTitle(HXALocalized("ad.stream_name"));
  // A local copy that cannot be played leaves the cache, so the same broken creative is not
  // picked again. The observation belongs to the player and ends with it.
  if (entry && !player->hasFailed()) {
    std::weak_ptr<HXAAdsManager> weak = manager;
    plat::Context::current().notifications().addObserver(
        player, plat::kPlayerItemFailedToPlayToEndTimeNotification, player->notificationObject(),
        [weak, url = creativeUrl, entry = *entry](const plat::Notification&) {
          if (auto m = weak.lock()) m->dropUnplayableVideo(url, entry);
        });
  }
  return player;
}

}  // namespace HXAAdVideo
