/*
 * An overlay that covers a host view, with a rounded bezel stacking a spinner or custom view above
 * a title and a detail label. Showing can wait a grace time before the fade-in. Hiding waits out a
 * minimum show time, then fades alpha to zero and removes the view if asked. Timers run on the
 * main queue and hold the HUD weakly, so a released HUD is left alone. hiding_ and shown_ record
 * whether the HUD is on its way out and whether it ever appeared.
 */
#include "plat/kits/progress_hud.h"

#include <algorithm>

#include "plat/context.h"
#include "plat/ui/alert.h"
#include "plat/ui/runtime.h"

namespace plat::kits {

using namespace plat::ui;

// The app's toasts fade in and out as this HUD does.
static_assert(ProgressHUD::kFadeDuration == plat::ui::Toast::kFadeDuration);

namespace {
double now() { return Runtime::current().mediaTime(); }
plat::Queue& mainQueue() { return plat::Context::current().dispatcher().main(); }
}  // namespace

ProgressHUD::ProgressHUD() {
  bezel_ = View::create();
  bezel_->setBackgroundColor(Color::white(0.8, 0.6));
  bezel_->layer().setCornerRadius(5);
  label_ = Label::create();
  label_->setFont(Font::bold(16));
  label_->setTextAlignment(TextAlignment::Center);
  label_->setNumberOfLines(0);
  details_ = Label::create();
  details_->setFont(Font::bold(12));
  details_->setTextAlignment(TextAlignment::Center);
  details_->setNumberOfLines(0);
  indicator_ = ActivityIndicator::create(ActivityIndicatorStyle::Large);
  setBackgroundColor(Color::clear());
  // The HUD starts transparent, so revealing it is a fade.
  setAlpha(0);
}

ProgressHUD::~ProgressHUD() {
  graceTimer_.cancel();
  hideTimer_.cancel();
}

std::shared_ptr<ProgressHUD> ProgressHUD::create(const ViewPtr& view) {
  auto h = std::make_shared<ProgressHUD>();
  h->addSubview(h->bezel_);
  h->bezel_->addSubview(h->indicator_);
  h->bezel_->addSubview(h->label_);
  h->bezel_->addSubview(h->details_);
  h->indicator_->startAnimating();
  // The HUD covers the host's bounds and resizes with it.
  if (view) h->setFrame(view->bounds());
  h->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
  return h;
}

std::shared_ptr<ProgressHUD> ProgressHUD::showHUDAddedTo(const ViewPtr& view, bool animated) {
  if (!view) return nullptr;
  auto h = create(view);
  view->addSubview(h);
  h->showAnimated(animated);
  return h;
}

std::shared_ptr<ProgressHUD> ProgressHUD::showToast(const ViewPtr& view, const std::string& text, double duration) {
  if (!view) return nullptr;
  auto h = create(view);
  h->setMode(HUDMode::Text);
  h->label_->setText(text);
  h->setUserInteractionEnabled(false);  // touches pass to the screen beneath
  view->addSubview(h);
  h->showAnimated(true);
  h->hideAnimated(true, duration);
  return h;
}

std::shared_ptr<ProgressHUD> ProgressHUD::HUDForView(const ViewPtr& view) {
  if (!view) return nullptr;
  auto subs = view->subviews();
  // Searches from the topmost subview and skips HUDs already hiding, so a fading one is not
  // returned.
  for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
    if (auto h = std::dynamic_pointer_cast<ProgressHUD>(*it); h && !h->hiding_) return h;
  }
  return nullptr;
}

bool ProgressHUD::hideHUDForView(const ViewPtr& view, bool animated) {
  auto h = HUDForView(view);
  if (!h) return false;
  // The HUD is marked to leave its host once it has faded.
  h->setRemoveFromSuperViewOnHide(true);
  h->hideAnimated(animated);
  return true;
}

void ProgressHUD::setMode(HUDMode m) {
  mode_ = m;
  // The spinner shows only in indeterminate mode, and the custom view only in custom-view mode.
  indicator_->setHidden(m != HUDMode::Indeterminate);
  if (customView_) customView_->setHidden(m != HUDMode::CustomView);
  setNeedsLayout();
}

void ProgressHUD::setCustomView(ViewPtr v) {
  // A new custom view takes the previous one out of the bezel.
  if (customView_) customView_->removeFromSuperview();
  customView_ = std::move(v);
  if (customView_) {
    bezel_->addSubview(customView_);
    customView_->setHidden(mode_ != HUDMode::CustomView);
  }
  setNeedsLayout();
}

void ProgressHUD::showAnimated(bool animated) {
  // Clearing hiding_ lets a HUD that was hidden be shown again.
  hiding_ = false;
  showAnimated_ = animated;
  if (graceTime_ > 0) {
    std::weak_ptr<ProgressHUD> weak = std::static_pointer_cast<ProgressHUD>(shared_from_this());
    graceTimer_ = mainQueue().after(graceTime_, [weak, animated] {
      // The reveal is dropped if a hide came during the grace time or the HUD has left its host.
      if (auto s = weak.lock(); s && !s->hiding_ && s->superview()) s->reveal(animated);
    });
    return;
  }
  reveal(animated);
}

