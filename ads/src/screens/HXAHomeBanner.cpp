/*
 * Hosts a rounded, shadowed banner carousel of ads and drives it through the carousel delegate
 * callbacks. create registers for the ads-loaded notification and loads at once. loadBannerData
 * builds the carousel on first use, or only swaps its URLs later, and then asks the host to lay
 * out again. Setup of each cell loads an image or gives it a video player, and bannerCells_ maps
 * each page index to the cell last set up for it. Video pages switch auto-scroll off. Their end,
 * failure, stall or the watchdog then calls bannerVideoDidFinishPlaying, which moves to the next
 * page and turns auto-scroll on again after kAutoScrollDelay.
 */
#include "HXAHomeBanner.h"

#include "HXAAdCreativeImage.h"
#include "HXAAdLanding.h"
#include "HXAAdVideo.h"
#include "HXAAdsManager.h"
#include "HXAAdsModels.h"
#include "HXAApiKeyManager.h"
#include "HXARequestTool.h"
#include "HXAThemeManager.h"
#include "HXAUIHelpers.h"
#include "MyColor.h"
#include "plat/context.h"
#include "plat/json.h"
#include "plat/ui/window.h"

using namespace plat::ui;

namespace {

constexpr const char* kAdsInfoLoadedNotification = "ads_info_loaded";
constexpr const char* kBannerShowType = "banner";
constexpr const char* kBannerPlaceholderHex = "#E7EEF8";
constexpr const char* kBannerDarkHex = "#2C2C2E";
constexpr std::int64_t kAdsInfoApiKey = 6000;

// A missing value becomes an empty string, so a missing type matches neither "image" nor "video".
std::string itemText(const std::optional<std::string>& v) { return v.value_or(std::string()); }

plat::Queue& mainQueue() { return plat::Context::current().dispatcher().main(); }

}  // namespace

std::shared_ptr<HXAHomeBanner> HXAHomeBanner::create(std::weak_ptr<ViewController> host) {
  auto banner = std::make_shared<HXAHomeBanner>();
  banner->host_ = std::move(host);
  // Stays hidden until loadBannerData finds at least one ad.
  banner->setHidden(true);
  // The observer holds the banner weakly and moves the reload onto the main queue. A banner
  // already destroyed by then is skipped.
  std::weak_ptr<HXAHomeBanner> weak = banner;
  plat::Context::current().notifications().addObserver(
      banner, kAdsInfoLoadedNotification, nullptr, [weak](const plat::Notification&) {
        mainQueue().async([weak] {
          if (auto s = weak.lock()) s->loadBannerData();
        });
      });
  banner->loadBannerData();
  return banner;
}

HXAHomeBanner::~HXAHomeBanner() {
  // Video cells are halted so their players are paused and rewound before the banner goes away.
  for (auto& [index, cell] : bannerCells_)
    if (cell && cell->isVideoCell()) cell->stopVideo();
  if (auto* ctx = plat::Context::currentOrNull()) ctx->notifications().removeObserverOwner(this);
}

std::shared_ptr<HXAHomeBanner> HXAHomeBanner::self() {
  // Valid only for an instance owned by a shared_ptr, as create makes.
  return std::static_pointer_cast<HXAHomeBanner>(shared_from_this());
}

void HXAHomeBanner::setShowing(bool showing) {
  showing_ = showing;
  if (!showing) {
    setBannerAutoScroll(false);
    return;
  }
  auto me = self();
  // A video page on show holds the carousel until its end, which switches auto-scroll on again.
  mainQueue().after(kAutoScrollDelay, [me] {
    // Whether a video page is on show is judged when the delay ends, not when showing is set.
    if (!me->isShowingBannerVideo()) me->setBannerAutoScroll(true);
  });
}

