/*
 * Builds the app's themed alerts and sheets, its busy indicator and the lists' refresh controls on
 * the platform kits. Alerts and sheets read the theme flag only when made, so one already built
 * keeps its colours after a switch. Every HUD entry point funnels into the text form: it adds the
 * HUD to the view, picks its centre piece (the turning bundle image, else the vector animation,
 * else the kit's spinner), styles the bezel and shows it. The header and footer run the kit's own
 * prepare step first, then this file's prepare replaces the titles and colours.
 */
#include "HXAAlert.h"

#include <numbers>

#include "HXAPalette.h"
#include "HXAThemeManager.h"
#include "MyColor.h"
#include "plat/kits/vector_animation.h"
#include "plat/ui/image.h"
#include "plat/ui/layer.h"

using namespace plat::ui;
using plat::kits::AlertSheet;
using plat::kits::ProgressHUD;
using plat::kits::ProgressHUDPtr;
using plat::kits::RefreshState;

namespace {

// Asks the shared manager at each call, so the theme in force right now is used; the first call
// anywhere also creates the manager and announces the stored mode.
bool dark() { return HXAThemeManager::sharedManager()->isDarkMode(); }

OptColor headerColor() { return palette::kSurface.color(dark()); }

}  // namespace

// HXAAlert ---------------------------------------------------------------------------------------

plat::kits::AlertSheetPtr HXAAlert::alertWithDarkMode(const std::optional<std::string>& title,
                                                      const std::optional<std::string>& content) {
  bool isDark = dark();
  auto alert = AlertSheet::alert();
  alert->setHeaderColor(headerColor());
  alert->setTitle(title.value_or(""), palette::kTextPrimary.color(isDark));
  alert->setContent(content.value_or(""), palette::kTextSecondary.color(isDark), TextAlignment::Left);
  return alert;
}

plat::kits::AlertSheetPtr HXAAlert::actionsheetWithDarkMode() {
  auto sheet = AlertSheet::actionSheet();
  sheet->setHeaderColor(headerColor());
  return sheet;
}

// HXAProgressHUD ---------------------------------------------------------------------------------

ProgressHUDPtr HXAProgressHUD::showLottieHUDAddedToAnimated(const ViewPtr& view, bool animated) {
  (void)animated;
  // Because the flag is dropped, every HUD here fades in through showAnimated(true).
  return showLottieHUDAddedTo(view);
}

ProgressHUDPtr HXAProgressHUD::showLottieHUDAddedTo(const ViewPtr& view) {
  return showLottieHUDAddedToWithText(view, "");
}

ProgressHUDPtr HXAProgressHUD::showLottieHUDAddedToWithText(const ViewPtr& view, const std::string& text) {
  // A null view gives no HUD, so the delayed form returns null and schedules no hide.
  if (!view) return nullptr;
  auto hud = ProgressHUD::create(view);
  view->addSubview(hud);
  // The bundle image wins. Only when it is missing is the vector animation tried, and that falls
  // back to the indeterminate spinner.
  if (auto spinner = createRotatingLoadingImageView()) {
    hud->setMode(plat::kits::HUDMode::CustomView);
    hud->setCustomView(spinner);
  } else {
    setupLottieAnimationForHUD(hud);
  }
  // With an empty text the kit's label is left untouched, so no text line shows.
  if (!text.empty()) {
    hud->label()->setText(text);
    hud->label()->setFont(Font::system(13));
    hud->label()->setTextColor(Color::whiteColor());
  }
  // The bezel is black at 40% opacity with 10-point corners, has no margin and is at least 70 ×
  // 70, offset by (0, 20) from the centre.
  hud->setBezelColor(Color::rgba(0, 0, 0, 0.4));
  hud->bezelView()->layer().setCornerRadius(10);
  hud->setMargin(0);
  hud->setMinSize({70, 70});
  hud->setOffset({0, 20});
  // Shown at once, with a fade: from the call on it takes the view's touches.
  hud->showAnimated(true);
  return hud;
}

ProgressHUDPtr HXAProgressHUD::showLottieHUDAddedToWithTextHideAfterDelay(const ViewPtr& view, const std::string& text,
                                                                         double delay) {
  auto hud = showLottieHUDAddedToWithText(view, text);
  // Fades out after `delay` seconds. The HUD is still returned, so the caller can hide it earlier.
  if (hud) hud->hideAnimated(true, delay);
  return hud;
}

