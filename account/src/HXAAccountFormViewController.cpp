/*
 * Base form screen that owns an HXAAccountFlow, builds its scrolling page and keeps the fields
 * clear of the keyboard through the account_form helpers. The flow's loading and message callbacks
 * are forwarded to the HUD and showMsg.
 */
#include "HXAAccountFormViewController.h"

#include "HXAAccountFormViews.h"
#include "HXAPalette.h"
#include "plat/context.h"

using namespace plat::ui;

void HXAAccountFormViewController::viewDidLoad() {
  HXABaseViewController::viewDidLoad();
  // The cast needs the object to already be owned by a shared_ptr, since it goes through
  // shared_from_this.
  auto self = std::static_pointer_cast<HXAAccountFormViewController>(shared_from_this());
  flow_ = HXAAccountFlow::create(std::weak_ptr<HXAAccountFlowDelegate>(self));
  view()->setBackgroundColor(palette::kPage.resolve());
  setupUI();
  // Keyboard observers go with the screen's other observers; the tap ends editing without
  // cancelling the touches meant for the form.
  std::weak_ptr<HXAAccountFormViewController> weak = self;
  auto& nc = plat::Context::current().notifications();
  // The blocks capture only a weak pointer, so the observers never keep the screen alive.
  nc.addObserver(self, kKeyboardWillShow, nullptr, [weak](const plat::Notification& n) {
    if (auto s = weak.lock()) s->keyboardWillShow(n);
  });
  nc.addObserver(self, kKeyboardWillHide, nullptr, [weak](const plat::Notification& n) {
    if (auto s = weak.lock()) s->keyboardWillHide(n);
  });
  auto tap = TapGestureRecognizer::create([weak](GestureRecognizer&) {
    if (auto s = weak.lock()) s->dismissKeyboard();
  });
  tap->setCancelsTouchesInView(false);
  view()->addGestureRecognizer(tap);
}

// contentView_ is filled in through the helper's out parameter.
void HXAAccountFormViewController::makeScrollingPage() {
  scrollView_ = account_form::makeScrollingPage(view(), contentView_);
}

void HXAAccountFormViewController::keyboardWillShow(const plat::Notification& note) {
  account_form::keyboardWillShow(note, scrollView_, formFields());
}

void HXAAccountFormViewController::keyboardWillHide(const plat::Notification& note) {
  account_form::keyboardWillHide(note, scrollView_);
}

void HXAAccountFormViewController::dismissKeyboard() { view()->endEditing(true); }

void HXAAccountFormViewController::accountFlowShowLoading() { account_form::showLoading(view()); }

void HXAAccountFormViewController::accountFlowHideLoading() { account_form::hideLoading(view()); }

void HXAAccountFormViewController::accountFlowShowMessage(const std::string& text) { showMsg(text); }
