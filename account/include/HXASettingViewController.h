#pragma once
// The settings tab's root screen. Its entries are not built yet.
#include <memory>
#include <string>

#include "HXABaseViewController.h"

class HXASettingViewController : public HXABaseViewController {
 public:
  static std::shared_ptr<HXASettingViewController> create() { return std::make_shared<HXASettingViewController>(); }
  std::string className() const override { return "HXASettingViewController"; }
};
