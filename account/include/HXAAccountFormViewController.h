#pragma once
// What the login and registration screens share: a scrolling page with one content view, the
// account flow they own, the loading HUD and toasts it asks for, and keyboard avoidance over
// the screen's fields (bottom insets follow the keyboard; the focused field is scrolled into
// view). Each screen builds its own form and names its fields in form order.
#include <memory>
#include <string>
#include <vector>

#include "HXAAccountFlow.h"
#include "HXABaseViewController.h"
#include "plat/notification.h"
#include "plat/ui/ui.h"

class HXAAccountFormViewController : public HXABaseViewController,
                                     public plat::ui::TextFieldDelegate,
                                     public HXAAccountFlowDelegate {
 public:
  std::string className() const override { return "HXAAccountFormViewController"; }

  // Page colour, the flow, then the subclass's setupUI, then the keyboard observers and the
  // tap that ends editing.
  void viewDidLoad() override;
  virtual void setupUI() = 0;
  // The fields in form order (searched in that order for the focused one).
  virtual std::vector<std::shared_ptr<plat::ui::TextField>> formFields() const = 0;

  void keyboardWillShow(const plat::Notification& note);
  void keyboardWillHide(const plat::Notification& note);
  void dismissKeyboard();

  // HXAAccountFlowDelegate
  void accountFlowShowLoading() override;
  void accountFlowHideLoading() override;
  void accountFlowShowMessage(const std::string& text) override;

  const std::shared_ptr<HXAAccountFlow>& flow() const { return flow_; }
  const plat::ui::ScrollViewPtr& scrollView() const { return scrollView_; }
  const plat::ui::ViewPtr& contentView() const { return contentView_; }

 protected:
  // Makes the scroll view and the content view (for setupUI).
  void makeScrollingPage();

  std::shared_ptr<HXAAccountFlow> flow_;
  plat::ui::ScrollViewPtr scrollView_;
  plat::ui::ViewPtr contentView_;
};
