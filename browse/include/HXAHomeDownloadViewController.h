#pragma once
// The home tab's downloaded chapters, grouped by album (fourth child of the home root).
#include <memory>
#include <string>

#include "HXAHomeContentSubViewController.h"

class HXAHomeDownloadViewController : public HXAHomeContentSubViewController {
 public:
  static std::shared_ptr<HXAHomeDownloadViewController> create() {
    return std::make_shared<HXAHomeDownloadViewController>();
  }
  std::string className() const override { return "HXAHomeDownloadViewController"; }
};
