/*
 * Loads remote images into image views through the context's image loader, keyed by an owner
 * pointer that cancel uses later. load shows the placeholder at once, asks for the image at a
 * decode size derived from the view, and turns each decoded bitmap delivered into a scale-1
 * platform image named by its URL; a separate completion reports success to the caller.
 */
#include "HXARemoteImage.h"

#include "plat/context.h"
#include "plat/ui/window.h"
#include "plat/ui/window_scale.h"

namespace HXARemoteImage {

plat::ui::ImagePtr imageFrom(const plat::net::ImagePtr& decoded, const std::string& url) {
  if (!decoded) return nullptr;
  plat::ui::Image::Pixels pixels(decoded, &decoded->rgba);
  return plat::ui::Image::withPixels(decoded->width, decoded->height, std::move(pixels), 1, url);
}

plat::net::DecodeSize decodeSizeFor(const plat::ui::View& view, plat::ui::Size largest) {
  auto empty = [](plat::ui::Size s) { return !(s.width > 0 && s.height > 0); };
  // The size falls back from the caller's value to the view's bounds to the main screen: with
  // largest 0×0 and a 120×80 view, 120×80 points at the main window scale are requested.
  if (empty(largest)) largest = view.bounds().size;
  if (empty(largest)) largest = plat::ui::mainScreenBounds().size;
  return plat::net::decodeSizeForPoints(largest.width, largest.height, plat::ui::mainWindowScale());
}

void load(const plat::ui::ImageViewPtr& view, const std::string& url, plat::ui::ImagePtr placeholder,
          const void* owner, std::function<void(bool loaded)> done, plat::ui::Size largest,
          plat::net::ImagePurpose purpose) {
  if (!view) return;
  // Without an explicit owner the view is the key, so cancel(view.get()) stops this load.
  if (!owner) owner = view.get();
  view->setImage(std::move(placeholder));
  auto* ctx = plat::Context::currentOrNull();
  if (!ctx) return;
  auto& loader = plat::net::imageLoader(*ctx);
  // An empty URL with no completion only cancels the owner's pending load and leaves the
  // placeholder shown.
  if (url.empty() && !done) {
    loader.cancelImageLoad(owner);
    return;
  }
  std::weak_ptr<plat::ui::ImageView> weak = view;
  loader.setImage(
      owner, url, nullptr,
      [weak, url](plat::net::ImagePtr image) {
        auto v = weak.lock();
        // The view is held weakly; if it is gone or no image arrived, nothing is set.
        if (v && image) v->setImage(imageFrom(image, url));
      },
      [done = std::move(done)](plat::net::ImagePtr image, std::optional<plat::net::NetError> error,
                               plat::net::ImageCacheType) {
        // Success means an image arrived and no error was reported.
        if (done) done(image && !error);
      },
      decodeSizeFor(*view, largest), purpose);
}

void cancel(const void* owner) {
  auto* ctx = plat::Context::currentOrNull();
  // Does nothing when there is no context or no ImageLoader service is registered.
  if (ctx && ctx->service<plat::net::ImageLoader>()) plat::net::imageLoader(*ctx).cancelImageLoad(owner);
}

}  // namespace HXARemoteImage
