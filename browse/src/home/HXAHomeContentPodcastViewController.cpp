#include "HXAHomeContentPodcastViewController.h"

#include "HXAAdCreativeImage.h"
#include "HXAAdLanding.h"
#include "HXAAdVideo.h"
#include "HXAAdsModels.h"
#include "HXAAdsManager.h"
#include "HXAApiKeyManager.h"
#include "HXALocalizationManager.h"
#include "HXAUIHelpers.h"
#include "MyColor.h"
#include "plat/strings.h"
#include "HXAPodcastRankLists.h"
#include "HXARequestTool.h"
#include "HXAThemeManager.h"
#include "HXAPalette.h"
#include "plat/context.h"
#include "plat/json.h"
#include "plat/ui/window.h"

using namespace plat::ui;
using plat::Json;

namespace {

constexpr const char* kAdsInfoLoadedNotification = "ads_info_loaded";
constexpr const char* kBannerShowType = "banner";
constexpr const char* kBannerPlaceholderHex = "#E7EEF8";
constexpr const char* kBannerDarkHex = "#2C2C2E";
constexpr const char* kBannerContainerDarkHex = "#1C1C1E";
constexpr const char* kBannerContainerLightHex = "#F7F9FB";
constexpr std::int64_t kAdsInfoApiKey = 6000;

std::string itemText(const std::optional<std::string>& v) { return v.value_or(std::string()); }

Color bannerContainerColor() {
  return colorFromHexString(HXAThemeManager::sharedManager()->isDarkMode() ? kBannerContainerDarkHex
                                                                           : kBannerContainerLightHex);
}

plat::Queue& mainQueue() { return plat::Context::current().dispatcher().main(); }

}  // namespace

HXAHomeContentPodcastViewController::~HXAHomeContentPodcastViewController() {
  refreshDebounceBlock_.cancel();
  for (auto& [index, cell] : bannerCells_)
    if (cell && cell->isVideoCell()) cell->stopVideo();
  if (auto* ctx = plat::Context::currentOrNull()) ctx->notifications().removeObserverOwner(this);
}

std::shared_ptr<HXAHomeContentPodcastViewController> HXAHomeContentPodcastViewController::self() {
  return std::static_pointer_cast<HXAHomeContentPodcastViewController>(shared_from_this());
}

void HXAHomeContentPodcastViewController::viewDidLoad() {
  HXAHomeContentSubViewController::viewDidLoad();
  setupBannerContainer();
  setupTabPageView();
  loadBannerData();
  loadRankData();

  std::weak_ptr<HXAHomeContentPodcastViewController> weak = self();
  auto& nc = plat::Context::current().notifications();
  nc.addObserver(self(), kAdsInfoLoadedNotification, nullptr, [weak](const plat::Notification&) {
    mainQueue().async([weak] {
      if (auto s = weak.lock()) s->loadBannerData();
    });
  });
  nc.addObserver(self(), kApplicationDidEnterBackground, nullptr, [weak](const plat::Notification&) {
    if (auto s = weak.lock()) s->applicationDidEnterBackground();
  });
}

void HXAHomeContentPodcastViewController::setupTabPageView() {
  const bool dark = HXAThemeManager::sharedManager()->isDarkMode();
  std::vector<std::string> titles;
  for (const char* key : podcast_lists::kTitleKeys) titles.push_back(HXALocalized(key));

  plat::kits::PageTitleConfig config;
  config.titleFont = Font::system(15);
  config.titleSelectedFont = Font::bold(15);
  // Chosen once, here: later theme switches keep them.
  config.titleColor = palette::kTextSecondary.color(dark);
  config.titleSelectedColor = palette::kAccent.color(dark);
  config.indicatorStyle = plat::kits::IndicatorStyle::Default;
  config.indicatorColor = palette::kAccent.color(dark);
  config.indicatorHeight = 2.5;
  config.indicatorAdditionalWidth = 0;
  config.showBottomSeparator = false;
  auto me = self();
  tabTitleView_ = plat::kits::PageTitleView::create(
      {}, std::static_pointer_cast<plat::kits::PageTitleViewDelegate>(me), titles, config);
  tabTitleView_->setBackgroundColor(palette::kPage.color(dark));
  view()->addSubview(tabTitleView_);

  std::weak_ptr<HXAHomeContentPodcastViewController> weak = me;
  std::vector<ViewControllerPtr> children;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    auto tab = HXAPodcastTabViewController::create();
    tab->setTabName(titles[i]);
    tab->setOnPullToRefresh([weak] {
      if (auto s = weak.lock()) {
        s->refreshCurrentTab();
        s->refreshAdsData();
      }
    });
    tabVCs_.push_back(tab);
    children.push_back(tab);
  }
  pageContentView_ = plat::kits::PageContentView::create(
      {}, me, children, std::static_pointer_cast<plat::kits::PageContentViewDelegate>(me));
  pageContentView_->setBackgroundColor(palette::kPage.color(dark));
  view()->addSubview(pageContentView_);
}