void HXAHomeBanner::layoutSubviews() {
  View::layoutSubviews();
  if (!bannerView_ || bounds().width() <= 0) return;
  // Insets of 8 on each side and 8 at the top only. For example, bounds 375 x 100 give a carousel
  // frame of {8, 8, 359, 92}.
  const double width = bounds().width() - 16, height = bounds().height() - 8;
  bannerView_->setFrame({8, 8, width, height});
  // The shadow view copies the carousel frame. Its explicit shadow path uses the same 12-point
  // radius as the carousel corners.
  if (auto shadow = viewWithTag(kBannerShadowTag)) {
    shadow->setFrame(bannerView_->frame());
    shadow->layer().setShadowPath(Path::roundedRect({0, 0, width, height}, 12));
  }
}

void HXAHomeBanner::loadBannerData() {
  auto ads = HXAAdsManager::sharedManager()->getBannerAds({"banner_home", "banner_add"});
  // An empty selection changes nothing: a carousel keeps its pages.
  if (ads.empty()) return;
  bannerAds_ = ads;
  std::vector<std::string> urls;
  urls.reserve(bannerAds_.size());
  // A null item still gets an empty URL, so page indexes stay equal to bannerAds_ indexes.
  for (const auto& item : bannerAds_) urls.push_back(item ? itemText(item->creative_url) : std::string());
  // Page dots appear only with two or more pages.
  const bool dots = bannerAds_.size() > 1;
  if (bannerView_) {
    bannerView_->setImageURLStrings(urls);
    bannerView_->setShowPageControl(dots);
    setHidden(false);
  } else {
    const bool dark = HXAThemeManager::sharedManager()->isDarkMode();
    const double width = bounds().width() - 16;
    // The placeholder keeps a 12:3 ratio. For example, a width of 359 gives a height of 89.75.
    Size placeholderSize{width, width * 3 / 12};
    if (width <= 0) {
      // Before the first layout: the screen's width stands in.
      const double w = plat::Context::current().profile().width - 24;
      placeholderSize = {w, w * 3 / 12};
    }
    auto placeholder = ImageHelper::imageWithColor(colorFromHexString(kBannerPlaceholderHex), placeholderSize);
    auto me = self();
    bannerView_ = plat::kits::BannerCarousel::create(
        {8, 8, placeholderSize.width, placeholderSize.height},
        std::static_pointer_cast<plat::kits::BannerCarouselDelegate>(me), placeholder);
    // Cells must be HXABannerViewCell, since carouselSetupCell ignores any other cell type.
    bannerView_->setCellClass<HXABannerViewCell>();
    bannerView_->setImageURLStrings(urls);
    bannerView_->setBackgroundColor(dark ? colorFromHexString(kBannerDarkHex) : Color::whiteColor());
    bannerView_->layer().setCornerRadius(12);
    bannerView_->setClipsToBounds(true);
    bannerView_->setAutoScrollTimeInterval(kBannerAutoScrollInterval);
    bannerView_->pageControl()->currentPageIndicatorTintColor = Color::lightGray();
    bannerView_->pageControl()->pageIndicatorTintColor = Color::white(0.8, 0.3);
    bannerView_->pageControl()->animatesPageChange = true;
    bannerView_->setShowPageControl(dots);

    auto shadow = View::create();
    shadow->setBackgroundColor(Color::clear());
    shadow->layer().setShadowColor(Color::black());
    shadow->layer().setShadowOffset({0, 4});
    shadow->layer().setShadowRadius(12);
    shadow->layer().setShadowOpacity(0.1);
    shadow->setTag(kBannerShadowTag);
    // Index 0 puts the shadow behind the carousel added next. layoutSubviews finds it again by its
    // tag.
    insertSubview(shadow, 0);
    addSubview(bannerView_);
    setHidden(false);
  }
  // The banner may have changed from hidden to shown, so the host lays out again.
  relayoutHost();
}

void HXAHomeBanner::relayoutHost() {
  // A host whose view is not loaded is left alone, so this never forces its view to load.
  if (auto host = host_.lock(); host && host->isViewLoaded()) host->view()->setNeedsLayout();
}

