#pragma once
// The auto-scrolling (marquee) label: a text wider than the label runs sideways at scrollSpeed
// points per second and comes round again after kTrailingBuffer points (a second copy follows
// the first, so the run is continuous), faded over fadeLength points at the left and right
// edges; a text that fits stays still (aligned as asked). The run is a repeating linear
// animation of the text's frame, so the host draws it at the rate it moves and not at all while
// it is hidden or paused. restartLabel starts the run from the beginning, as a new text does;
// with restartsOnForeground the label does that when the application comes back to the
// foreground.
#include <memory>
#include <string>

#include "plat/notification.h"
#include "plat/ui/controls.h"
#include "plat/ui/layer.h"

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
  void setFont(plat::ui::Font f);
  plat::ui::Font font() const { return label_->font(); }
  void setTextColor(plat::ui::Color c);
  plat::ui::Color textColor() const { return label_->textColor(); }
  // Where a text that fits stands (a running text starts at the left edge).
  void setTextAlignment(plat::ui::TextAlignment a);
  plat::ui::TextAlignment textAlignment() const { return alignment_; }
  double scrollSpeed() const { return speed_; }
  void setScrollSpeed(double s);
  double fadeLength() const { return fade_; }
  void setFadeLength(double f);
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
  // The text is wider than the (non-empty) label.
  bool wider() const;
  // Lays the text out for the bounds and starts, keeps or stops the run; `restart` starts it
  // from the beginning.
  void arrange(bool restart);

  // The run: the text and, while it goes round, its copy after the trailing buffer.
  plat::ui::ViewPtr run_;
  plat::ui::LabelPtr label_, copy_;
  // What shows of a running text: faded at the sides, or cut there without a fade length.
  std::shared_ptr<plat::ui::GradientLayer> fadeMask_;
  plat::ui::LayerPtr clipMask_;
  plat::ui::TextAlignment alignment_ = plat::ui::TextAlignment::Natural;
  double speed_ = 30, fade_ = 10, pausedAt_ = 0;
  bool paused_ = false, restartsOnForeground_ = false;
  plat::NotificationCenter::Token token_ = 0;
};
using MarqueeLabelPtr = std::shared_ptr<MarqueeLabel>;

}  // namespace plat::kits
