#pragma once
// The profile tab's root screen. Its entries are not built yet.
#include <memory>
#include <string>

#include "HXABaseViewController.h"

class HXAUserViewController : public HXABaseViewController {
 public:
  static std::shared_ptr<HXAUserViewController> create() { return std::make_shared<HXAUserViewController>(); }
  std::string className() const override { return "HXAUserViewController"; }
};
