#pragma once
// The mini player: a strip on the window (not on any screen) that shows the current album and
// chapter. There is one per process, made by the app manager; the app delegate places it.
// Its contents are not built yet.
#include <memory>
#include <string>

#include "plat/ui/view.h"

class HXATabBarPlayView : public plat::ui::View {
 public:
  static std::shared_ptr<HXATabBarPlayView> create();
  std::string className() const override { return "HXATabBarPlayView"; }
};
