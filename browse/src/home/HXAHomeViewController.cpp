/*
 * Builds the home screen: a header holding a tappable search pill and a four-entry title bar,
 * above a paging content view that hosts the podcast, subscribe, favorite and download
 * controllers. The header and pill are made lazily by their getters, so methods can reach them in
 * any order. layoutViews places everything from the status bar height, on load and on each layout
 * pass. Title bar taps page the content view, pager scrolling moves the title bar, and theme
 * updates repaint the header and reach every child.
 */
#include "HXAHomeViewController.h"

#include <array>

#include "HXAAppManager.h"
#include "HXAHomeContentPodcastViewController.h"
#include "HXAHomeDownloadViewController.h"
#include "HXAHomeFavoriteViewController.h"
#include "HXAHomeSubscribeViewController.h"
#include "HXALocalizationManager.h"
#include "HXAScreens.h"
#include "HXASearchViewController.h"
#include "HXAThemeManager.h"
#include "HXAPalette.h"
#include "plat/ui/window.h"

using namespace plat::ui;

namespace {

// Same order as childArr_ in setupPageView, so title index i selects child i; updateLanguageText
// walks these same keys.
constexpr std::array<const char*, 4> kTitleKeys = {"home.podcast", "home.subscribe", "home.collect", "home.download"};
constexpr const char* kSearchPlaceholderKey = "search.placeholder";

// Translucent white, so the pill takes its tone from the header behind it; theme updates reapply
// these fixed values instead of resolving palette colors.
const Color kPillColor = Color::white(1, 0.2);
const Color kPillTextColor = Color::white(1, 0.8);

}  // namespace

InterfaceStyle HXAHomeViewController::overrideUserInterfaceStyle() const {
  return HXAThemeManager::sharedManager()->isDarkMode() ? InterfaceStyle::Dark : InterfaceStyle::Light;
}

void HXAHomeViewController::viewDidLoad() {
  HXABaseViewController::viewDidLoad();
  view()->setBackgroundColor(palette::kPage.resolve());
  setupView();
  layoutViews();
}

void HXAHomeViewController::viewWillAppear(bool animated) {
  HXABaseViewController::viewWillAppear(animated);
  // The header replaces the bar; the tab root always shows the mini player.
  setNavBarHidden(true);
  HXAScreens::current().setMiniPlayerHidden(false);
}

void HXAHomeViewController::viewWillLayoutSubviews() {
  HXABaseViewController::viewWillLayoutSubviews();
  layoutViews();
}

// Created on the first call and cached; the reference returned is the member itself, so every
// caller gets the one view.
const ViewPtr& HXAHomeViewController::navigationView() {
  if (!navigationView_) {
    navigationView_ = View::create();
    navigationView_->setBackgroundColor(palette::kNavigationBar.resolve());
  }
  return navigationView_;
}

const ViewPtr& HXAHomeViewController::searchBarContainer() {
  if (!searchBarContainer_) {
    auto pill = View::create();
    pill->setBackgroundColor(kPillColor);
    pill->layer().setCornerRadius(12);
    pill->setClipsToBounds(true);
    // The weak capture keeps the pill's tap handler from holding the controller alive through a
    // view the controller owns.
    std::weak_ptr<HXAHomeViewController> weak = std::static_pointer_cast<HXAHomeViewController>(shared_from_this());
    pill->addGestureRecognizer(TapGestureRecognizer::create([weak](GestureRecognizer&) {
      if (auto s = weak.lock()) s->searchBarTapped();
    }));
    auto icon = ImageView::create(Image::named("nav_search") ? Image::named("nav_search")->withRenderingMode(RenderingMode::Template)
                                                             : nullptr);
    icon->setContentMode(ContentMode::ScaleAspectFit);
    icon->setTintColor(kPillTextColor);
    // Icon spans x 12 to 28, and 10 + 16 + 10 = 36 centres it in the 36-high pill.
    icon->setFrame({12, 10, 16, 16});
    pill->addSubview(icon);
    auto label = Label::create();
    label->setText(HXALocalized(kSearchPlaceholderKey));
    label->setFont(Font::system(15));
    label->setTextColor(kPillTextColor);
    // No member holds the label, so layout, theme and language updates find it again by this tag.
    label->setTag(kSearchLabelTag);
    pill->addSubview(label);
    searchBarContainer_ = pill;
  }
  return searchBarContainer_;
}

void HXAHomeViewController::setupView() {
  view()->addSubview(navigationView());
  navigationView()->addSubview(searchBarContainer());
  setupPageView();
}