void HXAHomeContentPodcastViewController::viewWillLayoutSubviews() {
  HXAHomeContentSubViewController::viewWillLayoutSubviews();
  const Rect b = view()->bounds();
  // The banner geometry first: the strip's height is where the sub-tab bar begins.
  bannerWidth_ = b.width() - 16;
  bannerHeight_ = bannerWidth_ * 3 / 12;
  if (bannerView_) {
    bannerContainerView_->setFrame({0, 0, b.width(), bannerHeight_ + 8});
    bannerView_->setFrame({8, 8, bannerWidth_, bannerHeight_});
  } else {
    bannerContainerView_->setFrame({});
  }
  if (bannerView_) {
    if (auto shadow = bannerContainerView_->viewWithTag(kBannerShadowTag)) {
      shadow->setFrame(bannerView_->frame());
      shadow->layer().setShadowPath(plat::ui::Path::roundedRect({0, 0, bannerWidth_, bannerHeight_}, 12));
    }
  }
  const double y = bannerContainerView_->frame().height();
  tabTitleView_->setFrame({0, y, b.width(), kTitleBarHeight});
  pageContentView_->setFrame({0, y + kTitleBarHeight, b.width(), b.height() - y - kTitleBarHeight});
}

void HXAHomeContentPodcastViewController::viewDidAppear(bool animated) {
  HXAHomeContentSubViewController::viewDidAppear(animated);
  isViewAppear_ = true;
  auto me = self();
  // A video page on show holds the carousel until its end, which switches auto-scroll on again.
  mainQueue().after(kAutoScrollDelay, [me] {
    if (!me->isShowingBannerVideo()) me->setBannerAutoScroll(true);
  });
  refreshDebounceBlock_.cancel();
  std::weak_ptr<HXAHomeContentPodcastViewController> weak = me;
  refreshDebounceBlock_ = mainQueue().after(kRefreshDelay, [weak] {
    auto s = weak.lock();
    if (!s) return;
    s->refreshDebounceBlock_ = plat::Cancel();
    if (s->isLoadingNovel_ || s->isLoadingPingshu_) return;
    s->refreshCurrentTab();
  });
}

void HXAHomeContentPodcastViewController::viewDidDisappear(bool animated) {
  HXAHomeContentSubViewController::viewDidDisappear(animated);
  isViewAppear_ = false;
  setBannerAutoScroll(false);
  refreshDebounceBlock_.cancel();
  refreshDebounceBlock_ = plat::Cancel();
}

void HXAHomeContentPodcastViewController::applicationDidEnterBackground() {
  isViewAppear_ = false;
  setBannerAutoScroll(false);
}

// ---- loading ----

void HXAHomeContentPodcastViewController::loadRankData() {
  if (!isInitialLoadDone_)
    for (const auto& tab : tabVCs_) tab->showSkeletonLoading();
  loadNovelData();
  loadPingshuData();
}

void HXAHomeContentPodcastViewController::loadNovelData() {
  loadRank(&HXAHomeContentPodcastViewController::isLoadingNovel_, &HXARequestTool::issueGetRankRecommendNovel,
           &HXAHomeContentPodcastViewController::handleNovelData,
           &HXAHomeContentPodcastViewController::endRefreshingForNovelTabs);
}

void HXAHomeContentPodcastViewController::loadPingshuData() {
  loadRank(&HXAHomeContentPodcastViewController::isLoadingPingshu_, &HXARequestTool::issueGetRankRecommendPingshu,
           &HXAHomeContentPodcastViewController::handlePingshuData,
           &HXAHomeContentPodcastViewController::endRefreshingForPingshuTab);
}

