#pragma once
// Network covers of the album page: the loader fetches them, the view shows the loaded picture.
#include <optional>
#include <string>

#include "HXARemoteImage.h"

namespace album_images {

// Cancels the view's earlier load, clears it and shows the cover of the address once it arrives.
inline void loadCover(const plat::ui::ImageViewPtr& view, const std::optional<std::string>& url) {
  HXARemoteImage::load(view, url.value_or(""), nullptr);
}

}  // namespace album_images