void HXAHomeViewController::setupPageView() {
  std::vector<std::string> titles;
  for (const char* key : kTitleKeys) titles.push_back(HXALocalized(key));
  plat::kits::PageTitleConfig config;
  config.titleFont = Font::system(15);
  config.titleSelectedFont = Font::bold(17);
  config.titleColor = Color::white(0.9);
  config.titleSelectedColor = Color::whiteColor();
  config.titleGradientEffect = true;
  config.equalWidths = true;
  config.titleAdditionalWidth = 20;
  config.indicatorStyle = plat::kits::IndicatorStyle::Fixed;
  config.indicatorColor = Color::whiteColor();
  config.indicatorFixedWidth = 20;
  config.indicatorAdditionalWidth = 0;
  config.showBottomSeparator = true;
  config.bottomSeparatorColor = Color::clear();
  // The controller is the title bar's delegate and both parent and delegate of the content view.
  auto me = std::static_pointer_cast<HXAHomeViewController>(shared_from_this());
  pageTitleView_ =
      plat::kits::PageTitleView::create({}, std::static_pointer_cast<plat::kits::PageTitleViewDelegate>(me), titles, config);
  pageTitleView_->setBackgroundColor(Color::clear());
  navigationView()->addSubview(pageTitleView_);

  vc_1 = HXAHomeContentPodcastViewController::create();
  vc_2 = HXAHomeSubscribeViewController::create();
  vc_3 = HXAHomeFavoriteViewController::create();
  vc_4 = HXAHomeDownloadViewController::create();
  childArr_ = {vc_1, vc_2, vc_3, vc_4};
  std::vector<ViewControllerPtr> children(childArr_.begin(), childArr_.end());
  pageContent_ = plat::kits::PageContentView::create(
      {}, me, children, std::static_pointer_cast<plat::kits::PageContentViewDelegate>(me));
  pageContent_->setBackgroundColor(palette::kPage.resolve());
  view()->addSubview(pageContent_);
}

void HXAHomeViewController::layoutViews() {
  const Rect b = view()->bounds();
  // Example with a 44-point status bar: header 124 high, pill y 48 to 84, title bar y 88 to 124,
  // content from 124.
  const double s = Application::shared().statusBarFrame().height();
  navigationView()->setFrame({0, 0, b.width(), s + 80});
  searchBarContainer()->setFrame({12, s + 4, b.width() - 24, 36});
  if (auto label = searchBarContainer()->viewWithTag(kSearchLabelTag))
    label->setFrame({12 + 16 + 8, 8, b.width() - 24 - (12 + 16 + 8) - 12, 20});
  if (pageTitleView_) pageTitleView_->setFrame({0, s + 4 + 36 + 4, b.width(), 36});
  if (pageContent_) {
    const double top = s + 80;
    // The bottom safe area inset is taken off, so the pages end above it.
    pageContent_->setFrame({0, top, b.width(), b.height() - top - view()->safeAreaInsets().bottom});
  }
}

void HXAHomeViewController::searchBarTapped() {
  // Pushed without animation; nothing happens when the controller has no navigation controller.
  if (auto nav = navigationController()) nav->pushViewController(HXASearchViewController::create(), false);
}

void HXAHomeViewController::titleBarDidSelect(plat::kits::PageTitleView&, std::int64_t index) {
  pageContent_->setCurrentIndex(index);
}

void HXAHomeViewController::pagerDidScroll(plat::kits::PageContentView&, double progress, std::int64_t originalIndex,
                                           std::int64_t targetIndex) {
  pageTitleView_->setProgress(progress, originalIndex, targetIndex);
}

void HXAHomeViewController::updateThemeColors() {
  HXABaseViewController::updateThemeColors();
  const Color header = palette::kNavigationBar.resolve();
  navigationView()->setBackgroundColor(header);
  if (pageTitleView_) pageTitleView_->setBackgroundColor(header);
  searchBarContainer()->setBackgroundColor(kPillColor);
  // The cast yields null when the tagged view is not a Label, and the color change is then
  // skipped.
  if (auto label = std::dynamic_pointer_cast<Label>(searchBarContainer()->viewWithTag(kSearchLabelTag)))
    label->setTextColor(kPillTextColor);
  if (pageContent_) pageContent_->setBackgroundColor(palette::kPage.resolve());
  for (const auto& child : childArr_) child->updateThemeColors();
}

void HXAHomeViewController::updateLanguageText() {
  HXABaseViewController::updateLanguageText();
  if (pageTitleView_)
    for (std::size_t i = 0; i < kTitleKeys.size(); ++i)
      pageTitleView_->resetTitle(HXALocalized(kTitleKeys[i]), static_cast<std::int64_t>(i));
  if (auto label = std::dynamic_pointer_cast<Label>(searchBarContainer()->viewWithTag(kSearchLabelTag)))
    label->setText(HXALocalized(kSearchPlaceholderKey));
}