// One rank API: a fresh answer is always applied (and ends the use of cached ones for lists that
// show albums), a cached one before the first fresh answer of either API and, after it, to every
// sub-tab of that API that still shows no albums; every outcome clears the loading flag and ends
// the headers of that API's sub-tabs; a failure shows the pipeline's message.
//
// Within the cache rule the pipeline answers a repeated request from the response cache only, so
// a page made after the answer was fetched (the home tab made again after a login or a guest
// entry, whose warm-up fetched the lists) can only get that answer as a cached one. Were cached
// answers dropped once a fresh answer of the other API had arrived first, its lists would wait
// on skeletons until the rule ran out.
void HXAHomeContentPodcastViewController::loadRank(bool HXAHomeContentPodcastViewController::*loading,
                                                   RankRequest issue, AnswerHandler handle,
                                                   void (HXAHomeContentPodcastViewController::*endRefreshing)()) {
  if (this->*loading) return;
  this->*loading = true;
  auto me = self();
  const bool novel = handle == &HXAHomeContentPodcastViewController::handleNovelData;
  issue(
      [me, loading, handle, endRefreshing](std::shared_ptr<const Json> answer) {
        me->isInitialLoadDone_ = true;
        ((*me).*handle)(std::move(answer), true);
        (*me).*loading = false;
        ((*me).*endRefreshing)();
      },
      [me, loading, handle, endRefreshing, novel](std::shared_ptr<const Json> answer) {
        if (!me->isInitialLoadDone_) ((*me).*handle)(std::move(answer), false);
        else me->fillEmptyTabs(std::move(answer), novel);
        (*me).*loading = false;
        ((*me).*endRefreshing)();
      },
      [me, loading, endRefreshing](const std::string& message, const std::string&) {
        (*me).*loading = false;
        ((*me).*endRefreshing)();
        me->showMsg(message);
      });
}

void HXAHomeContentPodcastViewController::refreshCurrentTab() {
  // Clearing the flag first lets a refresh go out even while a request of that API is in flight.
  if (currentTabIndex_ == podcast_lists::kPingshuTab) {
    isLoadingPingshu_ = false;
    loadPingshuData();
  } else {
    isLoadingNovel_ = false;
    loadNovelData();
  }
}

// ---- applying answers ----

// The unchanged test spares only albums on show: a sub-tab without rows (skeletons, or a list
// still being mapped) answers "" and takes any list.
std::string HXAHomeContentPodcastViewController::shownFirstAlbumId(std::int64_t tab) const {
  if (tab < 0 || tab >= static_cast<std::int64_t>(tabVCs_.size())) return {};
  const auto& shown = tabVCs_[static_cast<std::size_t>(tab)];
  return shown->displayedData().empty() ? std::string() : shown->firstAlbumId();
}

void HXAHomeContentPodcastViewController::handleNovelData(std::shared_ptr<const Json> answer, bool scrollToTop) {
  if (!answer) return;
  auto firstId = [this](std::int64_t tab) { return shownFirstAlbumId(tab); };
  for (const auto& d : podcast_lists::novelDeliveries(*answer, currentTabIndex_, firstId))
    distributeItems(answer, d.list, d.tab, scrollToTop);
}

void HXAHomeContentPodcastViewController::handlePingshuData(std::shared_ptr<const Json> answer, bool scrollToTop) {
  if (!answer) return;
  auto firstId = [this](std::int64_t tab) { return shownFirstAlbumId(tab); };
  for (const auto& d : podcast_lists::pingshuDeliveries(*answer, firstId))
    distributeItems(answer, d.list, d.tab, scrollToTop);
}

void HXAHomeContentPodcastViewController::fillEmptyTabs(std::shared_ptr<const Json> answer, bool novel) {
  if (!answer) return;
  // Only sub-tabs without albums take part: the unchanged test has nothing to compare there.
  auto none = [](std::int64_t) { return std::string(); };
  auto deliveries = novel ? podcast_lists::novelDeliveries(*answer, podcast_lists::kPingshuTab, none)
                          : podcast_lists::pingshuDeliveries(*answer, none);
  for (const auto& d : deliveries) {
    if (d.tab < 0 || d.tab >= static_cast<std::int64_t>(tabVCs_.size())) continue;
    if (!tabVCs_[static_cast<std::size_t>(d.tab)]->displayedData().empty()) continue;
    distributeItems(answer, d.list, d.tab, false);
  }
}

