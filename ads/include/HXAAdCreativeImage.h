#pragma once
// Creative images of the ad screens: loaded through the shared image loader (memory, disk, then
// the network; a preloaded creative comes from its cache) into an image view without a
// placeholder, as an image that carries its pixels, so the creative itself is drawn.
#include <functional>
#include <string>

#include "plat/net/image_loader.h"
#include "plat/ui/controls.h"

namespace HXAAdCreativeImage {

// The toolkit image of a decoded download (its pixels shared, not copied); none for none.
plat::ui::ImagePtr imageFrom(const plat::net::ImagePtr& decoded, const std::string& url);

// Loads `url` into the view; `done(loaded)` runs on the main queue once, unless the load is
// cancelled first. A new load into the same view cancels the previous one.
void load(const plat::ui::ImageViewPtr& view, const std::string& url, std::function<void(bool loaded)> done);
// Cancels the view's pending load: nothing of it runs afterwards.
void cancel(const plat::ui::ImageView* view);

}  // namespace HXAAdCreativeImage
