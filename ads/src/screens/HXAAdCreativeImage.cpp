#include "HXAAdCreativeImage.h"

#include "plat/context.h"

namespace HXAAdCreativeImage {

plat::ui::ImagePtr imageFrom(const plat::net::ImagePtr& decoded, const std::string& url) {
  if (!decoded) return nullptr;
  // The pixel buffer stays owned by the decoded image, which the toolkit image keeps alive.
  plat::ui::Image::Pixels pixels(decoded, &decoded->rgba);
  return plat::ui::Image::withPixels(decoded->width, decoded->height, std::move(pixels), 1, url);
}

void load(const plat::ui::ImageViewPtr& view, const std::string& url, std::function<void(bool loaded)> done) {
  if (!view) return;
  auto& loader = plat::net::imageLoader(plat::Context::current());
  std::weak_ptr<plat::ui::ImageView> weak = view;
  loader.setImage(
      view.get(), url, nullptr,
      [weak, url](plat::net::ImagePtr image) {
        if (auto v = weak.lock()) v->setImage(imageFrom(image, url));
      },
      [done = std::move(done)](plat::net::ImagePtr image, std::optional<plat::net::NetError> error,
                               plat::net::ImageCacheType) {
        if (done) done(image && !error);
      });
}

void cancel(const plat::ui::ImageView* view) {
  if (auto* ctx = plat::Context::currentOrNull()) plat::net::imageLoader(*ctx).cancelImageLoad(view);
}

}  // namespace HXAAdCreativeImage
