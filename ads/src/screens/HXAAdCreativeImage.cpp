#include "HXAAdCreativeImage.h"

#include "HXARemoteImage.h"

namespace HXAAdCreativeImage {

plat::ui::ImagePtr imageFrom(const plat::net::ImagePtr& decoded, const std::string& url) {
  return HXARemoteImage::imageFrom(decoded, url);
}

void load(const plat::ui::ImageViewPtr& view, const std::string& url, std::function<void(bool loaded)> done) {
  if (!view) return;
  // No placeholder: the view keeps what it shows until the creative arrives.
  HXARemoteImage::load(view, url, view->image(), view.get(), std::move(done), {}, plat::net::ImagePurpose::Ad);
}

void cancel(const plat::ui::ImageView* view) { HXARemoteImage::cancel(view); }

}  // namespace HXAAdCreativeImage
