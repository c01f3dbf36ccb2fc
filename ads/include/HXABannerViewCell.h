#pragma once
// A page of the home ad banner: an image creative in an image view that fills the cell, or a
// video creative in a player layer (aspect fit, black bars). Every activation of a video starts
// it from the beginning.
//
// The cell owns what a video page holds: the player (and so its output), its layer, and the
// observations of the player's end, failure and stall. Set up again or reused, the cell lets go
// of all of them, so neither players nor observations pile up while the carousel cycles.
#include <functional>
#include <memory>
#include <string>

#include "plat/ui/collection_view.h"
#include "plat/ui/controls.h"
#include "plat/video_player.h"

class HXABannerViewCell : public plat::ui::CollectionViewCell {
 public:
  ~HXABannerViewCell() override;
  std::string className() const override { return "HXABannerViewCell"; }

  void initWithFrame(plat::ui::Rect frame) override;
  void setupUI();
  void layoutSubviews() override;
  void playVideo();
  void pauseVideo();
  void stopVideo();
  void prepareForReuse() override;

  // What the page's owner hears of its video (each may be empty).
  struct VideoHandlers {
    std::function<void()> ended, failed, stalled;
  };
  // Shows a video: the player in a new layer over the content, its notifications observed.
  void showVideo(plat::VideoPlayerPtr player, VideoHandlers handlers);
  // Lets go of the video page's player, layer and observations (nothing when there is none).
  void clearVideo();

  bool isVideoCell() const { return isVideoCell_; }
  void setIsVideoCell(bool v) { isVideoCell_ = v; }
  const plat::ui::ImageViewPtr& imageView() const { return imageView_; }
  const plat::VideoPlayerPtr& videoPlayer() const { return videoPlayer_; }
  const plat::PlayerLayerPtr& playerLayer() const { return playerLayer_; }

 private:
  bool isVideoCell_ = false;
  plat::ui::ImageViewPtr imageView_;
  plat::VideoPlayerPtr videoPlayer_;
  plat::PlayerLayerPtr playerLayer_;
};