void HXAHomeBanner::dropImageCreative(const std::string& url) {
  const auto before = bannerAds_.size();
  // Only image items with exactly this URL go. A video with the same URL stays.
  std::erase_if(bannerAds_, [&url](const std::shared_ptr<HXAAdsItemModel>& item) {
    return item && itemText(item->creative_type) == "image" && itemText(item->creative_url) == url;
  });
  // Nothing was removed, or there is no carousel, so the pages stay as they are.
  if (!bannerView_ || bannerAds_.size() == before) return;
  for (auto& [index, cell] : bannerCells_)
    if (cell && cell->isVideoCell()) cell->stopVideo();
  // Indexes shift after a removal, so the old index-to-cell map and the current page are reset.
  // Cells are registered again as the carousel sets them up.
  bannerCells_.clear();
  currentBannerIndex_ = 0;
  std::vector<std::string> urls;
  for (const auto& item : bannerAds_) urls.push_back(item ? itemText(item->creative_url) : std::string());
  bannerView_->setImageURLStrings(urls);
  bannerView_->setShowPageControl(bannerAds_.size() > 1);
  // With the last page gone, the banner hides and stops scrolling.
  if (bannerAds_.empty()) {
    setBannerAutoScroll(false);
    setHidden(true);
  }
  relayoutHost();
}

void HXAHomeBanner::refreshAdsData() {
  // The pull-down always asks the network: the cache time of the ad configuration goes first.
  HXAApiKeyManager::invalidateCacheForApiKey(kAdsInfoApiKey, plat::Json::object());
  std::weak_ptr<HXAHomeBanner> weak = self();
  HXARequestTool::issueGetAdsInfo(
      [weak](plat::ObjectPtr model) {
        // A result that is not an HXAAdsInfoModel is ignored, leaving the cache and the banner
        // unchanged.
        auto info = std::dynamic_pointer_cast<HXAAdsInfoModel>(model);
        if (!info) return;
        auto manager = HXAAdsManager::sharedManager();
        manager->saveAdsCache(info);
        manager->preloadAds();
        // The reload runs on the main queue, and only if the banner still exists.
        mainQueue().async([weak] {
          if (auto s = weak.lock()) s->loadBannerData();
        });
      },
      nullptr, nullptr);
}

void HXAHomeBanner::setBannerAutoScroll(bool on) {
  if (bannerView_) bannerView_->setAutoScroll(on);
}

HXABannerViewCell::VideoHandlers HXAHomeBanner::bannerVideoHandlers() {
  // Every handler holds the banner weakly, so the cell's observers never keep it alive.
  std::weak_ptr<HXAHomeBanner> weak = self();
  HXABannerViewCell::VideoHandlers handlers;
  handlers.ended = [weak] {
    if (auto s = weak.lock()) s->bannerVideoDidFinishPlaying();
  };
  handlers.failed = [weak] {
    if (auto s = weak.lock()) s->bannerVideoPlaybackFailed();
  };
  handlers.stalled = [weak] {
    if (auto s = weak.lock()) s->bannerVideoPlaybackStalled();
  };
  return handlers;
}

bool HXAHomeBanner::isShowingBannerVideo() const {
  // An index outside the list, such as one left after pages were dropped, counts as no video.
  if (currentBannerIndex_ < 0 || currentBannerIndex_ >= static_cast<std::int64_t>(bannerAds_.size())) return false;
  const auto& item = bannerAds_[static_cast<std::size_t>(currentBannerIndex_)];
  if (!item || itemText(item->creative_type) != "video") return false;
  auto it = bannerCells_.find(currentBannerIndex_);
  // Also requires that a cell is registered for this index and is marked as a video cell.
  if (it == bannerCells_.end() || !it->second || !it->second->isVideoCell()) return false;
  const auto& player = it->second->videoPlayer();
  // True while the player exists and has neither ended nor failed.
  return player && !player->hasEnded() && !player->hasFailed();
}

