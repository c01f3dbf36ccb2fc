/*
 * Displays one carousel page, either as an image filling the content view or as a video in a
 * player layer placed over that image. showVideo replaces any earlier player, adds its layer and
 * subscribes the given end, failure and stall handlers to the player's item, with the cell as
 * owner. clearVideo, prepareForReuse and the destructor drop those subscriptions. playVideo,
 * pauseVideo and stopVideo do nothing unless a player is set and setIsVideoCell(true) was called,
 * so both must precede playback.
 */
#include "HXABannerViewCell.h"

#include "plat/context.h"
#include "plat/notification.h"

using namespace plat::ui;

HXABannerViewCell::~HXABannerViewCell() {
  stopVideo();
  // currentOrNull lets teardown skip unsubscribing when no context is current, instead of calling
  // current().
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
  // The mask keeps the image sized to the content view between layout passes too.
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
  // A layer added before any layout can still have an empty frame. It takes the content bounds
  // here so the video is visible.
  if (playerLayer_ && playerLayer_->frame().isEmpty()) playerLayer_->setFrame(contentView()->bounds());
  // Each play starts the video from the beginning.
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

void HXABannerViewCell::showVideo(plat::VideoPlayerPtr player, VideoHandlers handlers) {
  // Runs even when player is null, so a null player leaves the cell with no video and no
  // observers.
  clearVideo();
  if (!player) return;
  videoPlayer_ = std::move(player);
  playerLayer_ = plat::PlayerLayer::playerLayerWithPlayer(videoPlayer_);
  playerLayer_->setVideoGravity(plat::VideoGravity::ResizeAspect);
  playerLayer_->setBackgroundColor(Color::black());
  contentView()->layer().addSublayer(playerLayer_);
  // Forcing layout now runs layoutSubviews, which gives the new layer the content bounds.
  setNeedsLayout();
  layoutIfNeeded();

  auto& nc = plat::Context::current().notifications();
  auto me = std::static_pointer_cast<HXABannerViewCell>(shared_from_this());
  const void* item = videoPlayer_->notificationObject();
  // The reference capture is only used during the three calls below. An empty handler subscribes
  // nothing.
  auto observe = [&](const char* name, std::function<void()> handler) {
    if (!handler) return;
    nc.addObserver(me, name, item, [handler = std::move(handler)](const plat::Notification&) { handler(); });
  };
  observe(plat::kPlayerItemDidPlayToEndTimeNotification, std::move(handlers.ended));
  observe(plat::kPlayerItemFailedToPlayToEndTimeNotification, std::move(handlers.failed));
  observe(plat::kPlayerItemPlaybackStalledNotification, std::move(handlers.stalled));
}

void HXABannerViewCell::clearVideo() {
  if (auto* ctx = plat::Context::currentOrNull()) ctx->notifications().removeObserverOwner(this);
  if (videoPlayer_) videoPlayer_->pause();
  videoPlayer_ = nullptr;
  if (playerLayer_) playerLayer_->removeFromSuperlayer();
  playerLayer_ = nullptr;
}

void HXABannerViewCell::prepareForReuse() {
  CollectionViewCell::prepareForReuse();
  clearVideo();
  imageView_->setImage(nullptr);
  imageView_->setHidden(false);
  imageView_->setAlpha(1);
  // From here until set again, play, pause and stop ignore the cell.
  isVideoCell_ = false;
}
