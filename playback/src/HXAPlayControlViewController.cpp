/*
 * Hosts the play settings panel under the navigation bar, with a reset button on the right. It
 * acts as the panel's delegate and passes the speed, volume and save calls on to its own delegate.
 * The panel is built lazily on first access to controlView, so whichever of setDbAlbumModel or
 * viewDidLoad runs first creates it.
 */
#include "HXAPlayControlViewController.h"

#include "HXAAppManager.h"
#include "HXALocalizationManager.h"
#include "HXAPalette.h"
#include "HXATabBarPlayView.h"
#include "plat/context.h"
#include "plat/kits/nav_bar.h"
#include "plat/ui/window.h"

using namespace plat::ui;

namespace {
std::string L(const std::string& key) { return HXALocalizationManager::sharedManager()->localizedStringForKey(key); }
}  // namespace

void HXAPlayControlViewController::setDbAlbumModel(const HXADBAlbumModel::Ptr& row) {
  dbAlbumModel_ = row;
  controlView()->setDbAlbumModel(row);
}

const std::shared_ptr<HXAPlayControlView>& HXAPlayControlViewController::controlView() {
  // Created on first use with this controller as delegate; shared_from_this needs the controller
  // to be already owned by a shared_ptr.
  if (!controlView_) {
    controlView_ = HXAPlayControlView::create();
    controlView_->setDelegate(std::static_pointer_cast<HXAPlayControlViewController>(shared_from_this()));
  }
  return controlView_;
}

void HXAPlayControlViewController::viewDidLoad() {
  HXABaseViewController::viewDidLoad();
  view()->addSubview(controlView());
  setTitle(L("player.player_settings"));
  auto reset = Button::create(ButtonType::Custom);
  reset->setTitle(L("player.reset"));
  reset->setTitleColor(Color::whiteColor());
  reset->titleLabel()->setFont(Font::system(16));
  std::weak_ptr<HXAPlayControlViewController> weak = std::static_pointer_cast<HXAPlayControlViewController>(shared_from_this());
  reset->addAction(ControlEvent::TouchUpInside, [weak] {
    if (auto self = weak.lock()) self->resetPlayConfig();
  });
  navBar()->setRightItems({reset});
}

void HXAPlayControlViewController::updateLanguageText() {
  HXABaseViewController::updateLanguageText();
  setTitle(L("player.player_settings"));
  // The first right item is the reset button added in viewDidLoad.
  if (!navBar()->rightItems().empty()) navBar()->rightItems().front()->setTitle(L("player.reset"));
  controlView()->updateLanguageText();
}

void HXAPlayControlViewController::viewWillAppear(bool animated) {
  HXABaseViewController::viewWillAppear(animated);
  // The tab bar play view stays hidden while this screen shows.
  HXAAppManager::sharedInstance()->tabBarPlayView()->setHidden(true);
  setPopGestureEdgeRatio(0.1);
}

void HXAPlayControlViewController::viewWillLayoutSubviews() {
  HXABaseViewController::viewWillLayoutSubviews();
  // The panel fills the space below contentTop: with a bounds height of 800 and a top of 88, it
  // gets y 88 and height 712.
  double top = metrics::contentTop();
  Rect b = view()->bounds();
  controlView()->setFrame({0, top, b.width(), b.height() - top});
  controlView()->layoutIfNeeded();
}

void HXAPlayControlViewController::updateThemeColors() {
  HXABaseViewController::updateThemeColors();
  controlView()->updateThemeColors();
}

void HXAPlayControlViewController::selectVolume(double volume) {
  if (auto d = delegate_.lock()) d->selectVolume(volume);
}

void HXAPlayControlViewController::selectSpeed(double speed) {
  if (auto d = delegate_.lock()) d->selectSpeed(speed);
}

void HXAPlayControlViewController::saveConfig() {
  if (auto d = delegate_.lock()) d->saveConfig();
  if (auto nav = navigationController()) nav->popViewControllerAnimated(true);
  // The screen leaves at once, so the toast goes on the window where the player shows it.
  showMsgInWindow(L("player.config_success"), 120);
}

void HXAPlayControlViewController::resetPlayConfig() {
  // The panel's reset already sends speed and volume 1.0 through selectSpeed and selectVolume
  // here. The delegate's resetConfig is called only if the delegate reports that it responds to
  // it.
  controlView()->resetConfig();
  if (auto d = delegate_.lock())
    if (d->respondsToResetConfig()) d->resetConfig();
}