// A video that has neither started nor moved 8 s after it was set playing counts as ended, and so
// does one that has shown no picture by then (its page would stay black however its time runs:
// a stream whose picture cannot be decoded may play on without end). Every
// activation of a video page has its check (a page whose cell was made before it showed would
// otherwise hold the carousel for good); only the newest check acts, and only while its page is
// still the one shown, so one video never moves the carousel twice.
void HXAHomeBanner::watchBannerVideo(std::int64_t index, const plat::VideoPlayerPtr& player) {
  if (!player) return;
  // Each call raises the counter, so an earlier pending check finds its number stale and does
  // nothing.
  const std::uint64_t watch = ++bannerVideoWatch_;
  auto me = self();
  // The check keeps the strip, not the player: a page set up again meanwhile has let it go.
  std::weak_ptr<plat::VideoPlayer> weakPlayer = player;
  mainQueue().after(kBannerVideoWatchdog, [me, weakPlayer, index, watch] {
    if (watch != me->bannerVideoWatch_ || index != me->currentBannerIndex_) return;
    auto player = weakPlayer.lock();
    if (!player) return;
    // Zero rate with zero time means playback never began.
    const bool stillAtStart = player->rate() == 0 && player->currentTime() == 0;
    if (stillAtStart || !player->currentFrame()) me->bannerVideoDidFinishPlaying();
  });
}

void HXAHomeBanner::carouselSetupCell(plat::kits::BannerCarousel& carousel, const CollectionViewCellPtr& cell,
                                      std::int64_t index) {
  // Callbacks from another carousel, or for an index outside bannerAds_, are ignored.
  if (&carousel != bannerView_.get() || index < 0 || index >= static_cast<std::int64_t>(bannerAds_.size())) return;
  auto banner = std::dynamic_pointer_cast<HXABannerViewCell>(cell);
  if (!banner) return;
  // The map keeps the newest cell set up for this index, replacing any earlier one.
  bannerCells_[index] = banner;
  // A cell set up again lets go of its earlier video first, whatever it shows now.
  banner->clearVideo();
  const auto& item = bannerAds_[static_cast<std::size_t>(index)];
  if (!item) return;
  const std::string type = itemText(item->creative_type);
  const std::string url = itemText(item->creative_url);
  if (type == "image") {
    banner->setIsVideoCell(false);
    banner->imageView()->setHidden(false);
    std::weak_ptr<HXAHomeBanner> weak = self();
    // The callback acts only on failure. The creative is dropped only when the manager reports its
    // URL as refused.
    HXAAdCreativeImage::load(banner->imageView(), url, [weak, url](bool loaded) {
      if (loaded) return;
      // The slot goes on with its other creatives rather than asking for this one at every turn.
      auto me = weak.lock();
      if (me && HXAAdsManager::sharedManager()->isImageCreativeRefused(url)) me->dropImageCreative(url);
    });
  } else if (type == "video") {
    banner->setIsVideoCell(true);
    // Any pending image load is cancelled so it cannot fill the hidden image view.
    HXAAdCreativeImage::cancel(banner->imageView().get());
    banner->imageView()->setHidden(true);
    banner->imageView()->setImage(nullptr);
    banner->imageView()->setAlpha(0);
    auto player = HXAAdVideo::playerForCreative(url);
    if (item->muted) player->setMuted(true);
    banner->showVideo(player, bannerVideoHandlers());
    // Only the page on show starts playing. Other video pages wait for carouselDidScrollTo.
    if (index == currentBannerIndex_) {
      auto me = self();
      std::weak_ptr<HXABannerViewCell> weakCell = banner;
      // The page on show is a video: like a page the carousel settles on, it holds the
      // carousel until its end (the first page is shown without a settle report).
      mainQueue().after(kBannerVideoPlayDelay, [me, weakCell, index] {
        auto cell = weakCell.lock();
        if (!cell) return;
        cell->playVideo();
        // Auto-scroll goes off only if the page is still the one shown when the delay ends.
        if (index == me->currentBannerIndex_) me->setBannerAutoScroll(false);
      });
      watchBannerVideo(index, player);
    }
  }
}

