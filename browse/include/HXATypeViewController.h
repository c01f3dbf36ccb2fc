#pragma once
// The discover tab's root screen. Its category cards are not built yet.
#include <memory>
#include <string>

#include "HXABaseViewController.h"

class HXATypeViewController : public HXABaseViewController {
 public:
  static std::shared_ptr<HXATypeViewController> create() { return std::make_shared<HXATypeViewController>(); }
  std::string className() const override { return "HXATypeViewController"; }
};