void ProgressHUD::reveal(bool animated) {
  shown_ = true;
  // This time is what the minimum show time counts from.
  shownAt_ = now();
  setNeedsLayout();
  if (animated) {
    auto self = std::static_pointer_cast<ProgressHUD>(shared_from_this());
    View::animateWithDuration(kFadeDuration, [self] { self->setAlpha(1); });
  } else {
    setAlpha(1);
  }
}

void ProgressHUD::hideAnimated(bool animated) {
  // Repeated hides do nothing. A hide also cancels a pending reveal and any delayed hide.
  if (hiding_) return;
  hiding_ = true;
  graceTimer_.cancel();
  hideTimer_.cancel();
  // No delayed hide is pending now, so remainingLife reads 0.
  hideAt_ = -1;
  auto self = std::static_pointer_cast<ProgressHUD>(shared_from_this());
  if (!shown_) {
    // Hidden within the grace time: it never appears.
    if (removeOnHide_) removeFromSuperview();
    return;
  }
  // The HUD stays up for the rest of the minimum show time: with a minimum of 1 second and the HUD
  // shown 0.3 seconds ago, it fades 0.7 seconds later.
  double left = minShowTime_ - (now() - shownAt_);
  if (left > 0) {
    std::weak_ptr<ProgressHUD> weak = self;
    hideTimer_ = mainQueue().after(left, [weak, animated] {
      if (auto s = weak.lock()) s->finishHide(animated);
    });
    return;
  }
  finishHide(animated);
}

void ProgressHUD::hideAnimated(bool animated, double delay) {
  hideTimer_.cancel();
  // The time is recorded for remainingLife, and a second call replaces the first call's timer.
  hideAt_ = now() + delay;
  std::weak_ptr<ProgressHUD> weak = std::static_pointer_cast<ProgressHUD>(shared_from_this());
  hideTimer_ = mainQueue().after(delay, [weak, animated] {
    // The timer goes through hideAnimated, so the minimum show time still holds.
    if (auto s = weak.lock()) s->hideAnimated(animated);
  });
}

void ProgressHUD::finishHide(bool animated) {
  shown_ = false;
  auto self = std::static_pointer_cast<ProgressHUD>(shared_from_this());
  // The fade's completion is kept by the HUD's own layer: it must not keep the HUD alive.
  std::weak_ptr<ProgressHUD> weak = self;
  auto done = [weak](bool) {
    if (auto s = weak.lock(); s && s->removeOnHide_) s->removeFromSuperview();
  };
  if (animated) {
    View::animateWithDuration(kFadeDuration, [self] { self->setAlpha(0); }, done);
  } else {
    setAlpha(0);
    done(true);
  }
}

double ProgressHUD::remainingLife() const {
  // Returns zero without a pending delayed hide or once hiding, and otherwise the seconds left,
  // never negative.
  if (hideAt_ < 0 || hiding_) return 0;
  return std::max(0.0, hideAt_ - now());
}

void ProgressHUD::layoutSubviews() {
  if (auto sv = superview()) setFrame(sv->bounds());
  Rect b = bounds();
  double maxText = std::max(0.0, b.width() - 4 * margin_);
  double w = 0, h = 0;
  std::vector<std::pair<ViewPtr, Size>> parts;
  auto add = [&](const ViewPtr& v, Size s) {
    // Empty parts take no room, and each part after the first adds a 4-point gap.
    if (s.width <= 0 && s.height <= 0) return;
    parts.push_back({v, s});
    w = std::max(w, s.width);
    h += s.height + (parts.size() > 1 ? 4 : 0);
  };
  if (mode_ == HUDMode::Indeterminate) add(indicator_, {37, 37});
  if (mode_ == HUDMode::CustomView && customView_) add(customView_, customView_->bounds().size);
  if (!label_->text().empty()) add(label_, label_->sizeThatFits({maxText, 0}));
  if (!details_->text().empty()) add(details_, details_->sizeThatFits({maxText, 0}));
  // The bezel wraps the parts with a margin on each side, is no smaller than the minimum size, and
  // is centred and then shifted by offset. A margin of 20 with a 37-point spinner and a 100×20
  // label gives parts 100 by 61 and a bezel 140 by 101.
  double bw = std::max(w + 2 * margin_, minSize_.width), bh = std::max(h + 2 * margin_, minSize_.height);
  Point c{b.midX() + offset_.x, b.midY() + offset_.y};
  bezel_->setFrame({c.x - bw / 2, c.y - bh / 2, bw, bh});
  // Parts are centred horizontally, and the block as a whole is centred vertically.
  double y = (bh - h) / 2;
  for (auto& [v, s] : parts) {
    v->setFrame({(bw - s.width) / 2, y, s.width, s.height});
    y += s.height + 4;
  }
}

}  // namespace plat::kits
