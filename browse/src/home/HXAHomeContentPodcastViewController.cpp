#include "HXAHomeContentPodcastViewController.h"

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

constexpr const char* kBannerContainerDarkHex = "#1C1C1E";
constexpr const char* kBannerContainerLightHex = "#F7F9FB";
Color bannerContainerColor() {
  return colorFromHexString(HXAThemeManager::sharedManager()->isDarkMode() ? kBannerContainerDarkHex
                                                                           : kBannerContainerLightHex);
}

plat::Queue& mainQueue() { return plat::Context::current().dispatcher().main(); }

}  // namespace

HXAHomeContentPodcastViewController::~HXAHomeContentPodcastViewController() {
  refreshDebounceBlock_.cancel();
  if (auto* ctx = plat::Context::currentOrNull()) ctx->notifications().removeObserverOwner(this);
}

std::shared_ptr<HXAHomeContentPodcastViewController> HXAHomeContentPodcastViewController::self() {
  return std::static_pointer_cast<HXAHomeContentPodcastViewController>(shared_from_this());
}

void HXAHomeContentPodcastViewController::viewDidLoad() {
  HXAHomeContentSubViewController::viewDidLoad();
  setupBannerContainer();
  setupTabPageView();
  loadRankData();

  std::weak_ptr<HXAHomeContentPodcastViewController> weak = self();
  auto& nc = plat::Context::current().notifications();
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
        if (s->banner_.refresh) s->banner_.refresh();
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
  if (banner_.view) {
    banner_.view->setFrame({0, 0, b.width(), bannerHeight_ + 8});
    banner_.view->layoutIfNeeded();
  }
  if (banner_.view && !banner_.view->isHidden()) bannerContainerView_->setFrame({0, 0, b.width(), bannerHeight_ + 8});
  else bannerContainerView_->setFrame({});
  const double y = bannerContainerView_->frame().height();
  tabTitleView_->setFrame({0, y, b.width(), kTitleBarHeight});
  pageContentView_->setFrame({0, y + kTitleBarHeight, b.width(), b.height() - y - kTitleBarHeight});
}

void HXAHomeContentPodcastViewController::viewDidAppear(bool animated) {
  HXAHomeContentSubViewController::viewDidAppear(animated);
  isViewAppear_ = true;
  if (banner_.setShowing) banner_.setShowing(true);
  auto me = self();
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
  if (banner_.setShowing) banner_.setShowing(false);
  refreshDebounceBlock_.cancel();
  refreshDebounceBlock_ = plat::Cancel();
}

void HXAHomeContentPodcastViewController::applicationDidEnterBackground() {
  isViewAppear_ = false;
  if (banner_.setShowing) banner_.setShowing(false);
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
  banner_ = HXAScreens::current().homeBanner(self());
  if (banner_.view) bannerContainerView_->addSubview(banner_.view);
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
  // The rows' texts (status, episode count, author lines) follow as well.
  for (const auto& tab : tabVCs_) tab->updateLanguageText();
}
