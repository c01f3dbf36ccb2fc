#pragma once
// The search screen: keyword history, hot ranking and paged results. Opened from the home
// tab's search pill.
#include <memory>
#include <string>

#include "HXABaseViewController.h"

class HXASearchViewController : public HXABaseViewController {
 public:
  static std::shared_ptr<HXASearchViewController> create() { return std::make_shared<HXASearchViewController>(); }
  std::string className() const override { return "HXASearchViewController"; }
};
