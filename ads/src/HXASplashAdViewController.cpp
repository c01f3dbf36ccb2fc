/*
 * Presents a full-screen splash controller over the topmost presented screen and runs its
 * completion at most once when it goes. That happens at once if there is nowhere to present, and
 * otherwise right after the splash has appeared and been dismissed.
 */
#include "HXASplashAdViewController.h"

#include "HXAAdsModels.h"
#include "plat/context.h"
#include "plat/ui/window.h"

using plat::ui::Application;

void HXASplashAdViewController::showSplashAdWithItem(std::shared_ptr<HXAAdsItemModel> item, Completion completion) {
  auto vc = create();
  vc->item_ = std::move(item);
  vc->completion_ = std::move(completion);
  vc->setModalPresentationStyle(plat::ui::ModalPresentationStyle::FullScreen);
  plat::ui::ViewControllerPtr top;
  if (auto window = Application::shared().keyWindow()) top = window->rootViewController();
  while (top && top->presentedViewController()) top = top->presentedViewController();
  if (!top || !top->isViewLoaded()) {
    vc->close();
    return;
  }
  top->presentViewController(vc, false);
  // A refused presentation (the top screen is busy) closes at once.
  if (!vc->presentingViewController()) vc->close();
}

void HXASplashAdViewController::viewDidAppear(bool animated) {
  HXABaseViewController::viewDidAppear(animated);
  // Closes on the next turn, once the presentation has ended.
  auto self = sharedAs<HXASplashAdViewController>();
  plat::Context::current().dispatcher().main().async(
      [self] { self->dismissViewControllerAnimated(false, [self] { self->close(); }); });
}

void HXASplashAdViewController::close() {
  // closed_ makes repeated calls harmless, and moving the completion out also releases it after it
  // has run.
  if (closed_) return;
  closed_ = true;
  if (auto done = std::move(completion_)) done();
}
