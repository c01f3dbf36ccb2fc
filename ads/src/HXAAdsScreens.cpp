/*
 * Installs two screen makers: one fills a player slot with an audio pre-roll ad, and the other
 * builds the home banner. Each returns its object plus callbacks that reach it only through weak
 * references.
 */
#include "HXAAdsScreens.h"

#include "HXAAdsManager.h"
#include "HXAAudioAdView.h"
#include "HXAHomeBanner.h"

void registerAdsScreens(HXAScreens::Makers& makers) {
  makers.playerAd = [](const plat::ui::ViewPtr& slot, std::function<void()> willShow,
                       std::function<void()> closed) -> HXAScreens::SlotAd {
    // When there is no ad, an empty SlotAd comes back and willShow is never called.
    auto item = HXAAdsManager::sharedManager()->selectAudioPrerollAd();
    if (!item) return {};
    if (willShow) willShow();
    auto ad = HXAAudioAdView::showAudioAdWithItem(item, slot, std::move(closed));
    if (!ad) return {};
    // The callbacks hold weak references, so the slot does not keep a closed ad alive. Once the
    // view is gone they do nothing or return null.
    std::weak_ptr<HXAAudioAdView> weak = ad;
    return {ad,
            [weak] {
              if (auto view = weak.lock()) view->closeAd();
            },
            [weak]() -> plat::ui::ViewControllerPtr {
              auto view = weak.lock();
              return view ? view->landingPage() : nullptr;
            }};
  };
  makers.homeBanner = [](const plat::ui::ViewControllerPtr& host) -> HXAScreens::Banner {
    auto banner = HXAHomeBanner::create(host);
    std::weak_ptr<HXAHomeBanner> weak = banner;
    return {banner,
            [weak](bool showing) {
              if (auto b = weak.lock()) b->setShowing(showing);
            },
            [weak] {
              if (auto b = weak.lock()) b->refreshAdsData();
            }};
  };
}