void HXAHomeContentPodcastViewController::distributeItems(std::shared_ptr<const Json> answer, const Json* list,
                                                          std::int64_t tab, bool scrollToTop) {
  if (!answer || !list || !list->is_array()) return;
  std::weak_ptr<HXAHomeContentPodcastViewController> weak = self();
  auto& dispatcher = plat::Context::current().dispatcher();
  // The answer stays alive with the block, so the list it holds does too; the page is only
  // touched back on the main queue.
  dispatcher.global().async([weak, answer = std::move(answer), list, tab, scrollToTop, &dispatcher]() mutable {
    auto albums = podcast_lists::mapAlbums(*list);
    answer.reset();
    dispatcher.main().async([weak, albums = std::move(albums), tab, scrollToTop]() mutable {
      auto s = weak.lock();
      if (!s || tab < 0 || tab >= static_cast<std::int64_t>(s->tabVCs_.size())) return;
      const auto& target = s->tabVCs_[static_cast<std::size_t>(tab)];
      if (scrollToTop) target->replaceAllDataAndScrollToTop(std::move(albums));
      else target->replaceAllData(std::move(albums));
    });
  });
}

void HXAHomeContentPodcastViewController::endRefreshingForNovelTabs() {
  for (std::size_t i = 0; i < tabVCs_.size() && i < static_cast<std::size_t>(podcast_lists::kPingshuTab); ++i)
    tabVCs_[i]->endRefreshing();
}

void HXAHomeContentPodcastViewController::endRefreshingForPingshuTab() {
  if (tabVCs_.size() > static_cast<std::size_t>(podcast_lists::kPingshuTab))
    tabVCs_[static_cast<std::size_t>(podcast_lists::kPingshuTab)]->endRefreshing();
}

// ---- banner strip ----

void HXAHomeContentPodcastViewController::setupBannerContainer() {
  bannerContainerView_ = View::create();
  bannerContainerView_->setBackgroundColor(bannerContainerColor());
  view()->addSubview(bannerContainerView_);
  loadBannerData();
}

void HXAHomeContentPodcastViewController::loadBannerData() {
  auto ads = HXAAdsManager::sharedManager()->getBannerAds({"banner_home", "banner_add"});
  // An empty selection changes nothing: a carousel keeps its pages.
  if (ads.empty()) return;
  bannerAds_ = ads;
  std::vector<std::string> urls;
  urls.reserve(bannerAds_.size());
  for (const auto& item : bannerAds_) urls.push_back(item ? itemText(item->creative_url) : std::string());
  const bool dots = bannerAds_.size() > 1;
  if (bannerView_) {
    bannerView_->setImageURLStrings(urls);
    bannerView_->setShowPageControl(dots);
  } else {
    const bool dark = HXAThemeManager::sharedManager()->isDarkMode();
    Size placeholderSize{bannerWidth_, bannerHeight_};
    if (bannerWidth_ <= 0) {
      // Before the first layout: the screen's width stands in.
      const double w = plat::Context::current().profile().width - 24;
      placeholderSize = {w, w * 3 / 12};
    }
    auto placeholder = ImageHelper::imageWithColor(colorFromHexString(kBannerPlaceholderHex), placeholderSize);
    auto me = self();
    bannerView_ = plat::kits::BannerCarousel::create(
        {8, 8, placeholderSize.width, placeholderSize.height},
        std::static_pointer_cast<plat::kits::BannerCarouselDelegate>(me), placeholder);
    bannerView_->setCellClass<HXABannerViewCell>();
    bannerView_->setImageURLStrings(urls);
    bannerView_->setBackgroundColor(dark ? colorFromHexString(kBannerDarkHex) : Color::whiteColor());
    bannerView_->layer().setCornerRadius(12);
    bannerView_->setClipsToBounds(true);
    bannerView_->setAutoScrollTimeInterval(kBannerAutoScrollInterval);
    bannerView_->pageControl()->currentPageIndicatorTintColor = Color::lightGray();
    bannerView_->pageControl()->pageIndicatorTintColor = Color::white(0.8, 0.3);
    bannerView_->setShowPageControl(dots);

    auto shadow = View::create();
    shadow->setBackgroundColor(Color::clear());
    shadow->layer().setShadowColor(Color::black());
    shadow->layer().setShadowOffset({0, 4});
    shadow->layer().setShadowRadius(12);
    shadow->layer().setShadowOpacity(0.1);
    shadow->setTag(kBannerShadowTag);
    bannerContainerView_->insertSubview(shadow, 0);
    bannerContainerView_->addSubview(bannerView_);
  }
  view()->setNeedsLayout();
}

