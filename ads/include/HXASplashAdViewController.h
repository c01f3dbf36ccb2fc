#pragma once
// The splash ad screen. Until its creative view is built it presents itself over the key
// window's top screen and closes again right after it has appeared, running the completion,
// so a splash request never holds the app on an empty page.
#include <functional>
#include <memory>
#include <string>

#include "HXABaseViewController.h"

class HXAAdsItemModel;

class HXASplashAdViewController : public HXABaseViewController {
 public:
  using Completion = std::function<void()>;
  static std::shared_ptr<HXASplashAdViewController> create() { return std::make_shared<HXASplashAdViewController>(); }
  std::string className() const override { return "HXASplashAdViewController"; }

  // Shows a splash for the item; the completion runs once, when the screen closes.
  static void showSplashAdWithItem(std::shared_ptr<HXAAdsItemModel> item, Completion completion);

  const std::shared_ptr<HXAAdsItemModel>& item() const { return item_; }
  void viewDidAppear(bool animated) override;

 private:
  void close();

  std::shared_ptr<HXAAdsItemModel> item_;
  Completion completion_;
  bool closed_ = false;
};
