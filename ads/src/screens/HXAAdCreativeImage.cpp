/*
 * Wraps the shared image loader for ad creatives. load fills an image view at a decode size
 * matched to that view, decodeForSplash fetches a creative sized for the full screen, and cancel
 * stops a view's pending load. Failed creative loads are reported to the ads manager.
 */
#include "HXAAdCreativeImage.h"

#include "HXAAdsManager.h"
#include "HXARemoteImage.h"
#include "plat/context.h"
#include "plat/ui/window.h"
#include "plat/ui/window_scale.h"

namespace HXAAdCreativeImage {

plat::ui::ImagePtr imageFrom(const plat::net::ImagePtr& decoded, const std::string& url) {
  return HXARemoteImage::imageFrom(decoded, url);
}

void load(const plat::ui::ImageViewPtr& view, const std::string& url, std::function<void(bool loaded)> done,
          plat::ui::Size largest) {
  // With no view or no current context, nothing is fetched and done is never called.
  if (!view) return;
  auto* ctx = plat::Context::currentOrNull();
  if (!ctx) return;
  // No placeholder: the view keeps what it shows until the creative arrives. A creative that
  // does not load is recorded, so that it is not fetched again for now.
  std::weak_ptr<plat::ui::ImageView> weak = view;
  plat::net::imageLoader(*ctx).setImage(
      view.get(), url, nullptr,
      [weak, url](plat::net::ImagePtr image) {
        auto v = weak.lock();
        // The view is held weakly, so the download does not keep a removed view alive and such a
        // view simply gets nothing.
        if (v && image) v->setImage(imageFrom(image, url));
      },
      [url, done = std::move(done)](plat::net::ImagePtr image, std::optional<plat::net::NetError> error,
                                    plat::net::ImageCacheType) {
        if (!image) HXAAdsManager::sharedManager()->recordImageCreativeEnd(url, error);
        // done receives true only for an image that arrived with no error.
        if (done) done(image && !error);
      },
      HXARemoteImage::decodeSizeFor(*view, largest), plat::net::ImagePurpose::Ad);
}

plat::ui::Size splashSize() { return plat::ui::mainScreenBounds().size; }

void decodeForSplash(const std::string& url) {
  auto* ctx = plat::Context::currentOrNull();
  if (!ctx || url.empty()) return;
  const auto size = splashSize();
  plat::net::imageLoader(*ctx).loadImage(
      url, {}, plat::net::decodeSizeForPoints(size.width, size.height, plat::ui::mainWindowScale()),
      plat::net::ImagePurpose::Ad);
}

void cancel(const plat::ui::ImageView* view) { HXARemoteImage::cancel(view); }

}  // namespace HXAAdCreativeImage
