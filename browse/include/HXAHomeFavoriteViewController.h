#pragma once
// The home tab's favourite chapters, grouped by album (third child of the home root).
#include <memory>
#include <string>

#include "HXAHomeContentSubViewController.h"

class HXAHomeFavoriteViewController : public HXAHomeContentSubViewController {
 public:
  static std::shared_ptr<HXAHomeFavoriteViewController> create() {
    return std::make_shared<HXAHomeFavoriteViewController>();
  }
  std::string className() const override { return "HXAHomeFavoriteViewController"; }
};
