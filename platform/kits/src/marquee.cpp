#include "plat/kits/marquee.h"

#include <cmath>

#include "plat/context.h"
#include "plat/ui/runtime.h"
#include "plat/ui/window.h"

namespace plat::kits {

using namespace plat::ui;

MarqueeLabel::~MarqueeLabel() {
  if (token_) {
    if (auto* ctx = plat::Context::currentOrNull()) ctx->notifications().removeObserver(token_);
  }
}

std::shared_ptr<MarqueeLabel> MarqueeLabel::create(Rect frame) {
  auto m = std::make_shared<MarqueeLabel>();
  m->setFrame(frame);
  m->setClipsToBounds(true);
  m->label_ = Label::create();
  m->addSubview(m->label_);
  m->start_ = Runtime::current().mediaTime();
  return m;
}

void MarqueeLabel::setText(std::string t) {
  if (t == label_->text()) return;
  label_->setText(std::move(t));
  restartLabel();
  setNeedsLayout();
}

void MarqueeLabel::setRestartsOnForeground(bool r) {
  restartsOnForeground_ = r;
  auto& nc = plat::Context::current().notifications();
  if (token_) nc.removeObserver(token_);
  token_ = 0;
  if (!r) return;
  std::weak_ptr<MarqueeLabel> weak = std::static_pointer_cast<MarqueeLabel>(shared_from_this());
  token_ = nc.addObserver(kApplicationWillEnterForeground, nullptr, nullptr, [weak](const plat::Notification&) {
    if (auto s = weak.lock()) s->restartLabel();
  });
}

void MarqueeLabel::pauseLabel() {
  if (paused_) return;
  pausedAt_ = scrollOffset();
  paused_ = true;
}

void MarqueeLabel::unpauseLabel() {
  if (!paused_) return;
  paused_ = false;
  // Continue from where it stopped.
  start_ = Runtime::current().mediaTime() - (speed_ > 0 ? pausedAt_ / speed_ : 0);
}

void MarqueeLabel::restartLabel() {
  start_ = Runtime::current().mediaTime();
  pausedAt_ = 0;
}

double MarqueeLabel::textWidth() const { return Runtime::current().textMeasurer().width(label_->text(), label_->font()); }

bool MarqueeLabel::isScrolling() const { return !paused_ && textWidth() > bounds().width() + 1e-9; }

double MarqueeLabel::scrollOffset() const {
  if (textWidth() <= bounds().width() + 1e-9) return 0;
  if (paused_) return pausedAt_;
  double cycle = textWidth() + kTrailingBuffer;
  double run = (Runtime::current().mediaTime() - start_) * speed_;
  return std::fmod(std::max(0.0, run), cycle);
}

void MarqueeLabel::layoutSubviews() {
  Rect b = bounds();
  double w = textWidth();
  if (w > b.width()) {
    label_->setTextAlignment(TextAlignment::Left);
    label_->setFrame({0, 0, w, b.height()});
  } else {
    label_->setFrame(b);
  }
}

}  // namespace plat::kits
