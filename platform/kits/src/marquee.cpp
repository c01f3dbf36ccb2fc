#include "plat/kits/marquee.h"

#include <algorithm>
#include <cmath>

#include "plat/context.h"
#include "plat/ui/runtime.h"
#include "plat/ui/window.h"

namespace plat::kits {

using namespace plat::ui;

namespace {
// The key of the run's animation on the run view's layer.
const char* const kRunKey = "marquee.run";
// Room past the measured width, so the label never cuts the last glyph for a rounding.
constexpr double kWidthSlack = 1;

// The copy of the text that follows it round: drawn, but not a text of its own to finders (the
// label reports its text once).
class TrailingCopy : public Label {
 public:
  std::string visibleText() const override { return {}; }
};
}  // namespace

MarqueeLabel::~MarqueeLabel() {
  if (token_) {
    if (auto* ctx = plat::Context::currentOrNull()) ctx->notifications().removeObserver(token_);
  }
}

std::shared_ptr<MarqueeLabel> MarqueeLabel::create(Rect frame) {
  auto m = std::make_shared<MarqueeLabel>();
  m->setFrame(frame);
  m->run_ = View::create();
  m->run_->setUserInteractionEnabled(false);
  m->label_ = Label::create();
  m->copy_ = std::make_shared<TrailingCopy>();
  m->copy_->setHidden(true);
  m->run_->addSubview(m->label_);
  m->run_->addSubview(m->copy_);
  m->addSubview(m->run_);
  m->fadeMask_ = GradientLayer::create();
  // Clear at the edges, opaque within: the mask's alpha is what shows of the text.
  m->fadeMask_->colors = {Color::clear(), Color::black(), Color::black(), Color::clear()};
  m->fadeMask_->startPoint = {0, 0.5};
  m->fadeMask_->endPoint = {1, 0.5};
  m->clipMask_ = Layer::create();
  m->arrange(true);
  return m;
}

void MarqueeLabel::setText(std::string t) {
  if (t == label_->text()) return;
  label_->setText(t);
  copy_->setText(std::move(t));
  pausedAt_ = 0;
  arrange(true);
}

void MarqueeLabel::setFont(Font f) {
  label_->setFont(f);
  copy_->setFont(f);
  arrange(false);
}

void MarqueeLabel::setTextColor(Color c) {
  label_->setTextColor(c);
  copy_->setTextColor(c);
}

void MarqueeLabel::setTextAlignment(TextAlignment a) {
  alignment_ = a;
  arrange(false);
}

void MarqueeLabel::setScrollSpeed(double s) {
  if (s == speed_) return;
  // The run goes on from where it is at the new speed.
  const double at = scrollOffset();
  speed_ = s;
  if (!paused_) pausedAt_ = at;
  arrange(true);
  if (!paused_) pausedAt_ = 0;
}

void MarqueeLabel::setFadeLength(double f) {
  fade_ = f;
  arrange(false);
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
  arrange(false);
}

void MarqueeLabel::unpauseLabel() {
  if (!paused_) return;
  paused_ = false;
  // Continue from where it stopped.
  arrange(true);
  pausedAt_ = 0;
}

void MarqueeLabel::restartLabel() {
  pausedAt_ = 0;
  arrange(true);
}

double MarqueeLabel::textWidth() const { return Runtime::current().textMeasurer().width(label_->laidOutText(0), label_->font()); }

bool MarqueeLabel::wider() const { return bounds().width() > 0 && textWidth() > bounds().width() + 1e-9; }

bool MarqueeLabel::isScrolling() const { return !paused_ && wider(); }

double MarqueeLabel::scrollOffset() const {
  if (!wider()) return 0;
  if (paused_ || speed_ <= 0) return pausedAt_;
  const double cycle = textWidth() + kTrailingBuffer;
  const double x = run_->layer().presentationFrame().x();
  return std::fmod(std::max(0.0, -x), cycle);
}

void MarqueeLabel::layoutSubviews() { arrange(false); }

void MarqueeLabel::arrange(bool restart) {
  if (!run_) return;  // not made yet
  const Rect b = bounds();
  // A line taller than the label (an 18-point line in a 20-point label) is centred on it and
  // shows whole: only the sides are cut.
  const double lineHeight =
      label_->text().empty() ? 0 : Runtime::current().textMeasurer().boundingSize(label_->laidOutText(0), label_->font(), 0, 1).height;
  const double h = std::max(b.height(), lineHeight), top = (b.height() - h) / 2;
  Layer& runLayer = run_->layer();
  if (!wider()) {
    // Still, aligned as asked.
    runLayer.removeAnimation(kRunKey);
    run_->setFrame({0, top, b.width(), h});
    label_->setTextAlignment(alignment_);
    label_->setFrame({0, 0, b.width(), h});
    copy_->setHidden(true);
    layer().setMask(nullptr);
    return;
  }
  const double w = textWidth() + kWidthSlack, cycle = textWidth() + kTrailingBuffer;
  const Rect run{0, top, cycle + w, h};
  label_->setTextAlignment(TextAlignment::Left);
  label_->setFrame({0, 0, w, h});
  copy_->setTextAlignment(TextAlignment::Left);
  copy_->setFrame({cycle, 0, w, h});
  copy_->setHidden(false);

  // The text shows between the label's sides, faded over fadeLength at each.
  const Rect shown{0, top, b.width(), h};
  if (fade_ > 0) {
    const double edge = std::min(fade_ / b.width(), 0.5);
    fadeMask_->setFrame(shown);
    if (std::vector<double> at{0, edge, 1 - edge, 1}; fadeMask_->locations != at) {
      fadeMask_->locations = std::move(at);
      fadeMask_->setNeedsDisplay();
    }
    layer().setMask(fadeMask_);
  } else {
    clipMask_->setFrame(shown);
    layer().setMask(clipMask_);
  }

  // Standing where it is: paused, or without speed.
  Rect still = run;
  still.origin.x = -pausedAt_;
  run_->setFrame(still);
  if (paused_ || speed_ <= 0) {
    runLayer.removeAnimation(kRunKey);
    return;
  }
  // One round moves the text left by the cycle, where its copy takes its place; repeated, the
  // run goes round for good.
  Animation a;
  a.keyPath = "frame";
  a.from = toAnim(run);
  Rect end = run;
  end.origin.x = -cycle;
  a.to = toAnim(end);
  a.duration = cycle / speed_;
  a.repeatCount = kRepeatForever;
  a.curve = Curve::Linear;
  const auto current = runLayer.animationForKey(kRunKey);
  if (!restart && current && current->from == a.from && current->to == a.to && current->duration == a.duration) return;
  const double now = runLayer.localTime();
  // A restart begins now, from pausedAt_ in; a change of the layout keeps the run's time.
  a.beginTime = restart || !current ? now - pausedAt_ / speed_ : current->beginTime;
  // A begin time of 0 means "now" to the layer: nudge an exact 0 off it.
  if (a.beginTime == 0) a.beginTime = -1e-9;
  run_->setFrame(run);
  runLayer.addAnimation(a, kRunKey);
}

}  // namespace plat::kits
