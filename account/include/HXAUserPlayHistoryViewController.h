#pragma once
// The play history: played chapters grouped by album, newest first, with an edit mode.
// Opened from the profile tab's history card.
#include <memory>
#include <string>

#include "HXABaseViewController.h"

class HXAUserPlayHistoryViewController : public HXABaseViewController {
 public:
  static std::shared_ptr<HXAUserPlayHistoryViewController> create() {
    return std::make_shared<HXAUserPlayHistoryViewController>();
  }
  std::string className() const override { return "HXAUserPlayHistoryViewController"; }
};
