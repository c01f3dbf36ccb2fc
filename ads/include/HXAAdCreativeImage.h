#pragma once
// Creative images of the ad screens: loaded through the shared image loader (memory, disk, then
// the network; a preloaded creative comes from its disk cache) into an image view without a
// placeholder, as an image that carries its pixels, so the creative itself is drawn. Creatives
// are decoded only when they are shown, for the place they are shown in.
#include <functional>
#include <string>

#include "plat/net/image_loader.h"
#include "plat/ui/controls.h"

namespace HXAAdCreativeImage {

// The toolkit image of a decoded download (its pixels shared, not copied); none for none.
plat::ui::ImagePtr imageFrom(const plat::net::ImagePtr& decoded, const std::string& url);

// Loads `url` into the view, decoded for `largest` points (the view's bounds when empty);
// `done(loaded)` runs on the main queue once, unless the load is cancelled first. A new load into
// the same view cancels the previous one. A creative that does not load is told to the ads manager
// (recordImageCreativeEnd), which may refuse it for now.
void load(const plat::ui::ImageViewPtr& view, const std::string& url, std::function<void(bool loaded)> done,
          plat::ui::Size largest = {});

// The size the splash shows a creative at: the whole screen.
plat::ui::Size splashSize();

// Starts decoding the creative at `url` for the splash (splashSize), off the main thread, so that
// the splash's own load finds it decoded or joins the decode under way.
void decodeForSplash(const std::string& url);
// Cancels the view's pending load: nothing of it runs afterwards.
void cancel(const plat::ui::ImageView* view);

}  // namespace HXAAdCreativeImage
