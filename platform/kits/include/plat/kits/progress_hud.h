#pragma once
// The progress HUD: a bezel over a view with a spinner, a custom view or only text. A busy HUD
// covers its view and takes its touches; a toast lets touches pass and hides itself after its
// duration. A grace time delays the appearance: a HUD hidden within it never shows. Hiding
// fades out (kFadeDuration) and then removes the HUD from its view.
#include <memory>
#include <string>

#include "plat/dispatch.h"
#include "plat/ui/controls.h"

namespace plat::kits {

enum class HUDMode { Indeterminate, CustomView, Text };

class ProgressHUD : public plat::ui::View {
 public:
  static constexpr double kFadeDuration = 0.3;
  ProgressHUD();
  ~ProgressHUD() override;
  std::string className() const override { return "ProgressHUD"; }
  // initWithView: — sized to the view, not yet added or shown.
  static std::shared_ptr<ProgressHUD> create(const plat::ui::ViewPtr& view);
  // showHUDAddedTo:animated: — added to the view and shown (after the grace time, none by default).
  static std::shared_ptr<ProgressHUD> showHUDAddedTo(const plat::ui::ViewPtr& view, bool animated);
  // A text-only HUD that lets touches pass and hides itself after the duration.
  static std::shared_ptr<ProgressHUD> showToast(const plat::ui::ViewPtr& view, const std::string& text,
                                                double duration = 2.0);
  // hideHUDForView:animated: — the most recently added HUD of the view that is not already
  // hiding; false when there is none.
  static bool hideHUDForView(const plat::ui::ViewPtr& view, bool animated);
  // HUDForView: — the most recently added HUD of the view not hiding, or none.
  static std::shared_ptr<ProgressHUD> HUDForView(const plat::ui::ViewPtr& view);

  // Shows now, or after graceTime when it is set (the HUD must be in a view).
  void showAnimated(bool animated);
  void hideAnimated(bool animated);
  // hideAnimated:afterDelay:
  void hideAnimated(bool animated, double delay);

  HUDMode mode() const { return mode_; }
  void setMode(HUDMode m);
  const plat::ui::ViewPtr& customView() const { return customView_; }
  void setCustomView(plat::ui::ViewPtr v);
  const plat::ui::LabelPtr& label() const { return label_; }
  const plat::ui::LabelPtr& detailsLabel() const { return details_; }
  const plat::ui::ViewPtr& bezelView() const { return bezel_; }
  const std::shared_ptr<plat::ui::ActivityIndicator>& indicator() const { return indicator_; }
  plat::ui::OptColor bezelColor() const { return bezel_->backgroundColor(); }
  void setBezelColor(plat::ui::OptColor c) { bezel_->setBackgroundColor(c); }
  double margin() const { return margin_; }
  void setMargin(double m) { margin_ = m; setNeedsLayout(); }
  plat::ui::Size minSize() const { return minSize_; }
  void setMinSize(plat::ui::Size s) { minSize_ = s; setNeedsLayout(); }
  // The bezel's centre moves by this much from the view's centre.
  plat::ui::Point offset() const { return offset_; }
  void setOffset(plat::ui::Point p) { offset_ = p; setNeedsLayout(); }
  double graceTime() const { return graceTime_; }
  void setGraceTime(double t) { graceTime_ = t; }
  // Once shown, the HUD stays at least this long.
  double minShowTime() const { return minShowTime_; }
  void setMinShowTime(double t) { minShowTime_ = t; }
  bool removeFromSuperViewOnHide() const { return removeOnHide_; }
  void setRemoveFromSuperViewOnHide(bool r) { removeOnHide_ = r; }

  // Visible on screen (past its grace time, not hidden yet).
  bool isShown() const { return shown_; }
  bool isHiding() const { return hiding_; }
  // Seconds until a toast hides itself (0 when it has no timer).
  double remainingLife() const;
  std::string visibleText() const override { return label_->text(); }
  void layoutSubviews() override;

 private:
  void reveal(bool animated);
  void finishHide(bool animated);
  HUDMode mode_ = HUDMode::Indeterminate;
  plat::ui::ViewPtr bezel_, customView_;
  plat::ui::LabelPtr label_, details_;
  std::shared_ptr<plat::ui::ActivityIndicator> indicator_;
  double margin_ = 20, graceTime_ = 0, minShowTime_ = 0, shownAt_ = 0, hideAt_ = -1;
  plat::ui::Size minSize_;
  plat::ui::Point offset_;
  bool removeOnHide_ = true, shown_ = false, hiding_ = false, showAnimated_ = false;
  plat::Cancel graceTimer_, hideTimer_;
};
using ProgressHUDPtr = std::shared_ptr<ProgressHUD>;

}  // namespace plat::kits
