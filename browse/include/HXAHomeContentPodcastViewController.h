#pragma once
// The podcast feed, first child of the home tab: the ad banner strip, a bar of five sub-tab
// titles and a pager with five ranked album lists. Sub-tabs 0 to 3 come from one answer of
// "rank_recommend_novel" (1004), sub-tab 4 from "rank_recommend_pingshu" (1005). Both load at
// start; the shown sub-tab refreshes one second into each visit and on a pull-down.
//
// Answers from the response cache apply to every sub-tab until the first fresh answer of either
// API has arrived (isInitialLoadDone, shared by both), and after it to the sub-tabs that still show
// no albums (a page made after the lists were fetched gets them from the cache only). An answer
// whose selected list starts with the album the selected sub-tab shows first is dropped whole
// (a sub-tab that shows no albums has no first album, so it never drops one). The lists are
// mapped to albums on a global queue and handed back to the main queue.
//
// Above the sub-tabs lies the ad banner strip, which the ads feature makes (HXAScreens): hidden
// until it has creatives, told when the feed shows and asked to fetch the ad configuration afresh
// on a pull-down. The sub-tab bar begins where the strip ends.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "HXAHomeContentSubViewController.h"
#include "HXAPodcastTabViewController.h"
#include "HXARequestTool.h"
#include "HXAScreens.h"
#include "plat/dispatch.h"
#include "plat/json_fwd.h"
#include "plat/kits/paging.h"

class HXAHomeContentPodcastViewController : public HXAHomeContentSubViewController,
                                            public plat::kits::PageTitleViewDelegate,
                                            public plat::kits::PageContentViewDelegate {
 public:
  static constexpr double kTitleBarHeight = 34;
  static constexpr double kRefreshDelay = 1.0;
  static constexpr double kAutoScrollDelay = 0.5;

  static std::shared_ptr<HXAHomeContentPodcastViewController> create() {
    return std::make_shared<HXAHomeContentPodcastViewController>();
  }
  ~HXAHomeContentPodcastViewController() override;
  std::string className() const override { return "HXAHomeContentPodcastViewController"; }

  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void viewWillLayoutSubviews() override;
  void updateThemeColors() override;
  void updateLanguageText() override;

  void applicationDidEnterBackground();
  void loadRankData();
  void loadNovelData();
  void loadPingshuData();
  void refreshCurrentTab();
  void handleNovelData(std::shared_ptr<const plat::Json> answer, bool scrollToTop);
  void handlePingshuData(std::shared_ptr<const plat::Json> answer, bool scrollToTop);
  // A cached answer after the first fresh one: its lists go to the sub-tabs of that API (novel:
  // 1004, else 1005) that show no albums yet, and to no other.
  void fillEmptyTabs(std::shared_ptr<const plat::Json> answer, bool novel);
  // Maps one list of the answer on a global queue and hands the albums to the sub-tab.
  void distributeItems(std::shared_ptr<const plat::Json> answer, const plat::Json* list, std::int64_t tab,
                       bool scrollToTop);
  void endRefreshingForNovelTabs();
  void endRefreshingForPingshuTab();

  // Banner strip: its container and the strip the ads feature makes.
  void setupBannerContainer();

  // Title bar and pager reports.
  void titleBarDidSelect(plat::kits::PageTitleView&, std::int64_t index) override;
  void pagerDidScroll(plat::kits::PageContentView&, double progress, std::int64_t originalIndex,
                      std::int64_t targetIndex) override;
  void pagerDidSettle(plat::kits::PageContentView&, std::int64_t index) override;

  const std::shared_ptr<plat::kits::PageTitleView>& tabTitleView() const { return tabTitleView_; }
  const std::shared_ptr<plat::kits::PageContentView>& pageContentView() const { return pageContentView_; }
  const std::vector<std::shared_ptr<HXAPodcastTabViewController>>& tabVCs() const { return tabVCs_; }
  std::int64_t currentTabIndex() const { return currentTabIndex_; }
  bool isViewAppear() const { return isViewAppear_; }
  bool isLoadingNovel() const { return isLoadingNovel_; }
  bool isLoadingPingshu() const { return isLoadingPingshu_; }
  bool isInitialLoadDone() const { return isInitialLoadDone_; }
  bool hasPendingRefresh() const { return refreshDebounceBlock_.valid() && !refreshDebounceBlock_.cancelled(); }
  const plat::ui::ViewPtr& bannerContainerView() const { return bannerContainerView_; }
  double bannerWidth() const { return bannerWidth_; }
  double bannerHeight() const { return bannerHeight_; }
  // The strip (none without the ads feature).
  const plat::ui::ViewPtr& bannerStrip() const { return banner_.view; }

 private:
  using RankRequest = void (*)(HXASharedJsonBlock, HXASharedJsonBlock, HXAFailedBlock);
  using AnswerHandler = void (HXAHomeContentPodcastViewController::*)(std::shared_ptr<const plat::Json>, bool);
  void loadRank(bool HXAHomeContentPodcastViewController::*loading, RankRequest issue, AnswerHandler handle,
                void (HXAHomeContentPodcastViewController::*endRefreshing)());
  std::string shownFirstAlbumId(std::int64_t tab) const;
  void setupTabPageView();
  std::shared_ptr<HXAHomeContentPodcastViewController> self();

  std::shared_ptr<plat::kits::PageTitleView> tabTitleView_;
  std::shared_ptr<plat::kits::PageContentView> pageContentView_;
  std::vector<std::shared_ptr<HXAPodcastTabViewController>> tabVCs_;
  std::int64_t currentTabIndex_ = 0;
  bool isViewAppear_ = false;
  bool isLoadingNovel_ = false;
  bool isLoadingPingshu_ = false;
  bool isInitialLoadDone_ = false;
  plat::Cancel refreshDebounceBlock_;

  // Banner strip.
  plat::ui::ViewPtr bannerContainerView_;
  HXAScreens::Banner banner_;
  double bannerWidth_ = 0, bannerHeight_ = 0;
};
