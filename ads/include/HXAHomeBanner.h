#pragma once
// The ad banner strip above the home feed: a rounded carousel of the creatives the ads manager
// orders for "banner_home" and "banner_add", made when the first non-empty selection arrives
// (at creation, on "ads_info_loaded", after a pull-down's fresh ad configuration) and kept after
// that. The strip stays hidden until then. It scrolls every 8 s while its feed shows; a video
// page plays from its start and holds the carousel until it ends (a video that has not started
// after 8 s, or 8 s after a failure or stall, counts as ended); a tap opens the landing page from
// the host screen and pauses auto-scroll for 8 s. An image creative that fails to load and is
// refused for now (HXAAdsManager::isImageCreativeRefused) leaves the carousel, which starts again
// from its first page; without any page left the strip hides until the next selection.
//
// The strip fills the frame its feed gives it: the carousel sits 8 in from the left and top and
// is as wide as the strip less 16, with a soft shadow under it.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "HXABannerViewCell.h"
#include "plat/kits/carousel.h"
#include "plat/ui/controller.h"
#include "plat/ui/view.h"
#include "plat/video_player.h"

class HXAAdsItemModel;

class HXAHomeBanner : public plat::ui::View, public plat::kits::BannerCarouselDelegate {
 public:
  static constexpr double kAutoScrollDelay = 0.5;
  static constexpr double kBannerAutoScrollInterval = 8.0;
  static constexpr double kBannerVideoPlayDelay = 0.2;
  static constexpr double kBannerVideoWatchdog = 8.0;
  static constexpr double kBannerTapPause = 8.0;
  static constexpr double kBannerVideoFailureWait = 8.0;
  static constexpr std::int64_t kBannerShadowTag = 9999;

  // A strip for the feed shown by `host`, with the creatives selected now.
  static std::shared_ptr<HXAHomeBanner> create(std::weak_ptr<plat::ui::ViewController> host);
  ~HXAHomeBanner() override;
  std::string className() const override { return "HXAHomeBanner"; }

  // The feed showing (true) or gone from view, also to the background (false): auto-scroll
  // comes back 0.5 s after the feed shows unless a video page holds it, and stops at once.
  void setShowing(bool showing);
  bool isShowing() const { return showing_; }
  void loadBannerData();
  // The pull-down always asks the network for the ad configuration.
  void refreshAdsData();
  void setBannerAutoScroll(bool on);
  void bannerVideoDidFinishPlaying();
  void bannerVideoPlaybackFailed();
  void bannerVideoPlaybackStalled();
  void layoutSubviews() override;

  // Carousel reports.
  void carouselDidScrollTo(plat::kits::BannerCarousel&, std::int64_t index) override;
  void carouselDidSelect(plat::kits::BannerCarousel&, std::int64_t index) override;
  void carouselSetupCell(plat::kits::BannerCarousel&, const plat::ui::CollectionViewCellPtr& cell,
                         std::int64_t index) override;

  const std::shared_ptr<plat::kits::BannerCarousel>& bannerView() const { return bannerView_; }
  const std::vector<std::shared_ptr<HXAAdsItemModel>>& bannerAds() const { return bannerAds_; }
  std::int64_t currentBannerIndex() const { return currentBannerIndex_; }
  const std::map<std::int64_t, std::shared_ptr<HXABannerViewCell>>& bannerCells() const { return bannerCells_; }

 private:
  std::shared_ptr<HXAHomeBanner> self();
  // What a video page's cell reports to the strip (weakly held).
  HXABannerViewCell::VideoHandlers bannerVideoHandlers();
  // The page on show is a video that has neither ended nor failed.
  bool isShowingBannerVideo() const;
  void watchBannerVideo(std::int64_t index, const plat::VideoPlayerPtr& player);
  // Takes the image creative at `url` out of the carousel.
  void dropImageCreative(const std::string& url);
  // The feed places the strip again: its height follows whether it shows.
  void relayoutHost();

  std::weak_ptr<plat::ui::ViewController> host_;
  bool showing_ = false;
  std::shared_ptr<plat::kits::BannerCarousel> bannerView_;  // made by the first creatives
  std::vector<std::shared_ptr<HXAAdsItemModel>> bannerAds_;
  std::int64_t currentBannerIndex_ = 0;
  std::map<std::int64_t, std::shared_ptr<HXABannerViewCell>> bannerCells_;
  std::uint64_t bannerVideoWatch_ = 0;
};
