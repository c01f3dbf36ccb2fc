#pragma once
// The home tab's subscribed albums (second child of the home root).
#include <memory>
#include <string>

#include "HXAHomeContentSubViewController.h"

class HXAHomeSubscribeViewController : public HXAHomeContentSubViewController {
 public:
  static std::shared_ptr<HXAHomeSubscribeViewController> create() {
    return std::make_shared<HXAHomeSubscribeViewController>();
  }
  std::string className() const override { return "HXAHomeSubscribeViewController"; }
};
