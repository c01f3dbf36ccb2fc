#pragma once
// The home tab's root screen: its own coloured header (a search pill and a row of four titles)
// over a horizontal pager with the four children: the podcast feed, the subscribed albums, the
// favourite chapters and the downloaded chapters. The pager loads a child the first time it
// shows; each child reloads by its own appearance rules. The pill opens search.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "HXABaseViewController.h"
#include "HXAHomeContentSubViewController.h"
#include "plat/kits/paging.h"

class HXAHomeViewController : public HXABaseViewController,
                              public plat::kits::PageTitleViewDelegate,
                              public plat::kits::PageContentViewDelegate {
 public:
  // The pill's label (the theme and language updates find it by this tag).
  static constexpr std::int64_t kSearchLabelTag = 1001;

  static std::shared_ptr<HXAHomeViewController> create() { return std::make_shared<HXAHomeViewController>(); }
  std::string className() const override { return "HXAHomeViewController"; }

  void viewDidLoad() override;
  void viewWillAppear(bool animated) override;
  void viewWillLayoutSubviews() override;
  // Dark while the app theme is dark, light otherwise.
  plat::ui::InterfaceStyle overrideUserInterfaceStyle() const override;
  void updateThemeColors() override;
  void updateLanguageText() override;

  void setupView();
  void setupPageView();
  void layoutViews();
  // Pushes a new search screen, without animation.
  void searchBarTapped();

  void titleBarDidSelect(plat::kits::PageTitleView&, std::int64_t index) override;
  void pagerDidScroll(plat::kits::PageContentView&, double progress, std::int64_t originalIndex,
                      std::int64_t targetIndex) override;

  const plat::ui::ViewPtr& navigationView();
  const plat::ui::ViewPtr& searchBarContainer();
  const std::shared_ptr<plat::kits::PageTitleView>& pageTitleView() const { return pageTitleView_; }
  const std::shared_ptr<plat::kits::PageContentView>& pageContentCollectionView() const { return pageContent_; }
  const std::vector<std::shared_ptr<HXAHomeContentSubViewController>>& childArr() const { return childArr_; }

 private:
  plat::ui::ViewPtr navigationView_, searchBarContainer_;
  std::shared_ptr<plat::kits::PageTitleView> pageTitleView_;
  std::shared_ptr<plat::kits::PageContentView> pageContent_;
  std::shared_ptr<HXAHomeContentSubViewController> vc_1, vc_2, vc_3, vc_4;
  std::vector<std::shared_ptr<HXAHomeContentSubViewController>> childArr_;
};
