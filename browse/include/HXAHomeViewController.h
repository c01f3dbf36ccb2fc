#pragma once
// The home tab's root screen. Its feed is not built yet.
#include <memory>
#include <string>

#include "HXABaseViewController.h"

class HXAHomeViewController : public HXABaseViewController {
 public:
  static std::shared_ptr<HXAHomeViewController> create() { return std::make_shared<HXAHomeViewController>(); }
  std::string className() const override { return "HXAHomeViewController"; }
};
