#pragma once
// Theme-aware dialogs, busy indicator and list refresh controls on the platform kits.
#include <memory>
#include <optional>
#include <string>

#include "plat/kits/alert_sheet.h"
#include "plat/kits/progress_hud.h"
#include "plat/kits/refresh.h"
#include "plat/ui/controls.h"

// Alert and action-sheet configurations in the current theme's colours (read at the call; a
// sheet already made keeps its colours). The caller adds its actions and shows it.
class HXAAlert {
 public:
  // alertWithDarkMode:content: — none shows the empty text.
  static plat::kits::AlertSheetPtr alertWithDarkMode(const std::optional<std::string>& title,
                                                     const std::optional<std::string>& content);
  static plat::kits::AlertSheetPtr actionsheetWithDarkMode();
};

// The busy indicator: a HUD over the whole view, shown at once with a fade, that takes its
// touches, with the bundle image "icon_t_loading" turning once a second, else the "lottie_dot"
// animation, else the spinner.
class HXAProgressHUD {
 public:
  static constexpr const char* kRotationKey = "rotationAnimation";

  // showLottieHUDAddedTo:animated: — the flag is not used.
  static plat::kits::ProgressHUDPtr showLottieHUDAddedToAnimated(const plat::ui::ViewPtr& view, bool animated);
  static plat::kits::ProgressHUDPtr showLottieHUDAddedTo(const plat::ui::ViewPtr& view);
  // showLottieHUDAddedTo:withText: — an empty text shows no text line.
  static plat::kits::ProgressHUDPtr showLottieHUDAddedToWithText(const plat::ui::ViewPtr& view,
                                                                 const std::string& text);
  // showLottieHUDAddedTo:withText:hideAfterDelay:
  static plat::kits::ProgressHUDPtr showLottieHUDAddedToWithTextHideAfterDelay(const plat::ui::ViewPtr& view,
                                                                              const std::string& text, double delay);
  // The turning image view, or none when the bundle has no "icon_t_loading".
  static plat::ui::ImageViewPtr createRotatingLoadingImageView();
  // "lottie_dot" as the HUD's centre piece, or the HUD's own spinner without it.
  static void setupLottieAnimationForHUD(const plat::kits::ProgressHUDPtr& hud);
};

// The lists' pull-down header: fades in with the pull, no last-update line, light grey texts
// and the bundle's "refresh_arrow" drawn in its own colours.
class HXARefreshNormalHeader : public plat::kits::RefreshHeader {
 public:
  std::string className() const override { return "HXARefreshNormalHeader"; }
  static std::shared_ptr<HXARefreshNormalHeader> create(Callback callback = nullptr);
  static std::shared_ptr<HXARefreshNormalHeader> create(const std::shared_ptr<plat::Object>& target, Callback action);
  void layoutSubviews() override;

 private:
  void prepare();
  plat::ui::ImagePtr arrowImage_;
};

// The lists' load-more footer with its state titles in light grey.
class HXARefreshNormalFooter : public plat::kits::RefreshFooter {
 public:
  std::string className() const override { return "HXARefreshNormalFooter"; }
  static std::shared_ptr<HXARefreshNormalFooter> create(Callback callback = nullptr);
  static std::shared_ptr<HXARefreshNormalFooter> create(const std::shared_ptr<plat::Object>& target, Callback action);

 private:
  void prepare();
};
