#pragma once
// Network covers of the album page: the loader fetches them, the view shows the loaded image.
#include <memory>
#include <optional>
#include <string>

#include "plat/context.h"
#include "plat/net/image_loader.h"
#include "plat/ui/controls.h"

namespace album_images {

// Cancels the view's earlier load and shows the cover of the address once it arrives.
inline void loadCover(const plat::ui::ImageViewPtr& view, const std::optional<std::string>& url) {
  auto& loader = plat::net::imageLoader(plat::Context::current());
  loader.cancelImageLoad(view.get());
  view->setImage(nullptr);
  if (!url || url->empty()) return;
  std::weak_ptr<plat::ui::ImageView> weak = view;
  const std::string address = *url;
  loader.setImage(view.get(), address, nullptr, [weak, address](plat::net::ImagePtr image) {
    auto v = weak.lock();
    if (!v || !image) return;
    v->setImage(plat::ui::Image::withSize(
        {static_cast<double>(image->width), static_cast<double>(image->height)}, 1, address));
  });
}

}  // namespace album_images
