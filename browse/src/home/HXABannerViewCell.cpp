/*
 * Shows one banner slot as a full-size image view, with an optional video player layer over it.
 * Play, pause and stop do nothing unless the cell holds a player and is marked as a video cell,
 * and reuse tears the player down and returns the image view to a visible, empty state.
 */
#include "HXABannerViewCell.h"

#include "plat/context.h"

using namespace plat::ui;

HXABannerViewCell::~HXABannerViewCell() {
  stopVideo();
  if (auto* ctx = plat::Context::currentOrNull()) ctx->notifications().removeObserverOwner(this);
}

void HXABannerViewCell::initWithFrame(Rect frame) {
  CollectionViewCell::initWithFrame(frame);
  setupUI();
}

void HXABannerViewCell::setupUI() {
  imageView_ = ImageView::create(contentView()->bounds());
  imageView_->setContentMode(ContentMode::ScaleAspectFill);
  imageView_->setClipsToBounds(true);
  imageView_->setBackgroundColor(Color::clear());
  imageView_->setAutoresizingMask(Autoresizing::FlexibleWidth | Autoresizing::FlexibleHeight);
  contentView()->addSubview(imageView_);
}

void HXABannerViewCell::layoutSubviews() {
  CollectionViewCell::layoutSubviews();
  const Rect b = contentView()->bounds();
  imageView_->setFrame(b);
  if (playerLayer_) playerLayer_->setFrame(b);
}

void HXABannerViewCell::playVideo() {
  if (!videoPlayer_ || !isVideoCell_) return;
  // An empty layer frame means layout has not run since the layer was attached, so the layer is
  // sized here before playback starts.
  if (playerLayer_ && playerLayer_->frame().isEmpty()) playerLayer_->setFrame(contentView()->bounds());
  videoPlayer_->seekToZero();
  videoPlayer_->play();
}

void HXABannerViewCell::pauseVideo() {
  if (!videoPlayer_ || !isVideoCell_) return;
  videoPlayer_->pause();
}

void HXABannerViewCell::stopVideo() {
  if (!videoPlayer_ || !isVideoCell_) return;
  videoPlayer_->pause();
  videoPlayer_->seekToZero();
}

void HXABannerViewCell::prepareForReuse() {
  CollectionViewCell::prepareForReuse();
  if (videoPlayer_) videoPlayer_->pause();
  videoPlayer_ = nullptr;
  if (playerLayer_) playerLayer_->removeFromSuperlayer();
  playerLayer_ = nullptr;
  imageView_->setImage(nullptr);
  imageView_->setHidden(false);
  imageView_->setAlpha(1);
  // With the flag cleared, play, pause and stop stay no-ops until a new video setup sets it again.
  isVideoCell_ = false;
}
