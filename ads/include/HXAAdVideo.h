#pragma once
// The video player of a creative: the player item the ads manager answers for its address (the
// cached copy when there is one, else the network) in a new ad video player. A cached copy that
// fails to play is dropped from the cache (the map entry and the file); an HLS stream that fails
// is not streamed again.
#include <string>

#include "plat/video_player.h"

namespace HXAAdVideo {

plat::VideoPlayerPtr playerForCreative(const std::string& creativeUrl);

}  // namespace HXAAdVideo