void HXAHomeContentPodcastViewController::refreshAdsData() {
  // The pull-down always asks the network: the cache time of the ad configuration goes first.
  HXAApiKeyManager::invalidateCacheForApiKey(kAdsInfoApiKey, plat::Json::object());
  std::weak_ptr<HXAHomeContentPodcastViewController> weak = self();
  HXARequestTool::issueGetAdsInfo(
      [weak](plat::ObjectPtr model) {
        auto info = std::dynamic_pointer_cast<HXAAdsInfoModel>(model);
        if (!info) return;
        auto manager = HXAAdsManager::sharedManager();
        manager->saveAdsCache(info);
        manager->preloadAds();
        mainQueue().async([weak] {
          if (auto s = weak.lock()) s->loadBannerData();
        });
      },
      nullptr, nullptr);
}

void HXAHomeContentPodcastViewController::setBannerAutoScroll(bool on) {
  if (bannerView_) bannerView_->setAutoScroll(on);
}

HXABannerViewCell::VideoHandlers HXAHomeContentPodcastViewController::bannerVideoHandlers() {
  std::weak_ptr<HXAHomeContentPodcastViewController> weak = self();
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

bool HXAHomeContentPodcastViewController::isShowingBannerVideo() const {
  if (currentBannerIndex_ < 0 || currentBannerIndex_ >= static_cast<std::int64_t>(bannerAds_.size())) return false;
  const auto& item = bannerAds_[static_cast<std::size_t>(currentBannerIndex_)];
  if (!item || itemText(item->creative_type) != "video") return false;
  auto it = bannerCells_.find(currentBannerIndex_);
  if (it == bannerCells_.end() || !it->second || !it->second->isVideoCell()) return false;
  const auto& player = it->second->videoPlayer();
  return player && !player->hasEnded() && !player->hasFailed();
}

// A video that has neither started nor moved 8 s after it was set playing counts as ended, and so
// does one that has shown no picture by then (its page would stay black however its time runs:
// a stream whose picture cannot be decoded may play on without end). Every
// activation of a video page has its check (a page whose cell was made before it showed would
// otherwise hold the carousel for good); only the newest check acts, and only while its page is
// still the one shown, so one video never moves the carousel twice.
void HXAHomeContentPodcastViewController::watchBannerVideo(std::int64_t index, const plat::VideoPlayerPtr& player) {
  if (!player) return;
  const std::uint64_t watch = ++bannerVideoWatch_;
  auto me = self();
  // The check keeps the feed, not the player: a page set up again meanwhile has let it go.
  std::weak_ptr<plat::VideoPlayer> weakPlayer = player;
  mainQueue().after(kBannerVideoWatchdog, [me, weakPlayer, index, watch] {
    if (watch != me->bannerVideoWatch_ || index != me->currentBannerIndex_) return;
    auto player = weakPlayer.lock();
    if (!player) return;
    const bool stillAtStart = player->rate() == 0 && player->currentTime() == 0;
    if (stillAtStart || !player->currentFrame()) me->bannerVideoDidFinishPlaying();
  });
}

void HXAHomeContentPodcastViewController::carouselSetupCell(plat::kits::BannerCarousel& carousel,
                                                            const CollectionViewCellPtr& cell, std::int64_t index) {
  if (&carousel != bannerView_.get() || index < 0 || index >= static_cast<std::int64_t>(bannerAds_.size())) return;
  auto banner = std::dynamic_pointer_cast<HXABannerViewCell>(cell);
  if (!banner) return;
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
    HXAAdCreativeImage::load(banner->imageView(), url, nullptr);
  } else if (type == "video") {
    banner->setIsVideoCell(true);
    HXAAdCreativeImage::cancel(banner->imageView().get());
    banner->imageView()->setHidden(true);
    banner->imageView()->setImage(nullptr);
    banner->imageView()->setAlpha(0);
    auto player = HXAAdVideo::playerForCreative(url);
    if (item->muted) player->setMuted(true);
    banner->showVideo(player, bannerVideoHandlers());
    if (index == currentBannerIndex_) {
      auto me = self();
      std::weak_ptr<HXABannerViewCell> weakCell = banner;
      // The page on show is a video: like a page the carousel settles on, it holds the
      // carousel until its end (the first page is shown without a settle report).
      mainQueue().after(kBannerVideoPlayDelay, [me, weakCell, index] {
        auto cell = weakCell.lock();
        if (!cell) return;
        cell->playVideo();
        if (index == me->currentBannerIndex_) me->setBannerAutoScroll(false);
      });
      watchBannerVideo(index, player);
    }
  }
}

