#include "HXAAdVideo.h"

#include "HXAAdsManager.h"

namespace HXAAdVideo {

plat::VideoPlayerPtr playerForCreative(const std::string& creativeUrl) {
  return plat::VideoPlayer::playerWithPlayerItem(HXAAdsManager::sharedManager()->getPlayerItemForCachedVideo(creativeUrl));
}

}  // namespace HXAAdVideo
