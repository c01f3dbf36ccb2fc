#pragma once
// What ads offers the other features through HXAScreens: the pre-roll in the player's ad slot
// and the home feed's banner strip. The app registers it at launch.
#include "HXAScreens.h"

void registerAdsScreens(HXAScreens::Makers& makers);
