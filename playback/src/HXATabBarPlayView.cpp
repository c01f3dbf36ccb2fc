#include "HXATabBarPlayView.h"

std::shared_ptr<HXATabBarPlayView> HXATabBarPlayView::create() { return std::make_shared<HXATabBarPlayView>(); }
