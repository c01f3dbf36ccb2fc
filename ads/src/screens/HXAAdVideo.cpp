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
  // picked again; a stream that fails is not streamed again. The observation belongs to the
  // player and ends with it.
  if ((entry || HXAAdsManager::isHLSVideo(creativeUrl)) && !player->hasFailed()) {
    std::weak_ptr<HXAAdsManager> weak = manager;
    plat::Context::current().notifications().addObserver(
        player, plat::kPlayerItemFailedToPlayToEndTimeNotification, player->notificationObject(),
        [weak, url = creativeUrl, entry](const plat::Notification&) {
          if (auto m = weak.lock()) m->dropUnplayableVideo(url, entry.value_or(std::string()));
        });
  }
  return player;
}

}  // namespace HXAAdVideo