void HXAHomeContentPodcastViewController::carouselDidScrollTo(plat::kits::BannerCarousel& carousel, std::int64_t index) {
  if (&carousel != bannerView_.get() || index < 0 || index >= static_cast<std::int64_t>(bannerAds_.size())) return;
  const auto& item = bannerAds_[static_cast<std::size_t>(index)];
  HXAAdsManager::sharedManager()->recordAdShown(kBannerShowType, item);
  if (index != currentBannerIndex_) {
    auto old = bannerCells_.find(currentBannerIndex_);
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
    if (!bannerView_->autoScroll() && bannerAds_.size() > 1) bannerView_->setAutoScroll(true);
  }
}

void HXAHomeContentPodcastViewController::carouselDidSelect(plat::kits::BannerCarousel& carousel, std::int64_t index) {
  if (&carousel != bannerView_.get() || index < 0 || index >= static_cast<std::int64_t>(bannerAds_.size())) return;
  const auto& item = bannerAds_[static_cast<std::size_t>(index)];
  HXAAdsManager::sharedManager()->recordAdClicked(kBannerShowType, item);
  auto it = bannerCells_.find(index);
  if (it != bannerCells_.end() && it->second && it->second->isVideoCell()) it->second->pauseVideo();
  bannerView_->setAutoScroll(false);
  auto me = self();
  mainQueue().after(kBannerTapPause, [me] { me->setBannerAutoScroll(true); });
  if (item) HXAAdLanding::open(itemText(item->landing_url), itemText(item->landing_target), me);
}

void HXAHomeContentPodcastViewController::bannerVideoDidFinishPlaying() {
  if (!bannerView_ || bannerAds_.size() <= 1) return;
  bannerView_->setAutoScroll(false);
  if (!isViewAppear_) return;
  const auto n = static_cast<std::int64_t>(bannerAds_.size());
  bannerView_->scrollToIndex((currentBannerIndex_ + 1) % n);
  auto me = self();
  mainQueue().after(kAutoScrollDelay, [me] { me->setBannerAutoScroll(true); });
}

void HXAHomeContentPodcastViewController::bannerVideoPlaybackFailed() {
  auto me = self();
  mainQueue().after(kBannerVideoFailureWait, [me] { me->bannerVideoDidFinishPlaying(); });
}

void HXAHomeContentPodcastViewController::bannerVideoPlaybackStalled() {
  auto me = self();
  mainQueue().after(kBannerVideoFailureWait, [me] { me->bannerVideoDidFinishPlaying(); });
}

// ---- reports, theme, language ----

void HXAHomeContentPodcastViewController::titleBarDidSelect(plat::kits::PageTitleView&, std::int64_t index) {
  currentTabIndex_ = index;
  pageContentView_->setCurrentIndex(index);
}

void HXAHomeContentPodcastViewController::pagerDidScroll(plat::kits::PageContentView&, double progress,
                                                         std::int64_t originalIndex, std::int64_t targetIndex) {
  tabTitleView_->setProgress(progress, originalIndex, targetIndex);
}

void HXAHomeContentPodcastViewController::pagerDidSettle(plat::kits::PageContentView&, std::int64_t index) {
  currentTabIndex_ = index;
}

void HXAHomeContentPodcastViewController::updateThemeColors() {
  HXAHomeContentSubViewController::updateThemeColors();
  if (!isViewLoaded()) return;
  const Color page = palette::kPage.resolve();
  view()->setBackgroundColor(page);
  bannerContainerView_->setBackgroundColor(bannerContainerColor());
  tabTitleView_->setBackgroundColor(page);
  pageContentView_->setBackgroundColor(page);
  for (const auto& tab : tabVCs_) tab->updateThemeColors();
}

void HXAHomeContentPodcastViewController::updateLanguageText() {
  HXAHomeContentSubViewController::updateLanguageText();
  if (!tabTitleView_) return;
  for (std::size_t i = 0; i < podcast_lists::kTitleKeys.size(); ++i)
    tabTitleView_->resetTitle(HXALocalized(podcast_lists::kTitleKeys[i]), static_cast<std::int64_t>(i));
}
