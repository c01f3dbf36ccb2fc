/*
 * Drives the sleep-timer screen. create builds the controller with a timer that looks up its texts
 * through L, and sleepView makes the one HXAPlaySleepView on that timer on first use, with this
 * controller as its delegate. The view's callbacks (click, error, timeDone, cancel) come back here
 * and are passed on to the weak delegate_. A started or cancelled timer also pops the screen from
 * its navigation controller. While the screen is shown, the app manager's mini player stays
 * hidden.
 */
#include "HXASleepViewController.h"

#include "HXAAppManager.h"
#include "HXALocalizationManager.h"
#include "HXAPalette.h"
#include "HXATabBarPlayView.h"
#include "HXAThemeManager.h"
#include "MyColor.h"
#include "plat/kits/nav_bar.h"

using namespace plat::ui;

namespace {
// Passed to HXASleepTimer::create as its text lookup, so the timer's texts come from the same
// localization manager as the screen title.
std::string L(const std::string& key) { return HXALocalizationManager::sharedManager()->localizedStringForKey(key); }
}  // namespace

std::shared_ptr<HXASleepViewController> HXASleepViewController::create() {
  auto vc = std::make_shared<HXASleepViewController>();
  vc->timer_ = HXASleepTimer::create(L);
  return vc;
}

// Built on first use, and every caller (load, layout, theme and language updates,
// viewDidDisappear) goes through here, so none sees a null view. It needs shared_from_this, so the
// controller must already be held by a shared_ptr, as create does with make_shared.
const std::shared_ptr<HXAPlaySleepView>& HXASleepViewController::sleepView() {
  if (!sleepView_) {
    sleepView_ = HXAPlaySleepView::create(timer_);
    sleepView_->setDelegate(std::static_pointer_cast<HXASleepViewController>(shared_from_this()));
  }
  return sleepView_;
}

std::uint64_t HXASleepViewController::getCurrentSleepPartType() { return timer_->getCurrentSleepPartType(); }

void HXASleepViewController::viewDidLoad() {
  HXABaseViewController::viewDidLoad();
  HXAAppManager::sharedInstance()->tabBarPlayView()->setHidden(true);
  setTitle(L("player.time_to_sleep"));
  view()->addSubview(sleepView());
}

void HXASleepViewController::updateLanguageText() {
  HXABaseViewController::updateLanguageText();
  setTitle(L("player.time_to_sleep"));
  sleepView()->updateLanguageText();
}

void HXASleepViewController::viewWillAppear(bool animated) {
  HXABaseViewController::viewWillAppear(animated);
  // Hidden again on each appearance, not only on first load, so coming back to this screen hides
  // the mini player once more.
  HXAAppManager::sharedInstance()->tabBarPlayView()->setHidden(true);
}

void HXASleepViewController::viewDidDisappear(bool animated) {
  HXABaseViewController::viewDidDisappear(animated);
  sleepView()->checkStatus();
}

void HXASleepViewController::viewWillLayoutSubviews() {
  HXABaseViewController::viewWillLayoutSubviews();
  double top = metrics::contentTop();
  Rect b = view()->bounds();
  // The sleep view starts below the content top and fills the rest of the bounds: with top 88 in a
  // height of 800, it is 712 high.
  sleepView()->setFrame({0, top, b.width(), b.height() - top});
}

void HXASleepViewController::updateThemeColors() {
  HXABaseViewController::updateThemeColors();
  sleepView()->updateThemeColors();
}

void HXASleepViewController::click(const ButtonPtr& button, const HXAPlaySleepModel::Ptr& model) {
  (void)button;
  std::string text = timer_->startedText(model);
  // The screen leaves at once: the toast goes on the window, over the player.
  showMsgInWindow(text, 120);
  // delegate_ is weak, so a delegate that is already gone is skipped rather than called.
  if (auto d = delegate_.lock()) d->sleepTimerDidStart(text);
  if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}

void HXASleepViewController::error(const std::string& message) { showMsg(message); }

void HXASleepViewController::timeDone() {
  if (auto d = delegate_.lock()) d->timeDone();
}

void HXASleepViewController::cancel() {
  if (auto d = delegate_.lock()) d->sleepTimerDidCancel();
  if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
}