void HXAHomeBanner::carouselDidScrollTo(plat::kits::BannerCarousel& carousel, std::int64_t index) {
  if (&carousel != bannerView_.get() || index < 0 || index >= static_cast<std::int64_t>(bannerAds_.size())) return;
  const auto& item = bannerAds_[static_cast<std::size_t>(index)];
  // Each call records an impression, including repeated reports for the same page.
  HXAAdsManager::sharedManager()->recordAdShown(kBannerShowType, item);
  if (index != currentBannerIndex_) {
    auto old = bannerCells_.find(currentBannerIndex_);
    // Leaving a video page pauses its video, without rewinding it.
    if (old != bannerCells_.end() && old->second && old->second->isVideoCell()) old->second->pauseVideo();
  }
  currentBannerIndex_ = index;
  const std::string type = item ? itemText(item->creative_type) : std::string();
  if (type == "video") {
    auto it = bannerCells_.find(index);
    if (it != bannerCells_.end() && it->second && it->second->isVideoCell()) {
      it->second->playVideo();
      watchBannerVideo(index, it->second->videoPlayer());
      // The video's end moves the carousel on.
      bannerView_->setAutoScroll(false);
    }
  } else if (type == "image") {
    // Auto-scroll comes back on an image page only when there is another page to move to.
    if (!bannerView_->autoScroll() && bannerAds_.size() > 1) bannerView_->setAutoScroll(true);
  }
}

void HXAHomeBanner::carouselDidSelect(plat::kits::BannerCarousel& carousel, std::int64_t index) {
  if (&carousel != bannerView_.get() || index < 0 || index >= static_cast<std::int64_t>(bannerAds_.size())) return;
  const auto& item = bannerAds_[static_cast<std::size_t>(index)];
  HXAAdsManager::sharedManager()->recordAdClicked(kBannerShowType, item);
  auto it = bannerCells_.find(index);
  // A tap pauses the video and auto-scroll. After kBannerTapPause, auto-scroll turns on again
  // whatever page is then shown.
  if (it != bannerCells_.end() && it->second && it->second->isVideoCell()) it->second->pauseVideo();
  bannerView_->setAutoScroll(false);
  auto me = self();
  mainQueue().after(kBannerTapPause, [me] { me->setBannerAutoScroll(true); });
  // The landing opens over the host, which may be null if the host is gone.
  if (item) HXAAdLanding::open(itemText(item->landing_url), itemText(item->landing_target), host_.lock());
}

void HXAHomeBanner::bannerVideoDidFinishPlaying() {
  // With a single page there is nothing to advance to, and auto-scroll is left as it is.
  if (!bannerView_ || bannerAds_.size() <= 1) return;
  bannerView_->setAutoScroll(false);
  // While hidden, auto-scroll stays off until setShowing(true) turns it on again.
  if (!showing_) return;
  const auto n = static_cast<std::int64_t>(bannerAds_.size());
  // Wraps around: on 3 pages, index 2 moves to (2 + 1) % 3 = 0.
  bannerView_->scrollToIndex((currentBannerIndex_ + 1) % n);
  auto me = self();
  mainQueue().after(kAutoScrollDelay, [me] { me->setBannerAutoScroll(true); });
}

void HXAHomeBanner::bannerVideoPlaybackFailed() {
  auto me = self();
  // Failure waits kBannerVideoFailureWait and is then treated as an end. The strong capture keeps
  // the banner alive until then.
  mainQueue().after(kBannerVideoFailureWait, [me] { me->bannerVideoDidFinishPlaying(); });
}

void HXAHomeBanner::bannerVideoPlaybackStalled() {
  auto me = self();
  // A stall is handled like a failure: after the same wait, the carousel moves on.
  mainQueue().after(kBannerVideoFailureWait, [me] { me->bannerVideoDidFinishPlaying(); });
}
