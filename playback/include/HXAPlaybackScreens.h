#pragma once
// What playback offers the other features through HXAScreens: the one player (its screen, the
// download folder, the tasks other screens give it) and the one mini player. The app registers
// it at launch.
#include "HXAScreens.h"

void registerPlaybackScreens(HXAScreens::Makers& makers);
