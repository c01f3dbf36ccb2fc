#pragma once
// What browse offers the other features through HXAScreens: the album page and the category
// list. The app registers it at launch.
#include "HXAScreens.h"

void registerBrowseScreens(HXAScreens::Makers& makers);