ImageViewPtr HXAProgressHUD::createRotatingLoadingImageView() {
  auto image = Image::named("icon_t_loading");
  if (!image) return nullptr;
  auto view = ImageView::create(image);
  view->setFrame({0, 0, 64, 64});
  view->setContentMode(ContentMode::ScaleAspectFit);
  view->setBackgroundColor(Color::clear());
  Animation turn;
  turn.keyPath = "transform.rotation.z";
  // One full turn (2π) per second. Being cumulative, repeating forever and linear, it spins at a
  // steady speed with no jump at each restart.
  turn.to = toAnim(2 * std::numbers::pi);
  turn.duration = 1;
  turn.cumulative = true;
  turn.repeatCount = kRepeatForever;
  turn.curve = Curve::Linear;
  turn.removedOnCompletion = false;
  // Stored under kRotationKey, so the rotation can be found or removed by that name.
  view->layer().addAnimation(turn, kRotationKey);
  return view;
}

void HXAProgressHUD::setupLottieAnimationForHUD(const ProgressHUDPtr& hud) {
  if (!hud) return;
  auto animation = plat::kits::VectorAnimation::load("lottie_dot");
  if (!animation) {
    hud->setMode(plat::kits::HUDMode::Indeterminate);
    return;
  }
  auto view = plat::kits::VectorAnimationView::create(animation);
  view->setFrame({0, 0, 36, 36});
  view->setContentMode(ContentMode::ScaleAspectFit);
  view->setBackgroundColor(Color::clear());
  view->setLoopAnimation(true);
  view->play();
  hud->setMode(plat::kits::HUDMode::CustomView);
  hud->setCustomView(view);
}

// Refresh header and footer ----------------------------------------------------------------------

std::shared_ptr<HXARefreshNormalHeader> HXARefreshNormalHeader::create(Callback callback) {
  auto h = std::make_shared<HXARefreshNormalHeader>();
  // The kit's setup runs before prepare, so prepare's titles and colours replace the kit's
  // defaults.
  h->prepareHeader(std::move(callback));
  h->prepare();
  return h;
}

std::shared_ptr<HXARefreshNormalHeader> HXARefreshNormalHeader::create(const std::shared_ptr<plat::Object>& target,
                                                                       Callback action) {
  // Built with no callback; the target-action pair is bound instead.
  auto h = create(nullptr);
  h->setRefreshingTarget(target, std::move(action));
  return h;
}

void HXARefreshNormalHeader::prepare() {
  setAutomaticallyChangeAlpha(true);
  lastUpdatedTimeLabel()->setHidden(true);
  stateLabel()->setTextColor(Color::lightGray());
  loadingView()->setColor(Color::lightGray());
  setTitle("下拉可以刷新", RefreshState::Idle);
  setTitle("松开立即刷新", RefreshState::Pulling);
  setTitle("正在为您刷新", RefreshState::Refreshing);
  if (auto arrow = Image::named("refresh_arrow")) {
    // Original rendering keeps the arrow's own colours. The image is also kept in arrowImage_ so
    // layoutSubviews can put it back.
    arrowImage_ = arrow->withRenderingMode(RenderingMode::Original);
    arrowView()->setImage(arrowImage_);
  }
}

void HXARefreshNormalHeader::layoutSubviews() {
  RefreshHeader::layoutSubviews();
  // The kit tints its arrow; ours keeps its own colours.
  if (arrowImage_) {
    arrowView()->setImage(arrowImage_);
    arrowView()->setTintColor(std::nullopt);
  }
}

std::shared_ptr<HXARefreshNormalFooter> HXARefreshNormalFooter::create(Callback callback) {
  auto f = std::make_shared<HXARefreshNormalFooter>();
  f->prepareFooter(std::move(callback));
  f->prepare();
  return f;
}

std::shared_ptr<HXARefreshNormalFooter> HXARefreshNormalFooter::create(const std::shared_ptr<plat::Object>& target,
                                                                       Callback action) {
  auto f = create(nullptr);
  f->setRefreshingTarget(target, std::move(action));
  return f;
}

void HXARefreshNormalFooter::prepare() {
  stateLabel()->setTextColor(Color::lightGray());
  loadingView()->setColor(Color::lightGray());
  setTitle("上拉加载更多", RefreshState::Idle);
  setTitle("松开加载更多", RefreshState::Pulling);
  setTitle("正在加载更多", RefreshState::Refreshing);
  // Unlike the header, the footer has a fourth title, for the no-more-data state.
  setTitle("已经加载全部", RefreshState::NoMoreData);
}
