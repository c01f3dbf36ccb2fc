#pragma once
// What account offers the other features through HXAScreens: the login screen, the feedback
// form and the in-app web page. The app registers it at launch.
#include "HXAScreens.h"

void registerAccountScreens(HXAScreens::Makers& makers);
