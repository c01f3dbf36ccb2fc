#pragma once
// A page of the home ad banner: an image creative in an image view that fills the cell, or a
// video creative in a player layer (aspect fit, black bars). Every activation of a video starts
// it from the beginning.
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

  bool isVideoCell() const { return isVideoCell_; }
  void setIsVideoCell(bool v) { isVideoCell_ = v; }
  const plat::ui::ImageViewPtr& imageView() const { return imageView_; }
  const plat::VideoPlayerPtr& videoPlayer() const { return videoPlayer_; }
  void setVideoPlayer(plat::VideoPlayerPtr p) { videoPlayer_ = std::move(p); }
  const plat::PlayerLayerPtr& playerLayer() const { return playerLayer_; }
  void setPlayerLayer(plat::PlayerLayerPtr l) { playerLayer_ = std::move(l); }

 private:
  bool isVideoCell_ = false;
  plat::ui::ImageViewPtr imageView_;
  plat::VideoPlayerPtr videoPlayer_;
  plat::PlayerLayerPtr playerLayer_;
};
