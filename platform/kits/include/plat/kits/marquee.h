#pragma once
// The auto-scrolling (marquee) label: a text wider than the label runs sideways at scrollSpeed
// points per second, faded over fadeLength points at the edges; a text that fits stays still
// (aligned as asked). The position is a function of media time (state only, headless).
// restartLabel starts the run from the beginning; with restartsOnForeground the label does
// that when the application comes back to the foreground.
#include <memory>
#include <string>

#include "plat/notification.h"
#include "plat/ui/controls.h"

namespace plat::kits {

class MarqueeLabel : public plat::ui::View {
 public:
  // Space after the text before it comes round again.
  static constexpr double kTrailingBuffer = 20;
  ~MarqueeLabel() override;
  std::string className() const override { return "MarqueeLabel"; }
  static std::shared_ptr<MarqueeLabel> create(plat::ui::Rect frame = {});

  const std::string& text() const { return label_->text(); }
  void setText(std::string t);
  void setFont(plat::ui::Font f) { label_->setFont(f); }
  plat::ui::Font font() const { return label_->font(); }
  void setTextColor(plat::ui::Color c) { label_->setTextColor(c); }
  plat::ui::Color textColor() const { return label_->textColor(); }
  void setTextAlignment(plat::ui::TextAlignment a) { label_->setTextAlignment(a); }
  double scrollSpeed() const { return speed_; }
  void setScrollSpeed(double s) { speed_ = s; }
  double fadeLength() const { return fade_; }
  void setFadeLength(double f) { fade_ = f; }
  bool restartsOnForeground() const { return restartsOnForeground_; }
  void setRestartsOnForeground(bool r);
  bool isPaused() const { return paused_; }
  void pauseLabel();
  void unpauseLabel();
  void restartLabel();

  // The text is wider than the label and the run is not paused.
  bool isScrolling() const;
  double textWidth() const;
  // How far the text has run left now (0 … text width + buffer).
  double scrollOffset() const;
  std::string visibleText() const override { return text(); }
  const plat::ui::LabelPtr& label() const { return label_; }
  void layoutSubviews() override;

 private:
  plat::ui::LabelPtr label_;
  double speed_ = 30, fade_ = 10, start_ = 0, pausedAt_ = 0;
  bool paused_ = false, restartsOnForeground_ = false;
  plat::NotificationCenter::Token token_ = 0;
};
using MarqueeLabelPtr = std::shared_ptr<MarqueeLabel>;

}  // namespace plat::kits
